// Every command a window answers is within a user's reach. For each kind of window the program
// has, the test opens it as the program builds it at run time, collects every command id its
// message maps run and every id it offers a user (its menus at any depth, its tool-bar buttons,
// its keys and its context menus, opened as a right click opens them), and requires each handled
// id to be offered, or to stand in the one table of exemptions below with its reason. A handler
// added without a place fails here, and so does an exemption that is no longer needed.
//
// Every menu and menu bar the walks meet gives each of its entries an access key of its own, in
// English and in German.
//
// A handler that serves a range of ids for a list the program fills (the print jobs of the
// catalogue, the sheet filters) is reached through any id of its range; a single id only through
// itself.
#include "ReachTestEnv.h"
#include "catedit/CatalogBar.h"
#include "host/Dialog.h"
#include "host/Menu.h"
#include "host/SiteModule.h"
#include "catedit/CatalogTabsBar.h"
#include "jobs/InvoiceDatabase.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobManagerDlg.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/windows/OrderListDlg.h"
#include "jobs/UGSheet.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include "modules/viewer/MainFrame.h"
#include "modules/viewer/PlateView.h"
#include "platform/GridCtrl.h"
#include "platform/db/DbConnection.h"
#include "vocabox/VocaboxDlg.h"
#include "host/HostCommandIds.h"
#include "app/AppCommandIds.h"
#include "jobs/JobCommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLibrary>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

// The handled commands that no menu, tool bar, key or context menu offers, each with its reason.
struct SReachExemption {
    const char* window;
    UINT first, last;
    const char* reason;
};
const SReachExemption kReachExemptions[] = {
    {"main frame", ID_EMPTY_COMMAND, ID_EMPTY_COMMAND, "a handler that does nothing, kept for the id"},
    {"main frame", ID_TIP_OF_THE_DAY_2, ID_TIP_OF_THE_DAY_2, "the tip of the day's second id; Help > Tip of the day (195) shows it"},
    {"main frame", ID_HELP_USING, ID_HELP_USING, "help using: the index page that Help > Help topics and F1 (57670) show"},
    {"main frame", ID_DEFAULT_HELP, ID_DEFAULT_HELP, "default help: the index page that Help > Help topics and F1 (57670) show"},
    {"job window", ID_FIND_NEXT_ERROR, ID_FIND_NEXT_ERROR, "next error: the error list's OK button sends it while the list is open"},
};

using CReachRanges = std::vector<std::pair<UINT, UINT>>;

// The command id an action stands for: its data (the main window's and the job window's menus)
// or its object name (the dialogs' and the modules' menus); 0 for none.
UINT ReachActionId(const QAction* a)
{
    if (!a || a->isSeparator())
        return 0;
    bool ok = false;
    UINT id = a->data().toUInt(&ok);
    if (ok && id)
        return id;
    id = a->objectName().toUInt(&ok);
    return ok ? id : 0;
}

// The menus already looked at, so that a clash is told once however often a walk meets its menu.
QSet<QString>& ReachAccessKeysSeen()
{
    static QSet<QString> seen;
    return seen;
}

// Every visible entry of a menu or menu bar has an access key of its own: with two entries on
// one key, Alt and that letter (or the letter in the open menu) only moves the highlight.
void ReachExpectOwnAccessKeys(const QWidget* menu)
{
    QMap<int, QStringList> byKey;
    QStringList entries;
    auto* popup = qobject_cast<const QMenu*>(menu);
    const QString title = popup ? CMenu::PlainText(popup->title()) : QString();
    for (QAction* a : menu->actions()) {
        if (!a->isVisible() || a->isSeparator())
            continue;
        entries << CMenu::PlainText(a->text());
        const QKeySequence key = QKeySequence::mnemonic(a->text());
        if (!key.isEmpty())
            byKey[key[0].key()] << CMenu::PlainText(a->text());
    }
    if (!title.isEmpty())
        entries.prepend(title + QLatin1Char(':'));
    const QString where = entries.join(QStringLiteral(" | "));
    if (ReachAccessKeysSeen().contains(where))
        return;
    ReachAccessKeysSeen().insert(where);
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        const QStringList& texts = it.value();
        if (texts.size() < 2)
            continue;
        ADD_FAILURE() << "the entries " << texts.join(QStringLiteral(", ")).toStdString() << " share the access key "
                      << QKeySequence(it.key()).toString().toStdString() << " in the menu [" << where.toStdString() << "]";
    }
}

void ReachCollectMenu(const QMenu* menu, QSet<UINT>& ids)
{
    if (!menu)
        return;
    ReachExpectOwnAccessKeys(menu);
    for (QAction* a : menu->actions()) {
        if (!a->isVisible())
            continue;
        if (a->menu())
            ReachCollectMenu(a->menu(), ids);
        else if (const UINT id = ReachActionId(a))
            ids.insert(id);
    }
}

