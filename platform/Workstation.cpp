// The workstation id: a random installation value kept in the machine settings, combined with
// the host and the login name.
#include "platform/Workstation.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kSection = "Config";
const char* const kKey = "Workstation ID";

bool IsIdText(const QString& text)
{
    if (text.size() != 8)
        return false;
    bool ok = false;
    const quint32 v = text.toUInt(&ok, 16);
    return ok && v != 0;
}

// Values made in a run whose settings file could not take them, by settings file.
QMutex g_mutex;
QHash<QString, QString>& RunOnlyIds()
{
    static QHash<QString, QString> ids;
    return ids;
}

// The claims' files of this process by path, each opened once and kept open: the locks taken
// through a description last as long as it does.
QMutex g_claimMutex;
QHash<QString, int>& ClaimFiles()
{
    static QHash<QString, int> files;
    return files;
}

const char* const kClaimsName = "kestrin-claims";

// The descriptor of the claims' file `path` (under g_claimMutex); -1 with errno when it can be
// neither made nor opened as a file. A shared file is made for everyone the folder lets write,
// and opened for reading where this user may not write it.
int ClaimFile(const QString& path, bool shared)
{
    const auto it = ClaimFiles().constFind(path);
    if (it != ClaimFiles().constEnd())
        return it.value();
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, shared ? 0666 : 0600);
    if (fd < 0 && shared) {
        const int made = errno;
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            errno = made;   // why it could not be made says more than that it is not there
    }
    // Only a file of its own: a folder or a device of that name is no place for claims.
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd >= 0)
        ClaimFiles().insert(path, fd);
    return fd;
}

// The byte of a key: the first 62 bits of its SHA-1, far inside what a lock may address.
off_t ClaimOffset(const QString& key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(digest[i]);
    return off_t(v >> 2);
}

// One lock command on a key's byte of an open claims' file: 0 when done, else the failure's errno.
int LockByte(int fd, const QString& key, int command, short type, short* found = nullptr)
{
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = ClaimOffset(key);
    l.l_len = 1;
    if (::fcntl(fd, command, &l) != 0)
        return errno;
    if (found)
        *found = l.l_type;
    return 0;
}

// One lock command on a key's byte of the claims' file `path`: 0 when done, -1 when the file
// cannot be opened (its errno in *openError), else the failure's errno. A test gives the type
// of the lock found in the way, F_UNLCK when none.
int RunClaim(const QString& path, bool shared, const QString& key, int command, short type, short* found = nullptr,
             int* openError = nullptr)
{
    QMutexLocker lock(&g_claimMutex);
    const int fd = ClaimFile(path, shared);
    if (fd < 0) {
        if (openError)
            *openError = errno;
        return -1;
    }
    return LockByte(fd, key, command, type, found);
}

QString RuntimeClaims()
{
    return QDir(UserRuntimeFolder()).filePath(QLatin1String(kClaimsName));
}

QString SharedClaims(const QString& folder)
{
    return QDir(folder).filePath(QLatin1String(kClaimsName));
}

// The reason a shared claim cannot be told, for the user.
QString ClaimFailure(const QString& path, int result, int openError)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                          QString::fromLocal8Bit(std::strerror(result < 0 ? openError : result)));
}

} // namespace

QString UserRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

bool TakeProcessClaim(const QString& key)
{
    // Refused only when another process holds it; any other failure leaves the processes untold
    // apart, as without claims.
    const int result = RunClaim(RuntimeClaims(), false, key, F_OFD_SETLK, F_WRLCK);
    return result != EAGAIN && result != EACCES;
}

void ReleaseProcessClaim(const QString& key)
{
    RunClaim(RuntimeClaims(), false, key, F_OFD_SETLK, F_UNLCK);
}

bool IsClaimedByAnotherProcess(const QString& key)
{
    // This process's own claims do not stand in the way of its own description.
    short found = F_UNLCK;
    return RunClaim(RuntimeClaims(), false, key, F_OFD_GETLK, F_WRLCK, &found) == 0 && found != F_UNLCK;
}

namespace {

// The shared claims this process holds, by claims' file, and how often each file was found
// replaced (under g_claimMutex).
QHash<QString, QSet<QString>>& SharedHeld()
{
    static QHash<QString, QSet<QString>> held;
    return held;
}

QHash<QString, quint64>& SharedEpochs()
{
    static QHash<QString, quint64> epochs;
    return epochs;
}

class CFileClaims : public CClaims {
public:
    explicit CFileClaims(const QString& databaseFile)
    {
        const QString canonical = QFileInfo(databaseFile).canonicalFilePath();
        m_where = canonical.isEmpty() ? QFileInfo(databaseFile).absoluteFilePath() : canonical;
        // Keyed by the file's name: the folder's path differs from one machine to the next.
        const QFileInfo file(m_where);
        m_path = SharedClaims(file.absolutePath());
        m_prefix = file.fileName() + QLatin1Char('\n');
    }

