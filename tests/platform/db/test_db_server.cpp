// The tests' PostgreSQL server: each test gets a database of its own that is dropped even while
// a session still uses it, templates copy, the server runs unprivileged, a server of a test's own
// goes away with its folder, and a program run alone starts and stops a server of its own.
#include "support/PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the tests' PostgreSQL server from outside as well as through its own interface: by /proc,
// signals, file modes, the system catalog and separate client processes. Databases are made in the
// server that CPgServer::Shared() hands out, while one test starts a second server in a temporary
// folder and another launches this same executable as a child and parses the state folder and pid
// it prints. Server processes end on their own time, so a check that one is gone first polls for
// up to about five seconds.
bool ProcessAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process could be signalled. The guard
    // matters because kill() takes 0 and negative numbers as process groups.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// The real user id a process runs as, from /proc.
int ProcessUid(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The line holds the real, effective, saved and filesystem ids separated by tabs. simplified()
    // turns the tabs into single spaces, so "Uid:\t65534\t65534..." yields 65534 from the first
    // field.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toInt();
    return -1;
}

// The permission bits of a file or folder.
int Mode(const QString& path)
{
    struct stat st {};
    // The mask drops the file type: a regular file's 0100600 becomes 0600. A path that cannot be
    // read gives -1, which equals no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool DatabaseExists(const QString& name)
{
    QString out;
    // Asked from the postgres database, so the answer needs no connection to the database in
    // question. Only databases of the shared server are found.
    CPgServer::Shared().Psql("postgres", QStringLiteral("select count(*) from pg_database where datname = '%1'").arg(name), &out);
    return out == "1";
}

// A folder under /tmp that the server's unprivileged user may pass.
std::unique_ptr<QTemporaryDir> PassableTempDir()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestrin-pgtest-XXXXXX");
    // QTemporaryDir creates the folder for its owner alone. The added execute bits make it 0711:
    // others may pass through to a known path but not list it.
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                           QFile::ExeOther);
    return dir;
}

TEST(DbServerTest, SharedServerAnswers)
{
    CPgServer& server = CPgServer::Shared();
    ASSERT_TRUE(server.IsReady()) << server.Error().toStdString();
    QString out, err;
    ASSERT_TRUE(server.Psql("postgres", "select current_user || ':' || current_setting('fsync')", &out, &err))
        << err.toStdString();
    EXPECT_EQ(out, "kestrin_admin:off");
    // The program run alone (see RunAloneStartsAndStopsItsOwnServer) reads this line.
    std::cout << "server state: " << server.StateFolder().toStdString() << " pid " << server.PostmasterPid() << std::endl;
}

TEST(DbServerTest, EachTestDatabaseIsItsOwnAndDroppedEvenWhileInUse)
{
    auto a = std::make_unique<CPgTestDatabase>();
    auto b = std::make_unique<CPgTestDatabase>();
    ASSERT_TRUE(a->IsReady()) << a->Error().toStdString();
    ASSERT_TRUE(b->IsReady()) << b->Error().toStdString();
    const QString first = a->Name();
    const QString second = b->Name();
    // The process id in the name keeps test programs running at the same time apart: process 812
    // gets names such as kt_812_1.
    const QRegularExpression form(QStringLiteral("^kt_%1_\\d+$").arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);

    QString err;
    ASSERT_TRUE(a->Psql("create table t (n integer); insert into t values (1), (2)", nullptr, &err)) << err.toStdString();
    EXPECT_EQ(a->PsqlValue("select count(*) from t"), "2");
    EXPECT_FALSE(b->Psql("select count(*) from t"));

    // A session left open on the database must not keep it alive.
    CPgServer& server = a->Server();
    QProcess session;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSFILE", server.PassFile());
    session.setProcessEnvironment(env);
    session.start(QDir(server.BinDir()).filePath("psql"), {"-X", "-h", server.Host(), "-p", QString::number(server.Port()),
                                                          "-U", server.User(), "-d", first, "-c", "select pg_sleep(60)"});
    ASSERT_TRUE(session.waitForStarted());
    // waitForStarted() only says that psql runs, not that its query has reached the server, so
    // this waits up to 100 x 50 ms for it. The asking session is left out because its own query
    // text contains the pattern too.
    for (int i = 0; i < 100 && a->PsqlValue("select count(*) from pg_stat_activity where query like '%pg_sleep(60)%' "
                                             "and pid <> pg_backend_pid()") != "1";
         ++i)
        QThread::msleep(50);
    EXPECT_EQ(a->PsqlValue("select count(*) from pg_stat_activity where query like '%pg_sleep(60)%' and pid <> pg_backend_pid()"), "1");
    // Destroying the object has to drop the database while the other session is still sleeping in
    // it.
    a.reset();
    EXPECT_FALSE(DatabaseExists(first));
    // The query would sleep for 60 s, so psql ending within 10 s shows that its session was cut
    // off.
    EXPECT_TRUE(session.waitForFinished(10000));
    EXPECT_TRUE(DatabaseExists(second));
    b.reset();
    EXPECT_FALSE(DatabaseExists(second));
}

