// Every entry of every context menu chosen with the mouse, through the X server (xdotool) to the
// program on the xcb platform under Xvfb with a window manager (ctest runs them as
// app.ContextMenusUnderXvfb; the offscreen runs skip them): the job window's sheet menu, its cell
// and customer menus, and Copy, Set value, Recalculate (Return in its dialog) and Check all rows
// from every place that opens the sheet menu; the catalogue bar's menu, the tool bars' menu, the
// part views' menus, the job manager's, the order list's and the invoice journal's and invoice's.
// The dialogs and boxes an entry opens are answered with keys (Return, then Esc). After each
// entry the program is still running and its windows are still there.
#include "SweepTestEnv.h"
#include "catedit/CatListBox.h"
#include "catedit/CatalogTabsBar.h"
#include "jobs/JobCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobManagerDlg.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/windows/JobWindowCommandIds.h"
#include "jobs/windows/OrderListDlg.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include "platform/GridCtrl.h"
#include "platform/db/DbConnection.h"
#include "views/widgets/Wnd2D.h"
#include "views/widgets/Wnd3D.h"
#include "views/widgets/WndShapes.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

namespace {

class ContextMenus : public CSweepTest {
protected:
    void SetUp() override
    {
        CSweepTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(StartForSweep());
    }

    // A job whose sheet holds straight ducts typed through the sheet's edits, shown maximized.
    CChildFrame* NewJob()
    {
        UI()->QueueInput("Halle 7");
        Command(ID_FILE_NEW);
        auto* child = dynamic_cast<CChildFrame*>(Frame()->ActiveChildFrame());
        if (!child || !FillRows(child))
            return nullptr;
        child->showMaximized();
        QCoreApplication::processEvents();
        return child;
    }
    // Rows added at the end until the sheet shown holds twelve (the entries cut and delete them).
    static bool FillRows(CChildFrame* f)
    {
        CUGSheet* s = f->GridView()->Sheet();
        if (s->IsEditing())
            return false;
        while (s->GetLastRow() + 1 < 12) {
            const long row = s->GetLastRow() + 1;   // the empty row at the end
            // A straight duct 500 x 300, 1000 long: a row without errors, which production takes.
            const QList<QPair<int, QString>> cells = {{SC_TEILEID, "100"}, {SC_LABEL, QStringLiteral("L%1").arg(row)},
                                                      {SC_AMOUNT, "2"}, {SC_M1, "500"}, {SC_M1 + 1, "300"}, {SC_M1 + 2, "1000"}};
            for (const auto& [col, text] : cells)
                if (!s->StartEdit(col, row) || !s->FinishEdit(text, false, CGridCore::MoveNone))
                    return false;
            if (!s->GotoRow(row + 1))
                return false;
        }
        return s->GotoRow(0);
    }

