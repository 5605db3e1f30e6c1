// The shop list's data: orders grouped newest first with their sums and loading state, the
// first expansion, cancel and delete with their questions, the plate path and the viewer module.
#include "JobsTestEnv.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "jobs/windows/CreatedFilesDlg.h"
#include "jobs/OrderList.h"
#include "jobs/windows/OrderListDlg.h"
#include "host/Controls.h"
#include "platform/Language.h"
#include "host/HostCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

namespace {

// Seeds three known orders for every test of the shop list. Questions the code asks are answered
// from the headless interface's queue, so a test queues its answer before the call that asks and
// reads the text of the box afterwards with LastBox().
class OrderListTest : public CJobsEngineTestEnv {
protected:
    // Order 1005 has three sheets with the loading states 0, 1 and 2, while 1006 and 1007 have
    // sheet A alone with the states 1 and 2. The counts, sums and state texts expected below
    // follow from these five rows, so a changed row changes several tests.
    void SetUp() override
    {
        CJobsEngineTestEnv::SetUp();
        MakeJobs();
        GetHeadlessUI()->SetRecordLimit(1000);
        // WHEN is an SQL keyword, so the column name has to be quoted. All five rows share one
        // pair of times, which leaves the order number and the state as what tells the orders
        // apart.
        const char* insert = "INSERT INTO Orders (OrderNumber, JobID, SheetID, \"When\", Scanned_When, Scan_Status) VALUES (?, ?, ?, '2024-03-05 14:30:00', '2024-03-05 16:00:00', ?)";
        Exec(insert, {1005, kJob, kSheetA, 0});
        Exec(insert, {1005, kJob, kSheetB, 1});
        Exec(insert, {1005, kJob, kSheetC, 2});
        Exec(insert, {1006, kJob, kSheetA, 1});
        Exec(insert, {1007, kJob, kSheetA, 2});
    }
    static QString LastBox() { return GetHeadlessUI()->LastOf(CUiCall::Box).text; }
};

TEST_P(OrderListTest, OrdersGroupedNewestFirstWithSumsAndLoadingState)
{
    COrderList list(Db());
    list.Read();
    const auto& items = list.Items();
    // The list also holds orders besides the three added in SetUp, so orders are looked up by
    // number instead of by a fixed position.
    ASSERT_GE(items.size(), 5);
    // The seeded orders have the same time, so the time alone could not put 1007 ahead of 1005 and
    // 1006.
    EXPECT_EQ(items[0].order, 1007);
    const int i = list.FindOrder(1005);
    ASSERT_GE(i, 0);
    const auto& o = items[i];
    EXPECT_EQ(o.texts[0], "1005");
    // With three sheets in the order, a column that belongs to one sheet has no single text and
    // shows "...". Order 1007, with one sheet, shows the real text in the same column.
    EXPECT_EQ(o.texts[1], "...");
    EXPECT_EQ(o.texts[2], "...");
    EXPECT_EQ(o.texts[3], "05-03-2024  14:30");
    EXPECT_EQ(o.texts[4], "19.00");  // 10 + 5 + 4
    EXPECT_EQ(o.texts[5], "3.50");
    EXPECT_EQ(o.texts[6], "");  // the first row's state: not loaded
    // State 1 gives the scan date with an exclamation mark, state 2 the date alone, and state 0,
    // as in the first row of 1005, an empty text although Scanned_When is filled.
    EXPECT_EQ(items[list.FindOrder(1006)].texts[6], "05-03-2024 !");
    EXPECT_EQ(items[list.FindOrder(1007)].texts[6], "05-03-2024");
    EXPECT_EQ(items[list.FindOrder(1007)].texts[1], "Test A");

    // The sheets are read on expansion. Sheet B was inserted second, so it is at index 1, and its
    // 5.00 is the middle part of the 19.00 shown for the order.
    list.Expand(i);
    ASSERT_EQ(list.Items()[i].sheets.size(), 3);
    EXPECT_EQ(list.Items()[i].sheets[1].texts[2], "Sheet B");
    EXPECT_EQ(list.Items()[i].sheets[1].texts[4], "5.00");
    // A second expansion must not append the rows again, which would give 6 sheets instead of 3.
    list.Expand(i);  // read once
    EXPECT_EQ(list.Items()[i].sheets.size(), 3);
}

TEST_P(OrderListTest, CancelAsksAndFollowsTheSetting)
{
    COrderList list(Db());
    list.Read();
    // Answering no has to leave both the result at 0 and the row in the table. The question is
    // formatted with the number of orders, here 1.
    GetHeadlessUI()->QueueAnswer(IDNO);
    EXPECT_EQ(list.Cancel({1006}), 0);
    EXPECT_EQ(LastBox(), FormatStr(60423, 1));
    EXPECT_EQ(Count("Orders", "OrderNumber = 1006"), 1);

    GetHeadlessUI()->QueueAnswer(IDYES);
    // The result counts the cancelled orders. The list drops the order by itself, so FindOrder
    // gives -1 without another Read().
    EXPECT_EQ(list.Cancel({1006}), 1);
    EXPECT_EQ(Count("Orders", "OrderNumber = 1006"), 0);
    EXPECT_EQ(list.FindOrder(1006), -1);
    ASSERT_FALSE(m_services.cleanups.isEmpty());
    // Cancelling also passes the order number on for the cleanup of its production data; the first
    // member of the recorded entry is that number.
    EXPECT_EQ(m_services.cleanups.last().first, 1006);

    // With the setting at 0 Cancel() returns 0 and leaves the row alone. CanCancel() is static and
    // reads the setting, so the list made before the change follows it too.
    ASSERT_TRUE(WriteMachineInt("Config", "Allow cancel", 0));
    EXPECT_FALSE(COrderList::CanCancel());
    EXPECT_EQ(list.Cancel({1007}), 0);
    EXPECT_EQ(Count("Orders", "OrderNumber = 1007"), 1);
}

TEST_P(OrderListTest, DeleteWithSheetsClosesTheJobsFirst)
{
    COrderList list(Db());
    list.Read();
    // Collects the job ids the callback gets. It has to stay empty after a no, as declining must
    // not close a job the user has open.
    QVector<int> closed;
    GetHeadlessUI()->QueueAnswer(IDNO);
    EXPECT_EQ(list.DeleteWithSheets({1007}, [&](int job) { closed << job; }), 0);
    EXPECT_EQ(LastBox(), _str(1322));
    EXPECT_TRUE(closed.isEmpty());
    GetHeadlessUI()->QueueAnswer(IDYES);
    EXPECT_EQ(list.DeleteWithSheets({1007}, [&](int job) { closed << job; }), 1);
    // Order 1007 has one sheet, so the callback comes once, with the id of that sheet's job.
    EXPECT_EQ(closed, QVector<int>({kJob}));
    EXPECT_EQ(Count("Orders", "OrderNumber = 1007"), 0);
    EXPECT_EQ(list.FindOrder(1007), -1);
}

TEST_P(OrderListTest, PlatePathAndViewerModule)
{
    // The folder is stored with a trailing backslash, yet the expected path has a single forward
    // slash between folder and file name.
    ASSERT_TRUE(WriteMachineString("Config", "Data Path", Dir() + "\\"));
    // No plate file exists yet, so the name falls back to the upper-case extension. Once 1005.taf
    // is there, the same call returns the name as it is on disk.
    EXPECT_EQ(COrderList::PlatePath(1005), Dir() + "/1005.TAF");
    QFile f(Path("1005.taf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(COrderList::PlatePath(1005), Dir() + "/1005.taf");

    const QString log = Path("viewer.log");
    // Names the file the probe module writes its calls to; it is read back at the end of the test.
    qputenv("KESTRIN_VIEWER_PROBE_LOG", log.toUtf8());
    const QString saved = g_sWorkingDir;
    // The viewer module is looked for under the working directory, so a folder without it stands
    // for an installation that has no viewer.
    g_sWorkingDir = Path("nothing");
    {
        CPlateViewer missing;
        EXPECT_FALSE(missing.View("x", {}));  // no module: nothing happens
    }
    g_sWorkingDir = KESTRIN_VIEWER_PROBE_DIR;
    {
        // The inner block ends the viewer's life before the log is read; its destruction accounts
        // for the final "Close 0 " line.
        CPlateViewer viewer;
        // A material is a number and a name parted by a tab. "broken" has no tab and must be
        // skipped, so two SetMaterial lines are expected for three entries.
        ASSERT_TRUE(viewer.View(Dir() + "/1005.TAF", {"1\tStahl verzinkt", "2\tEdelstahl", "broken"}));
        EXPECT_TRUE(viewer.View(Dir() + "/1006.TAF", {"1\tStahl verzinkt"}));
        EXPECT_TRUE(viewer.IsLoaded());
    }
    g_sWorkingDir = saved;
    qunsetenv("KESTRIN_VIEWER_PROBE_LOG");
    QFile in(log);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    // For each view the materials come before the ViewJob line, and the second view sends its own
    // again. Two views with one Close show that the module stays loaded between them.
    EXPECT_EQ(lines, QStringList({"SetMaterial 1 Stahl verzinkt", "SetMaterial 2 Edelstahl", "ViewJob 0 " + Dir() + "/1005.TAF",
                                  "SetMaterial 1 Stahl verzinkt", "ViewJob 0 " + Dir() + "/1006.TAF", "Close 0 "}));
}


TEST_P(OrderListTest, DeleteWithSheetsKeepsSheetsHeldElsewhere)
{
    // A lock row held under another HWID makes sheet B count as in use elsewhere.
    Exec("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES ('abc', 'Meier', ?)", {kSheetB});
    COrderList list(Db());
    list.Read();
    GetHeadlessUI()->QueueAnswer(IDYES);
    // The order still counts as handled, so the result is 1 even though part of it stays. An empty
    // callback is accepted.
    EXPECT_EQ(list.DeleteWithSheets({1005}, nullptr), 1);
    // The last box is the notice after the question: the number of sheets kept and their names.
    EXPECT_EQ(LastBox(), FormatStr(60424, 1, "Sheet B"));
    // The held sheet keeps its order row and status; the free one goes; the invoiced one stays.
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {kSheetB}), 1);
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kSheetB}).toInt(), 16);
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {kSheetA}), 0);
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {kSheetC}), 1);
    // One of the order's three rows is left, which is why the order also stays in the list.
    EXPECT_EQ(Count("Orders", "OrderNumber = 1005"), 1);
    EXPECT_GE(list.FindOrder(1005), 0);
    // Its production data stays while the order has sheets.
    EXPECT_TRUE(m_services.cleanups.isEmpty());
}

