// Files written whole: a temporary file beside the target, flushed, renamed over it, the folder
// flushed; lists of renames for files that go together; the tidying of what killed writers left.
#include "platform/SafeFile.h"
#include "platform/RunProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTempEnd = QStringLiteral(".part");
const QString kListEnd = QStringLiteral(".commit");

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

qint64 OwnPid()
{
    return qint64(::getpid());
}

// ".<name>.kestrin-<host>-<pid>" of a file of this process; the name is shortened so that the
// whole stays within the file systems' 255 bytes.
QString OwnStem(const QString& fileName)
{
    QString name = fileName;
    while (QFile::encodeName(name).size() > 120)
        name.chop(1);
    return QLatin1Char('.') + name + QStringLiteral(".kestrin-") + HostTag() + QLatin1Char('-') + QString::number(OwnPid());
}

const QRegularExpression& TempPattern()
{
    // With the journal a database engine may keep beside a file it writes there.
    static const QRegularExpression& re = *new QRegularExpression(QStringLiteral("^\\..+\\.kestrin-(.*)-(\\d+)-[A-Za-z0-9]{6}\\.part(-journal)?$"));
    return re;
}

const QRegularExpression& ListPattern()
{
    static const QRegularExpression& re = *new QRegularExpression(QStringLiteral("^\\..+\\.kestrin-(.*)-(\\d+)\\.commit$"));
    return re;
}

// True when the name is one of ours whose writer, a process of this workstation, is gone.
bool WriterGone(const QRegularExpressionMatch& m)
{
    if (!m.hasMatch() || m.captured(1) != HostTag())
        return false;
    const qint64 pid = m.captured(2).toLongLong();
    return pid != OwnPid() && !ProcessAlive(pid);
}

// True unless no other process has the file open: a write lease is granted only then. A file
// whose lease cannot be asked for (another user's, a network file system) counts as open.
bool OpenElsewhere(const QString& path)
{
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;
    const bool alone = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (alone)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return !alone;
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

// Does the renames of a list a killed writer left; false when one failed (the list stays).
// keep collects the temporary files the list still names.
bool FinishList(const QDir& dir, const QString& list, QStringList& keep)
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
        if (!PlainName(target) || !TempPattern().match(temp).hasMatch() || !QFileInfo::exists(dir.filePath(temp)))
            continue;
        if (std::rename(Native(dir.filePath(temp)).constData(), Native(dir.filePath(target)).constData()) != 0) {
            keep << temp;
            done = false;
        }
    }
    QString error;
    if (!done || !CSafeFile::SyncFolder(dir.absolutePath(), error))
        return false;
    return QFile::remove(dir.filePath(list));
}

} // namespace

CSafeFile::CSafeFile(const QString& target) : m_sTarget(Resolved(target)) {}

CSafeFile::~CSafeFile()
{
    Discard();
}

bool CSafeFile::Create(QString& error)
{
    Discard();
    const QFileInfo target(m_sTarget);
    RemoveStale(target.absolutePath());
    const QString stem = target.absolutePath() + QLatin1Char('/') + OwnStem(target.fileName()) + QLatin1Char('-');
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = stem;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
        name += kTempEnd;
        // Private until it is put in place with the target's permissions.
        const int fd = ::open(Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = SystemText(errno);
            return false;
        }
        if (!m_File.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            error = m_File.errorString();
            ::close(fd);
            QFile::remove(name);
            return false;
        }
        m_sTemp = name;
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
    int fd = -1;
    if (m_File.isOpen()) {
        if (!m_File.flush()) {
            error = m_File.errorString();
            return false;
        }
        fd = m_File.handle();
    } else {
        fd = ::open(Native(m_sTemp).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = SystemText(errno);
            return false;
        }
    }
    struct stat old;
    const mode_t mode = ::stat(Native(m_sTarget).constData(), &old) == 0 ? mode_t(old.st_mode & 07777) : NewFileMode();
    ::fchmod(fd, mode);   // a file system without permissions keeps its own
    m_bFlushed = SyncDescriptor(fd, error);
    if (m_File.isOpen())
        m_File.close();
    else
        ::close(fd);
    return m_bFlushed;
}

bool CSafeFile::Commit(QString& error)
{
    if (!Flush(error))
        return false;
    if (std::rename(Native(m_sTemp).constData(), Native(m_sTarget).constData()) != 0) {
        error = SystemText(errno);
        return false;
    }
    m_sTemp.clear();
    return SyncFolder(QFileInfo(m_sTarget).absolutePath(), error);
}

void CSafeFile::Discard()
{
    if (m_File.isOpen())
        m_File.close();
    if (!m_sTemp.isEmpty())
        QFile::remove(m_sTemp);
    m_sTemp.clear();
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
    // place (RemoveStale does the renames left).
    const QString list =
        folder + QLatin1Char('/') + OwnStem(QFileInfo(files.front()->m_sTarget).fileName()) + kListEnd;
    if (!WriteWhole(list, ListText(files), error))
        return false;
    for (CSafeFile* f : files) {
        if (std::rename(Native(f->m_sTemp).constData(), Native(f->m_sTarget).constData()) != 0) {
            // The list stays: the next start puts the rest in place.
            error = SystemText(errno);
            return false;
        }
        f->m_sTemp.clear();
    }
    if (!SyncFolder(folder, error))
        return false;
    QFile::remove(list);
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

int CSafeFile::RemoveStale(const QString& folder, const QStringList& earlierForms)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return 0;
    const QDir::Filters kinds = QDir::Files | QDir::Hidden | QDir::System;
    const QStringList names = dir.entryList({QStringLiteral(".*.kestrin-*") + kTempEnd, QStringLiteral(".*.kestrin-*") + kTempEnd + QStringLiteral("-journal"),
                                             QStringLiteral(".*.kestrin-*") + kListEnd},
                                            kinds, QDir::Name);
    int done = 0;
    // Lists first: the temporary files they name are new files to put in place.
    QStringList keep;
    for (const QString& name : names)
        if (WriterGone(ListPattern().match(name)) && FinishList(dir, name, keep))
            ++done;
    for (const QString& name : names)
        if (!keep.contains(name) && WriterGone(TempPattern().match(name)) && QFile::remove(dir.filePath(name)))
            ++done;
    if (!earlierForms.isEmpty())
        for (const QString& name : dir.entryList(earlierForms, kinds, QDir::Name))
            if (!OpenElsewhere(dir.filePath(name)) && QFile::remove(dir.filePath(name)))
                ++done;
    return done;
}
