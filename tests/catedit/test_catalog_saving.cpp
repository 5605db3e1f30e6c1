// What the catalogue editors keep as a user works with them: a field definition stays in its set
// when the other set's tab is clicked; a new part stays in the parts editor when it is saved and
// reaches the catalogue list; rows typed into the checks, the accessory formulas and the plate
// stock are written when another part is chosen or the dialog is closed (or keep it open with the
// reason); a save through the question 10018 refreshes the saved part's entry; a double click in
// the trace window reaches a library line while the library's text is shown; deleting a part
// removes its own entry whichever tab is active. All through the real widgets.
#include "ShellTestEnv.h"
#include "common/TypedNumbers.h"
#include "host/Controls.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "app/MainFrame.h"
#include "catalog/CatalogSets.h"
#include "catedit/CatListBox.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/EditorBar.h"
#include "catedit/PartDefinitions.h"
#include "catedit/PlatesEditorDlg.h"
#include "catedit/ScriptToolWnd.h"
#include "catedit/TableEditorBar.h"
#include "catedit/TableGrids.h"
#include "script/CodeEdit.h"
#include "app/AppCommandIds.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QPointer>
#include <QTimer>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolBar>
#include <QProcess>
#include <QtTest/QTest>
#include <functional>

namespace {

class CatalogSavingTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        UI()->SetRecordLimit(1000);
        m_bDrag = g_bAllowDragDrop;
    }
    void TearDown() override
    {
        g_bAllowDragDrop = m_bDrag;
        CDialog::SetModalHandler({});
        CShellTest::TearDown();
    }
    CCatalogTabsBar* Bar() { return dynamic_cast<CCatalogTabsBar*>(GetCatalogView()); }
    CEditorBar* Editor() { return Bar()->Editor(); }
    CTableBar* Tables() { return Bar()->TableBar(); }
    void Sql(const QString& sql) { GetCatalog().GetDatabase()->Execute(sql); }
    QVariant Value(const QString& sql, const QVariantList& v = {}) { return GetCatalog().GetDatabase()->SelectValue(sql, v); }

    // The program started and its main window shown and active, so that clicks and keys land.
    bool StartShown()
    {
        if (!CShellTest::StartShown())
            return false;
        g_bAllowDragDrop = false;   // a press on a list entry would start a drag
        return true;
    }
    static void SavingKeys(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    // A cell of a grid widget clicked, the text typed and the edit ended with Return.
    static void SavingTypeCell(CGridCtrl* g, int col, long row, const QString& text)
    {
        g->EnsureVisible(col, row);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->CellRect(col, row).center());
        SavingKeys(text);
        ASSERT_TRUE(g->Editor()) << text.toStdString();
        QTest::keyClick(g->Editor(), Qt::Key_Return);
    }
    // The plate stock dialog shown and active: its grid widget, null when it did not become active.
    static CTableGridCtrl* SavingShowPlates(CPlatesEditorDlg& dlg)
    {
        dlg.resize(560, 420);
        dlg.show();
        dlg.activateWindow();
        return QTest::qWaitForWindowActive(&dlg) ? dlg.GridCtrl() : nullptr;
    }
    // The plate stock dialog shown and active, and a plate typed into its empty row cell by cell
    // (the row in `typed`); its grid widget, null when the dialog did not become active.
    static CTableGridCtrl* SavingTypePlate(CPlatesEditorDlg& dlg, const QStringList& cells, long* typed = nullptr)
    {
        CTableGridCtrl* ctrl = SavingShowPlates(dlg);
        if (!ctrl)
            return nullptr;
        const long row = ctrl->Grid()->GetNumberRows() - 1;
        if (typed)
            *typed = row;
        for (int c = 0; c < cells.size(); ++c)
            SavingTypeCell(ctrl, c, row, cells[c]);
        return ctrl;
    }
    // A tab clicked (one scrolled out of the bar's view is chosen as its scroll button would).
    static void SavingClickTab(QTabBar* tabs, int index)
    {
        if (tabs->isVisible() && tabs->rect().contains(tabs->tabRect(index).center()))
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
        else
            tabs->setCurrentIndex(index);
    }
    // A part's entry in the catalogue list clicked, as a user picks a part.
    void SavingClickPart(long teileID)
    {
        const CCatItemPos* pos = Bar()->PartPos(teileID);
        ASSERT_TRUE(pos) << teileID;
        if (Bar()->Tabs()->currentIndex() != pos->list)
            SavingClickTab(Bar()->Tabs()->tabBar(), pos->list);
        CCatListBox* list = Bar()->List(pos->list);
        const QRect r = list->visualItemRect(list->item(pos->item));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    // A button of the edit tool bar, as it is pressed (its state as the idle pass leaves it).
    bool SavingPress(UINT id)
    {
        Frame()->UpdateToolBars();
        for (QAction* a : Frame()->ToolBar(ID_VIEW_EDITING_BAR)->actions())
            if (a->data().toUInt() == id) {
                if (!a->isEnabled())
                    return false;
                a->trigger();
                return true;
            }
        return false;
    }
    // The keyboard in the parts editor's 3D script, as after a click into it: its commands reach it.
    void SavingFocusEditor()
    {
        Editor()->SetActiveTab(CEditorBar::Tab3D);
        CCodeEdit* e = Editor()->Editor(CEditorBar::Tab3D);
        QTest::mouseClick(e->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        e->setFocus();
    }
    QString EntryText(long teileID)
    {
        const CCatItemPos* pos = Bar()->PartPos(teileID);
        return pos ? Bar()->List(pos->list)->item(pos->item)->text() : QString();
    }
    QStringList BoxTexts() const
    {
        QStringList r;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            r << c.text;
        return r;
    }
    // The plate stock opened by its command, shown and active, its grid handed to `body`, then
    // closed with Cancel; true when it closed.
    bool SavingInPlates(const std::function<void(CTableGridCtrl*, CTableGridCore*)>& body)
    {
        bool done = false;
        CDialog::SetModalHandler([&](CDialog& d) {
            auto& dlg = static_cast<CPlatesEditorDlg&>(d);
            CTableGridCtrl* ctrl = SavingShowPlates(dlg);
            if (ctrl)
                body(ctrl, ctrl->Grid());
            else
                ADD_FAILURE() << "the plate stock did not become active";
            dlg.Press(IDCANCEL);
            done = dlg.HasEnded();
        });
        Command(ID_EDIT_PLATES);
        CDialog::SetModalHandler({});
        return done;
    }
    // A tab of the table editor on view and one of its columns: the grid widget, its core, the
    // table and the column's field and caption.
    struct SShownColumn {
        CTableGridCtrl* ctrl;
        CTableGridCore* grid;
        QString table, column, caption;
    };
    SShownColumn ShowColumn(CTableBar::Tab tab, int col)
    {
        Tables()->ActivateTab(tab);
        CTableGridCtrl* ctrl = Tables()->GridCtrl(tab);
        CTableGridCore* grid = ctrl->Grid();
        QCoreApplication::processEvents();
        const CTableColumn& c = grid->Desc(0).cols[col];
        return {ctrl, grid, grid->Desc(0).table, c.field, c.caption};
    }
    // What the sqlite3 program reads from a database file, as an outside reader would.
    static QString Sqlite3(const QString& file, const QString& sql)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {file, sql});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // A cell clicked and keys typed into it, without ending the edit.
    static void SavingClickAndType(CGridCtrl* g, int col, long row, const QString& text)
    {
        g->EnsureVisible(col, row);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->CellRect(col, row).center());
        SavingKeys(text);
    }
    bool m_bDrag = false;
};

// --- the field sets ----------------------------------------------------------------------------------

