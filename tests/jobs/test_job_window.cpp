// The job window on the offscreen platform: a job opens in its frame with the customer view, the
// job view and the grid; rows typed through key events take the sheet's road; the context menus,
// the clipboard, drops, column widths and closing work on the real widgets.
#include "FakePrintLibrary.h"
#include "SheetTestEnv.h"
#include "host/Controls.h"
#include "host/Menu.h"
#include "jobs/windows/JobDialogs.h"
#include "jobs/JobMacroContext.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/RemoteData.h"
#include "platform/GridCtrl.h"
#include "script/TextMacros.h"
#include "host/HostCommandIds.h"
#include "jobs/JobCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>

namespace {

class JobWindowTest : public CSheetEngineTest {
protected:
    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        area = new QMdiArea;
        area->resize(1400, 900);
        area->show();
        tmpl = std::make_unique<CDocTemplate>(101);
        tmpl->SetMdiArea(area);
        tmpl->SetFactories([] { return new CJobDoc; }, [] { return new CChildFrame; });
        g_bAllowDragDrop = true;
    }
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        g_bOnlyAllowOpen = false;
        delete area;   // the frames and views go before their documents
        SetSheetDialogs(nullptr);
        m_gui.reset();
        area = nullptr;
        tmpl.reset();
        CSheetEngineTest::TearDown();
    }

    CChildFrame* Show(const QString& job, const QString& sheet = QString())
    {
        CJobDoc* doc = Open(job, sheet);
        if (!doc)
            return nullptr;
        if (!tmpl->ShowDocument(doc, true))
            return nullptr;
        auto* frame = qobject_cast<CChildFrame*>(area->activeSubWindow());
        if (frame) {
            area->activateWindow();
            (void)QTest::qWaitForWindowActive(area);
            frame->GridView()->Grid()->setFocus();
        }
        return frame;
    }
    static CGridCtrl* Grid(CChildFrame* f) { return f->GridView()->Grid(); }
    static CUGSheet* Sheet(CChildFrame* f) { return f->GridView()->Sheet(); }
    static void Keys(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    static void Key(Qt::Key key)
    {
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    // A click on a cell of the grid, scrolled into view first.
    static void ClickCell(CChildFrame* f, int col, long row)
    {
        Grid(f)->EnsureVisible(col, row);
        QTest::mouseClick(Grid(f)->viewport(), Qt::LeftButton, Qt::NoModifier, Grid(f)->CellRect(col, row).center());
    }
    static void SwitchTo(CChildFrame* f, const QString& title)
    {
        QTabBar* tabs = Grid(f)->TabBar();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title)
                tabs->setCurrentIndex(i);
    }

    // The window's own dialogs answer the sheet for the rest of the test.
    CGuiSheetDialogs& UseWindowDialogs()
    {
        m_gui = std::make_unique<CGuiSheetDialogs>();
        SetSheetDialogs(m_gui.get());
        return *m_gui;
    }
    static bool Enabled(CCmdTarget* target, UINT id)
    {
        CCmdUI ui(id);
        return target->OnCmdMsg(id, &ui) && ui.m_bEnabled;
    }

    QMdiArea* area = nullptr;
    std::unique_ptr<CDocTemplate> tmpl;
    std::unique_ptr<CGuiSheetDialogs> m_gui;
};

TEST_P(JobWindowTest, JobOpensInItsWindowWithViewsAndSheetTabs)
{
    CChildFrame* f = Show("test a");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isMaximized());
    ASSERT_EQ(f->Tabs()->count(), 2);
    EXPECT_EQ(f->Tabs()->widget(0), f->CustomerView());
    EXPECT_EQ(f->Tabs()->currentIndex(), 1);
    EXPECT_EQ(f->Tabs()->tabText(0), _str(1159));
    EXPECT_EQ(f->Tabs()->tabText(1), _str(1160));
    EXPECT_FALSE(f->Tabs()->tabIcon(0).isNull());
    EXPECT_FALSE(f->Tabs()->tabIcon(1).isNull());
    QTabBar* tabs = Grid(f)->TabBar();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(QStringList({tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)}), (QStringList{"S1", "S2", "S3"}));
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "S3");
    EXPECT_EQ(Grid(f)->model()->columnCount(), 26);
    // Controls carry their ids as names.
    for (const char* id : {"1024", "1042", "10275", "1064", "1099"})
        EXPECT_NE(f->CustomerView()->findChild<QWidget*>(id), nullptr) << id;
    for (const char* id : {"1004", "1140", "1002", "1022", "1010", "1013", "1012", "1011", "1009", "2061", "1107"})
        EXPECT_NE(f->JobView()->findChild<QWidget*>(id), nullptr) << id;
    // The top row fits the job view's form.
    EXPECT_GE(f->Splitter()->sizes().value(0), 50);
    // S3 (read-only, tightness class no longer allowed) shows the stored class as an extra entry.
    auto* tightness = f->JobView()->findChild<CChoiceCombo*>("1013");
    EXPECT_EQ(tightness->GetSelectedID(), 1);
    EXPECT_FALSE(tightness->isEnabled());
    EXPECT_EQ(f->JobView()->StatusIcon(), 203);
}

TEST_P(JobWindowTest, TypedRowTakesTheSheetsRoad)
{
    CChildFrame* f = Show("Test A");
    ASSERT_NE(f, nullptr);
    SwitchTo(f, "S1");
    CUGSheet* s = Sheet(f);
    ASSERT_EQ(s->GetCurrentSheetID(), int(kS1));
    const long empty = s->GetLastRow() + 1;
    s->GotoCell(0, empty);
    Grid(f)->setFocus();
    Keys("100");
    ASSERT_NE(Grid(f)->Editor(), nullptr);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Grid(f)->Editor(), nullptr);
    EXPECT_EQ(s->GetTeileID(empty), 1);
    while (s->GetCurrentCol() < 8)
        Key(Qt::Key_Right);
    while (s->GetCurrentCol() > 8)
        Key(Qt::Key_Left);
    Keys("1000");
    // While the row is pending its status cell shows "?".
    Key(Qt::Key_Down);
    EXPECT_EQ(s->GetCurrentRow(), empty + 1);
    const QVariant area = Value("SELECT Area FROM Sheet_Data WHERE SheetID = ? AND M3 = '1000' AND TeileID = 1", {int(kS1)});
    ASSERT_TRUE(area.isValid());
    EXPECT_NEAR(area.toDouble(), 1.6, 1e-6);
    EXPECT_EQ(Value("SELECT Units FROM Sheet_Data WHERE SheetID = ? AND M3 = '1000' AND TeileID = 1", {int(kS1)}).toString(), "m² (K1)");
    EXPECT_EQ(Value("SELECT Status FROM Sheet_Data WHERE SheetID = ? AND M3 = '1000' AND TeileID = 1", {int(kS1)}).toInt(), 0);

    // A letter typed into M1 changes nothing.
    s->GotoCell(6, empty);
    Grid(f)->setFocus();
    const QString before = s->GetCellText(6, empty);
    Keys("a");
    if (Grid(f)->Editor())
        Key(Qt::Key_Escape);
    EXPECT_EQ(s->GetCellText(6, empty), before);

    QImage shot = f->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(Path("job-window.png"));
    if (!qEnvironmentVariableIsEmpty("KESTRIN_SHOT"))
        shot.save(qEnvironmentVariable("KESTRIN_SHOT"));
}