// --- the window ---------------------------------------------------------------------------------

class OrderListWindowTest : public OrderListTest {
protected:
    // The modal handler is static and its lambdas hold references to a test's local variables.
    // Clearing it here also covers a test that an ASSERT ended early; otherwise the next modal
    // window would call into variables that are gone.
    void TearDown() override
    {
        CDialog::SetModalHandler(nullptr);
        OrderListTest::TearDown();
    }
    std::unique_ptr<COrderListDlg> Dialog()
    {
        auto dlg = std::make_unique<COrderListDlg>();
        // Stands in for the job window: it notes job and sheet and reports success. It captures
        // the fixture, so the dialog must not outlive the test.
        dlg->m_openJob = [this](int job, int sheet) { opened << qMakePair(job, sheet); return true; };
        dlg->Initialize();
        dlg->show();
        return dlg;
    }
    static void Select(COrderListDlg& dlg, const QList<QTreeWidgetItem*>& items) { dlg.SelectItems(items); }
    // Runs the body with the probe in place of the viewer module; the calls the module got.
    QStringList WithViewerProbe(const std::function<void()>& body)
    {
        // Here the folder is stored without a trailing separator; the paths in the log still have
        // one slash before the file name.
        EXPECT_TRUE(WriteMachineString("Config", "Data Path", Dir()));
        const QString log = Path("viewer.log");
        qputenv("KESTRIN_VIEWER_PROBE_LOG", log.toUtf8());
        const QString saved = g_sWorkingDir;
        g_sWorkingDir = KESTRIN_VIEWER_PROBE_DIR;
        // The body has to close or destroy its dialog before it returns. Otherwise the Close line
        // is not yet in the log, and the module would be looked for after the working directory is
        // put back.
        body();
        g_sWorkingDir = saved;
        qunsetenv("KESTRIN_VIEWER_PROBE_LOG");
        QFile in(log);
        // Without a log the result is an empty list, so the caller's comparison fails and shows
        // what was expected.
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The job and sheet pairs passed to m_openJob, in the order of the calls.
    QVector<QPair<int, int>> opened;
};

TEST_P(OrderListWindowTest, OrdersShowWithTheirSheetsAndCommandsFollowTheSelection)
{
    auto dlg = Dialog();
    EXPECT_EQ(dlg->windowTitle(), _str(1301));
    QTreeWidget* tree = dlg->Tree();
    EXPECT_EQ(tree->headerItem()->text(6), "Loaded on");
    EXPECT_EQ(tree->columnWidth(3), 145);
    ASSERT_GE(tree->topLevelItemCount(), 5);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "1007");
    EXPECT_TRUE(tree->topLevelItem(0)->isSelected());   // no job window: the first order
    QTreeWidgetItem* order = dlg->FindOrderItem(1005);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->text(1), "...");
    EXPECT_EQ(order->text(4), "19.00");
    // The sheet items are made when the order is expanded, so child() gives nothing useful before
    // setExpanded().
    EXPECT_EQ(order->childCount(), 0);
    order->setExpanded(true);
    ASSERT_EQ(order->childCount(), 3);
    EXPECT_EQ(order->child(1)->text(2), "Sheet B");

    // The menus: the print pop-ups, the plate file and the created files are inserted.
    const CMenu* first = dlg->MenuModel().GetSubMenu(0);
    ASSERT_TRUE(first);
    // The positions count the inserted entries too, so adding a menu entry ahead of them shifts
    // these numbers.
    EXPECT_EQ(first->GetMenuItemID(7), ID_VIEW_PLATE);
    EXPECT_EQ(first->GetMenuItemID(8), ID_CREATED_FILES);
    EXPECT_TRUE(first->GetSubMenu(4) && first->GetSubMenu(4)->ContainsCommand(ID_PREVIEW_SHOP));
    EXPECT_EQ(dlg->ContextModel().GetMenuItemID(7), ID_VIEW_PLATE);

    Select(*dlg, {order});
    for (UINT id : {ID_PREVIEW_SHOP, ID_PREVIEW_LABELS, ID_PREVIEW_PAPERS, ID_PRINT_SHOP, ID_PRINT_LABELS, ID_PRINT_PAPERS,
                    ID_VIEW_PLATE, ID_CREATED_FILES, ID_CANCEL_ORDERS, ID_DELETE_ORDERS, ID_ORDER_OPEN_JOB})
        EXPECT_TRUE(dlg->IsCommandEnabled(id)) << id;
    // A sheet item is not a whole order: printing, plate file, created files, cancel and delete
    // are off, while opening the job still works.
    Select(*dlg, {order->child(0)});
    for (UINT id : {ID_PREVIEW_SHOP, ID_VIEW_PLATE, ID_CREATED_FILES, ID_CANCEL_ORDERS, ID_DELETE_ORDERS})
        EXPECT_FALSE(dlg->IsCommandEnabled(id)) << id;
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_ORDER_OPEN_JOB));
    // Two selected orders name no single job to open.
    Select(*dlg, {order, dlg->FindOrderItem(1006)});
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_ORDER_OPEN_JOB));
    // The setting is changed while the dialog is open, and the command has to follow without a new
    // dialog. It is set back to 1 because the cancel at the end of this test needs it.
    ASSERT_TRUE(WriteMachineInt("Config", "Allow cancel", 0));
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_CANCEL_ORDERS));
    ASSERT_TRUE(WriteMachineInt("Config", "Allow cancel", 1));

    // Open the job: at a sheet item it opens; "..." names no job.
    Select(*dlg, {order->child(1)});
    EXPECT_TRUE(dlg->RunCommand(ID_ORDER_OPEN_JOB));
    Select(*dlg, {order});
    EXPECT_TRUE(dlg->RunCommand(ID_ORDER_OPEN_JOB));
    Select(*dlg, {dlg->FindOrderItem(1007)});
    EXPECT_TRUE(dlg->RunCommand(ID_ORDER_OPEN_JOB));
    EXPECT_EQ(opened, (QVector<QPair<int, int>>{qMakePair(int(kJob), int(kSheetB)), qMakePair(int(kJob), int(kSheetA))}));

    // Cancel asks, removes the order and its rows.
    Select(*dlg, {dlg->FindOrderItem(1006)});
    GetHeadlessUI()->QueueAnswer(IDYES);
    EXPECT_TRUE(dlg->RunCommand(ID_CANCEL_ORDERS));
    EXPECT_EQ(dlg->FindOrderItem(1006), nullptr);
    EXPECT_EQ(Count("Orders", "OrderNumber = 1006"), 0);
}

