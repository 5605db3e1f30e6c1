// One running instance per profile: the second-start channel and the instance lock.
//
// The channel is a local socket "kestrin-<16 hex digits of SHA-1 over the profile path>" in
// $XDG_RUNTIME_DIR (else the temp folder), readable by the user only. A second start hands its
// file and job-title arguments to the first (one per line, at most 64 KiB in all) and ends; the
// first raises its window and opens them, once no dialog or message box of it is open. The
// instance lock is a file of the same name with ".lock" that every running instance holds
// shared; an instance is alone when it can take the lock exclusively.
#pragma once
#include <QObject>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;
class QTimer;

class CInstanceChannel : public QObject {
    Q_OBJECT
public:
    CInstanceChannel();
    // Stops listening and lets go of the instance lock.
    ~CInstanceChannel() override;

    // The socket path of the profile in use.
    static QString ServerPath();
    // Hands names to a running instance; true when one took them. A stale socket file of an
    // instance that was killed is removed.
    static bool SendToRunning(const QStringList& names, int timeoutMs = 2000);
    // Whether an instance of this profile listens now (nothing is sent).
    static bool IsRunning(int timeoutMs = 500);

    // Listens for second starts; false with the reason.
    bool Listen(QString* error);

    // Holds the instance lock (shared). False when the lock file cannot be made.
    bool HoldInstanceLock();
    // No other instance of this profile holds the lock now.
    bool IsOnlyInstance();

    // Hands names to `open` once no modal dialog or message box is up: at once when none is,
    // else when the last one has closed. Names of several starts wait together, in their order.
    void OpenWhenFree(const QStringList& names, std::function<void(const QStringList&)> open);

    // The most one second start may send.
    static constexpr int kMaxBytes = 64 * 1024;

signals:
    void NamesReceived(const QStringList& names);

private:
    void OnConnection();
    void OpenWaiting();

    QLocalServer* m_pServer = nullptr;
    QStringList m_waiting;
    std::function<void(const QStringList&)> m_open;
    QTimer* m_pWait = nullptr;
    int m_nLockFd = -1;
};
