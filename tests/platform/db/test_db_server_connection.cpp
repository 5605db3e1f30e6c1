// The connection to the database server: what the machine settings and the password file do,
// and the shop databases the layer refuses.
#include "DbTestEnv.h"
#include "support/PgRelay.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/db/DbLockWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>

namespace {

class DbServerConnectionTest : public CDbTestEnv {
protected:
    DbServerConnectionTest() { m_engine = EDbEngine::Server; }

    void WritePassFile(const QString& path, const QString& password, QFileDevice::Permissions mode)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("%1:%2:*:%3:%4\n")
                    .arg(m_pg->Server().Host())
                    .arg(m_pg->Server().Port())
                    .arg(m_pg->Server().User(), password)
                    .toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(mode));
    }
};

TEST_F(DbServerConnectionTest, SettingsAndPasswordFile)
{
    const QString section = QLatin1String(kDbServerSection);
    const QString password = m_pg->Server().Password();
    ASSERT_FALSE(password.isEmpty());
    const QString wrong = QStringLiteral("Wr0ng-pass-4711");
    const QFileDevice::Permissions privateMode = QFile::ReadOwner | QFile::WriteOwner;
    const struct {
        const char* name;
        std::function<void()> arrange;
        int code;
        const char* textHas;   // a part of the error text
    } cases[] = {
        {"as set up", [] {}, 0, ""},
        {"wrong password", [&] { WritePassFile(Path("wrong.pgpass"), wrong, privateMode);
                                 qputenv("PGPASSFILE", Path("wrong.pgpass").toUtf8()); },
         CDbException::ConnectionLost, "password authentication failed"},
        {"password file others can read", [&] { WritePassFile(Path("open.pgpass"), password, privateMode | QFile::ReadOther | QFile::ReadGroup);
                                                qputenv("PGPASSFILE", Path("open.pgpass").toUtf8()); },
         CDbException::ConnectionLost, "has group or world access"},
        {"Password key", [&] { WriteMachineString(section, "Password", wrong); }, CDbException::InvalidOperation,
         "password file"},
        {"TLS required, server without", [&] { WriteMachineString(section, "SSL Mode", "require"); },
         CDbException::ConnectionLost, "SSL"},
        {"no such database", [&] { WriteMachineString(section, "Database", "kt_nosuch"); }, CDbException::ConnectionLost,
         "kt_nosuch"},
    };
    DbEnsureServerSchema("server:jobs", "CREATE TABLE T (ID INTEGER PRIMARY KEY);");
    for (const auto& c : cases) {
        WriteServerSettings(m_pg->Server(), m_pg->Name());
        RemoveMachineValue(section, "Password");
        RemoveMachineValue(section, "SSL Mode");
        c.arrange();
        QString text;
        const int code = ErrorCode([&] {
            CDbConnection db;
            db.Open("server:jobs");
        }, &text);
        EXPECT_EQ(code, c.code) << c.name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.textHas))) << c.name << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(password) || text.contains(wrong)) << c.name << ": " << text.toStdString();
    }
}

