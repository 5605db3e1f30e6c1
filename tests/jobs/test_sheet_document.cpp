// The job document: opening by title, new jobs, totals, order information; the sheet tabs; and
// the sheet locks of two workstations.
#include "SheetTestEnv.h"
#include "app/KestrinApp.h"
#include "jobs/JobCommandIds.h"

#include <QProcess>
#include <QCoreApplication>
#include <QRegularExpression>

class SheetDocument : public CSheetEngineTest {
protected:
    // The machine id in the sheet's lock row tells which workstation holds the sheet.
    QString LockHolder(int sheetId) { return Value("SELECT HWID FROM Locks WHERE SheetID = ?", {sheetId}).toString(); }
};

// --- opening ------------------------------------------------------------------------------------

TEST_P(SheetDocument, TitlesNameTheJobAndTheSheet)
{
    // A sheet of 0 marks a text that must not open. Text before a backslash is dropped from the
    // title. Without a sheet name, or with an unknown one, the job opens on S3, the last of its
    // three sheets; a text with no title before the colons fails.
    const struct { const char* text; int sheet; } cases[] = {
        {"Test A::S2", kS2}, {"Test A::", kS3}, {"dir\\Test A", kS3}, {"Test A::S9", kS3}, {"::Test A", 0},
    };
    for (const auto& c : cases) {
        auto* doc = new CJobDoc;
        // The document is created here rather than by Open, so it is entered in the fixture's list
        // by hand, for cleaning up should the test end early.
        docs.append(doc);
        const bool opened = doc->OnOpenDocument(QLatin1String(c.text));
        EXPECT_EQ(opened, c.sheet != 0) << c.text;
        if (opened) {
            EXPECT_EQ(doc->GetJobTitle(), "Test A");
            // The grid, the sheet set and the lock must agree on one sheet. The lock is taken for
            // S3 as well, although that sheet is shown read-only.
            EXPECT_EQ(doc->GetCurrentSheet()->GetCurrentSheetID(), c.sheet) << c.text;
            EXPECT_EQ(doc->GetSheetsSet()->m_SheetID, c.sheet) << c.text;
            EXPECT_EQ(doc->GetSheetsSet()->HeldSheet(), c.sheet) << c.text;
            EXPECT_EQ(Count("Locks", "SheetID = ?", {c.sheet}), 1) << c.text;
        }
        delete doc;
        docs.clear();
    }
}

// A job cannot be shown without a sheet, so opening it stores one with default classes. The sheet
// has no rows, hence the last index of -1.
TEST_P(SheetDocument, AJobWithoutSheetsGetsOneWithTheCatalogueDefaults)
{
    MakeJobs("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature) VALUES (3000009, 'Empty', 0, 1, 0);");
    CJobDoc* doc = Open("Empty");
    ASSERT_TRUE(doc);
    EXPECT_EQ(Count("Sheets", "JobID = 3000009"), 1);
    const CDbRows sheet = Db().Select("SELECT DruckStufeID, DichtheitsklassenID, LeitblechID, MaterialID FROM Sheets WHERE JobID = 3000009");
    EXPECT_EQ(sheet.Value(0, 0).toInt(), 1);
    EXPECT_EQ(sheet.Value(0, 1).toInt(), 2);
    EXPECT_EQ(sheet.Value(0, 2).toInt(), 1);
    EXPECT_EQ(sheet.Value(0, 3).toInt(), 1);
    EXPECT_EQ(doc->GetCurrentSheet()->GetLastRow(), -1);
}

