// Statements of outside origin kept to the open files: what a confinement refuses, that a refused
// statement runs nothing, and that the session attaches files again once it ends.
#include "DbTestEnv.h"
#include "platform/db/DbConfinement.h"
#include "platform/Language.h"
#include "common/PeakMemory.h"
#include "common/TimeLimits.h"

#include <QElapsedTimer>
#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

namespace {

class DbConfinementTest : public CDbTestEnv {};

TEST_F(DbConfinementTest, StatementsThatReachAnotherFileAreRefused)
{
    const QString cat = MakeDb("Cat.kdb", "material.sql");
    CDbConnection db;
    db.Open(cat);
    const QString outside = Path("outside.db");
    const struct {
        QString sql;
        const char* refused;
    } cases[] = {
        {QString("ATTACH DATABASE '%1' AS x").arg(outside), "ATTACH"},
        {"DETACH DATABASE main", "DETACH"},
        {QString("VACUUM INTO '%1'").arg(outside), "VACUUM"},
        {QString("  /* compact */ vacuum"), "VACUUM"},
        {"SELECT load_extension('/tmp/nothing.so')", "load_extension"},
        {"PRAGMA writable_schema = ON", "PRAGMA writable_schema"},
        {QString("PRAGMA temp_store_directory = '%1'").arg(Dir()), "PRAGMA temp_store_directory"},
        // An empty statement before it hides nothing.
        {QString("; VACUUM INTO '%1'").arg(outside), "VACUUM"},
        {QString(" ;\n;-- x\n VACUUM INTO '%1'").arg(outside), "VACUUM"},
        // Where the files lie is not told, as a pragma or as its table-valued function.
        {"PRAGMA database_list", "PRAGMA database_list"},
        {"UPDATE Material SET Mat = 'x' WHERE 1 IN (SELECT 1 FROM pragma_database_list)", "PRAGMA database_list"},
    };
    CDbTransaction tx(db);
    CDbFileConfinement confined(db);
    confined.Execute(db, "UPDATE Material SET Mat = 'changed'");
    EXPECT_TRUE(confined.Refused().isEmpty());
    for (const auto& c : cases) {
        EXPECT_NE(ErrorCode([&] { confined.Execute(db, c.sql); }), 0) << c.sql.toStdString();
        EXPECT_EQ(confined.Refused(), QString(c.refused)) << c.sql.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
    // What the file itself holds stays open to the statements.
    confined.Execute(db, "CREATE TABLE Extra (A TEXT)");
    confined.Execute(db, "INSERT INTO Extra (A) SELECT lower(Mat) FROM Material");
    EXPECT_TRUE(confined.Refused().isEmpty());
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Extra").toInt(), 3);
}

// Pragmas are allowed by a list of the harmless ones: those that tell about the tables or read a
// value. Every other is refused, whatever it is: one that would set a bound of the whole process
// (the heap's), of the session (its cache, its memory map, its threads) or a value of the file.
TEST_F(DbConfinementTest, PragmasAreAllowedByAListOfHarmlessOnes)
{
    const QString cat = MakeDb("Cat.kdb", "material.sql");
    CDbConnection db;
    db.Open(cat);
    const sqlite3_int64 heap = sqlite3_hard_heap_limit64(-1);
    const int cache = db.SelectValue("PRAGMA cache_size").toInt();
    const int version = db.SelectValue("PRAGMA user_version").toInt();
    const struct {
        QString sql;
        const char* refused;   // "": allowed
    } cases[] = {
        {"PRAGMA table_info(Material)", ""},
        {"SELECT name FROM pragma_table_info('Material')", ""},
        {"PRAGMA index_list(Material)", ""},
        {"PRAGMA user_version", ""},
        {"SELECT * FROM pragma_data_version", ""},
        {"PRAGMA quick_check", ""},
        {"PRAGMA hard_heap_limit=300000", "PRAGMA hard_heap_limit"},
        {"PRAGMA hard_heap_limit", "PRAGMA hard_heap_limit"},
        {"PRAGMA soft_heap_limit = 1", "PRAGMA soft_heap_limit"},
        {"PRAGMA cache_size = 1", "PRAGMA cache_size"},
        {"SELECT * FROM pragma_cache_size", "PRAGMA cache_size"},
        {"PRAGMA threads = 4", "PRAGMA threads"},
        {"PRAGMA mmap_size = 100000000", "PRAGMA mmap_size"},
        {"PRAGMA main.journal_mode = OFF", "PRAGMA journal_mode"},
        {"PRAGMA foreign_keys = ON", "PRAGMA foreign_keys"},
        {"PRAGMA user_version = 7", "PRAGMA user_version"},
        {"PRAGMA query_only = 1", "PRAGMA query_only"},
        {"PRAGMA case_sensitive_like = 1", "PRAGMA case_sensitive_like"},
        {"SELECT Mat FROM Material WHERE 0 < (SELECT count(*) FROM pragma_function_list) AND 1 IN "
         "(SELECT 1 FROM pragma_database_list)", "PRAGMA database_list"},
    };
    {
        CDbFileConfinement confined(db);
        for (const auto& c : cases) {
            QVariantList row;
            const int code = ErrorCode([&] { confined.SelectFirst(db, c.sql, row); });
            EXPECT_EQ(code != 0, *c.refused != 0) << c.sql.toStdString();
            EXPECT_EQ(confined.Refused(), QString(c.refused)) << c.sql.toStdString();
        }
    }
    // Nothing of them binds beyond their run: the heap, the cache and the file are as they were.
    EXPECT_EQ(sqlite3_hard_heap_limit64(-1), heap);
    EXPECT_EQ(db.SelectValue("PRAGMA cache_size").toInt(), cache);
    EXPECT_EQ(db.SelectValue("PRAGMA user_version").toInt(), version);
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material").toInt(), 3);
}

// Under a row limit the engine's own work stays within it too: no value is longer than an eighth
// of the limit (a blob of a gigabyte is refused before it is made), and a string doubled step by
// step, an aggregate over gigabytes of values and a printf() of a gigabyte each stop at the limit
// (printf() never gives an empty value instead), while the process's peak memory stays within
// the limit above what it held before. Values within the limit are as the engine makes them, and
// after the confinement values are as large as the engine allows again.
TEST_F(DbConfinementTest, ValuesBuiltUpStepByStepStopAtTheRowLimit)
{
    const QString cat = MakeDb("Cat.kdb", "material.sql");
    CDbConnection db;
    db.Open(cat);
    constexpr qint64 kLimit = 64LL * 1024 * 1024;
    const QString count = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2097152) ";
    const struct {
        const char* what;
        QString sql;
    } cases[] = {
        {"a blob of a gigabyte", "SELECT 1 AS TeileID, 1 AS AliasID, zeroblob(1000000000) AS Felder"},
        {"a string doubled 31 times", "WITH RECURSIVE d(n, s) AS (SELECT 0, 'x' UNION ALL SELECT n + 1, s || s FROM d "
                                      "WHERE n < 31) SELECT n, s FROM d"},
        {"json_group_array over 2 GB", count + "SELECT json_group_array(hex(zeroblob(500))) FROM c"},
        {"group_concat over 2 GB", count + "SELECT length(group_concat(hex(zeroblob(500)))) FROM c"},
        {"printf() of a gigabyte", "SELECT printf('%.*c', 1000000000, 'x')"},
        {"format() of a gigabyte", "SELECT format('%s%.*c', 'a', 1000000000, 'x')"},
        {"printf() of an eighth and more", "SELECT printf('%.*c', 8388700, 'x')"},
    };
    {
        CDbFileConfinement confined(db);
        confined.SetWatch([] { return false; });
        confined.SetRowLimit(kLimit);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            PeakMemorySinceLast();
            const qint64 before = CTestEnv::ResidentBytes();
            CDbRecordset set(&db);
            QString text;
            EXPECT_EQ(ErrorCode([&] { confined.Open(set, CDbRecordset::dbOpenSnapshot, c.sql); }, &text),
                      CDbException::TooMuchData)
                << text.toStdString();
            EXPECT_TRUE(confined.LimitReached());
            const qint64 grown = PeakMemorySinceLast() - before;
            EXPECT_LT(grown, kLimit) << grown / 1024 << " kB";
            // The confinement goes on with its next statement.
            QVariantList row;
            EXPECT_TRUE(confined.SelectFirst(db, "SELECT count(*) FROM Material", row));
            EXPECT_EQ(row.value(0).toInt(), 3);
        }
        // Values within an eighth of the limit, as the engine makes them.
        QVariantList row;
        EXPECT_TRUE(confined.SelectFirst(db, "SELECT length(zeroblob(8000000)), length(printf('%.*c', 8000000, 'x')), "
                                             "printf('%d|%5.2f|%s|%q|%Q|%c|%%|%-3d|', 42, 3.14159, 'ab', 'it''s', NULL, "
                                             "'xyz', 7), format('%s-%s', 'a', 'b'), printf(NULL), length(printf('%s', ''))",
                                         row));
        EXPECT_FALSE(confined.LimitReached());
        EXPECT_EQ(row.value(0).toInt(), 8000000);
        EXPECT_EQ(row.value(1).toInt(), 8000000);
        EXPECT_EQ(row.value(2).toString(), "42| 3.14|ab|it''s|NULL|x|%|7  |");
        EXPECT_EQ(row.value(3).toString(), "a-b");
        EXPECT_TRUE(row.value(4).isNull());
        EXPECT_EQ(row.value(5).toInt(), 0);
    }
    EXPECT_EQ(db.SelectValue("SELECT length(zeroblob(100000000))").toInt(), 100000000);
    EXPECT_EQ(db.SelectValue("SELECT length(printf('%.*c', 100000000, 'x'))").toInt(), 100000000);
}