// The sheet's header shows the stored totals after every row left: the length of a duct changed
// from 1500 to 1000 and to 2000, each time the header and the file agree at once.
TEST_P(JobWindowTest, TheHeaderFollowsEveryStoredChange)
{
    CChildFrame* f = Show("Test A");
    ASSERT_NE(f, nullptr);
    SwitchTo(f, "S1");
    CUGSheet* s = Sheet(f);
    ASSERT_EQ(s->GetCurrentSheetID(), int(kS1));
    auto* ducts = f->JobView()->findChild<QLabel*>("1101");
    ASSERT_TRUE(ducts);
    const long row = s->GetLastRow() + 1;
    ClickCell(f, SC_TEILEID, row);
    Keys("100");
    Key(Qt::Key_Tab);
    for (const char* length : {"1500", "1000", "2000"}) {
        ClickCell(f, SC_M1 + 2, row);
        Keys(length);
        Key(Qt::Key_Down);
        ASSERT_EQ(s->GetCurrentRow(), row + 1) << length;
        const double stored = Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble();
        EXPECT_EQ(ducts->text(), QString::asprintf("%.2f", stored)) << length;
        ExpectTotalsMatchRows(kS1);
    }
    EXPECT_EQ(ducts->text(), QString::asprintf("%.2f", 1.6 + 7.2 + 3.2));
}

TEST_P(JobWindowTest, ContextMenusOfCellsAndHeadings)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CGridCtrl* g = Grid(f);
    QTest::mouseClick(g->viewport(), Qt::RightButton, Qt::NoModifier, g->CellRect(2, 1).center());
    ASSERT_NE(f->GridView()->LastContextMenu(), nullptr);
    EXPECT_EQ(f->GridView()->LastContextMenu()->objectName(), "menu125.8");

    const int x = g->TopHeading()->sectionViewportPosition(3) + 5;
    QTest::mouseClick(g->TopHeading()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(x, 30));
    ASSERT_NE(f->GridView()->LastContextMenu(), nullptr);
    EXPECT_EQ(f->GridView()->LastContextMenu()->objectName(), "menu125.0");

    const CMenu sheetMenu = CGridView::PrepareContextMenu(0);
    const CMenu* sub6 = sheetMenu.GetSubMenu(6);
    ASSERT_NE(sub6, nullptr);
    EXPECT_EQ(sub6->GetMenuItemID(3), 0u);
    EXPECT_EQ(sub6->GetMenuItemID(4), ID_GENERATE_PARTS);
    const CMenu* filters = sheetMenu.GetSubMenu(10);
    ASSERT_NE(filters, nullptr);
    ASSERT_GE(filters->GetMenuItemCount(), 4);
    EXPECT_EQ(filters->GetMenuItemID(1), 32924u);
    EXPECT_EQ(CMenu::PlainText(filters->GetMenuString(1)), "Only fittings");

    // A hook that answers above 0 opens no menu.
    f->GridView()->LastContextMenu()->close();
    QApplication::processEvents();
    hookResults["OnRClicked"] = 1;
    QTest::mouseClick(g->viewport(), Qt::RightButton, Qt::NoModifier, g->CellRect(2, 1).center());
    EXPECT_EQ(f->GridView()->LastContextMenu(), nullptr);
}

TEST_P(JobWindowTest, CopyPutsRowsOnTheClipboardAndDropsInsertParts)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    CGridCtrl* g = Grid(f);
    // Two rows selected through the side heading.
    QHeaderView* side = g->SideHeading();
    QTest::mousePress(side->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, side->sectionViewportPosition(0) + 3));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, side->sectionViewportPosition(1) + 3),
                     side->viewport()->mapToGlobal(QPointF(5, side->sectionViewportPosition(1) + 3)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(side->viewport(), &move);
    QTest::mouseRelease(side->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, side->sectionViewportPosition(1) + 3));
    EXPECT_EQ(s->SelectedRows(), (QVector<long>{0, 1}));
    ASSERT_TRUE(f->OnCmdMsg(ID_EDIT_COPY, nullptr));
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->text().startsWith("2\n"));
    EXPECT_TRUE(clip->hasFormat("application/x-kestrin-sheet-rows"));

    // A catalogue part dropped on row 5 goes to row 5.
    s->ClearSelections();
    const long last = s->GetLastRow();
    QMimeData part;
    part.setText(">111, 7");
    const QPoint at = g->CellRect(0, 4).center();
    QDragEnterEvent enterRow(at, Qt::CopyAction, &part, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &enterRow);
    QDragMoveEvent moveRow(at, Qt::CopyAction, &part, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &moveRow);
    QDropEvent drop(at, Qt::CopyAction, &part, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &drop);
    EXPECT_EQ(s->GetTeileID(4), 7);
    EXPECT_EQ(s->GetLastRow(), last + 1);
    EXPECT_EQ(g->GetCell(0, 4).text, GetCatalog().GetAliasID(7, g_bShowMnemonics));

    // Drag and drop switched off: a drag is refused when it enters.
    g_bAllowDragDrop = false;
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &part, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_P(JobWindowTest, SizedColumnIsSavedAndInsulationColumnStaysHidden)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CGridCtrl* g = Grid(f);
    g->TopHeading()->resizeSection(7, 91);
    EXPECT_EQ(GetProfileInt("Column Widths", "Column 7", -1), 91);
    EXPECT_EQ(Sheet(f)->OnGetColWidth(7), 91);
    // A column that cannot be sized keeps its width.
    const bool insulation = Sheet(f)->Column(23).visible;
    if (!insulation) {
        EXPECT_EQ(g->columnWidth(23), 0);
        EXPECT_EQ(g->TopHeading()->sectionResizeMode(23), QHeaderView::Fixed);
    }
    // The status column paints red and centred through the cell record.
    const CGridCell status = g->GetCell(21, 0);
    EXPECT_EQ(status.textColor, int(CGridCell::ColorRed));
    EXPECT_EQ(status.alignment, int(CGridCell::AlignCenter));
}

TEST_P(JobWindowTest, ClosingWritesThePendingRowAndReleasesTheLocks)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    const int row = RowOf(s, kR1);
    ASSERT_GE(row, 0);
    s->GotoCell(8, row);
    Grid(f)->setFocus();
    Keys("2000");
    Key(Qt::Key_Return);
    EXPECT_TRUE(s->GetStatus(RS_AREA, row));
    f->JobView()->findChild<QLineEdit*>("1002")->setText("Z-17");
    emit f->JobView()->findChild<QLineEdit*>("1002")->textEdited("Z-17");
    UI()->Reset();
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    EXPECT_NEAR(RowField(kR1, "Area").toDouble(), 3.2, 1e-6);
    EXPECT_EQ(Value("SELECT Zeichnung FROM Sheets WHERE SheetID = ?", {int(kS1)}).toString(), "Z-17");
    EXPECT_EQ(Count("Locks"), 0);
}