// A row of set 1 changed, or typed new, and the tab of set 2 clicked before the row was left: the
// row is written into set 1, where it was read or typed.
TEST_F(CatalogSavingTest, AFieldRowStaysInItsSetWhenTheOtherSetsTabIsClicked)
{
    ASSERT_TRUE(StartShown());
    Tables()->show();
    Tables()->ActivateTab(CTableBar::TabTeileFelder);
    CTableGridCtrl* ctrl = Tables()->GridCtrl(CTableBar::TabTeileFelder);
    auto* grid = dynamic_cast<CTeileFelderGrid*>(ctrl->Grid());
    ASSERT_TRUE(grid && grid->IsLoaded());
    const QString descr = CatalogLangField("Descr");
    const int set2 = Value("SELECT COUNT(*) FROM TeileFelder WHERE FieldsID = 2").toInt();
    struct Case { bool typedNew; const char* text; };
    for (const Case& c : {Case{false, "Changed on set 1"}, Case{true, "Typed on set 1"}}) {
        SavingClickTab(ctrl->TabBar(), 0);
        ASSERT_EQ(grid->GetGridSheet(), 0);
        const long row = c.typedNew ? grid->GetNumberRows() - 1 : 0;
        if (c.typedNew) {
            SavingTypeCell(ctrl, 0, row, "97");
            SavingTypeCell(ctrl, 1, row, "ZQ");
        }
        const QString field = grid->QuickGetText(1, row);
        SavingTypeCell(ctrl, 2, row, c.text);
        ASSERT_TRUE(grid->IsRowDirty(row)) << c.text;
        SavingClickTab(ctrl->TabBar(), 1);
        EXPECT_EQ(grid->GetGridSheet(), 1) << c.text;
        EXPECT_EQ(Value(QStringLiteral("SELECT FieldsID FROM TeileFelder WHERE %1 = ?").arg(descr), {c.text}).toInt(), 1)
            << c.text;
        EXPECT_EQ(Value(QStringLiteral("SELECT FieldName FROM TeileFelder WHERE %1 = ?").arg(descr), {c.text}).toString(), field);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM TeileFelder WHERE FieldsID = 2").toInt(), set2) << c.text;
    }
}

// --- the parts editor --------------------------------------------------------------------------------

// A new part saved: question 10114 is asked; Yes lists it and it stays in the editor, where the
// next save writes it again; No keeps it in the editor without an entry. Part 1 stays untouched.
TEST_F(CatalogSavingTest, ASavedNewPartStaysInTheEditorAndReachesTheList)
{
    ASSERT_TRUE(StartShown());
    CEditorBar* ed = Editor();
    ed->show();
    Frame()->UpdateEditToolBar();
    SavingClickPart(1);
    ASSERT_EQ(ed->PartSet()->m_TeileID, 1);
    const QString part1 = Value("SELECT Drawing3D FROM Teile WHERE TeileID = 1").toString();
    struct Case { const char* alias; long id; int answer; };
    for (const Case& c : {Case{"1234", 11234, IDYES}, Case{"1235", 11235, IDNO}}) {
        CDialog::SetModalHandler([&](CDialog& d) {
            d.Control<QLineEdit>(1028)->setText(c.alias);
            d.Control<QLineEdit>(1098)->setText(QStringLiteral("New duct %1").arg(c.alias));
            d.Press(IDOK);
        });
        SavingFocusEditor();
        ASSERT_TRUE(SavingPress(ID_EDITOR_NEW_PART));
        CDialog::SetModalHandler({});
        ASSERT_EQ(ed->PartSet()->m_TeileID, c.id);
        ed->SetActiveTab(CEditorBar::Tab3D);
        CCodeEdit* e = ed->Editor(CEditorBar::Tab3D);
        e->setFocus();
        e->moveCursor(QTextCursor::End);
        QTest::keyClicks(e, "; first save");
        UI()->Reset();
        UI()->SetRecordLimit(1000);
        UI()->QueueAnswer(c.answer);
        ASSERT_TRUE(SavingPress(ID_EDITOR_SAVE)) << c.alias;
        QTest::qWait(50);   // the catalogue is opened again once the command has ended
        EXPECT_EQ(BoxTexts().filter(_str(10114)).size(), 1) << c.alias;
        EXPECT_EQ(ed->PartSet()->m_TeileID, c.id) << c.alias;
        EXPECT_EQ(ed->Definitions()->AliasID(), QString(c.alias));
        EXPECT_TRUE(Value("SELECT Drawing3D FROM Teile WHERE TeileID = ?", {qint64(c.id)}).toString().endsWith("; first save"));
        if (c.answer == IDYES) {
            ASSERT_TRUE(Bar()->PartPos(c.id)) << c.alias;
            EXPECT_EQ(Bar()->CurrentPartID(), c.id);
            EXPECT_EQ(Bar()->GetSelectedItemData(), c.id);
            EXPECT_TRUE(EntryText(c.id).startsWith(QString(c.alias) + "\t"));
        } else {
            EXPECT_FALSE(Bar()->PartPos(c.id)) << c.alias;
        }
        // Typed on: the same part is written again, never the part shown before (a part still
        // not listed asks again).
        if (c.answer == IDNO)
            UI()->QueueAnswer(IDNO);
        e = ed->Editor(CEditorBar::Tab3D);
        e->setFocus();
        e->moveCursor(QTextCursor::End);
        QTest::keyClicks(e, "; second save");
        ASSERT_TRUE(SavingPress(ID_EDITOR_SAVE));
        QTest::qWait(50);
        EXPECT_EQ(ed->PartSet()->m_TeileID, c.id);
        EXPECT_TRUE(Value("SELECT Drawing3D FROM Teile WHERE TeileID = ?", {qint64(c.id)}).toString().endsWith("; second save"));
        EXPECT_EQ(Value("SELECT Drawing3D FROM Teile WHERE TeileID = 1").toString(), part1);
    }
}

// A part edited, another part of its list clicked, Yes to 10018: the part is saved, its own entry
// shows the new name, the other part's entry is left alone and the editor shows the other part.
TEST_F(CatalogSavingTest, SavingThroughTheQuestionRefreshesTheSavedPartsEntry)
{
    ASSERT_TRUE(StartShown());
    CEditorBar* ed = Editor();
    ed->show();
    long edited = -1, other = -1;
    for (int i = 0; i < Bar()->ListCount() && other < 0; ++i)
        if (Bar()->List(i)->ControlID() == CCatalogTabsBar::kPartList && Bar()->List(i)->count() >= 2) {
            edited = Bar()->List(i)->ItemData(0);
            other = Bar()->List(i)->ItemData(1);
        }
    ASSERT_GT(other, 0);
    SavingClickPart(edited);
    ASSERT_EQ(ed->PartSet()->m_TeileID, edited);
    const QString otherEntry = EntryText(other);
    QLineEdit* bez = ed->Definitions()->Edit(1039);
    ed->SetActiveTab(CEditorBar::TabDefinitions);
    bez->setFocus();
    bez->selectAll();
    QTest::keyClicks(bez, "Renamed part");
    ASSERT_TRUE(ed->IsModified());
    UI()->QueueAnswer(IDYES);
    SavingClickPart(other);
    EXPECT_EQ(BoxTexts().filter(_str(10018)).size(), 1);
    EXPECT_EQ(Value("SELECT Bez_ENU FROM Teile WHERE TeileID = ?", {qint64(edited)}).toString(), "Renamed part");
    EXPECT_TRUE(EntryText(edited).section('\t', 2).startsWith("Renamed part")) << EntryText(edited).toStdString();
    EXPECT_EQ(EntryText(other), otherEntry);
    EXPECT_EQ(ed->PartSet()->m_TeileID, other);
    EXPECT_EQ(Bar()->CurrentPartID(), other);
    EXPECT_FALSE(ed->IsModified());
}

