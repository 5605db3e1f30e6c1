// Deleting sheets, jobs and orders: what goes, what stays and what the job keeps count of.
#include "JobsTestEnv.h"
#include "jobs/JobsSets.h"
#include "jobs/OrderInfo.h"
#include "platform/Language.h"

// Deletes sheets, jobs and orders through their sets and checks which rows go, which stay and what
// the job record says afterwards. Two things keep a sheet: status bits and a lock held by another
// workstation. The tests therefore set Stat and Locks by SQL before they open the sets, and act as
// workstation "def" where a foreign lock from "abc" matters. Job() reads the stored job for the
// sheet tests, while the order tests start from a SetUp that has already built the data.
class DeletesTest : public CJobsEngineTestEnv {
protected:
    // The job as stored. jobs is 1 while the row exists; 0 means it was deleted, and the other
    // fields are then 0 too.
    struct JobState {
        qint64 jobs;
        int sheets;
        double kanal, form;
    };
    JobState Job()
    {
        const CDbRows r = Db().Select("SELECT Sheets, qmKanal, qmForm FROM Jobs WHERE JobID = 3000001");
        // A deleted job is an expected outcome here, so a missing row gives zeros and values are
        // not read from an empty result.
        if (r.IsEmpty())
            return {0, 0, 0, 0};
        return {1, r.Value(0, 0).toInt(), r.Value(0, 1).toDouble(), r.Value(0, 2).toDouble()};
    }
};

// Deleting a sheet takes its values off the job's stored ones. Sheet B carries 5 and 1, so 15 and
// 3 become 10 and 2. If the sheet's or the job's totals are -1, the job's totals stay as they are,
// since subtracting would make up a number.
TEST_P(DeletesTest, SheetWithJobBookkeeping)
{
    struct Case {
        const char* name;
        const char* setup;       // statements separated by ';'
        int sheet;               // the sheet deleted
        bool keepJob;
        bool deleted;
        JobState job;            // afterwards
    } const cases[] = {
        {"the second of two sheets", "DELETE FROM Sheets WHERE SheetID = 3000003; UPDATE Sheets SET Stat = 0; "
                                     "UPDATE Jobs SET Sheets = 2, qmKanal = 15, qmForm = 3",
         kSheetB, false, true, {1, 1, 10, 2}},
        {"a sheet with unknown totals leaves the job's totals",
         "DELETE FROM Sheets WHERE SheetID = 3000003; UPDATE Sheets SET Stat = 0, qmKanal = -1, qmForm = -1 WHERE SheetID = 3000002; "
         "UPDATE Jobs SET Sheets = 2, qmKanal = 15, qmForm = 3",
         kSheetB, false, true, {1, 1, 15, 3}},
        {"a job with unknown totals keeps them unknown",
         "DELETE FROM Sheets WHERE SheetID = 3000003; UPDATE Sheets SET Stat = 0; UPDATE Jobs SET Sheets = 2, qmKanal = -1, qmForm = -1",
         kSheetB, false, true, {1, 1, -1, -1}},
        {"the last sheet takes the job along", "DELETE FROM Sheets WHERE SheetID <> 3000001", kSheetA, false, true, {0, 0, 0, 0}},
        {"the last sheet with keepJob", "DELETE FROM Sheets WHERE SheetID <> 3000001; UPDATE Jobs SET Sheets = 1, qmKanal = 10, qmForm = 2",
         kSheetA, true, true, {1, 0, 0, 0}},
        {"a stale count does not keep the job", "DELETE FROM Sheets WHERE SheetID <> 3000001; UPDATE Jobs SET Sheets = 5",
         kSheetA, false, true, {0, 0, 0, 0}},
        {"a stale count of 1 does not delete a job with sheets",
         "UPDATE Sheets SET Stat = 0; UPDATE Jobs SET Sheets = 1", kSheetA, false, true, {1, 0, 9, 1.5}},
        {"an invoiced sheet stays", "UPDATE Sheets SET Stat = 128 WHERE SheetID = 3000001", kSheetA, false, false, {1, 3, 19, 3.5}},
        {"an ordered and invoiced sheet stays", "", kSheetC, false, false, {1, 3, 19, 3.5}},
        {"a sheet another workstation has open stays",
         "INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'Meier', 3000001)", kSheetA, false, false, {1, 3, 19, 3.5}},
    };
    // Whether the job goes along is decided by the sheets that exist, not by the stored count.
    // With a stale count of 1, deleting A stores 0 and 19 - 10 = 9, yet the job stays because B
    // and C are still there; with a stale 5 it goes, as no sheet is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeJobs();
        // Gives this session an identity other than 'abc', so that the lock some cases insert
        // counts as another workstation's.
        BeWorkstation("def");
        for (const QString& s : QString(c.setup).split(';', Qt::SkipEmptyParts))
            Exec(s);
        // Counted before the delete, because a refused delete must leave exactly these rows, and
        // the rows of other sheets must not change in either case.
        const qint64 rows = Count("Sheet_Data", "SheetID = ?", {c.sheet});
        const qint64 otherRows = Count("Sheet_Data") - rows;

        CJobsSet job;
        job.Open();
        ASSERT_TRUE(job.FindJob(int(kJob)));
        CSheetsSet sheets;
        sheets.Open();
        ASSERT_EQ(sheets.FindFirst("SheetID = ?", {c.sheet}), 1);
        EXPECT_EQ(sheets.Delete(&job, c.keepJob), c.deleted);

        EXPECT_EQ(Count("Sheets", "SheetID = ?", {c.sheet}), c.deleted ? 0 : 1);
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {c.sheet}), c.deleted ? 0 : rows);
        EXPECT_EQ(Count("Sheet_Data") - Count("Sheet_Data", "SheetID = ?", {c.sheet}), otherRows);
        const JobState after = Job();
        EXPECT_EQ(after.jobs, c.job.jobs);
        EXPECT_EQ(after.sheets, c.job.sheets);
        EXPECT_DOUBLE_EQ(after.kanal, c.job.kanal);
        EXPECT_DOUBLE_EQ(after.form, c.job.form);
        // When the job went with its last sheet there is no stored record left for the set to
        // show.
        if (c.job.jobs) {
            EXPECT_EQ(job.m_Sheets, c.job.sheets);   // the job set shows the stored record
            EXPECT_EQ(job.m_JobID, int(kJob));
        }
        // A deleted sheet's lock is gone; a kept one stays with the set until it closes.
        EXPECT_EQ(Count("Locks", "HWID IN ('def', 'def+')"), c.deleted || sheets.HeldSheet() == 0 ? 0 : 1);
        sheets.Close();
        EXPECT_EQ(Count("Locks", "HWID IN ('def', 'def+')"), 0);
    }
}

