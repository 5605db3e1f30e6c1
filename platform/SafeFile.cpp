// Files written whole: a temporary file beside the target, flushed, renamed over it, the folder
// flushed; lists of renames for files that go together; the tidying of what killed writers left.
#include "platform/SafeFile.h"
#include "platform/Language.h"
#include "platform/db/DbLockWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kTempEnd = QStringLiteral(".part");
const QString kListEnd = QStringLiteral(".commit");
const QString kNewEnd = QStringLiteral("-new");
const QString kLockEnd = QStringLiteral(".kestrin-lock");

// The byte a writer locks in its temporary file: where a database engine's own locks never are
// (beyond SQLite's lock bytes at 1 GiB), as the session files' in-use byte.
constexpr off_t kWriterByte = 0x40000000 + 0x400;

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// This workstation in a file name: the host name's letters, digits, dots and dashes.
// The values below are made once and never destroyed: the settings' last write runs at the
// program's exit, after statics of this file would be gone.
QString HostTag()
{
    static const QString& tag = *new QString([] {
        QString host;
        for (const QChar c : QSysInfo::machineHostName().left(64))
            host += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-')
                        ? c : QLatin1Char('_');
        return host.isEmpty() ? QStringLiteral("localhost") : host;
    }());
    return tag;
}

// ".<name>.kestrin-<host>-<pid>" of a file of this process; the name is shortened so that the
// whole stays within the file systems' 255 bytes.
QString OwnStem(const QString& fileName)
{
    QString name = fileName;
    while (QFile::encodeName(name).size() > 120)
        name.chop(1);
    return QLatin1Char('.') + name + QStringLiteral(".kestrin-") + HostTag() + QLatin1Char('-') + QString::number(qint64(::getpid()));
}

// The files this process holds the lock of: certainly alive, so the tidying passes them over
// without opening each (a production run holds a temporary file for every part it cuts).
struct COwnFiles {
    QMutex mutex;
    QSet<QString> paths;
};

COwnFiles& OwnFiles()
{
    static COwnFiles& own = *new COwnFiles;
    return own;
}

void SetOwn(const QString& path, bool own)
{
    if (path.isEmpty())
        return;
    QMutexLocker lock(&OwnFiles().mutex);
    if (own)
        OwnFiles().paths.insert(path);
    else
        OwnFiles().paths.remove(path);
}

bool IsOwn(const QString& path)
{
    QMutexLocker lock(&OwnFiles().mutex);
    return OwnFiles().paths.contains(path);
}

QString RandomPart()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < 6; ++i)
        part += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
    return part;
}

// A temporary file: captured 1 is the file its writer locks (".…part"), 2 what the writer made
// beside it ("-new", the database engine's "-journal" of either).
const QRegularExpression& TempPattern()
{
    static const QRegularExpression& re =
        *new QRegularExpression(QStringLiteral("^(\\..+\\.kestrin-.*-\\d+-[A-Za-z0-9]{6}\\.part)((?:-new)?(?:-journal)?)$"));
    return re;
}

// A list of renames; earlier builds named theirs without the 6 characters.
const QRegularExpression& ListPattern()
{
    static const QRegularExpression& re =
        *new QRegularExpression(QStringLiteral("^\\..+\\.kestrin-.*-\\d+(?:-[A-Za-z0-9]{6})?\\.commit$"));
    return re;
}

// True when a name of ours was made on a workstation of this host name.
bool OfThisHost(const QString& name)
{
    const int at = name.lastIndexOf(QStringLiteral(".kestrin-"));
    if (at < 0)
        return false;
    const QString rest = name.mid(at + 9);
    const QString host = HostTag() + QLatin1Char('-');
    return rest.startsWith(host) && rest.size() > host.size() && rest.at(host.size()).isDigit();
}

// Locks the writer's byte through fd's own open file description (not the process's, so that
// no other descriptor's close drops it), without waiting: 0, or the failure's errno (EAGAIN or
// EACCES while another holds it). A descriptor open for reading only takes a read lock, which a
// judge's write lock meets as well.
int LockWriterByte(int fd)
{
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kWriterByte;
    l.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0 ? 0 : errno;
}

