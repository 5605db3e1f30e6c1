// The shop list's data: orders grouped newest first with their sums and loading state, the
// first expansion, cancel and delete with their questions, the plate path and the viewer module.
#include "JobsTestEnv.h"
#include "app/Globals.h"
#include "jobs/OrderList.h"
#include "platform/Language.h"

namespace {

class OrderListTest : public CJobsTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        MakeJobs();
        GetHeadlessUI()->SetRecordLimit(1000);
        const char* insert = "INSERT INTO Orders (OrderNumber, JobID, SheetID, \"When\", Scanned_When, Scan_Status) VALUES (?, ?, ?, '2024-03-05 14:30:00', '2024-03-05 16:00:00', ?)";
        Exec(insert, {1005, kJob, kSheetA, 0});
        Exec(insert, {1005, kJob, kSheetB, 1});
        Exec(insert, {1005, kJob, kSheetC, 2});
        Exec(insert, {1006, kJob, kSheetA, 1});
        Exec(insert, {1007, kJob, kSheetA, 2});
    }
    static QString LastBox() { return GetHeadlessUI()->LastOf(CUiCall::Box).text; }
};

TEST_F(OrderListTest, OrdersGroupedNewestFirstWithSumsAndLoadingState)
{
    COrderList list(Db());
    list.Read();
    const auto& items = list.Items();
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(items[0].order, 1007);
    const int i = list.FindOrder(1005);
    ASSERT_GE(i, 0);
    const auto& o = items[i];
    EXPECT_EQ(o.texts[0], "1005");
    EXPECT_EQ(o.texts[1], "...");
    EXPECT_EQ(o.texts[2], "...");
    EXPECT_EQ(o.texts[3], "05-03-2024  14:30");
    EXPECT_EQ(o.texts[4], "19.00");  // 10 + 5 + 4
    EXPECT_EQ(o.texts[5], "3.50");
    EXPECT_EQ(o.texts[6], "");  // the first row's state: not loaded
    EXPECT_EQ(items[list.FindOrder(1006)].texts[6], "05-03-2024 !");
    EXPECT_EQ(items[list.FindOrder(1007)].texts[6], "05-03-2024");
    EXPECT_EQ(items[list.FindOrder(1007)].texts[1], "Test A");

    list.Expand(i);
    ASSERT_EQ(list.Items()[i].sheets.size(), 3);
    EXPECT_EQ(list.Items()[i].sheets[1].texts[2], "Sheet B");
    EXPECT_EQ(list.Items()[i].sheets[1].texts[4], "5.00");
    list.Expand(i);  // read once
    EXPECT_EQ(list.Items()[i].sheets.size(), 3);
}

TEST_F(OrderListTest, CancelAsksAndFollowsTheSetting)
{
    COrderList list(Db());
    list.Read();
    GetHeadlessUI()->QueueAnswer(IDNO);
    EXPECT_EQ(list.Cancel({1006}), 0);
    EXPECT_EQ(LastBox(), FormatStr(60423, 1));
    EXPECT_EQ(Count("Orders", "OrderNumber = 1006"), 1);

    GetHeadlessUI()->QueueAnswer(IDYES);
    EXPECT_EQ(list.Cancel({1006}), 1);
    EXPECT_EQ(Count("Orders", "OrderNumber = 1006"), 0);
    EXPECT_EQ(list.FindOrder(1006), -1);
    ASSERT_FALSE(m_services.cleanups.isEmpty());
    EXPECT_EQ(m_services.cleanups.last().first, 1006);

    ASSERT_TRUE(WriteMachineInt("Config", "Allow cancel", 0));
    EXPECT_FALSE(COrderList::CanCancel());
    EXPECT_EQ(list.Cancel({1007}), 0);
    EXPECT_EQ(Count("Orders", "OrderNumber = 1007"), 1);
}

TEST_F(OrderListTest, DeleteWithSheetsClosesTheJobsFirst)
{
    COrderList list(Db());
    list.Read();
    QVector<int> closed;
    GetHeadlessUI()->QueueAnswer(IDNO);
    EXPECT_EQ(list.DeleteWithSheets({1007}, [&](int job) { closed << job; }), 0);
    EXPECT_EQ(LastBox(), _str(1322));
    EXPECT_TRUE(closed.isEmpty());
    GetHeadlessUI()->QueueAnswer(IDYES);
    EXPECT_EQ(list.DeleteWithSheets({1007}, [&](int job) { closed << job; }), 1);
    EXPECT_EQ(closed, QVector<int>({kJob}));
    EXPECT_EQ(Count("Orders", "OrderNumber = 1007"), 0);
    EXPECT_EQ(list.FindOrder(1007), -1);
}

TEST_F(OrderListTest, PlatePathAndViewerModule)
{
    ASSERT_TRUE(WriteMachineString("Config", "Data Path", Dir() + "\\"));
    EXPECT_EQ(COrderList::PlatePath(1005), Dir() + "/1005.TAF");
    QFile f(Path("1005.taf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(COrderList::PlatePath(1005), Dir() + "/1005.taf");

    const QString log = Path("viewer.log");
    qputenv("KESTRIN_VIEWER_PROBE_LOG", log.toUtf8());
    const QString saved = g_sWorkingDir;
    g_sWorkingDir = Path("nothing");
    {
        CPlateViewer missing;
        EXPECT_FALSE(missing.View("x", {}));  // no module: nothing happens
    }
    g_sWorkingDir = KESTRIN_VIEWER_PROBE_DIR;
    {
        CPlateViewer viewer;
        ASSERT_TRUE(viewer.View(Dir() + "/1005.TAF", {"1\tStahl verzinkt", "2\tEdelstahl", "broken"}));
        EXPECT_TRUE(viewer.View(Dir() + "/1006.TAF", {"1\tStahl verzinkt"}));
        EXPECT_TRUE(viewer.IsLoaded());
    }
    g_sWorkingDir = saved;
    qunsetenv("KESTRIN_VIEWER_PROBE_LOG");
    QFile in(log);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, QStringList({"SetMaterial 1 Stahl verzinkt", "SetMaterial 2 Edelstahl", "ViewJob 0 " + Dir() + "/1005.TAF",
                                  "SetMaterial 1 Stahl verzinkt", "ViewJob 0 " + Dir() + "/1006.TAF", "Close 0 "}));
}

}  // namespace
