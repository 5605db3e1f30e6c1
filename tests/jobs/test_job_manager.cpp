// The job manager: the tree as its core gives it (rows, colours, icons, the date comparison, the
// selection count) and every command (new, rename, delete, search, open, XML), then the window
// on the offscreen platform with its menus, expand levels and the screenshot.
#include "SheetTestEnv.h"
#include "host/Controls.h"
#include "app/KestrinApp.h"
#include "jobs/windows/JobDialogs.h"
#include "jobs/JobManager.h"
#include "jobs/windows/JobManagerDlg.h"
#include "platform/XmlDocument.h"
#include "host/HostCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSet>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// Jobs of the manager's cases beside the sheet fixture: "Mueller Lueftung" with sheets of each
// status, "O'Neil" created 20 minutes later, a job with only an ordered sheet, a job of a
// measurement type without sums.
const char* const kJobs = R"SQL(
INSERT INTO Jobs (JobID, Job_Title, Created, Modified, Sheets, AufmassID, qmKanal, qmForm, Offen, Signature, Aka,
                  Kunde1, Kunde2, Kunde3, Kunde_PLZ, Kunde_Ort, Kunde_Strasse, Kunde_Telefon, Kunde_FAX, Liefer1, Liefer_Ort)
VALUES (3000003, 'Mueller Lueftung', '2024-03-05 08:00:00', '2024-03-05 09:10:00', 4, 1, 12.5, 3.25, 1, 7, 'ML-7',
        'Müller GmbH', 'Einkauf', '', '28195', 'Bremen', 'Hafenstr. 1', '0421 1234', '', 'Baustelle Halle 2', '');
INSERT INTO Jobs (JobID, Job_Title, Created, Modified, Sheets, AufmassID, qmKanal, qmForm, Offen, Signature)
VALUES (3000004, 'O''Neil', '2024-03-05 08:20:00', '2024-03-05 08:20:00', 1, 1, 0, 0, 1, 7),
       (3000005, 'Nur Status', '2024-03-06 08:00:00', '2024-03-06 08:00:00', 1, 1, 0, 0, 1, 7),
       (3000006, 'Ohne Summen', '2024-03-07 08:00:00', '2024-03-07 08:00:00', 1, 9, 1, 1, 1, 7);
INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, LeitblechID, IsLocked, qmForm, qmKanal, Stat, Bearbeitet, Ref, Signature, Anlage, Bearbeiter)
VALUES (3000003, 3000010, 'P1', 1, 2, 1, 1, 0, 0, 1, 1025, '2024-03-05 09:00:00', '77', 7, 'RLT 1', 'Kai'),
       (3000003, 3000011, 'P2', 1, 2, 1, 1, 0, 0, 1, 1, '2024-03-05 09:00:00', '', 7, '', ''),
       (3000003, 3000012, 'P3', 1, 2, 1, 1, 0, 0, 1, 16, '2024-03-05 09:00:00', '1234', 7, '', ''),
       (3000003, 3000013, 'P4', 1, 2, 1, 1, 0, 3.25, 9.5, 0, '2024-03-05 09:10:00', '', 7, '', ''),
       (3000004, 3000014, 'Blatt 1', 1, 2, 1, 1, 0, 0, 0, 0, '2024-03-05 08:20:00', '', 7, '', ''),
       (3000005, 3000015, 'Bestellt', 1, 2, 1, 1, 0, 0, 0, 16, '2024-03-06 08:00:00', '1234', 7, '', ''),
       (3000006, 3000016, 'Blatt', 1, 2, 1, 1, 0, 1, 1, 0, '2024-03-07 08:00:00', '', 7, '', '');
INSERT INTO Sheet_Data ("Order", TeileID, Label, Amount, SheetID, RowID) VALUES (1, 1, 'Q1', 1, 3000013, 3000150);
UPDATE UniqueIDs SET JobID = 10, SheetID = 20, RowID = 300;
)SQL";

// Fixture for the core's cases. The sheet fixture below it supplies the database, the recorded
// user interface and two jobs of its own, 3000001 and 3000002; SetUp puts kJobs beside them and
// adds one measurement type to the catalogue. Tests queue the answers to dialogs first, call a
// command on a core built by Core(), then compare the returned rows, the recorded calls and the
// database.
class JobManagerTest : public CSheetEngineTest {
protected:
    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        // After the base SetUp the jobs file holds six jobs: the base's two, and 3000003 to
        // 3000006 from kJobs.
        MakeJobs(kJobs);
        // A measurement type whose sum type has no sums row.
        GetCatalog().Close();
        {
            // The catalogue is changed through a connection of its own, between Close and Open of
            // the shared one. The block ends that connection before the file is opened again, so
            // the shared catalogue is read with the new row in it.
            CDbConnection catalogue;
            catalogue.Open(Path("RiduVez.kdb"));
            // Type 9 is the one job 3000006 refers to. Without this row its measurement type would
            // not resolve, and the case of a type without sums could not be tested.
            catalogue.Execute("INSERT INTO Aufmass (AufmassID, Makro, Beschr_DEU, Beschr_ENU, Typ) VALUES (9, 'Frei', 'Frei', 'Free', 6)");
        }
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
        // Both switches are globals that outlive a test. One case sets g_nConfirmDelete to 2 and
        // TearDown leaves it alone, so this line is what keeps the next test from being asked
        // before a delete.
        g_nConfirmDelete = 0;
        g_bOnlyAllowOpen = false;
    }
    void TearDown() override
    {
        // Handlers set by the window cases capture locals of the test by reference. They are
        // dropped here, so that no later dialog calls into variables that are gone.
        CDialog::SetModalHandler(nullptr);
        g_bOnlyAllowOpen = false;
        CSheetEngineTest::TearDown();
    }

    // A core on the test's jobs file whose surroundings are recorded.
    struct Recorded {
        // Pairs of job and sheet ID in call order; a sheet of 0 stands for the job as a whole.
        QVector<QPair<int, int>> opened;
        QVector<int> closed, hints;
        // Unlike the other members this one is input: a test puts a job ID in to make the core
        // believe that job is open.
        QSet<int> openJobs;
    };
    // The four hooks keep a reference to r, so the Recorded has to be declared before the core and
    // outlive it. Pass rows to receive the list that Open fills; otherwise it goes into a local
    // list and is dropped.
    std::unique_ptr<CJobManager> Core(Recorded& r, QVector<CJobTreeRow>* rows = nullptr)
    {
        auto core = std::make_unique<CJobManager>();
        core->m_openJob = [&r](int job, int sheet) { r.opened << qMakePair(job, sheet); return true; };
        core->m_isJobOpen = [&r](int job) { return r.openJobs.contains(job); };
        core->m_closeJob = [&r](int job) { r.closed << job; };
        core->m_hint = [&r](int hint) { r.hints << hint; };
        QVector<CJobTreeRow> own;
        // EXPECT rather than ASSERT, because a fatal googletest assertion returns without a value
        // and cannot stand in a function that returns one.
        EXPECT_TRUE(core->Open(rows ? rows : &own));
        return core;
    }
    // Returns a pointer into the list passed in, or null when no row has that number. Called on a
    // temporary list, the pointer holds only until the end of that full expression.
    static const CJobTreeRow* Find(const QVector<CJobTreeRow>& rows, int number)
    {
        for (const CJobTreeRow& r : rows)
            if (r.number == number)
                return &r;
        return nullptr;
    }
    // The text of the latest recorded message box. The record is not emptied between calls, so a
    // check proves a new box only where the expected text differs from the one before.
    QString LastBox() { return UI()->LastOf(CUiCall::Box).text; }
    void Exec(const QString& sql, const QVariantList& values = {}) { Db().Execute(sql, values); }
};