// What a widget tree offers: the items of its menu bars and menus (also those not shown yet),
// the buttons of its tool bars, the combo boxes on its tool bars that run their command when a
// choice is made, and the actions that answer a key.
QSet<UINT> ReachOffered(const QWidget* root)
{
    QSet<UINT> ids;
    QList<const QWidget*> widgets{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        widgets << w;
    for (const QWidget* w : widgets) {
        if (qobject_cast<const QComboBox*>(w) && qobject_cast<const QToolBar*>(w->parentWidget()))
            if (const UINT id = w->objectName().toUInt())
                ids.insert(id);
        const bool holder = qobject_cast<const QMenu*>(w) || qobject_cast<const QMenuBar*>(w) || qobject_cast<const QToolBar*>(w);
        if (qobject_cast<const QMenuBar*>(w) || qobject_cast<const QMenu*>(w))
            ReachExpectOwnAccessKeys(w);
        for (QAction* a : w->actions()) {
            if (!a->isVisible())
                continue;
            if (a->menu()) {
                ReachCollectMenu(a->menu(), ids);
                continue;
            }
            if (holder || !a->shortcuts().isEmpty())
                if (const UINT id = ReachActionId(a))
                    ids.insert(id);
        }
    }
    return ids;
}

CReachRanges ReachHandled(std::initializer_list<const CCmdTarget*> targets)
{
    CReachRanges ranges;
    for (const CCmdTarget* t : targets)
        if (t)
            for (const auto& r : t->CommandRanges())
                ranges.push_back(r);
    return ranges;
}

QString ReachRangeText(UINT first, UINT last)
{
    return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
}

// Every handled range of the window is offered or exempted; every exemption of the window is
// still needed.
void ExpectReachable(const char* window, const CReachRanges& handled, const QSet<UINT>& offered)
{
    ASSERT_FALSE(handled.empty()) << window << ": no handlers found";
    std::set<std::pair<UINT, UINT>> unreached;
    for (const auto& [first, last] : handled) {
        bool reached = false;
        for (UINT id = first; id <= last && !reached; ++id)
            reached = offered.contains(id);
        if (!reached)
            unreached.insert({first, last});
    }
    std::set<const SReachExemption*> used;
    for (const auto& [first, last] : unreached) {
        const SReachExemption* why = nullptr;
        for (const SReachExemption& e : kReachExemptions)
            if (qstrcmp(e.window, window) == 0 && e.first <= last && e.last >= first)
                why = &e;
        if (why) {
            used.insert(why);
            continue;
        }
        ADD_FAILURE() << window << ": command " << ReachRangeText(first, last).toStdString()
                      << " has a handler, but no menu, tool bar, key or context menu offers it";
    }
    for (const SReachExemption& e : kReachExemptions)
        if (qstrcmp(e.window, window) == 0 && !used.count(&e))
            ADD_FAILURE() << window << ": the exemption of " << ReachRangeText(e.first, e.last).toStdString()
                          << " is no longer needed (" << e.reason << ")";
}

void ReachContextMenuAt(QWidget* w, const QPoint& pos)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &e);
}

class ReachTest : public CReachShellTest {
protected:
    void SetUp() override
    {
        CReachShellTest::SetUp();
        ReachAccessKeysSeen().clear();
    }
    // A new job through File > New, its window in front.
    CChildFrame* OpenNewJob(const QString& title)
    {
        UI()->QueueInput(title);
        Command(ID_FILE_NEW);
        QApplication::processEvents();
        return qobject_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    }
    // The job window's context menus as right clicks open them: a cell, a column heading, a sheet
    // tab, the customer form and the sheet form.
    static QSet<UINT> JobWindowContextMenus(CChildFrame* f)
    {
        QSet<UINT> ids;
        CGridCtrl* g = f->GridView()->Grid();
        QTest::mouseClick(g->viewport(), Qt::RightButton, Qt::NoModifier, g->CellRect(1, 0).center());
        ReachCollectMenu(f->GridView()->LastContextMenu(), ids);
        const int x = g->TopHeading()->sectionViewportPosition(3) + 5;
        QTest::mouseClick(g->TopHeading()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(x, 5));
        ReachCollectMenu(f->GridView()->LastContextMenu(), ids);
        ReachContextMenuAt(g->TabBar(), g->TabBar()->tabRect(0).center());
        ReachCollectMenu(f->GridView()->LastContextMenu(), ids);
        f->Tabs()->setCurrentIndex(0);
        ReachContextMenuAt(f->CustomerView(), QPoint(2, 2));
        ReachCollectMenu(f->CustomerView()->LastContextMenu(), ids);
        f->Tabs()->setCurrentIndex(1);
        ReachContextMenuAt(f->JobView(), QPoint(2, 2));
        ReachCollectMenu(f->JobView()->LastContextMenu(), ids);
        for (QMenu* m : f->findChildren<QMenu*>())
            m->close();
        return ids;
    }
};