// A failure in the middle leaves everything as it was and reaches the caller.
TEST_P(DeletesTest, FailedSheetDeleteChangesNothing)
{
    MakeJobs();
    // Refuses the sheet row itself. Its data rows and the job's numbers must then be unchanged
    // too, whichever of them the delete touches first.
    Refuse("Jobs.mdb", "Sheets", "DELETE", "sheets cannot be deleted in this fixture");
    const CDbRows before = Db().Select("SELECT * FROM Jobs");
    CJobsSet job;
    job.Open();
    ASSERT_TRUE(job.FindJob(int(kJob)));
    CSheetsSet sheets;
    sheets.Open();
    ASSERT_EQ(sheets.FindFirst("SheetID = ?", {int(kSheetA)}), 1);
    // The error has to reach the caller as an exception. A plain false already means that the
    // sheet was kept because of its status or a lock.
    EXPECT_NE(ErrorCode([&] { sheets.Delete(&job); }), 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 2);
    EXPECT_EQ(Count("Sheets"), 3);
    EXPECT_EQ(Db().Select("SELECT * FROM Jobs").rows, before.rows);
    EXPECT_EQ(sheets.m_SheetID, int(kSheetA));
    // No transaction may stay open after the exception, or later writes on this connection would
    // silently become part of it.
    EXPECT_EQ(Db().GetTransDepth(), 0);
}

