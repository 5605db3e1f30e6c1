// The grid widget over a recording grid core: keys, edits, clicks and drops reach the core in
// the order of the edit protocol, and nothing is decided in the widget.
#include "platform/GridCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QHeaderView>
#include <QMap>
#include <QHelpEvent>
#include <QMimeData>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <climits>
#include <gtest/gtest.h>

namespace {

class CRecordingCore : public CGridCore {
public:
    QStringList calls;
    QMap<QPair<int, long>, QString> texts;
    bool refuseFinish = false;
    QString refusedText;
    bool refuseTab = false;

    CRecordingCore()
    {
        SetNumberSheets(2);
        SetNumberCols(5);
        SetNumberRows(10);
        AddTab("One", 1);
        AddTab("Two", 2);
        HighlightTab(1);
    }
    QString GetCellText(int col, long row) const override { return texts.value({col, row}); }
    void StoreCellText(int col, long row, const QString& text) override { texts[{col, row}] = text; }
    bool OnEditStart(int, long) override { calls << "OnEditStart"; return true; }
    bool OnEditVerify(int, long, QChar* key) override { calls << QString("OnEditVerify %1").arg(*key); return true; }
    bool OnEditFinish(int, long, QString& text, bool cancelled) override
    {
        calls << QString("OnEditFinish %1 %2").arg(text).arg(cancelled);
        if (refuseFinish) {
            refuseFinish = false;
            text = refusedText;
            return false;
        }
        return true;
    }
    void OnSetCell(int, long, CGridCell* cell) override { calls << "OnSetCell " + cell->text; }
    void OnSetCompleted(int, long, CGridCell*) override { calls << "OnSetCompleted"; }
    bool OnEditContinue(int, long, int*, long*) override { calls << "OnEditContinue"; return true; }
    bool OnCanMove(int, long, int, long) override { calls << "OnCanMove"; return true; }
    void OnRowChange(long, long) override { calls << "OnRowChange"; }
    void OnColChange(int, int) override { calls << "OnColChange"; }
    void OnCellChange(int, int, long, long) override { calls << "OnCellChange"; }
    int OnCellTypeNotify(long type, int col, long row, long msg, long) override
    {
        calls << QString("OnCellTypeNotify %1 %2 %3 %4").arg(type).arg(col).arg(row).arg(msg);
        return 1;
    }
    void OnTH_LClicked(int col, long row, bool updn, bool) override { calls << QString("OnTH_LClicked %1 %2 %3").arg(col).arg(row).arg(updn); }
    void OnSH_LClicked(int, long row, bool updn, bool) override { calls << QString("OnSH_LClicked %1 %2").arg(row).arg(updn); }
    void OnSH_MouseMove(int, long row, bool) override { calls << QString("OnSH_MouseMove %1").arg(row); }
    void OnCharDown(int* key, bool processed) override
    {
        if (!processed)
            StartEdit(QChar(*key));
    }
    void OnGetCell(int col, long row, CGridCell* cell) override
    {
        CGridCore::OnGetCell(col, row, cell);
        if (col == 3 && row >= 0) {
            cell->cellType = CGridCell::TypeDropList;
            cell->choices = "1\tsteel\n2\tzinc\n";
        }
    }
    void OnTabSelected(int id) override
    {
        calls << QString("OnTabSelected %1").arg(id);
        if (refuseTab)
            HighlightTab(1);
    }
};

class GridCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = std::make_unique<CGridCtrl>();
        grid->resize(600, 400);
        grid->SetCore(&core);
        grid->show();
        grid->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
        grid->setFocus();
        core.calls.clear();
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : grid.get();
        QTest::keyClick(w, Qt::Key(key), mods);
    }
    void Char(char c)
    {
        QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : grid.get();
        QTest::keyClick(w, c);
    }
    CRecordingCore core;
    std::unique_ptr<CGridCtrl> grid;
};

