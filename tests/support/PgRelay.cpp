// The relay of tests/support/PgRelay.h: a thread that accepts, and a thread per connection that
// pumps bytes both ways.
#include "support/PgRelay.h"
#include "support/PgServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CPgRelay::CPgRelay(int serverPort) : m_serverPort(serverPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 8);
    // The address was bound with port 0, so the system picked a free port; getsockname reads it
    // back for Port().
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

CPgRelay::~CPgRelay()
{
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
    // The accepting thread has ended, so no pump is added any more. The list is swapped out
    // because a pump may still need the mutex to finish, and joining under the lock would
    // deadlock.
    std::vector<std::thread> pumps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pumps.swap(m_pumps);
    }
    for (std::thread& t : pumps)
        t.join();
}

void CPgRelay::Arm(EDrop drop, std::function<void()> then, const QByteArray& after)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_then = std::move(then);
    m_after = after;
    m_fired = false;
    // Stored last and under the lock: a pump that sees the new value waits for the mutex and then
    // finds the matching m_then and m_after.
    m_drop = drop;
}

void CPgRelay::Cut(bool existing)
{
    // Set before the counter rises, so that a client that reconnects as soon as it is cut is
    // already refused.
    m_refusing = true;
    if (existing)
        ++m_cuts;
}

void CPgRelay::Mend()
{
    m_refusing = false;
}

bool CPgRelay::Describe(const CPgServer& server, const QString& folder, CPgServer& view) const
{
    const QString passFile = QDir(folder).filePath(QStringLiteral("relay.pgpass"));
    const QString envFile = QDir(folder).filePath(QStringLiteral("relay.env"));
    QFile pass(passFile);
    if (!pass.open(QIODevice::WriteOnly))
        return false;
    pass.write(QStringLiteral("*:*:*:%1:%2\n").arg(server.User(), server.Password()).toUtf8());
    pass.close();
    // libpq ignores a password file that the group or others can read.
    pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QFile env(envFile);
    if (!env.open(QIODevice::WriteOnly))
        return false;
    QTextStream s(&env);
    s << "PGHOST=127.0.0.1\n"
      << "PGPORT=" << m_port << "\n"
      << "PGUSER=" << server.User() << "\n"
      << "PGPASSFILE=" << passFile << "\n"
      << "PGBINDIR=" << server.BinDir() << "\n"
      << "POSTMASTER_PID=" << server.PostmasterPid() << "\n";
    s.flush();
    env.close();
    return view.Attach(envFile);
}

void CPgRelay::Fire()
{
    // The step is copied under the lock but runs outside it, so a slow step does not hold up Serve
    // or the other pumps.
    std::function<void()> then;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        then = m_then;
    }
    if (then)
        then();
    // Set after the step, so a test that sees Fired() knows the step has returned.
    m_fired = true;
}

void CPgRelay::Serve()
{
    while (!m_stop) {
        // The wait ends after 100 ms at the latest, so that m_stop is looked at again.
        pollfd l{m_listen, POLLIN, 0};
        if (::poll(&l, 1, 100) <= 0)
            continue;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        if (m_refusing) {
            ::close(client);   // the network is cut: the client's connect fails at once
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pumps.emplace_back([this, client] { Pump(client); });
    }
}

void CPgRelay::Pump(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(m_serverPort));
    // Closes both sockets on each way out of the function, a failed connect included.
    struct CClose {
        int fd;
        ~CClose() { ::close(fd); }
    } closeClient{client}, closeServer{server};
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return;   // no server: the client's connection goes at once
    char buf[65536];
    bool committing = false;   // COMMIT went on; waiting for the server's answer
    // A pump started at count 0 ends when Cut makes it 1; one started after that takes 1 as its
    // own count and stays.
    const int cuts = m_cuts;
    while (!m_stop && m_cuts == cuts) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0)
            continue;
        if (p[0].revents) {
            const ssize_t n = ::read(client, buf, sizeof buf);
            if (n <= 0)
                return;
            const QByteArray data = QByteArray::fromRawData(buf, int(n));
            int armed = m_drop.load();
            bool due = false;
            if (!committing && armed != None) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_after.isEmpty() && data.contains(m_after))
                    m_after.clear();
                due = m_after.isEmpty() && (armed == BeforeNext || data.contains("COMMIT"));
            }
            // Several pumps may find the same drop due; only the one that swaps it for None fires.
            // On success `armed` keeps the kind of drop, which the next test reads.
            const bool fires = due && m_drop.compare_exchange_strong(armed, None);
            if (fires && armed != AfterCommit) {
                Fire();
                return;
            }
            if (::write(server, buf, size_t(n)) != n)
                return;
            committing = committing || fires;
        }
        if (p[1].revents) {
            const ssize_t n = ::read(server, buf, sizeof buf);
            if (committing) {
                // The server answered the COMMIT: it is stored, and the answer is lost.
                Fire();
                return;
            }
            if (n <= 0 || ::write(client, buf, size_t(n)) != n)
                return;
        }
    }
}