// A title identifies one open document: case and a sheet name after it make no difference, and the
// list of recent files keeps the bare title.
TEST_P(SheetDocument, NewJobsAndJobsOpenedByTitle)
{
    CKestrinApp app;
    CDocument* open = app.OpenJobDocument("Test A", "S1");
    ASSERT_TRUE(open);
    EXPECT_EQ(app.OpenJobDocument("test a"), open);
    EXPECT_EQ(app.IsDocumentOpen("Test A::S2"), open);
    EXPECT_EQ(app.JobTemplate()->GetDocuments().size(), 1);
    EXPECT_EQ(app.RecentFiles().value(0), "Test A");

    // A new job of a title that is open: that document, no second one.
    CJobDoc fresh;
    UI()->QueueInput("Test A");
    EXPECT_FALSE(fresh.OnNewDocument());
    EXPECT_EQ(app.JobTemplate()->GetDocuments().size(), 1);
    // A blank title is refused before anything is stored.
    CJobDoc blank;
    UI()->QueueInput("  ");
    EXPECT_FALSE(blank.OnNewDocument());
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(FormatStr(60137, "  ").left(10)));
    // A new title: the job and its first sheet with the catalogue's defaults.
    const qint64 jobs = Count("Jobs");
    {
        // The block destroys the new document before the next one is tried, while its job stays in
        // the database.
        CJobDoc created;
        UI()->QueueInput("Halle 7");
        ASSERT_TRUE(created.OnNewDocument());
        EXPECT_EQ(created.GetJobTitle(), "Halle 7");
        EXPECT_EQ(Count("Jobs"), jobs + 1);
        EXPECT_EQ(Count("Sheets", "JobID = ?", {int(created.GetJobID())}), 1);
        EXPECT_EQ(Value("SELECT DichtheitsklassenID FROM Sheets WHERE JobID = ?", {int(created.GetJobID())}).toInt(), 2);
        const CUiCall input = UI()->LastOf(CUiCall::Input);
        EXPECT_EQ(input.caption, _str(1124));
        EXPECT_EQ(input.text, _str(1123));
    }
    // Cancel: nothing.
    CJobDoc cancelled;
    // No input is queued this time, which the headless UI answers as a cancelled prompt.
    EXPECT_FALSE(cancelled.OnNewDocument());
    EXPECT_EQ(Count("Jobs"), jobs + 1);
}

// The text ends like the name of an importable file, but a job of exactly that title exists and
// has to win.
TEST_P(SheetDocument, AJobTitleThatLooksLikeAFileOpensAsAJob)
{
    MakeJobs("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature) VALUES (3000009, 'Offer 2.kuf', 0, 1, 0);");
    CKestrinApp app;
    int imports = 0;
    // The import is replaced by a counter: any attempt to treat the title as a file would show up
    // as a number other than 0.
    app.Slots().importKUF = [&](const QString&) { ++imports; };
    // Opening a file could switch the catalogue, so its name is kept and compared afterwards.
    const QString catalogue = g_sDatabaseName;
    CDocument* doc = app.OpenJobDocument("Offer 2.kuf");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetJobTitle(), "Offer 2.kuf");
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(g_sDatabaseName, catalogue);
    // The recalculation after a job data file: the current sheet over all rows.
    ASSERT_TRUE(app.Slots().recalcSheet);
    app.Slots().recalcSheet(doc, true, true);
}

// --- totals and order information ---------------------------------------------------------------

TEST_P(SheetDocument, TotalsWithoutVisitingLeaveTheSetWhereItStood)
{
    // Without visiting, the totals are formed without moving the document: the set still stands on
    // S1 and still holds its lock.
    CJobDoc* doc = Open("Test A", "S1");
    doc->SumTotals(false);
    EXPECT_EQ(doc->GetSheetsSet()->m_SheetID, kS1);
    EXPECT_EQ(doc->GetSheetsSet()->HeldSheet(), kS1);
    // Visiting recalculates the stale sheet and ends with the set and the sheet on the last one.
    delete doc;
    docs.clear();
    doc = Open("Dup", "A");
    // The visit must start on the other sheet; otherwise ending on B would prove nothing.
    ASSERT_EQ(doc->GetCurrentSheet()->GetCurrentSheetID(), kDupA);
    doc->SumTotals(true);
    EXPECT_EQ(Value("SELECT Signature FROM Sheets WHERE SheetID = ?", {kDupB}).toInt(), 7);
    EXPECT_EQ(doc->GetCurrentSheet()->GetCurrentSheetID(), kDupB);
    EXPECT_EQ(doc->GetSheetsSet()->m_SheetID, kDupB);
    // The job's total is the sum over both sheets, 2.4 + 1.6 = 4.0, so the stale sheet must have
    // been recalculated before it was added.
    EXPECT_NEAR(Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {kDupJob}).toDouble(), 2.4 + 1.6, 1e-5);
}

