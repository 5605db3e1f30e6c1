// Sheet locks in one program: the lock follows the sheet a set stands on, several sets share a
// sheet's row, another workstation's row makes a sheet read-only, locking can be switched off,
// and the workstation id. The locks of a program that was killed are taken over; those whose
// claim cannot be looked at stay.
#include "JobsTestEnv.h"
#include "ForeignHold.h"
#include "SheetTestEnv.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/OrderInfo.h"
#include "platform/Language.h"
#include "platform/db/DbLockWait.h"
#include "platform/Workstation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

class LocksTest : public CJobsEngineTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        if (HasFatalFailure())
            return;
        MakeJobs();
        BeWorkstation("def");
    }
    qint64 LockRows(int sheetId) { return Count("Locks", "SheetID = ?", {sheetId}); }
    void ForeignLock(int sheetId, const QString& hwid = "abc", const QString& user = "someone")
    {
        Exec("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES (?, ?, ?)", {hwid, user, sheetId});
    }
    QString Holder(int sheetId) { return Value("SELECT HWID FROM Locks WHERE SheetID = ?", {sheetId}).toString(); }
    // What the user is told of a lock taken over from `hwid` (without its mark).
    QString TakenOver(int sheetId, const QString& user, const QString& hwid)
    {
        return FormatStr(61000, Value("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?", {sheetId}).toString(), user, hwid);
    }
    // A program of another workstation that holds sheets A and B until it is told to end (or
    // killed); its workstation text.
    QString HoldInAnotherProgram(QProcess& worker)
    {
        if (!StartWorkstation(worker, 2, QDir(BinDir()).filePath("jobs_worker"),
                              {"0", "0", QString::number(kSheetA), QString::number(kSheetB)}))
            return QString();
        QString out;
        while (!out.contains("READY") && worker.waitForReadyRead(20000))
            out += QString::fromUtf8(worker.readAllStandardOutput());
        const bool held = out.contains(QStringLiteral("LOCK %1 1").arg(kSheetB));
        EXPECT_TRUE(held) << out.toStdString();
        return held ? out.section("HWID ", 1).section('\n', 0, 0).trimmed() : QString();
    }
    QStringList Errors() const
    {
        QStringList texts;
        for (const CUiCall& c : GetHeadlessUI()->CallsOf(CUiCall::Error))
            texts << c.text;
        return texts;
    }
};

TEST_P(LocksTest, AnotherWorkstationsRow)
{
    ForeignLock(5);
    CLocksSet locks;
    EXPECT_FALSE(locks.Lock(5));
    EXPECT_TRUE(locks.IsLockedElsewhere(5));
    EXPECT_EQ(locks.WhoLocked(5), QString("someone"));
    EXPECT_FALSE(locks.IsLockedElsewhere(6));
    EXPECT_EQ(locks.WhoLocked(6), QString());

    // The row's own workstation gets it back without a second row.
    BeWorkstation("abc");
    EXPECT_TRUE(locks.Lock(5));
    EXPECT_FALSE(locks.IsLockedElsewhere(5));
    EXPECT_EQ(LockRows(5), 1);
}

// The row holds the workstation, marked "+" for the claim that stands behind it, and the login.
TEST_P(LocksTest, RowHoldsWorkstationAndLoginName)
{
    CLocksSet locks;
    ASSERT_TRUE(locks.Lock(7));
    const CDbRows rows = Db().Select("SELECT HWID, \"User\" FROM Locks WHERE SheetID = 7");
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.Value(0, 0).toString(), QString("def+"));
    EXPECT_EQ(rows.Value(0, 1).toString(), GetLoginName());
    EXPECT_LE(GetLoginName().size(), 50);
    locks.Unlock(7);
    EXPECT_EQ(LockRows(7), 0);
}

TEST_P(LocksTest, LockingOff)
{
    ASSERT_TRUE(WriteMachineInt("Config", "Use Locking", 0));
    ForeignLock(kSheetA);
    CLocksSet locks;
    EXPECT_TRUE(locks.Lock(9));
    EXPECT_FALSE(locks.IsLockedElsewhere(kSheetA));
    EXPECT_FALSE(locks.IsJobLocked(kJob));
    EXPECT_EQ(locks.WhoLocked(kSheetA), QString());

    CSheetsSet sheets;
    sheets.Open();
    sheets.MoveFirst();
    EXPECT_EQ(sheets.m_SheetID, int(kSheetA));
    EXPECT_FALSE(sheets.IsReadOnly(true));
    EXPECT_FALSE(sheets.IsLockedByUser());
    locks.UnlockAll();
    EXPECT_EQ(Count("Locks"), 1);   // only the foreign row, never one of ours
}

