// The program as a process: the timing line, SIGTERM, one instance per profile and the second
// start, the display rule, and printing from the command line.
#include "ShellTestEnv.h"
#include "common/FileOpens.h"
#include "common/ReadOnlyFile.h"
#include "exchange/CompressedFile.h"
#include "app/SecondStart.h"
#include "jobs/JobDoc.h"
#include "jobs/JobManager.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobWindow.h"
#include "platform/GridCtrl.h"
#include "platform/Workstation.h"
#include "platform/db/DbConnection.h"
#include "host/HostCommandIds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class ProcessTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        qputenv("XDG_RUNTIME_DIR", Dir().toUtf8());
        CopyDemoFiles(Path("db"));
        WriteMachineString("Config", "Catalog Database Path", Path("db"));
        WriteMachineInt("Config", "Open Catalog", 1);
        WriteProfileInt("Tip", "StartUp", 1);
        StartSettings();
    }
    QString Program() const { return QDir(BinDir()).filePath("Kestrin"); }
    int LockRows()
    {
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("Jobs.mdb"));
        return db.SelectValue("SELECT COUNT(*) FROM Locks").toInt();
    }
    void InsertLockRow(int sheetId)
    {
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("Jobs.mdb"));
        db.Execute("INSERT INTO Locks (HWID, User, SheetID) VALUES (?, ?, ?)",
                   { CLocksSet::WorkstationText(), QString("test"), sheetId });
    }
    // Starts the program in the background and waits for its window.
    bool StartBackground(QProcess& p, CProgramEnv& env, const QStringList& args = {})
    {
        return env.StartShown(p, Program(), args);
    }
    int Terminate(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
};

TEST_F(ProcessTest, TimingLineAndSigtermCloseCleanly)
{
    CProgramEnv env(Dir());
    WriteProfileInt("Colors", "Scheme", 2);
    const CProgramRun r = env.Run(Program());
    EXPECT_TRUE(r.shown) << qPrintable(r.err);
    EXPECT_GE(r.shownMs, 0);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    StartSettings();
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0);
    EXPECT_EQ(GetProfileInt("Colors", "Scheme", -1), 2);
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
}

// A site's machine settings that grew to 30,000 keys in [Config]: the program starts on them
// as on a small file, reading each settings file a few times, not once per value.
TEST_F(ProcessTest, AStartReadsTheSettingsFilesOnceNotPerValue)
{
    QFile machine(MachineSettingsFile());
    ASSERT_TRUE(machine.open(QIODevice::Append));
    QByteArray keys = "[Config]\n";
    for (int i = 0; i < 30000; ++i)
        keys += "Site Value " + QByteArray::number(i) + " = " + QByteArray::number(i % 100) + "\n";
    machine.write(keys);
    machine.close();
    CFileOpens machineOpens(MachineSettingsFile());
    CFileOpens profileOpens(Path("Orvik/Kestrin.ini"));
    ASSERT_TRUE(machineOpens.Watching() && profileOpens.Watching());

    CProgramEnv env(Dir());
    const CProgramRun r = env.Run(Program());
    EXPECT_TRUE(r.shown) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_LE(machineOpens.Take(), 10);
    EXPECT_LE(profileOpens.Take(), 10);
    StartSettings();
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
    EXPECT_EQ(GetMachineInt("Config", "Site Value 29999", 0), 99u);
}