// With no sum type there is no rule for adding up, so SumTotals must leave the stored figures
// alone instead of setting them to zero.
TEST_P(SheetDocument, AJobWithoutASumTypeKeepsItsTotals)
{
    MakeJobs("UPDATE Jobs SET AufmassID = 0, qmKanal = 5, qmForm = 6 WHERE JobID = 3000001;");
    CJobDoc* doc = Open("Test A", "S1");
    // The figures are set once more after opening, so the test judges SumTotals alone and not what
    // opening may have written.
    Db().Execute("UPDATE Jobs SET qmKanal = 5, qmForm = 6 WHERE JobID = 3000001");
    doc->SumTotals(true);
    EXPECT_EQ(Value("SELECT qmKanal FROM Jobs WHERE JobID = 3000001").toDouble(), 5);
    EXPECT_EQ(Value("SELECT qmForm FROM Jobs WHERE JobID = 3000001").toDouble(), 6);
}

// The order record comes first and the sheet's status follows only if it was stored. With the
// insert refused, the call returns false, Stat stays 0 and the views are not told of a change.
TEST_P(SheetDocument, AFailedOrderInfoKeepsTheStatus)
{
    Refuse("Jobs.mdb", "Orders", "INSERT", "no orders");
    CJobDoc* doc = Open("Test A", "S1");
    // The view is attached after opening, so that it records only the hints that saving sends.
    CRecordingView* view = Watch(doc);
    EXPECT_FALSE(doc->SaveOrderInfo(1000, 0x10));
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_EQ(box.text, _str(1143));
    EXPECT_EQ(box.caption, _str(1142));
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
    EXPECT_FALSE(view->hints.contains(HINT_SHEET_STATUS));
}

// Every way of changing the sheet is tried in turn: sorting, recalculating, setting a value,
// applying rules, typing. The comparison follows after the document is closed, so a write made on
// closing is caught too.
TEST_P(SheetDocument, AReadOnlySheetStaysAsStored)
{
    // The job's Signature changed, S3's tightness class is not one its pressure class allows.
    MakeJobs("UPDATE Jobs SET Signature = 8 WHERE JobID = 3000001;");
    const QString sheets = Dump("Sheets"), rows = Dump("Sheet_Data");
    CJobDoc* doc = Open("Test A", "S3");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s->IsReadOnly());
    s->OnSort(ID_SORT_LABEL);
    s->OnEditRecalc();
    s->SelectCell(SC_AMOUNT, 0);
    // An answer is queued so that the command cannot stop merely because the dialog was cancelled.
    GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "3", ""});
    s->OnEditSetValue();
    doc->ApplyRules(doc->GetSheetsSet());
    s->ApplyRules(true);
    EXPECT_FALSE(s->OnUpdateGenerateParts().enabled);
    EXPECT_FALSE(s->OnUpdateEditInsertRow().enabled);
    EXPECT_FALSE(Type(s, SC_AMOUNT, 0, "4"));
    delete doc;
    docs.clear();
    const QString after = Dump("Sheets");
    // Only S3's record is compared: the other sheets were recalculated when shown.
    auto s3 = [](const QString& dump) {
        for (const QString& line : dump.split('\n'))
            if (line.contains("3000003,'S3'"))
                return line;
        return QString();
    };
    EXPECT_FALSE(s3(sheets).isEmpty());
    EXPECT_EQ(s3(after), s3(sheets));
    auto rowsOf = [](const QString& dump) {
        QStringList out;
        for (const QString& line : dump.split('\n'))
            if (line.contains(",3000003,3000121,"))
                out << line;
        return out;
    };
    EXPECT_EQ(rowsOf(Dump("Sheet_Data")), rowsOf(rows));
    EXPECT_FALSE(rowsOf(rows).isEmpty());
}