TEST(DbServerTest, TemplateDatabaseIsCopied)
{
    CPgTestDatabase templ;
    ASSERT_TRUE(templ.IsReady()) << templ.Error().toStdString();
    ASSERT_TRUE(templ.Psql("create schema s; create table s.parts (id integer); insert into s.parts values (7)"));
    // PostgreSQL refuses to copy a database that another session is connected to, so nothing may
    // hold templ open here.
    CPgTestDatabase copy(templ.Name());
    ASSERT_TRUE(copy.IsReady()) << copy.Error().toStdString();
    EXPECT_EQ(copy.PsqlValue("select id from s.parts"), "7");
    // A name that is no plain identifier must be turned down; the refusal shows in IsReady(), not
    // as an exception.
    CPgTestDatabase refused("x; drop database postgres");
    EXPECT_FALSE(refused.IsReady());
}

TEST(DbServerTest, ServerRunsUnprivileged)
{
    CPgServer& server = CPgServer::Shared();
    ASSERT_TRUE(server.IsReady()) << server.Error().toStdString();
    const int uid = ProcessUid(server.PostmasterPid());
    // PostgreSQL will not run as root, so under root the server has to belong to nobody; otherwise
    // it runs as the user of the tests.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        EXPECT_EQ(uid, static_cast<int>(nobody->pw_uid));
    } else {
        EXPECT_EQ(uid, static_cast<int>(::geteuid()));
    }
    // libpq ignores a password file that group or others can access.
    EXPECT_EQ(Mode(server.PassFile()), 0600);
}

