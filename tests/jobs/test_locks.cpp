// Sheet locks in one program: the lock follows the sheet a set stands on, several sets share a
// sheet's row, another workstation's row makes a sheet read-only, locking can be switched off,
// and the workstation id.
#include "JobsTestEnv.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/OrderInfo.h"
#include "platform/Workstation.h"

#include <QDir>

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

TEST_P(LocksTest, RowHoldsWorkstationAndLoginName)
{
    CLocksSet locks;
    ASSERT_TRUE(locks.Lock(7));
    const CDbRows rows = Db().Select("SELECT HWID, \"User\" FROM Locks WHERE SheetID = 7");
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.Value(0, 0).toString(), QString("def"));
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
    const quint32 id = GetWorkstationID();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetWorkstationID(), id);
    StartSettings();   // a new run of the settings: still this run's id, and no second message
    EXPECT_EQ(GetWorkstationID(), id);
    EXPECT_EQ(GetHeadlessUI()->CountOf(CUiCall::Box), 1);
}

KESTRIN_DB_ENGINES(LocksTest);
