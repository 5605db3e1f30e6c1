// Machine and user settings: INI files read and written line by line (CIniFile), matched
// case-blind like the registry.
#include "platform/Settings.h"
#include "platform/IniFile.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/ProgramState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sys/stat.h>
#include <time.h>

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

// What tells one state of a file on disk from another: a write in place changes its time and
// most often its size, a file put in its place (our own writes, most editors) is another file.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
               && modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
};

qint64 Nanoseconds(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp StampOf(const QString& path)
{
    FileStamp stamp;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;   // missing (or not to be looked at): read as an empty file
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = Nanoseconds(st.st_mtim);
    stamp.changedNs = Nanoseconds(st.st_ctim);
    return stamp;
}

qint64 NowNs()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// A file's time moves in steps of the system's clock tick: a second write in place within the
// same step, of the same size, would look unchanged. A file read while its time was that young
// is read again at the next look.
const qint64 kClockStepNs = 100 * 1000000;

// The text of a settings file, read once and again only when the file changed on disk.
struct CachedFile {
    CIniFile ini;
    FileStamp stamp;
    bool valid = false;   // ini holds the file as stamp describes it
    bool settled = false; // its time was older than a clock step when it was read
};

QHash<QString, CachedFile>& Cache()
{
    static QHash<QString, CachedFile> cache;
    return cache;
}

// The file as it is now (the caller holds FileMutex); null when it exists but cannot be read.
CachedFile* Current(const QString& path)
{
    CachedFile& c = Cache()[path];
    const FileStamp stamp = StampOf(path);
    if (c.valid && c.settled && stamp == c.stamp)
        return &c;
    const qint64 readAt = NowNs();
    if (!c.ini.Load(path)) {
        c.valid = false;
        return nullptr;
    }
    // A file changed while it was read is read again next time.
    const FileStamp after = StampOf(path);
    c.stamp = after;
    c.valid = after == stamp;
    c.settled = c.valid && (!after.exists || readAt - after.modifiedNs > kClockStepNs);
    return &c;
}

// After a write of ours: the file is what the cache holds, a file of its own (written in full
// and put in the old one's place), so its time needs no second look.
void Written(CachedFile& c, const QString& path)
{
    c.stamp = StampOf(path);
    c.valid = c.stamp.exists && c.stamp.size == c.ini.ByteCount();
    c.settled = c.valid;
}

bool ReadLocked(const QString& file, const QString& section, const QString& key, QString& out)
{
    QMutexLocker lock(&FileMutex());
    const CachedFile* c = Current(file);
    return c && c->ini.Read(section, key, out);
}

// A file that exists but cannot be read is not written: its lines would be lost. A write that
// fails leaves the cache to be read again from the file.
bool WriteLocked(const QString& file, const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&FileMutex());
    CachedFile* c = Current(file);
    if (!c)
        return false;
    if (!c->ini.Write(section, key, value))
        return false;   // nothing changed: a value or key a line cannot hold
    if (!c->ini.Save(file)) {
        c->valid = false;
        return false;
    }
    Written(*c, file);
    return true;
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
    CachedFile* c = Current(file);
    if (!c)
        return false;
    if (!c->ini.Remove(section, key))
        return true;
    if (!c->ini.Save(file)) {
        c->valid = false;
        return false;
    }
    Written(*c, file);
    return true;
}

// The child sections or the value names of a section; empty when the section is missing.
QStringList SectionEntries(const QString& file, const QString& section, bool groups)
{
    QMutexLocker lock(&FileMutex());
    const CachedFile* c = Current(file);
    if (!c)
        return QStringList();
    return groups ? c->ini.ChildSections(section) : c->ini.ValueNames(section);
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