// KESTRIN_HEADLESS=1 with a job data file on the command line, into an empty jobs database: the
// "First alias number" dialog, which no one can answer there, takes what it shows at first and
// says so on standard error; the job, its sheet and its row are stored (read by the sqlite3 shell,
// while the program still runs) instead of the program waiting for ever.
TEST_F(ProcessTest, HeadlessJobDataFileTakesTheDialogsDefaults)
{
    WriteMachineString("Config", "Data Path", Path("db"));
    WriteMachineString("Config", "KDF Path", Path("db"));
    const QString jobs = QDir(Path("db")).filePath("Jobs.mdb");
    {
        CDbConnection db;
        db.Open(jobs);
        db.ExecuteScript("DELETE FROM Sheet_Data; DELETE FROM Sheets; DELETE FROM Jobs;");
    }
    QFile fixture(QStringLiteral(KESTRIN_FIXTURES "/exchange/order_fixed.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly | QIODevice::Text));
    {
        CCompressedFile kdf(Path("rows.kdf"), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        // Every line counts in the fixed layout, the empty ones too; only the file's last newline ends it.
        QStringList lines = QString::fromUtf8(fixture.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString& line : lines)
            kdf.WriteString(line + "\n");
        kdf.Close();
    }
    const auto stored = [&] {
        QProcess shell;
        shell.start("sqlite3", {jobs, "SELECT (SELECT count(*) FROM Jobs) || '/' || (SELECT count(*) FROM Sheet_Data)"});
        shell.waitForFinished(10000);
        return QString::fromUtf8(shell.readAllStandardOutput().trimmed());
    };
    CProgramEnv env(Dir());
    QString seen;
    const CProgramRun r = env.Run(Program(), {Path("rows.kdf")}, true, [&](QProcess&) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000 && (seen = stored()) != "1/1")
            QThread::msleep(100);
    });
    EXPECT_EQ(seen, "1/1") << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(FormatStr(60993, "First alias number"))) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
}

TEST_F(ProcessTest, SigtermCancelsTheTipsDialog)
{
    // A fresh profile shows the tips after the splash (4 s); SIGTERM finds the dialog open.
    WriteProfileInt("Tip", "StartUp", 0);
    CProgramEnv env(Dir());
    const CProgramRun r = env.Run(Program(), {}, true, [](QProcess&) { QThread::msleep(5500); });
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    StartSettings();
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0);
    EXPECT_GT(GetProfileInt("Tip", "FilePos", 0), 0);
}