TEST_P(JobWindowTest, ErrorListStaysOpenOverTheGridViewAndWalksTheFaultyRows)
{
    MakeJobs("UPDATE Sheet_Data SET M1 = '50', Status = 256 WHERE RowID = 3000101;"
             "UPDATE Sheet_Data SET Status = 2048 WHERE RowID = 3000104;");
    CGuiSheetDialogs gui;
    SetSheetDialogs(&gui);
    struct SRestore {
        ~SRestore() { SetSheetDialogs(nullptr); }
    } restore;
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    s->OnEditFindErrors();
    CFindErrorsDlg* dlg = gui.ErrorList(s);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->parentWidget(), f->GridView());
    EXPECT_TRUE(gui.IsErrorListOpen(s));
    // One entry a report line, the first selected.
    const QStringList lines = gui.Report(s).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(dlg->List()->count(), lines.size());
    EXPECT_EQ(dlg->List()->currentRow(), 0);
    EXPECT_EQ(dlg->List()->item(0)->text(), lines.value(0));
    EXPECT_EQ(s->GetCurrentRow(), 0);
    // OK walks to the next faulty row through the grid view and stays open with its report.
    dlg->Press(IDOK);
    EXPECT_EQ(s->GetCurrentRow(), 3);
    ASSERT_EQ(gui.ErrorList(s), dlg);
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_EQ(dlg->List()->item(0)->text(), gui.Report(s).section('\n', 0, 0));
    // Closed by the person: the sheet asks about faulty rows again.
    dlg->Press(IDCANCEL);
    QApplication::processEvents();
    EXPECT_EQ(gui.ErrorList(s), nullptr);
    EXPECT_FALSE(gui.IsErrorListOpen(s));
    // The command opens it again and closes it the next time.
    s->OnEditFindErrors();
    ASSERT_NE(gui.ErrorList(s), nullptr);
    s->OnEditFindErrors();
    EXPECT_EQ(gui.ErrorList(s), nullptr);
}

TEST_P(JobWindowTest, InvoicedSheetShowsItsInvoiceLineOnlyWithTheInvoiceFile)
{
    MakeJobs("UPDATE Sheets SET Stat = Stat | 128 WHERE SheetID = 3000003;");
    const bool invoiceDb = g_bInvoiceDB;
    struct SRestore {
        bool v;
        ~SRestore() { g_bInvoiceDB = v; }
    } restore{invoiceDb};
    g_bInvoiceDB = true;
    CChildFrame* f = Show("Test A", "S3");
    ASSERT_NE(f, nullptr);
    // No invoice database: no line and no error.
    EXPECT_EQ(f->JobView()->InvoiceLine(), "");
    if (!OnServer()) {
        // A damaged file counts as none.
        {
            QFile bad(Path("Invoices.mdb"));
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write("not a database");
        }
        UI()->Reset();
        EXPECT_EQ(f->JobView()->InvoiceLine(), "");
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
        QFile::remove(Path("Invoices.mdb"));
    }
    MakeDbFromSql("Invoices.mdb", GetSchemaText("invoices.sql") +
                                      "\nINSERT INTO Invoices (InvoiceNo, SheetID, Invoice_Date, MainRecord) "
                                      "VALUES (1007, 3000003, '2026-03-05 00:00:00', 1);");
    EXPECT_EQ(f->JobView()->InvoiceLine(), "05-Mar-26, " + _str(312) + " 1007");
    // Without the invoice module the line stays away.
    g_bInvoiceDB = false;
    EXPECT_EQ(f->JobView()->InvoiceLine(), "");
    g_bInvoiceDB = true;
    // Another sheet without the invoiced bit shows none.
    SwitchTo(f, "S1");
    EXPECT_EQ(f->JobView()->InvoiceLine(), "");
    EXPECT_FALSE(f->JobView()->grab().isNull());
}

// The sheet form's order and invoice lines name the month in the interface's language: "05-Mar-26"
// in English, "05-Mär-26" in German (where both read "05-Mar-26" before).
TEST_P(JobWindowTest, TheOrderAndInvoiceLinesNameTheMonthInTheInterfacesLanguage)
{
    MakeJobs("UPDATE Sheets SET Stat = Stat | 128 | 2, Ref = '1004', Bearbeitet = '2026-12-18 09:41:00' WHERE SheetID = 3000003;");
    struct SRestore {
        bool invoices = g_bInvoiceDB;
        QString language = g_sLang;
        ~SRestore()
        {
            g_bInvoiceDB = invoices;
            g_sLang = language;
            LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(language)));
        }
    } restore;
    g_bInvoiceDB = true;
    MakeDbFromSql("Invoices.mdb", GetSchemaText("invoices.sql") +
                                      "\nINSERT INTO Invoices (InvoiceNo, SheetID, Invoice_Date, MainRecord) "
                                      "VALUES (1007, 3000003, '2026-03-05 00:00:00', 1);");
    const struct {
        const char* language;
        const char* invoiced;   // the invoice's date
        const char* ordered;    // the order's
    } cases[] = {{"ENU", "05-Mar-26", "18-Dec-26 09:41"}, {"DEU", "05-M\u00e4r-26", "18-Dez-26 09:41"}};
    CChildFrame* f = Show("Test A", "S3");
    ASSERT_NE(f, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        g_sLang = QString::fromLatin1(c.language);
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(g_sLang))));
        EXPECT_EQ(f->JobView()->InvoiceLine(), QString::fromUtf8(c.invoiced) + ", " + _str(312) + " 1007");
        EXPECT_EQ(f->JobView()->OrderLine(), QString::fromUtf8(c.ordered) + ", " + _str(1110) + " 1004");
    }
}

TEST_P(JobWindowTest, FindAndReplaceIsModelessPerSheetAndWorksDownTheColumn)
{
    CGuiSheetDialogs& gui = UseWindowDialogs();
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    s->GotoCell(SC_LABEL, 0);
    ASSERT_TRUE(f->OnCmdMsg(ID_SEARCH_REPLACE, nullptr));
    CFindReplaceDlg* dlg = gui.FindReplace(s);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->parentWidget(), f->GridView());
    EXPECT_FALSE(dlg->Control<QPushButton>(IDOK)->isEnabled());   // nothing to find yet
    // The command again shows the same dialog.
    f->OnCmdMsg(ID_SEARCH_REPLACE, nullptr);
    EXPECT_EQ(gui.FindReplace(s), dlg);

    // S1's labels: P009, P010, (comment), P011, P012. Find next starts below the current row.
    struct Step {
        const char* find;
        const char* replace;
        bool matchCase, whole;
        int button;
        long rowBefore, rowAfter;
    };
    const Step steps[] = {
        {"p01", "", false, false, IDOK, 0, 1},
        {"p01", "", false, false, IDOK, 1, 3},
        {"p01", "", true, false, IDOK, 1, 5},                                 // case matters: none
        {"P011", "X", false, true, CFindReplaceDlg::ID_REPLACE, 3, 4},        // whole cell
        {"p0", "A-", false, false, CFindReplaceDlg::ID_REPLACE_ALL, 0, 4},
    };
    for (const Step& st : steps) {
        s->GotoCell(SC_LABEL, st.rowBefore);
        dlg->FindEdit()->setText(st.find);
        dlg->ReplaceEdit()->setText(st.replace);
        dlg->MatchCase()->setChecked(st.matchCase);
        dlg->WholeWord()->setChecked(st.whole);
        dlg->Press(st.button);
        EXPECT_EQ(s->GetCurrentRow(), st.rowAfter) << st.find << " " << st.button;
    }
    QStringList labels;
    for (long r = 0; r <= s->GetLastRow(); ++r)
        labels << s->GetCellText(SC_LABEL, r);
    EXPECT_EQ(labels, (QStringList{"A-09", "A-10", "", "X", "A-12"}));
    EXPECT_FALSE(dlg->HasEnded());

    // Closed: the sheet forgets it and keeps its texts for the next one.
    dlg->Press(IDCANCEL);
    QApplication::processEvents();
    EXPECT_EQ(gui.FindReplace(s), nullptr);
    EXPECT_FALSE(gui.IsFindReplaceOpen(s));
    EXPECT_EQ(s->LastFindText(), "p0");
    f->OnCmdMsg(ID_SEARCH_REPLACE, nullptr);
    ASSERT_NE(gui.FindReplace(s), nullptr);
    EXPECT_EQ(gui.FindReplace(s)->FindEdit()->text(), "p0");
    EXPECT_EQ(gui.FindReplace(s)->ReplaceEdit()->text(), "A-");
    // Closing the window takes the dialog with it.
    f->close();
    QApplication::processEvents();
    EXPECT_FALSE(gui.IsFindReplaceOpen(s));
}

