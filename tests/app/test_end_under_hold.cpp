// A program ends cleanly while another program holds the jobs database, as a shop meets it: the
// real program (headless `Kestrin Many::S1`, and closing_worker, the same program with a row typed
// and a text left in its cell editor) has a job of 69 sheets and 1,080 rows open when another
// process takes the database (the sqlite3 shell in BEGIN EXCLUSIVE on the file, psql holding the
// shop's write lock on the server) for 30 seconds; half a second later the program is told to
// end, by SIGTERM or, under Xvfb with openbox, by the main window's close (Alt+F4). It ends with
// exit code 0 within the hold and its own waits (a wait of 5 seconds at each of the close's
// steps), the layout saved; the rows it could not store are named on standard error with what
// the file holds of them; its lock row is deleted, or, while the database stays held, left with
// its claim let go, which standard error says (61401), and the next program that opens the
// sheet takes it over. Before, the close died on the database's refusal ("terminate called after
// throwing an instance of 'CDbException'") with no step of the shut-down, and on the server the
// lock row stayed without a word.
#include "ProgramRun.h"
#include "jobs/ForeignHold.h"
#include "jobs/JobsDatabase.h"
#include "jobs/SheetTexts.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "support/BigJob.h"
#include "support/PgServer.h"
#include "support/XInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <memory>
#include <signal.h>