// A row typed into the checks or the accessory formulas, then another part chosen: the row is
// written for the part it was typed for. A row the database refuses keeps the part in the editor
// with the reason shown; Esc drops it and the next choice goes through.
TEST_F(CatalogSavingTest, RowsTypedForAPartAreWrittenWhenAnotherPartIsChosen)
{
    ASSERT_TRUE(StartShown());
    CEditorBar* ed = Editor();
    ed->show();
    SavingClickPart(1);
    ASSERT_EQ(ed->PartSet()->m_TeileID, 1);
    const long other = Value("SELECT MIN(TeileID) FROM Teile WHERE TeileID > 1").toInt();
    struct Case { CEditorBar::Tab tab; const char* table; const char* column; };
    for (const Case& c : {Case{CEditorBar::TabChecks, "Tests", "Expression"},
                          Case{CEditorBar::TabAccessories, "Accessories_Formulas", "Condition"}}) {
        SavingClickPart(1);
        ASSERT_EQ(ed->PartSet()->m_TeileID, 1);
        SavingClickTab(ed->Tabs()->tabBar(), c.tab);
        auto* ctrl = dynamic_cast<CTableGridCtrl*>(ed->RowsPage(c.tab == CEditorBar::TabChecks)->Widget());
        ASSERT_TRUE(ctrl);
        const long row = ctrl->Grid()->GetNumberRows() - 1;
        SavingTypeCell(ctrl, 1, row, "A>1");
        ASSERT_TRUE(ctrl->Grid()->IsRowDirty(row));
        SavingClickPart(other);
        EXPECT_EQ(ed->PartSet()->m_TeileID, other) << c.table;
        EXPECT_EQ(Value(QStringLiteral("SELECT TeileID FROM %1 WHERE %2 = 'A>1'").arg(c.table, c.column)).toInt(), 1) << c.table;

        // Refused: the part stays, its page shows the row, the reason was shown.
        SavingClickPart(1);
        Sql(QStringLiteral("CREATE TRIGGER refuse_rows BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'rows are frozen'); END")
                .arg(c.table));
        const long again = ctrl->Grid()->GetNumberRows() - 1;
        SavingTypeCell(ctrl, 1, again, "B>2");
        UI()->Reset();
        UI()->SetRecordLimit(1000);
        SavingClickPart(other);
        EXPECT_EQ(ed->PartSet()->m_TeileID, 1) << c.table;
        EXPECT_EQ(ed->ActiveTab(), int(c.tab));
        EXPECT_EQ(ctrl->Grid()->QuickGetText(1, again), "B>2");
        ASSERT_FALSE(BoxTexts().isEmpty());
        EXPECT_TRUE(BoxTexts().last().contains("rows are frozen")) << BoxTexts().last().toStdString();
        ctrl->setFocus();
        QTest::keyClick(ctrl, Qt::Key_Escape);
        SavingClickPart(other);
        EXPECT_EQ(ed->PartSet()->m_TeileID, other) << c.table;
        EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'B>2'").arg(c.table, c.column)).toInt(), 0);
        Sql("DROP TRIGGER refuse_rows");
    }
}

// Deleting a part while a frame or an insulation tab is active: the part's own entry goes from its
// list; the list that is shown keeps every entry and its positions.
TEST_F(CatalogSavingTest, DeletingAPartRemovesItsOwnEntryWhateverTabIsActive)
{
    ASSERT_TRUE(StartShown());
    CEditorBar* ed = Editor();
    ed->show();
    int shownTab = -1;
    for (int i = 0; i < Bar()->ListCount(); ++i)
        if (Bar()->List(i)->ControlID() != CCatalogTabsBar::kPartList)
            shownTab = i;   // the last frame or insulation list
    ASSERT_GE(shownTab, 0);
    QList<long> parts;
    for (int i = 0; i < Bar()->ListCount() && parts.isEmpty(); ++i)
        if (Bar()->List(i)->ControlID() == CCatalogTabsBar::kPartList && Bar()->List(i)->count() >= 3)
            parts = {Bar()->List(i)->ItemData(1), Bar()->List(i)->ItemData(0)};
    ASSERT_EQ(parts.size(), 2);
    for (long part : parts) {
        SavingClickPart(part);
        ASSERT_EQ(ed->PartSet()->m_TeileID, part);
        const CCatItemPos pos = *Bar()->PartPos(part);
        const int entries = Bar()->List(pos.list)->count();
        SavingClickTab(Bar()->Tabs()->tabBar(), shownTab);
        CCatListBox* shown = Bar()->List(shownTab);
        const int shownEntries = shown->count();
        const long firstShown = shown->ItemData(0);
        QTest::mouseClick(shown->viewport(), Qt::LeftButton, Qt::NoModifier, shown->visualItemRect(shown->item(0)).center());
        ASSERT_EQ(Bar()->GetSelectedListID(), shown->ControlID());
        SavingFocusEditor();
        UI()->QueueAnswer(IDYES);
        ASSERT_TRUE(SavingPress(ID_EDITOR_DELETE_PART));
        EXPECT_EQ(Value("SELECT COUNT(*) FROM Teile WHERE TeileID = ?", {qint64(part)}).toInt(), 0);
        EXPECT_FALSE(Bar()->PartPos(part));
        EXPECT_EQ(Bar()->List(pos.list)->count(), entries - 1);
        for (int i = 0; i < Bar()->List(pos.list)->count(); ++i)
            EXPECT_NE(Bar()->List(pos.list)->ItemData(i), part);
        EXPECT_EQ(shown->count(), shownEntries);
        EXPECT_EQ(shown->ItemData(0), firstShown);
        // Every position still names its own entry.
        for (int i = 0; i < Bar()->List(pos.list)->count(); ++i) {
            const long id = Bar()->List(pos.list)->ItemData(i);
            ASSERT_TRUE(Bar()->PartPos(id));
            EXPECT_EQ(Bar()->PartPos(id)->item, i);
        }
        EXPECT_NE(Bar()->CurrentPartID(), part);
    }
}

// --- the script libraries ----------------------------------------------------------------------------

// A double click on a trace line of a library reaches that line while the library's text is shown,
// and while the list is shown; another library's line takes its text along.
TEST_F(CatalogSavingTest, ATraceLineReachesTheLibraryWhileItsTextIsShown)
{
    ASSERT_TRUE(StartShown());
    Sql("INSERT INTO Scripts (Library, Body) VALUES ('alpha', 'a0\na1\na2\na3'), ('beta', 'b0\nb1\nb2')");
    GetCatalog().DropCaches();
    Tables()->show();
    Tables()->ActivateTab(CTableBar::TabScripts);
    CTableGridCtrl* ctrl = Tables()->GridCtrl(CTableBar::TabScripts);
    auto* grid = dynamic_cast<CTextTableGrid*>(ctrl->Grid());
    grid->Open();
    long alpha = -1;
    for (long r = 0; r < grid->RecordCount(); ++r)
        if (grid->QuickGetText(0, r) == "alpha")
            alpha = r;
    ASSERT_GE(alpha, 0);
    ctrl->EnsureVisible(0, alpha);
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, alpha).center());
    ASSERT_EQ(grid->GetCurrentRow(), alpha);
    SavingClickTab(ctrl->TabBar(), 1);
    ASSERT_EQ(grid->GetGridSheet(), 1);
    auto* code = qobject_cast<CCodeEdit*>(ctrl->TextEditor());
    ASSERT_TRUE(code);

    CScriptToolWnd trace(true, Frame(), "Trace", 10558);
    trace.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trace));
    trace.AddTraceLine("alpha", 2, "a2");
    trace.AddTraceLine("beta", 1, "b1");
    const auto doubleClick = [&](int item) {
        QListWidget* list = trace.List();
        const QPoint at = list->visualItemRect(list->item(item)).center();
        // The view takes a double click on the entry its first press chose.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    doubleClick(0);
    EXPECT_EQ(grid->GetGridSheet(), 1);
    EXPECT_EQ(code->GetSelText(), "a2");
    doubleClick(1);
    EXPECT_EQ(grid->GetGridSheet(), 1);
    EXPECT_EQ(code->toPlainText(), "b0\nb1\nb2");
    EXPECT_EQ(code->GetSelText(), "b1");
    // From the list: the text is shown at that line.
    SavingClickTab(ctrl->TabBar(), 0);
    doubleClick(0);
    EXPECT_EQ(grid->GetGridSheet(), 1);
    EXPECT_EQ(code->GetSelText(), "a2");
}

// --- the plate stock ---------------------------------------------------------------------------------