// --- sheet tabs ---------------------------------------------------------------------------------

TEST_P(SheetDocument, DeletingTheLastTabMakesTheOneBeforeItCurrent)
{
    // The stored status of S3 is cleared because a sheet with a blocking status cannot be deleted.
    MakeJobs("UPDATE Sheets SET Stat = 0 WHERE SheetID = 3000003;");
    CJobDoc* doc = Open("Test A", "S3");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s->DeleteCurrentSheet());
    EXPECT_EQ(s->GetCurrentSheetID(), kS2);
    EXPECT_EQ(s->GetTabs().size(), 2);
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {kS3}), 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS3}), 0);
}

// Deleting a sheet in the middle makes the following tab current, whereas deleting the last one
// falls back to the tab before it.
TEST_P(SheetDocument, DeletingASheetLowersTheJobAndWritesNothingAfterwards)
{
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    // S2 was recalculated when shown; its totals are in the job now.
    doc->SumTotals(false);
    const double jobKanal = Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {kJob}).toDouble();
    const double s2Kanal = Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS2}).toDouble();
    // The expected remainder is the dump without the rows of S2. The dot does not match a line
    // break, so each match removes one whole line, recognised by the sheet id followed by a row
    // id.
    const QString others = Dump("Sheet_Data").remove(QRegularExpression(".*,3000002,30001[0-9]+,.*\\n"));
    // This change is not yet stored. Deleting has to discard it, because saving it later would
    // write a row of a sheet that is gone; SaveChanges below provokes just that.
    s->SetField(0, "Category", QStringLiteral("pending"));
    ASSERT_TRUE(s->DeleteCurrentSheet());
    EXPECT_EQ(s->GetCurrentSheetID(), kS3);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS2}), 0);
    EXPECT_EQ(Count("Sheet_Data", "Category = 'pending'"), 0);
    EXPECT_EQ(Value("SELECT Sheets FROM Jobs WHERE JobID = ?", {kJob}).toInt(), 2);
    // The job is lowered by what the sheet had added, not added up anew; the totals therefore had
    // to be up to date before the two figures were read.
    EXPECT_NEAR(Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), jobKanal - s2Kanal, 1e-6);
    s->SaveChanges();
    EXPECT_EQ(Count("Sheet_Data", "Category = 'pending'"), 0);
    EXPECT_EQ(Dump("Sheet_Data"), others);
}

// Three refusals are covered: a blocking status, a hook's veto and the job's only sheet. In each
// the stored data must remain complete, and for the first two the views must hear nothing, neither
// before nor after.
TEST_P(SheetDocument, SheetsThatMayNotGoStay)
{
    MakeJobs("UPDATE Sheets SET Stat = 512 WHERE SheetID = 3000001;"
             "INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature) VALUES (3000009, 'Solo', 1, 1, 7);"
             "INSERT INTO Sheets (JobID, SheetID, Sheet_Title, Stat, Signature) VALUES (3000009, 3000009, 'Only', 0, 7);");
    CJobDoc* doc = Open("Test A", "S1");
    CRecordingView* view = Watch(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    EXPECT_FALSE(s->DeleteCurrentSheet());
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, SheetText(60135, "S1", SheetReason("status")));
    EXPECT_EQ(s->GetTabs().size(), 3);
    EXPECT_EQ(s->GetLastRow(), 4);
    EXPECT_FALSE(view->hints.contains(HINT_SHEET_DELETED));
    // A hook's veto: nothing happens, no view hears of it.
    s->SetCurrentSheet(kS2);
    hookResults["DeleteSheet"] = 1;
    EXPECT_FALSE(s->DeleteCurrentSheet());
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {kS2}), 1);
    EXPECT_FALSE(view->hints.contains(HINT_SHEET_DELETED));
    EXPECT_FALSE(view->hints.contains(HINT_DELETE_SHEET));
    // The job's only sheet.
    CJobDoc* solo = Open("Solo");
    EXPECT_FALSE(solo->GetCurrentSheet()->DeleteCurrentSheet());
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, SheetText(60135, "Only", SheetReason("only sheet")));
    EXPECT_EQ(Count("Jobs", "JobID = 3000009"), 1);
    EXPECT_EQ(Count("Sheets", "JobID = 3000009"), 1);
}