// The walks in each language of the program: the menus' access keys are the language file's.
class ReachLanguageTest : public ReachTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ReachTest::SetUp();
        WriteProfileInt("Settings", "Language", GetParam());
    }
};

TEST_P(ReachLanguageTest, MainWindowJobWindowAndCatalogueBars)
{
    ASSERT_TRUE(StartShown());
    // The main window without a job: its menu, tool bars, keys and the tool bars' context menu.
    QSet<UINT> mainWindow = ReachOffered(Frame());
    {
        std::unique_ptr<QMenu> bars(Frame()->createPopupMenu());
        ReachCollectMenu(bars.get(), mainWindow);
    }
    auto* catalogBar = dynamic_cast<CCatalogTabsBar*>(Frame()->CatalogBarWindow());
    ASSERT_NE(catalogBar, nullptr);
    {
        std::unique_ptr<QMenu> menu = catalogBar->MakeContextMenu();
        ReachCollectMenu(menu.get(), mainWindow);
    }

    // With a job window in front: the job menu and the window's context menus.
    CChildFrame* f = OpenNewJob("Reach");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Frame()->ActiveMenuId(), 101u);
    QSet<UINT> jobWindow = ReachOffered(Frame()) + JobWindowContextMenus(f);
    const QSet<UINT> everywhere = mainWindow + jobWindow;

    ExpectReachable("main frame", ReachHandled({Frame(), m_app.get()}), everywhere);
    CJobDoc* doc = f->GridView()->GetJobDoc();
    ASSERT_NE(doc, nullptr);
    ExpectReachable("job window",
                    ReachHandled({f, f->GridView(), f->GridView()->Sheet(), f->CustomerView(), f->JobView(), doc}),
                    jobWindow);
    ExpectReachable("catalogue bar", ReachHandled({catalogBar}), everywhere);
    ExpectReachable("parts editor",
                    ReachHandled({dynamic_cast<CCmdTarget*>(catalogBar->GetSubBar(CCatalogBar::BarEditor))}), everywhere);
    ExpectReachable("table editor",
                    ReachHandled({dynamic_cast<CCmdTarget*>(catalogBar->GetSubBar(CCatalogBar::BarTable))}), everywhere);
}

TEST_P(ReachLanguageTest, ShopListAndJobManager)
{
    ASSERT_TRUE(StartShown());
    {
        COrderListDlg dlg(Frame());
        dlg.Initialize();
        QSet<UINT> offered = ReachOffered(&dlg);
        ReachCollectMenu(dlg.ShowContextMenu(dlg.mapToGlobal(QPoint(5, 5))), offered);
        ExpectReachable("shop list", ReachHandled({&dlg}), offered);
    }
    {
        CJobManagerDlg dlg(Frame());
        dlg.Initialize();
        QSet<UINT> offered = ReachOffered(&dlg);
        ReachCollectMenu(dlg.ShowContextMenu(dlg.mapToGlobal(QPoint(5, 5))), offered);
        ExpectReachable("job manager", ReachHandled({&dlg}), offered);
    }
}

TEST_P(ReachLanguageTest, PlateViewer)
{
    ASSERT_TRUE(StartShown());
    kview::CMainFrame viewer;
    // Its menu items are the frame's command actions; its keys come from accelerator table 1001,
    // which the frame reads.
    QSet<UINT> offered;
    for (UINT id = 1; id < 0x10000; ++id)
        if (QAction* a = viewer.CommandAction(id))
            if (a->isVisible())
                offered.insert(id);
    for (const CAccelerator& acc : LoadAccelerators(CurrentLanguage(), 1001))
        offered.insert(acc.id);
    offered += ReachOffered(&viewer);
    ExpectReachable("plate viewer", ReachHandled({&viewer, viewer.View()}), offered);
}

