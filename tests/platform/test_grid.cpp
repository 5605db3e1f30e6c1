// The headless grid: the order of its notifications, moves, the selection and the tabs.
#include "platform/GridCore.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A grid that records every notification and answers as a test says.
class CLogGrid : public CGridCore {
public:
    // Tests compare this list whole, so both the wording of an entry and its position matter; they
    // clear it after any setup move whose entries don't belong to the expectation.
    QStringList log;
    QHash<QString, QString> cells;
    bool allowMove = true, allowStart = true, acceptFinish = true;
    QString finishText;   // what a refusing OnEditFinish leaves in the editor
    // Below zero leaves the core's own target column alone; zero can't serve for that because
    // column 0 is a real destination.
    int continueCol = -1;

    CLogGrid()
    {
        // Columns 0 to 4 and rows 0 to 5: the farthest targets used below, column 4 and row 4, lie
        // inside.
        SetNumberCols(5);
        SetNumberRows(6);
    }
    // Column first, then row: column 1, row 0 gives "1,0". The same form keys the stored cells and
    // appears in the log.
    static QString Key(int c, long r) { return QStringLiteral("%1,%2").arg(c).arg(r); }
    QString GetCellText(int col, long row) const override { return cells.value(Key(col, row)); }
    void StoreCellText(int col, long row, const QString& text) override
    {
        log << QStringLiteral("store %1 %2").arg(Key(col, row), text);
        cells.insert(Key(col, row), text);
    }
    bool OnCanMove(int oc, long orow, int nc, long nr) override
    {
        log << QStringLiteral("canmove %1>%2").arg(Key(oc, orow), Key(nc, nr));
        return allowMove;
    }
    void OnRowChange(long o, long n) override { log << QStringLiteral("row %1>%2").arg(o).arg(n); }
    void OnColChange(int o, int n) override { log << QStringLiteral("col %1>%2").arg(o).arg(n); }
    void OnCellChange(int, int, long, long) override { log << "cell"; }
    bool OnEditStart(int c, long r) override
    {
        log << "start " + Key(c, r);
        return allowStart;
    }
    // The key is logged before it is changed, so typing 'a' logs "verify a" while the edit
    // receives 'A'. A refused 'q' returns early and stays unchanged.
    bool OnEditVerify(int, long, QChar* key) override
    {
        log << QStringLiteral("verify %1").arg(*key);
        if (*key == QLatin1Char('q'))
            return false;
        *key = key->toUpper();
        return true;
    }
    bool OnEditFinish(int, long, QString& text, bool cancelled) override
    {
        log << QStringLiteral("finish %1%2").arg(text, cancelled ? " cancelled" : "");
        // The text is a reference, so this replacement travels back to the core, which shows it in
        // the edit that stays open.
        if (!acceptFinish)
            text = finishText;
        return acceptFinish;
    }
    // Trimming here changes what is stored afterwards: " a+7 " is logged with its blanks, then
    // arrives in StoreCellText as "a+7".
    void OnSetCell(int, long, CGridCell* cell) override
    {
        log << "setcell " + cell->text;
        cell->text = cell->text.trimmed();
    }
    void OnSetCompleted(int, long, CGridCell*) override { log << "completed"; }
    // The answer is false in both cases; a new target is given only through newCol, and the row is
    // never touched.
    bool OnEditContinue(int, long, int* newCol, long*) override
    {
        log << "continue";
        if (continueCol >= 0)
            *newCol = continueCol;
        return false;
    }
    int OnCellTypeNotify(long type, int, long, long msg, long) override
    {
        log << QStringLiteral("type %1 %2").arg(type).arg(msg);
        return 1;
    }
    void OnTabSelected(int id) override { log << QStringLiteral("tab %1").arg(id); }
};

} // namespace

TEST(GridCore, AnEditRunsInTheKitsOrder)
{
    CLogGrid g;
    g.GotoCell(1, 0);
    g.log.clear();
    ASSERT_TRUE(g.StartEdit(1, 0));
    g.EditKey('a');
    g.EditKey('+');   // not asked about
    g.EditKey('7');
    EXPECT_FALSE(g.EditKey('q'));
    EXPECT_EQ(g.EditText(), "A+7");
    // The text passed in is what gets finished, not the typed "A+7": it is stored in lower case
    // because OnEditVerify only saw the single keys.
    ASSERT_TRUE(g.FinishEdit(" a+7 ", false, CGridCore::MoveRight));
    // No "verify +" appears, and no "row" entry either, since the move from 1,0 to 2,0 stays in
    // row 0.
    EXPECT_EQ(g.log, QStringList({"start 1,0", "verify a", "verify 7", "verify q", "finish  a+7 ", "setcell  a+7 ",
                                  "store 1,0 a+7", "completed", "continue", "canmove 1,0>2,0", "col 1>2", "cell"}));
    EXPECT_EQ(g.GetCurrentCol(), 2);
    EXPECT_FALSE(g.IsEditing());
}

