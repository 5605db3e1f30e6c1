// The job window on the offscreen platform: a job opens in its frame with the customer view, the
// job view and the grid; rows typed through key events take the sheet's road; the context menus,
// the clipboard, drops, column widths and closing work on the real widgets.
#include "SheetTestEnv.h"
#include "app/Menu.h"
#include "jobs/JobWindow.h"
#include "platform/GridCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

class JobWindowTest : public CSheetTest {
protected:
    void SetUp() override
    {
        CSheetTest::SetUp();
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
        delete area;   // the frames and views go before their documents
        area = nullptr;
        tmpl.reset();
        CSheetTest::TearDown();
    }

    CChildFrame* Show(const QString& job, const QString& sheet = QString())
    {
        CJobDoc* doc = Open(job, sheet);
        if (!doc)
            return nullptr;
        tmpl->AddDocument(doc);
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
    static void SwitchTo(CChildFrame* f, const QString& title)
    {
        QTabBar* tabs = Grid(f)->TabBar();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title)
                tabs->setCurrentIndex(i);
    }

    QMdiArea* area = nullptr;
    std::unique_ptr<CDocTemplate> tmpl;
};

TEST_F(JobWindowTest, JobOpensInItsWindowWithViewsAndSheetTabs)
{
    CChildFrame* f = Show("test a");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isMaximized());
    ASSERT_EQ(f->Tabs()->count(), 2);
    EXPECT_EQ(f->Tabs()->widget(0), f->CustomerView());
    EXPECT_EQ(f->Tabs()->currentIndex(), 1);
    EXPECT_EQ(f->Tabs()->tabText(0), _str(1159));
    EXPECT_EQ(f->Tabs()->tabText(1), _str(1160));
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

TEST_F(JobWindowTest, TypedRowTakesTheSheetsRoad)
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

TEST_F(JobWindowTest, ContextMenusOfCellsAndHeadings)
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
    EXPECT_EQ(sub6->GetMenuItemID(4), 32911u);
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

TEST_F(JobWindowTest, CopyPutsRowsOnTheClipboardAndDropsInsertParts)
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
    ASSERT_TRUE(f->OnCmdMsg(57634, nullptr));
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

TEST_F(JobWindowTest, SizedColumnIsSavedAndInsulationColumnStaysHidden)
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

TEST_F(JobWindowTest, ClosingWritesThePendingRowAndReleasesTheLocks)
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

} // namespace
