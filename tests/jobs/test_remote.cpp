// The remote-data places: what the record sets do while the mode is on, and the four slots.
#include "JobsTestEnv.h"
#include "jobs/JobsSets.h"

namespace {

// These globals outlive a single test, so SetUp empties them; the size and content checks count
// only the calls of the running test.
QVector<QPair<int, int>> g_puts;
QVector<int> g_gets;
QVector<int> g_closes;
// What Get returns, so a test can tell the slot's own answer passed through from a fixed one.
bool g_getAnswer = false;

bool Put(int sheetId, int flag)
{
    g_puts.append(qMakePair(sheetId, flag));
    return true;
}

// Writes false to modified, the opposite of what a just imported sheet gives, so the flag shows
// which of the two paths answered.
bool Get(int sheetId, bool* modified)
{
    g_gets.append(sheetId);
    if (modified)
        *modified = false;
    return g_getAnswer;
}

void Close(int jobId)
{
    g_closes.append(jobId);
}

// Does nothing; it gives the open slot a non-null value, so that Slots can see ResetRemoteData
// clear it.
void Open()
{
}

} // namespace

class RemoteDataTest : public CJobsEngineTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so without this check
        // the jobs would be made on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        MakeJobs();
        g_puts.clear();
        g_gets.clear();
        g_closes.clear();
        g_getAnswer = false;
        g_bRemoteData = true;
        // The company the tests compare with the text '3' in the Firma columns.
        g_nCompanyID = 3;
        g_pfnRemoteDataPut = Put;
        g_pfnRemoteDataGet = Get;
        g_pfnRemoteDataClose = Close;
        g_pfnRemoteDataOpen = Open;
    }
};

TEST_P(RemoteDataTest, JobsOfTheCompanyOnly)
{
    Exec("INSERT INTO Jobs (JobID, Job_Title, Offen, Firma) VALUES (5, 'Open of 3', 1, '3')");
    // Known values in the two columns, so that the checks below can tell "not read" from "empty"
    // and "not written" from "overwritten".
    Exec("UPDATE Jobs SET Liefer_Telefon = '0421', Liefer_FAX = '0422' WHERE JobID = 5");
    struct Case {
        const char* name;
        const char* change;   // applied to job 5 first
        bool seen;
    } const cases[] = {
        {"open, of company 3", "", true},
        {"closed", "UPDATE Jobs SET Offen = 0 WHERE JobID = 5", false},
        {"of company 4", "UPDATE Jobs SET Offen = 1, Firma = '4' WHERE JobID = 5", false},
        {"without a company", "UPDATE Jobs SET Firma = NULL WHERE JobID = 5", false},
        {"of company 3 again", "UPDATE Jobs SET Firma = '3' WHERE JobID = 5", true},
    };
    // The changes add up on the same row, so the order of the cases matters: the third opens the
    // job again, leaving the company as the only reason it is hidden, and the last makes it
    // visible for the edit that follows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.change)
            Exec(c.change);
        CJobsSet jobs;
        jobs.m_strFilter = "JobID=5";
        jobs.Open();
        EXPECT_EQ(jobs.GetRecordCount(), c.seen ? 1 : 0);
    }

    // 27 columns: the delivery telephone and fax are neither read nor written.
    CJobsSet jobs;
    jobs.m_strFilter = "JobID=5";
    jobs.Open();
    ASSERT_EQ(jobs.GetRecordCount(), 1);
    EXPECT_EQ(jobs.m_Job_Title, QString("Open of 3"));
    EXPECT_EQ(jobs.m_Liefer_Telefon, QString());
    jobs.Edit();
    // Both values must be dropped by Update, while the changed Bemerkung proves that the row was
    // written at all: 0421/0422/remote.
    jobs.m_Liefer_Telefon = "9999";
    jobs.m_Liefer_FAX = "8888";
    jobs.m_Bemerkung = "remote";
    jobs.Update();
    EXPECT_EQ(Value("SELECT Liefer_Telefon || '/' || Liefer_FAX || '/' || Bemerkung FROM Jobs WHERE JobID = 5").toString(),
              QString("0421/0422/remote"));
}