TEST_P(JobManagerTest, OpeningListsEveryJobInTheSetsOrderAndNothingElse)
{
    Recorded r;
    QVector<CJobTreeRow> rows;
    auto core = Core(r, &rows);
    ASSERT_EQ(rows.size(), 6);
    QVector<int> ids;
    for (const CJobTreeRow& row : rows)
        ids << row.number;
    // The titles show that the order is not alphabetical: "O'Neil" (3000004) stands before "Nur
    // Status" (3000005).
    EXPECT_EQ(ids, (QVector<int>{3000001, 3000002, 3000003, 3000004, 3000005, 3000006}));
    const CJobTreeRow& ml = rows[2];
    EXPECT_EQ(ml.texts[0], "Mueller Lueftung");
    EXPECT_EQ(ml.texts[1], "ML-7");
    // Column 2 is the created date without its time; column 3 is the modified date with the time
    // after two spaces.
    EXPECT_EQ(ml.texts[2], "05.03.24");
    EXPECT_EQ(ml.texts[3], "05.03.24  09:10");
    EXPECT_EQ(ml.color, CJobManager::Red());
    EXPECT_EQ(ml.icon, CJobManager::IconJob);
    EXPECT_EQ(ml.selectedIcon, CJobManager::IconJobSelected);
    EXPECT_TRUE(ml.expandable);
    EXPECT_FALSE(ml.smallFont);
}

TEST_P(JobManagerTest, ExpandingAJobGivesItsDetailRows)
{
    Recorded r;
    auto core = Core(r);
    // The first argument names the node to expand, the second the job it belongs to. For a job's
    // own row both are the job ID; for the nodes below it the first is a fixed negative number or
    // a sheet number.
    const QVector<CJobTreeRow> rows = core->Expand(3000003, 3000003);
    ASSERT_EQ(rows.size(), 6);
    // The six details in their fixed order. The numbers are written out as literals: rows that are
    // addressed later have a negative one, while the measurement type and the modified date carry
    // 0. The rows with IconCustomer, IconDelivery and IconSheets are the expandable ones.
    const struct { UINT label; QString text; int icon; int number; bool expandable; } want[] = {
        {1194, "Müller GmbH", CJobManager::IconCustomer, -2, true},
        {1195, "Baustelle Halle 2", CJobManager::IconDelivery, -1, true},
        {1131, ResolveID("Aufmass", 1), CJobManager::IconType, 0, false},
        {1196, "12.50 / 3.25", CJobManager::IconSums, -4, false},
        {1201, "05.03.24  09:10", CJobManager::IconDate, 0, false},
        {209, "4", CJobManager::IconSheets, -3, true},
    };
    // The sums text is channel area before fitting area, each with two decimals. The job row's
    // 12.5 and 3.25 agree with its four sheets: 1 + 1 + 1 + 9.5 and 0 + 0 + 0 + 3.25.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].texts[0], _str(want[i].label)) << i;
        EXPECT_EQ(rows[i].texts[1], want[i].text) << i;
        EXPECT_EQ(rows[i].icon, want[i].icon) << i;
        EXPECT_EQ(rows[i].number, want[i].number) << i;
        EXPECT_EQ(rows[i].expandable, want[i].expandable) << i;
        EXPECT_TRUE(rows[i].smallFont) << i;
    }
    // Sums out of date, and a measurement type without sums.
    EXPECT_EQ(Find(core->Expand(3000001, 3000001), CJobManager::kSums)->texts[1], _str(1149));
    const QVector<CJobTreeRow> free = core->Expand(3000006, 3000006);
    // The usual six rows less the sums row. It is left out altogether, not shown empty, so code
    // that looks for it has to cope with null.
    EXPECT_EQ(free.size(), 5);
    EXPECT_EQ(Find(free, CJobManager::kSums), nullptr);
    // A job that is gone adds nothing.
    EXPECT_TRUE(core->Expand(4711, 4711).isEmpty());
}

TEST_P(JobManagerTest, AddressNodesShowTheFilledFields)
{
    Recorded r;
    auto core = Core(r);
    const QVector<CJobTreeRow> customer = core->Expand(CJobManager::kCustomer, 3000003);
    ASSERT_EQ(customer.size(), 4);   // Kunde2, PLZ with Ort, street, telephone; empty Kunde3 and fax left out
    // Kunde1 is not among the rows, because the customer node itself already shows it as its text.
    EXPECT_EQ(customer[0].texts[0], _str(1150));
    EXPECT_EQ(customer[0].texts[1], "Einkauf");
    // "Post code, place": in that order.
    EXPECT_EQ(customer[1].texts[0], _str(1151));
    EXPECT_EQ(customer[1].texts[1], "28195");
    EXPECT_EQ(customer[1].texts[2], "Bremen");
    EXPECT_EQ(customer[2].texts[1], "Hafenstr. 1");
    EXPECT_EQ(customer[3].texts[0], _str(1153));
    EXPECT_EQ(customer[3].icon, CJobManager::IconPhone);
    // Only Liefer1 is filled, and the delivery node shows that one itself. The node is still
    // marked expandable, so expanding it may well give an empty list.
    EXPECT_TRUE(core->Expand(CJobManager::kDelivery, 3000003).isEmpty());
}

TEST_P(JobManagerTest, SheetsNodeShowsStatusColoursAndIcons)
{
    Recorded r;
    auto core = Core(r);
    const QVector<CJobTreeRow> sheets = core->Expand(CJobManager::kSheetsNode, 3000003);
    ASSERT_EQ(sheets.size(), 4);
    // P1 has Stat 1025, which is 1024 + 1, and Ref 77. The reference is shown with a plus in front
    // and in red, unlike the plain "1234" of the ordered sheet P3.
    const CJobTreeRow& batch = sheets[0];
    EXPECT_EQ(batch.number, CJobManager::SheetNumber(3000010));
    EXPECT_EQ(batch.texts[0], "P1");
    EXPECT_EQ(batch.texts[1], "+77");
    EXPECT_EQ(batch.cellColors[1], CJobManager::Red());
    EXPECT_EQ(batch.icon, CJobManager::IconStatus);
    // P2 has Stat 1 and no Ref: the status text stays empty and the icon is the protected one.
    EXPECT_EQ(sheets[1].texts[1], "");
    EXPECT_EQ(sheets[1].icon, CJobManager::IconProtected);
    EXPECT_EQ(sheets[2].texts[1], "1234");
    EXPECT_EQ(sheets[2].icon, CJobManager::IconStatus);
    // Stat 0 gives no icon at all, which is written as -1.
    EXPECT_EQ(sheets[3].icon, -1);
    EXPECT_EQ(sheets[3].color, CJobManager::Blue());
    EXPECT_EQ(sheets[3].texts[3], "05.03.24  09:10");
    // Signature 6 against the job's 7: out of date, red.
    const QVector<CJobTreeRow> stale = core->Expand(CJobManager::kSheetsNode, 3000001);
    // Both rows are looked up by number, so this check does not depend on the order in which the
    // base fixture's sheets are listed.
    EXPECT_EQ(Find(stale, CJobManager::SheetNumber(kS2))->color, CJobManager::Red());
    EXPECT_EQ(Find(stale, CJobManager::SheetNumber(kS1))->color, CJobManager::Blue());
    // Browsing takes no lock.
    EXPECT_EQ(Count("Locks"), 0);

    // A sheet's details are asked for with its sheet number, not the bare ID. SheetNumber maps the
    // ID into a range of its own so that a sheet cannot be taken for a job, and SheetID turns it
    // back.
    const QVector<CJobTreeRow> details = core->Expand(CJobManager::SheetNumber(3000010), 3000003);
    QStringList labels;
    for (const CJobTreeRow& d : details)
        labels << d.texts[0];
    // The whole list of labels is compared, so a detail that is added, dropped or moved fails
    // here. The first two are then checked more closely: the Anlage text "RLT 1" and the editor's
    // icon.
    EXPECT_EQ(labels, (QStringList{_str(1111), _str(1114), _str(1115), _str(1116), _str(1117), _str(1118), _str(1119), _str(1196)}));
    EXPECT_EQ(details[0].texts[1], "RLT 1");
    EXPECT_EQ(details[1].icon, CJobManager::IconEditor);
}

