// A sheet's rows handed to a real production run, and the batch production.
#include "SheetTestEnv.h"
#include "app/KestrinApp.h"
#include "jobs/BatchProduction.h"
#include "jobs/OrderInfo.h"
#include "platform/UserAbort.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The described shapes, with a part that fails by name, and a look at the jobs database while a
// row is with the run.
class CWatchingGenerator : public CShapeGenerator {
public:
    CDescribedShapeGenerator* inner = nullptr;
    int failPart = 0;
    int abortAt = 0;              // the n-th request stops (0: never)
    int calls = 0;
    QVector<int> depths;          // the session's transaction depth at each request
    QStringList outsideWrites;    // a second connection's write meanwhile: "" when it worked
    std::function<int()> depth;
    std::function<QString()> outsideWrite;   // "" when it worked, else the refusal
    CCutoutList* cutouts = nullptr;
    QStringList cutoutTexts;      // the cutouts handed over for each request ("-" for none)

    void SetCutouts(CCutoutList* list) override
    {
        cutouts = list;
        inner->SetCutouts(list);
    }
    bool GenerateShapes(CShapeList& request) override
    {
        ++calls;
        cutoutTexts << (cutouts ? cutouts->CopyText(QString()) : QStringLiteral("-"));
        if (depth)
            depths << depth();
        if (outsideWrite)
            outsideWrites << outsideWrite();
        if (abortAt > 0 && calls == abortAt)
            throw CUserAbort();
        if (failPart > 0 && request.m_sValues.section(QLatin1Char(','), 0, 0).toInt() == failPart) {
            ReportError(QStringLiteral("Cheek too wide for any plate"));
            return false;
        }
        return inner->GenerateShapes(request);
    }
};

} // namespace

class SheetProduction : public CSheetEngineTest {
protected:
    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        watching.inner = &generator;
        watching.depth = [this] { return Db().GetTransDepth(); };
        SetShapeGenerator(&watching);
        CBatchProduction::Get().Abandon();
    }
    void TearDown() override
    {
        CBatchProduction::Get().Abandon();
        CSheetEngineTest::TearDown();
    }
    // A write by another connection, not this thread's session, that must not wait for the
    // write lock: a file connection that does not wait, or a server session that takes the
    // shop's write key as every writer does, with no time to wait.
    QString OutsideWrite()
    {
        if (OnServer()) {
            QString error;
            m_pg->Psql(QStringLiteral("SET lock_timeout = '1ms'; BEGIN; SELECT pg_advisory_xact_lock(%1); "
                                      "UPDATE jobs.\"Sheet_Data\" SET \"Aux3\" = 'outside' WHERE \"RowID\" = 3000111; COMMIT;")
                           .arg(kDbServerWriteLockKey),
                       nullptr, &error);
            return error;
        }
        QString error;
        const QString name = QStringLiteral("outside%1").arg(watching.calls);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(JobsPath());
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            db.open();
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("UPDATE Sheet_Data SET Aux3 = 'outside' WHERE RowID = 3000111")))
                error = q.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return error;
    }
    int NextShop() { return Value("SELECT ShopNo FROM UniqueIDs").toInt(); }
    CWatchingGenerator watching;
};

TEST_P(SheetProduction, TheSheetIsOrderedUnderTheRunsShopNumber)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s->OnUpdateGenerateParts().enabled);
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    watching.outsideWrite = [this] { return OutsideWrite(); };
    s->OnGenerateParts();
    const int shop = Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {kS1}).toInt();
    ASSERT_GT(shop, 0) << Boxes().join("|").toStdString() << Errors().join("|").toStdString();
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0x10);
    EXPECT_EQ(Count("Orders", "OrderNumber = ? AND SheetID = ?", {shop, kS1}), 1);
    const CDbRows rows = Db().Select("SELECT LfdPos FROM Sheet_Data WHERE SheetID = ? ORDER BY RowID", {kS1});
    ASSERT_EQ(rows.Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows.Value(i, 0).toInt(), i + 1);
    EXPECT_TRUE(hooks.contains(QStringLiteral("OnGenerateCompleted %1").arg(shop)));
    EXPECT_TRUE(QFileInfo::exists(DataPath() + QStringLiteral("/%1.BRN").arg(shop)));
    EXPECT_TRUE(QFileInfo::exists(DataPath() + QStringLiteral("/%1.TAF").arg(shop)));
    // While the run had a row, no jobs transaction was open: another connection wrote at once.
    EXPECT_FALSE(watching.depths.isEmpty());
    for (int d : watching.depths)
        EXPECT_EQ(d, 0);
    for (const QString& w : watching.outsideWrites)
        EXPECT_TRUE(w.isEmpty()) << w.toStdString();
    EXPECT_EQ(RowField(3000111, "Aux3").toString(), "outside");
    // Generated: the command is off, the shop print commands on.
    EXPECT_FALSE(s->OnUpdateGenerateParts().enabled);
    EXPECT_TRUE(s->OnUpdatePrintShop().enabled);
}