TEST_F(ProcessTest, SecondStartHandsItsFileToTheFirst)
{
    CopyDemoFiles(Path("db2"));
    CProgramEnv env(Dir());
    QProcess first;
    ASSERT_TRUE(StartBackground(first, env));
    // What starting the program's process costs on this machine now: a start refused at once
    // for want of a display.
    CProgramEnv bare(Dir());
    for (const char* v : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KESTRIN_HEADLESS" })
        bare.Env().remove(v);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(bare.Run(Program(), {}, false).exitCode, 1);
    const qint64 processStart = t.elapsed();
    t.restart();
    const CProgramRun second = env.Run(Program(), { QDir(Path("db2")).filePath("RiduVez.kdb") }, false);
    EXPECT_EQ(second.exitCode, 0) << qPrintable(second.err);
    // Well inside the four seconds a start with its splash screen takes beyond the process's start.
    EXPECT_LT(t.elapsed(), processStart + 3000);
    EXPECT_FALSE(second.shown);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first opens the catalogue it was handed.
    QString path;
    for (int i = 0; i < 100; ++i) {
        StartSettings();
        path = GetMachineString("Config", "Catalog Database Path", QString());
        if (path == QDir::toNativeSeparators(Path("db2")))
            break;
        QThread::msleep(50);
    }
    EXPECT_EQ(path, QDir::toNativeSeparators(Path("db2")));
    EXPECT_EQ(Terminate(first), 0);
}

TEST_F(ProcessTest, SecondStartResolvesItsNamesInItsOwnFolder)
{
    // "Kestrin RiduVez.kdb" typed in another folder names that folder's catalogue, not the one
    // of the running program's folder.
    CopyDemoFiles(Path("db2"));
    CProgramEnv env(Dir());
    QProcess first;
    ASSERT_TRUE(StartBackground(first, env));
    QProcess second;
    second.setProcessEnvironment(env.Env());
    second.setWorkingDirectory(Path("db2"));
    second.start(Program(), {"RiduVez.kdb"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    QString path;
    for (int i = 0; i < 100; ++i) {
        StartSettings();
        path = GetMachineString("Config", "Catalog Database Path", QString());
        if (path == QDir::toNativeSeparators(Path("db2")))
            break;
        QThread::msleep(50);
    }
    EXPECT_EQ(path, QDir::toNativeSeparators(Path("db2")));
    EXPECT_EQ(Terminate(first), 0);
}

TEST_F(ProcessTest, SecondStartOpensNothingWithoutShellOpen)
{
    CopyDemoFiles(Path("db2"));
    WriteProfileInt("Program_Options", "10302", 0);
    CProgramEnv env(Dir());
    QProcess first;
    ASSERT_TRUE(StartBackground(first, env));
    const CProgramRun second = env.Run(Program(), { QDir(Path("db2")).filePath("RiduVez.kdb") }, false);
    EXPECT_EQ(second.exitCode, 0);
    QThread::msleep(500);
    EXPECT_EQ(Terminate(first), 0);
    StartSettings();
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), Path("db"));
}

TEST_F(ProcessTest, MultipleInstancesKeepEachOthersLocks)
{
    WriteMachineInt("Config", "Allow multiple instances", 1);
    CProgramEnv env(Dir());
    QProcess first;
    ASSERT_TRUE(StartBackground(first, env));
    // This process holds a sheet as a running instance of the workstation does.
    auto held = std::make_unique<CLocksSet>();
    ASSERT_TRUE(held->Lock(12));
    // The second runs too; its start and its close, and the first one's close, leave that lock.
    const CProgramRun second = env.Run(Program());
    EXPECT_TRUE(second.shown) << qPrintable(second.err);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(LockRows(), 1);
    EXPECT_EQ(Terminate(first), 0);
    EXPECT_EQ(LockRows(), 1);
    held.reset();
    EXPECT_EQ(LockRows(), 0);
    // A row no running instance holds is a dead one's: the next start clears it.
    InsertLockRow(12);
    const CProgramRun third = env.Run(Program());
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_EQ(LockRows(), 0);
}

// Two instances of one workstation on one job, and a row another program deletes.
class InstancesTest : public CShellTest {
protected:
    qint64 LockRows()
    {
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("Jobs.mdb"));
        return db.SelectValue("SELECT COUNT(*) FROM Locks").toLongLong();
    }
    // A new job of the started program with a straight duct per label, its window left open.
    CUGSheet* NewJob(const QString& title, const QStringList& labels)
    {
        UI()->QueueInput(title);
        Command(ID_FILE_NEW);
        auto* doc = dynamic_cast<CJobDoc*>(m_app->GetCurrentDocument());
        CUGSheet* s = doc ? doc->GetCurrentSheet() : nullptr;
        for (long r = 0; s && r < labels.size(); ++r) {
            if (!s->StartEdit(SC_TEILEID, r) || !s->FinishEdit("100", false, CGridCore::MoveRight)
                || !s->StartEdit(SC_LABEL, r) || !s->FinishEdit(labels[int(r)], false, CGridCore::MoveNone))
                return nullptr;
            s->GotoRow(r + 1);
        }
        return s;
    }
    CUGSheet* OpenJob(const QString& title)
    {
        auto* doc = dynamic_cast<CJobDoc*>(m_app->OpenJobDocument(title));
        return doc ? doc->GetCurrentSheet() : nullptr;
    }
};