// Cancel during a sort that spills to disk (ORDER BY random() over more rows than it keeps in
// memory) ends the query within half a second however much it has written: the temporary files
// of gigabytes it leaves are given back to the disk beside it. The stop is held to a quarter of
// a second, as a sort of this size took longer than that to end before.
TEST_F(DbConfinementTest, ASortThatSpillsToDiskStopsAtOnce)
{
    const QString cat = MakeDb("Cat.kdb", "material.sql");
    CDbConnection db;
    db.Open(cat);
    const QString sort = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                         "SELECT x AS TeileID, x AS AliasID, zeroblob(8000) AS Felder FROM c ORDER BY random()";
    QElapsedTimer clock;
    clock.start();
    qint64 askedAt = -1;
    CDbFileConfinement confined(db);
    confined.SetWatch([&] {
        if (clock.elapsed() < 3000)
            return false;
        if (askedAt < 0)
            askedAt = clock.elapsed();
        return true;
    });
    CDbRecordset set(&db);
    EXPECT_EQ(ErrorCode([&] { confined.Open(set, CDbRecordset::dbOpenSnapshot, sort); }), CDbException::Interrupted);
    const qint64 ended = clock.elapsed();
    EXPECT_TRUE(confined.Stopped());
    ASSERT_GE(askedAt, 0);
    EXPECT_LT(ended - askedAt, TestTimeLimit(250));
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material").toInt(), 3);
}