TEST_P(JobManagerTest, DatesCompareInWholeHoursAndOnlyForJobs)
{
    Recorded r;
    auto core = Core(r);
    // The last argument is the tree column: 2 compares the created dates, 3 the modified ones.
    // 08:00 against 08:20 is less than an hour and counts as equal.
    EXPECT_EQ(core->CompareDates(3000003, 3000004, 2), 0);        // 20 minutes apart
    EXPECT_EQ(core->CompareDates(3000003, 3000001, 2), 4 * 24);   // 5 March against 1 March
    EXPECT_LT(core->CompareDates(3000001, 3000003, 2), 0);
    // Modified at 09:10 and at 08:20, which is 50 minutes apart. The result is cut to 0 and not
    // rounded up to 1.
    EXPECT_EQ(core->CompareDates(3000003, 3000004, 3), 0);
    // The exact difference is 22 hours 50 minutes, so 22 again shows that the part hour is cut
    // off.
    EXPECT_EQ(core->CompareDates(3000005, 3000003, 3), 22);       // 6 March 08:00 against 5 March 09:10
    // When either number is not a job's the answer is 0. That leaves detail and sheet rows in
    // their given order when the tree is sorted by a date column.
    EXPECT_EQ(core->CompareDates(CJobManager::kSums, 3000003, 2), 0);
    EXPECT_EQ(core->CompareDates(3000003, CJobManager::SheetNumber(3000010), 2), 0);
}

TEST_P(JobManagerTest, CountSelectedNeedsEveryRowOfTheKind)
{
    const int sheet = CJobManager::SheetNumber(kS1);
    // Each line gives the selection and the count expected for the three kinds. One row of the
    // wrong kind makes the whole count 0: a job with a sheet counts 0 as jobs and 0 as sheets, yet
    // 2 when either will do, and a sums row spoils all three.
    const struct { QVector<int> rows; int jobs, sheets, either; } cases[] = {
        {{}, 0, 0, 0},
        {{3000001}, 1, 0, 1},
        {{3000001, 3000002}, 2, 0, 2},
        {{sheet}, 0, 1, 1},
        {{3000001, sheet}, 0, 0, 2},
        {{3000001, CJobManager::kSums}, 0, 0, 0},
        {{0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CJobManager::CountSelected(c.rows, CJobManager::SelectJobs), c.jobs);
        EXPECT_EQ(CJobManager::CountSelected(c.rows, CJobManager::SelectSheets), c.sheets);
        EXPECT_EQ(CJobManager::CountSelected(c.rows, CJobManager::SelectJobsOrSheets), c.either);
    }
}

TEST_P(JobManagerTest, NewJobAsksForATitleAndMakesItsFirstSheet)
{
    Recorded r;
    auto core = Core(r);
    UI()->QueueInput("Test");
    // NewJob returns the row to add to the tree. A row number of 0 means that nothing was made,
    // which is how every failure and cancellation below is told apart.
    const CJobTreeRow row = core->NewJob();
    ASSERT_GT(row.number, 0);
    EXPECT_EQ(row.texts[0], "Test");
    EXPECT_EQ(Count("Jobs", "Job_Title = 'Test'"), 1);
    // The new job comes with one sheet, and the count stored in its Jobs row must agree with it.
    EXPECT_EQ(Count("Sheets", "JobID = ?", {row.number}), 1);
    EXPECT_EQ(Value("SELECT Sheets FROM Jobs WHERE JobID = ?", {row.number}).toInt(), 1);
    const CUiCall input = UI()->LastOf(CUiCall::Input);
    EXPECT_EQ(input.caption, _str(1124));

    // The same title asks; Cancel makes nothing, OK a second job.
    UI()->QueueInput("Test");
    UI()->QueueAnswer(IDCANCEL);
    // The box about the title in use is answered with Cancel, so no second "Test" exists yet; the
    // count of 2 further down relies on that.
    EXPECT_EQ(core->NewJob().number, 0);
    EXPECT_EQ(LastBox(), _str(1125));
    UI()->QueueInput("Test");
    UI()->QueueAnswer(IDOK);
    EXPECT_GT(core->NewJob().number, 0);
    EXPECT_EQ(Count("Jobs", "Job_Title = 'Test'"), 2);

    // A title the Jobs table refuses, and Cancel.
    UI()->QueueInput("a::b");
    // This title reaches the database because the dialog's list of forbidden characters has no
    // colon in it. The refusal then has to be reported in a box that names the title.
    EXPECT_EQ(core->NewJob().number, 0);
    EXPECT_EQ(LastBox(), FormatStr(60137, "a::b"));
    UI()->QueueInputCancel();
    // Cancelling the title input ends the command with the same empty row as a refusal.
    EXPECT_EQ(core->NewJob().number, 0);
    EXPECT_EQ(Count("Jobs", "Job_Title = 'a::b'"), 0);
}

TEST_P(JobManagerTest, NewJobIsOneTransaction)
{
    Recorded r;
    auto core = Core(r);
    // Makes the insert into Sheets fail, so that the job cannot get its first sheet.
    Refuse("Jobs.mdb", "Sheets", "INSERT", "no sheets");
    const qint64 jobs = Count("Jobs");
    UI()->QueueInput("Halb");
    EXPECT_EQ(core->NewJob().number, 0);
    // The job and its first sheet are stored together or not at all. A Jobs row left behind would
    // be a job without any sheet.
    EXPECT_EQ(Count("Jobs"), jobs);
}

TEST_P(JobManagerTest, TheNewJobDialogRefusesForbiddenCharacters)
{
    // One title for each of the eight forbidden characters passed to the dialog, so a character
    // dropped from the check is named by the failing case.
    for (const char* title : {"a/b", "a\\b", "a*b", "a?b", "a!b", "a\"b", "a'b", "a.b"}) {
        CInputDlg dlg(_str(1124), _str(1123), QString(), "\\/*?!\"'.");
        dlg.Initialize();
        dlg.Edit()->setText(QString::fromUtf8(title));
        EXPECT_FALSE(dlg.IsOkEnabled()) << title;
        // The same dialog gets a valid title next: OK has to be worked out again on each change of
        // the text and must not stay disabled after one bad character.
        dlg.Edit()->setText("Halle 2");
        EXPECT_TRUE(dlg.IsOkEnabled());
    }
}

TEST_P(JobManagerTest, RenameStoresTheTitleUnlessTheJobIsOpenOrTheWriteFails)
{
    Recorded r;
    auto core = Core(r);
    UI()->QueueInput("P4 neu");
    // A rename returns the new title for the tree to show, or a null string when nothing was
    // changed.
    EXPECT_EQ(core->RenameSheet(3000003, 3000013, "P4"), "P4 neu");
    EXPECT_EQ(Value("SELECT Sheet_Title FROM Sheets WHERE SheetID = 3000013").toString(), "P4 neu");
    // The order counts as well: the hint to save changes goes out before the one that refreshes
    // the sheet tabs.
    EXPECT_EQ(r.hints, (QVector<int>{HINT_SAVE_CHANGES, HINT_SHEET_TABS}));

    r.openJobs.insert(3000003);
    // Emptied so that the comparison after the next successful rename sees only what came later.
    // The refused rename of the open job has to add no hint for that comparison to hold.
    r.hints.clear();
    EXPECT_TRUE(core->RenameJob(3000003, "Mueller Lueftung").isNull());
    EXPECT_EQ(LastBox(), FormatStr(60421, "Mueller Lueftung"));
    EXPECT_EQ(UI()->CountOf(CUiCall::Input), 1);   // not even asked
    EXPECT_EQ(Count("Jobs", "Job_Title = 'Mueller Lueftung'"), 1);

    UI()->QueueInput("Neu");
    EXPECT_EQ(core->RenameJob(3000004, "O'Neil"), "Neu");
    EXPECT_EQ(Value("SELECT Job_Title FROM Jobs WHERE JobID = 3000004").toString(), "Neu");
    // A job's rename refreshes the customer view where a sheet's refreshes the tabs. Exactly these
    // two hints also prove that the refused rename before it sent none.
    EXPECT_EQ(r.hints, (QVector<int>{HINT_SAVE_CHANGES, HINT_CUSTOMER_VIEW}));

    // Only an update of the Job_Title column is refused; other writes to the Jobs table still go
    // through.
    Refuse("Jobs.mdb", "Jobs", "UPDATE OF \"Job_Title\"", "refused");
    UI()->QueueInput("Anders");
    EXPECT_TRUE(core->RenameJob(3000004, "Neu").isNull());
    // The message ends with the database's own error text, which may differ between engines. So
    // only its first ten characters are compared, and the reason is looked for separately.
    EXPECT_TRUE(LastBox().startsWith(FormatStr(60422, "Neu", "").left(10))) << LastBox().toStdString();
    EXPECT_TRUE(LastBox().contains("refused"));
    EXPECT_EQ(Value("SELECT Job_Title FROM Jobs WHERE JobID = 3000004").toString(), "Neu");

    // A sheet another workstation holds is not renamed.
    Exec("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'Meier', 3000014)");
    // The lock row carries a foreign HWID. It covers the sheet, so renaming must stop before the
    // title is asked for or written.
    EXPECT_TRUE(core->RenameSheet(3000004, 3000014, "Blatt 1").isNull());
    EXPECT_EQ(LastBox(), FormatStr(1446, "Blatt 1"));
}

TEST_P(JobManagerTest, DeletingSheetsStopsAtTheFirstRefusal)
{
    Recorded r;
    auto core = Core(r);
    QVector<int> removed;
    // DeleteSheets reports each sheet it has really removed through this callback, which is how
    // the window learns which rows to drop.
    auto collect = [&](const CJobManager::CRef& ref) { removed << CJobManager::SheetID(ref.number); };
    auto ref = [](int sheet, int job) { return CJobManager::CRef{CJobManager::SheetNumber(sheet), job}; };

    // The first sheet goes, the second (P1, Stat 1025) is refused, and the third is not tried any
    // more. What was deleted before the refusal stays deleted, so a caller must follow the
    // callback and not the list it passed in.
    core->DeleteSheets({ref(3000013, 3000003), ref(3000010, 3000003), ref(3000011, 3000003)}, collect);
    EXPECT_EQ(removed, QVector<int>{3000013});
    EXPECT_EQ(Count("Sheets", "SheetID = 3000013"), 0);
    // The sheet's rows go with it; kJobs gave P4 one row for this check.
    EXPECT_EQ(Count("Sheet_Data", "SheetID = 3000013"), 0);
    EXPECT_EQ(LastBox(), FormatStr(1434, "P1", "77"));
    EXPECT_EQ(Count("Sheets", "SheetID IN (3000010, 3000011)"), 2);
    // The open job is closed because one of its sheets went. One entry for this job is expected,
    // although the list named three of its sheets.
    EXPECT_EQ(r.closed, QVector<int>{3000003});

    // Any other status: named, the sheet stays.
    removed.clear();
    core->DeleteSheets({ref(3000012, 3000003)}, collect);
    EXPECT_TRUE(removed.isEmpty());
    // P3 has Stat 16, which the message writes as three hexadecimal digits: 0x010.
    EXPECT_EQ(LastBox(), FormatStr(60420, "P3", "0x010"));
    EXPECT_EQ(Count("Sheets", "SheetID = 3000012"), 1);

    // Held by another workstation.
    Exec("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'Meier', 3000016)");
    // This sheet is its job's only one, so a delete that went through would take job 3000006 with
    // it.
    core->DeleteSheets({ref(3000016, 3000006)}, collect);
    EXPECT_EQ(LastBox(), FormatStr(1446, "Blatt"));
    EXPECT_EQ(Count("Sheets", "SheetID = 3000016"), 1);

    // The last sheet of a job takes the job with it; the question comes first.
    g_nConfirmDelete = 2;
    UI()->QueueAnswer(IDNO);
    core->DeleteSheets({ref(3000014, 3000004)}, collect);
    // Answering No leaves the sheet in place; the same call with Yes then removes it.
    EXPECT_EQ(Count("Sheets", "SheetID = 3000014"), 1);
    UI()->QueueAnswer(IDYES);
    core->DeleteSheets({ref(3000014, 3000004)}, collect);
    // The list was last emptied before the refusals, so a single entry shows that neither the
    // refused sheets nor the question answered with No were reported as removed.
    EXPECT_EQ(removed, QVector<int>{3000014});
    EXPECT_EQ(Count("Jobs", "JobID = 3000004"), 0);
}

TEST_P(JobManagerTest, DeletingJobsRefusesLockedAndOrderedOnes)
{
    Recorded r;
    auto core = Core(r);
    QVector<int> removed;
    auto collect = [&](int job) { removed << job; };

    // Its one sheet, 3000015, has Stat 16 and Ref 1234. An ordered sheet protects its whole job,
    // and the message names the job and that reference.
    core->DeleteJobs({3000005}, collect);
    EXPECT_EQ(LastBox(), FormatStr(1436, "Nur Status", "1234"));
    EXPECT_TRUE(removed.isEmpty());

    Exec("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'Meier', 3000016)");
    // The lock is on sheet 3000016, not on the job itself; a single held sheet is enough to keep
    // the job.
    core->DeleteJobs({3000006}, collect);
    EXPECT_EQ(LastBox(), FormatStr(1444, 1));
    EXPECT_EQ(Count("Jobs", "JobID = 3000006"), 1);

    // A job that is gone is passed over.
    core->DeleteJobs({4711, 3000004}, collect);
    EXPECT_EQ(removed, QVector<int>{3000004});
    EXPECT_EQ(Count("Jobs", "JobID = 3000004"), 0);
    EXPECT_EQ(Count("Sheets", "JobID = 3000004"), 0);
    // Only the job that was really deleted is closed. The two refused ones and the one that no
    // longer exists must not reach this hook, or a user would lose an open window for nothing.
    EXPECT_EQ(r.closed, QVector<int>{3000004});

    g_bOnlyAllowOpen = true;
    // With g_bOnlyAllowOpen set the core itself refuses to delete a job, whatever the window's
    // menus allow. The window cases show that sheets may still be deleted.
    core->DeleteJobs({3000002}, collect);
    EXPECT_EQ(Count("Jobs", "JobID = 3000002"), 1);
}

TEST_P(JobManagerTest, SearchFindsJobsAndSheets)
{
    Recorded r;
    auto core = Core(r);
    // The second argument is the scope: 0 looks through jobs, 1 through sheets. Hits are pairs of
    // job and sheet ID.
    const auto jobs = core->Search("Mue", 0);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].first, 3000003);
    const auto sheets = core->Search("P3", 1);
    ASSERT_EQ(sheets.size(), 1);
    // A sheet hit carries its job's ID too, because the window has to expand that job before it
    // can show the sheet's row.
    EXPECT_EQ(sheets[0], qMakePair(3000003, 3000012));
    // The apostrophe has to be searched for as a plain character; put unescaped into the SQL text
    // it would end the string there.
    EXPECT_EQ(core->Search("O'Neil", 0).size(), 1);
}

