// The UniqueIDs counters: drawing, peeking, giving back and setting numbers, a failing counter,
// and two sessions drawing at once.
#include "JobsTestEnv.h"
#include "jobs/UniqueIDs.h"
#include "jobs/JobsSets.h"
#include "jobs/NumbersSet.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"

#include <QSet>
#include <future>
#include <thread>

namespace {

struct CounterCase {
    const char* name;
    const char* setup;                  // SQL run on the fixture first ("" none)
    std::function<int()> action;        // what the case does; its result is compared
    int expected;
    const char* column;                 // the UniqueIDs column looked at afterwards
    QVariant stored;                    // its value then (null: NULL)
};

} // namespace

class CountersTest : public CJobsEngineTestEnv {};

TEST_P(CountersTest, TableOfCases)
{
    const CounterCase cases[] = {
        {"JobID is company x 1000000 + counter", "", [] { return GetUniqueID(UID_JOBID, true); }, 3000017, "JobID", 18},
        {"a peek does not advance", "", [] { return GetUniqueID(UID_JOBID, false); }, 3000017, "JobID", 17},
        {"ShopNo NULL peeks 1000", "", [] { return GetUniqueID(UID_SHOPNO, false); }, 1000, "ShopNo", QVariant()},
        {"ShopNo NULL draws 1000 and leaves 1001", "",
         [] {
             const int peek = GetUniqueID(UID_SHOPNO, false);
             const int drawn = GetUniqueID(UID_SHOPNO, true);
             return peek == drawn ? drawn : -2;
         },
         1000, "ShopNo", 1001},
        {"UnGetID gives back the last number", "UPDATE UniqueIDs SET ShopNo = 1006",
         [] { UnGetUniqueID(UID_SHOPNO, 1005); return 0; }, 0, "ShopNo", 1005},
        {"UnGetID of an older number changes nothing", "UPDATE UniqueIDs SET ShopNo = 1010",
         [] { UnGetUniqueID(UID_SHOPNO, 1005); return 0; }, 0, "ShopNo", 1010},
        {"UnGetID from a NULL counter", "",
         [] { UnGetUniqueID(UID_INVOICENO, 999); return 0; }, 0, "InvoiceNo", 999},
        {"row ids are never given back", "",
         [] { UnGetUniqueID(UID_ROWID, 6); return 0; }, 0, "RowID", 7},
        {"CompanyID with increment is only read", "", [] { return GetUniqueID(UID_COMPANYID, true); }, 3, "CompanyID", 3},
        {"LockID NULL gives 1 and stays", "", [] { return GetUniqueID(UID_LOCKID, true); }, 1, "LockID", QVariant()},
        {"an unknown kind gives -1", "", [] { return GetUniqueID(UNIQUE_ID(9), true); }, -1, "JobID", 17},
        {"an id beyond 32 bits is a failed counter", "UPDATE UniqueIDs SET CompanyID = 2147, RowID = 483648",
         [] { return GetUniqueID(UID_ROWID, true); }, -1, "RowID", 483648},
        {"a shop number below an order's is refused", "UPDATE Orders SET OrderNumber = 1700 WHERE OrderNumber = 1002",
         [] { CNumbersSet n; return int(n.SetNextID(UID_SHOPNO, 1500)); }, 0, "ShopNo", QVariant()},
        {"a shop number equal to an order's is refused", "UPDATE Orders SET OrderNumber = 1700 WHERE OrderNumber = 1002",
         [] { CNumbersSet n; return int(n.SetNextID(UID_SHOPNO, 1700)); }, 0, "ShopNo", QVariant()},
        {"a shop number above every order's is set", "UPDATE Orders SET OrderNumber = 1700 WHERE OrderNumber = 1002",
         [] { CNumbersSet n; return int(n.SetNextID(UID_SHOPNO, 1701)); }, 1, "ShopNo", 1701},
        {"the alias number is set as given", "",
         [] { CNumbersSet n; return int(n.SetNextID(UID_ALIASNO, 5)); }, 1, "AliasNo", 5},
        {"job ids cannot be set", "",
         [] { CNumbersSet n; return int(n.SetNextID(UID_JOBID, 1)); }, 0, "JobID", 17},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeJobs();
        if (*c.setup)
            Exec(c.setup);
        EXPECT_EQ(c.action(), c.expected);
        const QVariant stored = Value(QStringLiteral("SELECT %1 FROM UniqueIDs").arg(c.column));
        EXPECT_EQ(stored.isNull(), c.stored.isNull());
        if (!c.stored.isNull()) {
            EXPECT_EQ(stored.toLongLong(), c.stored.toLongLong());
        }
        EXPECT_EQ(Count("UniqueIDs"), 1);
    }
}

