// The shared controls: the choice combo, the cell edit in a small test grid, the sorting tree,
// the colour static, the tab container's routing and the completion lists.
#include "common/TestEnv.h"
#include "host/Controls.h"
#include "host/Globals.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A small grid that hosts a cell edit the way the grid base class will.
class CTestGrid : public QTableWidget, public CCellEditHost {
public:
    CTestGrid() : QTableWidget(5, 5) {}
    int m_col = 2;
    long m_row = 2;
    bool m_refuse = false;
    QChar m_refusedChar = QChar('q');
    struct Finish { QString text; bool cancel, cont; int col; long row; };
    QVector<Finish> m_finished;

    int GetCurrentCol() const override { return m_col; }
    long GetCurrentRow() const override { return m_row; }
    bool OnEditVerify(int, long, QChar& ch) override
    {
        if (ch == m_refusedChar)
            return false;
        if (ch == QChar('a'))
            ch = QChar('A');
        return true;
    }
    int EditCtrlFinished(const QString& text, bool cancel, bool cont, int col, long row) override
    {
        m_finished << Finish{ text, cancel, cont, col, row };
        return m_refuse ? 0 : 1;
    }
    bool IsGridWidget(const QWidget* w) const override { return w == this || isAncestorOf(w); }
    void FocusGrid() override { setFocus(); }
    void GotoCurrentCell() override {}
};

class ControlsTest : public CTestEnv {};

TEST_F(ControlsTest, ChoiceCombo)
{
    CChoiceCombo combo;
    combo.FillChoiceText("3\tSteel\n7\tZinc");
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemData(0).toInt(), 3);
    EXPECT_EQ(combo.itemText(1), "Zinc");
    combo.SelectID(7);
    EXPECT_EQ(combo.GetSelectedID(), 7);
    combo.SelectID(5);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.GetSelectedID(), -1);
    const struct { const char* text; QStringList items; QList<int> ids; } cases[] = {
        { "1\tA\n2\tB\n", { "A", "B" }, { 1, 2 } },
        { "1\tA\nno tab here\n2\tB", { "A" }, { 1 } },
        { "x\tA\n 12abc\tB\r\n", { "A", "B" }, { 0, 12 } },
        { "", {}, {} },
    };
    for (const auto& c : cases) {
        combo.FillChoiceText(c.text);
        QStringList items;
        QList<int> ids;
        for (int i = 0; i < combo.count(); ++i) {
            items << combo.itemText(i);
            ids << combo.itemData(i).toInt();
        }
        EXPECT_EQ(items, c.items) << c.text;
        EXPECT_EQ(ids, c.ids) << c.text;
    }
}

TEST_F(ControlsTest, CellEditContinuesAndCancels)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new CTestGrid;
    auto* other = new QLineEdit;
    layout->addWidget(grid);
    layout->addWidget(other);
    auto* edit = new CCellEdit(grid, grid->viewport());
    window.show();
    QApplication::setActiveWindow(&window);

    const struct { Qt::Key key; Qt::KeyboardModifiers mods; bool cancel, cont; int col; long row; } keys[] = {
        { Qt::Key_Tab, Qt::NoModifier, false, true, 3, 2 },
        { Qt::Key_Backtab, Qt::ShiftModifier, false, true, 1, 2 },
        { Qt::Key_Return, Qt::NoModifier, false, true, 3, 2 },
        { Qt::Key_Escape, Qt::NoModifier, true, false, 2, 2 },
        { Qt::Key_Up, Qt::NoModifier, false, true, 2, 1 },
        { Qt::Key_Down, Qt::NoModifier, false, true, 2, 3 },
    };
    for (const auto& k : keys) {
        grid->m_finished.clear();
        edit->setFocus();
        edit->setText("12");
        QTest::keyClick(edit, k.key, k.mods);
        ASSERT_EQ(grid->m_finished.size(), 1) << k.key;
        const auto& f = grid->m_finished[0];
        EXPECT_EQ(f.cancel, k.cancel) << k.key;
        EXPECT_EQ(f.cont, k.cont) << k.key;
        EXPECT_EQ(f.col, k.col) << k.key;
        EXPECT_EQ(f.row, k.row) << k.key;
        EXPECT_EQ(f.text, "12");
    }

    // The grid may refuse or change a character.
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, "aq1");
    EXPECT_EQ(edit->text(), "A1");

    // Focus to another window's widget cancels; to the grid keeps the text.
    grid->m_finished.clear();
    other->setFocus();
    ASSERT_EQ(grid->m_finished.size(), 1);
    EXPECT_TRUE(grid->m_finished[0].cancel);
    grid->m_finished.clear();
    edit->setFocus();
    grid->setFocus();
    ASSERT_EQ(grid->m_finished.size(), 1);
    EXPECT_FALSE(grid->m_finished[0].cancel);

    // A pop-up of the edit does not end it.
    grid->m_finished.clear();
    edit->setFocus();
    QMenu menu;
    menu.addAction("x");
    QTimer::singleShot(50, &menu, [&menu] { menu.close(); });
    menu.exec(edit->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(grid->m_finished.isEmpty());

    // A refused text brings the focus back.
    grid->m_refuse = true;
    edit->setFocus();
    grid->setFocus();
    EXPECT_TRUE(edit->hasFocus());
}