// Names that begin with Ä, Ö or Ü, typed in any case, on files as on the server.
TEST_P(JobManagerTest, SearchFoldsEveryLetter)
{
    Exec("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Offen, Signature, Kunde_Ort) VALUES "
         "(3000007, 'ÖBB Werkstatt', 0, 1, 1, 7, 'Überlingen'), (3000008, 'Café Élan', 0, 1, 1, 7, 'Ärzteweg')");
    Recorded r;
    auto core = Core(r);
    // The hits come from different columns: "ÖBB" from the title, "Überlingen" from Kunde_Ort, and
    // "MÜLLER" from Kunde1, since the title of 3000003 is spelled "Mueller".
    const struct {
        const char* text;
        int job;
    } cases[] = {{"Überlingen", 3000007}, {"überlingen", 3000007}, {"ÜBERLINGEN", 3000007}, {"ÖBB", 3000007},
                 {"öbb", 3000007},        {"MÜLLER", 3000003},     {"müller", 3000003},     {"ÄRZTE", 3000008},
                 {"élan", 3000008},       {"CAFÉ", 3000008}};
    for (const auto& c : cases) {
        const auto hits = core->Search(QString::fromUtf8(c.text), 0);
        // Each text must find exactly one job, so folding that goes too far fails just as folding
        // that misses a letter does.
        ASSERT_EQ(hits.size(), 1) << c.text;
        EXPECT_EQ(hits[0].first, c.job) << c.text;
    }
    EXPECT_TRUE(core->Search(QString::fromUtf8("Uberlingen"), 0).isEmpty());   // a letter is not its accent
}