TEST_P(SheetProduction, EachRowReachesTheGeneratorWithItsOwnCutouts)
{
    MakeJobs("UPDATE Sheet_Data SET Cutouts = 'A:1,5,5,10,0;' WHERE RowID = 3000102;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    ASSERT_GE(watching.calls, 3) << Boxes().join("|").toStdString();
    // Rows in sheet order: only the second has an opening; the rows after it get an empty list,
    // not the one before them.
    EXPECT_EQ(watching.cutoutTexts.value(0), "") << watching.cutoutTexts.join("|").toStdString();
    EXPECT_EQ(watching.cutoutTexts.value(1), "A:1,5,5,10,0;") << watching.cutoutTexts.join("|").toStdString();
    EXPECT_EQ(watching.cutoutTexts.count(""), watching.calls - 1);
    // The run is over: the generator holds no list of the sheet.
    EXPECT_EQ(watching.cutouts, nullptr);
}

// Rows with an error, or whose checks are pending, stop the generation before a run starts: the
// box names the first such row (now current) and how many there are, and the command that goes
// to them. "List errors" passes over rows that wait for their check, so where there are such
// rows the box names "Check all rows" too, and that command lets the generation run.
TEST_P(SheetProduction, PendingChecksStopTheGenerationBeforeARunStarts)
{
    const struct {
        const char* what;
        const char* rows;   // statements on the fixture's sheet
        QString box;
        long current;       // the row current after the box
        bool listed;        // "List errors" finds a row
    } cases[] = {
        {"a row waits for its check", "UPDATE Sheet_Data SET Status = 2 WHERE RowID = 3000104;", SheetText(61261, 4, 1, 0), 3, false},
        {"a row has an error", "UPDATE Sheet_Data SET Status = 256 WHERE RowID = 3000104;", SheetText(60995, 4, 1), 3, true},
        {"one of each",
         "UPDATE Sheet_Data SET Status = 2 WHERE RowID = 3000102; UPDATE Sheet_Data SET Status = 256 WHERE RowID = 3000104;",
         SheetText(61261, 2, 1, 1), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeJobs(c.rows);
        CJobDoc* doc = Open("Test A", "S1");
        CUGSheet* s = doc->GetCurrentSheet();
        const int next = NextShop();
        UI()->Reset();
        UI()->SetSilent(true);
        GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
        s->OnGenerateParts();
        EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, c.box);
        EXPECT_EQ(s->GetCurrentRow(), c.current);
        EXPECT_EQ(NextShop(), next);
        EXPECT_EQ(GetHeadlessSheetDialogs()->CountOf("ProductionType"), 0);
        // The commands the box names: List errors finds only rows with an error; Check all rows
        // checks the rows that wait, and then only rows with an error stop the generation.
        UI()->Reset();
        UI()->SetSilent(true);
        s->OnEditFindErrors();
        EXPECT_EQ(UI()->CountOf(CUiCall::Box) == 0, c.listed) << UI()->LastOf(CUiCall::Box).text.toStdString();
        GetSheetDialogs()->CloseErrorList(s);
        s->OnEditCheckall();
        EXPECT_EQ(s->CountErrorRows(true), s->CountErrorRows(false));
        docs.removeAll(doc);
        delete doc;
    }
}

// The road the box names leads to a run: rows that wait for any of their checks (the values,
// the frames, the area, the thickness; the status column calls each a check) are all checked by
// Check all rows, with no other command and without the cursor leaving them, and the jobs file
// holds them so; Generate parts then asks for the production type and the run is stored. A row
// whose area waits gets the area its sizes give. (Check all rows checked values and frames only:
// a row whose area waited kept waiting, and the box came again.)
TEST_P(SheetProduction, CheckAllRowsLeavesNoRowWaitingAndTheGenerationRuns)
{
    const struct {
        const char* what;
        const char* rows;
    } cases[] = {
        {"areas wait, the current row's too",
         "UPDATE Sheet_Data SET Status = 2, Area = 0 WHERE RowID IN (3000101, 3000104, 3000105);"},
        {"a thickness waits", "UPDATE Sheet_Data SET Status = 4 WHERE RowID = 3000104;"},
        {"values and frames wait", "UPDATE Sheet_Data SET Status = 9 WHERE RowID IN (3000102, 3000105);"},
        {"every check waits", "UPDATE Sheet_Data SET Status = 15, Area = 0 WHERE RowID IN (3000101, 3000102, 3000104, 3000105);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeJobs(c.rows);
        GetHeadlessSheetDialogs()->Reset();
        CJobDoc* doc = Open("Test A", "S1");
        CUGSheet* s = doc->GetCurrentSheet();
        ASSERT_EQ(s->GetCurrentRow(), 0);
        UI()->Reset();
        UI()->SetSilent(true);
        s->OnGenerateParts();
        EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains(_str(1079))) << UI()->LastOf(CUiCall::Box).text.toStdString();
        ASSERT_EQ(GetHeadlessSheetDialogs()->CountOf("ProductionType"), 0);
        const long current = s->GetCurrentRow();
        UI()->Reset();
        UI()->SetSilent(true);
        s->OnEditCheckall();
        EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1078));
        EXPECT_EQ(s->GetCurrentRow(), current);
        EXPECT_EQ(Value("SELECT count(*) FROM Sheet_Data WHERE SheetID = ? AND Status & 15 <> 0", {kS1}).toInt(), 0);
        for (const auto& [row, area] : {std::pair{kR1, 1.6}, std::pair{kR4, 7.2}, std::pair{kR5, 1.31}})
            EXPECT_NEAR(RowField(row, "Area").toDouble(), area, 0.01) << row;
        UI()->Reset();
        UI()->SetSilent(true);
        GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
        s->OnGenerateParts();
        EXPECT_EQ(GetHeadlessSheetDialogs()->CountOf("ProductionType"), 1) << UI()->LastOf(CUiCall::Box).text.toStdString();
        EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 1);
        docs.removeAll(doc);
        delete doc;
    }
}