TEST(DbServerTest, ServerOfItsOwnStopsAndLeavesNothing)
{
    auto dir = PassableTempDir();
    const QString state = dir->filePath("server");
    // Declared outside the block so that the process can still be looked for after the server
    // object is gone.
    qint64 pid = 0;
    {
        CPgServer own;
        ASSERT_TRUE(own.Start(state)) << own.Error().toStdString();
        pid = own.PostmasterPid();
        EXPECT_NE(own.Port(), CPgServer::Shared().Port());
        EXPECT_TRUE(ProcessAlive(pid));
        QString out;
        EXPECT_TRUE(own.Psql("postgres", "select 41 + 1", &out));
        EXPECT_EQ(out, "42");
        EXPECT_EQ(Mode(state + "/data"), 0700);

        // Halted, the server keeps its data for a look after it comes back on the same port.
        ASSERT_TRUE(own.Psql("postgres", "create table kept (n integer); insert into kept values (5)"));
        const int port = own.Port();
        ASSERT_TRUE(own.Halt()) << own.Error().toStdString();
        EXPECT_FALSE(own.IsReady());
        for (int i = 0; i < 100 && ProcessAlive(pid); ++i)
            QThread::msleep(50);
        EXPECT_FALSE(ProcessAlive(pid));
        EXPECT_TRUE(QFileInfo::exists(state + "/data"));
        ASSERT_TRUE(own.Resume()) << own.Error().toStdString();
        EXPECT_EQ(own.Port(), port);
        EXPECT_TRUE(own.Psql("postgres", "select n from kept", &out));
        EXPECT_EQ(out, "5");
        // Resume() starts a new postmaster; with the old pid the last check would pass without
        // looking at the running one.
        pid = own.PostmasterPid();
        EXPECT_TRUE(ProcessAlive(pid));

        // Unlike Halt(), Stop() also removes the state folder with the data in it.
        EXPECT_TRUE(own.Stop()) << own.Error().toStdString();
        EXPECT_FALSE(QFileInfo::exists(state));
        EXPECT_FALSE(own.Psql("postgres", "select 1"));
    }
    for (int i = 0; i < 100 && ProcessAlive(pid); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(ProcessAlive(pid));
    // The shared server is untouched.
    EXPECT_TRUE(CPgServer::Shared().Psql("postgres", "select 1"));
}

TEST(DbServerTest, OdbcIniIsPrivateAndReachesTheDatabase)
{
    CPgTestDatabase db;
    ASSERT_TRUE(db.IsReady()) << db.Error().toStdString();
    ASSERT_TRUE(db.Psql("create table t (s varchar(20)); insert into t values ('odbc-ok')"));
    auto dir = PassableTempDir();
    QString err;
    ASSERT_TRUE(db.WriteOdbcIni(dir->path(), QString(), &err)) << err.toStdString();
    const QString ini = dir->filePath("odbc.ini");
    EXPECT_EQ(Mode(ini), 0600);
    // The call also sets the variable in this process, which is how isql below inherits it.
    EXPECT_EQ(qEnvironmentVariable("ODBCINI"), ini);
    // The driver's definition, and no data source of the machine, where unixODBC looks for them.
    const QString system = qEnvironmentVariable("ODBCSYSINI");
    EXPECT_NE(system, "/etc");
    QFile odbcinst(system + "/odbcinst.ini");
    ASSERT_TRUE(odbcinst.open(QIODevice::ReadOnly));
    const QByteArray driver = odbcinst.readAll();
    EXPECT_TRUE(driver.startsWith("[PostgreSQL Unicode]"));
    EXPECT_TRUE(driver.contains("CommLog=0"));   // no log file per connection
    // QFileInfo gives size 0 for a missing file as well, so either an empty or an absent list of
    // sources passes.
    EXPECT_EQ(QFileInfo(system + "/odbc.ini").size(), 0);

    // unixODBC's own client reads the files through the environment.
    QProcess isql;
    isql.start("isql", {"-b", "-v", db.Name()});
    ASSERT_TRUE(isql.waitForStarted()) << "isql (unixodbc) is missing";
    isql.write("select s from t\n");
    // End of input makes isql finish; with the channel open it would wait for another statement
    // until the timeout.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(30000));
    const QString out = QString::fromUtf8(isql.readAll());
    EXPECT_EQ(isql.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("odbc-ok")) << out.toStdString();
}

TEST(DbServerTest, RunAloneStartsAndStopsItsOwnServer)
{
    // Keeps the child from launching a child of its own should this test ever be selected there.
    if (qEnvironmentVariableIsSet("KESTRIN_PG_CHILD"))
        GTEST_SKIP() << "inside the program run alone";
    auto tmp = PassableTempDir();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child must not inherit this variable, as the test expects it to start a server of its
    // own.
    env.remove("KESTRIN_TEST_DB_SERVER");
    // Moves the child's temporary files into tmp, so that its state folder can be recognised and
    // leftovers counted.
    env.insert("TMPDIR", tmp->path());
    env.insert("KESTRIN_PG_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DbServerTest.SharedServerAnswers"});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString out = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
    // For "server state: /tmp/x/kestrin-pg-1 pid 4242" the captures are the folder and 4242. The
    // folder must contain no spaces.
    const QRegularExpressionMatch m = QRegularExpression("server state: (\\S+) pid (\\d+)").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_TRUE(m.captured(1).startsWith(tmp->path() + "/kestrin-pg-")) << m.captured(1).toStdString();
    EXPECT_FALSE(QFileInfo::exists(m.captured(1)));
    const qint64 pid = m.captured(2).toLongLong();
    for (int i = 0; i < 100 && ProcessAlive(pid); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(ProcessAlive(pid));
    // Also catches server folders the child made but did not print.
    EXPECT_TRUE(QDir(tmp->path()).entryList({"kestrin-pg-*"}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}   // namespace