// A plate typed and the dialog closed with its Close button: the plate is stored. A plate the
// stock refuses is refused with its reason: one whose sizes the stock and the nester cannot take
// (60911, 60912) as the refused cell's edit ends, the same plate again (10140) when the row is
// left; and again whether the cursor leaves the row or Close is pressed. Nothing is stored, the
// row keeps what was typed (a refused cell its edit, open on it), the cursor stays on it and the
// dialog stays open. Esc gives the edit up, Esc drops the row, and Close closes.
TEST_F(CatalogSavingTest, ClosingThePlateStockWritesThePlateBeingTyped)
{
    ASSERT_TRUE(StartShown());
    CDbConnection prod;
    prod.Open(GetProdDatabaseName());
    const auto plates = [&] {
        QStringList rows;
        for (const QVariantList& r : prod.Select("SELECT Thickness, Length, Width, Amount FROM Plates ORDER BY rowid").rows)
            rows << QStringLiteral("%1|%2|%3|%4").arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                                                     r.value(3).toString());
        return rows;
    };
    QStringList stock = plates();
    const struct {
        QStringList cells;   // thickness, length, width, amount: typed up to the refused one
        QString reason;      // empty: stored
        int refusedCell;     // the cell refused as its edit ends; -1: the row when it is left
    } rounds[] = {
        {{"1", "2700", "1350", "4"}, QString(), -1},
        {{"1", "2700", "1350", "9"}, _str(10140), -1},
        {{"1", "2000", "abc"}, FormatStr(60912, _str(10091), "abc", 1, 32767), 2},
        {{"1", "2000", "-5"}, FormatStr(60912, _str(10091), "-5", 1, 32767), 2},
        {{"1", "40000"}, FormatStr(60912, _str(10090), "40000", 1, 32767), 1},
        {{"1", "2000", "1000.5"}, FormatStr(60912, _str(10091), "1000.5", 1, 32767), 2},
        {{"0"}, FormatStr(60911, _str(10047), "0"), 0},
        {{"1", "2000", "1000", "x"}, FormatStr(60912, _str(10089), "x", 0, 32767), 3},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.cells.join(' ').toStdString());
        const bool stored = round.reason.isEmpty();
        bool refusedOnEnding = false, refusedOnLeaving = false, refusedOnClosing = false, closed = false;
        CDialog::SetModalHandler([&](CDialog& d) {
            auto& dlg = static_cast<CPlatesEditorDlg&>(d);
            CTableGridCtrl* ctrl = SavingShowPlates(dlg);
            ASSERT_TRUE(ctrl);
            CTableGridCore* grid = ctrl->Grid();
            const long row = grid->GetNumberRows() - 1;
            UI()->Reset();
            UI()->SetRecordLimit(1000);
            for (int c = 0; c < round.cells.size(); ++c)
                SavingTypeCell(ctrl, c, row, round.cells[c]);
            // Refused as it was typed: the edit stays on the cell with what was typed.
            const auto onTheCell = [&] {
                const int c = round.refusedCell;
                return c < 0 ? !ctrl->Editor() : ctrl->Editor() && ctrl->Editor()->text() == round.cells[c]
                                                     && grid->GetCurrentCol() == c && grid->GetCurrentRow() == row;
            };
            refusedOnEnding = round.refusedCell >= 0 && BoxTexts() == QStringList{round.reason} && onTheCell();
            for (int col = 0; col < round.cells.size(); ++col) {
                if (col != round.refusedCell) {
                    EXPECT_EQ(grid->QuickGetText(col, row), round.cells[col]) << col;
                }
            }
            if (!stored) {
                UI()->Reset();
                UI()->SetRecordLimit(1000);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                refusedOnLeaving = BoxTexts() == QStringList{round.reason} && grid->GetCurrentRow() == row && onTheCell();
            }
            auto* close = dlg.Control<QPushButton>(1351);
            ASSERT_TRUE(close);
            UI()->Reset();
            UI()->SetRecordLimit(1000);
            QTest::mouseClick(close, Qt::LeftButton);
            if (!stored) {
                refusedOnClosing = dlg.isVisible() && !dlg.HasEnded() && BoxTexts() == QStringList{round.reason} && onTheCell();
                if (ctrl->Editor())
                    QTest::keyClick(ctrl->Editor(), Qt::Key_Escape);
                ctrl->setFocus();
                QTest::keyClick(ctrl, Qt::Key_Escape);
                QTest::mouseClick(close, Qt::LeftButton);
            }
            closed = dlg.HasEnded() && !dlg.isVisible();
        });
        Command(ID_EDIT_PLATES);
        CDialog::SetModalHandler({});
        EXPECT_TRUE(closed);
        EXPECT_EQ(refusedOnEnding, round.refusedCell >= 0);
        EXPECT_EQ(refusedOnLeaving, !stored);
        EXPECT_EQ(refusedOnClosing, !stored);
        if (stored)
            stock << QStringLiteral("%1|%2|%3|%4").arg(round.cells[0], round.cells[1], round.cells[2], round.cells[3]);
        EXPECT_EQ(plates(), stock);
    }
}

// A plate's amount reads what is typed with the keys by the one typed-number rule as a whole
// number, over the table every number field is held to, and the stock's own range (0 to 32767):
// anything else is refused with the stock's own reason (60912) as the edit ends; blanks are no
// amount, as an empty cell, and the plate is stored without one (they once met the database's
// 32-bit check under "Database error"). The plates are read back from the production file.
TEST_F(CatalogSavingTest, ThePlateStockAmountReadsTheTypedWholeNumber)
{
    ASSERT_TRUE(StartShown());
    const QString prod = GetProdDatabaseName();
    std::vector<STypedNumber> cases = TypedNumbers();
    cases.push_back({"   ", nullptr, false});
    EXPECT_TRUE(SavingInPlates([&](CTableGridCtrl* ctrl, CTableGridCore* grid) {
        int length = 2000;
        for (const STypedNumber& c : cases) {
            const QString typed = c.Typed();
            const bool blank = typed.trimmed().isEmpty();
            SCOPED_TRACE(QStringLiteral("\"%1\"").arg(typed).toStdString());
            ++length;
            const long row = grid->GetNumberRows() - 1;
            const long other = row == 0 ? 1 : 0;
            SavingTypeCell(ctrl, 0, row, "1");
            SavingTypeCell(ctrl, 1, row, QString::number(length));
            SavingTypeCell(ctrl, 2, row, "1000");
            UI()->Reset();
            UI()->SetRecordLimit(1000);
            ctrl->EnsureVisible(3, row);
            QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(3, row).center());
            if (blank)
                QTest::keyClick(ctrl, Qt::Key_F2);
            SavingKeys(typed);
            ASSERT_TRUE(ctrl->Editor());
            QTest::keyClick(ctrl->Editor(), Qt::Key_Return);
            QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, other).center());
            const QString stored = Sqlite3(prod, QStringLiteral("SELECT coalesce(Amount, 'none') FROM Plates WHERE Length=%1").arg(length));
            const QStringList boxes = BoxTexts();
            if (blank || c.TakenBy(true, 0, 32767)) {
                EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
                EXPECT_EQ(stored, blank ? QStringLiteral("none") : QString::number(qint64(c.Number())));
            } else {
                // Refused as the edit ended, and again by the click that would leave the row.
                ASSERT_FALSE(boxes.isEmpty());
                EXPECT_EQ(boxes[0], FormatStr(60912, _str(10089), typed.trimmed(), 0, 32767));
                EXPECT_EQ(stored, "");
                ASSERT_TRUE(ctrl->Editor());
                QTest::keyClick(ctrl->Editor(), Qt::Key_Escape);
                QTest::keyClick(ctrl, Qt::Key_Escape);
            }
            ASSERT_FALSE(ctrl->Editor());
        }
    }));
}