TEST_P(JobManagerTest, JobsOpenByTheirIds)
{
    // Two sheets titled "A": the id picks the second one.
    CJobDoc* doc = new CJobDoc;
    docs.append(doc);
    ASSERT_TRUE(doc->OpenJob(int(kDupJob), int(kDupB)));
    EXPECT_EQ(doc->GetJobTitle(), "Dup");
    EXPECT_EQ(doc->GetSheetsSet()->m_SheetID, kDupB);
    // A document that is already open moves to another of its sheets by ID. Titles would not do,
    // as both sheets have the same one.
    ASSERT_TRUE(doc->GotoSheet(int(kDupA)));
    EXPECT_EQ(doc->GetCurrentSheet()->GetCurrentSheetID(), kDupA);
    EXPECT_FALSE(doc->GotoSheet(3000013));   // a sheet of another job

    CJobDoc* other = new CJobDoc;
    docs.append(other);
    // An ID that no job has makes the open fail; sheet 0 asks for no particular sheet.
    EXPECT_FALSE(other->OpenJob(4711, 0));
}

TEST_P(JobManagerTest, TheApplicationOpensJobsByIdAndSwitchesAnOpenOne)
{
    CKestrinApp app;
    auto* doc = dynamic_cast<CJobDoc*>(app.OpenJobDocument(long(kDupJob), long(kDupB)));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetCurrentSheet()->GetCurrentSheetID(), kDupB);
    EXPECT_EQ(app.FindJobDocument(kDupJob), doc);
    // Open already: the same document, switched to the sheet asked for.
    EXPECT_EQ(app.OpenJobDocument(long(kDupJob), long(kDupA)), doc);
    EXPECT_EQ(doc->GetCurrentSheet()->GetCurrentSheetID(), kDupA);
    // Asking again for an open job must not make a second document, which would leave two windows
    // editing the same sheets.
    EXPECT_EQ(app.JobTemplate()->GetDocuments().size(), 1);
    EXPECT_EQ(app.OpenJobDocument(4711L, 0L), nullptr);
    // The failed open returns null and leaves no half-made document behind in the template.
    EXPECT_EQ(app.JobTemplate()->GetDocuments().size(), 1);
}