// Commands over many rows tell the grid what they changed once, when they end, not once a cell:
// over a sheet of 3,000 rows each gives the grid's model at most two signals (a paste its rows
// added), whatever the rows, and the grid shows the sheet as it is afterwards.
TEST_P(JobWindowTest, CommandsOverManyRowsTellTheGridOnce)
{
    AddDucts(3000);
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    CGridCtrl* g = Grid(f);
    UI()->SetSilent(true);
    int told = 0;
    QAbstractItemModel* model = g->model();
    const auto count = [&told] { ++told; };
    QObject::connect(model, &QAbstractItemModel::dataChanged, count);
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, count);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, count);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(model, &QAbstractItemModel::modelReset, count);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, count);
    const auto command = [f](UINT id) { f->OnCmdMsg(id, nullptr); };
    const struct {
        const char* what;
        std::function<void()> prepare;   // the selection and the cursor, as the user leaves them
        std::function<void()> run;
    } cases[] = {
        {"set value", [&] { s->OnTH_LClicked(SC_AMOUNT, -1, true, false); },
         [&] {
             GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "4", ""});
             command(ID_EDIT_SET_VALUE);
         }},
        {"copy", [&] { s->OnEditSelectAll(); }, [&] { command(ID_EDIT_COPY); }},
        {"paste", [&] {
             s->ClearSelections();
             s->GotoRow(2);
         },
         [&] { command(ID_EDIT_PASTE); }},
        {"recalculate", [] {},
         [&] {
             GetHeadlessSheetDialogs()->QueueOk("Recalc", 2);
             command(ID_EDIT_RECALC);
         }},
        {"check all rows", [] {}, [&] { command(ID_EDIT_CHECKALL); }},
        {"replace all", [&] { s->GotoCell(SC_LABEL, 0); }, [&] { s->OnDoReplace("B", "Q", true, false, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        QApplication::processEvents();
        told = 0;
        c.run();
        QApplication::processEvents();
        EXPECT_LE(told, 2);
        EXPECT_EQ(model->rowCount(), s->GetLastRow() + 2);
    }
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND TeileID > 0 AND Amount <> 4", {kS1}), 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), 2 * 3005);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND Label LIKE 'B%'", {kS1}), 0);
}

TEST_P(JobWindowTest, NotApplicableCellsAreDimmedAndTheCornerShowsTheFilter)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CGridCtrl* g = Grid(f);
    // V3ID of the first duct holds "x": small and dimmed; its M1 is a plain value.
    const CGridCell x = g->GetCell(5, 0);
    EXPECT_EQ(x.text, "x");
    EXPECT_EQ(x.font, int(CGridCell::FontSmall));
    EXPECT_EQ(x.textColor, int(CGridCell::ColorDimmed));
    const CGridCell value = g->GetCell(6, 0);
    EXPECT_EQ(value.font, int(CGridCell::FontNormal));
    EXPECT_NE(value.textColor, int(CGridCell::ColorDimmed));
    // The picture of the two cells differs: the dimmed "x" is drawn in another colour.
    const QImage shot = g->viewport()->grab().toImage();
    auto inkOf = [&](const QRect& r) {
        QSet<QRgb> ink;
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
            for (int xx = r.left() + 2; xx < r.right() - 1; ++xx)
                ink.insert(shot.pixel(xx, y));
        return ink;
    };
    EXPECT_NE(inkOf(g->CellRect(5, 0)), inkOf(g->CellRect(6, 0)));

    // The corner: empty without a filter, text 1037 under one, and drawn so.
    EXPECT_NE(g->GetCell(-1, -1).text, _str(1037));
    const QImage before = g->CornerWidget()->grab().toImage();
    ASSERT_TRUE(f->OnCmdMsg(ID_FILTER_NONE + 1, nullptr));
    ASSERT_NE(Sheet(f)->GetFilterString(), "");
    EXPECT_EQ(g->GetCell(-1, -1).text, _str(1037));
    EXPECT_NE(g->CornerWidget()->grab().toImage(), before);
    ASSERT_TRUE(f->OnCmdMsg(ID_FILTER_NONE, nullptr));
    EXPECT_NE(g->GetCell(-1, -1).text, _str(1037));
}

TEST_P(JobWindowTest, CustomerViewFollowsTheEditRules)
{
    // "Test A" holds a sheet with a status (read-only job); "Dup" does not. Scheme 1 of the demo
    // catalogue has per-piece prices.
    struct Case {
        const char* job;
        bool onlyOpen, enableEditJobs;
        bool address, perPiece, renameDelete;
    };
    const Case cases[] = {
        {"Dup", false, false, true, true, true},
        {"Dup", true, false, false, false, false},
        {"Test A", false, false, false, false, false},
        {"Test A", false, true, true, true, false},
        {"Test A", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        CChildFrame* frame = Show(c.job);
        ASSERT_NE(frame, nullptr) << c.job;
        CCustomerView* view = frame->CustomerView();
        g_bOnlyAllowOpen = c.onlyOpen;
        WriteMachineInt("Config", "Enable edit jobs", c.enableEditJobs ? 1 : 0);
        view->EnableControls();
        const QString what = QStringLiteral("%1 %2 %3").arg(c.job).arg(c.onlyOpen).arg(c.enableEditJobs);
        EXPECT_EQ(view->findChild<QLineEdit*>("1024")->isEnabled(), c.address) << what.toStdString();
        EXPECT_EQ(view->findChild<QLineEdit*>("10275")->isEnabled(), c.perPiece) << what.toStdString();
        EXPECT_EQ(Enabled(view, ID_RENAME_JOB), c.renameDelete) << what.toStdString();
        EXPECT_EQ(Enabled(view, ID_DELETE_JOB), c.renameDelete) << what.toStdString();
    }
    g_bOnlyAllowOpen = false;
    WriteMachineInt("Config", "Enable edit jobs", 0);

    CChildFrame* f = Show("Dup");
    ASSERT_NE(f, nullptr);
    CCustomerView* cv = f->CustomerView();
    cv->EnableControls();
    auto* address = cv->findChild<QLineEdit*>("1024");
    auto* perPiece = cv->findChild<QLineEdit*>("10275");
    // Enter moves to the next control; the per-piece text left changed raises the Signature once.
    f->Tabs()->setCurrentIndex(0);
    address->setFocus();
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), address);
    const int signature = Value("SELECT Signature FROM Jobs WHERE JobID = ?", {int(kDupJob)}).toInt();
    perPiece->setFocus();
    QTest::keyClicks(perPiece, "12.50");
    QTest::keyClick(perPiece, Qt::Key_Return);
    EXPECT_EQ(Value("SELECT Signature FROM Jobs WHERE JobID = ?", {int(kDupJob)}).toInt(), signature + 1);
    EXPECT_EQ(Value("SELECT Stueckpreise FROM Jobs WHERE JobID = ?", {int(kDupJob)}).toString(), "12.50");
    // Leaving it again without a change does nothing.
    perPiece->setFocus();
    QTest::keyClick(perPiece, Qt::Key_Return);
    EXPECT_EQ(Value("SELECT Signature FROM Jobs WHERE JobID = ?", {int(kDupJob)}).toInt(), signature + 1);
    // Autocomplete lists are attached by name.
    EXPECT_NE(address->completer(), nullptr);
}