// The first instance (a program of its own) holds the sheet; this process, the second, gets it
// read-only and cannot delete the job, as on another workstation, and its closing leaves the
// first one's lock. The first killed, its lock is cleared at the next start and the sheet is
// writable.
TEST_F(InstancesTest, ASheetOneInstanceHoldsIsReadOnlyInAnother)
{
    WriteMachineInt("Config", "Allow multiple instances", 1);
    ASSERT_TRUE(Start());
    ASSERT_NE(NewJob("Hall 3", {"R1", "R2"}), nullptr);
    const int jobId = int(dynamic_cast<CJobDoc*>(m_app->GetCurrentDocument())->GetJobID());
    EXPECT_EQ(Stop(), 0);
    ASSERT_EQ(LockRows(), 0);

    // The first instance opens the job.
    CProgramEnv env(Dir());
    QProcess first;
    ASSERT_TRUE(env.StartShown(first, QDir(BinDir()).filePath("Kestrin"), {"Hall 3"}));
    ASSERT_EQ(LockRows(), 1);

    // The second: read-only, the first one's user named; its closing leaves the lock.
    ASSERT_TRUE(Start());
    EXPECT_EQ(LockRows(), 1);
    CUGSheet* s = OpenJob("Hall 3");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsReadOnly());
    CSheetsSet* sheets = dynamic_cast<CJobDoc*>(m_app->GetCurrentDocument())->GetSheetsSet();
    EXPECT_TRUE(sheets->IsLockedByUser());
    EXPECT_EQ(sheets->WhoLockedSheet(), GetLoginName());
    EXPECT_FALSE(s->StartEdit(SC_LABEL, 1));
    // Nor is the job deleted under the first one's window.
    {
        CJobManager manager;
        QVector<CJobTreeRow> rows;
        ASSERT_TRUE(manager.Open(&rows));
        UI()->Reset();
        UI()->QueueAnswer(IDYES);   // the question whether to delete, when it is asked
        manager.DeleteJobs({jobId}, {});
        EXPECT_EQ(Boxes(1444).size(), 1) << Boxes().join("|").toStdString();
    }
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(LockRows(), 1);

    // The first is killed: the lock it left goes at the next start, and the sheet is writable.
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(LockRows(), 1);
    ASSERT_TRUE(Start());
    EXPECT_EQ(LockRows(), 0);
    s = OpenJob("Hall 3");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsReadOnly());
    EXPECT_EQ(LockRows(), 1);
    EXPECT_EQ(Stop(), 0);
}

// A sheet that is read-only here writes nothing and has nothing unsaved: held by another running
// instance, write-protected, its parts generated, or in a jobs file this program may not write.
// Row 1 has no second connection, so its check fails when the cursor leaves it. Keys go to the
// grid that has the focus: Down to the empty last row, a part typed there (refused), Up; then the
// program ends. The sqlite3 shell reads the sheet's row and record afterwards: as they were.
TEST_F(InstancesTest, AReadOnlySheetWritesNothing)
{
    WriteMachineInt("Config", "Allow multiple instances", 1);
    ASSERT_TRUE(Start());
    CUGSheet* made = NewJob("Hall 3", {"R1"});
    ASSERT_NE(made, nullptr);
    const qint64 rowId = made->GetRowID(0);
    ASSERT_GT(rowId, 0);
    EXPECT_EQ(Stop(), 0);
    const QString jobs = QDir(Path("db")).filePath("Jobs.mdb");
    auto shell = [&](const QString& sql) {
        QProcess p;
        p.start("sqlite3", {jobs, sql});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QString sheet = QString("(SELECT SheetID FROM Sheet_Data WHERE RowID = %1)").arg(rowId);
    const QString rowSql = QString("SELECT * FROM Sheet_Data WHERE RowID = %1").arg(rowId);
    const QString sheetSql = QString("SELECT * FROM Sheets WHERE SheetID = %1").arg(sheet);

    const struct {
        const char* name;
        int stat;
        bool held;        // by another running instance
        bool readOnly;    // the jobs file
    } cases[] = {
        {"held by another instance", 0, true, false},
        {"write-protected", 1, false, false},
        {"parts generated", 16, false, false},
        {"read-only jobs file", 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell(QString("UPDATE Sheet_Data SET V2ID = NULL, Status = 0 WHERE RowID = %1").arg(rowId));
        shell(QString("UPDATE Sheets SET Stat = %1 WHERE SheetID = %2").arg(c.stat).arg(sheet));
        const QString row = shell(rowSql);
        ASSERT_TRUE(row.contains("|R1|")) << row.toStdString();
        const QString record = shell(sheetSql);
        CProgramEnv env(Dir());
        QProcess first;
        if (c.held)
            ASSERT_TRUE(env.StartShown(first, QDir(BinDir()).filePath("Kestrin"), {"Hall 3"}));
        {
            std::optional<CReadOnlyFile> readOnly;
            if (c.readOnly)
                readOnly.emplace(jobs);
            UI()->Reset();
            ASSERT_TRUE(Start());
            CUGSheet* s = OpenJob("Hall 3");
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(s->IsReadOnly());
            auto* f = qobject_cast<CChildFrame*>(Frame()->ActiveChildFrame());
            ASSERT_NE(f, nullptr);
            CGridCtrl* g = f->GridView()->Grid();
            Frame()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
            ASSERT_TRUE(s->GotoCell(SC_LABEL, 0));
            g->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), g);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            EXPECT_EQ(s->GetCurrentRow(), 1);
            for (const char key : {'1', '0', '0'})
                QTest::keyClick(QApplication::focusWidget(), key);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
            EXPECT_EQ(s->GetCurrentRow(), 0);
            EXPECT_EQ(Stop(), 0);
            for (const CUiCall& call : UI()->CallsOf(CUiCall::Error))
                EXPECT_FALSE(call.text.contains("not saved")) << call.text.toStdString();
            EXPECT_TRUE(Boxes(60134).isEmpty()) << Boxes().join("|").toStdString();
        }
        if (c.held) {
            ::kill(pid_t(first.processId()), SIGKILL);
            ASSERT_TRUE(first.waitForFinished(10000));
        }
        EXPECT_EQ(shell(rowSql), row);
        EXPECT_EQ(shell(sheetSql), record);
    }
}