// A plate left without its width, or holding a value another program stored, is refused when the
// row is left (a click on another row, the Down key), and the cursor goes to that cell with its
// edit open and its text selected: the keys typed next mend it, and the plate is stored.
TEST_F(CatalogSavingTest, APlateRefusedForACellItWasNotTypedIntoOpensThatCell)
{
    ASSERT_TRUE(StartShown());
    const QString prod = GetProdDatabaseName();
    const qint64 stored = Sqlite3(prod, "SELECT min(rowid) FROM Plates WHERE MaterialID=1").toLongLong();
    ASSERT_GT(stored, 0);
    Sqlite3(prod, QStringLiteral("UPDATE Plates SET Amount=40000 WHERE rowid=%1").arg(stored));
    const struct {
        const char* name;
        int typedCol;         // the cell typed into (the empty row for a new plate)
        const char* typed;
        int refusedCol;       // the cell the row is refused for
        const char* mended;   // typed into it then
        QString reason;
        bool down;            // left with the Down key, not with a click
    } cases[] = {
        {"new plate without its width", 1, "2600", 2, "1300", FormatStr(60912, _str(10091), "", 1, 32767), false},
        {"stored amount beyond 16 bits", 2, "1111", 3, "5", FormatStr(60912, _str(10089), "40000", 0, 32767), true},
    };
    EXPECT_TRUE(SavingInPlates([&](CTableGridCtrl* ctrl, CTableGridCore* grid) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            long row = grid->GetNumberRows() - 1;
            if (c.refusedCol == 3) {
                for (long r = 0; r < grid->RecordCount(); ++r)
                    if (grid->RowID(r) == stored)
                        row = r;
            } else {
                SavingTypeCell(ctrl, 0, row, "1");
            }
            const long other = row == 0 ? 1 : 0;
            SavingTypeCell(ctrl, c.typedCol, row, c.typed);
            ASSERT_FALSE(ctrl->Editor());
            UI()->Reset();
            UI()->SetRecordLimit(1000);
            if (c.down)
                QTest::keyClick(ctrl, Qt::Key_Down);
            else
                QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, other).center());
            EXPECT_EQ(BoxTexts(), QStringList{c.reason});
            EXPECT_EQ(grid->GetCurrentRow(), row);
            EXPECT_EQ(grid->GetCurrentCol(), c.refusedCol);
            ASSERT_TRUE(ctrl->Editor());
            EXPECT_EQ(ctrl->Editor()->geometry(), ctrl->CellRect(c.refusedCol, row));
            EXPECT_EQ(ctrl->Editor()->selectedText(), ctrl->Editor()->text());
            EXPECT_EQ(QApplication::focusWidget(), ctrl->Editor());
            SavingKeys(c.mended);
            QTest::keyClick(ctrl->Editor(), Qt::Key_Return);
            ASSERT_FALSE(ctrl->Editor());
            QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, other).center());
            EXPECT_EQ(grid->GetCurrentRow(), other);
        }
    }));
    EXPECT_EQ(Sqlite3(prod, QStringLiteral("SELECT Amount||'|'||Width FROM Plates WHERE rowid=%1").arg(stored)), "5|1111");
    EXPECT_EQ(Sqlite3(prod, "SELECT count(*) FROM Plates WHERE Length=2600 AND Width=1300 AND Thickness=1"), "1");
}

// The new part's TeileID reads the whole number typed by the one typed-number rule ("12345,0" is
// 12345); a fraction, or a number the 32-bit TeileID cannot hold, is no id (1203) and nothing is
// added, never another id cut from it.
TEST_F(CatalogSavingTest, TheNewPartsTeileIDReadsTheTypedWholeNumber)
{
    ASSERT_TRUE(StartShown());
    CEditorBar* ed = Editor();
    ed->show();
    Frame()->UpdateEditToolBar();
    SavingClickPart(1);
    const qint64 parts = Value("SELECT COUNT(*) FROM Teile").toLongLong();
    const struct { const char* alias; const char* typed; qint64 id; } cases[] = {
        {"4702", "4294967297", 0}, {"4703", "2,5", 0}, {"4701", "12345,0", 12345}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        UI()->Reset();
        UI()->SetRecordLimit(1000);
        bool ended = false;
        CDialog::SetModalHandler([&](CDialog& d) {
            d.Control<QLineEdit>(1028)->setText(c.alias);
            QLineEdit* id = d.Control<QLineEdit>(1029);
            id->setFocus();
            QTest::keyClick(id, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(id, Qt::Key_Delete);
            QTest::keyClicks(id, c.typed);
            d.Control<QLineEdit>(1098)->setText(QStringLiteral("New duct %1").arg(c.alias));
            d.Press(IDOK);
            ended = d.HasEnded();
            if (!ended)
                d.Press(IDCANCEL);
        });
        SavingFocusEditor();
        ASSERT_TRUE(SavingPress(ID_EDITOR_NEW_PART));
        CDialog::SetModalHandler({});
        if (c.id) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(Value("SELECT AliasID FROM Teile WHERE TeileID = ?", {c.id}).toString(), c.alias);
        } else {
            EXPECT_FALSE(ended);
            EXPECT_EQ(BoxTexts(), QStringList{_str(1203)});
            EXPECT_EQ(Value("SELECT COUNT(*) FROM Teile").toLongLong(), parts);
        }
    }
}

// --- typed values and their columns' types --------------------------------------------------------

// A value typed into a catalogue table grid is stored as its column's type or refused with the
// reason as its edit ends (the edit stays open with it), and the cell then shows what was stored;
// a text longer than its column is cut (60558).
// Typed through the real keys into the table editor, the row left with a click on another row,
// the file read back with the sqlite3 program.
TEST_F(CatalogSavingTest, TypedValuesAreStoredAsTheirColumnsTypeOrRefused)
{
    ASSERT_TRUE(StartShown());
    CTableBar* bar = Tables();
    bar->show();
    const QString file = g_sDatabaseName;
    const QString longText(300, QLatin1Char('x'));
    const struct {
        CTableBar::Tab tab;
        int col;
        const char* keys;       // "": 300 letters
        const char* stored;     // typeof|value as sqlite3 reads it (of a text: its length); null: refused
        const char* shown;      // the cell afterwards; refused: the text its editor keeps
        UINT message;           // the box: 60880/60881 (refused, with the range), 61028 (refused, with the digits a
                                // real column takes), 60558 (cut), 0 none
        QString low, high;
    } cases[] = {
        {CTableBar::TabFalze, 5, "3,7", nullptr, "3,7", 60880, "-32768", "32767"},
        {CTableBar::TabFalze, 5, "40000", nullptr, "40000", 60880, "-32768", "32767"},
        {CTableBar::TabFalze, 5, "abc", nullptr, "abc", 60880, "-32768", "32767"},
        {CTableBar::TabFalze, 5, "007", "integer|7", "7", 0, {}, {}},
        {CTableBar::TabFalze, 2, "2,5", "real|2.5", "2.5", 0, {}, {}},
        {CTableBar::TabFalze, 2, "1.5", "real|1.5", "1.5", 0, {}, {}},
        {CTableBar::TabFalze, 2, "1e3", nullptr, "1e3", 60881, "-32768", "32767"},
        {CTableBar::TabFalze, 2, "abc", nullptr, "abc", 60881, "-32768", "32767"},
        {CTableBar::TabFalze, 1, "", "text|255", nullptr, 60558, {}, {}},
        {CTableBar::TabFalze, 7, "Seam", "integer|2", "2", 0, {}, {}},   // a drop list's text: its id
        {CTableBar::TabMaterial, 2, "abc", nullptr, "abc", 61028, "308", {}},
        {CTableBar::TabMaterial, 2, "7,85", "real|7.85", "7.85", 0, {}, {}},
    };
    for (const auto& c : cases) {
        const QString keys = *c.keys ? QString::fromLatin1(c.keys) : longText;
        const auto [ctrl, grid, table, column, caption] = ShowColumn(c.tab, c.col);
        SCOPED_TRACE(QStringLiteral("%1 into %2.%3").arg(keys.left(10), table, column).toStdString());
        const qint64 rowid = grid->RowID(0);
        const QString read = QStringLiteral("SELECT typeof(%1)||'|'||%2 FROM %3 WHERE rowid=%4")
                                 .arg(column, *c.keys ? column : QStringLiteral("length(%1)").arg(column), table)
                                 .arg(rowid);
        const QString before = Sqlite3(file, read);
        const QString cell = grid->QuickGetText(c.col, 0);
        UI()->Reset();
        UI()->SetRecordLimit(1000);
        SavingTypeCell(ctrl, c.col, 0, keys);
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, 1).center());
        const QStringList boxes = BoxTexts();
        if (c.message == 60558) {
            EXPECT_EQ(boxes, QStringList{FormatStr(60558, 1, caption)});
        } else if (c.message) {
            // Refused as the edit ended (Return), and again by the click that would leave it.
            ASSERT_EQ(boxes.size(), 2) << boxes.join('\n').toStdString();
            const QString reason = FormatStr(60986, caption, c.message == 61028 ? FormatStr(c.message, keys, c.low)
                                                                                : FormatStr(c.message, keys, c.low, c.high));
            EXPECT_TRUE(boxes[0].endsWith(reason)) << boxes[0].toStdString() << "\n" << reason.toStdString();
            EXPECT_EQ(boxes[1], boxes[0]);
            // Nothing reached the database: the box is the table editor's, not a database error.
            for (const CUiCall& box : UI()->CallsOf(CUiCall::Box))
                EXPECT_EQ(box.caption, _str(1318));
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        }
        if (c.stored) {
            EXPECT_EQ(grid->GetCurrentRow(), 1);
            EXPECT_EQ(Sqlite3(file, read), QString::fromLatin1(c.stored));
            if (c.shown)
                EXPECT_EQ(grid->QuickGetText(c.col, 0), QString::fromLatin1(c.shown));
            else
                EXPECT_EQ(grid->QuickGetText(c.col, 0), longText.left(255));
        } else {
            // Refused: the editor keeps what was typed on its cell, the cursor with it; the cell
            // under it holds what it held, the file is as it was. Esc gives the edit up.
            EXPECT_EQ(grid->GetCurrentRow(), 0);
            EXPECT_EQ(grid->GetCurrentCol(), c.col);
            ASSERT_TRUE(ctrl->Editor());
            EXPECT_EQ(ctrl->Editor()->text(), QString::fromLatin1(c.shown));
            EXPECT_EQ(grid->QuickGetText(c.col, 0), cell);
            EXPECT_EQ(Sqlite3(file, read), before);
            QTest::keyClick(ctrl->Editor(), Qt::Key_Escape);
            EXPECT_EQ(ctrl->Editor(), nullptr);
            EXPECT_FALSE(grid->IsRowDirty(0));
        }
        EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check"), "ok");
    }
    // Nothing stored makes the catalogue unopenable: it opens again without a word.
    UI()->Reset();
    UI()->SetRecordLimit(1000);
    Command(ID_CATALOG_REOPEN);
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_TRUE(UI()->CallsOf(CUiCall::Error).isEmpty());
}