TEST_F(GridCtrlTest, TypingAndEnterRunTheEditProtocolInOrder)
{
    Char('1');
    ASSERT_NE(grid->Editor(), nullptr);
    Char('2');
    EXPECT_EQ(grid->Editor()->text(), "12");
    Key(Qt::Key_Return);
    EXPECT_EQ(core.calls, (QStringList{"OnEditStart", "OnEditVerify 1", "OnEditVerify 2", "OnEditFinish 12 0", "OnSetCell 12",
                                       "OnSetCompleted", "OnEditContinue", "OnCanMove", "OnColChange", "OnCellChange"}));
    EXPECT_EQ(core.texts.value({0, 0}), "12");
    EXPECT_EQ(core.GetCurrentCol(), 1);
    EXPECT_EQ(grid->Editor(), nullptr);

    // Down changes the row: OnRowChange, no OnColChange.
    core.calls.clear();
    Char('5');
    Key(Qt::Key_Down);
    EXPECT_TRUE(core.calls.contains("OnRowChange"));
    EXPECT_FALSE(core.calls.contains("OnColChange"));
    EXPECT_EQ(core.GetCurrentRow(), 1);
}

TEST_F(GridCtrlTest, OperatorsEscapeRefusalAndFocusLoss)
{
    // "+" is not vetted.
    Char('7');
    Char('+');
    EXPECT_EQ(core.calls.filter("OnEditVerify").size(), 1);
    // Esc ends the edit cancelled: nothing stored.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(core.calls.contains("OnEditFinish 7+ 1"));
    EXPECT_FALSE(core.texts.contains({0, 0}));
    EXPECT_EQ(grid->Editor(), nullptr);

    // A refused finish keeps the editor open with the core's text.
    core.refuseFinish = true;
    core.refusedText = "99";
    Char('3');
    Key(Qt::Key_Return);
    ASSERT_NE(grid->Editor(), nullptr);
    EXPECT_EQ(grid->Editor()->text(), "99");
    EXPECT_TRUE(core.IsEditing());

    // Losing the focus finishes the edit.
    QLineEdit other;
    other.show();
    core.calls.clear();
    other.setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(core.calls.filter("OnEditFinish").size() == 1) << core.calls.join(", ").toStdString();
    EXPECT_FALSE(core.IsEditing());
}

// An edit the core refuses to end keeps the cursor: a click on another cell (left or right), on a
// heading, on the corner or on another sheet's tab, and an arrow key the grid itself gets, first end
// the edit as Tab does; refused again, they are dropped, the editor stays on the cursor's cell with
// the focus and its text selected, and the keys typed next go into it. Accepted, the click goes on to its cell.
TEST_F(GridCtrlTest, ARefusedEditKeepsTheCursorWhateverIsClicked)
{
    const char* const actions[] = {"cell", "right cell", "top heading", "side heading", "corner", "tab", "grid key Down"};
    for (const char* action : actions) {
        SCOPED_TRACE(action);
        const QString a = QString::fromLatin1(action);
        core.GotoCell(1, 2);
        grid->setFocus();
        Char('4');
        core.refuseFinish = true;
        core.refusedText = "4x";
        Key(Qt::Key_Return);
        ASSERT_NE(grid->Editor(), nullptr);
        core.refuseFinish = true;   // refused once more by the click or key
        core.calls.clear();
        if (a == "cell" || a == "right cell")
            QTest::mouseClick(grid->viewport(), a == "cell" ? Qt::LeftButton : Qt::RightButton, Qt::NoModifier,
                              grid->CellRect(3, 6).center());
        else if (a == "top heading")
            QTest::mouseClick(grid->TopHeading()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(grid->TopHeading()->sectionViewportPosition(4) + 5, 30));
        else if (a == "side heading")
            QTest::mouseClick(grid->SideHeading()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(5, grid->SideHeading()->sectionViewportPosition(7) + 3));
        else if (a == "corner")
            QTest::mouseClick(grid->CornerWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        else if (a == "tab")
            QTest::mouseClick(grid->TabBar(), Qt::LeftButton, Qt::NoModifier, grid->TabBar()->tabRect(1).center());
        else
            QTest::keyClick(grid.get(), Qt::Key_Down);
        EXPECT_EQ(core.calls.filter("OnEditFinish").size(), 1) << core.calls.join(", ").toStdString();
        EXPECT_TRUE(core.calls.filter(QRegularExpression("Clicked|OnCanMove|OnTabSelected")).isEmpty()) << core.calls.join(", ").toStdString();
        EXPECT_EQ(core.GetGridSheet(), 0);
        EXPECT_EQ(core.GetCurrentCol(), 1);
        EXPECT_EQ(core.GetCurrentRow(), 2);
        ASSERT_NE(grid->Editor(), nullptr);
        EXPECT_EQ(grid->Editor()->geometry(), grid->CellRect(1, 2));
        EXPECT_EQ(QApplication::focusWidget(), grid->Editor());
        EXPECT_TRUE(core.IsEditing());
        // The refused text stands selected in it; the keys typed next go into the refused edit,
        // and Return then stores it on its own cell.
        EXPECT_EQ(grid->Editor()->selectedText(), "4x");
        Char('5');
        EXPECT_EQ(grid->Editor()->text(), "5");
        Key(Qt::Key_Return);
        EXPECT_EQ(grid->Editor(), nullptr);
        EXPECT_EQ(core.texts.value({1, 2}), "5");
        EXPECT_FALSE(core.texts.contains({3, 6}));
    }
    // Accepted, a click ends the edit and moves to its cell.
    core.GotoCell(1, 2);
    grid->setFocus();
    Char('8');
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->CellRect(2, 5).center());
    EXPECT_EQ(core.texts.value({1, 2}), "8");
    EXPECT_EQ(core.GetCurrentCol(), 2);
    EXPECT_EQ(core.GetCurrentRow(), 5);
    EXPECT_EQ(grid->Editor(), nullptr);
}