TEST_P(SheetProduction, AFailingRowIsMarkedAndTheRunCancelled)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    watching.failPart = 2;
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    EXPECT_EQ(RowField(kR5, "Status").toInt(), 0x1000);
    EXPECT_EQ(RowField(kR5, "ErrMsg").toString(), "Cheek too wide for any plate");
    for (int id : {kR1, kR2, kR3, kR4})
        EXPECT_EQ(RowField(id, "Status").toInt() & 0x1000, 0) << id;
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(FormatStr(1075, 1)));
    EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 0);
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
    EXPECT_FALSE(GetFactory()->IsRunning());
    // The next run passes: the error is gone with it.
    watching.failPart = 0;
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    EXPECT_EQ(RowField(kR5, "Status").toInt(), 0);
    EXPECT_TRUE(RowField(kR5, "ErrMsg").toString().isEmpty());
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0x10);
}

TEST_P(SheetProduction, AStopByTheUserEndsQuietly)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    watching.abortAt = 2;
    ASSERT_GT(GetFactory()->StartProduction(1, 0), 0);
    EXPECT_EQ(s->GenerateShapes(), -1);
    GetFactory()->CancelProduction();
    UI()->Reset();
    UI()->SetSilent(true);
    watching.calls = 0;
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    EXPECT_FALSE(GetFactory()->IsRunning());
    EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 0);
}

TEST_P(SheetProduction, AFailingFinishCancelsTheRun)
{
    GetCatalog().GetDatabase()->Execute("UPDATE Fertigungsarten SET PostProcessor = 'not-allowed-here' WHERE FertigungsID = 1");
    CJobDoc* doc = Open("Test A", "S1");
    CRecordingView* view = Watch(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
    EXPECT_EQ(doc->GetSheetStatus(), 0u);
    EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 0);
    EXPECT_TRUE(view->hints.contains(HINT_SHEET_STATUS));
    EXPECT_FALSE(GetFactory()->IsRunning());
}