TEST_P(JobManagerTest, XmlExportAndImportGoThroughTheFileDialogs)
{
    Recorded r;
    auto core = Core(r);
    const QString file = Path("out.xml");
    UI()->QueueFileSave(file);
    // A pair with sheet 0 exports the whole job; the import further down finds all four of its
    // sheets again.
    ASSERT_TRUE(core->ExportXml({{3000003, 0}}));
    // The name proposed in the save dialog is built from the current date.
    EXPECT_EQ(UI()->LastOf(CUiCall::FileSave).text, CJobXml::ProposedName(QDate::currentDate()));
    // An existing file is replaced only after the question.
    const QByteArray before = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    UI()->QueueFileSave(file);
    UI()->QueueAnswer(IDNO);
    // Answered with No, the export reports false and the file keeps its old bytes, which the
    // comparison below checks in full.
    EXPECT_FALSE(core->ExportXml({{3000004, 0}}));
    EXPECT_EQ(LastBox(), FormatStr(60211, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    // Read back under a new title: the job comes back with its sheets.
    Exec("UPDATE Jobs SET Job_Title = 'Alt' WHERE JobID = 3000003");
    UI()->QueueFileOpen(file);
    const QVector<int> ids = core->ImportXml();
    // One ID for each job read from the file. The title is free again because the original was
    // renamed to "Alt", so the import needs no answer about it.
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(Value("SELECT Job_Title FROM Jobs WHERE JobID = ?", {ids[0]}).toString(), "Mueller Lueftung");
    EXPECT_EQ(Count("Sheets", "JobID = ?", {ids[0]}), 4);
    EXPECT_TRUE(core->MoveToJob(ids[0]));
}

// A job file read through the manager's command keeps only what a file may carry: the row status
// bits the sheet knows, numbers their columns hold (a 16-bit amount is counted, not wrapped),
// texts without control characters (said after the summary); a file of another catalogue is
// asked about with No first.
TEST_P(JobManagerTest, XmlImportTakesOnlyWhatAFileMayCarry)
{
    Recorded r;
    auto core = Core(r);
    // Name and version are taken from the open catalogue, so that this first import passes without
    // the question about a foreign one.
    const QString catalog = QString("<Catalog Name=\"%1\" Version=\"%2\"/>")
                                .arg(GetCatalog().GetCatalogAttr("Catalog Name"), GetCatalog().GetCatalogAttr("Catalog Version"));
    // Five control characters are spread over the file: one in the job title, one in the sheet
    // title and three in the first label. The first row's Status of 4095 has all twelve low bits
    // set, and the second row's Amount of 40000 is above 32767, the largest signed 16-bit number.
    const QString text = "<Root>" + catalog + "<Job Job_Title=\"Xml&#x81;\"><Sheet Sheet_Title=\"S&#x9D;1\">"
                         "<Row TeileID=\"1\" Label=\"E&#x81;&#x8D;&#x90;C\" Amount=\"2\" Status=\"4095\"/>"
                         "<Row TeileID=\"1\" Label=\"big\" Amount=\"40000\" Status=\"1\"/>"
                         "</Sheet></Job></Root>";
    QFile f(Path("in.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    // Closed before the import so that the buffered text is on disk when the file is read.
    f.close();
    // Forgets earlier boxes, because the list compared further down must hold those of this import
    // alone.
    UI()->Reset();
    UI()->QueueFileOpen(Path("in.xml"));
    const QVector<int> ids = core->ImportXml();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(Value("SELECT Job_Title FROM Jobs WHERE JobID = ?", {ids[0]}).toString(), "Xml");
    // Looking the sheet up as "S1" also proves that its title lost the control character.
    const int sheet = Value("SELECT SheetID FROM Sheets WHERE JobID = ? AND Sheet_Title = 'S1'", {ids[0]}).toInt();
    ASSERT_GT(sheet, 0);
    EXPECT_EQ(Value("SELECT Label FROM Sheet_Data WHERE SheetID = ? AND Amount = 2", {sheet}).toString(), QString("EC"));
    // Of the twelve bits in the file only these five flags are stored; the rest are masked out on
    // the way in.
    EXPECT_EQ(Value("SELECT Status FROM Sheet_Data WHERE SheetID = ? AND Amount = 2", {sheet}).toInt(),
              int(RS_PENDING | RS_VALUES_FAILED | RS_AREA_FAILED | RS_THICKNESS_FAILED | RS_FRAMES_FAILED));
    // The amount that does not fit may be stored as null or as 0, and coalesce accepts both. A
    // wrapped value would show here as 40000 - 65536 = -25536.
    EXPECT_EQ(Value("SELECT coalesce(Amount, 0) FROM Sheet_Data WHERE SheetID = ? AND Label = 'big'", {sheet}).toInt(), 0);
    QStringList boxes;
    for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
        boxes << c.text;
    // Two boxes in this order: the summary with the one value that did not fit, then the count of
    // the five characters removed.
    EXPECT_EQ(boxes, (QStringList{FormatStr(1075, 1), FormatStr(60885, 5)}));

    // Another catalogue: the question's default is No.
    const QByteArray other = text.toUtf8().replace("Version=\"", "Version=\"9");
    // The file is written again with a 9 in front of the version number, which makes it a file of
    // a different catalogue.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(other);
    f.close();
    const qint64 jobs = Count("Jobs", "1 = 1");
    UI()->Reset();
    UI()->QueueFileOpen(Path("in.xml"));
    EXPECT_TRUE(core->ImportXml().isEmpty());
    const CUiCall asked = UI()->LastOf(CUiCall::Box);
    // Only the first line of the question is compared, since the names filled in follow after it.
    EXPECT_TRUE(asked.text.startsWith(FormatStr(10095, "").section('\n', 0, 0))) << asked.text.toStdString();
    // The second button is the default, so pressing Enter by habit does not take in the foreign
    // file.
    EXPECT_TRUE(asked.type & MB_DEFBUTTON2);
    EXPECT_EQ(Count("Jobs", "1 = 1"), jobs);
}

// --- the window --------------------------------------------------------------------------------------

class JobManagerWindowTest : public JobManagerTest {
protected:
    // The hooks are set before Initialize, so that whatever the window does while it loads is
    // recorded as well. They replace the window's own open hook, and they refer to r, which must
    // outlive the dialog.
    std::unique_ptr<CJobManagerDlg> Dialog(Recorded& r)
    {
        auto dlg = std::make_unique<CJobManagerDlg>();
        dlg->Core().m_openJob = [&r](int job, int sheet) { r.opened << qMakePair(job, sheet); return true; };
        dlg->Core().m_isJobOpen = [&r](int job) { return r.openJobs.contains(job); };
        dlg->Core().m_closeJob = [&r](int job) { r.closed << job; };
        dlg->Core().m_hint = [&r](int hint) { r.hints << hint; };
        dlg->Initialize();
        dlg->show();
        return dlg;
    }
    static void Select(CJobManagerDlg& dlg, const QList<QTreeWidgetItem*>& items) { dlg.SelectItems(items); }
    // Accepts a null parent and then returns null, so calls can be nested: a missing node on the
    // way ends in one failed check instead of a crash.
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, int number)
    {
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (CTreeDialog::Number(parent->child(i)) == number)
                return parent->child(i);
        return nullptr;
    }
    // The job's sheets node, the job and the node expanded.
    static QTreeWidgetItem* ExpandSheets(CJobManagerDlg& dlg, QTreeWidgetItem* job)
    {
        // The order is needed: rows are made when their parent is expanded, so the sheets node
        // does not exist before the job is open.
        dlg.ExpandItem(job);
        QTreeWidgetItem* sheets = Child(job, CJobManager::kSheetsNode);
        dlg.ExpandItem(sheets);
        return sheets;
    }
};

TEST_P(JobManagerWindowTest, TheTreeFillsOnExpansionWithItsColumnsAndMenus)
{
    Recorded r;
    auto dlg = Dialog(r);
    CSortTreeCtrl* tree = dlg->Tree();
    EXPECT_EQ(dlg->windowTitle(), DialogText(116, "caption"));
    ASSERT_EQ(tree->topLevelItemCount(), 6);
    EXPECT_EQ(tree->headerItem()->text(0), _str(1188));
    EXPECT_EQ(tree->columnWidth(1), 250);
    EXPECT_EQ(r.hints.value(0), HINT_SAVE_CHANGES);
    QTreeWidgetItem* job = dlg->FindJobItem(3000003);
    ASSERT_TRUE(job);
    // Nothing is loaded below a job until it is expanded for the first time.
    EXPECT_EQ(job->childCount(), 0);
    EXPECT_EQ(job->foreground(0).color(), CJobManager::Red());
    job->setExpanded(true);
    ASSERT_EQ(job->childCount(), 6);
    QTreeWidgetItem* sheets = Child(job, CJobManager::kSheetsNode);
    ASSERT_TRUE(sheets);
    sheets->setExpanded(true);
    ASSERT_EQ(sheets->childCount(), 4);
    EXPECT_EQ(sheets->child(0)->foreground(1).color(), CJobManager::Red());
    EXPECT_EQ(sheets->child(3)->foreground(0).color(), CJobManager::Blue());
    EXPECT_EQ(sheets->child(3)->font(0).pointSize(), 8);
    // JobOf leads from a row deep in the tree to the job above it, which the core needs beside the
    // row's own number.
    EXPECT_EQ(CJobManagerDlg::JobOf(sheets->child(2)), 3000003);
    job->setExpanded(false);
    job->setExpanded(true);   // filled once
    EXPECT_EQ(job->childCount(), 6);

    // The menu bar holds the commands; the context menu is entry 5 of the context menus.
    ASSERT_FALSE(dlg->MenuBar()->actions().isEmpty());
    EXPECT_TRUE(dlg->MenuModel().ContainsCommand(ID_XML_IMPORT));
    EXPECT_TRUE(dlg->ContextModel().ContainsCommand(ID_XML_EXPORT));

    // Sorting by the created date: jobs within the hour stay together, details keep their order.
    tree->SortColumn(2);
    QStringList details;
    for (int i = 0; i < job->childCount(); ++i)
        details << job->child(i)->text(0);
    // First and last detail are still where Expand put them, because comparing two rows that are
    // not jobs gives 0.
    EXPECT_EQ(details.first(), _str(1194));
    EXPECT_EQ(details.last(), _str(209));
    const int a = tree->indexOfTopLevelItem(dlg->FindJobItem(3000003));
    const int b = tree->indexOfTopLevelItem(dlg->FindJobItem(3000004));
    // The two jobs were created 20 minutes apart, which compares as equal, so they stay next to
    // each other in the order they had.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(tree->indexOfTopLevelItem(dlg->FindJobItem(3000001)), 0);
}

TEST_P(JobManagerWindowTest, CommandsFollowTheSelection)
{
    Recorded r;
    auto dlg = Dialog(r);
    QTreeWidgetItem* job = dlg->FindJobItem(3000003);
    QTreeWidgetItem* sheets = ExpandSheets(*dlg, job);
    QTreeWidgetItem* p4 = Child(sheets, CJobManager::SheetNumber(3000013));
    ASSERT_TRUE(p4);

    Select(*dlg, {job});
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_FILE_OPEN));
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_DELETE_JOB));
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_XML_EXPORT));
    // A job together with a sheet: opening needs a single row, deleting needs rows of one kind,
    // while the export takes jobs and sheets mixed.
    Select(*dlg, {job, p4});
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_FILE_OPEN));
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_DELETE_JOB));
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_XML_EXPORT));
    Select(*dlg, {Child(job, CJobManager::kSums)});
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_XML_EXPORT));
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_RENAME_JOB));
    // Import does not depend on the selection, so it stays enabled even on a detail row that
    // allows nothing else.
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_XML_IMPORT));

    g_bOnlyAllowOpen = true;
    Select(*dlg, {job});
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_DELETE_JOB));
    // The restriction covers jobs only: a sheet can still be deleted while it is on, in line with
    // the core.
    Select(*dlg, {p4});
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_DELETE_JOB));
    g_bOnlyAllowOpen = false;

    // The context menu enables its entries by the same rules.
    QMenu* menu = dlg->ShowContextMenu(QPoint(10, 10));
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == ID_FILE_OPEN)
            EXPECT_TRUE(a->isEnabled());
    menu->close();

    // Deleting the sheet drops its row and refreshes the job's count.
    Select(*dlg, {p4});
    EXPECT_TRUE(dlg->RunCommand(ID_DELETE_JOB));
    // Looked up afresh by number, because the item p4 pointed to went with the deletion and must
    // not be used any more.
    EXPECT_EQ(Child(sheets, CJobManager::SheetNumber(3000013)), nullptr);
    // The count beside the sheets node drops from 4 to 3 without the job being expanded again.
    EXPECT_EQ(sheets->text(1), "3");

    // Opening a sheet opens its job there and closes the manager.
    Select(*dlg, {Child(sheets, CJobManager::SheetNumber(3000011))});
    EXPECT_TRUE(dlg->RunCommand(ID_FILE_OPEN));
    EXPECT_EQ(r.opened, (QVector<QPair<int, int>>{qMakePair(3000003, 3000011)}));
    EXPECT_TRUE(dlg->HasEnded());
}

