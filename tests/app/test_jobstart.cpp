// Jobs through the program's own start-up: the services and providers the start-up installs give
// a new job and a new sheet the catalogue's defaults, and a produced row its accessories; the
// job menu's filters follow the catalogue opened; Return in the tool bar's search box finds what
// was typed into it; the preview and the batch production work on the job window in front; a jobs
// file that cannot be written says so.
#include "ShellTestEnv.h"
#include "common/ReadOnlyFile.h"
#include "host/Preview.h"
#include "jobs/FakePrintLibrary.h"
#include "host/Controls.h"
#include "host/Menu.h"
#include "geometry/DuctFactory.h"
#include "jobs/BatchProduction.h"
#include "jobs/windows/JobDialogs.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobWindow.h"
#include "platform/GridCtrl.h"
#include "support/DescribedShapeGenerator.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"
#include "jobs/JobCommandIds.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

class JobStart : public CShellTest {
protected:
    // The job "Halle 7" made with the New job command, with two straight ducts L1 and L2, 1000
    // long, typed into its sheet; null when that failed.
    CUGSheet* NewJobWithTwoDucts(CJobDoc** job = nullptr)
    {
        UI()->QueueInput("Halle 7");
        Command(ID_FILE_NEW);
        auto* doc = dynamic_cast<CJobDoc*>(m_app->GetCurrentDocument());
        CUGSheet* s = doc ? doc->GetCurrentSheet() : nullptr;
        if (!s)
            return nullptr;
        for (long r : {0L, 1L}) {
            const bool typed = s->StartEdit(SC_TEILEID, r) && s->FinishEdit("100", false, CGridCore::MoveRight)
                               && s->StartEdit(SC_LABEL, r) && s->FinishEdit(r ? "L2" : "L1", false, CGridCore::MoveNone)
                               && s->StartEdit(SC_M1 + 2, r) && s->FinishEdit("1000", false, CGridCore::MoveNone);
            if (!typed)
                return nullptr;
            s->GotoRow(r + 1);
        }
        if (job)
            *job = doc;
        return s;
    }
};

TEST_F(JobStart, NewJobsTakeTheCataloguesDefaultsAndProducedRowsTheirAccessories)
{
    m_bShow = false;
    ASSERT_TRUE(Start());
    CJobDoc* doc = new CJobDoc;
    UI()->QueueInput("Halle 3");
    ASSERT_EQ(m_app->JobTemplate()->OpenDocument(doc, [](CDocument& d) { return d.OnNewDocument(); }), doc);
    ASSERT_TRUE(doc->AppendSheet("Second"));
    CDbConnection jobs;
    OpenJobsDatabase(jobs);
    const CDbRows sheets = jobs.Select("SELECT DruckStufeID, DichtheitsklassenID, LeitblechID, MaterialID, Sheet_Title FROM Sheets "
                                       "WHERE JobID = ? ORDER BY SheetID", {int(doc->GetJobID())});
    ASSERT_EQ(sheets.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sheets.Value(i, 0).toInt(), 1);
        EXPECT_EQ(sheets.Value(i, 1).toInt(), 2);
        EXPECT_EQ(sheets.Value(i, 2).toInt(), 1);
        EXPECT_EQ(sheets.Value(i, 3).toInt(), 1);
    }
    EXPECT_EQ(sheets.Value(1, 4).toString(), "Second");
    EXPECT_EQ(jobs.SelectValue("SELECT AufmassID FROM Jobs WHERE JobID = ?", {int(doc->GetJobID())}).toInt(), 1);
    EXPECT_EQ(m_app->IsDocumentOpen("halle 3"), doc);

    // A straight duct typed into the first sheet and produced: its accessories are written.
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->StartEdit(SC_TEILEID, 0));
    ASSERT_TRUE(s->FinishEdit("100", false, CGridCore::MoveRight));
    ASSERT_TRUE(s->StartEdit(SC_M1 + 2, 0));
    ASSERT_TRUE(s->FinishEdit("1000", false, CGridCore::MoveNone));
    s->GotoRow(1);
    ASSERT_EQ(s->GetStatus(RS_PENDING | RS_FAILED, 0), false);
    CDescribedShapeGenerator generator("[1]\npiece1 = Wall, 2*(A+B)+40, L\n");
    SetShapeGenerator(&generator);
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    SetShapeGenerator(nullptr);
    const int shop = jobs.SelectValue("SELECT Ref FROM Sheets WHERE SheetID = ?", {s->GetCurrentSheetID()}).toInt();
    ASSERT_GT(shop, 0) << Boxes().join("|").toStdString();
    CDbConnection prod;
    OpenProdDatabase(prod);
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Accessory_Data WHERE ShopNo = ?", {shop}).toInt(), 2);
    GetHeadlessSheetDialogs()->Reset();
    EXPECT_EQ(Stop(), 0);
}

