// Claims of running programs on the shop's database server (DbServer.h): session advisory locks
// on a connection the process keeps for them alone, apart from the sessions' connections, which
// come and go with the threads' sessions and settings.
//
// The locks are shared ones: a claim only tells that its holder still runs, what it claims is
// settled by the data (the row of a sheet lock), so two holders never stand in each other's way.
// The server lets go of them when the connection ends: a program that was killed, but also one
// that still runs when the server restarts or ends that one connection. A watch thread therefore
// looks at the connection twice a second while claims are held, connects again as soon as the
// server answers and takes every claim again; and a claim counts as left behind only when it
// was free at two looks kConfirm apart, time enough for a running program to have taken it again.
// A program's writes ask first whether its claims stand (Stand): a connection gone is made again
// there, unless the last attempt waited its whole time out (then the watch's next success tells),
// and every loss and every taking again counts in the epoch, so that what the claims speak for is
// looked at again. The watch tells the main thread of both (the claims changed by themselves).
#include "platform/db/DbBackend.h"
#include "platform/db/DbServer.h"
#include "platform/Workstation.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <libpq-fe.h>
#include <mutex>
#include <thread>

namespace {

const std::chrono::milliseconds kWatchInterval(500);
const unsigned long kConfirm = 3000;   // ms
// A connect that failed after this long ran into its time out (no answer): a write does not wait
// that long again while the watch tries.
const qint64 kSlowConnectMs = 1000;

// The first key of a space's locks.
qint32 SpaceKey(const QString& space)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArrayLiteral("claims\n") + space.toUtf8(), QCryptographicHash::Sha1);
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(digest[i]);
    return qint32(v & 0x7FFFFFFF);
}

class CServerClaims {
public:
    static CServerClaims& Instance()
    {
        static CServerClaims claims;
        return claims;
    }

    ~CServerClaims()
    {
        StopWatch();
        Drop();
    }

    // The watch ends before the application object does, to which it posts; the claims stay
    // held until the process ends.
    void StopWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable())
            m_watch.join();
    }

    EClaim Take(const QString& space, qint32 id, QString* why)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const CKey key(SpaceKey(space), id);
        if (!Ready(why))
            return EClaim::Unknown;
        if (m_held.contains(key))
            return EClaim::Held;
        const QByteArray got = Ask("SELECT pg_catalog.pg_try_advisory_lock_shared($1::int4, $2::int4)", key, why);
        if (got.isNull())
            return EClaim::Unknown;
        if (got != "t")
            return EClaim::Elsewhere;
        m_held.insert(key);
        if (!m_watch.joinable() && !m_stop) {
            m_watch = std::thread([this] { Watch(); });
            if (QCoreApplication::instance())
                qAddPostRoutine([] { Instance().StopWatch(); });
        }
        return EClaim::Held;
    }

    void Release(const QString& space, qint32 id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const CKey key(SpaceKey(space), id);
        // Without a connection the server holds nothing of this process's any more.
        if (m_held.remove(key) && m_conn)
            Value("SELECT pg_catalog.pg_advisory_unlock_shared($1::int4, $2::int4)", key, nullptr);
    }

    EClaim OfOthers(const QString& space, qint32 id, bool confirm, QString* why)
    {
        EClaim claim = Look(space, id, why);
        if (claim == EClaim::Free && confirm) {
            QThread::msleep(kConfirm);
            claim = Look(space, id, why);
        }
        return claim;
    }

    bool Stand(QString* why, bool* unreachable)
    {
        if (unreachable)
            *unreachable = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        const CDbServerSettings settings = DbServerSettings();
        if (settings.Key() == m_key && Alive())
            return true;
        // No answer at the last attempt: the watch's next success tells, the write does not wait.
        if (settings.Key() == m_key && m_failedSlow && m_failed.isValid()
            && m_failed.elapsed() < 2000LL * qMax(1, m_settings.connectTimeout)) {
            if (why)
                *why = m_failedWhy;
            if (unreachable)
                *unreachable = true;
            return false;
        }
        const bool ready = Ready(why);
        if (!ready && unreachable)
            *unreachable = m_failedSlow && m_failed.isValid();
        return ready;
    }

    quint64 Epoch() const { return m_epoch; }

    void SetChangedHandler(std::function<void()> handler)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onChanged = std::move(handler);
    }