TEST_P(ReachLanguageTest, InvoiceJournalAndInvoice)
{
    // One job with a sheet whose invoice is in progress: the journal lists it and opens it.
    AddJobWithSheet();
    ASSERT_TRUE(StartShown());
    ASSERT_TRUE(g_bInvoiceDB);
    ASSERT_TRUE(AddInvoiceInProgress());
    QLibrary lib(QDir(BinDir()).filePath("Invoicer.so"));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto journal = reinterpret_cast<KHookProc>(lib.resolve("Journal"));
    ASSERT_TRUE(journal);

    // A context menu of a tree or grid runs modally: read it from within and close it.
    auto contextMenuOf = [](const std::function<void()>& open) {
        QSet<UINT> ids;
        // The timer lives only as long as this call: a line without a menu leaves nothing behind.
        QTimer reader;
        reader.setSingleShot(true);
        QObject::connect(&reader, &QTimer::timeout, [&ids] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                ReachCollectMenu(menu, ids);
                menu->close();
            }
        });
        reader.start(0);
        open();
        return ids;
    };
    bool journalSeen = false, invoiceSeen = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() == 30005) {
            invoiceSeen = true;
            QSet<UINT> offered = ReachOffered(&d);
            if (auto* grid = d.findChild<CGridCtrl*>("32033"))
                offered += contextMenuOf([grid] {
                    emit grid->ContextMenuRequested(0, grid->viewport()->mapToGlobal(grid->CellRect(1, 0).center()));
                });
            ExpectReachable("invoice", ReachHandled({&d}), offered);
            d.Press(IDCANCEL);
            return;
        }
        ASSERT_EQ(d.TemplateId(), 32001u);
        journalSeen = true;
        auto* tree = d.findChild<QTreeView*>("32000");
        ASSERT_NE(tree, nullptr);
        QSet<UINT> offered = ReachOffered(&d);
        // Every line of the tree down to the sheets (invoice, its lines, the job's sheets), each
        // with the menu a right click on it opens.
        const QModelIndex invoice = tree->model()->index(0, 0);
        ASSERT_TRUE(invoice.isValid());
        std::function<void(const QModelIndex&, int)> visit = [&](const QModelIndex& at, int depth) {
            tree->expand(at);
            tree->scrollTo(at);
            const QPoint pos = tree->visualRect(at).center();
            offered += contextMenuOf([tree, pos] { emit tree->customContextMenuRequested(pos); });
            if (depth < 2)
                for (int r = 0; r < tree->model()->rowCount(at); ++r)
                    visit(tree->model()->index(r, 0, at), depth + 1);
        };
        visit(invoice, 0);
        ExpectReachable("invoice journal", ReachHandled({&d}), offered);
        // The invoice in progress opens for editing.
        tree->setCurrentIndex(invoice);
        if (QAction* edit = d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(IDM_EDIT)))
            edit->trigger();
        d.Press(IDCANCEL);
    });
    EXPECT_EQ(journal(0, nullptr), 1);
    EXPECT_TRUE(journalSeen);
    EXPECT_TRUE(invoiceSeen);
}

TEST_F(ReachTest, Vocabox)
{
    // Vocabox's commands are its windows' public slots, each on the action of its text.
    struct SVocaboxCommand {
        const char* slot;
        const char* text;
    };
    const SVocaboxCommand commands[] = {
        {"OnOpenCatalog", "Open catalog..."},     {"OnExportXls", "Export table as XLS sheet..."},
        {"OnReplace", "Replace..."},              {"OnEraseColumn", "Erase all fields..."},
        {"OnCopyFields", "Copy fields..."},       {"OnImportXls", "Import from XLS sheet..."},
    };
    CVocaboxDlg dlg(Path("db/RiduVez.kdb"));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_TRUE(dlg.SelectField("Teile", "Bez"));
    QStringList offered;
    auto add = [&](const QMenu* menu) {
        if (!menu)
            return;
        ReachExpectOwnAccessKeys(menu);
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                offered << CMenu::PlainText(a->text());
    };
    ReachExpectOwnAccessKeys(dlg.MenuBar());
    for (QAction* top : dlg.MenuBar()->actions())
        add(top->menu());
    CLanguageGrid* grid = dlg.Grid();
    ASSERT_TRUE(grid->OpenContextMenu(grid->visualRect(grid->model()->index(0, 1)).center()));
    add(grid->ContextMenu());
    grid->ContextMenu()->close();

    QStringList handlers;
    for (const QMetaObject* mo : {dlg.metaObject(), grid->metaObject()})
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() == QMetaMethod::Slot && m.name().startsWith("On"))
                handlers << QString::fromLatin1(m.name());
        }
    for (const QString& slot : handlers) {
        const auto* c = std::find_if(std::begin(commands), std::end(commands),
                                     [&](const SVocaboxCommand& x) { return slot == QLatin1String(x.slot); });
        if (c == std::end(commands)) {
            ADD_FAILURE() << "Vocabox: " << slot.toStdString() << " has no place in its menus";
            continue;
        }
        EXPECT_TRUE(offered.contains(QString::fromUtf8(c->text))) << "Vocabox: " << slot.toStdString();
    }
    EXPECT_EQ(handlers.size(), int(std::size(commands)));
}

// English and German.
INSTANTIATE_TEST_SUITE_P(Languages, ReachLanguageTest, ::testing::Values(1033, 1031),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 1031 ? "DEU" : "ENU"; });

} // namespace
