// Machine and user settings: INI files read and written line by line (CIniFile), matched
// case-blind like the registry.
#include "platform/Settings.h"
#include "platform/IniFile.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/ProgramState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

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

// A stored value as text.
bool ReadText(const QString& file, const QString& section, const QString& key, QString& out)
{
    CIniFile ini;
    return ini.Load(file) && ini.Read(section, key, out);
}

// A file that exists but cannot be read is not written: its lines would be lost.
bool WriteText(const QString& file, const QString& section, const QString& key, const QString& value)
{
    CIniFile ini;
    return ini.Load(file) && ini.Write(section, key, value) && ini.Save(file);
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

namespace {

bool RemoveValue(const QString& file, const QString& section, const QString& key)
{
    QMutexLocker lock(&FileMutex());
    CIniFile ini;
    if (!ini.Load(file))
        return false;
    return !ini.Remove(section, key) || ini.Save(file);
}

// The child sections or the value names of a section; empty when the section is missing.
QStringList SectionEntries(const QString& file, const QString& section, bool groups)
{
    QMutexLocker lock(&FileMutex());
    CIniFile ini;
    if (!ini.Load(file))
        return QStringList();
    return groups ? ini.ChildSections(section) : ini.ValueNames(section);
}

}

bool RemoveMachineValue(const QString& section, const QString& key)
{
    return RemoveValue(MachineFile(), section, key);
}

QStringList GetMachineChildSections(const QString& section)
{
    return SectionEntries(MachineFile(), section, true);
}

QStringList GetMachineValueNames(const QString& section)
{
    return SectionEntries(MachineFile(), section, false);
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

bool RemoveProfileValue(const QString& section, const QString& key)
{
    return RemoveValue(ProfileFile(), section, key);
}

QStringList GetProfileValueNames(const QString& section)
{
    return SectionEntries(ProfileFile(), section, false);
}

// --- named profiles ------------------------------------------------------------------------------

QString NamedProfilePath(const QString& profile)
{
    if (profile.isEmpty())
        return QString();
    for (const QChar c : profile) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-'))
            return QString();
    }
    return QFileInfo(ProfileFile()).dir().filePath(profile + QStringLiteral(".ini"));
}

int GetNamedProfileInt(const QString& profile, const QString& section, const QString& key, int defaultValue)
{
    const QString file = NamedProfilePath(profile);
    QString v;
    quint32 n = 0;
    if (!file.isEmpty() && ReadLocked(file, section, key, v) && ParseInt32(v, n))
        return int(n);
    return defaultValue;
}

bool WriteNamedProfileString(const QString& profile, const QString& section, const QString& key, const QString& value)
{
    const QString file = NamedProfilePath(profile);
    return !file.isEmpty() && WriteLocked(file, section, key, value);
}

bool WriteNamedProfileInt(const QString& profile, const QString& section, const QString& key, int value)
{
    return WriteNamedProfileString(profile, section, key, QString::number(value));
}