TEST_P(OrderListWindowTest, ThePlateViewerLivesUntilTheListCloses)
{
    const QStringList lines = WithViewerProbe([&] {
        auto dlg = Dialog();
        Select(*dlg, {dlg->FindOrderItem(1005)});
        EXPECT_TRUE(dlg->RunCommand(ID_VIEW_PLATE));
        dlg->Press(IDOK);   // OK views the plate file too and leaves the list open
        EXPECT_FALSE(dlg->HasEnded());
        EXPECT_TRUE(dlg->Viewer().IsLoaded());
        // The dialog object still exists after Cancel, so the unloading checked next comes from
        // closing the list and not from its destructor.
        dlg->Press(IDCANCEL);
        EXPECT_FALSE(dlg->Viewer().IsLoaded());
    });
    EXPECT_EQ(lines, QStringList({"ViewJob 0 " + Dir() + "/1005.TAF", "ViewJob 0 " + Dir() + "/1005.TAF", "Close 0 "}));
}

TEST_P(OrderListWindowTest, CreatedFilesListTheRunsFilesAndOpenWithTheEditors)
{
    // Two of the three files belong to 1005; the one of 1006 must not appear, hence the count of 2
    // in the window.
    MakeProd("INSERT INTO ExtFiles (ShopNo, FilePath, FileType) VALUES (1005, '/tmp/a b/1005.nc', 0), (1005, '/tmp/1005.txt', 1), (1006, '/x', 0);");
    Exec("UPDATE Orders SET Info = 'Halle 2' WHERE OrderNumber = 1005");
    ASSERT_TRUE(WriteMachineString("Config", "Binary Editor", ""));
    QStringList titles;
    // The handler acts as the user of the modal window, so it is set before the command runs and
    // ends the window itself with IDCANCEL. An ASSERT in it leaves just the lambda; the comparison
    // of titles after the command then catches a missing entry.
    CDialog::SetModalHandler([&](CDialog& d) {
        auto* files = dynamic_cast<CCreatedFilesDlg*>(&d);
        ASSERT_TRUE(files);
        titles << files->windowTitle() << files->InfoText();
        ASSERT_EQ(files->List()->count(), 2);
        files->List()->setCurrentRow(0);
        EXPECT_FALSE(files->OpenButton()->isEnabled());   // type 0, no binary editor
        files->List()->setCurrentRow(1);
        EXPECT_TRUE(files->OpenButton()->isEnabled());    // type 1, the text editor
        d.Press(IDCANCEL);
    });
    auto dlg = Dialog();
    Select(*dlg, {dlg->FindOrderItem(1005)});
    EXPECT_TRUE(dlg->RunCommand(ID_CREATED_FILES));
    EXPECT_EQ(titles, (QStringList{FormatStr(10458, 1005), "Halle 2"}));

    // The path is one argument, whatever it holds.
    EXPECT_EQ(CCreatedFilesDlg::EditorCommand("hexedit --ro \"%s\"", "/tmp/a b/x\";rm -rf ~"),
              (QStringList{"hexedit", "--ro", "/tmp/a b/x\";rm -rf ~"}));
    EXPECT_TRUE(CCreatedFilesDlg::EditorCommand("", "/x").isEmpty());
}