namespace {

// The job menu's filter pop-up: the pop-up of its Edit menu whose first item is "no filter".
const CMenu* FilterPopup(CKestrinApp& app)
{
    const CMenu* edit = app.JobMenu().GetSubMenu(1);
    for (int i = 0; edit && i < edit->GetMenuItemCount(); ++i) {
        const CMenu* sub = edit->GetSubMenu(i);
        if (sub && sub->GetMenuItemCount() > 0 && sub->GetMenuItemID(0) == ID_FILTER_NONE)
            return sub;
    }
    return nullptr;
}

void AddFilters(const QString& catalogue, const QString& values)
{
    CDbConnection cat;
    cat.Open(catalogue);
    cat.ExecuteScript("DELETE FROM Konstanten WHERE Konstante = 'Filter Expression';"
                      "INSERT INTO Konstanten (Konstante, Wert_DEU, Wert_ENU) VALUES " + values + ";");
}

} // namespace

TEST_F(JobStart, OpeningACatalogueFillsTheJobMenusFilterPopup)
{
    AddFilters(Path("db/RiduVez.kdb"), "('Filter Expression', 'Nur Formteile,Type=2', 'Only fittings,Type=2'), "
                                       "('Filter Expression', 'Große Teile,Area >= 2', 'Large parts,Area >= 2')");
    m_bShow = false;
    ASSERT_TRUE(Start());
    const CMenu* popup = FilterPopup(*m_app);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetMenuItemCount(), 3);
    EXPECT_EQ(popup->GetMenuItemID(1), 32924u);
    EXPECT_EQ(CMenu::PlainText(popup->GetMenuString(1)), "Only fittings");
    EXPECT_EQ(popup->GetMenuItemID(2), 32925u);
    EXPECT_EQ(CMenu::PlainText(popup->GetMenuString(2)), "Large parts");

    // Another catalogue opened from the program brings its own captions.
    CopyDemoFiles(Path("other"));
    AddFilters(Path("other/RiduVez.kdb"), "('Filter Expression', 'Nur Kanäle,Type=1', 'Ducts only,Type=1')");
    ASSERT_TRUE(m_app->OpenCatalog(Path("other/RiduVez.kdb"), true)) << Boxes().join("|").toStdString();
    popup = FilterPopup(*m_app);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(CMenu::PlainText(popup->GetMenuString(1)), "Ducts only");
    EXPECT_EQ(Stop(), 0);
}

