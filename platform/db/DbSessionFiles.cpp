// Session files beside the data, and the removal of those that ended programs left.
#include "platform/db/DbSessionFiles.h"
#include "platform/db/DbConnection.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kPrefix = "kestrin-session-";
// The byte that says a session file is in use: beyond the lock bytes SQLite takes in a database
// file (from 1 GiB on, 512 bytes), and beyond any data of an empty main database, so that no
// read or lock of the engine meets it where the file system enforces byte-range locks.
constexpr off_t kInUseByte = 0x40000000 + 0x400;
// The end of a rollback journal that names a super-journal: the name's length and checksum
// (4 bytes each, big-endian), then these 8 bytes.
const unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// A super-journal lists journal names; no real one comes near this.
constexpr qint64 kMaxSuperJournal = 1 << 20;

// Kept for the life of the process: a thread's session may end after the program's statics.
struct CRegistry {
    QMutex mutex;
    QSet<QString> own;       // this process's session files in use
    QSet<QString> cleaned;   // folders whose leftovers this process removed
    QAtomicInt number;
    QString folder;          // the folder the program named for them
};

CRegistry& Registry()
{
    static CRegistry* registry = new CRegistry;
    return *registry;
}

QString HostPart()
{
    QString host = QSysInfo::machineHostName().left(32);
    for (QChar& c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return host.isEmpty() ? QStringLiteral("host") : host;
}

bool IsSessionFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^kestrin-session-.+-\\d+-\\d+\\.db$"));
    return pattern.match(name).hasMatch();
}

// Locks the in-use byte through fd's own open file description: 0, or the failure's errno.
int LockInUse(int fd)
{
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kInUseByte;
    l.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0 ? 0 : errno;
}

bool IsConflict(int error)
{
    return error == EAGAIN || error == EACCES;
}