// The order's files window shows the run's summary in the interface's language, whatever language
// the run wrote it in (a shop whose workstations speak English and German): the program's lines
// are worded again with their figures, the production type named as the catalogue names it in
// that language, and a line of the site's own (a post-processing step's) stays.
TEST_P(OrderListWindowTest, TheFilesWindowShowsTheRunsSummaryInTheInterfacesLanguage)
{
    const QString bin = BinDir();
    // The test opens a copy in its own folder, so the demo catalogue is left as it is.
    ASSERT_TRUE(QFile::copy(QDir(DemoDir()).filePath("RiduVez.kdb"), Path("RiduVez.kdb")));
    ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
    struct SClose {
        // Closes the catalogue on every way out of the test, including a failed ASSERT.
        ~SClose() { GetCatalog().Close(); }
    } close;
    // The summary as a run in that language stores it (the production's own wording, the
    // catalogue's name of the type in that language).
    const auto summary = [&](const char* language) {
        // Calling summary() also switches the interface and catalogue language, so the last call
        // decides which language is in force.
        EXPECT_TRUE(LoadLanguage(QDir(bin).filePath(QStringLiteral("Kestrin_%1.lng").arg(QLatin1String(language)))));
        g_sCatalogLang = QString::fromLatin1(language);
        const QString type = QString(language) == QLatin1String("DEU") ? QString::fromUtf8("Plasmaschneiden") : QStringLiteral("Plasma cutting");
        return QStringList{FormatStr(1391, 1005), FormatStr(10453, type, 1), QString(),
                           FormatStr(10124, 29, 7, "26.84 m²", "36.50 m²"), FormatStr(10124, 1, 1, "0.60 m²", "2.00 m²"),
                           FormatStr(10452, "12%"), "Halle 2: 3 Bleche"}
            .join('\n');
    };
    const struct {
        const char* ran;
        // The third case has the same language on both sides: the text must come through
        // unchanged.
        const char* shown;
    } cases[] = {{"ENU", "DEU"}, {"DEU", "ENU"}, {"DEU", "DEU"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ran) + " shown in " + c.shown);
        const QString stored = summary(c.ran);
        Exec("UPDATE Orders SET Info = ? WHERE OrderNumber = 1005", {stored});
        // Has to come after the summary of the run, as this call leaves the shown language active
        // for the dialog made below.
        const QString expected = summary(c.shown);   // the language in force from here
        // Checks the test data itself: if the texts of two languages were equal, the final
        // comparison would pass without any rewording.
        ASSERT_EQ(stored == expected, QLatin1String(c.ran) == QLatin1String(c.shown));
        QString shown;
        CDialog::SetModalHandler([&](CDialog& d) {
            if (auto* files = dynamic_cast<CCreatedFilesDlg*>(&d))
                shown = files->InfoText();
            d.Press(IDCANCEL);
        });
        auto dlg = Dialog();
        Select(*dlg, {dlg->FindOrderItem(1005)});
        EXPECT_TRUE(dlg->RunCommand(ID_CREATED_FILES));
        // The handler refers to this round's local variable, so it is removed before the round
        // ends.
        CDialog::SetModalHandler({});
        EXPECT_EQ(shown, expected);
    }
    // Language and catalogue language are global. Other tests compare English texts, such as the
    // "Loaded on" header, so English is put back.
    ASSERT_TRUE(LoadLanguage(QDir(bin).filePath("Kestrin_ENU.lng")));
    g_sCatalogLang = QStringLiteral("ENU");
}