private:
    using CKey = QPair<qint32, qint32>;

    // Whether another session holds the claim now.
    EClaim Look(const QString& space, qint32 id, QString* why)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Two int4 keys stand in pg_locks as classid and objid with objsubid 2.
        const QByteArray held = Ask("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_locks l WHERE l.locktype = 'advisory' "
                                    "AND l.database = (SELECT oid FROM pg_catalog.pg_database "
                                    "WHERE datname = pg_catalog.current_database()) "
                                    "AND l.classid = $1::int4::oid AND l.objid = $2::int4::oid AND l.objsubid = 2 "
                                    "AND l.pid <> pg_catalog.pg_backend_pid())",
                                    CKey(SpaceKey(space), id), why);
        if (held.isNull())
            return EClaim::Unknown;
        return held == "t" ? EClaim::Elsewhere : EClaim::Free;
    }

    // The first value of a statement on `key` (under m_mutex), once more on a new connection when
    // the connection went with it; null without one.
    QByteArray Ask(const QByteArray& sql, const CKey& key, QString* why)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!Ready(why))
                break;
            const QByteArray value = Value(sql, key, why);
            if (!value.isNull())
                return value;
        }
        return QByteArray();
    }

    // Connected for the settings in force, with every claim taken again after a new connect
    // (under m_mutex). Claims made for other settings are gone with their connection.
    bool Ready(QString* why)
    {
        const CDbServerSettings settings = DbServerSettings();
        if (settings.Key() != m_key) {
            Drop();
            m_held.clear();
            m_settings = settings;
            m_key = settings.Key();
            m_application = QStringLiteral("Kestrin %1 claims").arg(GetWorkstationID(), 0, 16);
        }
        if (Alive())
            return true;
        m_conn = Connect(m_settings, m_application, why);
        if (!m_conn)
            return false;
        return TakeAllAgain(why);
    }

    // A new connection, or null with libpq's text; a failure is remembered (under m_mutex).
    PGconn* Connect(const CDbServerSettings& settings, const QString& application, QString* why)
    {
        QElapsedTimer took;
        took.start();
        try {
            PGconn* conn = DbServerConnect(settings, application);
            m_failed.invalidate();
            return conn;
        } catch (const CDbException& e) {
            Failed(took.elapsed(), e.Text());
            if (why)
                *why = e.Text();
            return nullptr;
        }
    }

    void Failed(qint64 took, const QString& why)
    {
        m_failed.start();
        m_failedSlow = took >= kSlowConnectMs;
        m_failedWhy = why;
    }

    // The connection is there and the server has not ended it (what it sent is read without
    // waiting: an ended connection reads as such).
    bool Alive()
    {
        if (!m_conn)
            return false;
        PQconsumeInput(m_conn);
        if (PQstatus(m_conn) == CONNECTION_OK)
            return true;
        Lost();
        return false;
    }

    // The server ended the connection: the claims it held are gone (under m_mutex).
    void Lost()
    {
        Drop();
        if (m_held.isEmpty())
            return;
        ++m_epoch;
        m_told = false;
    }

    void Drop()
    {
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
    }

    // The first value a statement on `key` gives; null when the connection went with it, which
    // is then dropped (libpq's text in `why`).
    QByteArray Value(const QByteArray& sql, const CKey& key, QString* why)
    {
        const QByteArray first = QByteArray::number(key.first), second = QByteArray::number(key.second);
        const char* values[2] = {first.constData(), second.constData()};
        return Result(PQexecParams(m_conn, sql.constData(), 2, nullptr, values, nullptr, nullptr, 0), why);
    }

    QByteArray Result(PGresult* r, QString* why)
    {
        QByteArray value;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
            value = QByteArray(PQgetvalue(r, 0, 0));
        else if (why)
            *why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQclear(r);
        if (value.isNull() && PQstatus(m_conn) != CONNECTION_OK)
            Lost();
        return value;
    }

    // Takes every claim again on a new connection (under m_mutex), and the program's main thread
    // hears of it: what the claims speak for may have been taken over meanwhile. False when the
    // connection went.
    bool TakeAllAgain(QString* why)
    {
        if (m_held.isEmpty())
            return true;
        QByteArrayList spaces, ids;
        for (const CKey& key : qAsConst(m_held)) {
            spaces << QByteArray::number(key.first);
            ids << QByteArray::number(key.second);
        }
        const QByteArray first = '{' + spaces.join(',') + '}', second = '{' + ids.join(',') + '}';
        const char* values[2] = {first.constData(), second.constData()};
        PGresult* r = PQexecParams(m_conn,
                                   "SELECT bool_and(pg_catalog.pg_try_advisory_lock_shared(t.s, t.i)) "
                                   "FROM unnest($1::int4[], $2::int4[]) AS t(s, i)",
                                   2, nullptr, values, nullptr, nullptr, 0);
        const bool taken = PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!taken && why)
            *why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQclear(r);
        if (!taken) {
            Lost();
            return false;
        }
        ++m_epoch;
        Tell();
        return true;
    }

    // The main thread hears that the claims changed by themselves (under m_mutex).
    void Tell()
    {
        m_told = true;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [this] { TellChanged(); }, Qt::QueuedConnection);
    }

    void TellChanged()
    {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handler = m_onChanged;
        }
        if (handler)
            handler();
    }

    // While claims are held: a connection the server ended is made again as soon as the server
    // answers. The connect runs outside the lock, so that the program's own calls wait for it
    // only when they need the connection themselves.
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, kWatchInterval);
            if (m_stop || m_held.isEmpty() || Alive())
                continue;
            const CDbServerSettings settings = m_settings;
            const QString application = m_application, key = m_key;
            lock.unlock();
            PGconn* conn = nullptr;
            QString why;
            QElapsedTimer took;
            took.start();
            try {
                conn = DbServerConnect(settings, application);
            } catch (const CDbException& e) {
                // The server does not answer yet, or refuses: tried again at the next look. The
                // main thread hears of it once, so that the rows the claims spoke for no longer
                // say so; the program's own calls report what they meet.
                why = e.Text();
            }
            lock.lock();
            if (!conn) {
                if (m_key == key) {
                    Failed(took.elapsed(), why);
                    if (!m_told)
                        Tell();
                }
                continue;
            }
            if (m_conn || m_key != key || m_stop) {
                PQfinish(conn);   // connected meanwhile, or for other settings
                continue;
            }
            m_conn = conn;
            TakeAllAgain(nullptr);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    PGconn* m_conn = nullptr;
    CDbServerSettings m_settings;
    QString m_key, m_application;
    QSet<CKey> m_held;   // the claims this process holds
    std::function<void()> m_onChanged;
    std::atomic<quint64> m_epoch{0};
    bool m_told = true;      // the main thread heard of the last loss
    QElapsedTimer m_failed;  // since the last connect that failed (invalid: the last one worked)
    bool m_failedSlow = false;
    QString m_failedWhy;
    bool m_stop = false;
    std::thread m_watch;
};

} // namespace

namespace {

// The claims of one space (the sheet locks of a role) through the process's claims connection.
class CServerSpaceClaims : public CClaims {
public:
    CServerSpaceClaims(const QString& space, const QString& where) : m_space(space), m_where(where) {}
    QString Where() const override { return m_where; }
    EClaim Take(qint32 id, QString* why) override { return CServerClaims::Instance().Take(m_space, id, why); }
    void Release(qint32 id) override { CServerClaims::Instance().Release(m_space, id); }
    EClaim Check(qint32 id, bool confirm, QString* why) override
    {
        return CServerClaims::Instance().OfOthers(m_space, id, confirm, why);
    }
    bool Stand(QString* why, bool* unreachable) override { return CServerClaims::Instance().Stand(why, unreachable); }
    quint64 Epoch() const override { return CServerClaims::Instance().Epoch(); }

private:
    QString m_space, m_where;
};

} // namespace

std::unique_ptr<CClaims> DbServerClaims(const QString& space, const QString& where)
{
    return std::make_unique<CServerSpaceClaims>(space, where);
}

void DbServerSetClaimsChangedHandler(std::function<void()> handler)
{
    CServerClaims::Instance().SetChangedHandler(std::move(handler));
}