TEST_P(LocksTest, UnlockAllRemovesOnlyOwnRows)
{
    ForeignLock(1);
    ForeignLock(2, "123", "other");
    CLocksSet locks;
    ASSERT_TRUE(locks.Lock(3));
    ASSERT_TRUE(locks.Lock(4));
    Exec("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('def', 'crash', 8)");   // a crash's leftover
    locks.UnlockAll();
    EXPECT_EQ(Count("Locks"), 2);
    EXPECT_EQ(Count("Locks", "HWID = 'def'"), 0);
}

// The start and end of a program also clear the rows other workstations left behind: marked, and
// nobody holds their claim. A marked row of a program that runs stays, and so does a row without
// the mark, whose claim cannot be told.
TEST_P(LocksTest, UnlockAllClearsRowsLeftBehindByOtherWorkstations)
{
    QProcess worker;
    const QString running = HoldInAnotherProgram(worker);   // sheets A and B
    ASSERT_FALSE(running.isEmpty());
    ForeignLock(kSheetC, "abc+", "Meier");   // its program ended
    ForeignLock(7, "abc", "Meier");          // no claim stood behind it
    GetHeadlessUI()->Reset();
    GetHeadlessUI()->SetSilent(true);
    CLocksSet().UnlockAll();
    EXPECT_EQ(Count("Locks", "HWID = ?", {running + "+"}), 2);
    EXPECT_EQ(LockRows(kSheetC), 0);
    EXPECT_EQ(Holder(7), QString("abc"));
    EXPECT_EQ(Errors(), QStringList());
    worker.write("check\nend\n");
    worker.closeWriteChannel();
    EXPECT_TRUE(worker.waitForFinished(20000));
}

TEST_P(LocksTest, JobLockedElsewhere)
{
    CLocksSet locks;
    EXPECT_FALSE(locks.IsJobLocked(kJob));
    ASSERT_TRUE(locks.Lock(kSheetB));
    EXPECT_FALSE(locks.IsJobLocked(kJob));   // our own lock
    ForeignLock(kSheetC);
    EXPECT_TRUE(locks.IsJobLocked(kJob));
    EXPECT_FALSE(locks.IsJobLocked(4711));
}

// A table that cannot be read gates editing and deletion: "locked".
TEST_P(LocksTest, UnreadableTableCountsAsLocked)
{
    Exec("DROP TABLE Locks");
    CLocksSet locks;
    EXPECT_TRUE(locks.IsLockedElsewhere(kSheetA));
    EXPECT_TRUE(locks.IsJobLocked(kJob));
    EXPECT_FALSE(locks.Lock(kSheetA));
    EXPECT_FALSE(GetHeadlessUI()->ErrorText().isEmpty());
}

// The lock follows the sheet a set stands on: the new one is taken before the old one goes,
// a failed find keeps both, and Close lets go.
TEST_P(LocksTest, LockFollowsTheSet)
{
    CSheetsSet sheets;
    sheets.m_strSort = "SheetID";
    sheets.Open();
    EXPECT_EQ(Count("Locks"), 0);   // Open takes no lock
    sheets.MoveFirst();
    EXPECT_EQ(sheets.HeldSheet(), int(kSheetA));
    EXPECT_EQ(LockRows(kSheetA), 1);

    sheets.MoveNext();
    EXPECT_EQ(LockRows(kSheetA), 0);
    EXPECT_EQ(LockRows(kSheetB), 1);

    EXPECT_EQ(sheets.FindFirst("SheetID = ?", {4711}), 0);
    EXPECT_EQ(sheets.m_SheetID, int(kSheetB));
    EXPECT_EQ(LockRows(kSheetB), 1);

    EXPECT_EQ(sheets.FindFirst("Sheet_Title = ?", {"sheet c"}), 1);   // NOCASE
    EXPECT_EQ(LockRows(kSheetB), 0);
    EXPECT_EQ(LockRows(kSheetC), 1);

    sheets.MoveNext();   // EOF: nothing held
    EXPECT_TRUE(sheets.IsEOF());
    EXPECT_EQ(Count("Locks"), 0);

    sheets.MoveLast();
    sheets.MovePrev();
    EXPECT_EQ(LockRows(kSheetB), 1);
    sheets.SetBookmark(sheets.GetBookmark());
    EXPECT_EQ(LockRows(kSheetB), 1);
    sheets.Close();
    EXPECT_EQ(Count("Locks"), 0);
}