TEST_P(JobWindowTest, WriteProtectLocksTheHeaderAndTheGridAndBack)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CJobView* jv = f->JobView();
    auto* drawing = jv->findChild<QLineEdit*>("1002");
    ASSERT_NE(drawing, nullptr);
    for (bool protect : {true, false}) {
        ASSERT_TRUE(f->OnCmdMsg(ID_SHEET_LOCK, nullptr));
        EXPECT_EQ((Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {int(kS1)}).toInt() & SHEET_PROTECTED) != 0, protect);
        EXPECT_EQ(drawing->isReadOnly(), protect);
        EXPECT_EQ(jv->findChild<QWidget*>("1010")->isEnabled(), !protect);
        EXPECT_EQ(jv->StatusIcon(), protect ? 203 : 0);
        // The status control shows the small lock picture only while the sheet is protected.
        const QPixmap shown = jv->findChild<QLabel*>("2061")->pixmap();
        EXPECT_EQ(shown.isNull(), !protect);
        if (protect) {
            EXPECT_EQ(shown.toImage(), QPixmap(":/icons/203.png").toImage());
        }
        // A character typed into the grid starts an edit only on a writable sheet.
        Sheet(f)->GotoCell(SC_LABEL, 0);
        Grid(f)->setFocus();
        Keys("Z");
        EXPECT_EQ(Grid(f)->Editor() != nullptr, !protect);
        if (Grid(f)->Editor())
            Key(Qt::Key_Escape);
    }
}

// A change typed into a row that is not written yet when the sheet is write-protected is stored
// first: the protected sheet writes nothing afterwards, and nothing typed is lost or left unsaved.
TEST_P(JobWindowTest, WriteProtectStoresTheChangeTypedBefore)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    const qint64 rowId = s->GetRowID(0);
    ASSERT_TRUE(s->GotoCell(SC_LABEL, 0));
    Grid(f)->setFocus();
    Keys("Q9");
    Key(Qt::Key_Tab);
    ASSERT_EQ(s->GetCurrentRow(), 0);
    ASSERT_TRUE(f->OnCmdMsg(ID_SHEET_LOCK, nullptr));
    EXPECT_TRUE(s->IsReadOnly());
    Grid(f)->setFocus();
    Key(Qt::Key_Down);
    EXPECT_EQ(s->GetCurrentRow(), 1);
    EXPECT_EQ(RowField(int(rowId), "Label").toString(), "Q9");
    EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join("|").toStdString();
}

// The header fields of a write-protected sheet (plant, drawing, execution, in charge) refuse
// input and look so: their background is that of a field switched off, not the white of one
// that takes typing; writable again, they are white again.
TEST_P(JobWindowTest, AWriteProtectedSheetsHeaderFieldsLookReadOnly)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CJobView* jv = f->JobView();
    f->Tabs()->setCurrentWidget(jv);
    QApplication::processEvents();
    const QColor white = QApplication::palette().color(QPalette::Active, QPalette::Base);
    const QColor off = QApplication::palette().color(QPalette::Disabled, QPalette::Base);
    ASSERT_NE(white, off);
    // The colour a field is painted in, beside its text.
    auto painted = [](QLineEdit* e) {
        e->clear();
        const QImage image = e->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    for (bool protect : {true, false}) {
        ASSERT_TRUE(f->OnCmdMsg(ID_SHEET_LOCK, nullptr));
        for (const char* id : {"1022", "1002", "1004", "1140"}) {
            auto* field = jv->findChild<QLineEdit*>(id);
            ASSERT_NE(field, nullptr) << id;
            EXPECT_EQ(field->isReadOnly(), protect) << id;
            EXPECT_EQ(painted(field), protect ? off : white) << id << (protect ? " protected" : " writable");
        }
    }
}

// The side heading of a long sheet fits its row numbers ("1000:" and on) in the heading's font.
TEST_P(JobWindowTest, TheSideHeadingFitsTheRowNumbersOfALongSheet)
{
    QString values;
    for (int i = 0; i < 1100; ++i)
        values += QStringLiteral("%1(%2, -2, 'Note %2', 0, 0, 0, 0, %3, %4, 0)")
                      .arg(i ? QStringLiteral(", ") : QString()).arg(i).arg(int(kS2)).arg(4000000 + i);
    Db().Execute("INSERT INTO Sheet_Data (\"Order\", TeileID, Comments, Area, Status, Type, AbrechTyp, SheetID, RowID, "
                 "AbrechGruppe) VALUES " + values);
    CChildFrame* f = Show("Test A", "S2");
    ASSERT_NE(f, nullptr);
    CGridCtrl* g = Grid(f);
    const long rows = g->model()->rowCount();
    ASSERT_GT(rows, 1000);
    QHeaderView* side = g->SideHeading();
    int labels = 0;
    for (long row : {8L, 98L, 998L, 999L, rows - 2, rows - 1}) {
        const CGridCell cell = g->GetCell(-1, row);
        if (cell.text.isEmpty())
            continue;
        ++labels;
        // The painter draws the text 2 pixels inside the cell's frame on either side.
        EXPECT_LE(QFontMetrics(g->CellFont(cell.font)).horizontalAdvance(cell.text), side->width() - 6)
            << cell.text.toStdString();
    }
    EXPECT_GE(labels, 5);
}

TEST_P(JobWindowTest, GeneratePartsAsksTheProductionTypeInItsDialog)
{
    UseWindowDialogs();
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    int asked = 0;
    CDialog::SetModalHandler([&](CDialog& d) {
        ++asked;
        ASSERT_EQ(d.TemplateId(), 273u);
        auto* combo = d.Control<CChoiceCombo>(1148);
        ASSERT_NE(combo, nullptr);
        ASSERT_GT(combo->count(), 0);
        combo->setCurrentIndex(0);
        d.Press(IDOK);
    });
    ASSERT_TRUE(Enabled(f, ID_GENERATE_PARTS));
    ASSERT_TRUE(f->OnCmdMsg(ID_GENERATE_PARTS, nullptr));
    EXPECT_EQ(asked, 1);
    const int shop = Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {int(kS1)}).toInt();
    EXPECT_GT(shop, 0) << Boxes().join("|").toStdString();
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {int(kS1)}).toInt() & 0x10, 0x10);
    EXPECT_FALSE(Enabled(f, ID_GENERATE_PARTS));
    // Cancelled in the dialog: no run starts.
    CChildFrame* g = Show("Dup", "A");
    ASSERT_NE(g, nullptr);
    CDialog::SetModalHandler([&](CDialog& d) { ++asked; d.Press(IDCANCEL); });
    g->OnCmdMsg(ID_GENERATE_PARTS, nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {int(kDupA)}).toInt(), 0);
}