// A whole-number column and a real one of the table editor read what is typed with the keys by the
// one typed-number rule of every number field, over the table they are all held to: "5,0" is 5 in
// a whole-number column, "2,5" is 2.5 in a real one; any other text, or one beyond the column's
// range, is refused with the reason (a whole number's range, the digits a real column takes); a
// text of blanks is no value and stores nothing, as an empty cell. The file is read back with the
// sqlite3 program.
TEST_F(CatalogSavingTest, EveryNumberColumnReadsTheTypedNumberByTheOneRule)
{
    ASSERT_TRUE(StartShown());
    CTableBar* bar = Tables();
    bar->show();
    const QString file = g_sDatabaseName;
    std::vector<STypedNumber> cases = TypedNumbers();
    cases.push_back({"   ", nullptr, false});
    const struct {
        CTableBar::Tab tab;
        int col;
        bool whole;
    } columns[] = {{CTableBar::TabFalze, 5, true}, {CTableBar::TabMaterial, 2, false}};
    for (const auto& k : columns) {
        const auto [ctrl, grid, table, column, caption] = ShowColumn(k.tab, k.col);
        const QString read = QStringLiteral("SELECT coalesce(typeof(%1)||'|'||%1, 'none') FROM %2 WHERE rowid=%3")
                                 .arg(column, table)
                                 .arg(grid->RowID(0));
        for (const STypedNumber& c : cases) {
            const QString typed = c.Typed();
            const bool blank = typed.trimmed().isEmpty();
            SCOPED_TRACE(QStringLiteral("\"%1\" into %2.%3").arg(typed, table, column).toStdString());
            // A value of its own first, so that every text typed is a change.
            Sql(QStringLiteral("UPDATE %1 SET %2=11 WHERE rowid=%3").arg(table, column).arg(grid->RowID(0)));
            grid->Open();
            UI()->Reset();
            UI()->SetRecordLimit(1000);
            // Blanks are typed over the cell's text in its editor (F2 opens it).
            ctrl->EnsureVisible(k.col, 0);
            QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(k.col, 0).center());
            if (blank) {
                QTest::keyClick(ctrl, Qt::Key_F2);
                ASSERT_TRUE(ctrl->Editor());
                ctrl->Editor()->selectAll();
            }
            SavingKeys(typed);
            ASSERT_TRUE(ctrl->Editor());
            QTest::keyClick(ctrl->Editor(), Qt::Key_Return);
            QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, 1).center());
            const QStringList boxes = BoxTexts();
            const QString stored = Sqlite3(file, read);
            if (blank) {
                EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
                EXPECT_EQ(stored, "none");
            } else if (c.TakenBy(k.whole, k.whole ? -32768 : -1e308, k.whole ? 32767 : 1e308)) {
                EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
                EXPECT_EQ(stored.section('|', 0, 0), k.whole ? "integer" : "real");
                EXPECT_DOUBLE_EQ(stored.section('|', 1).toDouble(), c.Number()) << stored.toStdString();
                EXPECT_DOUBLE_EQ(grid->QuickGetText(k.col, 0).toDouble(), c.Number());
            } else {
                const QString shown = typed.trimmed();
                const QString why = k.whole ? FormatStr(60880, shown, -32768, 32767) : FormatStr(61028, shown, 308);
                ASSERT_FALSE(boxes.isEmpty());
                EXPECT_TRUE(boxes[0].endsWith(FormatStr(60986, caption, why))) << boxes[0].toStdString();
                EXPECT_EQ(stored, k.whole ? "integer|11" : "real|11.0");
                ASSERT_TRUE(ctrl->Editor());
                EXPECT_EQ(ctrl->Editor()->text(), typed);
                QTest::keyClick(ctrl->Editor(), Qt::Key_Escape);
                QTest::keyClick(ctrl, Qt::Key_Escape);
            }
        }
    }
}