TEST_P(SheetDocument, ADefaultLeftKeepsTheSheet)
{
    g_bOverwriteAll = true;
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // Typing into the row after the last one starts a new row, whose remaining values are still
    // defaults when the tab is changed. The change is refused with a message, and the sheet stays
    // where the entry can be finished.
    ASSERT_TRUE(Type(s, SC_TEILEID, s->GetLastRow() + 1, "100"));
    s->SetCurrentTab(kS2);
    EXPECT_EQ(s->GetCurrentSheetID(), kS1);
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_EQ(box.text, _str(1035));
    EXPECT_EQ(box.caption, _str(1047));
}

TEST_P(SheetDocument, UnreadableRowsLeaveTheSheetEmptyAndReadOnly)
{
    // A Sheet_Data whose columns are not where the sheet reads them.
    MakeJobs("ALTER TABLE Sheet_Data RENAME COLUMN Label TO Etikett;");
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    // The document still opens, but the sheet is both empty and read-only, so nothing can be typed
    // into a table whose columns it could not read.
    EXPECT_EQ(s->GetLastRow(), -1);
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_TRUE(Errors().join("|").contains(_str(60136).left(15)));
    EXPECT_FALSE(Type(s, SC_TEILEID, 0, "100"));
}

TEST_P(SheetDocument, TheSheetGoesTabByTab)
{
    CJobDoc* doc = Open("Test A", "S1");
    // What opening recorded is thrown away, so the lists hold only the calls made while closing.
    hooks.clear();
    bar.cutoutLists.clear();
    delete doc;
    docs.clear();
    QStringList closes;
    for (const QString& h : hooks)
        if (h.startsWith("CloseSheet"))
            closes << h;
    // Sheets close from the last tab to the first, each with its own hook call.
    EXPECT_EQ(closes, QStringList({"CloseSheet 3000003", "CloseSheet 3000002", "CloseSheet 3000001"}));
    ASSERT_FALSE(bar.cutoutLists.isEmpty());
    // The last call to the bar passes null, so that it keeps no pointer to a list of the sheet
    // just destroyed.
    EXPECT_EQ(bar.cutoutLists.last(), nullptr);
}