// A sheet that another workstation holds: the set stands on it read-only and names the user.
TEST_P(LocksTest, ForeignSheetIsReadOnly)
{
    ForeignLock(kSheetA, "abc", "Meier");
    CSheetsSet sheets;
    sheets.Open();
    sheets.MoveFirst();
    EXPECT_EQ(sheets.m_SheetID, int(kSheetA));
    EXPECT_EQ(sheets.HeldSheet(), 0);
    EXPECT_FALSE(sheets.IsReadOnly(false));
    EXPECT_TRUE(sheets.IsReadOnly(true));
    EXPECT_TRUE(sheets.IsLockedByUser());
    EXPECT_EQ(sheets.WhoLockedSheet(), QString("Meier"));

    // The other workstation lets go: still read-only here until the set moves onto it again,
    // because this set never took its lock.
    Exec("DELETE FROM Locks");
    EXPECT_TRUE(sheets.IsReadOnly(true));
    sheets.MoveFirst();
    EXPECT_FALSE(sheets.IsReadOnly(true));
    EXPECT_EQ(LockRows(kSheetA), 1);
}

// A job window's set stands on sheet S. Other sets of the same program scan the job, check it,
// and delete an order of S: the window's lock row stays until its own set closes.
TEST_P(LocksTest, OtherSetsOfTheProgramKeepTheWindowsLock)
{
    auto window = std::make_unique<CSheetsSet>();
    window->Open();
    ASSERT_EQ(window->FindFirst("SheetID = ?", {int(kSheetB)}), 1);
    ASSERT_EQ(LockRows(kSheetB), 1);

    {
        CSheetsSet scan;
        scan.m_strFilter = "JobID = ?";
        scan.m_params = {int(kJob)};
        scan.Open();
        for (scan.MoveFirst(); !scan.IsEOF(); scan.MoveNext()) {
        }
        scan.Close();
    }
    EXPECT_EQ(LockRows(kSheetB), 1);

    CJobsSet jobs;
    jobs.Open();
    ASSERT_TRUE(jobs.FindJob("TEST A"));
    EXPECT_TRUE(jobs.IsReadOnly());   // B and C carry status bits
    EXPECT_EQ(LockRows(kSheetB), 1);

    COrderInfo orders;
    EXPECT_TRUE(orders.DeleteOrder(1001, false));
    EXPECT_EQ(LockRows(kSheetB), 1);
    EXPECT_EQ(Count("Locks"), 1);

    window->Close();
    EXPECT_EQ(Count("Locks"), 0);
    window.reset();
}

// Sets that are destroyed without Close give their locks back.
TEST_P(LocksTest, DestroyedSetGivesBackItsLock)
{
    {
        CSheetsSet sheets;
        sheets.Open();
        sheets.MoveFirst();
        EXPECT_EQ(Count("Locks"), 1);
    }
    EXPECT_EQ(Count("Locks"), 0);
}

// The workstation id: one settings file gives one id, run after run; another file another.
TEST_P(LocksTest, WorkstationIdPerSettingsFile)
{
    const QString first = Path("first.ini"), second = Path("second.ini");
    auto idFor = [](const QString& file) {
        qputenv("KESTRIN_MACHINE_SETTINGS", file.toUtf8());
        StartSettings();
        return GetWorkstationID();
    };
    const quint32 a = idFor(first);
    const quint32 a2 = idFor(first);
    const quint32 b = idFor(second);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);

    qputenv("KESTRIN_MACHINE_SETTINGS", first.toUtf8());
    StartSettings();
    const QString stored = GetMachineString("Config", "Workstation ID", "");
    EXPECT_EQ(stored.size(), 8);
    EXPECT_EQ(MakeWorkstationID(stored, QSysInfo::machineHostName(), GetLoginName()), a);
    // Another user or host on the same installation is another workstation.
    EXPECT_NE(MakeWorkstationID(stored, QSysInfo::machineHostName(), "someone-else"), a);
    EXPECT_NE(MakeWorkstationID(stored, "another-host", GetLoginName()), a);

}