// Cells of a catalogue table grid and of the plate stock typed over through the real keys,
// whatever they held: the first key is kept when it equals the cell's whole text, F2 and End go on
// after the old text, an empty cell takes what is typed. The row is left with a click on another
// row (written) and the file read back with the sqlite3 program.
TEST_F(CatalogSavingTest, CellsTypedOverStoreWhatWasTyped)
{
    ASSERT_TRUE(StartShown());
    const struct {
        const char* before;   // typed into the cell first (and the row written)
        const char* keys;     // then, after a click on the cell
        const char* stored;   // the file's value
    } cases[] = {
        {"1", "12<Return>", "12"},  {"5", "500<Return>", "500"},     {"5", "523<Return>", "523"},
        {"0", "0<Return>", "0"},    {"12", "1<Return>", "1"},        {"1", "<F2><End>2<Return>", "12"},
        {"", "7<Return>", "7"},     {"500", "512<Return>", "512"},
    };
    const auto type = [](const QString& keys) {
        for (int i = 0; i < keys.size(); ++i) {
            if (keys[i] != QLatin1Char('<')) {
                QTest::keyClick(QApplication::focusWidget(), keys[i].toLatin1());
                continue;
            }
            const int end = int(keys.indexOf(QLatin1Char('>'), i));
            const QString name = keys.mid(i + 1, end - i - 1);
            i = end;
            QTest::keyClick(QApplication::focusWidget(), name == "Return" ? Qt::Key_Return
                                                         : name == "F2"   ? Qt::Key_F2
                                                         : name == "End"  ? Qt::Key_End
                                                                          : Qt::Key_Delete);
        }
    };
    // The table editor's seams, "Notch flange" (a 16-bit number).
    CTableBar* bar = Tables();
    bar->show();
    bar->ActivateTab(CTableBar::TabFalze);
    CTableGridCtrl* ctrl = bar->GridCtrl(CTableBar::TabFalze);
    CTableGridCore* grid = ctrl->Grid();
    QCoreApplication::processEvents();
    const QString file = g_sDatabaseName;
    const QString read = QStringLiteral("SELECT Ausklinkung_Bord FROM Falze WHERE rowid=%1").arg(grid->RowID(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("table editor: \"%1\" typed %2").arg(c.before, c.keys).toStdString());
        SavingClickAndType(ctrl, 5, 0, QString::fromLatin1(c.before));
        if (!*c.before) {
            // An empty cell: its text taken away with F2, the whole text selected, and Delete.
            type(QStringLiteral("<F2>"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            type(QStringLiteral("<Del>"));
        }
        type(QStringLiteral("<Return>"));
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, 1).center());
        ASSERT_EQ(grid->QuickGetText(5, 0), QString::fromLatin1(c.before));
        SavingClickAndType(ctrl, 5, 0, QString());
        type(QString::fromLatin1(c.keys));
        EXPECT_EQ(grid->QuickGetText(5, 0), QString::fromLatin1(c.stored));
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, 1).center());
        EXPECT_EQ(Sqlite3(file, read), QString::fromLatin1(c.stored));
    }
    // The plate stock's amount.
    const QString prod = GetProdDatabaseName();
    const qint64 rowid = Sqlite3(prod, "SELECT min(rowid) FROM Plates WHERE MaterialID=1").toLongLong();
    ASSERT_GT(rowid, 0);
    bool done = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        auto& dlg = static_cast<CPlatesEditorDlg&>(d);
        CTableGridCtrl* plates = SavingShowPlates(dlg);
        ASSERT_TRUE(plates);
        long row = -1;
        for (long r = 0; r < plates->Grid()->RecordCount(); ++r)
            if (plates->Grid()->RowID(r) == rowid)
                row = r;
        ASSERT_GE(row, 0);
        const long other = row == 0 ? 1 : 0;
        for (const auto& c : cases) {
            if (!*c.before)
                continue;   // a plate has an amount
            SCOPED_TRACE(QStringLiteral("plate stock: \"%1\" typed %2").arg(c.before, c.keys).toStdString());
            SavingTypeCell(plates, 3, row, QString::fromLatin1(c.before));
            QTest::mouseClick(plates->viewport(), Qt::LeftButton, Qt::NoModifier, plates->CellRect(0, other).center());
            SavingClickAndType(plates, 3, row, QString());
            type(QString::fromLatin1(c.keys));
            QTest::mouseClick(plates->viewport(), Qt::LeftButton, Qt::NoModifier, plates->CellRect(0, other).center());
            EXPECT_EQ(Sqlite3(prod, QStringLiteral("SELECT Amount FROM Plates WHERE rowid=%1").arg(rowid)), QString::fromLatin1(c.stored));
        }
        // A width refused as its edit ends, and again by a click on another row: the cursor stays
        // on the plate, and the keys typed next go into the refused cell.
        UI()->Reset();
        UI()->SetRecordLimit(1000);
        SavingTypeCell(plates, 2, row, "abc");
        EXPECT_EQ(BoxTexts().size(), 1);
        QTest::mouseClick(plates->viewport(), Qt::LeftButton, Qt::NoModifier, plates->CellRect(0, other).center());
        EXPECT_EQ(BoxTexts().size(), 2);
        EXPECT_EQ(plates->Grid()->GetCurrentRow(), row);
        SavingClickAndType(plates, 2, row, "1000");
        ASSERT_TRUE(plates->Editor());
        EXPECT_EQ(plates->Editor()->geometry(), plates->CellRect(2, row));
        type(QStringLiteral("<Return>"));
        QTest::mouseClick(plates->viewport(), Qt::LeftButton, Qt::NoModifier, plates->CellRect(0, other).center());
        EXPECT_EQ(plates->Grid()->GetCurrentRow(), other);
        EXPECT_EQ(Sqlite3(prod, QStringLiteral("SELECT Width FROM Plates WHERE rowid=%1").arg(rowid)), "1000");
        dlg.Press(IDCANCEL);
        done = dlg.HasEnded();
    });
    Command(ID_EDIT_PLATES);
    CDialog::SetModalHandler({});
    EXPECT_TRUE(done);
}

// The table editor floating in a window of its own, a value refused as its edit ends and again when
// a click or Down would leave its row: the box that says why stands over the main window, and when
// it is answered the keys come back to the table editor, not to the main window and its search box.
// Real boxes of the window back end, answered by a click on OK, under a window manager on the xcb
// platform.
TEST_F(CatalogSavingTest, AFloatingTableEditorHasTheKeysAfterItsRefusalBox)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with a window manager";
    qunsetenv("KESTRIN_HEADLESS");   // the window back end's boxes
    ASSERT_TRUE(StartShown());
    CTableBar* bar = Tables();
    bar->show();
    bar->setFloating(true);
    bar->resize(900, 500);
    bar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar));
    bar->ActivateTab(CTableBar::TabFalze);
    CTableGridCtrl* ctrl = bar->GridCtrl(CTableBar::TabFalze);
    CTableGridCore* grid = ctrl->Grid();
    QCoreApplication::processEvents();
    // Every box answered as it comes up.
    QStringList seen;
    QPointer<QMessageBox> answered;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered)
            return;
        answered = box;
        seen << box->text();
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    });
    answer.start();
    for (const char* leave : {"click", "Down"}) {
        SCOPED_TRACE(leave);
        seen.clear();
        // The window manager activates the floating window in its own time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isActiveWindow(); }, int(TestTimeLimit(3000))));
        ctrl->setFocus();
        SavingTypeCell(ctrl, 5, 0, "3,7");   // a value the 16-bit column refuses
        // Once the box is answered, the keys are back in the refused edit.
        EXPECT_EQ(seen.size(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isActiveWindow() && QApplication::focusWidget() == ctrl->Editor(); }, int(TestTimeLimit(3000))));
        if (QByteArray(leave) == "click")
            QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, 1).center());
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(seen.size(), 2);
        EXPECT_EQ(grid->GetCurrentRow(), 0);
        // The table editor has the keyboard again, in the refused edit: Esc gives it up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isActiveWindow(); }, int(TestTimeLimit(3000))));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && focus == ctrl->Editor()) << (focus ? focus->metaObject()->className() : "none");
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(ctrl->Editor(), nullptr);
        EXPECT_FALSE(grid->IsRowDirty(0));
    }
    bar->setFloating(false);
}

// A catalogue file that already holds a value its column cannot hold (a text in a 16-bit column,
// written by another program) opens; the error pane names the table, the row and the column, and
// the value is mended in the table editor.
TEST_F(CatalogSavingTest, ACatalogueHoldingAValueItsColumnCannotHoldOpensAndNamesIt)
{
    const QString file = QDir(Path("db")).filePath("RiduVez.kdb");
    const QString id = Sqlite3(file, "SELECT min(FalzID) FROM Falze");
    ASSERT_FALSE(id.isEmpty());
    Sqlite3(file, QStringLiteral("UPDATE Falze SET Ausklinkung_Bord='3,7' WHERE FalzID=%1").arg(id));
    ASSERT_EQ(Sqlite3(file, QStringLiteral("SELECT typeof(Ausklinkung_Bord) FROM Falze WHERE FalzID=%1").arg(id)), "text");
    ASSERT_TRUE(StartShown());
    ASSERT_TRUE(GetCatalog().IsOpen());
    const QString named = FormatStr(60985, "Falze", QStringLiteral("FalzID %1").arg(id), "Ausklinkung_Bord", "3,7");
    QStringList errors;
    for (const CUiCall& c : UI()->CallsOf(CUiCall::Error))
        errors << c.text;
    EXPECT_TRUE(errors.contains(named)) << errors.join('\n').toStdString();
    // Mended in the table editor.
    CTableBar* bar = Tables();
    bar->show();
    bar->ActivateTab(CTableBar::TabFalze);
    CTableGridCtrl* ctrl = bar->GridCtrl(CTableBar::TabFalze);
    long row = -1;
    for (long r = 0; r < ctrl->Grid()->RecordCount(); ++r)
        if (ctrl->Grid()->QuickGetText(0, r) == id)
            row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(ctrl->Grid()->QuickGetText(5, row), "3,7");
    SavingTypeCell(ctrl, 5, row, "4");
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, ctrl->CellRect(0, row == 0 ? 1 : 0).center());
    EXPECT_EQ(Sqlite3(file, QStringLiteral("SELECT typeof(Ausklinkung_Bord)||'|'||Ausklinkung_Bord FROM Falze WHERE FalzID=%1").arg(id)),
              "integer|4");
}

