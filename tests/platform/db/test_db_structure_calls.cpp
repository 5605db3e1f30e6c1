// The structure calls on both engines: one schema reads alike as tables, columns and indexes; a
// rebuild keeps rows and the indexes whose columns remain, and a failed one changes nothing; for
// files the quick check names the damage and the compact copy holds every row.
#include "DbTestEnv.h"
#include "platform/db/DbStructureCalls.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const char* const kStructureCallsSchema =
    "CREATE TABLE Teile (TeileID INTEGER PRIMARY KEY AUTOINCREMENT, Bez VARCHAR(50) COLLATE NOCASE NOT NULL "
    "DEFAULT 'x', Menge INTEGER DEFAULT -1, Memo TEXT);\n"
    "CREATE INDEX Teile_Bez ON Teile (Bez, Menge);\n"
    "CREATE UNIQUE INDEX Teile_Memo ON Teile (Memo);\n"
    "CREATE TABLE Keyed (K INTEGER PRIMARY KEY, V DOUBLE, Code VARCHAR(8) UNIQUE);\n"
    "INSERT INTO Teile (Bez, Menge, Memo) VALUES ('a', 1, 'm1');\n"
    "INSERT INTO Teile (Bez, Menge, Memo) VALUES ('b', 2, 'm2');\n"
    "INSERT INTO Keyed (K, V, Code) VALUES (7, 0.5, 'c7');\n";

class DbStructureCallsTest : public CDbEngineSchemaTestEnv {
protected:
    DbStructureCallsTest() : CDbEngineSchemaTestEnv(kStructureCallsSchema) {}

    // The structure as lines: "table.column|type|size|not null|default|ordinal|key|counts|nocase"
    // and "table index name(columns) unique".
    QStringList Described()
    {
        QStringList lines;
        for (const CDbTableStructure& t : DbReadStructure(m_db)) {
            for (const CDbColumnStructure& c : t.columns)
                lines << QStringLiteral("%1.%2|%3|%4|%5|%6|%7|%8|%9|%10")
                             .arg(t.name, c.name, c.declaredType)
                             .arg(c.size)
                             .arg(int(c.notNull))
                             .arg(c.defaultValue)
                             .arg(c.ordinal)
                             .arg(int(c.primaryKey))
                             .arg(int(c.autoIncrement))
                             .arg(int(c.nocase));
            for (const CDbIndexStructure& ix : t.indexes)
                lines << QStringLiteral("%1 index %2(%3)%4")
                             .arg(t.name, ix.name, ix.columns.join(','), ix.unique ? QStringLiteral(" unique") : QString());
        }
        return lines;
    }
};