// Another program (the sqlite3 shell) deletes row 2 of the open sheet; its label changed here
// is stored nowhere, and the user hears it: the error pane says why, the row stays unsaved and
// the closing names it.
TEST_F(InstancesTest, AChangeToARowAnotherProgramDeletedIsNotSaved)
{
    ASSERT_TRUE(Start());
    CUGSheet* s = NewJob("Hall 3", {"R1", "R2"});
    ASSERT_NE(s, nullptr);
    const long row2 = s->GetRowID(1);
    ASSERT_GT(row2, 0);
    ASSERT_EQ(QProcess::execute("sqlite3", {QDir(Path("db")).filePath("Jobs.mdb"),
                                            QString("DELETE FROM Sheet_Data WHERE RowID = %1").arg(row2)}),
              0);
    UI()->Reset();
    ASSERT_TRUE(s->StartEdit(SC_LABEL, 1));
    ASSERT_TRUE(s->FinishEdit("R2 changed", false, CGridCore::MoveNone));
    s->GotoRow(0);
    EXPECT_TRUE(UI()->ErrorText().contains(_str(60895))) << UI()->ErrorText().toStdString();
    EXPECT_EQ(s->UnsavedRows().size(), 1);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Boxes(60134).size(), 1);
}

TEST_F(ProcessTest, StaleSocketOfAKilledInstance)
{
    // A socket file nobody listens on, as a killed instance leaves it.
    const QByteArray path = QFile::encodeName(CInstanceChannel::ServerPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(path)));
    CProgramEnv env(Dir());
    const CProgramRun r = env.Run(Program());
    EXPECT_TRUE(r.shown) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0);
}

// A real SIGTERM while a text is still in a job window's cell editor: the text is stored as Tab
// would store it; one the sheet refuses cannot wait for a correction, so it is named on standard
// error and the program ends all the same.
TEST_F(ProcessTest, SigtermStoresTheTextLeftInTheCellEditor)
{
    struct Case {
        int column;
        const char* typed;
        const char* field;
        QString stored;       // what the file holds afterwards
        QString said;         // what standard error names
    };
    const Case cases[] = {
        {6, "315", "M1", "315", QString()},
        {2, "99999", "Amount", "1", FormatStr(60130, "99999", -32768, 32767)},
    };
    WriteMachineString("Config", "Data Path", Path("db"));
    WriteMachineString("Config", "KDF Path", Path("db"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString job = QString("Halle %1").arg(20 + n++);
        CProgramEnv env(Dir());
        QProcess p;
        p.setProcessEnvironment(env.Env());
        p.start(QDir(BinDir()).filePath("closing_worker"), {job, QString::number(c.column), c.typed});
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && p.state() != QProcess::NotRunning && !out.contains('\n')) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
        }
        ASSERT_TRUE(out.startsWith("READY ")) << out.toStdString() << p.readAllStandardError().toStdString();
        const int sheet = out.mid(6).trimmed().toInt();
        EXPECT_EQ(Terminate(p), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("Jobs.mdb"));
        EXPECT_EQ(db.SelectValue(QString("SELECT %1 FROM Sheet_Data WHERE SheetID = ? AND TeileID = 8").arg(c.field), {sheet})
                      .toString(),
                  c.stored)
            << err.toStdString();
        if (!c.said.isEmpty())
            EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
    }
}