// The order and the run are stored in one transaction: whatever of the finish the database
// refuses, neither the sheet's status and reference nor its order nor the run's rows and files
// stay behind, and the command says why.
TEST_P(SheetProduction, TheRunIsStoredWithItsOrderOrNotAtAll)
{
    struct KRefusal {
        const char* file;
        const char* table;
        bool orderMessage;   // the sheet's own message 1143; else the engine's text
    } refusals[] = {
        {"Jobs.mdb", "Orders", true},
        {"Prod.mdb", "ExtFiles", false},
        {"Prod.mdb", "Plates_Data", false},
    };
    for (const KRefusal& r : refusals) {
        SCOPED_TRACE(r.table);
        CJobDoc* doc = Open("Test A", "S1");
        CRecordingView* view = Watch(doc);
        CUGSheet* s = doc->GetCurrentSheet();
        const int next = std::max(NextShop(), 1000);   // an empty counter starts at 1000
        Refuse(r.file, r.table, "INSERT", "the disk is full");
        UI()->Reset();
        UI()->SetSilent(true);
        GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
        s->OnGenerateParts();
        Allow(r.file, r.table);
        EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
        EXPECT_EQ(Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {kS1}).toString(), "");
        EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 0);
        CDbConnection prod;
        OpenProdDatabase(prod);
        for (const char* table : {"Parts_Data", "Plates_Data", "Frames_Data", "ExtFiles"})
            EXPECT_EQ(prod.SelectValue(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(), 0) << table;
        EXPECT_TRUE(QDir(DataPath()).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(NextShop(), next);   // the number was given back
        EXPECT_FALSE(GetFactory()->IsRunning());
        EXPECT_EQ(doc->GetSheetStatus(), 0u);
        EXPECT_TRUE(view->hints.contains(HINT_SHEET_STATUS));
        const QStringList boxes = Boxes();
        // One box for the run: the engine's text with the files the run was storing into, and
        // that nothing of the run was stored.
        ASSERT_EQ(boxes.size(), 1) << boxes.join("|").toStdString();
        if (r.orderMessage)
            EXPECT_EQ(boxes[0], _str(1143));
        else
            EXPECT_TRUE(boxes[0].startsWith(FormatStr(61269, GetProdDatabaseName(), GetJobsDatabaseName(), "")))
                << boxes[0].toStdString();
        if (!r.orderMessage) {
            EXPECT_TRUE(boxes[0].contains("the disk is full")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].endsWith(_str(60856))) << boxes[0].toStdString();
        }
        // Nothing was left unfinished; the next run goes through.
        GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
        s->OnGenerateParts();
        EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0x10) << Boxes().join("|").toStdString();
        EXPECT_EQ(Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), next);
        EXPECT_EQ(Value("SELECT Completed FROM Orders WHERE OrderNumber = ?", {next}).toInt(), 1);
        // Back to an unordered sheet for the next refusal.
        {
            COrderInfo orders;
            ASSERT_TRUE(orders.DeleteOrder(next, true));
        }
        Db().Execute("UPDATE Sheets SET Ref = '' WHERE SheetID = ?", {kS1});
        docs.removeAll(doc);
        delete view;
        delete doc;
    }
}

TEST_P(SheetProduction, AGroupOverTheNestersLimitSaysWhatToDo)
{
    // A row that fails names itself by its label, else by its place in the sheet (R4 is the
    // fourth row), and says what helps: more than one nesting group takes from several rows
    // splits the sheet, from one row alone splits that row.
    const QString steel = ResolveID("materialarten", 1);
    const struct {
        const char* name;
        const char* sql;
        int row;
        QString error;
    } cases[] = {
        {"1,001 end caps in one row", "UPDATE Sheet_Data SET Amount = 1001 WHERE RowID = 3000102;", kR2,
         FormatStr(60855, steel, "0.60", 1000)},
        {"600 end caps and 600 cheeks", "UPDATE Sheet_Data SET Amount = 600 WHERE RowID IN (3000102, 3000105);", kR5,
         FormatStr(60781, steel, "0.60", 1000)},
        {"a duct too large, labelled", "UPDATE Sheet_Data SET M3 = '2500', Label = 'K5' WHERE RowID = 3000104;", kR4,
         "K5: Wall -- part 1 too large (2440 x 2500)"},
        {"a duct too large, without a label", "UPDATE Sheet_Data SET M3 = '2500', Label = '' WHERE RowID = 3000104;", kR4,
         FormatStr(60854, 4) + ": Wall -- part 1 too large (2440 x 2500)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeJobs(QString::fromLatin1(c.sql));
        UI()->Reset();
        UI()->SetSilent(true);
        CJobDoc* doc = Open("Test A", "S1");
        CUGSheet* s = doc->GetCurrentSheet();
        GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
        s->OnGenerateParts();
        EXPECT_EQ(RowField(c.row, "ErrMsg").toString().toStdString(), c.error.toStdString());
        EXPECT_EQ(RowField(c.row, "Status").toInt() & 0x1000, 0x1000);
        EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(FormatStr(1075, 1)));
        EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
        EXPECT_FALSE(GetFactory()->IsRunning());
        doc->OnCloseDocument();
    }
}