int ByNumber(QTreeWidgetItem* a, QTreeWidgetItem* b, CSortTreeCtrl*)
{
    return a->text(1).toInt() - b->text(1).toInt();
}

TEST_F(ControlsTest, SortTree)
{
    CSortTreeCtrl tree;
    tree.setColumnCount(2);
    EXPECT_EQ(tree.SetCompareFunc(10, ByNumber), 10);
    EXPECT_EQ(tree.SetCompareFunc(1, ByNumber), 1);
    for (int n : { 30, 4, 100 }) {
        auto* item = new QTreeWidgetItem(&tree, QStringList{ "x", QString::number(n) });
        CSortTreeCtrl::SetItemData(item, quint32(n));
        auto* child = new QTreeWidgetItem(item, QStringList{ "c", "1" });
        CSortTreeCtrl::SetItemData(child, 500 + quint32(n));
    }
    tree.SortColumn(1);
    EXPECT_EQ(tree.topLevelItem(0)->text(1), "4");
    EXPECT_EQ(tree.topLevelItem(2)->text(1), "100");
    // Column 10 kept nothing: the column's own order (text) is used there.
    EXPECT_TRUE(tree.FindItemByData(30));
    EXPECT_FALSE(tree.FindItemByData(530));     // a grandchild of the top level
    EXPECT_TRUE(tree.FindItemByData(530, tree.FindItemByData(30)));
    EXPECT_FALSE(tree.SelectItemByData(999));
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    EXPECT_TRUE(tree.SelectItemByData(100));
    EXPECT_EQ(tree.selectedItems().size(), 1);
    tree.ClearSelection();
    EXPECT_TRUE(tree.selectedItems().isEmpty());
}

TEST_F(ControlsTest, ColorStaticAndTabRouting)
{
    g_clrBackground_Dark = 0x123456;
    g_clrTextOnDark = 0xFFFFFF;
    CColorStatic label("x");
    EXPECT_EQ(label.palette().color(QPalette::Window), ColorFromRef(0x123456));
    EXPECT_TRUE(label.SetBackColor(0x0000FF));
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(255, 0, 0));

    // Commands the tab container does not take go to its parent.
    struct CParent : QWidget, CCmdTarget {
        int got = 0;
        CParent() { OnCommand(5, [this] { ++got; }); }
    } parent;
    auto* tabs = new CMy3dTabView(&parent);
    EXPECT_TRUE(tabs->OnCmdMsg(5, nullptr));
    EXPECT_EQ(parent.got, 1);
    EXPECT_FALSE(tabs->OnCmdMsg(6, nullptr));
}

TEST_F(ControlsTest, CompletionLists)
{
    for (const char* t : { "Miller", "Smith", "miller", "Jones" })
        AddAutoCompleteEntry("Kunde1", t);
    EXPECT_EQ(AutoCompleteEntries("Kunde1"), (QStringList{ "Jones", "miller", "Smith" }));
    for (int i = 0; i < 60; ++i)
        AddAutoCompleteEntry("Kunde1", QString("N%1").arg(i));
    EXPECT_EQ(AutoCompleteEntries("Kunde1").size(), 50);
    EXPECT_EQ(AutoCompleteEntries("Kunde1").first(), "N59");

    QLineEdit edit;
    g_bUseAutoComplete = false;
    AttachAutoComplete(&edit, "Kunde1");
    EXPECT_FALSE(edit.completer());
    g_bUseAutoComplete = true;
    AttachAutoComplete(&edit, "Kunde1");
    ASSERT_TRUE(edit.completer());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_FALSE(AutoCompleteKeyFilter(&edit, &tab));
}

// Typed into a completing field of a form: the list of proposals shows; Tab and Enter take the
// first proposal even when none was picked (and Tab goes on to the next field, Enter reaches the
// field); an entry picked with the arrow keys is taken instead; Esc closes the list and keeps the
// typed text.
TEST_F(ControlsTest, TabAndEnterTakeTheProposedCompletion)
{
    for (const char* t : { "Jones", "Millerton", "Miller" })
        AddAutoCompleteEntry("Namen", t);   // newest first: Miller, Millerton, Jones
    g_bUseAutoComplete = true;
    struct Case {
        const char* what;
        const char* typed;
        QList<int> keys;      // pressed while the list shows
        const char* text;     // the field's text afterwards
        bool nextField;       // the focus went on
        bool returnPressed;
    } cases[] = {
        {"Tab", "mil", {Qt::Key_Tab}, "Miller", true, false},
        {"Enter", "mil", {Qt::Key_Return}, "Miller", false, true},
        {"a picked entry", "mil", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "Millerton", false, true},
        {"Esc", "mil", {Qt::Key_Escape}, "mil", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* field = new QLineEdit(&form);
        auto* next = new QLineEdit(&form);
        layout->addWidget(field);
        layout->addWidget(next);
        AttachAutoComplete(field, "Namen");
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        field->setFocus();
        bool returned = false;
        QObject::connect(field, &QLineEdit::returnPressed, [&] { returned = true; });
        QTest::keyClicks(field, c.typed);
        QWidget* popup = field->completer()->popup();
        ASSERT_TRUE(popup->isVisible());
        for (int key : c.keys)
            QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget(),
                            Qt::Key(key));
        EXPECT_EQ(field->text(), c.text);
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(next->hasFocus(), c.nextField);
        EXPECT_EQ(returned, c.returnPressed);
    }
}

} // namespace