TEST_P(JobManagerWindowTest, NewRenameAndSearchChangeTheTree)
{
    Recorded r;
    auto dlg = Dialog(r);
    UI()->QueueInput("Neu");
    EXPECT_TRUE(dlg->RunCommand(ID_FILE_NEW));
    ASSERT_EQ(dlg->Tree()->topLevelItemCount(), 7);
    // The new job is added below the six listed ones, at index 6, and not sorted in.
    QTreeWidgetItem* added = dlg->Tree()->topLevelItem(6);
    EXPECT_EQ(added->text(0), "Neu");
    // The new row is selected at once; the rename that follows acts on it without another
    // selection.
    EXPECT_TRUE(added->isSelected());

    UI()->QueueInput("Neuer");
    EXPECT_TRUE(dlg->RunCommand(ID_RENAME_JOB));
    EXPECT_EQ(added->text(0), "Neuer");

    // The search dialog answers "Mue" on jobs: the job is selected with its address nodes open.
    CDialog::SetModalHandler([](CDialog& d) {
        auto* search = dynamic_cast<CSearchJobDlg*>(&d);
        ASSERT_TRUE(search);
        search->Edit()->setText("Mue");
        search->SetScope(0);
        d.Press(IDOK);
    });
    // RunCommand returns after the handler has pressed OK, so the tree already shows the hit. The
    // job had not been expanded before; the search itself has to load the rows below it.
    EXPECT_TRUE(dlg->RunCommand(ID_JOBS_SEARCH));
    QTreeWidgetItem* job = dlg->FindJobItem(3000003);
    EXPECT_TRUE(job->isSelected());
    EXPECT_TRUE(job->isExpanded());
    EXPECT_TRUE(Child(job, CJobManager::kCustomer)->isExpanded());
    EXPECT_TRUE(Child(job, CJobManager::kDelivery)->isExpanded());
    EXPECT_EQ(Child(job, CJobManager::kCustomer)->childCount(), 4);
    // A hit replaces the selection instead of adding to it.
    EXPECT_FALSE(added->isSelected());

    // Sheets: the sheet row is selected and expanded.
    CDialog::SetModalHandler([](CDialog& d) {
        auto* search = dynamic_cast<CSearchJobDlg*>(&d);
        search->Edit()->setText("P3");
        search->SetScope(1);
        d.Press(IDOK);
    });
    EXPECT_TRUE(dlg->RunCommand(ID_JOBS_SEARCH));
    // The rows found for the first search are still in use here, so a second search must not
    // rebuild the tree.
    QTreeWidgetItem* p3 = Child(Child(job, CJobManager::kSheetsNode), CJobManager::SheetNumber(3000012));
    ASSERT_TRUE(p3);
    EXPECT_TRUE(p3->isSelected());
    EXPECT_TRUE(p3->isExpanded());
}

// The search command of the menu bar opens the dialog with the text and scope of the last search
// taken with OK in the program's run, the text selected.
TEST_P(JobManagerWindowTest, TheSearchDialogKeepsItsLastTextAndScope)
{
    Recorded r;
    auto dlg = Dialog(r);
    // The entry is found through the menu bar by its visible text, without the ampersand that
    // marks its shortcut letter, and later triggered as a user would.
    QAction* search = nullptr;
    for (QAction* top : dlg->MenuBar()->actions())
        if (top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text().remove('&') == "Search...")
                    search = a;
    ASSERT_TRUE(search);
    struct Seen {
        QString text;
        int scope;
    };
    QVector<Seen> seen;
    QVector<std::function<void(CSearchJobDlg&)>> answers;
    // Runs in place of each modal dialog. It first notes what the dialog shows on opening, then
    // lets the next queued answer act on it; a dialog without an answer left fails the test.
    CDialog::SetModalHandler([&](CDialog& d) {
        auto* s = dynamic_cast<CSearchJobDlg*>(&d);
        ASSERT_TRUE(s);
        int scope = -1;
        // The three scope buttons are named 1001 to 1003 for scopes 0 to 2. If none is checked, -1
        // is recorded, which matches no expected scope.
        for (int i = 0; i < 3; ++i)
            if (s->findChild<QRadioButton*>(QString::number(1001 + i))->isChecked())
                scope = i;
        seen.append({s->Edit()->text(), scope});
        ASSERT_FALSE(answers.isEmpty());
        answers.takeFirst()(*s);
    });
    const auto answer = [](const QString& text, int scope, UINT button) {
        // Captured by value because the function returned is run later, when the parameters of
        // answer no longer exist.
        return [=](CSearchJobDlg& s) {
            s.Edit()->clear();
            QTest::keyClicks(s.Edit(), text);
            s.findChild<QRadioButton*>(QString::number(1001 + scope))->click();
            s.Press(button);
        };
    };
    // The middle search is cancelled with another text and scope, so the third dialog shows
    // whether Cancel wrongly replaced what was kept.
    answers = {answer("Mue", 0, IDOK), answer("weg", 2, IDCANCEL), answer("P3", 1, IDOK)};
    for (int i = 0; i < 3; ++i)
        search->trigger();
    // The last search selected sheet P3.
    QTreeWidgetItem* job = dlg->FindJobItem(3000003);
    QTreeWidgetItem* p3 = Child(Child(job, CJobManager::kSheetsNode), CJobManager::SheetNumber(3000012));
    ASSERT_TRUE(p3);
    EXPECT_TRUE(p3->isSelected());
    // Shown again, the last text stands selected: what the user types replaces it.
    QString typed;
    answers = {[&](CSearchJobDlg& s) {
        // Keys sent to the focus widget arrive only in an active window, so the dialog is shown
        // and waited for first. The keys go there without clearing the field, unlike in the
        // answers above.
        s.show();
        s.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
        QTest::keyClicks(QApplication::focusWidget(), "Mue");
        typed = s.Edit()->text();
        s.Press(IDCANCEL);
    }};
    search->trigger();
    // Had the old text not been selected, "P3" would still be part of the result.
    EXPECT_EQ(typed, "Mue");
    ASSERT_EQ(seen.size(), 4);
    // The first dialog's content is not checked: the last search is kept for the whole run of the
    // program, so an earlier test may have left something there.
    EXPECT_EQ(seen[1].text, "Mue");
    EXPECT_EQ(seen[1].scope, 0);
    EXPECT_EQ(seen[2].text, "Mue");   // a cancelled search is not kept
    EXPECT_EQ(seen[2].scope, 0);
    EXPECT_EQ(seen[3].text, "P3");
    EXPECT_EQ(seen[3].scope, 1);
}

// A search typed into the dialog that matches nothing says so, in the words of its scope; one
// that matches says nothing.
TEST_P(JobManagerWindowTest, ASearchThatFindsNothingSaysSo)
{
    Recorded r;
    auto dlg = Dialog(r);
    // A message of 0 means that no box may appear. Scopes 1 and 2 share one message, and scope 0
    // has its own.
    const struct {
        const char* text;
        int scope;
        UINT message;
    } cases[] = {{"Zzz", 0, 60872}, {"Zzz", 1, 60873}, {"Zzz", 2, 60873}, {"Mue", 0, 0}};
    for (const auto& c : cases) {
        CDialog::SetModalHandler([&](CDialog& d) {
            auto* s = dynamic_cast<CSearchJobDlg*>(&d);
            ASSERT_TRUE(s);
            s->Edit()->clear();
            QTest::keyClicks(s->Edit(), QString::fromLatin1(c.text));
            s->findChild<QRadioButton*>(QString::number(1001 + c.scope))->click();
            s->Press(IDOK);
        });
        // Counted before the command, so that boxes of earlier rounds do not matter and a search
        // with a hit can be shown to add none.
        const int boxes = UI()->CountOf(CUiCall::Box);
        EXPECT_TRUE(dlg->RunCommand(ID_JOBS_SEARCH));
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), boxes + (c.message ? 1 : 0)) << c.text << " " << c.scope;
        if (c.message)
            EXPECT_EQ(LastBox(), FormatStr(c.message, c.text)) << c.text << " " << c.scope;
    }
}