// A server that cannot be reached (nothing listens on its port), and one whose password file others
// may read, are said in the interface's language with the engine's reason, as every other message
// of the window that shows them.
TEST_F(DbServerConnectionTest, AnUnreachableServerIsSaidInTheInterfaceLanguage)
{
    struct CEnglishAgain {
        ~CEnglishAgain()
        {
            LoadLanguage(QDir(CTestEnv::BinDir()).filePath(QStringLiteral("Kestrin_ENU.lng")));
        }
    } english;
    const QString section = QLatin1String(kDbServerSection);
    // A port of this machine that nothing listens on.
    int freePort = 0;
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
        freePort = ntohs(a.sin_port);
        close(fd);
    }
    const QString openFile = Path("open.pgpass");
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString said;   // besides 61220
    } cases[] = {
        {"nothing listens", [&] { WriteMachineString(section, "Port", QString::number(freePort)); }, QString()},
        {"password file others can read",
         [&] {
             WritePassFile(openFile, m_pg->Server().Password(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
             qputenv("PGPASSFILE", openFile.toUtf8());
         },
         QStringLiteral("61221")},
    };
    for (const QString language : {"ENU", "DEU"}) {
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(language))));
        const QString head = _str(61220).section(QStringLiteral("%1"), 0, 0);
        ASSERT_FALSE(head.isEmpty());
        for (const auto& c : cases) {
            SCOPED_TRACE(language.toStdString() + ": " + c.name);
            WriteServerSettings(m_pg->Server(), m_pg->Name());
            c.arrange();
            QString text;
            EXPECT_EQ(ErrorCode([] { CDbConnection db; db.Open("server:jobs"); }, &text), CDbException::ConnectionLost);
            EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
            EXPECT_GT(text.size(), head.size() + 5) << "the engine's reason: " << text.toStdString();
            if (!c.said.isEmpty()) {
                EXPECT_TRUE(text.endsWith(FormatStr(61221, openFile))) << text.toStdString();
            }
            if (language == QLatin1String("DEU")) {
                EXPECT_FALSE(text.contains(QLatin1String("could not be reached"))) << text.toStdString();
                EXPECT_FALSE(text.contains(QLatin1String("group or world access"))) << text.toStdString();
            }
        }
    }
}

TEST_F(DbServerConnectionTest, NamesAndDatabasesTheLayerRefuses)
{
    // A server name of no role, and a role whose schema was never made.
    QString text;
    EXPECT_EQ(ErrorCode([&] { CDbConnection db; db.Open("server:orders"); }), CDbException::InvalidPath);
    EXPECT_EQ(ErrorCode([&] { CDbConnection db; db.Open("server:invoices"); }, &text), CDbException::FileNotFound);

    // A shop database whose order is not the files' byte order.
    const QString german = QStringLiteral("kt_de_%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(m_pg->Psql(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                          "LC_COLLATE 'de_DE.UTF-8' LC_CTYPE 'de_DE.UTF-8'").arg(german)));
    WriteServerSettings(m_pg->Server(), german);
    EXPECT_EQ(ErrorCode([&] { CDbConnection db; db.Open("server:jobs"); }, &text), CDbException::ConnectionLost);
    EXPECT_TRUE(text.contains("de_DE.UTF-8") && text.contains("createdb")) << text.toStdString();
    m_pg->Psql(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(german));
}

// Two sessions of one thread in a row share one connection; other settings make a new one.
TEST_F(DbServerConnectionTest, AnIdleConnectionIsKeptForTheNextSession)
{
    DbEnsureServerSchema("server:jobs", "CREATE TABLE T (ID INTEGER PRIMARY KEY);");
    const auto backend = [] {
        CDbConnection db;
        db.Open("server:jobs");
        return db.SelectValue("SELECT pg_backend_pid()").toLongLong();
    };
    const qint64 first = backend();
    EXPECT_EQ(backend(), first);
    WriteMachineString(QLatin1String(kDbServerSection), "Connect Timeout", "11");
    EXPECT_NE(backend(), first);
}

} // namespace

