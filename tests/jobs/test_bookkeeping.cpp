// A job in step with its sheets: recounting and totals, titles of new sheets, new jobs and
// sheets with their defaults, the status word, the order info of a sheet, and the input the
// tables refuse.
#include "JobsTestEnv.h"
#include "jobs/JobsSets.h"
#include "jobs/OrderInfo.h"
#include "platform/Language.h"

// Drives the job, sheet and sheet-data sets against a database and compares their members and the
// stored rows with expected values. MakeJobs lays down one job, three sheets and six data rows for
// each test, and again for each table case whose setup would disturb the next. A case's setup SQL
// runs before its sets are opened, so they read the altered records. Results are then read back
// through Value, Count or Select, because a change that reached only a set's members would
// otherwise go unnoticed.
class BookkeepingTest : public CJobsEngineTestEnv {};

// OpenSheets counts the job's sheets, sums their totals and stores the result in Jobs. The
// fixture's sheets carry 10/2, 5/1 and 4/0.5 as qmKanal/qmForm, so all three give 19 and 3.5, and
// without the third 15 and 3. One sheet whose Signature is not the job's turns both totals into
// -1, meaning unknown, but it is still counted.
TEST_P(BookkeepingTest, OpenSheetsRecountsTheJob)
{
    struct Case {
        const char* name;
        const char* setup;
        int sheets;
        double kanal, form;
    } const cases[] = {
        {"two sheets under the job's signature", "DELETE FROM Sheets WHERE SheetID = 3000003", 2, 15, 3},
        {"three sheets under the job's signature", "", 3, 19, 3.5},
        {"one stale sheet makes both totals unknown", "UPDATE Sheets SET Signature = 6 WHERE SheetID = 3000002", 3, -1, -1},
        {"a stale first sheet too", "UPDATE Sheets SET Signature = 8 WHERE SheetID = 3000001", 3, -1, -1},
        {"a job without sheets", "DELETE FROM Sheets", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeJobs();
        // Values that no case expects, so a recount that writes nothing cannot pass.
        Exec("UPDATE Jobs SET Sheets = 9, qmKanal = 99, qmForm = 99");
        if (*c.setup)
            Exec(c.setup);
        CJobsSet job;
        job.Open();
        ASSERT_TRUE(job.FindJob("Test A"));
        std::unique_ptr<CSheetsSet> sheets(job.OpenSheets());
        ASSERT_TRUE(sheets);
        // The member and the stored column are checked separately, since either could be brought
        // up to date without the other.
        EXPECT_EQ(job.m_Sheets, c.sheets);
        EXPECT_EQ(Value("SELECT Sheets FROM Jobs").toInt(), c.sheets);
        EXPECT_DOUBLE_EQ(Value("SELECT qmKanal FROM Jobs").toDouble(), c.kanal);
        EXPECT_DOUBLE_EQ(Value("SELECT qmForm FROM Jobs").toDouble(), c.form);
        if (c.sheets > 0) {
            // Standing on the first sheet in SheetID order, with its lock.
            EXPECT_EQ(sheets->GetAbsolutePosition(), 0);
            EXPECT_EQ(sheets->HeldSheet(), sheets->m_SheetID);
            EXPECT_EQ(Count("Locks", "SheetID = ?", {sheets->m_SheetID}), 1);
        }
        // Close gives the sheet's lock back. A job without sheets took none, so the table must be
        // empty in every case.
        sheets->Close();
        EXPECT_EQ(Count("Locks"), 0);
    }
}

TEST_P(BookkeepingTest, OpenSheetsNeedsAnOpenJob)
{
    // The job set was never opened and so has no current job. The answer is a null pointer, which
    // callers have to test before using the set.
    MakeJobs();
    CJobsSet job;
    EXPECT_EQ(job.OpenSheets(), nullptr);
}

// Titles of new sheets: the job's sheet count + 1 onward, skipping titles in use (compared
// case-blind); the pattern is data and must take exactly one integer.
TEST_P(BookkeepingTest, UniqueSheetTitles)
{
    // An empty pattern stands for a setting that is absent. Each setup needs at least one
    // statement, because the split below keeps empty parts and would pass them to Exec.
    struct Case {
        const char* name;
        const char* pattern;
        const char* setup;
        bool emptySet;
        const char* expected;
    } const cases[] = {
        {"the count + 1", "Blatt %i", "UPDATE Jobs SET Sheets = 2", false, "Blatt 3"},
        {"a title in use is skipped", "Blatt %i", "UPDATE Jobs SET Sheets = 2; UPDATE Sheets SET Sheet_Title = 'Blatt 3' WHERE SheetID = 3000002", false, "Blatt 4"},
        {"compared case-blind", "Blatt %i", "UPDATE Jobs SET Sheets = 2; UPDATE Sheets SET Sheet_Title = 'BLATT 3' WHERE SheetID = 3000002", false, "Blatt 4"},
        {"titles of other jobs do not count", "Blatt %i", "UPDATE Jobs SET Sheets = 2; UPDATE Sheets SET Sheet_Title = 'Blatt 3', JobID = 42 WHERE SheetID = 3000002", false, "Blatt 3"},
        {"an empty set starts at 1", "Blatt %i", "UPDATE Jobs SET Sheets = 2", true, "Blatt 1"},
        {"a width in the pattern", "Nr. %03d", "UPDATE Jobs SET Sheets = 2", false, "Nr. 003"},
        {"no conversion: text 1133", "Blatt", "UPDATE Jobs SET Sheets = 2", false, "Sheet 3"},
        {"a text conversion: text 1133", "%s", "UPDATE Jobs SET Sheets = 2", false, "Sheet 3"},
        {"two conversions: text 1133", "%i-%i", "UPDATE Jobs SET Sheets = 2", false, "Sheet 3"},
        {"no pattern set: text 1133", "", "UPDATE Jobs SET Sheets = 2", false, "Sheet 3"},
    };
    // The fallback cases expect "Sheet 3", which holds only while text 1133 is this pattern, so a
    // changed text stops the test here with a clear cause.
    ASSERT_EQ(_str(1133), QString("Sheet %i"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeJobs();
        for (const QString& s : QString(c.setup).split(';'))
            Exec(s);
        // The setting is not part of what MakeJobs is asked to rebuild here, so each case writes
        // or removes it itself and cannot inherit the pattern of the case before.
        if (*c.pattern)
            ASSERT_TRUE(WriteMachineString("Sheet", "New Title", c.pattern));
        else
            RemoveMachineValue("Sheet", "New Title");

        CJobsSet job;
        job.Open();
        ASSERT_TRUE(job.FindJob(int(kJob)));
        CSheetsSet sheets;
        // No sheet has JobID 0, so this set is empty although the job's stored count is 2.
        // Numbering then starts at 1 and ignores that count.
        if (c.emptySet) {
            sheets.m_strFilter = "JobID = 0";
            sheets.Open();
        } else {
            sheets.m_strFilter = "JobID = ?";
            sheets.m_params = {int(kJob)};
            sheets.Open();
            // Moves off the first record, so that a title search which moved the caller's set or
            // rewound it would show in the checks below.
            sheets.MoveLast();
        }
        const int standing = sheets.m_SheetID;
        const int held = sheets.HeldSheet();
        // With a stored count of 2 the first candidate is "Blatt 3". If a sheet of this job
        // already has that title in any letter case, the number goes up to 4; the same title under
        // JobID 42 does not matter.
        sheets.AddNew(&job, true);
        EXPECT_EQ(sheets.m_Sheet_Title, QString(c.expected));
        sheets.CancelUpdate();
        // The caller's set keeps its sheet and its lock.
        EXPECT_EQ(sheets.m_SheetID, standing);
        EXPECT_EQ(sheets.HeldSheet(), held);
        if (held) {
            EXPECT_EQ(Count("Locks", "SheetID = ?", {held}), 1);
        }
        // At most the caller's own lock may exist, so looking for a free title must leave no
        // further lock behind. With the empty set nothing is held and the count is 0.
        EXPECT_EQ(Count("Locks"), held ? 1 : 0);
    }
}

// A new job and a new sheet with their defaults; the job counts the sheet in the database.
TEST_P(BookkeepingTest, NewJobAndSheet)
{
    MakeJobs();
    // These differ from one another so that a default stored in the wrong column shows up in the
    // comparison of the sheet's columns below.
    m_services.defaults = {{"Vorgabe_Aufmass", 4}, {"Vorgabe_Druckstufe", 2}, {"Vorgabe_Dichtheitsklasse", 3},
                           {"Vorgabe_Leitbleche", 0}, {"Norm_Material", 5}};
    CJobsSet job;
    job.Open();
    job.AddNew();
    job.m_Job_Title = "Halle 7";
    // The id is company 3 x 1000000 + counter 17. It is drawn by AddNew and therefore known before
    // Update stores the row.
    EXPECT_EQ(job.m_JobID, 3000017);
    job.Update();
    ASSERT_TRUE(job.FindJob("Halle 7"));
    EXPECT_EQ(job.m_Sheets, 0);
    EXPECT_EQ(job.m_AufmassID, 4);
    EXPECT_TRUE(job.m_Offen);
    EXPECT_TRUE(job.m_Created.isValid());
    EXPECT_FALSE(Value("SELECT qmKanal IS NULL OR Sheets IS NULL FROM Jobs WHERE JobID = 3000017").toBool());

    CSheetsSet sheets;
    sheets.m_strFilter = "JobID = ?";
    sheets.m_params = {job.m_JobID};
    sheets.Open();
    sheets.AddNew(&job, true);
    EXPECT_EQ(job.m_Sheets, 1);   // counted at once, in the database
    // The fixture's sheets end at 3000003, so this is the next id. It comes from the sheets' own
    // counter and is independent of the job's 3000017.
    EXPECT_EQ(sheets.m_SheetID, 3000004);
    EXPECT_EQ(sheets.m_JobID, 3000017);
    EXPECT_EQ(sheets.m_Sheet_Title, QString("Sheet 1"));
    sheets.Update(&job);
    const CDbRows row = Db().Select(
        "SELECT DruckStufeID, DichtheitsklassenID, LeitblechID, MaterialID, Stat, IsLocked, qmKanal, qmForm, "
        "Bearbeitet IS NOT NULL, Liefertermin IS NOT NULL FROM Sheets WHERE SheetID = 3000004");
    ASSERT_EQ(row.Count(), 1);
    // In the order of the SELECT: the four defaults, a clear status and lock flag, zero totals,
    // then 1 for each of the two dates that must be filled.
    const QVariantList expected = {2, 3, 0, 5, 0, 0, 0.0, 0.0, 1, 1};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(row.Value(0, i).toDouble(), expected[i].toDouble()) << "column " << i;
    EXPECT_EQ(Value("SELECT Sheets FROM Jobs WHERE JobID = 3000017").toInt(), 1);

    // Another program adds a sheet meanwhile: the count grows from the stored value.
    Exec("UPDATE Jobs SET Sheets = 5 WHERE JobID = 3000017");
    // The job set still remembers 1 while the table says 5. Adding to the remembered value would
    // store 2 and lose the other program's sheets; 6 shows that the stored value is the base.
    sheets.AddNew(&job, false);
    EXPECT_EQ(sheets.m_Sheet_Title, QString());   // without defaults the caller fills it
    sheets.m_Sheet_Title = "Mine";
    sheets.Update(&job);
    EXPECT_EQ(job.m_Sheets, 6);
    EXPECT_EQ(Value("SELECT Sheets FROM Jobs WHERE JobID = 3000017").toInt(), 6);
}

TEST_P(BookkeepingTest, StatusWord)
{
    MakeJobs();
    CSheetsSet sheets;
    ASSERT_TRUE(sheets.FindSheet(kSheetA));
    EXPECT_EQ(sheets.HeldSheet(), 0);   // FindSheet takes no lock
    EXPECT_FALSE(sheets.IsReadOnly(true));
    // SetStatus returns the whole word after the change, not just the bit that was passed.
    EXPECT_EQ(sheets.SetStatus(SHEET_MARKED), 0x200u);
    EXPECT_FALSE(sheets.IsReadOnly(false));   // 0x200 does not protect
    // Another workstation invoices the sheet meanwhile: this one's bit joins, nothing is lost.
    Exec("UPDATE Sheets SET Stat = Stat | 128 WHERE SheetID = 3000001");
    // The set last saw 0x200, but the stored word is now 0x280. Joining the protection bit 0x1 to
    // the stored word gives 0x281; writing back the remembered word would drop 0x80.
    EXPECT_EQ(sheets.SetStatus(SHEET_PROTECTED), 0x281u);
    EXPECT_TRUE(sheets.IsReadOnly(false));
    // Several bits can be cleared in one call: 0x281 without 0x201 leaves 0x80, the bit set by the
    // other workstation.
    EXPECT_EQ(sheets.ClearStatus(SHEET_PROTECTED | SHEET_MARKED), 0x80u);
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = 3000001").toInt(), 0x80);
    EXPECT_FALSE(sheets.FindSheet(4711));
}

TEST_P(BookkeepingTest, SetOrderInfo)
{
    MakeJobs();
    {
        // The block ends this set's life before MakeJobs rebuilds the tables underneath it.
        CSheetsSet sheets;
        ASSERT_TRUE(sheets.FindSheet(kSheetA));
        EXPECT_TRUE(sheets.SetOrderInfo(1500, SHEET_ORDERED));
        EXPECT_EQ(sheets.m_Stat, 0x10);
        EXPECT_EQ(sheets.m_Ref, QString("1500"));
        // When is an SQL keyword, so the column name has to be quoted.
        const CDbRows order = Db().Select("SELECT JobID, SheetID, \"When\" FROM Orders WHERE OrderNumber = 1500");
        ASSERT_EQ(order.Count(), 1);
        EXPECT_EQ(order.Value(0, 0).toInt(), int(kJob));
        EXPECT_EQ(order.Value(0, 1).toInt(), int(kSheetA));
        // The order row and the sheet carry the same moment, so one time value has to serve both
        // writes.
        EXPECT_EQ(order.Value(0, 2).toDateTime(), sheets.m_Bearbeitet);
    }

    // An Orders row that cannot be added takes the sheet's change back with it.
    MakeJobs();
    // Makes inserts into Orders fail while updates of Sheets still work, so the failure strikes
    // only one half of the change.
    Refuse("Jobs.mdb", "Orders", "INSERT", "no");
    CSheetsSet again;
    ASSERT_TRUE(again.FindSheet(kSheetA));
    EXPECT_FALSE(again.SetOrderInfo(1500, SHEET_ORDERED));
    // The members have to go back as well as the stored row; otherwise a later Update from this
    // set could store the status of an order that does not exist.
    EXPECT_EQ(again.m_Stat, 0);
    EXPECT_EQ(again.m_Ref, QString());
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = 3000001").toInt(), 0);
    EXPECT_EQ(Value("SELECT Ref FROM Sheets WHERE SheetID = 3000001").toString(), QString());
    // The fixture's own rows: orders 1001 and 1002 with two sheets each.
    EXPECT_EQ(Count("Orders"), 4);
}

TEST_P(BookkeepingTest, FindRowAndOpenRow)
{
    MakeJobs();
    CSheetDataSet rows;
    // OpenRow opens the set on one row by its RowID and returns how many it found, so 0 means
    // there is no such row.
    EXPECT_EQ(rows.OpenRow(3000005), 1);
    EXPECT_EQ(rows.m_Label, QString("C1"));
    EXPECT_EQ(rows.m_SheetID, int(kSheetC));
    EXPECT_FLOAT_EQ(rows.m_Thickness, 1.25f);
    EXPECT_EQ(rows.OpenRow(4711), 0);

    CSheetDataSet all;
    all.Open();
    EXPECT_EQ(all.GetRecordCount(), 6);
    EXPECT_EQ(all.FindRow(3000004), 1);
    EXPECT_EQ(all.m_TeileID, -2);
    // FindRow works by replacing the set's filter. The set that held six rows is now restricted to
    // the one looked for, and a filter the caller had set is gone.
    EXPECT_EQ(all.m_strFilter, QString("RowID = ?"));
    EXPECT_EQ(all.FindRow(4711), 0);
}

// Input the tables refuse from every writer: each raises the database exception and stores
// nothing.
TEST_P(BookkeepingTest, RefusedInput)
{
    MakeJobs();
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* table;
    };
    // Both sets are shared by all cases, which is why the loop has to end any edit that a refused
    // write leaves pending.
    CJobsSet job;
    job.Open();
    CSheetDataSet rows;
    rows.Open(CDbRecordset::dbOpenDynaset);
    auto newJob = [&](const QString& title) {
        job.AddNew();
        job.m_Job_Title = title;
        job.SetFieldValue("Job_Title", title);
        job.Update();
    };
    auto newRow = [&](int sheetId, int rowId) {
        // Without a sheet to take the keys from, the case supplies SheetID and RowID itself and
        // can store values that the normal path would not produce.
        rows.AddNew(nullptr);
        rows.SetFieldValue("SheetID", sheetId);
        rows.SetFieldValue("RowID", rowId);
        rows.Update();
    };
    const Case cases[] = {
        {"a job title with ::", [&] { newJob("A::B"); }, "Jobs"},
        {"an empty job title", [&] { newJob(""); }, "Jobs"},
        {"a blank job title", [&] { newJob("   "); }, "Jobs"},
        {"a row without a sheet", [&] { newRow(0, 3000100); }, "Sheet_Data"},
        {"a row with id -1", [&] { newRow(kSheetA, -1); }, "Sheet_Data"},
        {"a row left without its keys", [&] { rows.AddNew(nullptr); rows.SetFieldNull("RowID"); rows.Update(); }, "Sheet_Data"},
        {"a second job with an existing JobID",
         [&] { Exec("INSERT INTO Jobs (JobID, Job_Title) VALUES (3000001, 'Copy')"); }, "Jobs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = Count(c.table);
        // ErrorCode runs the write and gives a nonzero code when the database exception is raised.
        // The row count is compared as well, because an error alone does not prove that nothing
        // was stored.
        EXPECT_NE(ErrorCode(c.write), 0);
        EXPECT_EQ(Count(c.table), before);
        // A refused Update leaves its set in edit mode. The mode is tested first because the plain
        // INSERT case starts no edit in either set.
        for (CDbRecordset* set : {static_cast<CDbRecordset*>(&job), static_cast<CDbRecordset*>(&rows)})
            if (set->GetEditMode() != CDbRecordset::dbEditNone)
                set->CancelUpdate();
    }
    // The same title rules, asked without a write: a double colon and pure white space, tabs
    // included, are refused, while a single colon is allowed.
    EXPECT_FALSE(CJobsSet::IsValidTitle("A::B"));
    EXPECT_FALSE(CJobsSet::IsValidTitle(" \t "));
    EXPECT_TRUE(CJobsSet::IsValidTitle("A:B"));
}

// googletest runs TEST_P bodies only for a suite that is instantiated with parameters, so a new
// suite needs its own line like this.
KESTRIN_DB_ENGINES(BookkeepingTest);