// Delete without a job applies the same status rule: B has Stat 0x10 and stays, A has 0 and goes.
TEST_P(DeletesTest, PlainSheetDelete)
{
    MakeJobs();
    CSheetsSet sheets;
    sheets.Open();
    ASSERT_EQ(sheets.FindFirst("SheetID = ?", {int(kSheetB)}), 1);
    EXPECT_FALSE(sheets.Delete());   // Stat 0x10
    ASSERT_EQ(sheets.FindFirst("SheetID = ?", {int(kSheetA)}), 1);
    // The lock follows the record. Moving from B to A released B's, so there is one lock and not
    // two.
    EXPECT_EQ(Count("Locks"), 1);
    EXPECT_TRUE(sheets.Delete());
    EXPECT_EQ(Count("Sheets"), 2);
    EXPECT_EQ(Count("Locks"), 0);
}

// A job goes only when none of its sheets is left.
TEST_P(DeletesTest, JobDelete)
{
    struct Case {
        const char* name;
        const char* setup;
        bool deleted;
        qint64 sheetsLeft;
    } const cases[] = {
        {"sheets with a status keep the job", "", false, 2},
        {"a job whose sheets all go", "UPDATE Sheets SET Stat = 0", true, 0},
        {"a sheet open elsewhere keeps the job",
         "UPDATE Sheets SET Stat = 0; INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'x', 3000002)", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeJobs();
        BeWorkstation("def");
        for (const QString& s : QString(c.setup).split(';', Qt::SkipEmptyParts))
            Exec(s);
        CJobsSet job;
        job.Open();
        ASSERT_TRUE(job.FindJob("Test A"));
        EXPECT_EQ(job.Delete(), c.deleted);
        EXPECT_EQ(Count("Jobs"), c.deleted ? 0 : 1);
        EXPECT_EQ(Count("Sheets"), c.sheetsLeft);
        // Each fixture sheet has two data rows, so the rows of the deleted sheets must be gone and
        // those of the others complete.
        EXPECT_EQ(Count("Sheet_Data"), 2 * c.sheetsLeft);
    }
}

// Orders 1001 and 1002 both cover B (0x10) and C (0x10|0x80); their rows are interleaved.
class OrdersTest : public CJobsEngineTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before building on a database that may not be there.
        if (HasFatalFailure())
            return;
        MakeJobs();
        BeWorkstation("def");
    }
    int Stat(int sheet) { return Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {sheet}).toInt(); }
};

// B is only ordered and is deleted. C is invoiced as well, so it stays, loses the ordered bit
// (0x90 becomes 0x80) and is named in an error box. The call still returns true, because the order
// itself is gone.
TEST_P(OrdersTest, DeleteOrderAndSheets)
{
    COrderInfo orders;
    EXPECT_TRUE(orders.DeleteOrderAndSheets(1001, false));
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {int(kSheetB)}), 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetB)}), 0);
    EXPECT_EQ(Stat(kSheetC), 0x80);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetC)}), 2);
    EXPECT_EQ(Count("Orders", "OrderNumber = 1001"), 0);
    // Only the rows of the given order are removed. Order 1002 keeps both of its rows, including
    // the one for the deleted sheet B.
    EXPECT_EQ(Count("Orders", "OrderNumber = 1002"), 2);
    EXPECT_EQ(Value("SELECT Sheets FROM Jobs").toInt(), 2);
    // The second argument was false, so no production cleanup may be requested.
    EXPECT_TRUE(m_services.cleanups.isEmpty());
    const QVector<CUiCall> boxes = GetHeadlessUI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, _str(1438));
    EXPECT_EQ(boxes[0].caption, QString("Sheet C"));
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
    EXPECT_EQ(Count("Locks"), 0);
}

TEST_P(OrdersTest, DeleteOrderAndSheetsRefusesSheetOpenElsewhere)
{
    // Adds A to the order and locks it for another workstation. One such sheet blocks the whole
    // call, so B and C must stay untouched as well.
    Exec("INSERT INTO Orders (OrderNumber, JobID, SheetID) VALUES (1001, 3000001, 3000001)");
    Exec("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'Meier', 3000001)");
    const CDbRows sheets = Db().Select("SELECT * FROM Sheets"), orders = Db().Select("SELECT * FROM Orders");
    COrderInfo info;
    EXPECT_FALSE(info.DeleteOrderAndSheets(1001, true));
    // Cleanup was asked for with true but must not have run: the check for foreign locks comes
    // before it, as a refused delete has to leave production alone.
    EXPECT_TRUE(m_services.cleanups.isEmpty());
    EXPECT_EQ(Db().Select("SELECT * FROM Sheets").rows, sheets.rows);
    EXPECT_EQ(Db().Select("SELECT * FROM Orders").rows, orders.rows);
    const QVector<CUiCall> boxes = GetHeadlessUI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, FormatStr(1446, "Sheet A"));
    EXPECT_EQ(boxes[0].caption, _str(1445));
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
}