namespace {

class DbServerSessionsTest : public CDbTestEnv {
protected:
    DbServerSessionsTest() { m_engine = EDbEngine::Server; }
};

// Workstations starting together: each creates the schemas it finds missing; the second waits on
// the write lock and then finds them complete.
TEST_F(DbServerSessionsTest, TwoCreatorsAtOnceMakeOneSetOfSchemas)
{
    const QString jobs = FixtureText("jobs.sql") + "\nCREATE TABLE UniqueIDs (ID INTEGER);\nINSERT INTO UniqueIDs VALUES (1);\n";
    const QString prod = FixtureText("prod.sql");
    std::atomic<int> created{0}, failed{0};
    auto start = [&] {
        try {
            created += DbEnsureServerSchema("server:jobs", jobs) ? 1 : 0;
            created += DbEnsureServerSchema("server:prod", prod) ? 1 : 0;
        } catch (const CDbException&) {
            ++failed;
        }
    };
    std::thread a(start), b(start);
    a.join();
    b.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(created.load(), 2);
    CDbConnection db;
    db.Open("server:jobs");
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM UniqueIDs").toInt(), 1);
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Jobs").toInt(), 2);
}

// Savepoints, releases and the write lock travel with the statements: one round trip each for
// BEGIN, every statement and COMMIT, however deep the nesting.
TEST_F(DbServerSessionsTest, SavepointsCostNoRoundTrip)
{
    DbEnsureServerSchema("server:jobs", FixtureText("jobs.sql"));
    CDbConnection db;
    db.Open("server:jobs");
    const QString insert = "INSERT INTO Jobs (JobID, Title) VALUES (?, ?)";
    db.Execute(insert, {1, "warm"});   // the statement translated and prepared once
    db.Execute("DELETE FROM Jobs WHERE JobID = 1");
    const quint64 before = DbServerRoundTrips();
    db.BeginTrans();
    db.BeginTrans();
    db.Execute(insert, {2, "a"});
    db.CommitTrans();
    db.BeginTrans();
    db.Execute(insert, {3, "b"});
    db.Rollback();
    db.Execute(insert, {4, "c"});
    db.CommitTrans();
    EXPECT_EQ(DbServerRoundTrips() - before, 5u);   // BEGIN, three inserts, COMMIT
    EXPECT_EQ(Joined(db, "SELECT JobID FROM Jobs WHERE JobID < 10 ORDER BY JobID"), QString("2,4"));
}

// One writer at a time, as in a file: a second writer waits for the first one's commit, and
// gives up with 3260 after the lock wait (5 s) without storing anything.
TEST_F(DbServerSessionsTest, WritersWaitForEachOtherAndGiveUpAfterTheLockWait)
{
    DbEnsureServerSchema("server:jobs", FixtureText("jobs.sql"));
    DbEnsureServerSchema("server:prod", FixtureText("prod.sql"));
    // The first writer holds its transaction for the time given, or (0) until the second has
    // given up: a wait past the lock wait would then take its lock, however slow the machine.
    std::atomic<bool> gaveUp{false};
    const auto holdFor = [&](int ms, std::atomic<bool>* holding) {
        CDbConnection db;
        db.Open("server:jobs");
        CDbTransaction t(db);
        db.Execute("UPDATE Jobs SET Customer = 'A' WHERE JobID = 1000");
        *holding = true;
        QElapsedTimer held;
        held.start();
        while (ms > 0 ? held.elapsed() < ms : !gaveUp && held.elapsed() < 120000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.Commit();
    };
    for (const int hold : {2000, 0}) {
        gaveUp = false;
        std::atomic<bool> holding{false};
        std::thread a(holdFor, hold, &holding);
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QElapsedTimer clock;
        clock.start();
        CDbConnection prod;
        prod.Open("server:prod");
        const int code = ErrorCode([&] { prod.Execute("UPDATE Prod SET Sheets = 9 WHERE ProdID = 1"); });
        const qint64 waited = clock.elapsed();
        gaveUp = true;
        a.join();
        if (hold == 2000) {
            EXPECT_EQ(code, 0);
            EXPECT_GE(waited, 1500);
            EXPECT_EQ(prod.SelectValue("SELECT Sheets FROM Prod WHERE ProdID = 1").toInt(), 9);
            prod.Execute("UPDATE Prod SET Sheets = 4 WHERE ProdID = 1");
        } else {
            EXPECT_EQ(code, CDbException::Locked);
            EXPECT_GE(waited, 4500);
            EXPECT_LT(waited, kDbLockWaitMs + TestTimeLimit(1900));
            EXPECT_EQ(prod.SelectValue("SELECT Sheets FROM Prod WHERE ProdID = 1").toInt(), 4);
        }
    }
}

// The server process killed in the middle of a transaction: the transaction is lost (3151 until
// the caller rolls back), nothing committed is, and once the server is back the next statement
// connects again.
TEST_F(DbServerSessionsTest, AKilledServerLosesOnlyTheOpenTransaction)
{
    CPgServer own;
    // Under /tmp: the server runs as an unprivileged user that must pass the folders above it.
    ASSERT_TRUE(own.Start(QStringLiteral("/tmp/kestrin-killed-%1").arg(QCoreApplication::applicationPid())))
        << own.Error().toStdString();
    {
        CPgTestDatabase database(own, "kestrin_tmpl");
        ASSERT_TRUE(database.IsReady()) << database.Error().toStdString();
        WriteServerSettings(own, database.Name());
        DbEnsureServerSchema("server:jobs", FixtureText("jobs.sql"));
        CDbConnection db;
        db.Open("server:jobs");
        db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (2000, 'A')");
        db.BeginTrans();
        db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (2001, 'B')");
        ASSERT_EQ(::kill(pid_t(own.PostmasterPid()), SIGKILL), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(ErrorCode([&] { db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (2002, 'C')"); }),
                  CDbException::ConnectionLost);
        QString text;
        EXPECT_EQ(ErrorCode([&] { db.CommitTrans(); }, &text), CDbException::ConnectionLost);
        EXPECT_TRUE(text.contains("nothing of it was stored")) << text.toStdString();
        EXPECT_EQ(ErrorCode([&] { db.Rollback(); }), 0);
        EXPECT_EQ(db.GetTransDepth(), 0);

        // The server back as the fixture starts it.
        // (The killed postmaster's children leave when they notice; until then it cannot start.)
        QProcess ctl;
        const QStringList args = {"-D", own.StateFolder() + "/data", "-l", own.StateFolder() + "/log/server.log", "-w",
                                  "-o", QStringLiteral("-p %1 -k %2/socket -c listen_addresses=127.0.0.1 -c fsync=off")
                                            .arg(own.Port()).arg(own.StateFolder()),
                                  "start"};
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (::geteuid() == 0)
                ctl.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--reset-env",
                                                 own.BinDir() + "/pg_ctl"} + args);
            else
                ctl.start(own.BinDir() + "/pg_ctl", args);
            ASSERT_TRUE(ctl.waitForFinished(60000));
            if (ctl.exitCode() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();

        EXPECT_EQ(Joined(db, "SELECT Title FROM Jobs WHERE JobID >= 2000 ORDER BY JobID"), QString("A"));
        db.Close();
    }
    own.Stop();
}

} // namespace

namespace {

// The layer through a relay in front of a server of the test's own, which the relay can stop at
// the moment a COMMIT goes out or after the server answered it.
class DbServerOutageTest : public CDbTestEnv {
protected:
    DbServerOutageTest() { m_engine = EDbEngine::Server; }
    void SetUp() override
    {
        const bool started = m_server.StartInTemporaryFolder();
        if (started)
            m_pOwnServer = &m_server;
        CDbTestEnv::SetUp();
        ASSERT_TRUE(started) << m_server.Error().toStdString();
    }
    void TearDown() override
    {
        m_relay.reset();
        if (!m_server.IsReady())
            m_server.Resume();
        CDbTestEnv::TearDown();
        m_server.Stop();
    }

    // How the connection breaks under a call, and what the layer makes of it.
    struct CBreak {
        const char* name;
        CPgRelay::EDrop drop;
        bool serverStops;      // stopped before the client connects again
        int code;              // of the call
        const char* says;      // a part of the call's error text
        int learned;           // the message of the next connect, 0 none
        int stored;            // how often the call's changes are stored
    };

    // From here on the layer reaches the server through the relay.
    void ThroughRelay()
    {
        m_relay = std::make_unique<CPgRelay>(m_server.Port());
        CPgServer through;
        ASSERT_TRUE(m_relay->Describe(m_server, Dir(), through)) << through.Error().toStdString();
        WriteServerSettings(through, m_pg->Name());
    }

    // `call` on `db` with the connection broken as `b` says. A stopped server is seen stopped
    // and started again; the error pane is then empty for the next statement.
    void Break(const CBreak& b, CDbConnection& db, const std::function<void()>& call)
    {
        m_relay->Arm(b.drop, [&] {
            if (b.serverStops)
                m_server.Halt();
        });
        QString text;
        EXPECT_EQ(ErrorCode(call, &text), b.code) << text.toStdString();
        EXPECT_TRUE(text.contains(b.says)) << text.toStdString();
        EXPECT_TRUE(m_relay->Fired());
        if (db.GetTransDepth() > 0)
            db.Rollback();
        if (b.serverStops) {
            EXPECT_EQ(ErrorCode([&] { db.SelectValue("SELECT 1"); }), CDbException::ConnectionLost);
            ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
        }
        UI()->Reset();
    }

    // The error pane holds what the next connect after `b` says, and nothing else.
    static void ExpectLearned(const CBreak& b)
    {
        QStringList errors;
        for (const CUiCall& call : UI()->CallsOf(CUiCall::Error))
            errors << call.text;
        EXPECT_EQ(errors.join("|").toStdString(), (b.learned ? _str(b.learned) : QString()).toStdString());
    }

    CPgServer m_server;
    std::unique_ptr<CPgRelay> m_relay;
};

// The answer to a COMMIT lost: the layer asks the server what became of the transaction, at once
// when it answers, else at the next connect, before any statement runs; then the user hears the
// outcome that was not known before.
TEST_F(DbServerOutageTest, ALostCommitAnswerIsLookedUpOnceTheServerAnswers)
{
    DbEnsureServerSchema("server:jobs", FixtureText("jobs.sql"));
    ASSERT_NO_FATAL_FAILURE(ThroughRelay());
    const CBreak breaks[] = {
        {"answer lost", CPgRelay::AfterCommit, false, 0, "", 0, 1},
        {"COMMIT never arrived", CPgRelay::BeforeCommit, false, CDbException::ConnectionLost, "nothing of it was stored", 0, 0},
        {"answer lost, server stopped", CPgRelay::AfterCommit, true, CDbException::ConnectionLost,
         "could not be reached to learn", 60900, 1},
        {"COMMIT never arrived, server stopped", CPgRelay::BeforeCommit, true, CDbException::ConnectionLost,
         "could not be reached to learn", 60901, 0},
    };
    int id = 3000;
    for (const CBreak& b : breaks) {
        SCOPED_TRACE(b.name);
        CDbConnection db;
        db.Open("server:jobs");
        db.BeginTrans();
        db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (?, 'x')", {++id});
        ASSERT_NO_FATAL_FAILURE(Break(b, db, [&] { db.CommitTrans(); }));
        db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (?, 'y')", {id + 500});
        ExpectLearned(b);
        EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Jobs WHERE JobID = ?", {id}).toInt(), b.stored);
        EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Jobs WHERE JobID = ?", {id + 500}).toInt(), 1);
    }
}

// A write outside a transaction runs in one of its own, committed once the server answered the
// statement: wherever the connection breaks, the write is stored once or not at all and the user
// hears which; a break before anything of it reached the server goes unnoticed. The identity that
// an INSERT with a key of its own moves goes with that write's COMMIT, or waits for the next.
TEST_F(DbServerOutageTest, AWriteOfItsOwnIsStoredOnceWhereverItsConnectionBreaks)
{
    DbEnsureServerSchema("server:jobs", "CREATE TABLE Posten (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);\n"
                                        "CREATE TABLE Zaehler (Stand INTEGER);\nINSERT INTO Zaehler VALUES (0);\n");
    ASSERT_NO_FATAL_FAILURE(ThroughRelay());
    const CBreak breaks[] = {
        {"nothing reached the server", CPgRelay::BeforeNext, false, 0, "", 0, 1},
        {"the answer to its COMMIT lost", CPgRelay::AfterCommit, false, 0, "", 0, 1},
        {"its COMMIT never arrived", CPgRelay::BeforeCommit, false, CDbException::ConnectionLost,
         "nothing of it was stored", 0, 0},
        {"the answer lost, the server stopped", CPgRelay::AfterCommit, true, CDbException::ConnectionLost,
         "could not be reached to learn", 60900, 1},
    };
    // A write, and how often it stands stored: rows named by `n`, or the counter.
    const auto rows = [](CDbConnection& db, int n) {
        return db.SelectValue("SELECT count(*) FROM Posten WHERE Name = ?", {QString::number(n)}).toInt();
    };
    const struct {
        const char* name;
        std::function<void(CDbConnection&, int)> write;
        std::function<int(CDbConnection&, int)> stored;
    } writes[] = {
        {"a row with its own key",
         [](CDbConnection& db, int n) { db.Execute("INSERT INTO Posten (ID, Name) VALUES (?, ?)", {n, QString::number(n)}); },
         rows},
        {"a row the identity numbers",
         [](CDbConnection& db, int n) { db.Execute("INSERT INTO Posten (Name) VALUES (?)", {QString::number(n)}); }, rows},
        {"a counter moved on", [](CDbConnection& db, int) { db.Execute("UPDATE Zaehler SET Stand = Stand + 1"); },
         [](CDbConnection& db, int) { return db.SelectValue("SELECT Stand FROM Zaehler").toInt(); }},
    };
    int key = 5000;
    for (const CBreak& b : breaks)
        for (const auto& w : writes) {
            SCOPED_TRACE(std::string(b.name) + ", " + w.name);
            CDbConnection db;
            db.Open("server:jobs");
            key += 10;
            const int n = key + 1;
            const int before = w.stored(db, n);
            // A key given just before: the identity move it needs must not get lost with the break.
            db.Execute("INSERT INTO Posten (ID, Name) VALUES (?, 'given')", {key});
            ASSERT_NO_FATAL_FAILURE(Break(b, db, [&] { w.write(db, n); }));
            EXPECT_EQ(w.stored(db, n) - before, b.stored);
            ExpectLearned(b);
            // A row the identity numbers comes after every key given.
            db.Execute("INSERT INTO Posten (Name) VALUES ('numbered')");
            EXPECT_EQ(db.GetLastInsertId(), db.SelectValue("SELECT max(ID) FROM Posten").toLongLong());
            key = int(db.GetLastInsertId());
        }
}

// The server restarted while the workstation was idle: the first command after it runs on a new
// connection, whether it reads, writes on its own or begins a transaction; a statement of a
// transaction that was open across the restart is lost, and the user is told that the server
// restarted and to try again.
TEST_F(DbServerOutageTest, AfterARestartTheFirstCommandRunsOnANewConnection)
{
    DbEnsureServerSchema("server:jobs", FixtureText("jobs.sql"));
    CDbConnection db;
    db.Open("server:jobs");
    db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (4000, 'before')");
    const auto restart = [&] {
        ASSERT_TRUE(m_server.Halt()) << m_server.Error().toStdString();
        ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    };
    const struct {
        const char* what;
        std::function<void()> command;
    } cases[] = {
        {"a read", [&] { EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Jobs WHERE JobID >= 4000").toInt(), 1); }},
        {"a write of its own", [&] { db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (4001, 'own')"); }},
        {"a transaction", [&] {
             db.BeginTrans();
             db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (4002, 'in a transaction')");
             db.CommitTrans();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(restart());
        QString text;
        EXPECT_EQ(ErrorCode(c.command, &text), 0) << text.toStdString();
    }
    EXPECT_EQ(Joined(db, "SELECT Title FROM Jobs WHERE JobID >= 4000 ORDER BY JobID"), "before,own,in a transaction");

    // Across the restart the open transaction is lost: its next statement says why and what to do.
    db.BeginTrans();
    db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (4003, 'lost')");
    ASSERT_NO_FATAL_FAILURE(restart());
    QString text;
    EXPECT_EQ(ErrorCode([&] { db.Execute("INSERT INTO Jobs (JobID, Title) VALUES (4004, 'lost too')"); }, &text),
              CDbException::ConnectionLost);
    const QString told = _str(60998);
    EXPECT_TRUE(text.startsWith(told.section("%1", 0, 0))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(told.section("%1", 1))) << text.toStdString();
    EXPECT_EQ(ErrorCode([&] { db.CommitTrans(); }), CDbException::ConnectionLost);
    db.Rollback();
    EXPECT_EQ(Joined(db, "SELECT Title FROM Jobs WHERE JobID >= 4000 ORDER BY JobID"), "before,own,in a transaction");
    db.Close();
}

} // namespace

namespace {

// Runs openssl; false (and the reason in `error`) when it fails.
bool OpenSsl(const QStringList& args, const QString& dir, QString* error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

// A server with TLS and a certificate made here: verify-full with this CA connects, with
// another CA it is refused.
TEST_F(DbServerSessionsTest, TlsIsVerifiedAgainstTheRootCertificate)
{
    const QString dir = QStringLiteral("/tmp/kestrin-tls-%1").arg(QCoreApplication::applicationPid());
    QDir(dir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(dir));
    struct CRemove {
        QString dir;
        ~CRemove() { QDir(dir).removeRecursively(); }
    } remove{dir};   // also when an assertion ends the test early
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                                   | QFile::ReadGroup | QFile::ReadOther);
    QString error;
    for (const QString& ca : {QStringLiteral("ca"), QStringLiteral("other")})
        ASSERT_TRUE(OpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Kestrin test " + ca,
                             "-keyout", ca + ".key", "-out", ca + ".crt"},
                            dir, &error))
            << error.toStdString();
    QFile ext(dir + "/san.ext");
    ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    ASSERT_TRUE(OpenSsl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
                         "server.csr"},
                        dir, &error))
        << error.toStdString();
    ASSERT_TRUE(OpenSsl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                         "2", "-extfile", "san.ext", "-out", "server.crt"},
                        dir, &error))
        << error.toStdString();
    // The server reads its key only when it owns it and nobody else may.
    QFile::setPermissions(dir + "/server.key", QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(dir + "/server.crt", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(dir + "/server.key").constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir + "/server.crt").constData(), 65534, 65534), 0);
    }

    CPgServer own;
    ASSERT_TRUE(own.Start(dir + "/pg", {"ssl=on", "ssl_cert_file=" + dir + "/server.crt", "ssl_key_file=" + dir + "/server.key"}))
        << own.Error().toStdString();
    {
        CPgTestDatabase database(own, "kestrin_tmpl");
        ASSERT_TRUE(database.IsReady()) << database.Error().toStdString();
        WriteServerSettings(own, database.Name());
        const QString section = QLatin1String(kDbServerSection);
        DbEnsureServerSchema("server:jobs", "CREATE TABLE T (ID INTEGER PRIMARY KEY);");
        WriteMachineString(section, "SSL Mode", "verify-full");
        const struct {
            const char* name;
            QString root;
            int code;
        } cases[] = {
            {"the server's CA", dir + "/ca.crt", 0},
            {"another CA", dir + "/other.crt", CDbException::ConnectionLost},
        };
        for (const auto& c : cases) {
            WriteMachineString(section, "SSL Root Certificate", c.root);
            QString text;
            EXPECT_EQ(ErrorCode([&] {
                CDbConnection db;
                db.Open("server:jobs");
                EXPECT_EQ(db.SelectValue("SELECT count(*) FROM T").toInt(), 0);
            }, &text), c.code) << c.name << ": " << text.toStdString();
        }
    }
    own.Stop();
}

} // namespace