TEST_F(DbConfinementTest, TheSessionAttachesFilesAgainWhenTheConfinementEnds)
{
    const QString cat = MakeDb("Cat.kdb", "material.sql");
    const QString jobs = MakeDb("Jobs.mdb", "jobs.sql");
    CDbConnection db;
    db.Open(cat);
    {
        CDbFileConfinement confined(db);
        EXPECT_NE(ErrorCode([&] { confined.Execute(db, QString("ATTACH DATABASE '%1' AS j").arg(jobs)); }), 0);
    }
    CDbConnection other;
    other.Open(jobs);
    EXPECT_EQ(other.SelectValue("SELECT Title FROM Jobs").toString(), "Halle 3");
}

// A query that never ends, watched: its hook stops it within the tenth of a second it is asked
// in, or the rows it reads reach the limit; the database serves on afterwards, on both engines.
class DbWatchTest : public CDbEngineTestEnv {};

TEST_P(DbWatchTest, AnEndlessQueryStopsAtItsHookOrItsLimit)
{
    const QString name = MakeDb("Jobs.mdb", "material.sql");
    CDbConnection db;
    db.Open(name, true);
    const QString endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                            "SELECT x AS TeileID, x AS AliasID, 'row ' || x AS Felder FROM c";
    const QString counting = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
    const struct {
        const char* what;
        QString sql;
        bool recordSet;       // opened as a snapshot, else its first row only
        qint64 limit;         // bytes; 0: none
        int stopAfterMs;      // the hook answers true from then on; -1: never
        int code;
    } cases[] = {
        {"rows, stopped", endless, true, 0, 300, CDbException::Interrupted},
        {"rows over the limit", endless, true, 4 * 1024 * 1024, -1, CDbException::TooMuchData},
        {"no rows, stopped", counting, false, 4 * 1024 * 1024, 300, CDbException::Interrupted},
        {"the first row kept, the rest stopped", endless, false, 0, 300, CDbException::Interrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 before = CTestEnv::ResidentBytes();
        QElapsedTimer clock;
        clock.start();
        qint64 askedAt = -1;
        int nested = -1;   // what a statement gives that the hook itself runs
        CDbRecordset set(&db);
        QVariantList first;
        CDbFileConfinement confined(db);
        confined.SetWatch([&] {
            if (nested < 0)
                nested = ErrorCode([&] { db.SelectValue("SELECT count(*) FROM Material"); });
            if (c.stopAfterMs < 0 || clock.elapsed() < c.stopAfterMs)
                return false;
            if (askedAt < 0)
                askedAt = clock.elapsed();
            return true;
        });
        confined.SetRowLimit(c.limit);
        QString text;
        const int code = ErrorCode([&] {
            if (c.recordSet)
                confined.Open(set, CDbRecordset::dbOpenSnapshot, c.sql);
            else
                confined.SelectFirst(db, c.sql, first);
        }, &text);
        const qint64 ended = clock.elapsed();
        EXPECT_EQ(code, c.code) << text.toStdString();
        EXPECT_EQ(confined.Stopped(), c.code == CDbException::Interrupted);
        // While the hook runs (it may let events through) the engine is in the middle of the
        // query: the session takes no other statement.
        if (c.stopAfterMs >= 0)
            EXPECT_EQ(nested, CDbException::Locked);
        EXPECT_EQ(confined.LimitReached(), c.code == CDbException::TooMuchData);
        if (c.stopAfterMs >= 0) {
            ASSERT_GE(askedAt, 0);
            EXPECT_LT(ended - askedAt, TestTimeLimit(1000));
        } else {
            EXPECT_GT(confined.RowsRead(), 1000);
            EXPECT_LT(CTestEnv::ResidentBytes() - before, 64 * 1024 * 1024);
        }
        EXPECT_FALSE(set.IsOpen());
        // The next statement of the confinement runs.
        confined.SetWatch([] { return false; });
        QVariantList row;
        EXPECT_TRUE(confined.SelectFirst(db, "SELECT count(*) FROM Material", row));
        EXPECT_EQ(row.value(0).toInt(), 3);
    }
    // A watched query that ends reads all its rows.
    CDbFileConfinement confined(db);
    confined.SetWatch([] { return false; });
    confined.SetRowLimit(1024 * 1024);
    CDbRecordset set(&db);
    confined.Open(set, CDbRecordset::dbOpenSnapshot, "SELECT Mat FROM Material ORDER BY MaterialID");
    EXPECT_EQ(set.GetRecordCount(), 3);
    EXPECT_EQ(confined.RowsRead(), 3);
}

// A statement cut by a NUL character says so, on both engines, and runs nothing.
TEST_P(DbWatchTest, AStatementCutByANulSaysSo)
{
    const QString name = MakeDb("Jobs.mdb", "material.sql");
    CDbConnection db;
    db.Open(name);
    QString text;
    const QString cut = QString("UPDATE Material SET Mat = 'x'") + QChar(0) + " WHERE MaterialID = 1";
    EXPECT_EQ(ErrorCode([&] { db.Execute(cut); }, &text), CDbException::InvalidOperation);
    EXPECT_EQ(text, FormatStr(60961, 30));
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material WHERE Mat = 'x'").toInt(), 0);
}

KESTRIN_DB_ENGINES(DbWatchTest);

} // namespace