    QString Where() const override { return m_where; }

    EClaim Take(qint32 id, QString* why) override
    {
        Stand(nullptr, nullptr);   // in the file under the name, which every other program opens
        const QString key = Key(id);
        int openError = 0;
        const int result = RunClaim(m_path, true, key, F_OFD_SETLK, F_RDLCK, nullptr, &openError);
        if (result == 0) {
            QMutexLocker lock(&g_claimMutex);
            SharedHeld()[m_path].insert(key);
            return EClaim::Held;
        }
        if (result == EAGAIN || result == EACCES)
            return EClaim::Elsewhere;
        if (why)
            *why = ClaimFailure(m_path, result, openError);
        return EClaim::Unknown;
    }

    void Release(qint32 id) override
    {
        const QString key = Key(id);
        RunClaim(m_path, true, key, F_OFD_SETLK, F_UNLCK);
        QMutexLocker lock(&g_claimMutex);
        SharedHeld()[m_path].remove(key);
    }

    // A file's claims go only with their process (or their file): one look tells.
    EClaim Check(qint32 id, bool, QString* why) override
    {
        Stand(nullptr, nullptr);
        // A write lock would be in the way of every other description's lock, read or write.
        short found = F_UNLCK;
        int openError = 0;
        const int result = RunClaim(m_path, true, Key(id), F_OFD_GETLK, F_WRLCK, &found, &openError);
        if (result != 0) {
            if (why)
                *why = ClaimFailure(m_path, result, openError);
            return EClaim::Unknown;
        }
        return found == F_UNLCK ? EClaim::Free : EClaim::Elsewhere;
    }

    // The claims stand while the file under the name is the one this process locked; a file made
    // anew under it (the old one deleted) gets them again.
    bool Stand(QString* why, bool* unreachable) override
    {
        if (unreachable)
            *unreachable = false;
        QMutexLocker lock(&g_claimMutex);
        const auto it = ClaimFiles().constFind(m_path);
        if (it != ClaimFiles().constEnd()) {
            struct stat held, named;
            const QByteArray name = QFile::encodeName(m_path);
            if (::fstat(it.value(), &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
                && held.st_ino == named.st_ino)
                return true;
            ::close(it.value());   // its locks speak for nobody any more
            ClaimFiles().remove(m_path);
            ++SharedEpochs()[m_path];
        }
        const int fd = ClaimFile(m_path, true);
        if (fd < 0) {
            if (why)
                *why = ClaimFailure(m_path, -1, errno);
            return false;
        }
        for (const QString& key : SharedHeld().value(m_path)) {
            const int result = LockByte(fd, key, F_OFD_SETLK, F_RDLCK);
            if (result != 0) {
                if (why)
                    *why = ClaimFailure(m_path, result, 0);
                return false;
            }
        }
        return true;
    }

    quint64 Epoch() const override
    {
        QMutexLocker lock(&g_claimMutex);
        return SharedEpochs().value(m_path);
    }

private:
    QString Key(qint32 id) const { return m_prefix + QString::number(id); }

    QString m_where, m_path, m_prefix;
};

} // namespace

std::unique_ptr<CClaims> MakeFileClaims(const QString& databaseFile)
{
    return std::make_unique<CFileClaims>(databaseFile);
}

QString GetLoginName()
{
    QString name;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        name = QString::fromLocal8Bit(found->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return name.left(50);
}

std::uint32_t MakeWorkstationID(const QString& installationId, const QString& host, const QString& user)
{
    const QByteArray text = (installationId + QLatin1Char('\n') + host + QLatin1Char('\n') + user).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    std::uint32_t id = 0;
    for (int i = 3; i >= 0; --i)
        id = (id << 8) | std::uint8_t(digest[i]);
    return id ? id : 1;
}

std::uint32_t GetWorkstationID()
{
    QString idText = GetMachineString(QString::fromLatin1(kSection), QString::fromLatin1(kKey), QString()).trimmed();
    if (!IsIdText(idText)) {
        QMutexLocker lock(&g_mutex);
        const QString file = MachineSettingsPath();
        idText = RunOnlyIds().value(file);
        if (idText.isEmpty()) {
            quint32 v = 0;
            while (v == 0)
                v = QRandomGenerator::system()->generate();
            idText = QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
            if (!WriteMachineString(QString::fromLatin1(kSection), QString::fromLatin1(kKey), idText))
                RunOnlyIds().insert(file, idText);   // holds for this run only
        }
    }
    return MakeWorkstationID(idText.toLower(), QSysInfo::machineHostName(), GetLoginName());
}