// Whether `path` still names the file open at `fd`: it was not removed (nor replaced) before
// its byte was locked.
bool StillNamed(int fd, const QString& path)
{
    struct stat open, named;
    if (::fstat(fd, &open) != 0 || open.st_nlink == 0)
        return false;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::function<void(const QString&)>& CreatedHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

QByteArray Encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool ReadAt(int fd, qint64 offset, char* out, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size_t(size - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

quint32 BigEndian32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

enum class ENames { No, Yes, Unknown };

// Whether the rollback journal `journal` names a super-journal called `superName` (compared by
// file name: a workstation may reach the folder by another path).
ENames JournalNames(const QString& journal, const QString& superName)
{
    const int fd = ::open(Encoded(journal).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? ENames::No : ENames::Unknown;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return ENames::Unknown;
    if (st.st_size < 20)
        return ENames::No;
    unsigned char tail[16];
    if (!ReadAt(fd, st.st_size - 16, reinterpret_cast<char*>(tail), 16))
        return ENames::Unknown;
    if (std::memcmp(tail + 8, kJournalMagic, 8) != 0)
        return ENames::No;   // it names none: the engine rolls it back on its own
    const quint32 length = BigEndian32(tail);
    if (length == 0 || qint64(length) > st.st_size - 20 || length > 65536)
        return ENames::No;
    QByteArray name(int(length), Qt::Uninitialized);
    if (!ReadAt(fd, st.st_size - 16 - length, name.data(), length))
        return ENames::Unknown;
    return QFileInfo(QFile::decodeName(name)).fileName() == superName ? ENames::Yes : ENames::No;
}

// Whether a hot journal still names the super-journal at `path`: a journal it lists (where it
// lists it, or of that name in the super-journal's own folder) that names it back. When in doubt,
// it is needed.
bool SuperJournalNeeded(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return f.exists();
    if (f.size() > kMaxSuperJournal)
        return true;
    const QByteArray text = f.readAll();
    const QString superName = QFileInfo(path).fileName();
    const QDir folder = QFileInfo(path).absoluteDir();
    for (const QByteArray& entry : text.split('\0')) {
        if (entry.isEmpty())
            continue;
        const QString journal = QFile::decodeName(entry);
        const QString beside = folder.filePath(QFileInfo(journal).fileName());
        for (const QString& candidate : {journal, beside})
            if (JournalNames(candidate, superName) != ENames::No)
                return true;
    }
    return false;
}

// Removes the super-journals no hot journal needs; false when one stays.
bool RemoveUnneeded(const QStringList& supers)
{
    bool kept = false;
    for (const QString& super : supers) {
        if (SuperJournalNeeded(super))
            kept = true;
        else
            ::unlink(Encoded(super).constData());
    }
    return !kept;
}

} // namespace

int DbRemoveLeftoverSessionFiles(const QString& folder)
{
    static const QRegularExpression superName(QStringLiteral("^(kestrin-session-.+-\\d+-\\d+\\.db)-mj[0-9A-Fa-f]+$"));
    const QDir dir(folder);
    const QStringList names = dir.entryList({QString::fromLatin1(kPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    QHash<QString, QStringList> supers;   // by the name of the session file they belong to
    for (const QString& name : names) {
        const QRegularExpressionMatch m = superName.match(name);
        if (m.hasMatch())
            supers[m.captured(1)].append(dir.filePath(name));
    }
    int removed = 0;
    for (const QString& name : names) {
        if (!IsSessionFileName(name))
            continue;
        const QString path = dir.filePath(name);
        const QStringList own = supers.take(name);
        // Never opened here while in use: closing a descriptor of a file the engine holds in this
        // process would drop the engine's own locks on it. A file made meanwhile is listed first.
        QMutexLocker lock(&Registry().mutex);
        if (Registry().own.contains(path))
            continue;
        const int fd = ::open(Encoded(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Held: its program runs. Not to be had at all (a file system without locks): kept.
        if (LockInUse(fd) == 0 && RemoveUnneeded(own) && ::unlink(Encoded(path).constData()) == 0)
            ++removed;
        ::close(fd);
    }
    // Super-journals whose session file is gone: left by a program whose engine could not remove
    // one (nothing needs it once that program rolled back), or by an older build.
    for (auto it = supers.cbegin(); it != supers.cend(); ++it)
        if (!QFileInfo::exists(dir.filePath(it.key())))
            RemoveUnneeded(it.value());
    return removed;
}

CDbSessionFile DbMakeSessionFile(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    bool clean = false;
    {
        QMutexLocker lock(&Registry().mutex);
        if (!Registry().cleaned.contains(canonical)) {
            Registry().cleaned.insert(canonical);
            clean = true;
        }
    }
    if (clean)
        DbRemoveLeftoverSessionFiles(canonical);
    const QString stem = QDir(canonical).filePath(QString::fromLatin1(kPrefix) + HostPart() + QLatin1Char('-')
                                                  + QString::number(::getpid()) + QLatin1Char('-'));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = stem + QString::number(Registry().number.fetchAndAddRelaxed(1) + 1) + QStringLiteral(".db");
        const int fd = ::open(Encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;   // a leftover of an earlier process with this number
            return {};
        }
        if (CreatedHook())
            CreatedHook()(path);
        // Another program's (or thread's) removal of leftovers may take it between the two calls:
        // holding it then, or having removed it already, the file is another one's.
        if (IsConflict(LockInUse(fd)) || !StillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        QMutexLocker lock(&Registry().mutex);
        Registry().own.insert(path);
        return CDbSessionFile{path, fd};
    }
    return {};
}

void DbRemoveSessionFile(CDbSessionFile& file)
{
    if (!file.IsValid())
        return;
    // Removed while its byte is still held, so that no other program judges it meanwhile. The
    // engine removed the super-journal of each commit, or rolled back what one was left for when
    // its removal failed: such a one goes at a later start.
    ::unlink(Encoded(file.path).constData());
    {
        QMutexLocker lock(&Registry().mutex);
        Registry().own.remove(file.path);
    }
    if (file.lockFd >= 0)
        ::close(file.lockFd);
    file = CDbSessionFile();
}

void DbSetSessionFileCreatedHook(std::function<void(const QString& path)> hook)
{
    CreatedHook() = std::move(hook);
}

void DbSetSessionFolder(const QString& folder)
{
    QMutexLocker lock(&Registry().mutex);
    Registry().folder = folder;
}

QString DbSessionFolder()
{
    QMutexLocker lock(&Registry().mutex);
    return Registry().folder;
}
