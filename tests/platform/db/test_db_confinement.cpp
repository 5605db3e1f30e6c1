// Statements of outside origin kept to the open files: what a confinement refuses, that a refused
// statement runs nothing, and that the session attaches files again once it ends.
#include "DbTestEnv.h"
#include "platform/db/DbConfinement.h"
#include "platform/Language.h"

#include <QElapsedTimer>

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
            EXPECT_LT(ended - askedAt, 1000);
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