TEST_F(ProcessTest, DisplayRule)
{
    CProgramEnv env(Dir());
    for (const char* v : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KESTRIN_HEADLESS" })
        env.Env().remove(v);
    const QStringList profileBefore = ReadTextLines(Path("Orvik/Kestrin.ini"));
    const CProgramRun plain = env.Run(Program(), {}, false);
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.err.trimmed(), "Kestrin needs a display: set DISPLAY or WAYLAND_DISPLAY, or start it under xvfb-run.");
    EXPECT_EQ(ReadTextLines(Path("Orvik/Kestrin.ini")), profileBefore);

    env.Env().insert("KESTRIN_HEADLESS", "1");
    const CProgramRun headless = env.Run(Program());
    EXPECT_TRUE(headless.shown) << qPrintable(headless.err);
    EXPECT_EQ(headless.exitCode, 0);

    // A print start needs no display either (it stops at its missing print module).
    env.Env().remove("KESTRIN_HEADLESS");
    const CProgramRun print = env.Run(Program(), { "/p", "a.kdf" }, false);
    EXPECT_FALSE(print.err.contains("needs a display")) << qPrintable(print.err);
    EXPECT_TRUE(print.err.contains(_str(1253).section('\n', 0, 0))) << qPrintable(print.err);
}

TEST_F(ProcessTest, CommandLinePrinting)
{
    // A program folder with Argolet (the test module) beside the program.
    const QStringList files = { "Kestrin_ENU.lng", "Kestrin_DEU.lng", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img" };
    const QString program = CopyProgramFiles(BinDir(), Path("prog"), files);
    ASSERT_TRUE(QFile::copy(QDir(BinDir()).filePath("Argoprobe.so"), Path("prog/Argolet.so")));
    WriteMachineString("Probe", "Log", Path("print.log"));
    CProgramEnv env(Dir());
    env.Env().remove("KESTRIN_HEADLESS");
    env.Env().remove("QT_QPA_PLATFORM");
    env.Env().remove("DISPLAY");
    env.Env().remove("WAYLAND_DISPLAY");

    const CProgramRun print = env.Run(program, { "/p", "a.kdf" }, false);
    EXPECT_EQ(print.exitCode, 0) << qPrintable(print.err);
    EXPECT_FALSE(print.shown);
    const CProgramRun printTo = env.Run(program, { "/pt", "a b.kdf", "P", "D", "O" }, false);
    EXPECT_EQ(printTo.exitCode, 0) << qPrintable(printTo.err);
    EXPECT_EQ(ReadTextLines(Path("print.log")),
              (QStringList{ "FilePrint(0, \"/p a.kdf\")", "FilePrintTo(0, \"/pt \"a b.kdf\" P D O\")" }));

    // A box during the print answers itself and goes to standard error.
    WriteMachineInt("Config", "Open Catalog", 0);
    const CProgramRun boxed = env.Run(program, { "/p", "a.kdf" }, false);
    EXPECT_EQ(boxed.exitCode, 0);
    EXPECT_TRUE(boxed.err.contains(_str(1022))) << qPrintable(boxed.err);

    // Without Argolet: 1253; an Argolet without FilePrint: 1426.
    QFile::remove(Path("prog/Argolet.so"));
    const CProgramRun missing = env.Run(program, { "/p", "a.kdf" }, false);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(Path("prog/Argolet.so"))) << qPrintable(missing.err);
    ASSERT_TRUE(QFile::copy(QDir(BinDir()).filePath("Hostprobe.so"), Path("prog/Argolet.so")));
    const CProgramRun noExport = env.Run(program, { "/p", "a.kdf" }, false);
    EXPECT_EQ(noExport.exitCode, 1);
    EXPECT_TRUE(noExport.err.contains("\"FilePrint\"")) << qPrintable(noExport.err);
}

} // namespace