TEST_P(RemoteDataTest, NewSheetHasTheCompanyAndItsDeleteIsPut)
{
    CJobsSet job;
    job.Open();
    ASSERT_TRUE(job.FindJob(int(kJob)));
    CSheetsSet sheets;
    sheets.m_strFilter = "JobID = ?";
    sheets.m_params = {int(kJob)};
    sheets.Open();
    EXPECT_EQ(sheets.GetRecordCount(), 3);
    sheets.AddNew(&job, true);
    // The company is there as soon as AddNew returns, before anything is stored.
    EXPECT_EQ(sheets.m_Firma, QString("3"));
    sheets.Update(&job);
    const int id = Value("SELECT max(SheetID) FROM Sheets").toInt();
    EXPECT_EQ(Value("SELECT Firma FROM Sheets WHERE SheetID = ?", {id}).toString(), QString("3"));
    // Moves the set to the new row, the one Delete then acts on; the put must carry its id with
    // flag 1.
    ASSERT_EQ(sheets.FindFirst("SheetID = ?", {id}), 1);
    EXPECT_TRUE(sheets.Delete(&job));
    ASSERT_EQ(g_puts.size(), 1);
    EXPECT_EQ(g_puts[0], qMakePair(id, 1));

    // Sheets of other companies are not seen.
    Exec("UPDATE Sheets SET Firma = '4' WHERE SheetID = 3000001");
    CSheetsSet again;
    again.Open();
    // The new sheet is deleted again, so of the three sheets one now belongs to company 4 and two
    // remain.
    EXPECT_EQ(again.GetRecordCount(), 2);
}

TEST_P(RemoteDataTest, Slots)
{
    bool modified = false;
    g_nRemoteImportSheet = 3000002;
    EXPECT_TRUE(CallGetRemoteData(3000002, &modified));   // the sheet just imported counts as present
    EXPECT_TRUE(modified);
    EXPECT_EQ(g_nRemoteImportSheet, 0);
    EXPECT_TRUE(g_gets.isEmpty());
    // Starts as true so that the false expected below can only have been written by the call.
    modified = true;
    EXPECT_FALSE(CallGetRemoteData(3000002, &modified));   // the second time the slot answers
    EXPECT_FALSE(modified);
    EXPECT_EQ(g_gets, QVector<int>{3000002});
    g_getAnswer = true;
    EXPECT_TRUE(CallGetRemoteData(3000001, &modified));

    EXPECT_TRUE(CallPutRemoteData(3000001, 2));
    EXPECT_EQ(g_puts.last(), qMakePair(3000001, 2));
    CallCloseRemoteData(kJob);
    EXPECT_EQ(g_closes, QVector<int>{int(kJob)});

    // Resetting ends the mode, forgets the imported sheet and empties the four slots together.
    EXPECT_TRUE(ResetRemoteData());
    EXPECT_FALSE(g_bRemoteData);
    EXPECT_EQ(g_nRemoteImportSheet, 0);
    EXPECT_EQ(g_pfnRemoteDataOpen, nullptr);
    EXPECT_EQ(g_pfnRemoteDataClose, nullptr);
    EXPECT_EQ(g_pfnRemoteDataGet, nullptr);
    EXPECT_EQ(g_pfnRemoteDataPut, nullptr);
    // Without slots nothing is called and the answers are false.
    g_nRemoteImportSheet = 3000002;
    // The same imported id that gave true at the start of the test gives false once the mode and
    // the slots are gone.
    EXPECT_FALSE(CallGetRemoteData(3000002, &modified));
    EXPECT_FALSE(CallPutRemoteData(3000001, 1));
    CallCloseRemoteData(kJob);
    // Still the one call recorded before the reset.
    EXPECT_EQ(g_closes.size(), 1);
}

// With the mode off the sets bind every column, see every company and put nothing.
TEST_P(RemoteDataTest, ModeOff)
{
    // The slots from SetUp stay filled, so an empty g_puts at the end is due to the mode and not
    // to a missing function.
    g_bRemoteData = false;
    // Closed and of company 4, this job would be hidden on both counts with the mode on.
    Exec("INSERT INTO Jobs (JobID, Job_Title, Offen, Firma, Liefer_Telefon) VALUES (5, 'Closed of 4', 0, '4', '0421')");
    CJobsSet jobs;
    jobs.m_strFilter = "JobID=5";
    jobs.Open();
    ASSERT_EQ(jobs.GetRecordCount(), 1);
    EXPECT_EQ(jobs.m_Liefer_Telefon, QString("0421"));
    CSheetsSet sheets;
    sheets.Open();
    ASSERT_EQ(sheets.FindFirst("SheetID = ?", {int(kSheetA)}), 1);
    EXPECT_TRUE(sheets.Delete(nullptr));
    EXPECT_TRUE(g_puts.isEmpty());
}

KESTRIN_DB_ENGINES(RemoteDataTest);