TEST_P(DbStructureCallsTest, BothEnginesReadOneSchemaAlike)
{
    // A table linked in from another database is not one of this database's own.
    MakeDbFromSql("Prod.mdb", "CREATE TABLE Other (X INTEGER);");
    SetLink(m_name, Db("Prod.mdb"), "Other");
    ASSERT_TRUE(m_db.TableExists("Other"));

    const QStringList expected = {
        "Keyed.K|INTEGER|0|0||0|1|0|0",
        "Keyed.V|DOUBLE|0|0||1|0|0|0",
        "Keyed.Code|VARCHAR(8)|8|0||2|0|0|0",
        "Teile.TeileID|INTEGER|0|0||0|1|1|0",
        "Teile.Bez|VARCHAR(50)|50|1|'x'|1|0|0|1",
        "Teile.Menge|INTEGER|0|0|-1|2|0|0|0",
        "Teile.Memo|TEXT|0|0||3|0|0|0",
        "Teile index Teile_Bez(Bez,Menge)",
        "Teile index Teile_Memo(Memo) unique",
    };
    QStringList got = Described();
    // A file gives its tables in the order they were made, the server by name.
    if (!OnServer())
        std::rotate(got.begin(), got.begin() + 6, got.end());
    EXPECT_EQ(got.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST_P(DbStructureCallsTest, ARebuildKeepsRowsAndTheIndexesWhoseColumnsRemain)
{
    CDbRebuildPlan plan;
    plan.definitions = QStringList{"\"TeileID\" INTEGER PRIMARY KEY AUTOINCREMENT", "\"Bez\" VARCHAR(50) COLLATE NOCASE NOT NULL DEFAULT 'x'",
                                   "\"Notiz\" TEXT", "\"Neu\" INTEGER DEFAULT 5"};
    plan.targetColumns = QStringList{"TeileID", "Bez", "Notiz"};   // Menge goes, Memo becomes Notiz
    plan.sourceColumns = QStringList{"TeileID", "Bez", "Memo"};
    plan.rowKey = "TeileID";
    DbRebuildTable(m_db, "Teile", plan);

    EXPECT_EQ(Joined(m_db, "SELECT TeileID || ':' || Bez || ':' || Notiz || ':' || Neu FROM Teile ORDER BY TeileID"),
              "1:a:m1:5,2:b:m2:5");
    QStringList indexes;
    for (const CDbTableStructure& t : DbReadStructure(m_db))
        for (const CDbIndexStructure& ix : t.indexes)
            indexes << ix.name;
    // Teile_Bez named the dropped Menge; Teile_Memo's column is gone under that name.
    EXPECT_EQ(indexes, QStringList());
    // The key still counts on its own, above the kept keys.
    m_db.Execute("INSERT INTO Teile (Bez) VALUES ('c')");
    EXPECT_EQ(m_db.GetLastInsertId(), 3);

    // An index whose columns all remain comes back and still holds.
    CDbRebuildPlan keyed;
    keyed.definitions = QStringList{"\"K\" INTEGER PRIMARY KEY", "\"V\" DOUBLE", "\"Code\" VARCHAR(8)"};
    keyed.targetColumns = keyed.sourceColumns = QStringList{"K", "V", "Code"};
    keyed.rowKey = "K";
    m_db.Execute("CREATE UNIQUE INDEX Keyed_V ON Keyed (V)");
    DbRebuildTable(m_db, "Keyed", keyed);
    EXPECT_EQ(ErrorCode([&] { m_db.Execute("INSERT INTO Keyed (K, V) VALUES (8, 0.5)"); }), int(CDbException::DuplicateKey));
    EXPECT_EQ(Joined(m_db, "SELECT K || ':' || V || ':' || Code FROM Keyed"), "7:0.5:c7");
}

TEST_P(DbStructureCallsTest, AFailedRebuildChangesNothing)
{
    const QStringList before = Described();
    CDbRebuildPlan plan;
    plan.definitions = QStringList{"\"TeileID\" INTEGER PRIMARY KEY AUTOINCREMENT", "\"Bez\" VARCHAR(50)", "\"Pflicht\" INTEGER NOT NULL"};
    plan.targetColumns = plan.sourceColumns = QStringList{"TeileID", "Bez"};
    plan.rowKey = "TeileID";
    EXPECT_EQ(ErrorCode([&] { DbRebuildTable(m_db, "Teile", plan); }), int(CDbException::FieldRequired));
    EXPECT_EQ(Described(), before);
    EXPECT_EQ(m_db.GetTransDepth(), 0);
    // A handle opened read-only rebuilds nothing, though the session writes the database.
    plan.definitions.removeLast();
    {
        CDbConnection reader;
        reader.Open(m_name, true);
        EXPECT_EQ(ErrorCode([&] { DbRebuildTable(reader, "Teile", plan); }), int(CDbException::ReadOnly));
    }
    EXPECT_EQ(Described(), before);

    // Inside the caller's transaction a rebuild that went through goes with its rollback.
    {
        CDbTransaction tx(m_db);
        DbRebuildTable(m_db, "Teile", plan);
        EXPECT_EQ(m_db.GetColumns("Teile").size(), 2);
    }
    EXPECT_EQ(Described(), before);
    EXPECT_EQ(Joined(m_db, "SELECT Memo FROM Teile ORDER BY TeileID"), "m1,m2");
}

TEST_P(DbStructureCallsTest, QuickCheckAndCopyOfAFile)
{
    if (OnServer()) {
        EXPECT_EQ(DbQuickCheck(m_db), QStringList());
        EXPECT_EQ(ErrorCode([&] { DbWriteFileCopy(m_db, Path("copy.mdb")); }), int(CDbException::InvalidOperation));
        return;
    }
    EXPECT_EQ(DbQuickCheck(m_db), QStringList());
    // The copy holds every row; an existing file is never written over, nor is a copy made
    // inside a transaction.
    DbWriteFileCopy(m_db, Path("copy.mdb"));
    {
        CDbConnection copy;
        copy.Open(Path("copy.mdb"));
        EXPECT_EQ(Joined(copy, "SELECT Memo FROM Teile ORDER BY TeileID"), "m1,m2");
    }
    const qint64 size = QFileInfo(Path("copy.mdb")).size();
    EXPECT_NE(ErrorCode([&] { DbWriteFileCopy(m_db, Path("copy.mdb")); }), 0);
    EXPECT_EQ(QFileInfo(Path("copy.mdb")).size(), size);
    {
        CDbTransaction tx(m_db);
        EXPECT_EQ(ErrorCode([&] { DbWriteFileCopy(m_db, Path("copy2.mdb")); }), int(CDbException::InvalidOperation));
    }
    EXPECT_FALSE(QFileInfo::exists(Path("copy2.mdb")));

    // Damage in a page of the file: the findings name it in the file's own words.
    CDbConnection::CreateFromSql(Path("damaged.mdb"), "CREATE TABLE T (A INTEGER, B TEXT);");
    {
        CDbConnection d;
        d.Open(Path("damaged.mdb"));
        CDbTransaction tx(d);
        for (int i = 0; i < 300; ++i)
            d.Execute("INSERT INTO T VALUES (?, ?)", {i, QString(40, 'x')});
        tx.Commit();
    }
    QFile f(Path("damaged.mdb"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const int pageSize = (uchar(bytes[16]) << 8) | uchar(bytes[17]);
    ASSERT_GT(bytes.size(), 2 * pageSize);
    bytes[pageSize + 5] = char(0xFF);   // the second page's cell content starts past its end
    bytes[pageSize + 6] = char(0xFF);
    f.seek(0);
    f.write(bytes);
    f.close();
    CDbConnection d;
    d.Open(Path("damaged.mdb"), true);
    const QStringList findings = DbQuickCheck(d);
    ASSERT_FALSE(findings.isEmpty());
    EXPECT_TRUE(findings[0].startsWith("*** in database main ***\nPage 2: ")) << findings[0].toStdString();
}

KESTRIN_DB_ENGINES(DbStructureCallsTest);

} // namespace