// The tool bar's search box as the user meets it: clicked, typed into and Return pressed, the
// keys going to the widget that holds the focus (under X11 the combo box, for its line edit);
// Return finds in the current column and keeps the text as history. ctest runs it under Xvfb
// on the xcb platform too (app.SearchBoxUnderXvfb).
TEST_F(JobStart, ReturnInTheSearchBoxFindsWhatWasTypedIntoIt)
{
    ASSERT_TRUE(Start());
    CGuiSheetDialogs gui;
    SetSheetDialogs(&gui);
    struct SRestore {
        ~SRestore() { SetSheetDialogs(nullptr); }
    } restore;
    CUGSheet* s = NewJobWithTwoDucts();
    ASSERT_NE(s, nullptr);
    s->GotoCell(SC_LABEL, 0);
    Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    QComboBox* box = Frame()->GetToolBarCombo(160);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->lineEdit());

    const struct {
        const char* typed;
        long row;        // the row current afterwards
        int boxes1367;   // "enter a text to find"
    } cases[] = {{"l2", 1, 0}, {"", 1, 1}};
    for (const auto& c : cases) {
        UI()->Reset();
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton, Qt::NoModifier, box->lineEdit()->rect().center());
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus == box || focus == box->lineEdit()) << c.typed;
        box->lineEdit()->selectAll();
        if (*c.typed)
            QTest::keyClicks(focus, c.typed);
        else
            QTest::keyClick(focus, Qt::Key_Delete);
        EXPECT_EQ(box->currentText(), c.typed);
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(s->GetCurrentRow(), c.row) << c.typed;
        EXPECT_EQ(Boxes(1367).size(), c.boxes1367) << c.typed;
    }
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "l2");
    EXPECT_EQ(GetProfileString("Search", "String1"), "l2");
    EXPECT_EQ(Stop(), 0);
}

TEST_F(JobStart, PreviewAndBatchProductionWorkOnTheJobWindowInFront)
{
    WriteMachineInt("Config", "Batch processing", 1);
    ASSERT_TRUE(Start());
    CGuiSheetDialogs gui;
    SetSheetDialogs(&gui);
    CDescribedShapeGenerator generator("[1]\npiece1 = Wall, 2*(A+B)+40, L\n");
    SetShapeGenerator(&generator);
    struct SRestore {
        ~SRestore()
        {
            SetSheetDialogs(nullptr);
            SetShapeGenerator(nullptr);
        }
    } restore;

    CJobDoc* doc = nullptr;
    CUGSheet* s = NewJobWithTwoDucts(&doc);
    ASSERT_NE(s, nullptr);

    // The sheet's preview runs the scheme's print libraries in the preview window; it asks
    // nothing about rows in error.
    {
        CFakePrintModules fakes;
        ASSERT_TRUE(SetSchemePrintList(Path("db/RiduVez.kdb"), "Probe2 a, Probe1 b"));
        UI()->Reset();
        Command(ID_PRINT_PREVIEW);
        ASSERT_TRUE(m_app->IsPreviewOpen());
        EXPECT_EQ(m_app->Preview()->PageCount(), 3);
        // The first page is drawn by the first library.
        EXPECT_FALSE(m_app->Preview()->PageView()->grab().isNull());
        EXPECT_EQ(fakes.printed.value(0), "Probe2 1");
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
        m_app->OnEndPrintPreview();
        EXPECT_FALSE(m_app->IsPreviewOpen());
        EXPECT_EQ(fakes.log, (QStringList{"open", "close"}));
    }

    // The batch production: modeless over the main window; the sheet's own command waits.
    s->GotoRow(0);
    ASSERT_TRUE(s->OnUpdateGenerateParts().enabled);
    WriteProfileInt("Settings", "Fertigungsart", 99);   // out of range: the first type
    Command(ID_BATCH_JOB);
    auto* dlg = Frame()->findChild<CBatchJobsDlg*>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->TypeCombo()->currentIndex(), 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->HelpTopic(), "Dialogs/Batch_Jobs");
    EXPECT_GT(dlg->TypeCombo()->count(), 0);
    EXPECT_FALSE(dlg->Control<QPushButton>(IDOK)->isEnabled());
    EXPECT_FALSE(s->OnUpdateGenerateParts().enabled);
    dlg->Press(CBatchJobsDlg::ID_ADD);
    const int shop = CBatchProduction::Get().ShopNo();
    ASSERT_GT(shop, 0) << Boxes().join("|").toStdString();
    ASSERT_EQ(dlg->List()->count(), 1);
    EXPECT_EQ(dlg->List()->item(0)->text(), "Halle 7 / " + doc->GetSheetTitle());
    EXPECT_TRUE(dlg->windowTitle().endsWith(QStringLiteral(" - %1").arg(shop)));
    EXPECT_FALSE(dlg->TypeCombo()->isEnabled());
    EXPECT_TRUE(dlg->Control<QPushButton>(IDOK)->isEnabled());
    EXPECT_EQ(doc->GetSheetStatus() & 0x400, 0x400);
    dlg->Press(IDOK);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Frame()->findChild<CBatchJobsDlg*>(), nullptr);
    EXPECT_FALSE(CBatchProduction::Get().IsDialogOpen());
    EXPECT_FALSE(CBatchProduction::Get().IsRunning());
    CDbConnection prod;
    prod.Open(Path("db/Prod.mdb"));
    EXPECT_GT(prod.SelectValue("SELECT count(*) FROM Parts_Data WHERE ShopNo = ?", {shop}).toInt(), 0);

    // Opened again and closed without OK: the run that started is cancelled.
    Command(ID_BATCH_JOB);
    dlg = Frame()->findChild<CBatchJobsDlg*>();
    ASSERT_NE(dlg, nullptr);
    // The sheet went into the last run already: refused with 1429, the list stays empty.
    UI()->Reset();
    dlg->Press(CBatchJobsDlg::ID_ADD);
    EXPECT_EQ(Boxes(1429).size(), 1);
    EXPECT_EQ(dlg->List()->count(), 0);
    EXPECT_FALSE(CBatchProduction::Get().IsRunning());
    dlg->Press(IDCANCEL);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Frame()->findChild<CBatchJobsDlg*>(), nullptr);
    EXPECT_FALSE(CBatchProduction::Get().IsDialogOpen());
    EXPECT_EQ(Stop(), 0);
}