namespace {

// The other program's hold, and the program's own waits at the close's steps after it (the
// rows and totals, the lock's release, the release of the workstation's rows at the end), with
// room for a loaded machine: the program must have ended by then.
constexpr int kHoldMs = 30000;
constexpr int kWaitsMs = 3 * 5000 + 15000;

enum class EEnd { Sigterm, WindowClose };

class EndUnderHold : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        qputenv("XDG_RUNTIME_DIR", Dir().toUtf8());
        UseDemoShopFolder(Path("db"));
        StartSettings();
    }
    void TearDown() override
    {
        m_pg.reset();
        qunsetenv("PGPASSFILE");
        CTestEnv::TearDown();
    }

    // The shop's databases on a database of the test's own on the tests' server.
    void UseServer()
    {
        m_pg = std::make_unique<CPgTestDatabase>(QStringLiteral("kestrin_tmpl"));
        ASSERT_TRUE(m_pg->IsReady()) << m_pg->Error().toStdString();
        WriteServerSettings(m_pg->Server(), m_pg->Name());
        StartSettings();
    }
    // The job "Many": 69 sheets, 1,080 rows, in the jobs database the settings name.
    void MakeJob()
    {
        CDbConnection db;
        OpenJobsDatabase(db);
        MakeJobOfManySheets(db, QStringLiteral("Many"), 69, 1080);
    }
    QVariant Value(const QString& sql)
    {
        CDbConnection db;
        OpenJobsDatabase(db);
        return db.SelectValue(sql);
    }
    bool Hold(CForeignHold& hold)
    {
        return m_pg ? hold.HoldServer(m_pg->Server(), m_pg->Name()) : hold.HoldFile(QDir(Path("db")).filePath("Jobs.mdb"));
    }

    // What a program told to end while the database was held did.
    struct CEnded {
        int code = -1;           // -2: crashed, -1: did not end
        QString err;             // its standard error
        bool whileHeld = false;  // it ended before the other program let go
    };
    // Runs `program` with `args` until `ready` shows on its output, takes the hold once its lock
    // row stands, and ends it by `end` half a second later. The hold lasts 30 s, or until the
    // program ended.
    CEnded EndWhileHeld(const QString& program, const QStringList& args, const QByteArray& ready, EEnd end, bool window)
    {
        CEnded r;
        CProgramEnv env(Dir());
        if (window) {
            env.Env().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.Env().insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        }
        QProcess p;
        p.setProcessEnvironment(env.Env());
        p.start(program, args);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && p.state() != QProcess::NotRunning && !out.contains(ready)) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput() + p.readAllStandardError();
        }
        EXPECT_TRUE(out.contains(ready)) << out.toStdString();
        // Its sheet's lock row stands: the job is open.
        t.restart();
        while (t.elapsed() < 30000 && Value(QStringLiteral("SELECT count(*) FROM Locks")).toInt() == 0)
            QThread::msleep(50);
        EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM Locks")).toInt(), 1);
        CForeignHold hold;
        EXPECT_TRUE(Hold(hold)) << hold.Said().toStdString();
        QElapsedTimer held;
        held.start();
        QThread::msleep(500);
        if (end == EEnd::Sigterm) {
            ::kill(pid_t(p.processId()), SIGTERM);
        } else {
            // The main window made active, as a click on its title bar leaves it, and closed.
            QProcess::execute(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("w=$(xdotool search --onlyvisible --pid %1 --name 'Kestrin' | head -1); "
                                                                    "xdotool windowactivate --sync $w key alt+F4")
                                                         .arg(p.processId())});
        }
        p.waitForFinished(int(std::max<qint64>(0, kHoldMs - held.elapsed())));
        r.whileHeld = p.state() == QProcess::NotRunning;
        hold.End();
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(kWaitsMs)) {
            p.kill();
            p.waitForFinished(5000);
            r.err = QString::fromUtf8(out + p.readAllStandardError());
            return r;
        }
        r.err = QString::fromUtf8(out + p.readAllStandardError());
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        return r;
    }

    // The verdict on such an end, and the next program that opens the sheet: it takes a row left
    // over, and its own end deletes it.
    void ExpectEndedCleanly(const CEnded& r, bool rowsTyped)
    {
        ASSERT_EQ(r.code, 0) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QLatin1String("terminate called"))) << qPrintable(r.err);
        StartSettings();
        EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0) << "the layout was not saved";
        const CDbRows locks = [this] {
            CDbConnection db;
            OpenJobsDatabase(db);
            return db.Select(QStringLiteral("SELECT Locks.SheetID, Sheet_Title FROM Locks JOIN Sheets ON Sheets.SheetID = Locks.SheetID"));
        }();
        const QString left = _str(61401).section(QLatin1String("%1"), 0, 0);
        if (locks.IsEmpty()) {
            EXPECT_FALSE(r.err.contains(left)) << qPrintable(r.err);
        } else {
            // Left while the database stayed held, and said so.
            ASSERT_EQ(locks.Count(), 1);
            EXPECT_TRUE(r.whileHeld);
            const QString title = locks.Value(0, 1).toString();
            EXPECT_TRUE(r.err.contains(FormatStr(61401, title, QDir::toNativeSeparators(GetJobsDatabaseName()), QString()).section(':', 0, 0)))
                << qPrintable(r.err);
            CProgramEnv env(Dir());
            const CProgramRun next = env.Run(QDir(BinDir()).filePath("Kestrin"), {QStringLiteral("Many::%1").arg(title)});
            EXPECT_EQ(next.exitCode, 0) << qPrintable(next.err);
            EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM Locks")).toInt(), 0) << "the next opener did not take it over";
        }
        // The rows it could not store, named with what the file holds of them.
        if (rowsTyped && r.whileHeld)
            EXPECT_TRUE(r.err.contains(SheetText(60134, QStringLiteral("Many"), QString()).section(':', 0, 0))) << qPrintable(r.err);
    }

    // Each program told to end while the database is held: the program itself on the job's first
    // sheet, and closing_worker on the job with a row changed and a text in its cell editor.
    void Trial(EEnd end, bool window)
    {
        MakeJob();
        WriteProfileInt("Boot", "Workspace State", 2);
        const CEnded program = EndWhileHeld(QDir(BinDir()).filePath("Kestrin"), {QStringLiteral("Many::S1")},
                                            "Kestrin start-up:", end, window);
        {
            SCOPED_TRACE("Kestrin Many::S1");
            ExpectEndedCleanly(program, false);
        }
        if (end != EEnd::Sigterm)
            return;
        WriteProfileInt("Boot", "Workspace State", 2);
        const CEnded worker = EndWhileHeld(QDir(BinDir()).filePath("closing_worker"),
                                           {QStringLiteral("Many"), QString::number(1), QStringLiteral("Z9")}, "READY", end, false);
        SCOPED_TRACE("closing_worker Many");
        ExpectEndedCleanly(worker, true);
    }

    std::unique_ptr<CPgTestDatabase> m_pg;
};