TEST_P(JobWindowTest, PrintAndPreviewGoThroughTheSchemesPrintLibraries)
{
    CFakePrintModules fakes;
    ASSERT_TRUE(SetSchemePrintList(Path("RiduVez.kdb"), "Probe2 a, Probe1 b"));
    // A direct print without a printer of that name goes into a PDF file in the sandbox.
    WriteProfileString("Printing", "PDF Folder", Path("pdf"));
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    struct Case {
        UINT command;
        bool dialog;      // the print dialog is asked
        bool answer;      // and answered with OK
        int pages;        // pages printed
    };
    const Case cases[] = {{ID_FILE_PRINT, true, true, 3}, {ID_PRINT_SHEET, true, false, 0},
                          {ID_FILE_PRINT_DIRECT, false, false, 3}};
    int n = 0;
    for (const Case& c : cases) {
        fakes.printed.clear();
        UI()->Reset();
        UI()->SetSilent(true);
        const QString pdf = Path(QStringLiteral("print%1.pdf").arg(++n));
        if (c.dialog) {
            KPrintAnswer a;
            a.ok = c.answer;
            a.outputFile = pdf;
            UI()->QueuePrint(a);
        }
        ASSERT_TRUE(f->OnCmdMsg(c.command, nullptr)) << c.command;
        EXPECT_EQ(UI()->CountOf(CUiCall::Print), c.dialog ? 1 : 0) << c.command;
        if (c.dialog) {
            const CUiCall call = UI()->LastOf(CUiCall::Print);
            EXPECT_EQ(call.pos, 1u);
            EXPECT_EQ(call.total, 3u);
        }
        EXPECT_EQ(fakes.printed.size(), c.pages) << c.command;
        if (c.dialog && c.answer) {
            EXPECT_TRUE(QFileInfo::exists(pdf));
        }
    }
    EXPECT_EQ(fakes.log.count("open"), fakes.log.count("close"));
}

TEST_P(JobWindowTest, MeasurementTypeChangeAsksAndRaisesTheSignatureOnce)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CCustomerView* cv = f->CustomerView();
    auto* type = cv->findChild<CChoiceCombo*>("1064");
    ASSERT_NE(type, nullptr);
    auto job = [&](const char* column) { return Value(QStringLiteral("SELECT %1 FROM Jobs WHERE JobID = ?").arg(column), {int(kJob)}).toInt(); };
    // Scheme 2 ("Gewicht") has a macro: question 1157. Another workstation raised the Signature
    // meanwhile (7 -> 9): Yes makes it 10, not 8.
    struct Case {
        int chosen;
        int answer;            // 0: nothing is asked
        int aufmass, signature;
    };
    const Case cases[] = {
        {1, 0, 1, 7},
        {2, IDNO, 1, 7},
        {2, IDYES, 2, 10},
    };
    for (const Case& c : cases) {
        UI()->Reset();
        UI()->SetSilent(true);
        if (c.answer == IDYES)
            Db().Execute("UPDATE Jobs SET Signature = 9 WHERE JobID = ?", {int(kJob)});
        if (c.answer)
            UI()->QueueAnswer(c.answer);
        type->SelectID(c.chosen);
        cv->OnSelchangeAufmass();
        EXPECT_EQ(Boxes(), c.answer ? QStringList{_str(1157)} : QStringList{}) << c.chosen << " " << c.answer;
        EXPECT_EQ(job("AufmassID"), c.aufmass) << c.answer;
        EXPECT_EQ(job("Signature"), c.signature) << c.answer;
        EXPECT_EQ(type->GetSelectedID(), c.aufmass) << c.answer;
    }
    // Scheme 2 has no per-piece prices.
    EXPECT_FALSE(cv->findChild<QLineEdit*>("10275")->isEnabled());
}

// A job stored without a Signature (a new job, or a file written so far with NULL): a new
// measurement type chosen in the customer view recalculates the shown rows all the same, with
// the current sheet or with "Update all sheets"; the job's modification date is stored to the
// second.
TEST_P(JobWindowTest, ANewMeasurementTypeRecalculatesAJobWithoutASignature)
{
    MakeJobs("UPDATE Jobs SET Signature = NULL; UPDATE Sheets SET Signature = NULL, Stat = 0;");
    struct Case {
        const char* job;   // the sheet fixture's, or made new
        const char* sheet;
        bool newJob;
        int updateAll;
    };
    const Case cases[] = {
        {"Halle 7", "", true, 0},
        {"Halle 8", "", true, 1},
        {"Dup", "A", false, 0},
        {"Test A", "S1", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        WriteMachineInt("Config", "Update all sheets", c.updateAll);
        UI()->Reset();
        UI()->SetSilent(true);
        CChildFrame* f = nullptr;
        if (c.newJob) {
            auto* doc = new CJobDoc;
            docs.append(doc);
            UI()->QueueInput(c.job);
            ASSERT_TRUE(doc->OnNewDocument());
            EXPECT_EQ(Value("SELECT Signature FROM Jobs WHERE Job_Title = ?", {c.job}).toString(), "0");
            ASSERT_TRUE(tmpl->ShowDocument(doc, true));
            f = qobject_cast<CChildFrame*>(area->activeSubWindow());
            ASSERT_NE(f, nullptr);
            area->activateWindow();
            (void)QTest::qWaitForWindowActive(area);
        } else {
            f = Show(c.job, c.sheet);
        }
        ASSERT_NE(f, nullptr);
        CUGSheet* s = Sheet(f);
        long row = 0;
        if (c.newJob) {
            // A straight duct 500 x 300 x 800, typed.
            row = s->GetLastRow() + 1;
            s->GotoCell(0, row);
            Grid(f)->setFocus();
            Keys("100");
            Key(Qt::Key_Tab);
            while (s->GetCurrentCol() < 8)
                Key(Qt::Key_Right);
            Keys("800");
            Key(Qt::Key_Down);
        } else {
            while (row <= s->GetLastRow() && s->GetTeileID(row) != 1)
                ++row;
        }
        ASSERT_LE(row, s->GetLastRow());
        const QModelIndex units = Grid(f)->model()->index(int(row), SC_UNITS);
        ASSERT_TRUE(Grid(f)->model()->data(units).toString().startsWith(QString::fromUtf8("m²")))
            << Grid(f)->model()->data(units).toString().toStdString();
        const int sheetId = s->GetCurrentSheetID();
        const int tab = Grid(f)->TabBar()->currentIndex();

        // Customer tab, the measurement type "Weight" picked by its letter, Yes to the question.
        f->Tabs()->setCurrentIndex(0);
        auto* type = f->CustomerView()->findChild<CChoiceCombo*>("1064");
        ASSERT_NE(type, nullptr);
        ASSERT_EQ(type->GetSelectedID(), 1);
        type->setFocus();
        UI()->QueueAnswer(IDYES);
        const int weight = type->findData(2);
        ASSERT_GE(weight, 0);
        QTest::keyClicks(type, type->itemText(weight).left(1));   // the first letter picks it
        EXPECT_EQ(Boxes(), QStringList{_str(1157)});
        const int jobId = f->GridView()->GetJobDoc()->GetJobID();
        EXPECT_EQ(Value("SELECT AufmassID FROM Jobs WHERE JobID = ?", {jobId}).toInt(), 2);
        EXPECT_EQ(Value("SELECT Signature FROM Jobs WHERE JobID = ?", {jobId}).toInt(), 1);
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                        .match(Value("SELECT CAST(Modified AS TEXT) FROM Jobs WHERE JobID = ?", {jobId}).toString())
                        .hasMatch())
            << Value("SELECT CAST(Modified AS TEXT) FROM Jobs WHERE JobID = ?", {jobId}).toString().toStdString();

        // The row as the grid shows it and as it is stored: weighed now.
        Grid(f)->TabBar()->setCurrentIndex(tab);
        ASSERT_EQ(s->GetCurrentSheetID(), sheetId);
        EXPECT_TRUE(Grid(f)->model()->data(units).toString().startsWith("kg"))
            << Grid(f)->model()->data(units).toString().toStdString();
        EXPECT_EQ(Value("SELECT Signature FROM Sheets WHERE SheetID = ?", {sheetId}).toInt(), 1);
        EXPECT_TRUE(Value("SELECT Units FROM Sheet_Data WHERE SheetID = ? AND TeileID = 1 ORDER BY RowID LIMIT 1", {sheetId})
                        .toString()
                        .startsWith("kg"));
    }
}