// Pieces that only the large plates hold, more than those in stock while smaller plates are
// left: the nesting at the finish fails, and its message says that the run was cancelled and
// what to do.
TEST_P(SheetProduction, ANestingThatFailsSaysTheRunWasCancelledAndWhatToDo)
{
    // Three walls of 1640 x 1500 mm: two on the one 4000 x 2000 plate, none on 2500 x 1250.
    MakeJobs("UPDATE Sheet_Data SET M3 = '1500', Amount = 3 WHERE RowID = 3000101;");
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("UPDATE Plates SET Amount = 1 WHERE Thickness = 0.6");
        prod.Execute("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 0.6, 2500, 1250, 10)");
    }
    const int next = std::max(NextShop(), 1000);   // an empty counter starts at 1000
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    const QString steel = ResolveID("materialarten", 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text.toStdString(),
              (_str(10123) + "\n\n" + _str(60856) + "\n" + FormatStr(60857, steel, "0.60")).toStdString());
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
    EXPECT_EQ(Value("SELECT count(*) FROM Orders WHERE OrderNumber = ?", {next}).toInt(), 0);
    EXPECT_EQ(std::max(NextShop(), 1000), next);   // the number was given back
    EXPECT_FALSE(GetFactory()->IsRunning());
    doc->OnCloseDocument();
}

TEST_P(SheetProduction, TheGenerateHookMayRefuse)
{
    CJobDoc* doc = Open("Test A", "S1");
    const int next = NextShop();
    hookResults["OnGenerate"] = -1;
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    doc->GetCurrentSheet()->OnGenerateParts();
    EXPECT_EQ(NextShop(), next);
    EXPECT_EQ(watching.calls, 0);
}

TEST_P(SheetProduction, AFilterHidesNoRowFromTheRun)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->OnFilter(ID_FILTER_NONE + 1);
    ASSERT_EQ(s->GetLastRow(), 1);
    EXPECT_FALSE(s->OnUpdateGenerateParts().enabled);
    ASSERT_GT(GetFactory()->StartProduction(1, 0), 0);
    EXPECT_EQ(s->GenerateShapes(), 0);
    EXPECT_EQ(s->CurrentSource()->filterIndex, 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND LfdPos IS NOT NULL", {kS1}), 5);
    GetFactory()->CancelProduction();
}

// --- batch production ---------------------------------------------------------------------------

TEST_P(SheetProduction, SheetsOfTwoJobsGoIntoOneRun)
{
    CBatchProduction& batch = CBatchProduction::Get();
    CJobDoc* a = Open("Test A", "S1");
    CJobDoc* dup = Open("Dup", "A");
    batch.SetProductionType(1);
    ASSERT_TRUE(batch.AddSheet(a));
    const int shop = batch.ShopNo();
    ASSERT_GT(shop, 0);
    EXPECT_FALSE(a->GetCurrentSheet()->OnUpdateGenerateParts().enabled);
    EXPECT_FALSE(batch.IsTypeEnabled());
    ASSERT_TRUE(batch.AddSheet(dup));
    EXPECT_EQ(batch.ListTexts(), QStringList({"Test A / S1", "Dup / A"}));
    EXPECT_EQ(batch.Title("Batch"), QStringLiteral("Batch - %1").arg(shop));
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt() & 0x400, 0x400);
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kDupA}).toInt() & 0x400, 0x400);
    EXPECT_EQ(Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {kDupA}).toInt(), shop);
    EXPECT_TRUE(batch.Finish());
    EXPECT_FALSE(batch.IsRunning());
    EXPECT_TRUE(QFileInfo::exists(DataPath() + QStringLiteral("/%1.BRN").arg(shop)));
}

