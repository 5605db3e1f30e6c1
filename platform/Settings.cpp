// Machine and user settings over QSettings INI files, matched case-blind like the registry.
#include "platform/Settings.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "app/Globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QSettings>

namespace {

struct SettingsState {
    QMutex mutex;
    bool started = false;
    QString machinePath;
    QString profilePath;
    bool messageShown = false;   // message 1419 once per run
};

SettingsState& State()
{
    static SettingsState s;
    return s;
}

// The registry folded ASCII letters only; so do we.
QString FoldAscii(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return r;
}

QString FindBlind(const QStringList& names, const QString& name)
{
    if (names.contains(name))
        return name;
    const QString folded = FoldAscii(name);
    for (const QString& n : names)
        if (FoldAscii(n) == folded)
            return n;
    return QString();
}

QStringList SectionLevels(const QString& section)
{
    QString s = section;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void StartLocked(SettingsState& st)
{
    QString machine = qEnvironmentVariable("KESTRIN_MACHINE_SETTINGS");
    if (machine.isEmpty()) {
        QString dir = g_sWorkingDir;
        if (dir.isEmpty() && QCoreApplication::instance())
            dir = QCoreApplication::applicationDirPath();
        if (dir.isEmpty())
            dir = QDir::currentPath();
        machine = QDir(dir).filePath(QStringLiteral("Kestrin.machine.ini"));
    }
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    st.machinePath = machine;
    st.profilePath = QDir(config).filePath(QStringLiteral("Orvik/Kestrin.ini"));
    st.messageShown = false;
    st.started = true;
}

// Where a value lives: the group path and key as spelled in the file (or as given when new).
struct Location {
    QString group;     // "A/B", spelled as found
    QString key;       // spelled as found, or as given
    bool groupFound = false;
    bool keyFound = false;
};

Location Locate(QSettings& s, const QString& section, const QString& key)
{
    Location loc;
    QStringList path;
    bool found = true;
    for (const QString& level : SectionLevels(section)) {
        QString name;
        if (found) {
            s.beginGroup(path.join(QLatin1Char('/')));
            name = FindBlind(s.childGroups(), level);
            s.endGroup();
        }
        if (name.isEmpty()) {
            found = false;
            name = level;
        }
        path << name;
    }
    loc.group = path.join(QLatin1Char('/'));
    loc.groupFound = found;
    loc.key = key;
    if (loc.groupFound) {
        s.beginGroup(loc.group);
        QString k = FindBlind(s.childKeys(), key);
        s.endGroup();
        if (!k.isEmpty()) {
            loc.key = k;
            loc.keyFound = true;
        }
    }
    return loc;
}

QString FullKey(const Location& loc)
{
    return loc.group.isEmpty() ? loc.key : loc.group + QLatin1Char('/') + loc.key;
}

// A stored value as text; a hand-written unquoted "a, b" comes back from QSettings as a list.
bool ReadText(const QString& file, const QString& section, const QString& key, QString& out)
{
    QSettings s(file, QSettings::IniFormat);
    s.sync();
    Location loc = Locate(s, section, key);
    if (!loc.keyFound)
        return false;
    QVariant v = s.value(FullKey(loc));
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QStringList)
        out = v.toStringList().join(QStringLiteral(", "));
    else
        out = v.toString();
    return true;
}

bool WriteText(const QString& file, const QString& section, const QString& key, const QString& value)
{
    QSettings s(file, QSettings::IniFormat);
    s.sync();
    if (s.status() != QSettings::NoError && s.status() != QSettings::FormatError)
        return false;
    Location loc = Locate(s, section, key);
    s.setValue(FullKey(loc), value);
    s.sync();
    return s.status() == QSettings::NoError;
}

// Signed or unsigned decimal that fits in 32 bits.
bool ParseInt32(const QString& text, quint32& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return false;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const ushort c = t[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > Q_INT64_C(0xFFFFFFFF))
            return false;
    }
    if (negative) {
        if (v > Q_INT64_C(0x80000000))
            return false;
        v = -v;
    }
    out = quint32(v);
    return true;
}