// Taking the focus runs other widgets' handlers (a form field's focus-out sends hints): when they
// end the edit and close the editor on the way, the grid stops there and works on.
TEST_F(GridCtrlTest, AnEditorClosedWhileItTakesTheFocusIsLeftAlone)
{
    class CCloser : public QObject {
    public:
        CCloser(CRecordingCore& core, CGridCtrl& grid) : m_core(core), m_grid(grid) {}
        int closed = 0;
    protected:
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == QEvent::FocusIn && watched == m_grid.Editor()) {
                ++closed;
                m_core.FinishEdit(m_core.EditText(), true);
                m_grid.SyncEditor();
            }
            return false;
        }
    private:
        CRecordingCore& m_core;
        CGridCtrl& m_grid;
    };
    // Typed (the cursor goes behind the character) and opened with F2 (the text selected).
    for (const int key : {int('1'), int(Qt::Key_F2)}) {
        SCOPED_TRACE(key);
        CCloser closer(core, *grid);
        qApp->installEventFilter(&closer);
        Key(key);
        qApp->removeEventFilter(&closer);
        EXPECT_EQ(closer.closed, 1);
        EXPECT_EQ(grid->Editor(), nullptr);
        EXPECT_FALSE(core.IsEditing());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The next edit opens and stores as ever.
        grid->setFocus();
        Char('4');
        ASSERT_NE(grid->Editor(), nullptr);
        Key(Qt::Key_Return);
        EXPECT_EQ(core.texts.value({core.GetCurrentCol() - 1, 0}), "4");
        core.GotoCell(0, 0);
        grid->setFocus();
    }
}

// Moves while drawing is locked (a long command walking or appending rows) leave the view where it
// is; the unlock shows the cell the cursor ended on.
TEST_F(GridCtrlTest, MovesWhileDrawingIsLockedScrollOnceAtTheUnlock)
{
    core.SetNumberRows(10);
    grid->RedrawAll();
    QScrollBar* bar = grid->verticalScrollBar();
    const int top = bar->value();
    core.LockDrawing(true);
    core.SetNumberRows(2000);   // rows appended while drawing is locked, as an import does
    for (long row : {500L, 1200L, 1999L, 1500L})
        core.GotoCell(1, row);
    EXPECT_EQ(bar->value(), top);
    core.LockDrawing(false);
    const QRect cell = grid->visualRect(grid->model()->index(1500, 1));
    EXPECT_TRUE(grid->viewport()->rect().contains(cell.center())) << bar->value();
}