// A settings file that cannot be written: message 1419 once, and the id made holds for the run.
TEST_P(LocksTest, WorkstationIdWhenSettingsCannotBeWritten)
{
    {
        QFile blocker(Path("notadir"));   // a file where the settings' folder would be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    qputenv("KESTRIN_MACHINE_SETTINGS", Path("notadir/machine.ini").toUtf8());
    StartSettings();
    GetHeadlessUI()->Reset();
    GetHeadlessUI()->SetSilent(true);
    GetHeadlessUI()->SetSilent(true);
    const quint32 id = GetWorkstationID();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetWorkstationID(), id);
    StartSettings();   // a new run of the settings: still this run's id, and no second message
    EXPECT_EQ(GetWorkstationID(), id);
    EXPECT_EQ(GetHeadlessUI()->CountOf(CUiCall::Box), 1);
}

// Rows no running program stands behind: one marked "+" was written by a program that held the
// sheet's claim, which ended with the program, and is taken over with a word to the user; one
// without the mark (a program that took no claim) stays another workstation's.
TEST_P(LocksTest, ALockWhoseClaimNobodyHoldsIsTakenOverOneWithoutAClaimStays)
{
    const struct {
        const char* name;
        const char* hwid;
        bool takenOver;
    } cases[] = {
        {"marked, and nobody holds its claim", "abc+", true},
        {"without the mark", "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM Locks");
        GetHeadlessUI()->Reset();
        GetHeadlessUI()->SetSilent(true);
        ForeignLock(kSheetA, c.hwid, "Meier");
        CLocksSet locks;
        EXPECT_EQ(locks.IsLockedElsewhere(kSheetA), !c.takenOver);
        EXPECT_EQ(locks.IsJobLocked(kJob), !c.takenOver);
        EXPECT_EQ(locks.Lock(kSheetA), c.takenOver);
        EXPECT_EQ(Holder(kSheetA), c.takenOver ? QString("def+") : QString(c.hwid));
        EXPECT_EQ(Errors(), c.takenOver ? QStringList{TakenOver(kSheetA, "Meier", "abc")} : QStringList());
    }
}

// A second program (another workstation) holds two sheets and is killed: while it ran both were
// locked there; afterwards each is taken over when it is locked here, and the user hears of each.
TEST_P(LocksTest, SheetsOfAKilledProgramAreTakenOver)
{
    QProcess worker;
    const QString hwid = HoldInAnotherProgram(worker);
    ASSERT_FALSE(hwid.isEmpty());
    ASSERT_EQ(Holder(kSheetA), hwid + "+");

    CLocksSet locks;
    EXPECT_TRUE(locks.IsLockedElsewhere(kSheetA));
    EXPECT_TRUE(locks.IsJobLocked(kJob));
    EXPECT_FALSE(locks.Lock(kSheetB));

    worker.kill();
    ASSERT_TRUE(worker.waitForFinished(20000));
    ASSERT_TRUE(ClaimsConnectionGone(hwid));
    EXPECT_EQ(Count("Locks", "HWID = ?", {hwid + "+"}), 2);   // the rows stay until taken over
    EXPECT_FALSE(locks.IsLockedElsewhere(kSheetA));
    EXPECT_FALSE(locks.IsJobLocked(kJob));
    GetHeadlessUI()->Reset();
    GetHeadlessUI()->SetSilent(true);
    EXPECT_TRUE(locks.Lock(kSheetA));
    EXPECT_TRUE(locks.Lock(kSheetB));
    EXPECT_EQ(Count("Locks", "HWID = 'def+'"), 2);
    EXPECT_EQ(Errors(), (QStringList{TakenOver(kSheetA, GetLoginName(), hwid), TakenOver(kSheetB, GetLoginName(), hwid)}));
    locks.Unlock(kSheetA);
    locks.Unlock(kSheetB);
    EXPECT_EQ(Count("Locks"), 0);
    if (OnServer())   // and the claims went with the rows
        EXPECT_EQ(m_pg->PsqlValue(QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                                                 "WHERE l.locktype = 'advisory' AND a.application_name = 'Kestrin %1 claims'")
                                      .arg(GetWorkstationID(), 0, 16)),
                  QString("0"));
}

