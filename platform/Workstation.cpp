// The workstation id: a random installation value kept in the machine settings, combined with
// the host and the login name.
#include "platform/Workstation.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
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

// The claims' file of this process: opened once per runtime folder.
QMutex g_claimMutex;
QString g_claimPath;
int g_claimFd = -1;

// The file descriptor for claims, -1 when there is none (under g_claimMutex).
int ClaimFile()
{
    const QString path = QDir(UserRuntimeFolder()).filePath(QStringLiteral("kestrin-claims"));
    if (path == g_claimPath)
        return g_claimFd;
    if (g_claimFd >= 0)
        ::close(g_claimFd);
    g_claimPath = path;
    g_claimFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return g_claimFd;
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

// One lock command on a key's byte: 0 when done, else the failure's errno (-1: no claims'
// file). A test gives the type of the lock found in the way, F_UNLCK when none.
int RunClaim(const QString& key, int command, short type, short* found = nullptr)
{
    QMutexLocker lock(&g_claimMutex);
    const int fd = ClaimFile();
    if (fd < 0)
        return -1;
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
    const int result = RunClaim(key, F_OFD_SETLK, F_WRLCK);
    return result != EAGAIN && result != EACCES;
}

void ReleaseProcessClaim(const QString& key)
{
    RunClaim(key, F_OFD_SETLK, F_UNLCK);
}

bool IsClaimedByAnotherProcess(const QString& key)
{
    // This process's own claims do not stand in the way of its own description.
    short found = F_UNLCK;
    return RunClaim(key, F_OFD_GETLK, F_WRLCK, &found) == 0 && found != F_UNLCK;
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