// Message 1419 once per run: "\n<file> [section]: key".
void ReportSettingsError(const QString& section, const QString& key)
{
    QString file;
    {
        SettingsState& st = State();
        QMutexLocker lock(&st.mutex);
        if (st.messageShown)
            return;
        st.messageShown = true;
        file = st.machinePath;
    }
    const QString insert = QStringLiteral("\n%1 [%2]: %3").arg(QDir::toNativeSeparators(file), section, key);
    QString text = FormatStr(1419, QStringList{ insert });
    if (text.isEmpty())
        text = QStringLiteral("Settings error:") + insert;
    const UINT type = MB_OK | MB_ICONSTOP;
    const QString caption = QStringLiteral("Kestrin");
    if (g_bCommandLineMode)
        GetHeadlessUI()->Unattended(text, caption, type);
    else
        GetUI()->MessageBox(text, caption, type);
}

QString MachineFile()
{
    SettingsState& st = State();
    QMutexLocker lock(&st.mutex);
    if (!st.started)
        StartLocked(st);
    return st.machinePath;
}

QString ProfileFile()
{
    SettingsState& st = State();
    QMutexLocker lock(&st.mutex);
    if (!st.started)
        StartLocked(st);
    return st.profilePath;
}

// One file is read or written by one thread at a time.
QMutex& FileMutex()
{
    static QMutex m;
    return m;
}

bool ReadLocked(const QString& file, const QString& section, const QString& key, QString& out)
{
    QMutexLocker lock(&FileMutex());
    return ReadText(file, section, key, out);
}

bool WriteLocked(const QString& file, const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&FileMutex());
    return WriteText(file, section, key, value);
}

} // namespace

void StartSettings()
{
    SettingsState& st = State();
    QMutexLocker lock(&st.mutex);
    StartLocked(st);
}

QString MachineSettingsPath() { return MachineFile(); }
QString ProfileSettingsPath() { return ProfileFile(); }

QString GetMachineString(const QString& section, const QString& key, const QString& defaultValue)
{
    QString v;
    return ReadLocked(MachineFile(), section, key, v) ? v : defaultValue;
}

QString GetMachineString(const QString& section, const QString& key)
{
    QString v;
    if (ReadLocked(MachineFile(), section, key, v))
        return v;
    ReportSettingsError(section, key);
    return QString();
}

DWORD GetMachineInt(const QString& section, const QString& key, long defaultValue)
{
    QString v;
    quint32 n = 0;
    if (ReadLocked(MachineFile(), section, key, v) && ParseInt32(v, n))
        return n;
    return DWORD(defaultValue);
}

DWORD GetMachineInt(const QString& section, const QString& key)
{
    QString v;
    quint32 n = 0;
    if (ReadLocked(MachineFile(), section, key, v) && ParseInt32(v, n))
        return n;
    ReportSettingsError(section, key);
    return 0;
}

bool WriteMachineString(const QString& section, const QString& key, const QString& value)
{
    if (WriteLocked(MachineFile(), section, key, value))
        return true;
    ReportSettingsError(section, key);
    return false;
}

bool WriteMachineInt(const QString& section, const QString& key, long value)
{
    return WriteMachineString(section, key, QString::number(qint32(value)));
}

bool RemoveMachineValue(const QString& section, const QString& key)
{
    QMutexLocker lock(&FileMutex());
    QSettings s(MachineFile(), QSettings::IniFormat);
    s.sync();
    Location loc = Locate(s, section, key);
    if (!loc.keyFound)
        return true;
    s.remove(FullKey(loc));
    s.sync();
    return s.status() == QSettings::NoError;
}

namespace {

// The child groups or the value names of a machine section; empty when the section is missing.
QStringList MachineSectionEntries(const QString& section, bool groups)
{
    QMutexLocker lock(&FileMutex());
    QSettings s(MachineFile(), QSettings::IniFormat);
    s.sync();
    Location loc = Locate(s, section, QString());
    if (!loc.groupFound)
        return QStringList();
    s.beginGroup(loc.group);
    return groups ? s.childGroups() : s.childKeys();
}

}

QStringList GetMachineChildSections(const QString& section)
{
    return MachineSectionEntries(section, true);
}

QStringList GetMachineValueNames(const QString& section)
{
    return MachineSectionEntries(section, false);
}

QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue)
{
    QString v;
    return ReadLocked(ProfileFile(), section, key, v) ? v : defaultValue;
}

int GetProfileInt(const QString& section, const QString& key, int defaultValue)
{
    QString v;
    quint32 n = 0;
    if (ReadLocked(ProfileFile(), section, key, v) && ParseInt32(v, n))
        return int(n);
    return defaultValue;
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value)
{
    return WriteLocked(ProfileFile(), section, key, value);
}

bool WriteProfileInt(const QString& section, const QString& key, int value)
{
    return WriteLocked(ProfileFile(), section, key, QString::number(value));
}