    // Where the sheet menu opens: the row heading, a column heading, the corner, a sheet tab and
    // the sheet form; each a right click on a sheet of twelve rows, the last two after a click on a
    // cell (which ends a selection a heading made).
    struct SPlace {
        const char* name;
        Place open;
    };
    static QList<SPlace> SheetMenuPlaces(CChildFrame* f)
    {
        CGridCtrl* g = f->GridView()->Grid();
        auto clickCell = [f, g] {
            CXInput::ClickCell(g, SC_LABEL, 4);
            CUGSheet* s = f->GridView()->Sheet();
            CXInput::WaitFor([s] { return s->GetCurrentRow() == 4 && s->GetCurrentCol() == SC_LABEL; });
        };
        auto filled = [f](const std::function<bool(const MenuAct&)>& open) {
            return [f, open](const MenuAct& act) {
                FillRows(f);
                return open(act);
            };
        };
        return {
            {"the row heading", filled([g](const MenuAct& act) {
                 QHeaderView* side = g->SideHeading();
                 return RightClick(side->viewport(), QPoint(side->width() / 2, side->sectionViewportPosition(2) + side->sectionSize(2) / 2), act);
             })},
            {"a column heading", filled([g](const MenuAct& act) {
                 QHeaderView* top = g->TopHeading();
                 return RightClick(top->viewport(), QPoint(top->sectionViewportPosition(SC_AMOUNT) + top->sectionSize(SC_AMOUNT) / 2, top->height() * 3 / 4), act);
             })},
            {"the corner", filled([g](const MenuAct& act) { return RightClick(g->CornerWidget(), g->CornerWidget()->rect().center(), act); })},
            {"a sheet tab", filled([g, clickCell](const MenuAct& act) {
                 clickCell();
                 return RightClick(g->TabBar(), g->TabBar()->tabRect(g->TabBar()->currentIndex()).center(), act);
             })},
            {"the sheet form", filled([f, clickCell](const MenuAct& act) {
                 clickCell();
                 ShowForm(f, 1);
                 return RightClick(f->JobView(), QPoint(4, 4), act);
             })},
        };
    }
    // The customer form (0) or the sheet form (1) shown, by a click on its tab.
    static void ShowForm(CChildFrame* f, int index)
    {
        QTabBar* forms = f->Tabs()->tabBar();
        if (f->Tabs()->currentIndex() == index)
            return;
        CXInput::Click(forms, forms->tabRect(index).center());
        CXInput::WaitFor([f, index] { return f->Tabs()->currentIndex() == index; });
    }
    // The cell menu: a cell clicked (it becomes the current one), then a right click on it.
    static Place CellPlace(CChildFrame* f)
    {
        return [f](const MenuAct& act) {
            FillRows(f);
            CGridCtrl* g = f->GridView()->Grid();
            CUGSheet* s = f->GridView()->Sheet();
            CXInput::ClickCell(g, SC_AMOUNT, 3);
            CXInput::WaitFor([s] { return s->GetCurrentRow() == 3 && s->GetCurrentCol() == SC_AMOUNT; });
            return RightClick(g->viewport(), g->CellRect(SC_AMOUNT, 3).center(), act);
        };
    }
    // The job window still in the main window.
    ::testing::AssertionResult StillThere(CChildFrame* f) const
    {
        if (!Frame() || !Frame()->isVisible())
            return ::testing::AssertionFailure() << "the main window is gone";
        if (f && !Frame()->MdiArea()->subWindowList().contains(f))
            return ::testing::AssertionFailure() << "the job window is gone";
        return ::testing::AssertionSuccess();
    }
    // The order of the job shown made by its sheet menu's Generate parts: an order for the order
    // list, a plate file for the viewer.
    ::testing::AssertionResult Produce(CChildFrame* f)
    {
        const QList<SSweepEntry> entries = EntriesAt(SheetMenuPlaces(f)[0].open);
        const SSweepEntry generate = EntryNamed(entries, "Sheet > Generate parts...");
        if (Run(SheetMenuPlaces(f)[0].open, generate) != EOutcome::Ran)
            return ::testing::AssertionFailure() << "Generate parts did not run";
        CDbConnection jobs;
        jobs.Open(Path("db/Jobs.mdb"));
        if (jobs.SelectValue("SELECT COUNT(*) FROM Orders").toInt() < 1)
            return ::testing::AssertionFailure() << "no order: " << Boxes().join(" | ").toStdString();
        return ::testing::AssertionSuccess();
    }
};

// Every entry of the sheet menu, each from the first place that offers it (Insert rows is greyed
// while a heading chose the rows), in menu order; Write-protected twice, so that the entries after
// it work on a writable sheet; Delete sheet (answered Yes) after Go to sheet, which needs two
// sheets, and Generate parts just before the print runs that need its order.
TEST_F(ContextMenus, EveryEntryOfTheSheetMenu)
{
    CChildFrame* f = NewJob();
    ASSERT_TRUE(f);
    const QList<SPlace> places = SheetMenuPlaces(f);
    QList<SSweepEntry> entries = EntriesAt(places[0].open);
    ASSERT_GE(entries.size(), 30);
    QList<SSweepEntry> prints;
    for (UINT id : {ID_PRINT_SHOP, ID_PRINT_LABELS}) {
        const auto at = std::find_if(entries.begin(), entries.end(), [id](const SSweepEntry& e) { return e.id == id; });
        ASSERT_TRUE(at != entries.end());
        prints << *at;
        entries.erase(at);
    }
    MoveToEnd(entries, {ID_SHEET_DELETE, ID_GENERATE_PARTS});
    entries << prints;
    QStringList never;
    for (const SSweepEntry& e : entries) {
        SCOPED_TRACE(e.text.toStdString());
        if (e.id == ID_SHEET_DELETE)
            UI()->QueueAnswer(IDYES);   // the sheet New sheet made goes
        for (int i = 0; i < (e.id == ID_SHEET_LOCK ? 2 : 1); ++i) {
            EOutcome outcome = EOutcome::Disabled;
            for (const SPlace& p : places) {
                outcome = Run(p.open, e);
                ASSERT_TRUE(StillThere(f)) << "after " << p.name;
                if (outcome != EOutcome::Disabled)
                    break;
            }
            if (outcome != EOutcome::Ran)
                never << e.text;
        }
    }
    Log("sheet menu", never);
    EXPECT_TRUE(never.isEmpty()) << "never offered: " << never.join(" | ").toStdString();
}

// Every entry of the cell menu from a cell, then every entry of the customer menu from the
// customer form, Delete job last (answered Yes): the job window goes with its job, the program
// stays.
TEST_F(ContextMenus, EveryEntryOfTheCellAndCustomerMenus)
{
    CChildFrame* f = NewJob();
    ASSERT_TRUE(f);
    const Place cell = CellPlace(f);
    const QList<SSweepEntry> cellEntries = EntriesAt(cell);
    ASSERT_EQ(cellEntries.size(), 4);
    QStringList never = Sweep(cell, cellEntries);
    ASSERT_TRUE(StillThere(f));
    const Place customer = [f](const MenuAct& act) {
        ShowForm(f, 0);
        return RightClick(f->CustomerView(), QPoint(4, 4), act);
    };
    QList<SSweepEntry> customerEntries = EntriesAt(customer);
    ASSERT_EQ(customerEntries.size(), 5);
    MoveToEnd(customerEntries, {ID_DELETE_JOB});
    QPointer<CChildFrame> window = f;
    never += Sweep(customer, customerEntries, [this](const SSweepEntry& e) {
        if (e.id == ID_RENAME_JOB)
            UI()->QueueInput("Halle 8");
        if (e.id == ID_DELETE_JOB)
            UI()->QueueAnswer(IDYES);
    });
    Log("cell and customer menus", never);
    EXPECT_TRUE(never.isEmpty()) << "never offered: " << never.join(" | ").toStdString();
    EXPECT_FALSE(window) << "the job window stayed after its job was deleted";
    EXPECT_TRUE(StillThere(nullptr));
}

// Commands over the sheet's rows from every place that opens a menu with them: Copy, Set value,
// Recalculate (its dialog answered with Return) and Check all rows from the row heading, a column
// heading, the corner, a sheet tab and the sheet form; Copy and Set value from a cell.
TEST_F(ContextMenus, RunsOverTheRowsFromEveryPlace)
{
    CChildFrame* f = NewJob();
    ASSERT_TRUE(f);
    QList<SPlace> places = SheetMenuPlaces(f);
    places << SPlace{"a cell", CellPlace(f)};
    int ran = 0;
    for (const SPlace& p : places) {
        SCOPED_TRACE(p.name);
        for (const SSweepEntry& e : EntriesAt(p.open)) {
            if (e.id != ID_EDIT_COPY && e.id != ID_EDIT_RECALC && e.id != ID_EDIT_CHECKALL && e.id != ID_EDIT_SET_VALUE)
                continue;
            SCOPED_TRACE(e.text.toStdString());
            EXPECT_EQ(Run(p.open, e), EOutcome::Ran);
            ASSERT_TRUE(StillThere(f));
            ++ran;
        }
    }
    EXPECT_EQ(ran, 5 * 4 + 2);
    Log("runs over the rows", {});
}

// The catalogue bar's menu from its part list, with a job window to add parts to, and the tool
// bars' menu (each bar hidden and shown again, then Options).
TEST_F(ContextMenus, EveryEntryOfTheCatalogueBarAndToolBarMenus)
{
    CChildFrame* f = NewJob();
    ASSERT_TRUE(f);
    auto* bar = dynamic_cast<CCatalogTabsBar*>(Frame()->CatalogBarWindow());
    ASSERT_TRUE(bar);
    const Place list = [bar](const MenuAct& act) {
        CCatListBox* shown = nullptr;
        for (CCatListBox* l : bar->findChildren<CCatListBox*>())
            if (l->isVisible() && l->count() > 0)
                shown = l;
        if (!shown)
            return false;
        CXInput::Click(shown->viewport(), shown->visualItemRect(shown->item(0)).center());
        CXInput::WaitFor([shown] { return shown->currentRow() == 0; });
        return RightClick(shown->viewport(), shown->visualItemRect(shown->item(0)).center(), act);
    };
    QList<SSweepEntry> entries = EntriesAt(list);
    ASSERT_GE(entries.size(), 7);
    MoveToEnd(entries, {ID_CATALOG_REOPEN});
    QStringList never = Sweep(list, entries);
    ASSERT_TRUE(StillThere(f));

    QToolBar* tools = nullptr;
    for (QToolBar* t : Frame()->findChildren<QToolBar*>())
        if (t->isVisible() && !tools)
            tools = t;
    ASSERT_TRUE(tools);
    const Place bars = [tools](const MenuAct& act) {
        // Beside the bar's last button.
        return RightClick(tools, QPoint(tools->width() - 4, tools->height() / 2), act);
    };
    const QList<SSweepEntry> barEntries = EntriesAt(bars);
    ASSERT_GE(barEntries.size(), 2);
    for (const SSweepEntry& e : barEntries) {
        SCOPED_TRACE(e.text.toStdString());
        // A bar hidden is shown again from the same menu (the first bar's stays where it is).
        for (int i = 0; i < (e.id == ID_OPTIONS ? 1 : 2); ++i)
            if (Run(bars, e) != EOutcome::Ran)
                never << e.text;
    }
    Log("catalogue bar and tool bars", never);
    EXPECT_TRUE(never.isEmpty()) << "never offered: " << never.join(" | ").toStdString();
    for (QToolBar* t : Frame()->findChildren<QToolBar*>())
        if (t == tools)
            EXPECT_TRUE(t->isVisible());
}

// The part views' menus (2D view, 3D view, flat pattern) on the catalogue's first part.
TEST_F(ContextMenus, EveryEntryOfThePartViewMenus)
{
    CChildFrame* f = NewJob();
    ASSERT_TRUE(f);
    for (UINT id : {ID_VIEW_2D, ID_VIEW_3D, ID_VIEW_SHAPES}) {
        CCmdUI ui(id);
        Frame()->OnCmdMsg(id, &ui);
        if (ui.m_nCheck != 1)
            Command(id);
    }
    QCoreApplication::processEvents();
    QStringList never;
    const QList<QWidget*> views = {Frame()->findChild<CWnd2D*>(), Frame()->findChild<CWnd3D*>(), Frame()->findChild<CWndShapes*>()};
    for (QWidget* view : views) {
        ASSERT_TRUE(view);
        SCOPED_TRACE(view->metaObject()->className());
        ASSERT_TRUE(CXInput::WaitFor([view] { return view->isVisible() && view->width() > 20; }));
        const Place place = [view](const MenuAct& act) { return RightClick(view, view->rect().center(), act); };
        const QList<SSweepEntry> entries = EntriesAt(place);
        ASSERT_GE(entries.size(), 4);
        never += Sweep(place, entries);
        ASSERT_TRUE(StillThere(f));
    }
    Log("part views", never);
}

// The job manager's menu on a job (Open job last: it closes the manager) and the order list's
// on an order made by Generate parts (View plate opens the viewer over it; Open job last).
TEST_F(ContextMenus, EveryEntryOfTheJobManagerAndOrderListMenus)
{
    CChildFrame* f = NewJob();
    ASSERT_TRUE(f);
    ASSERT_TRUE(Produce(f));
    QStringList never;
    bool managerSeen = false, listSeen = false;
    auto treeSweep = [&](QWidget* dlg, QList<UINT> last) {
        auto* tree = dlg->findChild<QTreeWidget*>();
        ASSERT_TRUE(tree && tree->topLevelItemCount() > 0);
        const Place item = [tree](const MenuAct& act) {
            tree->scrollToItem(tree->topLevelItem(0));
            const QPoint at = tree->visualItemRect(tree->topLevelItem(0)).center();
            CXInput::Click(tree->viewport(), at);
            CXInput::WaitFor([tree] { return tree->currentItem() == tree->topLevelItem(0); });
            return RightClick(tree->viewport(), at, act);
        };
        QList<SSweepEntry> entries = EntriesAt(item);
        ASSERT_GE(entries.size(), 4);
        MoveToEnd(entries, last);
        never += Sweep(item, entries, [dlg](const SSweepEntry&) { ASSERT_TRUE(dlg->isVisible()); });
        // Open job closed the window; a window still there is closed with Esc.
        if (dlg->isVisible())
            CloseWindow(dlg);
    };
    WorkIn([](QWidget* w) { return qobject_cast<CJobManagerDlg*>(w) != nullptr; }, [&](QWidget* w) {
        managerSeen = true;
        treeSweep(w, {ID_DELETE_JOB, ID_FILE_OPEN});
    });
    WorkIn([](QWidget* w) { return qobject_cast<COrderListDlg*>(w) != nullptr; }, [&](QWidget* w) {
        listSeen = true;
        treeSweep(w, {ID_DELETE_ORDERS, ID_ORDER_OPEN_JOB});
    });
    const Place file = BarMenu(Bar(), "File");
    const QList<SSweepEntry> fileEntries = EntriesAt(file);
    for (const char* text : {"File > Job manager...", "File > Order list..."}) {
        SCOPED_TRACE(text);
        const SSweepEntry open = EntryNamed(fileEntries, QString::fromLatin1(text).section(" > ", 1));
        EXPECT_EQ(Run(file, open), EOutcome::Ran);
        ASSERT_TRUE(StillThere(nullptr));
    }
    EXPECT_TRUE(managerSeen);
    EXPECT_TRUE(listSeen);
    Log("job manager and order list", never);
    EXPECT_TRUE(never.isEmpty()) << "never offered: " << never.join(" | ").toStdString();
}

// The invoice journal's menus (on an invoice, on a sheet of its job) and the invoice's (on its
// rows), opened from Tools > Invoice journal: Edit first (the invoice in progress opens, its rows'
// menu is swept there), the states next, each state entry until it has been offered, Cancel, then
// Open sheet, which opens the job window.
class InvoiceMenus : public CSweepTest {
protected:
    void SetUp() override
    {
        CSweepTest::SetUp();
        if (IsSkipped())
            return;
        AddJobAndJournal();
        ASSERT_TRUE(StartForSweep());
        ASSERT_TRUE(g_bInvoiceDB);
        ASSERT_GT(AddInvoiceInProgress(), 0);
    }
};

TEST_F(InvoiceMenus, EveryEntryOfTheJournalAndInvoiceMenus)
{
    QStringList never;
    bool journalSeen = false, invoiceSeen = false;
    WorkIn([](QWidget* w) { return w->objectName() == "Dialog30005"; }, [&](QWidget* d) {
        invoiceSeen = true;
        auto* grid = d->findChild<CGridCtrl*>("32033");
        ASSERT_TRUE(grid);
        const Place rows = [grid](const MenuAct& act) {
            CXInput::ClickCell(grid, 1, 0);
            return RightClick(grid->viewport(), grid->CellRect(1, 0).center(), act);
        };
        const QList<SSweepEntry> entries = EntriesAt(rows);
        ASSERT_EQ(entries.size(), 2);
        never += Sweep(rows, entries);
        CloseWindow(d);
    });
    WorkIn([](QWidget* w) { return w->objectName() == "Dialog32001"; }, [&](QWidget* d) {
        journalSeen = true;
        auto* tree = d->findChild<QTreeView*>("32000");
        ASSERT_TRUE(tree);
        const QModelIndex invoice = tree->model()->index(0, 0);
        ASSERT_TRUE(invoice.isValid());
        const auto at = [tree](const QModelIndex& index) {
            return [tree, index](const MenuAct& act) {
                tree->scrollTo(index);
                const QPoint p = tree->visualRect(index).center();
                CXInput::Click(tree->viewport(), p);
                CXInput::WaitFor([tree, index] { return tree->currentIndex() == index; });
                return RightClick(tree->viewport(), p, act);
            };
        };
        QList<SSweepEntry> entries = EntriesAt(at(invoice));
        ASSERT_EQ(entries.size(), 7);
        QList<SSweepEntry> states;
        for (const SSweepEntry& e : entries)
            if (e.id >= IDM_STATUS && e.id <= IDM_STATUS_PAID)
                states << e;
        ASSERT_EQ(states.size(), 5);
        never += Sweep(at(invoice), {EntryNamed(entries, "Edit...")});
        // Cancel is offered while the invoice is in progress, before the states move it on; the
        // question is declined, so that the invoice stays for the states.
        UI()->QueueAnswer(IDNO);
        never += Sweep(at(invoice), {EntryNamed(entries, "Cancel")});
        // Each state offered once at least: a state the invoice cannot go to from where it is
        // is greyed, so the states go round until every one has run.
        for (int pass = 0; pass < 4 && !states.isEmpty(); ++pass) {
            QList<SSweepEntry> left;
            for (const SSweepEntry& e : states)
                if (Run(at(invoice), e) != EOutcome::Ran)
                    left << e;
            states = left;
        }
        for (const SSweepEntry& e : states)
            never << e.text;
        // A sheet of the invoice's job, under the job's line.
        tree->expandAll();
        QModelIndex sheet;
        std::function<void(const QModelIndex&)> find = [&](const QModelIndex& parent) {
            for (int r = 0; r < tree->model()->rowCount(parent) && !sheet.isValid(); ++r) {
                const QModelIndex i = tree->model()->index(r, 0, parent);
                if (i.data().toString().contains("Ground floor"))
                    sheet = i;
                find(i);
            }
        };
        find(QModelIndex());
        ASSERT_TRUE(sheet.isValid());
        const QList<SSweepEntry> sheetEntries = EntriesAt(at(sheet));
        ASSERT_EQ(sheetEntries.size(), 1);
        never += Sweep(at(sheet), sheetEntries);
        if (d->isVisible())
            CloseWindow(d);
    });
    const Place tools = BarMenu(Bar(), "Tools");
    const QList<SSweepEntry> toolEntries = EntriesAt(tools);
    ASSERT_EQ(toolEntries.size(), 1);
    EXPECT_EQ(Run(tools, toolEntries[0]), EOutcome::Ran);
    EXPECT_TRUE(journalSeen);
    EXPECT_TRUE(invoiceSeen);
    Log("invoice journal and invoice", never);
    EXPECT_TRUE(never.isEmpty()) << "never offered: " << never.join(" | ").toStdString();
    ASSERT_TRUE(Frame() && Frame()->isVisible());
}

} // namespace