// A jobs file the program may not write: the job opens read-only and each sheet says so once, with
// the engine's text, however often it is shown again (its tab clicked); no message gives the
// engine's text without the file it could not write.
TEST_F(JobStart, AReadOnlyJobsFileNamesItselfAndTheSheetSaysWhyItIsReadOnly)
{
    m_bShow = false;
    ASSERT_TRUE(Start());
    UI()->QueueInput("Hall 3");
    Command(ID_FILE_NEW);
    auto* made = dynamic_cast<CJobDoc*>(m_app->GetCurrentDocument());
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->AppendSheet("Second"));
    EXPECT_EQ(Stop(), 0);

    const QString jobs = QDir(Path("db")).filePath("Jobs.mdb");
    CReadOnlyFile readOnly(jobs);
    ASSERT_TRUE(readOnly.Refuses());
    UI()->Reset();
    m_bShow = true;
    ASSERT_TRUE(Start({"Hall 3"}));
    auto* doc = dynamic_cast<CJobDoc*>(m_app->IsDocumentOpen("Hall 3"));
    ASSERT_NE(doc, nullptr);
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsReadOnly());
    const int shown = s->GetCurrentSheetID();
    // To the other sheet and back, twice.
    auto* f = qobject_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    ASSERT_NE(f, nullptr);
    QTabBar* tabs = f->GridView()->Grid()->TabBar();
    ASSERT_EQ(tabs->count(), 2);
    const int here = tabs->currentIndex(), other = 1 - here;
    for (int tab : {other, here, other, here})
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
    EXPECT_EQ(s->GetCurrentSheetID(), shown);
    EXPECT_TRUE(s->IsReadOnly());
    const QString engine = "attempt to write a readonly database";
    const QString named = FormatStr(60894, QDir::toNativeSeparators(jobs), engine);
    QStringList errors;
    for (const CUiCall& call : UI()->CallsOf(CUiCall::Error))
        errors << call.text;
    // Once for each sheet: one entry of the error pane that counts both.
    EXPECT_EQ(errors.filter(_str(60849).section('%', 0, 0)), QStringList(FormatStr(60991, FormatStr(60849, named), 2)))
        << errors.join("|").toStdString();
    for (const QString& e : errors)
        EXPECT_TRUE(!e.contains(engine) || e.contains(named)) << e.toStdString();
    EXPECT_EQ(Stop(), 0);
}