// Enter, or a double click, on an item views the plate file of its order (for a sheet item the
// order it belongs to) and leaves the list open.
TEST_P(OrderListWindowTest, EnterOnTheListViewsThePlateFileAndLeavesTheListOpen)
{
    const struct {
        const char* name;
        Qt::Key key;     // 0: a double click
        Qt::KeyboardModifiers modifiers;
        int order;
        bool sheet;      // a sheet item of the order
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 1005, false},
        {"the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier, 1007, false},
        {"Return on a sheet item", Qt::Key_Return, Qt::NoModifier, 1005, true},
        {"a double click on a sheet item", Qt::Key(0), Qt::NoModifier, 1005, true},
    };
    // Filled inside the body, one ViewJob line per case, and compared once the log has been read.
    QStringList expected;
    const QStringList lines = WithViewerProbe([&] {
        auto dlg = Dialog();
        dlg->activateWindow();
        // The focus check and the key events need an active window; without one, focusWidget()
        // would be null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        QTreeWidget* tree = dlg->Tree();
        for (const auto& c : cases) {
            QTreeWidgetItem* item = dlg->FindOrderItem(c.order);
            ASSERT_TRUE(item);
            if (c.sheet) {
                item->setExpanded(true);
                ASSERT_GT(item->childCount(), 0);
                item = item->child(1);
            }
            Select(*dlg, {item});
            tree->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), tree) << c.name;
            if (c.key) {
                QTest::keyClick(tree, c.key, c.modifiers);
            } else {
                // Scrolling comes first so that the item's centre lies in the visible area. The
                // rectangle is in viewport coordinates, which is why the mouse events go to the
                // viewport and not to the tree.
                tree->scrollToItem(item);
                // The view takes a double click on the item its first press chose.
                const QPoint at = tree->visualItemRect(item).center();
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            }
            EXPECT_FALSE(dlg->HasEnded()) << c.name;
            EXPECT_TRUE(dlg->isVisible()) << c.name;
            // The path is built from the order number in the sheet cases too, since a sheet has no
            // plate file of its own here.
            expected << "ViewJob 0 " + Dir() + QStringLiteral("/%1.TAF").arg(c.order);
            EXPECT_TRUE(dlg->Viewer().IsLoaded()) << c.name;
        }
    });
    // The dialog is never closed by a button in this test; its destruction at the end of the body
    // unloads the viewer, once for all four views.
    expected << "Close 0 ";
    EXPECT_EQ(lines, expected);
}

TEST_P(OrderListWindowTest, Screenshot)
{
    auto dlg = Dialog();
    dlg->resize(900, 360);
    QTreeWidgetItem* order = dlg->FindOrderItem(1005);
    order->setExpanded(true);
    // Lets the pending layout and paint events of the expanded rows run before the picture is
    // taken.
    QCoreApplication::processEvents();
    // Saving an image does not create missing folders.
    QDir().mkpath(KESTRIN_BUILD_DIR "/screenshots");
    EXPECT_TRUE(dlg->grab().toImage().save(KESTRIN_BUILD_DIR "/screenshots/shop_list.png"));
}

}  // namespace

// A TEST_P body does not run until its suite is instantiated. The window tests are a suite of
// their own despite the shared base class, so they need their own line.
KESTRIN_DB_ENGINES(OrderListTest);
KESTRIN_DB_ENGINES(OrderListWindowTest);
