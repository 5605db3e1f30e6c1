// A loopback relay in front of a test server: the layer (and psql) connect to it as to the server,
// and a test cuts every connection for a while, or breaks a connection at the moment a client sends COMMIT: after passing it on (the
// server commits, its answer never arrives) or before (the server never sees it); or at the next
// thing a client sends, which the server never sees. A step of the test's own runs at that
// moment, before the client's connection goes: a test stops the server there, so that the
// client's reconnect finds no server.
#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CPgServer;

class CPgRelay {
public:
    enum EDrop { None, AfterCommit, BeforeCommit, BeforeNext };

    explicit CPgRelay(int serverPort);
    ~CPgRelay();
    CPgRelay(const CPgRelay&) = delete;
    CPgRelay& operator=(const CPgRelay&) = delete;

    int Port() const { return m_port; }
    // The next COMMIT any client sends (once `after`, when given, went through: a value of the
    // transaction, such as a key as its text) breaks its connection as `drop` says; `then` runs
    // in the relay's thread first (after the server's answer came, for AfterCommit). BeforeNext
    // breaks it at whatever the client sends next (with `after`, the message that carries it).
    void Arm(EDrop drop, std::function<void()> then = {}, const QByteArray& after = QByteArray());
    // The armed drop happened.
    bool Fired() const { return m_fired; }
    // A cut in the network between the clients and the server: every connection through the relay
    // ends now (the server finds its client gone, the client its server) and each new one is
    // ended as soon as it comes, until Mend. With `existing` false the connections there stay
    // and only new ones are refused.
    void Cut(bool existing = true);
    void Mend();
    // `view` describes the relay as a server of the tests (its address, the server's user and a
    // password file for any port), from files written into `folder`; it starts and stops nothing.
    bool Describe(const CPgServer& server, const QString& folder, CPgServer& view) const;

private:
    void Serve();
    void Pump(int client);
    // The armed drop is due: the test's step runs, then the connection goes.
    void Fire();

    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_drop{None};
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_cuts{0};   // how often the connections there were cut
    std::function<void()> m_then;
    QByteArray m_after;
    std::mutex m_mutex;   // m_then, m_after and m_pumps
    std::vector<std::thread> m_pumps;
    std::thread m_thread;
};