TEST_F(EndUnderHold, SigtermWhileAnotherProgramHoldsTheJobsFile)
{
    Trial(EEnd::Sigterm, false);
}

TEST_F(EndUnderHold, SigtermWhileAnotherProgramHoldsTheServersJobs)
{
    UseServer();
    Trial(EEnd::Sigterm, false);
}

// The same end by the main window's close, the program's window on the X server under openbox
// (ctest runs it as app.EndUnderHoldUnderXvfb; the offscreen runs skip it).
TEST_F(EndUnderHold, TheWindowsCloseWhileAnotherProgramHoldsTheJobsDatabaseUnderXvfb)
{
    if (!CXInput::Available())
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
    {
        SCOPED_TRACE("file");
        Trial(EEnd::WindowClose, true);
    }
    CopyDemoFiles(Path("db"));
    UseServer();
    SCOPED_TRACE("server");
    Trial(EEnd::WindowClose, true);
}

// A job whose sheet holds a comment of 50 MB (a row another program stored so) ends as fast as the
// same job without it, by SIGTERM and by the main window's close, with the window on the X server
// under openbox, where every paint of the comment's row laid out the whole text (SIGTERM after
// the window had stood idle took 93 s, the close 4.4 s; 0.2 s and 0.1 s without the comment).
// Each end is judged against the end of the job without the comment in the same run.
TEST_F(EndUnderHold, AJobWithACommentOf50MbEndsAsFastAsWithoutItUnderXvfb)
{
    if (!CXInput::Available())
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
    MakeJob();
    const auto endAfterIdle = [this](EEnd end) {
        CProgramEnv env(Dir());
        env.Env().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess p;
        if (!env.StartShown(p, QDir(BinDir()).filePath("Kestrin"), {QStringLiteral("Many::S1")}, 60000))
            return qint64(-1);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && Value(QStringLiteral("SELECT count(*) FROM Locks")).toInt() == 0)
            QThread::msleep(50);
        QThread::msleep(3000);   // the window stands idle
        t.restart();
        if (end == EEnd::Sigterm)
            ::kill(pid_t(p.processId()), SIGTERM);
        else
            QProcess::execute(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("w=$(xdotool search --onlyvisible --pid %1 --name 'Kestrin' | head -1); "
                                                                    "xdotool windowactivate --sync $w key alt+F4")
                                                         .arg(p.processId())});
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
            return qint64(-1);
        }
        const qint64 ms = t.elapsed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : qint64(-1);
    };
    for (const EEnd end : {EEnd::Sigterm, EEnd::WindowClose}) {
        SCOPED_TRACE(end == EEnd::Sigterm ? "SIGTERM" : "the window's close");
        const qint64 plain = endAfterIdle(end);
        ASSERT_GE(plain, 0);
        {
            CDbConnection db;
            OpenJobsDatabase(db);
            db.Execute(QStringLiteral("UPDATE Sheet_Data SET TeileID = -2, Comments = ? WHERE RowID = 3000102"),
                       {QStringLiteral("A comment another program stored, long enough. ").repeated(1050000)});
        }
        const qint64 comment = endAfterIdle(end);
        EXPECT_GE(comment, 0) << "did not end within a minute";
        EXPECT_LE(comment, 3 * plain + 2000) << "without the comment: " << plain << " ms";
        CDbConnection db;
        OpenJobsDatabase(db);
        db.Execute(QStringLiteral("UPDATE Sheet_Data SET TeileID = 1, Comments = NULL WHERE RowID = 3000102"));
    }
}

} // namespace