TEST(GridCore, RefusalsKeepTheEditOrTheCursor)
{
    CLogGrid g;
    g.allowStart = false;
    EXPECT_FALSE(g.StartEdit(0, 0));
    EXPECT_FALSE(g.IsEditing());
    g.allowStart = true;
    g.acceptFinish = false;
    g.finishText = "12";
    ASSERT_TRUE(g.StartEdit(0, 0));
    EXPECT_FALSE(g.FinishEdit("12.5"));
    EXPECT_TRUE(g.IsEditing());
    EXPECT_EQ(g.EditText(), "12");
    EXPECT_FALSE(g.cells.contains("0,0"));
    g.acceptFinish = true;
    g.log.clear();
    EXPECT_TRUE(g.FinishEdit("12", true, CGridCore::MoveDown));   // cancelled: nothing stored, the move made
    EXPECT_FALSE(g.cells.contains("0,0"));
    EXPECT_FALSE(g.log.contains("completed"));
    EXPECT_EQ(g.GetCurrentRow(), 1);
    g.allowMove = false;
    g.log.clear();
    // A refused move stops after the question: neither row, col nor cell is reported, and the
    // cursor stays on 0,1.
    EXPECT_FALSE(g.GotoCell(3, 4));
    EXPECT_EQ(g.GetCurrentCol(), 0);
    EXPECT_EQ(g.GetCurrentRow(), 1);
    EXPECT_EQ(g.log, QStringList({"canmove 0,1>3,4"}));
}

TEST(GridCore, MovesAndDropLists)
{
    CLogGrid g;
    g.GotoCell(2, 3);
    g.log.clear();
    EXPECT_TRUE(g.GotoCell(2, -1));   // row -1 is row 0
    EXPECT_EQ(g.GetCurrentRow(), 0);
    // The column stays 2, so only the row change is reported before "cell".
    EXPECT_EQ(g.log, QStringList({"canmove 2,3>2,0", "row 3>0", "cell"}));
    g.log.clear();
    g.SelectFromList(2, 0, "0.80");
    // A list choice runs without an edit: no start, verify or finish entry, but the text still
    // passes OnSetCell before it is stored.
    EXPECT_EQ(g.log, QStringList({"type 1 101", "setcell 0.80", "store 2,0 0.80", "completed"}));
    // An edit of column 0 continues where the owner says.
    g.continueCol = 4;
    // MoveDown alone would keep column 0; the 4 written by OnEditContinue overrides it.
    ASSERT_TRUE(g.StartEdit(0, 2));
    ASSERT_TRUE(g.FinishEdit("x", false, CGridCore::MoveDown));
    EXPECT_EQ(g.GetCurrentCol(), 4);
}

TEST(GridCore, SelectionEnumeratesByRowThenColumn)
{
    CLogGrid g;
    g.SelectCell(3, 4);
    g.SelectCell(1, 4);
    // Columns 0 to 1 of rows 1 to 2. It is added after the cells of row 4, and 3,4 before 1,4, so
    // the expected list can't come from the order of selection.
    g.SelectRange(0, 1, 1, 2);
    const QVector<std::pair<int, long>> cells = g.SelectedCells();
    const QVector<std::pair<int, long>> expected{{0, 1}, {1, 1}, {0, 2}, {1, 2}, {1, 4}, {3, 4}};
    EXPECT_EQ(cells, expected);
    // Row 4 holds two selected cells but is listed once.
    EXPECT_EQ(g.SelectedRows(), (QVector<long>{1, 2, 4}));
    g.ClearSelections();
    EXPECT_FALSE(g.HasSelection());
}

TEST(GridCore, TabsReportAChoiceButNotAnAddition)
{
    CLogGrid g;
    EXPECT_TRUE(g.AddTab("S1", 11));
    EXPECT_TRUE(g.AddTab("S2", 12));
    // A tab id must be unique: the second 12 is refused even though its title differs.
    EXPECT_FALSE(g.AddTab("again", 12));
    // The tab added last is current, yet the log stays empty because adding doesn't call
    // OnTabSelected.
    EXPECT_EQ(g.GetCurrentTab(), 12);
    EXPECT_TRUE(g.log.isEmpty());
    g.SetCurrentTab(11);
    EXPECT_EQ(g.log, QStringList({"tab 11"}));
    g.SetCurrentTab(99);   // no such tab
    EXPECT_EQ(g.log.size(), 1);
    EXPECT_TRUE(g.SetTabTitle(11, "Erdgeschoss"));
    EXPECT_EQ(g.GetTabs().first().title, "Erdgeschoss");
    EXPECT_TRUE(g.DeleteTab(11));
    EXPECT_EQ(g.GetTabs().size(), 1);
}