bool IsConflict(int error)
{
    return error == EAGAIN || error == EACCES;
}

// The same, waiting while another holds it until deadline, never longer: a holder that is
// stopped or hung costs one wait, as a database another program holds locked.
int LockWriterByte(int fd, const QDeadlineTimer& deadline)
{
    for (int step = 1;; step = qMin(step * 2, 50)) {
        const int locked = LockWriterByte(fd);
        if (!IsConflict(locked) || deadline.hasExpired())
            return locked;
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(step, deadline.remainingTime())));
    }
}

// True while path names the file fd has open (it was not removed or replaced meanwhile).
bool StillNamed(int fd, const QString& path)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(Native(path).constData(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino && open.st_nlink > 0;
}

QString KindName(mode_t mode)
{
    return _str(S_ISDIR(mode) ? 61141 : S_ISFIFO(mode) ? 61142 : S_ISSOCK(mode) ? 61143 : 61144);
}

// Why nothing is written where given names target (given with its links followed): "" when it
// is a regular file or nothing stands there yet (a new file is made there).
QString KindRefusal(const QString& given, const QString& target)
{
    struct stat st;
    if (::lstat(Native(target).constData(), &st) != 0)
        return errno == ELOOP ? _str(61146) : QString();   // a loop in a folder of the path
    if (S_ISLNK(st.st_mode))
        return _str(61146);   // links followed as far as the system would, and still a link
    if (S_ISREG(st.st_mode))
        return QString();
    if (QFileInfo(given).absoluteFilePath() != target)
        return FormatStr(61145, QDir::toNativeSeparators(target), KindName(st.st_mode));
    return FormatStr(61140, KindName(st.st_mode));
}

// Whether the file given names (target: its links followed) may be written whole.
bool MayReplace(const QString& given, const QString& target, QString& error)
{
    error = KindRefusal(given, target);
    if (!error.isEmpty())
        return false;
    struct stat st;
    if (::stat(Native(target).constData(), &st) != 0)
        return true;   // a new file: its folder decides
    if (::geteuid() == 0) {
        if ((st.st_mode & 0222) != 0)
            return true;
        error = SystemText(EACCES);
        return false;
    }
    // The system's own judgement: permissions, access lists, a read-only mount.
    if (::faccessat(AT_FDCWD, Native(target).constData(), W_OK, AT_EACCESS) == 0)
        return true;
    error = SystemText(errno);
    return false;
}

bool SyncDescriptor(int fd, QString& error)
{
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    // A device or a file system that has nothing to flush says EINVAL.
    if (rc != 0 && errno != EINVAL && errno != ENOTSUP) {
        error = SystemText(errno);
        return false;
    }
    return true;
}

bool SyncPath(const QString& path, int flags, QString& error)
{
    const int fd = ::open(Native(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        error = SystemText(errno);
        return false;
    }
    const bool ok = SyncDescriptor(fd, error);
    ::close(fd);
    return ok;
}

mode_t NewFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
            }
    }
    return 0666 & ~mask;
}

// The file a path names, its symbolic links followed.
QString Resolved(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// A list of renames: one line "<temporary name> <target name>" each, percent-encoded.
QByteArray ListText(const std::vector<CSafeFile*>& files)
{
    QByteArray text;
    for (const CSafeFile* f : files)
        text += QFile::encodeName(QFileInfo(f->TempPath()).fileName()).toPercentEncoding() + ' '
                + QFile::encodeName(QFileInfo(f->Target()).fileName()).toPercentEncoding() + '\n';
    return text;
}

bool PlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}

