// Statements of outside origin kept to the open files: what a confinement refuses, that a refused
// statement runs nothing, and that the session attaches files again once it ends.
#include "DbTestEnv.h"
#include "platform/db/DbConfinement.h"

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

} // namespace