// The server ends the connection that holds a running program's claims (a restart, an outage): the
// program connects again and takes them again, so that its sheets stay its own. Every judgement
// made at that moment, whether a sheet of its job is held (before the job is deleted), whether a
// sheet is held (before it is shown writable or an order is cancelled) and the lock itself, waits
// long enough to see the claim back, and finds the sheet held.
TEST_P(LocksTest, ClaimsOfARunningProgramAreTakenAgainWhenItsConnectionGoes)
{
    if (!OnServer())
        GTEST_SKIP() << "a claim on files goes only with its process";
    QProcess worker;
    const QString hwid = HoldInAnotherProgram(worker);
    ASSERT_FALSE(hwid.isEmpty());
    const QString claims = QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                                          "WHERE l.locktype = 'advisory' AND a.application_name = 'Kestrin %1 claims'")
                               .arg(hwid);
    const QString connection =
        QStringLiteral("SELECT pid FROM pg_stat_activity WHERE application_name = 'Kestrin %1 claims'").arg(hwid);
    ASSERT_EQ(m_pg->PsqlValue(claims), QString("2"));

    CLocksSet locks;
    const struct {
        const char* name;
        std::function<bool()> held;
    } judgements[] = {
        {"a sheet of the job is held", [&] { return locks.IsJobLocked(kJob); }},
        {"the sheet is held", [&] { return locks.IsLockedElsewhere(kSheetB); }},
        {"the sheet cannot be locked", [&] { return !locks.Lock(kSheetA); }},
    };
    for (const auto& j : judgements) {
        SCOPED_TRACE(j.name);
        const QString before = m_pg->PsqlValue(connection);
        ASSERT_EQ(m_pg->PsqlValue(QStringLiteral("SELECT pg_terminate_backend(%1, 20000)").arg(before)), QString("t"));
        EXPECT_TRUE(j.held());
        EXPECT_EQ(Holder(kSheetA), hwid + "+");
        EXPECT_EQ(m_pg->PsqlValue(claims), QString("2"));
        EXPECT_NE(m_pg->PsqlValue(connection), before);   // taken again on a new connection
    }
    worker.write("check\nend\n");
    worker.closeWriteChannel();
    EXPECT_TRUE(worker.waitForFinished(20000));
}

// Where the claims' file cannot be made beside the jobs file (here a folder stands in its place)
// no claim can be looked at: a marked row of another workstation stays locked, this program's
// row goes without the mark, and the user hears why once.
TEST_P(LocksTest, WithoutTheClaimsFileNoLockIsTakenOver)
{
    KESTRIN_FILE_ONLY("the claims' file lies beside the jobs file");
    ASSERT_TRUE(QDir(Dir()).mkdir("kestrin-claims"));
    ForeignLock(kSheetA, "abc+", "Meier");
    GetHeadlessUI()->Reset();
    GetHeadlessUI()->SetSilent(true);
    CLocksSet locks;
    EXPECT_TRUE(locks.IsLockedElsewhere(kSheetA));
    EXPECT_FALSE(locks.Lock(kSheetA));
    EXPECT_TRUE(locks.Lock(kSheetB));
    EXPECT_TRUE(locks.Lock(kSheetC));
    EXPECT_EQ(Holder(kSheetA), QString("abc+"));
    EXPECT_EQ(Holder(kSheetB), QString("def"));
    const QString file = QDir(QFileInfo(Dir()).canonicalFilePath()).filePath("kestrin-claims");
    EXPECT_EQ(Errors(), QStringList{FormatStr(61002, file + ": Is a directory")});
}

KESTRIN_DB_ENGINES(LocksTest);