TEST_P(JobManagerWindowTest, ExpandingLevelsBlocksInputAndLetsEventsThrough)
{
    QString jobs;
    // 200 jobs without sheets beside the usual six make the expansion long enough for events to be
    // let through many times.
    for (int i = 0; i < 200; ++i)
        jobs += QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Created, Modified, Sheets, AufmassID, qmKanal, qmForm, Offen, Signature) "
                               "VALUES (%1, 'Job %1', '2024-01-01 08:00:00', '2024-01-01 08:00:00', 0, 1, 0, 0, 1, 1);\n")
                    .arg(4000000 + i);
    MakeJobs(QString(kJobs) + jobs);
    Recorded r;
    auto dlg = Dialog(r);
    ASSERT_EQ(dlg->Tree()->topLevelItemCount(), 206);
    QVector<bool> enabled;
    // Called each time the window lets events through during the expansion; it notes whether the
    // tree would take input at that moment.
    dlg->m_onDoEvents = [&] { enabled << dlg->Tree()->isEnabled(); };
    // The counter is static and goes on counting across dialogs, so it starts from 0 here to make
    // the number of calls predictable.
    CJobManagerDlg::s_nExpansions = 0;
    EXPECT_TRUE(dlg->RunCommand(ID_EXPAND_TWO_LEVELS));
    // 206 jobs and, below each, the customer, delivery and sheets nodes: every 51st expansion.
    ASSERT_GE(enabled.size(), 206 * 4 / 51 - 1);
    // At least 15 samples are there: 206 * 4 = 824 expansions, divided by 51 gives 16, less one.
    // None may find the tree enabled, since a click then could change the rows being expanded.
    EXPECT_FALSE(enabled.contains(true));
    // Input has to come back once the command is done.
    EXPECT_TRUE(dlg->Tree()->isEnabled());
    EXPECT_TRUE(dlg->FindJobItem(3000003)->isExpanded());
    EXPECT_TRUE(Child(dlg->FindJobItem(3000003), CJobManager::kSheetsNode)->isExpanded());
}

TEST_P(JobManagerWindowTest, EnterOnTheTreeOpensTheSelectedJobOrSheet)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sheet;      // the sheet 3000011 selected, else its job
        bool both;       // the job and its sheet selected: nothing opens
        QVector<QPair<int, int>> opened;
    } cases[] = {
        {"Return on a job", Qt::Key_Return, Qt::NoModifier, false, false, {qMakePair(3000003, 0)}},
        {"the keypad's Enter on a sheet", Qt::Key_Enter, Qt::KeypadModifier, true, false, {qMakePair(3000003, 3000011)}},
        {"Return on a job and a sheet", Qt::Key_Return, Qt::NoModifier, true, true, {}},
    };
    for (const auto& c : cases) {
        // A new window for each case, because opening a job ends the one before.
        Recorded r;
        auto dlg = Dialog(r);
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get())) << c.name;
        QTreeWidgetItem* job = dlg->FindJobItem(3000003);
        QTreeWidgetItem* sheet = Child(ExpandSheets(*dlg, job), CJobManager::SheetNumber(3000011));
        ASSERT_TRUE(sheet);
        if (c.both)
            Select(*dlg, {job, sheet});
        else
            Select(*dlg, {c.sheet ? sheet : job});
        // The key is meant for the tree, so the focus is moved there and checked first; otherwise
        // the case might test the dialog's default button instead.
        dlg->Tree()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), dlg->Tree()) << c.name;
        QTest::keyClick(dlg->Tree(), c.key, c.modifiers);
        EXPECT_EQ(r.opened, c.opened) << c.name;
        // The window ends exactly when something was opened; Return on a selection that cannot be
        // opened leaves it standing.
        EXPECT_EQ(dlg->HasEnded(), !c.opened.isEmpty()) << c.name;
    }
}

TEST_P(JobManagerWindowTest, JobsOpenOnlyAfterTheWindowClosed)
{
    // A job window opened inside the modal loop would rebuild the main menu under the running
    // menu command: the window only collects the jobs to open.
    CJobManagerDlg dlg;
    // Dialog() is not used here, as it would replace the window's own open hook, the very one this
    // case tests.
    dlg.Initialize();
    EXPECT_TRUE(dlg.Core().OpenJob(3000003, 3000011));
    EXPECT_EQ(dlg.m_openAfter, (QVector<QPair<int, int>>{qMakePair(3000003, 3000011)}));
    // Ends the modal loop at once with Cancel; the request collected before it is still worked off
    // afterwards.
    CDialog::SetModalHandler([](CDialog& d) { d.Press(IDCANCEL); });
    dlg.RunAndOpenJobs();   // without the application nothing opens, and the list is used up
    EXPECT_TRUE(dlg.m_openAfter.isEmpty());
}

// Job > XML import of a file nested deeper than the reader takes: refused with the line and
// column where it goes too deep, no job stored, the window alive. At the bound the job comes in.
TEST_P(JobManagerWindowTest, XmlImportRefusesAFileNestedTooDeep)
{
    Recorded r;
    auto dlg = Dialog(r);
    // Found by its command ID in the menu bar, so the import runs from the menu entry and not
    // through the core directly.
    QAction* import = nullptr;
    for (QAction* top : dlg->MenuBar()->actions())
        if (top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->data().toUInt() == ID_XML_IMPORT)
                    import = a;
    ASSERT_TRUE(import);
    // Root on line 1, Catalog on 2, Job on 3 (level 2); below it one element a line, level L on
    // line L + 1.
    const auto file = [&](int depth) {
        QByteArray text = QStringLiteral("<Root>\n<Catalog Name=\"%1\" Version=\"%2\"/>\n<Job Job_Title=\"Tief %3\">\n")
                              .arg(GetCatalog().GetCatalogAttr("Catalog Name"), GetCatalog().GetCatalogAttr("Catalog Version"))
                              .arg(depth)
                              .toUtf8();
        // Elements are opened one to a line and closed together on the last one. With depth bound
        // + 1 the deepest element is level bound + 1 and stands on line bound + 2.
        for (int level = 3; level <= depth; ++level)
            text += "<x>\n";
        for (int level = 3; level <= depth; ++level)
            text += "</x>";
        text += "</Job></Root>";
        // The file is a local, so it is closed and its buffer written out when the function
        // returns, before the import opens it by name.
        QFile f(Path("deep.xml"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const int bound = CXmlDocument::kMaxDepth;
    // One level too many, and far too many. Both must stop at the same element and give the same
    // line and column, which shows that reading ends at the bound and does not go down the
    // remaining levels.
    for (const int depth : {bound + 1, 200000}) {
        const qint64 jobs = Count("Jobs");
        UI()->QueueFileOpen(file(depth));
        import->trigger();
        EXPECT_EQ(LastBox(), FormatStr(60425, Path("deep.xml"), QStringLiteral("%1 (%2:3)").arg(FormatStr(60887, bound)).arg(bound + 2)))
            << depth;
        EXPECT_EQ(Count("Jobs"), jobs) << depth;
        EXPECT_TRUE(r.opened.isEmpty()) << depth;
        EXPECT_TRUE(dlg->isVisible());
    }
    // Exactly at the bound the file is accepted, so the limit itself still belongs to what is
    // allowed.
    UI()->QueueFileOpen(file(bound));
    import->trigger();
    EXPECT_EQ(LastBox(), _str(1078));
    EXPECT_EQ(Count("Jobs", "Job_Title = ?", {QStringLiteral("Tief %1").arg(bound)}), 1);
}

TEST_P(JobManagerWindowTest, Screenshot)
{
    Recorded r;
    auto dlg = Dialog(r);
    // A fixed size keeps the picture comparable from run to run.
    dlg->resize(760, 560);
    QTreeWidgetItem* job = dlg->FindJobItem(3000003);
    dlg->ExpandItem(job);
    dlg->ExpandItem(Child(job, CJobManager::kCustomer));
    QTreeWidgetItem* sheets = Child(job, CJobManager::kSheetsNode);
    dlg->ExpandItem(sheets);
    dlg->ExpandItem(Child(sheets, CJobManager::SheetNumber(3000010)));
    dlg->Tree()->setCurrentItem(job);
    // Lets the pending layout and paint events run, so that the grab shows the expanded rows.
    QCoreApplication::processEvents();
    const QImage shot = dlg->grab().toImage();
    // Saving an image does not create missing folders, so the path is made first.
    QDir().mkpath(KESTRIN_BUILD_DIR "/screenshots");
    EXPECT_TRUE(shot.save(KESTRIN_BUILD_DIR "/screenshots/job_manager.png"));
}

} // namespace

// TEST_P cases run only where their suite is instantiated; this runs them for the database engines
// under test. The window fixture needs a line of its own, because a derived fixture is a separate
// suite and does not take over its base's instantiation.
KESTRIN_DB_ENGINES(JobManagerTest);
KESTRIN_DB_ENGINES(JobManagerWindowTest);