TEST_F(GridCtrlTest, DropListChoiceIsReportedThenStored)
{
    core.GotoCell(3, 2);
    core.calls.clear();
    Key(Qt::Key_F4);
    ASSERT_NE(grid->DropList(), nullptr);
    QComboBox* combo = grid->DropList();
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    ASSERT_GE(core.calls.size(), 2);
    EXPECT_EQ(core.calls[0], "OnCellTypeNotify 1 3 2 101");
    EXPECT_EQ(core.calls[1], "OnSetCell 2");
    EXPECT_EQ(core.texts.value({3, 2}), "2");
}

TEST_F(GridCtrlTest, HeadingsAndTabsGoToTheCore)
{
    QHeaderView* top = grid->TopHeading();
    const int x = top->sectionViewportPosition(2) + top->sectionSize(2) / 2;
    QTest::mouseClick(top->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 30));
    EXPECT_TRUE(core.calls.contains("OnTH_LClicked 2 -1 1"));

    core.calls.clear();
    QHeaderView* side = grid->SideHeading();
    const int y1 = side->sectionViewportPosition(1) + 3, y3 = side->sectionViewportPosition(3) + 3;
    QTest::mousePress(side->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, y1));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, y3), side->viewport()->mapToGlobal(QPointF(5, y3)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(side->viewport(), &move);
    QTest::mouseRelease(side->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, y3));
    EXPECT_EQ(core.calls, (QStringList{"OnSH_LClicked 1 1", "OnSH_MouseMove 3", "OnSH_LClicked 3 0"}));

    // A tab choice goes to the core; a refusal shows the current tab again.
    ASSERT_EQ(grid->TabBar()->count(), 2);
    core.refuseTab = true;
    grid->TabBar()->setCurrentIndex(1);
    EXPECT_TRUE(core.calls.contains("OnTabSelected 2"));
    EXPECT_EQ(grid->TabBar()->currentIndex(), 0);
}

TEST_F(GridCtrlTest, DropsReachTheOwnerWithTheirKind)
{
    QStringList drops;
    grid->SetRowsMimeType("application/x-test-rows");
    grid->m_drop = [&](const QString& text, bool rows, int col, long row) {
        drops << QString("%1|%2|%3|%4").arg(text).arg(rows).arg(col).arg(row);
        return true;
    };
    bool allowed = true;
    grid->m_canDrop = [&] { return allowed; };
    auto drop = [&](QMimeData* data, QPoint pos) {
        // As a drag does it: enter, move, drop.
        QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &enter);
        QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
        QDropEvent e(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &e);
    };
    QMimeData plain;
    plain.setText(">111, 7");
    drop(&plain, grid->CellRect(0, 4).center());
    QMimeData rows;
    rows.setData("application/x-test-rows", QByteArray("1\nrow"));
    rows.setText("1\nrow");
    drop(&rows, QPoint(5, grid->viewport()->height() - 2));
    EXPECT_EQ(drops, (QStringList{">111, 7|0|0|4", "1\nrow|1|0|-1"}));

    // Without permission the drag is refused when it enters.
    allowed = false;
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

} // namespace

namespace {

// A window that is not active gets no focus events: the key that ends an edit ends it anyway.
TEST(GridCtrlInactive, EnterEndsTheEditWithoutFocusEvents)
{
    CRecordingCore core;
    CGridCtrl grid;
    grid.resize(400, 300);
    grid.SetCore(&core);
    grid.show();
    QLineEdit other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    core.StartEdit(QChar('4'));
    grid.SyncEditor();
    ASSERT_NE(grid.Editor(), nullptr);
    QTest::keyClick(grid.Editor(), Qt::Key_Return);
    EXPECT_FALSE(core.IsEditing());
    EXPECT_EQ(core.texts.value({0, 0}), "4");
    EXPECT_EQ(core.GetCurrentCol(), 1);
}

} // namespace