TEST_P(SheetProduction, AFailingSheetIsRewoundOutOfTheBatch)
{
    CBatchProduction& batch = CBatchProduction::Get();
    CJobDoc* a = Open("Test A", "S1");
    CJobDoc* dup = Open("Dup", "A");
    batch.SetProductionType(1);
    ASSERT_TRUE(batch.AddSheet(a));
    CDbConnection prod;
    OpenProdDatabase(prod);
    const int shop = batch.ShopNo();
    const int kept = prod.SelectValue("SELECT count(*) FROM Parts_Data WHERE ShopNo = ?", {shop}).toInt();
    EXPECT_GT(kept, 0);   // the first sheet's records went in with its checkpoint
    watching.failPart = 1;
    EXPECT_FALSE(batch.AddSheet(dup));
    EXPECT_TRUE(batch.IsRunning());
    EXPECT_EQ(batch.ListTexts(), QStringList({"Test A / S1"}));
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kDupA}).toInt(), 0);
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Parts_Data WHERE ShopNo = ?", {shop}).toInt(), kept);
    watching.failPart = 0;
    EXPECT_TRUE(batch.Finish());
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt() & 0x400, 0x400);
}

TEST_P(SheetProduction, ACheckpointThatCannotBeStoredEndsTheBatch)
{
    CBatchProduction& batch = CBatchProduction::Get();
    CJobDoc* a = Open("Test A", "S1");
    CJobDoc* dup = Open("Dup", "A");
    batch.SetProductionType(1);
    const int next = std::max(NextShop(), 1000);   // an empty counter starts at 1000
    ASSERT_TRUE(batch.AddSheet(a));
    Refuse("Prod.mdb", "Parts_Data", "INSERT", "the disk is full");
    UI()->Reset();
    UI()->SetSilent(true);
    EXPECT_FALSE(batch.AddSheet(dup));
    Allow("Prod.mdb", "Parts_Data");
    // The batch ended with the engine's text; its run, with the sheet added before, is gone.
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_TRUE(box.text.startsWith(FormatStr(60780, "").trimmed())) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("the disk is full")) << box.text.toStdString();
    EXPECT_FALSE(batch.IsRunning());
    EXPECT_FALSE(GetFactory()->IsRunning());
    for (int sheet : {int(kS1), int(kDupA)})
        EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {sheet}).toInt(), 0) << sheet;
    EXPECT_EQ(Count("Orders"), 0);
    CDbConnection prod;
    OpenProdDatabase(prod);
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Parts_Data").toInt(), 0);
    EXPECT_EQ(NextShop(), next);
}

TEST_P(SheetProduction, AbandoningTheBatchCancelsItForEveryJob)
{
    CKestrinApp app;
    CBatchProduction& batch = CBatchProduction::Get();
    CJobDoc* a = dynamic_cast<CJobDoc*>(app.OpenJobDocument("Test A", "S1"));
    CJobDoc* dup = dynamic_cast<CJobDoc*>(app.OpenJobDocument("Dup", "A"));
    ASSERT_TRUE(a && dup);
    CRecordingView* va = Watch(a);
    CRecordingView* vd = Watch(dup);
    batch.SetProductionType(1);
    ASSERT_TRUE(batch.AddSheet(a));
    ASSERT_TRUE(batch.AddSheet(dup));
    va->hints.clear();
    vd->hints.clear();
    batch.Abandon();
    EXPECT_FALSE(GetFactory()->IsRunning());
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kDupA}).toInt(), 0);
    EXPECT_TRUE(va->hints.contains(HINT_SHEET_STATUS));
    EXPECT_TRUE(vd->hints.contains(HINT_SHEET_STATUS));
    EXPECT_EQ(a->GetSheetStatus(), 0u);
    delete va;
    delete vd;
}

TEST_P(SheetProduction, SheetsTheBatchRefuses)
{
    CBatchProduction& batch = CBatchProduction::Get();
    batch.SetProductionType(1);
    const int next = NextShop();
    EXPECT_FALSE(batch.AddSheet(nullptr));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1428));
    CJobDoc* doc = Open("Test A", "S3");   // invoiced
    EXPECT_FALSE(batch.AddSheet(doc));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1429));
    EXPECT_FALSE(doc->GetCurrentSheet()->OnUpdateGenerateParts().enabled);
    Db().Execute("UPDATE Sheets SET Stat = 16 WHERE SheetID = ?", {kS1});
    doc->GetCurrentSheet()->SetCurrentSheet(kS1);
    doc->UpdateAllViews(nullptr, HINT_SHEET_STATUS);
    EXPECT_FALSE(batch.AddSheet(doc));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1429));
    EXPECT_FALSE(batch.IsRunning());
    EXPECT_EQ(NextShop(), next);
}

KESTRIN_DB_ENGINES(SheetProduction);