TEST_P(CountersTest, CompanyIdWithIncrementWritesNothing)
{
    MakeJobs();
    const CDbRows before = Db().Select("SELECT * FROM UniqueIDs");
    EXPECT_EQ(GetUniqueID(UID_COMPANYID, true), 3);
    EXPECT_EQ(GetUniqueID(UID_LOCKID, true), 1);
    EXPECT_EQ(Db().Select("SELECT * FROM UniqueIDs").rows, before.rows);
}

// A counter that cannot be advanced: -1 for the callers that test for it, an exception for
// the three sets that would store it, and never a row with id -1.
TEST_P(CountersTest, FailedCounterStoresNothing)
{
    MakeJobs();
    Refuse("Jobs.mdb", "UniqueIDs", "UPDATE", "counters are read-only in this fixture");
    EXPECT_EQ(GetUniqueID(UID_ROWID, true), -1);
    EXPECT_EQ(GetUniqueID(UID_SHOPNO, true), -1);
    EXPECT_EQ(GetUniqueID(UID_ROWID, false), 3000007);   // reading still works

    const qint64 jobs = Count("Jobs"), sheets = Count("Sheets"), rows = Count("Sheet_Data");
    CJobsSet job;
    job.Open();
    ASSERT_TRUE(job.FindJob(int(kJob)));
    CSheetsSet sheet;
    sheet.Open();
    CSheetDataSet data;
    data.Open(CDbRecordset::dbOpenDynaset);

    const std::function<void()> starts[] = {
        [&] { job.AddNew(); },
        [&] { sheet.AddNew(&job, true); },
        [&] { data.AddNew(&sheet); },
    };
    for (const auto& start : starts) {
        EXPECT_NE(ErrorCode(start), 0);
    }
    EXPECT_EQ(job.GetEditMode(), CDbRecordset::dbEditNone);
    EXPECT_EQ(sheet.GetEditMode(), CDbRecordset::dbEditNone);
    EXPECT_EQ(data.GetEditMode(), CDbRecordset::dbEditNone);
    EXPECT_EQ(Count("Jobs"), jobs);
    EXPECT_EQ(Count("Sheets"), sheets);
    EXPECT_EQ(Count("Sheet_Data"), rows);
    EXPECT_EQ(Value("SELECT Sheets FROM Jobs WHERE JobID = ?", {int(kJob)}).toInt(), 3);

    // The keys' check is the backstop for any other writer.
    EXPECT_NE(ErrorCode([&] { Exec("INSERT INTO Sheet_Data (SheetID, RowID) VALUES (3000001, -1)"); }), 0);
    EXPECT_EQ(Count("Sheet_Data", "RowID <= 0"), 0);
}

// A number the counter refuses to take back stays used, and the error pane says which number,
// which counter and the database's reason: the next draw follows it.
TEST_P(CountersTest, RefusedGiveBackIsSaid)
{
    MakeJobs();
    Exec("UPDATE UniqueIDs SET ShopNo = 1006");
    Refuse("Jobs.mdb", "UniqueIDs", "UPDATE", "counters are read-only in this fixture");
    ClearError();
    UnGetUniqueID(UID_SHOPNO, 1005);
    EXPECT_EQ(Value("SELECT ShopNo FROM UniqueIDs").toInt(), 1006);
    EXPECT_TRUE(g_sLastError.startsWith(FormatStr(61311, 1005, "ShopNo", QString()))) << g_sLastError.toStdString();
    EXPECT_TRUE(g_sLastError.contains("counters are read-only in this fixture")) << g_sLastError.toStdString();

    // A kind that is never given back asks nothing of the database and says nothing.
    ClearError();
    UnGetUniqueID(UID_ROWID, 6);
    EXPECT_TRUE(g_sLastError.isEmpty()) << g_sLastError.toStdString();
}