namespace {

// Keeps the texts a painting draws: a picture of the widget is played onto it.
class CTextRecorder : public QPaintEngine {
public:
    QStringList texts;
    CTextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
};

class CTextDevice : public QPaintDevice {
public:
    QStringList Texts() const { return m_engine.texts; }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight: return 4000;
        case PdmWidthMM:
        case PdmHeightMM: return 1000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    mutable CTextRecorder m_engine;
};

// One row of texts, each column as wide as the core says (widened to five digits by the widget).
class CTextsCore : public CGridCore {
public:
    QStringList texts;
    QVector<int> widths;
    QVector<int> decimals;   // places of each column (-1: as it is)
    explicit CTextsCore(const QStringList& t, const QVector<int>& w) : texts(t), widths(w)
    {
        SetNumberCols(int(texts.size()));
        SetNumberRows(1);
    }
    QString GetCellText(int col, long row) const override { return row == 0 ? texts.value(col) : QString(); }
    void StoreCellText(int, long, const QString&) override {}
    int OnGetColWidth(int col) const override { return widths.value(col, 60); }
    bool OnIsDefaultColWidth(int) const override { return true; }
    void OnGetCell(int col, long row, CGridCell* cell) override
    {
        CGridCore::OnGetCell(col, row, cell);
        if (row >= 0) {
            cell->alignment = CGridCell::AlignRight;
            cell->decimals = decimals.value(col, -1);
        }
    }
};

// A number is never shown in part: a number wider than its cell (the column sized for five
// digits) shows a row of '#', and its whole value is the cell's tip; a number that fits, and any
// text that is no number, is painted as it is. A column with places shows a number written as the
// program writes numbers with them, and any other text as it is, never as another number.
TEST(GridCtrlNumbers, ANumberWiderThanItsCellShowsAMarkAndItsWholeValueInTheTip)
{
    const struct {
        const char* text;
        int width;
        bool mark;
        int decimals = -1;
        const char* shown = nullptr;   // painted, when not the text itself
    } cases[] = {
        {"10173.60", 30, true},
        {"-10173.6", 30, true},
        {"1 234 567,5", 30, true},
        {"12.5", 30, false},
        {"10173.60", 200, false},
        {"Bemerkung zum Kanal", 30, false},
        {"36.5", 80, false, 2, "36.50"},
        {"-7", 80, false, 2, "-7.00"},
        {"1e3", 80, false, 2},
        {"1,5", 80, false, 2},
        {"inf", 80, false, 2},
    };
    QStringList texts;
    QVector<int> widths, decimals;
    for (const auto& c : cases) {
        texts << c.text;
        widths << c.width;
        decimals << c.decimals;
    }
    CTextsCore core(texts, widths);
    core.decimals = decimals;
    CGridCtrl grid;
    grid.resize(1400, 200);
    grid.SetCore(&core);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QFontMetrics metrics(grid.CellFont(CGridCell::FontNormal));
    for (int col = 0; col < int(std::size(cases)); ++col) {
        const auto& c = cases[col];
        SCOPED_TRACE(c.text);
        const QRect cell = grid.CellRect(col, 0);
        ASSERT_TRUE(cell.isValid());
        if (c.mark) {
            ASSERT_GT(metrics.horizontalAdvance(c.text), cell.width() - 4) << "the case should not fit";
        }
        QPicture picture;
        grid.viewport()->render(&picture, QPoint(), QRegion(cell));
        CTextDevice device;
        QPainter p(&device);
        picture.play(&p);
        p.end();
        const QStringList painted = device.Texts();
        ASSERT_EQ(painted.size(), 1) << painted.join('|').toStdString();
        if (c.mark) {
            EXPECT_FALSE(painted[0].isEmpty());
            EXPECT_EQ(painted[0], QString(painted[0].size(), '#'));
            EXPECT_LE(metrics.horizontalAdvance(painted[0]), cell.width() - 4);
        } else {
            EXPECT_EQ(painted[0], c.shown ? c.shown : c.text);
        }
        // The tip: the whole number where it does not fit, none where it does.
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid.viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.mark ? QString(c.text) : QString());
        QToolTip::hideText();
        QElapsedTimer hiding;
        hiding.start();
        while (QToolTip::isVisible() && hiding.elapsed() < 5000)
            QTest::qWait(20);
    }
}

} // namespace