// Programs of several workstations on one folder (on the server: one database), each a process
// of its own with its own machine settings and temporary folder: every program ended, no lock row
// of theirs is left (the sqlite3 shell reads the file), and what a user was told holds the
// program's own words only, never the inner words of the database layer.
class ProgramLocks : public CSheetEngineTest {
protected:
    enum : int { kFirstSheet = 3000700, kFirstRow = 3200100 };

    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        if (!HasFatalFailure())
            WriteShapesFile();
    }

    // production_worker as workstation n: the test's machine settings with a workstation id of
    // its own, a temporary folder of its own; true once the line beginning with marker came.
    bool StartStation(QProcess& p, int n, const QStringList& args, QByteArray* out, const QByteArray& marker = "STARTED")
    {
        const QString settings = Path(QStringLiteral("station%1.ini").arg(n));
        QFile::remove(settings);
        CIniFile ini;
        if (!QFile::copy(MachineSettingsFile(), settings) || !ini.Load(settings))
            return false;
        ini.Write(QStringLiteral("Config"), QStringLiteral("Workstation ID"), QStringLiteral("5%1").arg(n, 7, 10, QLatin1Char('0')));
        if (!ini.Save(settings))
            return false;
        const QString temp = Path(QStringLiteral("tmp%1").arg(n));
        QDir().mkpath(temp);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRIN_MACHINE_SETTINGS"), settings);
        env.insert(QStringLiteral("TMPDIR"), temp);
        p.setProcessEnvironment(env);
        return StartWorker(p, args, out, marker);
    }

    bool Hold(CForeignHold& other)
    {
        return OnServer() ? other.HoldServer(m_pg->Server(), m_pg->Name()) : other.HoldFile(JobsPath());
    }

    // How many lock rows an outside reader finds (the sqlite3 shell on files).
    QString LockRows(const QString& where = QStringLiteral("1 = 1"))
    {
        const QString sql = QStringLiteral("SELECT count(*) FROM Locks WHERE %1").arg(where);
        if (OnServer())
            return Db().SelectValue(sql).toString();
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {JobsPath(), sql});
        EXPECT_TRUE(shell.waitForFinished(20000));
        return QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError()).trimmed();
    }

    // What the worker told its user, once it ended (its TOLD line).
    static QString Told(const QByteArray& out)
    {
        const int at = out.lastIndexOf("TOLD ");
        return at < 0 ? QString() : QString::fromLocal8Bit(out.mid(at + 5)).section(QLatin1Char('\n'), 0, 0);
    }
    // Texts the user is told hold none of the inner words of the database layer or its engines.
    static void ExpectOwnWords(const QString& told)
    {
        for (const char* inner : {"inside a transaction", "database is locked", "lock timeout", "disk I/O error",
                                  "SQL statements in progress"})
            EXPECT_FALSE(told.contains(QLatin1String(inner), Qt::CaseInsensitive)) << inner << ": " << told.toStdString();
    }
};

// Eight production runs started at one moment, each on a sheet of its own of 20 ducts, on plates
// for four of them: the others are refused and cleaned up.
TEST_P(ProgramLocks, EightRunsAtOnceLeaveNoLockAndNoInnerWords)
{
    constexpr int kRuns = 8, kRows = 20;
    for (int n = 0; n < kRuns; ++n)
        AddCopiedSheet(kFirstSheet + n, QStringLiteral("L%1").arg(n), {kR1}, kRows, kFirstRow + 100 * n);
    m_dbReset();
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("UPDATE Plates SET Amount = 28");   // a duct takes a third of a plate: 4 runs
    }
    const QString gate = Path("gate");
    std::vector<std::unique_ptr<QProcess>> workers;
    QList<QByteArray> outputs;
    for (int n = 0; n < kRuns; ++n) {
        workers.push_back(std::make_unique<QProcess>());
        QByteArray out;
        EXPECT_TRUE(StartStation(*workers.back(), n, {"Test A", QStringLiteral("L%1").arg(n), "1", Path("shapes.ini"), "gate", gate}, &out))
            << workers.back()->readAllStandardError().toStdString();
        outputs << out;
    }
    {
        QFile open(gate);
        EXPECT_TRUE(open.open(QIODevice::WriteOnly));
    }
    int done = 0;
    for (int i = 0; i < kRuns; ++i) {
        QProcess& p = *workers[size_t(i)];
        EXPECT_TRUE(p.waitForFinished(180000)) << i;
        outputs[i] += p.readAllStandardOutput();
        SCOPED_TRACE(outputs[i].toStdString() + p.readAllStandardError().toStdString());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), outputs[i].contains("DONE ") ? 0 : 1);
        done += outputs[i].contains("DONE ") ? 1 : 0;
        const QString told = Told(outputs[i]);
        EXPECT_FALSE(told.isEmpty());
        ExpectOwnWords(told);
    }
    EXPECT_GT(done, 0);
    EXPECT_EQ(LockRows(), QString("0"));
}