// --- the plate stock: its guard, its closing and its keys ---------------------------------------------

// A plate just added takes its first change (the guard compares with what this program stored),
// and only a change by another writer, here the sqlite3 program, is refused with 60751 and the row
// read again; the same change then goes in. A thickness typed with a decimal comma is a number.
TEST_F(CatalogSavingTest, APlateJustAddedTakesItsFirstChangeAndAnotherWritersChangeIsSeen)
{
    ASSERT_TRUE(StartShown());
    const QString prod = GetProdDatabaseName();
    bool done = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        auto& dlg = static_cast<CPlatesEditorDlg&>(d);
        long row = -1;
        CTableGridCtrl* ctrl = SavingTypePlate(dlg, {"0,7", "2000", "1000", "4"}, &row);
        ASSERT_TRUE(ctrl);
        CTableGridCore* grid = ctrl->Grid();
        UI()->Reset();
        UI()->SetRecordLimit(1000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join('\n').toStdString();
        const qint64 rowid = grid->RowID(row);
        ASSERT_NE(rowid, 0);
        const QString read = QStringLiteral("SELECT Thickness||'|'||Length||'|'||Width||'|'||Amount FROM Plates WHERE rowid=%1").arg(rowid);
        EXPECT_EQ(Sqlite3(prod, read), "0.7|2000|1000|4");
        // The first change of the plate just added.
        SavingTypeCell(ctrl, 1, row, "3000");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join('\n').toStdString();
        EXPECT_EQ(Sqlite3(prod, read), "0.7|3000|1000|4");
        // Another writer changes the plate; this program's change is refused and the row read again.
        Sqlite3(prod, QStringLiteral("UPDATE Plates SET Amount=7 WHERE rowid=%1").arg(rowid));
        SavingTypeCell(ctrl, 3, row, "9");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        ASSERT_EQ(BoxTexts().size(), 1);
        EXPECT_EQ(BoxTexts()[0], FormatStr(60404, _str(60751)));
        EXPECT_EQ(grid->QuickGetText(3, row), "7");
        EXPECT_EQ(Sqlite3(prod, read), "0.7|3000|1000|7");
        UI()->Reset();
        UI()->SetRecordLimit(1000);
        SavingTypeCell(ctrl, 3, row, "9");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join('\n').toStdString();
        EXPECT_EQ(Sqlite3(prod, read), "0.7|3000|1000|9");
        dlg.Press(IDCANCEL);
        done = dlg.HasEnded();
    });
    Command(ID_EDIT_PLATES);
    CDialog::SetModalHandler({});
    EXPECT_TRUE(done);
}

// An amount typed and not yet ended by Return, then the dialog closed by its Close button, its
// access key, the window's close box, or its Refresh button: the whole amount is stored.
TEST_F(CatalogSavingTest, ThePlateStockStoresAnEditStillOpenWhenItIsClosed)
{
    ASSERT_TRUE(StartShown());
    const QString prod = GetProdDatabaseName();
    const qint64 rowid = Sqlite3(prod, "SELECT min(rowid) FROM Plates WHERE MaterialID=1").toLongLong();
    ASSERT_GT(rowid, 0);
    const QString read = QStringLiteral("SELECT Amount FROM Plates WHERE rowid=%1").arg(rowid);
    const struct {
        const char* how;
        const char* keys;
    } ways[] = {{"Close button", "333"}, {"Alt+C", "334"}, {"close box", "335"}, {"Refresh", "336"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        bool closed = false;
        CDialog::SetModalHandler([&](CDialog& d) {
            auto& dlg = static_cast<CPlatesEditorDlg&>(d);
            CTableGridCtrl* ctrl = SavingShowPlates(dlg);
            ASSERT_TRUE(ctrl);
            long row = -1;
            for (long r = 0; r < ctrl->Grid()->RecordCount(); ++r)
                if (ctrl->Grid()->RowID(r) == rowid)
                    row = r;
            ASSERT_GE(row, 0);
            SavingClickAndType(ctrl, 3, row, QString::fromLatin1(way.keys));
            ASSERT_TRUE(ctrl->Editor());
            const QString how = QString::fromLatin1(way.how);
            if (how == "Close button") {
                QTest::mouseClick(dlg.Control<QPushButton>(1351), Qt::LeftButton);
            } else if (how == "Alt+C") {
                EXPECT_EQ(dlg.Control<QPushButton>(1351)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
                // An access key clicks its button as a click shown: a moment later.
                for (int i = 0; i < 40 && !dlg.HasEnded(); ++i)
                    QTest::qWait(50);
            } else if (how == "close box") {
                dlg.close();
            } else {
                QTest::mouseClick(dlg.Control<QPushButton>(1347), Qt::LeftButton);
                EXPECT_EQ(Sqlite3(prod, read), QString::fromLatin1(way.keys));
                dlg.Press(IDCANCEL);
            }
            closed = dlg.HasEnded();
        });
        Command(ID_EDIT_PLATES);
        CDialog::SetModalHandler({});
        EXPECT_TRUE(closed);
        EXPECT_EQ(Sqlite3(prod, read), QString::fromLatin1(way.keys));
    }
}

// The plate stock without a mouse: Esc ends the open edit first and closes the dialog next;
// Ctrl+Tab and Tab at the last cell leave the grid for the buttons, Ctrl+Shift+Tab and Shift+Tab
// at the first cell leave it backwards.
TEST_F(CatalogSavingTest, ThePlateStockWithoutAMouse)
{
    ASSERT_TRUE(StartShown());
    bool checked = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        auto& dlg = static_cast<CPlatesEditorDlg&>(d);
        CTableGridCtrl* ctrl = SavingShowPlates(dlg);
        ASSERT_TRUE(ctrl);
        CTableGridCore* grid = ctrl->Grid();
        ctrl->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), ctrl);
        // Ctrl+Tab to the buttons and back into the grid with Shift+Tab.
        QTest::keyClick(ctrl, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), dlg.Control<QPushButton>(1347));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(ctrl->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == ctrl);
        ctrl->setFocus();
        QTest::keyClick(ctrl, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_NE(QApplication::focusWidget(), ctrl);
        ctrl->setFocus();
        // Tab at the last cell.
        grid->GotoCell(grid->GetNumberCols() - 1, grid->GetNumberRows() - 1);
        QTest::keyClick(ctrl, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), dlg.Control<QPushButton>(1347));
        // Esc: the edit first, the dialog next.
        ctrl->setFocus();
        grid->GotoCell(3, 0);
        SavingKeys("5");
        ASSERT_TRUE(ctrl->Editor());
        QTest::keyClick(ctrl->Editor(), Qt::Key_Escape);
        EXPECT_FALSE(grid->IsEditing());
        EXPECT_FALSE(dlg.HasEnded());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(dlg.HasEnded());
        // Each button has its access key.
        for (UINT id : {1347u, 1349u, 1351u})
            EXPECT_TRUE(dlg.Control<QPushButton>(id)->text().contains(QLatin1Char('&'))) << id;
        checked = true;
    });
    Command(ID_EDIT_PLATES);
    CDialog::SetModalHandler({});
    EXPECT_TRUE(checked);
}

} // namespace