// The calculation lets events run, so user actions can arrive in the middle of it. The UI below
// uses that moment to type, to change the sheet and to close the document.
TEST_P(SheetDocument, ClosingWaitsForABusySheet)
{
    class CClosingUI : public CHeadlessUI {
    public:
        CJobDoc* doc = nullptr;
        int calls = 0;
        bool typed = true;
        void DoEvents() override
        {
            // The counter rises only once doc is set, as the test for null ends the expression
            // first. The actions run on the first call alone; a calls value of 1 at the end shows
            // that events ran exactly once.
            if (!doc || calls++ > 0)
                return;
            CUGSheet* s = doc->GetCurrentSheet();
            typed = s->StartEdit(SC_AMOUNT, 0);   // refused while busy
            s->SetCurrentSheet(kS2);              // refused while busy
            doc->OnCloseDocument();               // waits
        }
    } ui;
    CJobDoc* doc = Open("Test A", "S1");
    ui.doc = doc;
    SetUI(&ui);
    doc->GetCurrentSheet()->CalcSelection(true, true, false);
    SetUI(nullptr);
    EXPECT_EQ(ui.calls, 1);
    EXPECT_FALSE(ui.typed);
    // Closing during the calculation only marks the document. It must outlive CalcSelection, which
    // is still working on it, and is deleted later from the event loop, here by processEvents.
    ASSERT_TRUE(IsLiveJobDocument(doc));
    EXPECT_TRUE(doc->IsClosePending());
    EXPECT_EQ(doc->GetCurrentSheet()->GetCurrentSheetID(), kS1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(IsLiveJobDocument(doc));
    // The document has deleted itself, so its pointer is dropped before the fixture can use it.
    docs.clear();
}

// --- two workstations ---------------------------------------------------------------------------

class SheetLocks : public SheetDocument {
protected:
    // A second workstation (its own machine settings and so its own id) holding a sheet.
    bool HoldElsewhere(int sheetId)
    {
        // The sheet id is passed twice, as the last two arguments of the worker program.
        if (!StartWorkstation(m_worker, 2, QDir(BinDir()).filePath("jobs_worker"),
                              {"0", "0", QString::number(sheetId), QString::number(sheetId)}))
            return false;
        QString out;
        // Output arrives in pieces, so it is collected until READY has been seen or nothing comes
        // for 20 seconds. The result then depends on the worker having reported a 1 for the lock
        // on this sheet.
        while (!out.contains("READY") && m_worker.waitForReadyRead(20000))
            out += QString::fromUtf8(m_worker.readAllStandardOutput());
        return out.contains(QStringLiteral("LOCK %1 1").arg(sheetId));
    }
    void TearDown() override
    {
        // The worker is told to finish and waited for before the base class tears down, so that it
        // no longer uses the database by then.
        if (m_worker.state() != QProcess::NotRunning) {
            m_worker.write("go\nend\n");
            m_worker.closeWriteChannel();
            m_worker.waitForFinished(20000);
        }
        SheetDocument::TearDown();
    }
    QProcess m_worker;
};

TEST_P(SheetLocks, ASheetHeldElsewhereIsReadOnlyAndNeverLockedHere)
{
    ASSERT_TRUE(HoldElsewhere(kS1));
    const QString holder = LockHolder(kS1);
    const QString rows = Dump("Sheet_Data");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_EQ(s->GetCurrentSheetID(), kS1);
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_FALSE(s->OnUpdateDeleteRows().enabled);
    EXPECT_FALSE(s->OnUpdateEditPaste().enabled);
    EXPECT_FALSE(s->OnUpdateEditInsertRow().enabled);
    EXPECT_FALSE(Type(s, SC_AMOUNT, 0, "3"));
    // Leaving the sheet and coming back tries for the lock a second time. It must neither be taken
    // over nor removed: the holder stays the same, and this document holds no sheet at all.
    s->SetCurrentSheet(kS2);
    ASSERT_FALSE(s->IsReadOnly());
    s->SetCurrentSheet(kS1);
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(LockHolder(kS1), holder);
    EXPECT_EQ(doc->GetSheetsSet()->HeldSheet(), 0);
    s->SaveChanges();
    // Only S2 was recalculated (it was stale); S1's rows are as the other workstation left them.
    auto s1 = [](const QString& dump) {
        QStringList out;
        for (const QString& line : dump.split('\n'))
            if (line.contains(",3000001,30001"))
                out << line;
        return out;
    };
    EXPECT_FALSE(s1(rows).isEmpty());
    EXPECT_EQ(s1(Dump("Sheet_Data")), s1(rows));
}

// Two sheet sets in one program hold S2 together, yet Locks has a single row for it. That row may
// go only when the second holder lets go.
TEST_P(SheetLocks, ALockThisProgramHoldsTwiceStaysUntilBothLetGo)
{
    CSheetsSet other;
    other.Open();
    // Moving to the record is what takes the lock; no separate call is made for it.
    ASSERT_TRUE(other.FindFirst("SheetID = ?", {kS2}));
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    // The document gives up S2 by moving to S1, but the row must remain because the other set
    // still stands on S2.
    s->SetCurrentSheet(kS1);
    EXPECT_EQ(Count("Locks", "SheetID = ?", {kS2}), 1);
    other.Close();
    EXPECT_EQ(Count("Locks", "SheetID = ?", {kS2}), 0);
    EXPECT_EQ(Count("Locks", "SheetID = ?", {kS1}), 1);
}

KESTRIN_DB_ENGINES(SheetDocument);
// A derived parameterised suite is not instantiated along with its base, so it needs its own line.
// The tests of SheetDocument are not repeated by it, since each TEST_P belongs to the suite it
// names.
KESTRIN_DB_ENGINES(SheetLocks);