TEST_P(JobWindowTest, AJobHeldElsewhereIsNotDeleted)
{
    Db().Execute("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'abc', ?)", {int(kDupB)});
    CChildFrame* f = Show("Dup", "A");
    ASSERT_NE(f, nullptr);
    CCustomerView* cv = f->CustomerView();
    EXPECT_FALSE(Enabled(cv, ID_DELETE_JOB));
    UI()->Reset();
    UI()->SetSilent(true);
    cv->OnDeleteJob();
    EXPECT_EQ(Boxes(), QStringList{FormatStr(1444, 1)});
    EXPECT_EQ(Count("Jobs", "JobID = ?", {int(kDupJob)}), 1);
    EXPECT_EQ(Count("Sheets", "JobID = ?", {int(kDupJob)}), 2);
}

TEST_P(JobWindowTest, ADeletedSheetLeavesTheJobTotalsOnceAndARefusedOneNotAtAll)
{
    CChildFrame* f = Show("Test A", "S2");
    ASSERT_NE(f, nullptr);
    CJobDoc* doc = f->GridView()->GetJobDoc();
    doc->SumTotals(false);   // S2 was recalculated when shown; the job's totals hold it now
    CCustomerView* cv = f->CustomerView();
    auto* shown = cv->findChild<QLabel*>("1129");
    ASSERT_NE(shown, nullptr);
    auto stored = [&] { return Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {int(kJob)}).toDouble(); };
    const double job = stored();
    const double s2 = Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {int(kS2)}).toDouble();
    ASSERT_GT(s2, 0);
    ASSERT_GT(job, s2);
    EXPECT_EQ(shown->text(), QString::asprintf("%.2f", job));

    // HINT_DELETE_SHEET reaches the views before the grid acts: the sheet's totals leave the job's at
    // once; with nothing deleted afterwards the stored totals come back.
    cv->OnUpdate(nullptr, 10014, doc->GetSheetsSet());
    EXPECT_NEAR(doc->GetJobSet()->m_qmKanal, job - s2, 1e-9);
    QTest::qWait(0);
    EXPECT_NEAR(doc->GetJobSet()->m_qmKanal, job, 1e-9);

    // A deletion a hook refuses changes nothing, in the file or on the screen.
    hookResults["DeleteSheet"] = 1;
    if (g_nConfirmDelete != 0)
        UI()->QueueAnswer(IDYES);
    f->JobView()->OnSheetDelete();
    QTest::qWait(0);
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {int(kS2)}), 1);
    EXPECT_NEAR(stored(), job, 1e-9);
    EXPECT_EQ(shown->text(), QString::asprintf("%.2f", job));

    // Deleted: the job's totals lose the sheet's once.
    hookResults.remove("DeleteSheet");
    if (g_nConfirmDelete != 0)
        UI()->QueueAnswer(IDYES);
    f->JobView()->OnSheetDelete();
    QTest::qWait(0);
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {int(kS2)}), 0);
    EXPECT_NEAR(stored(), job - s2, 1e-6);
    EXPECT_NEAR(doc->GetJobSet()->m_qmKanal, job - s2, 1e-6);
    EXPECT_EQ(shown->text(), QString::asprintf("%.2f", job - s2));
}

// The customer form's "Ducts" and "Fittings" are the sums of the job's sheets as stored, whatever
// the job's record held from its last close ("not calculated" here), and follow every command that
// stores a sheet's totals: a row typed and left, Recalculate, Check all rows, a production run.
TEST_P(JobWindowTest, TheCustomerFormShowsTheJobTotalsAfterEveryCommandThatStoresThem)
{
    Db().Execute("UPDATE Sheets SET Signature = 7 WHERE JobID = ?", {int(kJob)});   // every sheet calculated
    ASSERT_EQ(Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {int(kJob)}).toDouble(), -1);
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    f->findChild<QTabWidget*>("tabs")->setCurrentIndex(0);   // the customer form
    auto* ducts = f->CustomerView()->findChild<QLabel*>("1129");
    auto* fittings = f->CustomerView()->findChild<QLabel*>("1130");
    ASSERT_TRUE(ducts && fittings);
    const auto expectSums = [&](const char* after) {
        QApplication::processEvents();
        const QString sums = QStringLiteral("%1 / %2").arg(
            QString::asprintf("%.2f", Value("SELECT sum(qmKanal) FROM Sheets WHERE JobID = ?", {int(kJob)}).toDouble()),
            QString::asprintf("%.2f", Value("SELECT sum(qmForm) FROM Sheets WHERE JobID = ?", {int(kJob)}).toDouble()));
        EXPECT_EQ(ducts->text() + " / " + fittings->text(), sums) << after;
    };
    expectSums("opened");

    CUGSheet* s = Sheet(f);
    const long row = s->GetLastRow() + 1;
    ClickCell(f, SC_TEILEID, row);
    Keys("100");
    Key(Qt::Key_Tab);
    ClickCell(f, SC_M1 + 2, row);
    Keys("2500");
    Key(Qt::Key_Down);
    ASSERT_EQ(s->GetCurrentRow(), row + 1);
    expectSums("a row typed and left");

    UI()->SetSilent(true);
    Db().Execute("UPDATE Sheet_Data SET Area = 0.5 WHERE RowID = ?", {int(kR2)});   // Recalculate puts it right
    GetHeadlessSheetDialogs()->QueueOk("Recalc", 2);
    ASSERT_TRUE(f->OnCmdMsg(ID_EDIT_RECALC, nullptr));
    expectSums("Recalculate");
    ASSERT_TRUE(f->OnCmdMsg(ID_EDIT_CHECKALL, nullptr));
    expectSums("Check all rows");
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    ASSERT_TRUE(f->OnCmdMsg(ID_GENERATE_PARTS, nullptr));
    ASSERT_GT(Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {int(kS1)}).toInt(), 0) << Boxes().join("|").toStdString();
    expectSums("a production run");
}

bool JobWindowRemoteSheetsOpen(int, bool* modified)
{
    if (modified)
        *modified = false;
    return true;
}

TEST_P(JobWindowTest, InRemoteDataModeTheDeliveryPhoneAndFaxAreNeitherShownNorTaken)
{
    Db().Execute("UPDATE Jobs SET Kunde_Telefon = '0711 3', Liefer_Telefon = '0711 1', Liefer_FAX = '0711 2' "
                 "WHERE JobID = ?", {int(kDupJob)});
    struct SRemoteMode {
        quint32 company = g_nCompanyID;
        SRemoteMode()
        {
            g_bRemoteData = true;
            g_nCompanyID = 0;
            g_pfnRemoteDataGet = JobWindowRemoteSheetsOpen;
        }
        ~SRemoteMode()
        {
            ResetRemoteData(0);
            g_nCompanyID = company;
        }
    } remote;
    CChildFrame* f = Show("Dup");
    ASSERT_NE(f, nullptr);
    CCustomerView* cv = f->CustomerView();
    cv->EnableControls();
    auto* customerPhone = cv->findChild<QLineEdit*>("1054");
    EXPECT_EQ(customerPhone->text(), "0711 3");
    EXPECT_TRUE(customerPhone->isEnabled());
    for (const char* id : {"1055", "1058"}) {
        auto* edit = cv->findChild<QLineEdit*>(id);
        ASSERT_NE(edit, nullptr) << id;
        EXPECT_TRUE(edit->text().isEmpty()) << id;
        EXPECT_FALSE(edit->isEnabled()) << id;   // nothing typed there could be kept
    }
    f->Tabs()->setCurrentIndex(0);
    customerPhone->setFocus();
    customerPhone->end(false);
    QTest::keyClicks(customerPhone, "9");
    ASSERT_TRUE(cv->SaveRecord());
    EXPECT_EQ(Value("SELECT Kunde_Telefon || '/' || Liefer_Telefon || '/' || Liefer_FAX FROM Jobs WHERE JobID = ?",
                    {int(kDupJob)}).toString(),
              "0711 39/0711 1/0711 2");
}