// A program whose wait for another program's lock ran out lets go of its sheet as it ends, while
// the other program holds the database (the sqlite3 shell, psql) for a while longer. Its releases
// (the sheet's as the job closes, then the program's at its end) each wait their full time for
// the lock: the row is gone once the program has ended. Held longer than both waits, the row is
// left behind without a holder (marked, its claim free), and the next start of a program of
// another workstation removes it.
TEST_P(ProgramLocks, ARowsReleaseWaitsForTheWriteLockAndOneLeftBehindGoesAtTheNextStart)
{
    const struct {
        const char* name;
        int heldAfterClose;
        bool goneAtEnd;
    } cases[] = {
        {"the lock ends within the wait", 2000, true},
        {"the lock outlasts the waits", 2 * kDbLockWaitMs + 3000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess first;
        QByteArray out;
        ASSERT_TRUE(StartStation(first, 1, {"--edit", "Test A"}, &out, "OPENED")) << out.toStdString();
        const int rows = int(Count("Sheet_Data", "SheetID = ?", {int(kS2)}));
        m_dbReset();
        ASSERT_EQ(AskWorker(first, "show S2", &out), QStringLiteral("SHOWN 0 %1").arg(rows));
        ASSERT_EQ(LockRows(), QString("1"));
        ASSERT_EQ(LockRows(QStringLiteral("SheetID = %1 AND HWID LIKE '%+'").arg(int(kS2))), QString("1"));
        {
            CForeignHold other;
            ASSERT_TRUE(Hold(other)) << other.Said().toStdString();
            // A row typed meets the lock: the program's wait runs out, the row stays unsaved.
            EXPECT_EQ(AskWorker(first, "type 1 1500", &out), QStringLiteral("TYPED %1").arg(rows + 1));
            EXPECT_EQ(AskWorker(first, "state", &out), QStringLiteral("STATE 0 %1 1").arg(rows + 1));
            first.write("close\n");
            first.waitForBytesWritten(5000);
            QThread::msleep(c.heldAfterClose);
        }
        ASSERT_TRUE(first.waitForFinished(30000));
        out = first.readAllStandardOutput();
        const QString told = Told(out);
        ExpectOwnWords(told);
        EXPECT_EQ(LockRows(), c.goneAtEnd ? QString("0") : QString("1")) << told.toStdString();
        if (c.goneAtEnd)
            continue;
        // The next program of another workstation: gone at its start, before it opened anything
        // of the sheet (it shows sheet S1).
        QProcess next;
        ASSERT_TRUE(StartStation(next, 2, {"--edit", "Test A"}, &out, "OPENED")) << out.toStdString();
        EXPECT_EQ(LockRows(QStringLiteral("SheetID = %1").arg(int(kS2))), QString("0"));
        EXPECT_EQ(AskWorker(next, "close", &out), QString("CLOSED"));
        ASSERT_TRUE(next.waitForFinished(30000));
        EXPECT_EQ(Told(out + next.readAllStandardOutput()), QString());
        EXPECT_EQ(LockRows(), QString("0"));
    }
}

// The clean-up of a refused run while another program holds the jobs database: it opens nothing
// inside its transaction, and the user hears of the lock in the program's own words.
TEST_P(ProgramLocks, TheCleanUpOpensNothingInsideItsTransaction)
{
    KESTRIN_FILE_ONLY("the jobs file itself is held: its attachment reads it");
    m_dbReset();
    CForeignHold other;
    ASSERT_TRUE(Hold(other)) << other.Said().toStdString();
    UI()->Reset();
    EXPECT_FALSE(GetFactory()->CleanProduction(1001, true));
    const QStringList errors = Errors();
    ASSERT_FALSE(errors.isEmpty());
    ExpectOwnWords(errors.join('\n'));
    EXPECT_TRUE(errors.join('\n').contains(FormatStr(61053, QDir::toNativeSeparators(QFileInfo(JobsPath()).canonicalFilePath()))))
        << errors.join('\n').toStdString();
}

KESTRIN_DB_ENGINES(ProgramLocks);
