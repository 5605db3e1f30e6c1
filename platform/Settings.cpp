// Machine and user settings: INI files read and written line by line (CIniFile), matched
// case-blind like the registry.
#include "platform/Settings.h"
#include "platform/SafeFile.h"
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
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <time.h>

namespace {

struct SettingsState {
    QMutex mutex;
    bool started = false;
    QString machinePath;
    QString profilePath;
    bool messageShown = false;   // message 1419 once per run
    QSet<QString> unreadableTold;   // files named as unreadable (61011) in this run
};

SettingsState& State()
{
    static SettingsState s;
    return s;
}

// The program's folder: the working folder once the start-up set it.
QString ProgramFolder()
{
    QString dir = g_sWorkingDir;
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return dir;
}

void StartLocked(SettingsState& st)
{
    QString machine = qEnvironmentVariable("KESTRIN_MACHINE_SETTINGS");
    if (machine.isEmpty())
        machine = QDir(ProgramFolder()).filePath(QStringLiteral("Kestrin.machine.ini"));
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    st.machinePath = machine;
    st.profilePath = QDir(config).filePath(QStringLiteral("Orvik/Kestrin.ini"));
    st.messageShown = false;
    st.unreadableTold.clear();
    st.started = true;
}

// The folders of section Config that name where the databases and the cutting files lie. A
// relative one (as the build writes them: ".", "Data") is read relative to the program's folder,
// so that a copied program folder works on its own files; an absolute one, or one of Windows
// ("C:\…", "\\server\…"), is taken as it is.
const char* const kFolderKeys[] = {"Catalog Database Path", "Data Path", "KDF Path"};

bool IsFolderKey(const QString& section, const QString& key)
{
    if (section.compare(QLatin1String("Config"), Qt::CaseInsensitive) != 0)
        return false;
    for (const char* k : kFolderKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsRelativeFolder(const QString& value)
{
    const QString v = value.trimmed();
    return !v.isEmpty() && !v.startsWith(QLatin1Char('/')) && !v.startsWith(QLatin1Char('\\'))
           && !(v.size() >= 2 && v[1] == QLatin1Char(':'));
}

QString ProgramRelative(const QString& section, const QString& key, const QString& value)
{
    if (!IsFolderKey(section, key) || !IsRelativeFolder(value))
        return value;
    return QDir::cleanPath(QDir(ProgramFolder()).filePath(value.trimmed()));
}

bool ReadLocked(const QString& file, const QString& section, const QString& key, QString& out);

bool SameFolder(const QString& a, const QString& b)
{
    const QString x = QDir::cleanPath(a.trimmed()), y = QDir::cleanPath(b.trimmed());
    return x == y || (QFileInfo::exists(x) && QFileInfo(x) == QFileInfo(y));
}

// What a folder key stores. A folder the file names relative already, given again as the folder
// it reads as (the start-up writes the catalogue's folder back), keeps the text the file holds: a
// user's "../shared" stays "../shared". In the program folder's own machine settings, a folder
// inside the program folder is written relative to it, which a copy of the folder then reads as
// its own; any other folder as it is.
QString StoredFolder(const QString& file, const QString& section, const QString& key, const QString& value)
{
    const QString program = ProgramFolder();
    if (!IsFolderKey(section, key) || IsRelativeFolder(value) || value.trimmed().isEmpty())
        return value;
    QString written;
    if (ReadLocked(file, section, key, written) && IsRelativeFolder(written)
        && SameFolder(ProgramRelative(section, key, written), value))
        return written;
    if (QFileInfo(file) != QFileInfo(QDir(program).filePath(QStringLiteral("Kestrin.machine.ini"))))
        return value;
    const QString inside = QDir(program).relativeFilePath(QDir::cleanPath(value.trimmed()));
    if (inside.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(inside))
        return value;
    return inside.isEmpty() ? QStringLiteral(".") : inside;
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

// A message of the settings: a box, or standard error in command-line mode.
void ShowSettingsMessage(const QString& text)
{
    const UINT type = MB_OK | MB_ICONSTOP;
    const QString caption = QStringLiteral("Kestrin");
    if (g_bCommandLineMode)
        GetHeadlessUI()->Unattended(text, caption, type);
    else
        GetUI()->MessageBox(text, caption, type);
}

bool TellUnreadable(const QString& file);

// Message 1419 once per run: "\n<file> [section]: key"; a write the system refused says its
// reason instead (61260). A machine settings file that cannot be read is named with its cause
// instead (61011), once.
void ReportSettingsError(const QString& section, const QString& key, const QString& refused = QString())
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
    if (TellUnreadable(file))
        return;
    if (!refused.isEmpty()) {
        ShowSettingsMessage(FormatStr(61260, QDir::toNativeSeparators(file), section, key, refused));
        return;
    }
    const QString insert = QStringLiteral("\n%1 [%2]: %3").arg(QDir::toNativeSeparators(file), section, key);
    QString text = FormatStr(1419, QStringList{ insert });
    if (text.isEmpty())
        text = QStringLiteral("Settings error:") + insert;
    ShowSettingsMessage(text);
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

using SteadyClock = std::chrono::steady_clock;

// How long a change of the user's files may wait before it is written (HoldSettingsWrites).
constexpr auto kHoldTime = std::chrono::seconds(1);

// A change not yet written: made again on the file as it is on disk when another program changed
// the file meanwhile, so that both changes stay.
struct HeldChange {
    bool remove = false;
    QString section, key, value;
};

// The text of a settings file, read once and again only when the file changed on disk.
struct CachedFile {
    CIniFile ini;
    FileStamp stamp;
    bool valid = false;   // ini holds the file as stamp describes it (and the held changes)
    bool settled = false; // its time was older than a clock step when it was read
    bool unreadable = false; // the file as stamp describes it could not be read
    std::vector<HeldChange> held;      // oldest first; ini holds them already
    SteadyClock::time_point heldSince; // when the oldest of them was made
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
    if (c.unreadable && stamp == c.stamp)
        return nullptr;   // refused before and unchanged since: not read for every value
    const qint64 readAt = NowNs();
    if (!c.ini.Load(path)) {
        c.valid = false;
        c.unreadable = true;
        c.stamp = stamp;
        return nullptr;
    }
    c.unreadable = false;
    for (const HeldChange& change : c.held) {
        if (change.remove)
            c.ini.Remove(change.section, change.key);
        else
            c.ini.Write(change.section, change.key, change.value);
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
    c.held.clear();
}

// Writes the cached text to the file (the caller holds FileMutex). A write that fails leaves the
// cache to be read again from the file, the held changes made on it again; *why says why.
bool SaveLocked(CachedFile& c, const QString& path, QString* why = nullptr)
{
    if (!c.ini.Save(path, why)) {
        c.valid = false;
        return false;
    }
    Written(c, path);
    return true;
}

bool ReadLocked(const QString& file, const QString& section, const QString& key, QString& out)
{
    QMutexLocker lock(&FileMutex());
    const CachedFile* c = Current(file);
    return c && c->ini.Read(section, key, out);
}

// A settings file that exists but cannot be read: reads give their defaults and nothing is
// written to it (its lines would be lost, or lines of another encoding added). It is named with
// the cause once per run (61011). True when it cannot be read.
bool TellUnreadable(const QString& file)
{
    QString why;
    {
        QMutexLocker lock(&FileMutex());
        if (Current(file))
            return false;
        // The cause read afresh: the first look may have come before the language's texts.
        CIniFile probe;
        if (probe.Load(file, &why))
            return false;
    }
    {
        SettingsState& st = State();
        QMutexLocker lock(&st.mutex);
        if (st.unreadableTold.contains(file))
            return true;
        st.unreadableTold.insert(file);
    }
    ShowSettingsMessage(FormatStr(61011, QDir::toNativeSeparators(file), why));
    return true;
}

// --- the user's files written behind ------------------------------------------------------------
//
// While holding is on, a change of the user's files waits up to a second, so that what a start,
// a window's close or a dialog writes value by value goes to the file in one write. A thread of
// its own writes what is due, whatever the program is busy with; FlushSettings writes at once,
// and so does the process's exit.

std::atomic<bool> g_bHolding{false};

struct Flusher {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool kicked = false;
    std::thread thread;
};

Flusher* g_pFlusher = nullptr;   // made once, never destroyed: its thread may outlive the statics

// The files with held changes (the caller holds FileMutex).
QSet<QString>& HeldFiles()
{
    static QSet<QString> files;
    return files;
}

bool FlushLocked(const QString& file)
{
    CachedFile* c = Current(file);
    if (!c)
        return false;   // the file cannot be read now: its changes stay held
    if (!c->held.empty() && !SaveLocked(*c, file))
        return false;
    HeldFiles().remove(file);
    return true;
}

// Writes every file whose oldest held change is `age` old or older; the time the next one is due.
std::optional<SteadyClock::time_point> FlushDue(SteadyClock::duration age)
{
    std::optional<SteadyClock::time_point> next;
    const auto now = SteadyClock::now();
    const QList<QString> files = HeldFiles().values();
    for (const QString& file : files) {
        const auto it = Cache().find(file);
        if (it == Cache().end() || it->held.empty()) {
            HeldFiles().remove(file);
            continue;
        }
        const auto due = it->heldSince + age;
        if (due > now || !FlushLocked(file)) {
            // Not due yet, or not written (tried again a hold time later).
            const auto again = due > now ? due : now + kHoldTime;
            if (!next || again < *next)
                next = again;
        }
    }
    return next;
}

void FlusherLoop()
{
    Flusher& f = *g_pFlusher;
    std::optional<SteadyClock::time_point> next;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(f.mutex);
            if (!f.stop && !f.kicked) {
                if (next)
                    f.wake.wait_until(lock, *next);
                else
                    f.wake.wait(lock);
            }
            if (f.stop)
                return;
            f.kicked = false;
        }
        QMutexLocker lock(&FileMutex());
        next = FlushDue(kHoldTime);
    }
}

void KickFlusher()
{
    if (!g_pFlusher)
        return;
    {
        std::lock_guard<std::mutex> lock(g_pFlusher->mutex);
        g_pFlusher->kicked = true;
    }
    g_pFlusher->wake.notify_one();
}

// At the process's exit: the thread ends and what is held is written.
void FlushAtExit()
{
    if (g_pFlusher && g_pFlusher->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(g_pFlusher->mutex);
            g_pFlusher->stop = true;
        }
        g_pFlusher->wake.notify_one();
        g_pFlusher->thread.join();
    }
    g_bHolding = false;
    FlushSettings();
}

// A change of a file of the user's, kept in the cache: written now, or within the hold time.
bool Keep(CachedFile& c, const QString& file, bool hold, HeldChange change, QString* why = nullptr)
{
    if (!hold || !g_bHolding)
        return SaveLocked(c, file, why);
    if (c.held.empty())
        c.heldSince = SteadyClock::now();
    c.held.push_back(std::move(change));
    HeldFiles().insert(file);
    KickFlusher();
    return true;
}

// A file that exists but cannot be read is not written: its lines would be lost. A value the
// file holds already writes nothing. `hold`: a file of the user's, which may be written behind.
// *why: the system's reason when the file could not be written.
bool WriteLocked(const QString& file, const QString& section, const QString& key, const QString& value, bool hold = false,
                 QString* why = nullptr)
{
    QMutexLocker lock(&FileMutex());
    CachedFile* c = Current(file);
    if (!c)
        return false;
    QString now;
    if (c->ini.Read(section, key, now) && now == value)
        return true;
    if (!c->ini.Write(section, key, value))
        return false;   // nothing changed: a value or key a line cannot hold
    return Keep(*c, file, hold, {false, section, key, value}, why);
}

} // namespace

void HoldSettingsWrites(bool hold)
{
    if (!hold) {
        g_bHolding = false;
        FlushSettings();
        return;
    }
    static std::once_flag once;
    std::call_once(once, [] {
        {
            // The statics the exit's flush uses are made before it is registered, so they are
            // destroyed after it runs.
            QMutexLocker lock(&FileMutex());
            Cache();
            HeldFiles();
        }
        g_pFlusher = new Flusher;
        try {
            g_pFlusher->thread = std::thread(FlusherLoop);
        } catch (const std::system_error&) {
            // Without the thread, changes are written when the next one comes a second later,
            // at FlushSettings and at the exit.
        }
        std::atexit(FlushAtExit);
    });
    g_bHolding = true;
}

bool FlushSettings()
{
    QMutexLocker lock(&FileMutex());
    bool ok = true;
    const QList<QString> files = HeldFiles().values();
    for (const QString& file : files)
        ok = FlushLocked(file) && ok;
    return ok;
}

void StartSettings()
{
    SettingsState& st = State();
    QMutexLocker lock(&st.mutex);
    StartLocked(st);
}

QString MachineSettingsPath() { return MachineFile(); }
QString ProfileSettingsPath() { return ProfileFile(); }

bool ReportUnreadableSettings()
{
    const bool machine = TellUnreadable(MachineFile());
    TellUnreadable(ProfileFile());
    return machine;
}

void ReportUnwritableProfile()
{
    const QString file = ProfileFile();
    QString why;
    if (TellUnreadable(file) || CSafeFile::CanReplace(file, why))
        return;
    ShowSettingsMessage(FormatStr(61051, QDir::toNativeSeparators(file), why));
}

void MakeFolderSettingsRelative()
{
    const QString file = MachineFile();
    const QString config = QStringLiteral("Config");
    for (const char* name : kFolderKeys) {
        const QString key = QLatin1String(name);
        QString written;
        if (!ReadLocked(file, config, key, written))
            continue;
        const QString stored = StoredFolder(file, config, key, written);
        QString why;
        if (stored != written && !WriteLocked(file, config, key, stored, false, &why))
            ReportSettingsError(config, key, why);
    }
}

QString GetMachineString(const QString& section, const QString& key, const QString& defaultValue)
{
    QString v;
    return ReadLocked(MachineFile(), section, key, v) ? ProgramRelative(section, key, v) : defaultValue;
}

QString GetMachineString(const QString& section, const QString& key)
{
    QString v;
    if (ReadLocked(MachineFile(), section, key, v))
        return ProgramRelative(section, key, v);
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
    const QString file = MachineFile();
    QString why;
    if (WriteLocked(file, section, key, StoredFolder(file, section, key, value), false, &why))
        return true;
    ReportSettingsError(section, key, why);
    return false;
}

bool WriteMachineInt(const QString& section, const QString& key, long value)
{
    return WriteMachineString(section, key, QString::number(qint32(value)));
}

namespace {

bool RemoveValue(const QString& file, const QString& section, const QString& key, bool hold = false)
{
    QMutexLocker lock(&FileMutex());
    CachedFile* c = Current(file);
    if (!c)
        return false;
    if (!c->ini.Remove(section, key))
        return true;
    return Keep(*c, file, hold, {true, section, key, QString()});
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
    return WriteLocked(ProfileFile(), section, key, value, true);
}

bool WriteProfileInt(const QString& section, const QString& key, int value)
{
    return WriteLocked(ProfileFile(), section, key, QString::number(value), true);
}

bool RemoveProfileValue(const QString& section, const QString& key)
{
    return RemoveValue(ProfileFile(), section, key, true);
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
    return !file.isEmpty() && WriteLocked(file, section, key, value, true);
}

bool WriteNamedProfileInt(const QString& profile, const QString& section, const QString& key, int value)
{
    return WriteNamedProfileString(profile, section, key, QString::number(value));
}