TEST_P(JobWindowTest, TextMacrosReadTheJobInFrontAndThePrintRun)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    // The job window in front, as the program has it; the comment row of S1 current.
    CJobDoc::SetCurrentDocument(f->GridView()->GetJobDoc());
    InstallJobWindowMacros();
    struct SRestore {
        ~SRestore()
        {
            UninstallJobWindowMacros();
            CJobDoc::SetCurrentDocument(nullptr);
        }
    } restore;
    Sheet(f)->GotoCell(SC_LABEL, 2);
    const QString scheme1 = QString::number(GetCatalog().GetReportType(1));
    const QString text = "[&job][&sheet][&row][&comment][&reporttype]";
    auto expand = [&text] {
        QString t = text;
        ExpandMacroText(t, nullptr);
        return t;
    };
    const QString window = "[Test A][S1][3][Lüftung Halle 2][" + scheme1 + "]";
    EXPECT_EQ(expand(), window);
    struct Case {
        qint32 job, sheet;
        QString expected;
    };
    const Case cases[] = {
        {kJob, kS1, window},                                      // the sheet the window shows
        {kDupJob, kDupA, "[Dup][A][-1][?][" + scheme1 + "]"},     // a sheet the window does not show
        {kDupJob, -1, "[Dup][SSS][-1][?][" + scheme1 + "]"},      // a job's report without a sheet
        {-1, -1, window},                                         // a report of no job
    };
    for (const Case& c : cases) {
        CPrintRunMacros run(c.job, c.sheet);
        EXPECT_EQ(expand(), c.expected) << c.job << " " << c.sheet;
    }
    // After the runs the window is read again; without a job window the placeholders stand.
    EXPECT_EQ(expand(), window);
    CJobDoc::SetCurrentDocument(nullptr);
    EXPECT_EQ(expand(), "[JJJ][SSS][-1][?][0]");
}

// A jobs file whose sheets lost their unique index holds a second record of sheet S2, titled
// "S2 copy": it gets no tab of its own. Asked whether to delete it, Yes deletes that record alone
// (S2 keeps its tab and rows), No keeps it in the file without a tab; a job opened on that very
// record stands on S2 afterwards.
TEST_P(JobWindowTest, ASheetThatGetsNoTabIsDeletedOrKeptAsAnswered)
{
    struct Case {
        int answer;
        const char* openOn;
        qint64 records;   // of S2's id afterwards
        const char* standsOn;
    };
    const Case cases[] = {
        {IDYES, "S1", 1, "S1"},
        {IDNO, "S1", 2, "S1"},
        {IDYES, "S2 copy", 1, "S2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.answer).arg(c.openOn).toStdString());
        MakeJobs("DROP INDEX Sheets_SheetID;"
                 "INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                 "LeitblechID, IsLocked, qmForm, qmKanal, Stat, Bearbeitet, Ref, Signature) "
                 "VALUES (3000001, 3000002, 'S2 copy', 1, 2, 1, 1, 0, 0, 0, 0, '2024-03-01 08:00:00', '', 7);");
        const qint64 rows = Count("Sheet_Data", "SheetID = ?", {int(kS2)});
        ASSERT_GT(rows, 0);
        UI()->Reset();
        UI()->SetSilent(true);
        UI()->QueueAnswer(c.answer);
        CChildFrame* f = Show("Test A", c.openOn);
        ASSERT_NE(f, nullptr);
        const QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, FormatStr(1146, "S2 copy"));
        EXPECT_EQ(boxes[0].caption, _str(1147));
        EXPECT_FALSE(boxes[0].caption.isEmpty());
        EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONERROR | MB_ESCAPENO));
        QTabBar* tabs = Grid(f)->TabBar();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(QStringList({tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)}), (QStringList{"S1", "S2", "S3"}));
        EXPECT_EQ(Count("Sheets", "SheetID = ?", {int(kS2)}), c.records);
        EXPECT_EQ(Count("Sheets", "SheetID = ? AND Sheet_Title = 'S2'", {int(kS2)}), 1);
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kS2)}), rows);
        EXPECT_EQ(UI()->CountOf(CUiCall::Error), 0) << UI()->LastOf(CUiCall::Error).text.toStdString();
        EXPECT_EQ(f->GridView()->GetJobDoc()->GetSheetsSet()->m_Sheet_Title, c.standsOn);
        // The window works on: S2 shows its rows.
        SwitchTo(f, "S2");
        EXPECT_EQ(Sheet(f)->GetCurrentSheetID(), int(kS2));
        EXPECT_EQ(Sheet(f)->GetLastRow() + 1, rows);
        f->close();
        QApplication::processEvents();
    }
}

TEST_P(JobWindowTest, FileCloseClosesTheWindowAndItsJob)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    QPointer<CChildFrame> frame = f;
    ASSERT_TRUE(Enabled(f, ID_FILE_CLOSE));
    ASSERT_TRUE(f->OnCmdMsg(ID_FILE_CLOSE, nullptr));
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window is gone from the area, not only hidden, and the job's locks are released.
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_EQ(Count("Locks"), 0);
}

// A row's area wider than its column is never shown in part: an amount of 9000 on a straight duct
// gives an area the column cannot hold (21600.00), which the cell shows as a row of '#' and its
// tip whole.
TEST_P(JobWindowTest, AnAreaWiderThanItsColumnIsShownAsAMarkWithTheWholeValueInTheTip)
{
    CChildFrame* f = Show("Test A");
    ASSERT_NE(f, nullptr);
    SwitchTo(f, "S1");
    CUGSheet* s = Sheet(f);
    CGridCtrl* g = Grid(f);
    const long empty = s->GetLastRow() + 1;
    s->GotoCell(0, empty);
    g->setFocus();
    Keys("100");
    Key(Qt::Key_Tab);
    ASSERT_EQ(s->GetTeileID(empty), 1);
    while (s->GetCurrentCol() < SC_AMOUNT)
        Key(Qt::Key_Right);
    while (s->GetCurrentCol() > SC_AMOUNT)
        Key(Qt::Key_Left);
    Keys("9000");
    Key(Qt::Key_Down);
    ASSERT_EQ(s->GetCurrentRow(), empty + 1);
    const QString area = s->GetCellText(SC_AREA, empty);
    const CGridCell cell = g->GetCell(SC_AREA, empty);
    QString shown = area;
    if (cell.decimals >= 0)
        shown = QString::number(area.toDouble(), 'f', cell.decimals);
    g->EnsureVisible(SC_AREA, empty);
    const QRect rect = g->CellRect(SC_AREA, empty);
    ASSERT_GT(QFontMetrics(g->CellFont(cell.font)).horizontalAdvance(shown), rect.width() - 4)
        << shown.toStdString() << " fits its column";
    QString whole;
    const QString painted = g->DisplayText(SC_AREA, empty, &whole);
    EXPECT_FALSE(painted.isEmpty());
    EXPECT_EQ(painted, QString(painted.size(), '#'));
    EXPECT_EQ(whole, shown);
    QHelpEvent help(QEvent::ToolTip, rect.center(), g->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(g->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(shown)) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

} // namespace

KESTRIN_DB_ENGINES(JobWindowTest);