TEST_P(OrdersTest, DeleteOrderAndSheetsCleansProductionFirst)
{
    COrderInfo info;
    // The order has no rows and the call returns false, yet the cleanup has been requested. It
    // therefore does not depend on finding rows in Orders.
    EXPECT_FALSE(info.DeleteOrderAndSheets(4711, true));   // no rows
    ASSERT_EQ(m_services.cleanups.size(), 1);
    EXPECT_EQ(m_services.cleanups[0], qMakePair(4711, false));
}

// DeleteOrder removes the order's rows and clears the ordered bit on its sheets, but deletes no
// sheet: B goes from 0x10 to 0 and C from 0x90 to 0x80. The bit goes even though order 1001 still
// lists both sheets.
TEST_P(OrdersTest, DeleteOrder)
{
    COrderInfo info;
    EXPECT_TRUE(info.DeleteOrder(1002, true));
    ASSERT_EQ(m_services.cleanups.size(), 1);
    EXPECT_EQ(m_services.cleanups[0], qMakePair(1002, false));
    EXPECT_EQ(Count("Orders", "OrderNumber = 1002"), 0);
    EXPECT_EQ(Count("Orders", "OrderNumber = 1001"), 2);
    EXPECT_EQ(Stat(kSheetB), 0);
    EXPECT_EQ(Stat(kSheetC), 0x80);
    EXPECT_EQ(Count("Sheets"), 3);   // sheets stay
    EXPECT_EQ(Count("Locks"), 0);
}

TEST_P(OrdersTest, FirstRowOfAnOrder)
{
    COrderInfo info;
    int job = 0, sheet = 0;
    EXPECT_TRUE(info.GetOrderSheet(1002, &job, &sheet));
    EXPECT_EQ(job, int(kJob));
    EXPECT_EQ(sheet, int(kSheetB));
    // Both outputs still hold the ids from the call above, so -1 shows that a miss overwrites them
    // and does not leave old ids for the caller to use.
    EXPECT_FALSE(info.GetOrderSheet(4711, &job, &sheet));
    EXPECT_EQ(job, -1);
    EXPECT_EQ(sheet, -1);

    QString text;
    EXPECT_TRUE(info.GetInfo(1002, text));
    EXPECT_EQ(text, QString("first of 1002"));
    // The quotes check that the text is passed as data and does not end an SQL string early.
    info.SetInfo(1002, "done: 'all' parts");
    EXPECT_TRUE(info.GetInfo(1002, text));
    EXPECT_EQ(text, QString("done: 'all' parts"));
    // SetInfo writes to the order's first row only, the one GetInfo reads, so the text of the
    // second row must survive.
    EXPECT_EQ(Value("SELECT Info FROM Orders WHERE OrderNumber = 1002 AND SheetID = 3000003").toString(),
              QString("second of 1002"));
    EXPECT_FALSE(info.GetInfo(4711, text));

    EXPECT_TRUE(info.SetCompleted(1001));
    // Order 1001 has two rows, but only its first, the one for sheet B, carries the completed
    // mark.
    EXPECT_EQ(Count("Orders", "Completed = 1"), 1);
    EXPECT_EQ(Value("SELECT SheetID FROM Orders WHERE Completed = 1").toInt(), int(kSheetB));
    EXPECT_FALSE(info.SetCompleted(4711));

    // SelectOrder leaves the set open on all rows of the order, standing on the first.
    info.SelectOrder(1001);
    EXPECT_EQ(info.GetRecordCount(), 2);
    EXPECT_EQ(info.m_SheetID, int(kSheetB));
}

KESTRIN_DB_ENGINES(DeletesTest);

// The order tests form a suite of their own and need their own instantiation beside the one for
// DeletesTest.
KESTRIN_DB_ENGINES(OrdersTest);