// Runs work on a file of ours while holding its writer's lock, when that lock is free (its
// writer is gone) and the name still names the file locked. False when the writer holds it, the
// file system has no locks (nobody can tell: it stays), or the file is no longer there.
template <typename Work>
bool WithWriterGone(const QString& path, Work work)
{
    const int fd = ::open(Native(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool done = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockWriterByte(fd) == 0 && StillNamed(fd, path))
        done = work();
    ::close(fd);
    return done;
}

// Does the renames of a list whose writer is gone, then removes it; false when a rename failed
// (the list stays). keep collects the temporary files the list still names.
bool FinishList(const QDir& dir, const QString& list, QSet<QString>& keep)
{
    QFile f(dir.filePath(list));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = f.read(1 << 16);
    f.close();
    bool done = true;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> names = line.split(' ');
        if (names.size() != 2)
            continue;
        const QString temp = QFile::decodeName(QByteArray::fromPercentEncoding(names[0]));
        const QString target = QFile::decodeName(QByteArray::fromPercentEncoding(names[1]));
        const QRegularExpressionMatch m = TempPattern().match(temp);
        if (!PlainName(target) || !m.hasMatch() || !QFileInfo::exists(dir.filePath(temp)))
            continue;
        if (std::rename(Native(dir.filePath(temp)).constData(), Native(dir.filePath(target)).constData()) != 0) {
            keep << m.captured(1);
            done = false;
        }
    }
    QString error;
    if (!done || !CSafeFile::SyncFolder(dir.absolutePath(), error))
        return false;
    return QFile::remove(dir.filePath(list));
}

} // namespace

qint64 CWriteThroughFile::writeData(const char* data, qint64 len)
{
    QString error;
    if (CSafeFile::WriteAll(handle(), data, len, error))
        return len;
    setErrorString(error);
    return -1;
}

CSafeFile::CSafeFile(const QString& target) : m_sGiven(target), m_sTarget(Resolved(target)) {}

CSafeFile::~CSafeFile()
{
    Discard();
}

bool CSafeFile::Create(QString& error)
{
    Discard();
    if (!MayReplace(m_sGiven, m_sTarget, error))
        return false;
    const QFileInfo target(m_sTarget);
    RemoveStale(target.absolutePath());
    const QString stem = target.absolutePath() + QLatin1Char('/') + OwnStem(target.fileName()) + QLatin1Char('-');
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = stem + RandomPart() + kTempEnd;
        // Private until it is put in place with the target's permissions.
        const int fd = ::open(Native(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = SystemText(errno);
            return false;
        }
        // Another program's tidying may have judged the file between the two calls (it found it
        // unlocked): then it goes, and another is made. A file system without locks has none to
        // take; nobody removes such a file then.
        const int locked = LockWriterByte(fd);
        if (IsConflict(locked) || (locked == 0 && !StillNamed(fd, name))) {
            ::close(fd);
            continue;
        }
        const int writeFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (writeFd < 0 || !m_File.open(writeFd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            error = writeFd < 0 ? SystemText(errno) : m_File.errorString();
            if (writeFd >= 0)
                ::close(writeFd);
            ::unlink(Native(name).constData());
            ::close(fd);
            return false;
        }
        m_nLockFd = fd;
        m_sTemp = m_sLocked = name;
        SetOwn(m_sLocked, true);
        return true;
    }
    error = SystemText(EEXIST);
    return false;
}

bool CSafeFile::Open(QString& error)
{
    return Create(error);
}

bool CSafeFile::OpenCopy(QString& error)
{
    if (!Create(error))
        return false;
    QFile from(m_sTarget);
    if (!from.exists())
        return true;
    if (!from.open(QIODevice::ReadOnly)) {
        error = from.errorString();
        Discard();
        return false;
    }
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(1 << 20);
        if (chunk.isEmpty() && from.error() != QFileDevice::NoError) {
            error = from.errorString();
            Discard();
            return false;
        }
        if (!Write(chunk, error)) {
            Discard();
            return false;
        }
    }
    // A writer may open the copy by its name next.
    if (!m_File.flush()) {
        error = m_File.errorString();
        Discard();
        return false;
    }
    return true;
}

QString CSafeFile::NewFilePath()
{
    if (m_sTemp.isEmpty() || !m_sMarker.isEmpty())
        return m_sTemp;
    if (m_File.isOpen())
        m_File.close();
    m_sMarker = m_sTemp;
    m_sTemp = m_sMarker + kNewEnd;
    return m_sTemp;
}

