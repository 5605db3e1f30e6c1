// The second-start channel and the instance lock.
#include "app/SecondStart.h"
#include "platform/Settings.h"
#include "platform/Workstation.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Lets a later start hand names to a running instance over a local socket, and uses a file lock to
// tell whether other instances run. Socket and lock file share one base name made from the
// settings path, so instances with different settings do not meet. SendToRunning writes one UTF-8
// line per name; OnConnection gathers them until the sender disconnects and emits NamesReceived.
// OpenWhenFree holds names back while a modal dialog is open.
QString BaseName()
{
    // Sixteen hex digits, the first 8 bytes of the hash, keep the name short whatever the length
    // of the settings path; Unix socket paths have a small fixed limit.
    const QByteArray hash = QCryptographicHash::hash(ProfileSettingsPath().toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("kestrin-") + QString::fromLatin1(hash.toHex().left(16));
}

} // namespace

CInstanceChannel::CInstanceChannel() = default;

CInstanceChannel::~CInstanceChannel()
{
    if (m_pServer) {
        m_pServer->close();
        delete m_pServer;
    }
    if (m_nLockFd >= 0) {
        flock(m_nLockFd, LOCK_UN);
        ::close(m_nLockFd);
    }
}

QString CInstanceChannel::ServerPath()
{
    return QDir(UserRuntimeFolder()).filePath(BaseName());
}

bool CInstanceChannel::IsRunning(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    const bool up = socket.waitForConnected(timeoutMs);
    if (up) {
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(timeoutMs);
    }
    return up;
}

bool CInstanceChannel::SendToRunning(const QStringList& names, int timeoutMs)
{
    const QString path = ServerPath();
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        // Nobody listens: a socket file left by a killed instance goes.
        if (QFile::exists(path))
            QLocalServer::removeServer(path);
        return false;
    }
    QByteArray data;
    for (const QString& n : names) {
        const QByteArray line = n.toUtf8() + '\n';
        // Stops at a whole name, so the receiver, which has the same limit, does not cut one in
        // two. The names from here on are not sent.
        if (data.size() + line.size() > kMaxBytes)
            break;
        data += line;
    }
    if (!data.isEmpty()) {
        socket.write(data);
        socket.waitForBytesWritten(timeoutMs);
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    // True says that an instance accepted the connection, not that it opened the names.
    return true;
}

bool CInstanceChannel::Listen(QString* error)
{
    if (m_pServer && m_pServer->isListening())
        return true;
    delete m_pServer;
    m_pServer = new QLocalServer(this);
    // Must be set before listen, which creates the socket with these access rights.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(ServerPath())) {
        if (error)
            *error = m_pServer->errorString();
        delete m_pServer;
        m_pServer = nullptr;
        return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceChannel::OnConnection);
    return true;
}

void CInstanceChannel::OnConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        // Shared by both handlers below, which keep it alive after this method has returned.
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> s = socket;
        connect(socket, &QLocalSocket::readyRead, this, [s, buffer] {
            if (!s)
                return;
            const QByteArray more = s->readAll();
            // Anything beyond the limit is dropped.
            if (buffer->size() < kMaxBytes)
                buffer->append(more.left(kMaxBytes - buffer->size()));
        });
        // Only the disconnect marks the message as complete, since a read may end in the middle of
        // a name. Bytes that are still unread are fetched first.
        connect(socket, &QLocalSocket::disconnected, this, [this, s, buffer] {
            if (s) {
                const QByteArray rest = s->readAll();
                if (buffer->size() < kMaxBytes)
                    buffer->append(rest.left(kMaxBytes - buffer->size()));
                s->deleteLater();
            }
            QStringList names;
            // The newline after the last name leaves an empty piece, which is skipped: "a\nb\n"
            // gives a and b.
            for (const QByteArray& line : buffer->split('\n')) {
                const QString n = QString::fromUtf8(line).trimmed();
                if (!n.isEmpty())
                    names << n;
            }
            // Emitted with an empty list too, for instance when IsRunning connects and sends
            // nothing, so receivers must cope with no names.
            emit NamesReceived(names);
        });
    }
}

void CInstanceChannel::OpenWhenFree(const QStringList& names, std::function<void(const QStringList&)> open)
{
    // Names of several calls add up while a dialog is open; the function given last opens them
    // all.
    m_waiting << names;
    m_open = std::move(open);
    if (!QApplication::activeModalWidget()) {
        OpenWaiting();
        return;
    }
    // A dialog's own event loop runs the check; the names go once it has closed.
    if (!m_pWait) {
        m_pWait = new QTimer(this);
        m_pWait->setInterval(100);
        connect(m_pWait, &QTimer::timeout, this, [this] {
            if (!QApplication::activeModalWidget())
                OpenWaiting();
        });
    }
    m_pWait->start();
}

void CInstanceChannel::OpenWaiting()
{
    if (m_pWait)
        m_pWait->stop();
    // The list is taken and cleared before the call, because the open function may run an event
    // loop in which OpenWhenFree is called again; the same names would then open twice.
    const QStringList names = m_waiting;
    m_waiting.clear();
    if (!names.isEmpty() && m_open)
        m_open(names);
}

bool CInstanceChannel::HoldInstanceLock()
{
    if (m_nLockFd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(ServerPath() + QStringLiteral(".lock"));
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, and with it the
    // lock, beyond this instance's end.
    m_nLockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_nLockFd < 0)
        return false;
    // Shared, so several instances can hold it together; it waits while another one holds the lock
    // exclusively.
    flock(m_nLockFd, LOCK_SH);
    return true;
}

bool CInstanceChannel::IsOnlyInstance()
{
    if (m_nLockFd < 0 && !HoldInstanceLock())
        return true;   // no lock file: nothing else can be told apart
    // Upgrading to exclusive succeeds only while nobody else holds it.
    const bool alone = flock(m_nLockFd, LOCK_EX | LOCK_NB) == 0;
    // Goes back to shared at once, as an exclusive lock would keep a newly started instance
    // waiting in HoldInstanceLock.
    if (alone)
        flock(m_nLockFd, LOCK_SH);
    return alone;
}