// Two sessions (two connections, as two workstations have) drawing at the same time.
TEST_P(CountersTest, TwoSessionsNeverDrawTheSameId)
{
    MakeJobs();
    const int perThread = 400;
    QVector<int> drawn[2];
    int failures[2] = {0, 0};
    auto worker = [&](int t) {
        CDbConnection db;
        OpenJobsDatabase(db, JobsPath());
        for (int i = 0; i < perThread; ++i) {
            try {
                drawn[t].append(CNumbersSet::DrawID(db, i % 2 ? UID_SHOPNO : UID_ROWID, true));
            } catch (const CDbException&) {
                ++failures[t];
            }
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    QSet<int> all;
    for (const auto& list : drawn)
        for (int id : list)
            all.insert(id);
    EXPECT_EQ(all.size(), 2 * perThread);
    EXPECT_EQ(Value("SELECT RowID FROM UniqueIDs").toInt(), 7 + perThread);
    EXPECT_EQ(Value("SELECT ShopNo FROM UniqueIDs").toInt(), 1000 + perThread);
}

// Inside an open transaction a draw is part of it: rolled back with it.
TEST_P(CountersTest, DrawInsideTransactionRollsBackWithIt)
{
    MakeJobs();
    CDbConnection db;
    OpenJobsDatabase(db, JobsPath());
    {
        CDbTransaction trans(db);
        EXPECT_EQ(CNumbersSet::DrawID(db, UID_JOBID, true), 3000017);
        EXPECT_EQ(CNumbersSet::DrawID(db, UID_JOBID, true), 3000018);
        EXPECT_EQ(db.GetTransDepth(), 1);
    }
    EXPECT_EQ(Value("SELECT JobID FROM UniqueIDs").toInt(), 17);
}

namespace {

// Adds `count` rows to sheet A through the sheet-data set in the caller's transaction; the RowIDs.
QVector<int> AddRows(CDbConnection& db, int count)
{
    CSheetsSet sheets(&db);
    sheets.FindSheet(3000001);
    CSheetDataSet rows(&db);
    rows.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);
    QVector<int> ids;
    for (int i = 0; i < count; ++i) {
        rows.AddNew(&sheets);
        rows.m_Label = QStringLiteral("K%1").arg(i);
        ids.append(rows.m_RowID);
        rows.Update();
    }
    return ids;
}

QVector<int> StoredRowIds(CDbConnection& db)
{
    QVector<int> ids;
    for (const QVariantList& row : db.Select("SELECT RowID FROM Sheet_Data WHERE Label LIKE 'K%' ORDER BY rowid").rows)
        ids.append(row.value(0).toInt());
    return ids;
}

} // namespace

// RowIDs of a transaction that adds many rows come from the counter in blocks, but what is
// stored is what one draw per row gives: consecutive ids, the counter one past the last.
TEST_P(CountersTest, RowIdsOfATransactionAsOneDrawPerRow)
{
    MakeJobs();
    const qint64 rowsBefore = Count("Sheet_Data");
    CDbConnection db;
    OpenJobsDatabase(db, JobsPath());
    {
        CDbTransaction trans(db);
        AddRows(db, 1000);
        EXPECT_EQ(CNumbersSet::DrawID(db, UID_ROWID, false), 3001007);   // a peek sees the block's next id
    }
    EXPECT_EQ(Count("Sheet_Data"), rowsBefore);
    EXPECT_EQ(Value("SELECT RowID FROM UniqueIDs").toInt(), 7);

    {
        CDbTransaction trans(db);
        AddRows(db, 1000);
        trans.Commit();
    }
    const QVector<int> ids = StoredRowIds(db);
    ASSERT_EQ(ids.size(), 1000);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], 3000007 + i);
    EXPECT_EQ(Value("SELECT RowID FROM UniqueIDs").toInt(), 1007);
    EXPECT_EQ(CNumbersSet::DrawID(db, UID_ROWID, true), 3001007);
}

// A savepoint rolled back inside the transaction forgets the block it may have undone: the ids
// that stay are unique and below the counter.
TEST_P(CountersTest, RowIdsAfterARolledBackSavepoint)
{
    MakeJobs();
    CDbConnection db;
    OpenJobsDatabase(db, JobsPath());
    {
        CDbTransaction trans(db);
        AddRows(db, 5);
        {
            CDbTransaction inner(db);
            AddRows(db, 20);
        }
        AddRows(db, 5);
        {
            CDbTransaction inner(db);
            AddRows(db, 3);
            inner.Commit();
        }
        trans.Commit();
    }
    const QVector<int> ids = StoredRowIds(db);
    ASSERT_EQ(ids.size(), 13);
    EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), 13);
    const int counter = Value("SELECT RowID FROM UniqueIDs").toInt();
    for (int id : ids)
        EXPECT_LT(id - 3000000, counter);
    EXPECT_EQ(ids.mid(0, 5), QVector<int>({3000007, 3000008, 3000009, 3000010, 3000011}));
}

// Two sessions adding rows in transactions at the same time never store the same RowID, and
// the counter ends one past the last id, as with one draw per row.
TEST_P(CountersTest, TwoSessionsAddingRowsInTransactions)
{
    MakeJobs();
    // A failed transaction throws out of get(), which fails the test.
    const auto session = [this] {
        CDbConnection db;
        OpenJobsDatabase(db, JobsPath());
        QVector<int> ids;
        for (int round = 0; round < 8; ++round) {
            CDbTransaction trans(db);
            ids += AddRows(db, 25);
            trans.Commit();
        }
        return ids;
    };
    auto first = std::async(std::launch::async, session);
    auto second = std::async(std::launch::async, session);
    const QVector<int> ids = first.get() + second.get();
    EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), 2 * 8 * 25);
    EXPECT_EQ(Value("SELECT RowID FROM UniqueIDs").toInt(), 7 + 2 * 8 * 25);
    EXPECT_EQ(Count("Sheet_Data", "Label LIKE 'K%'"), 2 * 8 * 25);
}

KESTRIN_DB_ENGINES(CountersTest);