bool CSafeFile::Write(const QByteArray& bytes, QString& error)
{
    if (!m_File.isOpen()) {
        error = SystemText(EBADF);
        return false;
    }
    if (m_File.write(bytes) != bytes.size()) {
        error = m_File.errorString();
        return false;
    }
    return true;
}

bool CSafeFile::Flush(QString& error)
{
    if (m_sTemp.isEmpty()) {
        error = SystemText(ENOENT);
        return false;
    }
    if (m_bFlushed)
        return true;
    // The target may have been made read-only, or replaced by something else, since Open.
    if (!MayReplace(m_sGiven, m_sTarget, error))
        return false;
    int fd = -1;
    if (m_File.isOpen()) {
        if (!m_File.flush()) {
            error = m_File.errorString();
            return false;
        }
        fd = m_File.handle();
    } else {
        fd = ::open(Native(m_sTemp).constData(), (m_sMarker.isEmpty() ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == EACCES && !m_sMarker.isEmpty())
            fd = ::open(Native(m_sTemp).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);   // a copy linked in
        if (fd < 0) {
            error = SystemText(errno);
            return false;
        }
        // A file made by its name takes over the lock from the one Open made, which goes: from
        // here to its rename nothing is removed after the file the lock is on.
        if (!m_sMarker.isEmpty()) {
            const int locked = LockWriterByte(fd);
            if (locked != 0 && IsConflict(locked)) {
                error = SystemText(locked);
                ::close(fd);
                return false;
            }
            SetOwn(m_sTemp, true);
            ::unlink(Native(m_sMarker).constData());
            m_sMarker.clear();
            if (m_nLockFd >= 0)
                ::close(m_nLockFd);
            m_nLockFd = fd;
            SetOwn(m_sLocked, false);
            m_sLocked = m_sTemp;
        }
    }
    struct stat old;
    const mode_t mode = ::stat(Native(m_sTarget).constData(), &old) == 0 ? mode_t(old.st_mode & 07777) : NewFileMode();
    ::fchmod(fd, mode);   // a file system without permissions keeps its own
    m_bFlushed = SyncDescriptor(fd, error);
    if (m_File.isOpen())
        m_File.close();
    else if (fd != m_nLockFd)
        ::close(fd);
    return m_bFlushed;
}

bool CSafeFile::Rename(bool replace, QString& error)
{
    const QByteArray from = Native(m_sTemp), to = Native(m_sTarget);
    int rc = 0;
    if (replace) {
        rc = std::rename(from.constData(), to.constData());
    } else {
        // link() never replaces; on a file system without hard links the name is looked at first.
        rc = ::link(from.constData(), to.constData());
        if (rc == 0)
            ::unlink(from.constData());
        else if (errno != EEXIST && !QFileInfo::exists(m_sTarget))
            rc = std::rename(from.constData(), to.constData());
        else
            errno = EEXIST;
    }
    if (rc != 0) {
        error = SystemText(errno);
        return false;
    }
    m_sTemp.clear();
    return true;
}

bool CSafeFile::Commit(QString& error)
{
    if (!Flush(error) || !Rename(true, error))
        return false;
    ReleaseLock();
    return SyncFolder(QFileInfo(m_sTarget).absolutePath(), error);
}

bool CSafeFile::CommitNew(QString& error)
{
    if (!Flush(error) || !Rename(false, error))
        return false;
    ReleaseLock();
    return SyncFolder(QFileInfo(m_sTarget).absolutePath(), error);
}

// Once the file written is in place or gone: the file Open made goes too when it was not the one
// written (NewFilePath), then the lock, so that no other program judges the files meanwhile.
void CSafeFile::ReleaseLock()
{
    if (!m_sMarker.isEmpty())
        QFile::remove(m_sMarker);
    m_sMarker.clear();
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
    m_nLockFd = -1;
    SetOwn(m_sLocked, false);
    m_sLocked.clear();
}

void CSafeFile::Discard()
{
    if (m_File.isOpen())
        m_File.close();
    if (!m_sTemp.isEmpty())
        QFile::remove(m_sTemp);
    m_sTemp.clear();
    ReleaseLock();
    m_bFlushed = false;
}

bool CSafeFile::WriteWhole(const QString& target, const QByteArray& bytes, QString& error)
{
    CSafeFile file(target);
    return file.Open(error) && file.Write(bytes, error) && file.Commit(error);
}

bool CSafeFile::CommitTogether(const std::vector<CSafeFile*>& files, QString& error)
{
    if (files.empty())
        return true;
    const QString folder = QFileInfo(files.front()->m_sTarget).absolutePath();
    for (CSafeFile* f : files) {
        if (QFileInfo(f->m_sTarget).absolutePath() != folder) {
            error = SystemText(EXDEV);
            return false;
        }
        if (!f->Flush(error))
            return false;
    }
    // Once the list is on the disk the new files are: from here a kill ends with all of them in
    // place (RemoveStale does the renames left). The list stays locked while its renames are
    // done, as the temporary files it names.
    CSafeFile list(folder + QLatin1Char('/') + OwnStem(QFileInfo(files.front()->m_sTarget).fileName()) + QLatin1Char('-')
                   + RandomPart() + kListEnd);
    if (!list.Open(error) || !list.Write(ListText(files), error) || !list.Flush(error) || !list.Rename(true, error)
        || !SyncFolder(folder, error))
        return false;
    for (CSafeFile* f : files)
        if (!f->Rename(true, error))
            return false;   // the list stays: the next start puts the rest in place
    if (!SyncFolder(folder, error))
        return false;
    QFile::remove(list.m_sTarget);
    for (CSafeFile* f : files)
        f->ReleaseLock();
    return true;
}

bool CSafeFile::CanReplace(const QString& target, QString& error)
{
    return MayReplace(target, Resolved(target), error);
}

bool CSafeFile::OpenInPlace(CWriteThroughFile& file, const QString& path, QIODevice::OpenMode mode, QString& error)
{
    if (!CanReplace(path, error))
        return false;
    // Never waited on: a named pipe put there meanwhile would hold the open until a reader came.
    int flags = O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY);
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    const int fd = ::open(Native(path).constData(), flags, 0666);
    if (fd < 0) {
        error = errno == ELOOP ? _str(61146) : SystemText(errno);
        return false;
    }
    // What was opened is judged, not the name: it may have been replaced since.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = ::fstat(fd, &st) != 0 ? SystemText(errno) : FormatStr(61140, KindName(st.st_mode));
        ::close(fd);
        return false;
    }
    const int opened = ::fcntl(fd, F_GETFL);
    if (((mode & QIODevice::Truncate) && ::ftruncate(fd, 0) != 0) || opened < 0
        || ::fcntl(fd, F_SETFL, opened & ~O_NONBLOCK) != 0) {
        error = SystemText(errno);
        ::close(fd);
        return false;
    }
    if (!file.open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool CSafeFile::WriteAll(int fd, const char* data, qint64 size, QString& error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(size, qint64(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing and says nothing would never end.
        if (n <= 0) {
            error = SystemText(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool CSafeFile::SyncFile(const QString& path, QString& error)
{
    return SyncPath(path, O_RDONLY, error);
}

bool CSafeFile::SyncFolder(const QString& folder, QString& error)
{
    return SyncPath(folder, O_RDONLY | O_DIRECTORY, error);
}

int CSafeFile::RemoveStale(const QString& folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return 0;
    const QDir::Filters kinds = QDir::Files | QDir::Hidden | QDir::System;
    const QStringList names = dir.entryList({QStringLiteral(".*.kestrin-*") + kTempEnd + QLatin1Char('*'), QStringLiteral(".*.kestrin-*") + kListEnd},
                                            kinds, QDir::Name);
    int done = 0;
    // The lock of a file that writers change (CChangeLock) that a killed one left: whoever holds
    // or waits for it meanwhile makes another.
    for (const QString& name : dir.entryList({QStringLiteral(".*") + kLockEnd}, kinds, QDir::Name))
        if (WithWriterGone(dir.filePath(name), [&] { return ::unlink(Native(dir.filePath(name)).constData()) == 0; }))
            ++done;
    // Lists first: the temporary files they name are new files to put in place.
    QSet<QString> keep;
    for (const QString& name : names)
        if (ListPattern().match(name).hasMatch() && OfThisHost(name) && !IsOwn(dir.filePath(name))
            && WithWriterGone(dir.filePath(name), [&] { return FinishList(dir, name, keep); }))
            ++done;
    // Temporary files, each judged by the one its writer locks; what a writer made beside it goes
    // with it.
    QStringList locked;
    QHash<QString, QStringList> beside;
    for (const QString& name : names) {
        const QRegularExpressionMatch m = TempPattern().match(name);
        if (!m.hasMatch() || !OfThisHost(name))
            continue;
        if (m.captured(2).isEmpty())
            locked << name;
        else
            beside[m.captured(1)] << name;
    }
    for (const QString& name : std::as_const(locked)) {
        const QStringList made = beside.take(name);
        if (keep.contains(name) || IsOwn(dir.filePath(name)))
            continue;
        WithWriterGone(dir.filePath(name), [&] {
            for (const QString& other : made)
                if (QFile::remove(dir.filePath(other)))
                    ++done;
            if (::unlink(Native(dir.filePath(name)).constData()) != 0)
                return false;
            ++done;
            return true;
        });
    }
    // The files of a writer that removed the one Open made: the lock is then on the file it made
    // by its name ("-new"), and the engine's journals go with it.
    for (auto it = beside.cbegin(); it != beside.cend(); ++it) {
        const QString made = it.key() + kNewEnd;
        if (keep.contains(it.key()) || QFileInfo::exists(dir.filePath(it.key())) || IsOwn(dir.filePath(made)))
            continue;
        auto removeAll = [&] {
            for (const QString& other : it.value())
                if (other != made && QFile::remove(dir.filePath(other)))
                    ++done;
            if (::unlink(Native(dir.filePath(made)).constData()) == 0)
                ++done;
            return true;
        };
        if (QFileInfo::exists(dir.filePath(made)))
            WithWriterGone(dir.filePath(made), removeAll);
        else
            removeAll();
    }
    return done;
}

// --- CChangeLock --------------------------------------------------------------------------------

CChangeLock::~CChangeLock()
{
    Release();
}

bool CChangeLock::Take(const QString& path, QString& error)
{
    Release();
    const QFileInfo file(Resolved(path));
    const QString lockPath = file.absolutePath() + QStringLiteral("/.") + file.fileName() + kLockEnd;
    const QDeadlineTimer deadline(kDbLockWaitMs);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(Native(lockPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            // Whoever may write the file may take its lock.
            struct stat guarded;
            ::fchmod(fd, ::stat(Native(file.absoluteFilePath()).constData(), &guarded) == 0 ? mode_t(guarded.st_mode & 0666)
                                                                                          : NewFileMode());
        } else if (errno == EEXIST) {
            fd = ::open(Native(lockPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        }
        if (fd < 0) {
            if (errno == ENOENT)
                continue;   // removed between the two calls
            error = SystemText(errno);
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = SystemText(EINVAL);
            ::close(fd);
            return false;
        }
        // Waits while another writer changes the file, but no longer than for any other lock of
        // another program's. A file system without locks has none to take: the change is made
        // without one.
        const int locked = LockWriterByte(fd, deadline);
        if (locked != 0 && locked != ENOLCK && locked != EINVAL && locked != EOPNOTSUPP) {
            error = IsConflict(locked) ? FormatStr(61147, QDir::toNativeSeparators(file.absoluteFilePath()), kDbLockWaitMs / 1000)
                                       : SystemText(locked);
            ::close(fd);
            return false;
        }
        // The writer before removed it when it was done: the next one is made.
        if (!StillNamed(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        m_sPath = lockPath;
        m_nFd = fd;
        return true;
    }
    error = SystemText(EAGAIN);
    return false;
}

void CChangeLock::Release()
{
    if (m_nFd < 0)
        return;
    // Removed while still held: a writer waiting for it finds it gone and makes the next one.
    ::unlink(Native(m_sPath).constData());
    ::close(m_nFd);
    m_nFd = -1;
    m_sPath.clear();
}
