// Table copies into new database files and the checksums that prove them (the backups and moves
// of the jobs, production and invoice databases use both).
#include "common/TestEnv.h"
#include "catalog/DbCopy.h"
#include "catalog/DbMove.h"
#include "TableSums.h"
#include "jobs/JobsDatabase.h"
#include "platform/UserInterface.h"
#include <QDir>
#include <QFile>

namespace {

const char* const kKinds = R"(
CREATE TABLE Kinds (K INTEGER PRIMARY KEY, B BOOLEAN, Y TINYINT, S SMALLINT, L INTEGER, C CURRENCY, F FLOAT,
                    D DOUBLE, W DATETIME, T VARCHAR(255), M TEXT COLLATE NOCASE, X BLOB);
CREATE TABLE Plain (Name VARCHAR(50) NOT NULL, Amount DOUBLE);
)";

class DbCopyTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        CDbConnection::CreateFromSql(Path("src.db"), kKinds);
        CDbConnection db;
        db.Open(Path("src.db"));
        const QByteArray blob("a\0b\xff", 4);
        db.Execute("INSERT INTO Kinds VALUES (5, 1, 255, -32768, 9223372036854775807, 12.3456, 0.1, 1e-300, "
                   "'2024-02-29 13:45:10.123', '007', 'Ärger', ?)",
                   { blob });
        db.Execute("INSERT INTO Kinds VALUES (2, 0, 0, 0, -1, 0, 123456789.125, -0.0, '1899-12-30 08:15:00', '', NULL, NULL)");
        db.Execute("INSERT INTO Kinds (K) VALUES (9)");
        // Row keys out of insertion order and with gaps: the copy keeps them.
        for (const auto& r : { std::make_pair(10, "ten"), std::make_pair(3, "three"), std::make_pair(7, "seven") })
            db.Execute("INSERT INTO Plain (rowid, Name, Amount) VALUES (?, ?, ?)", { r.first, QString(r.second), r.first * 1.5 });
    }
    static QStringList Keys(const QString& file, const QString& table)
    {
        CDbConnection db;
        db.Open(file, true);
        QStringList keys;
        const CDbRows rows = db.Select("SELECT rowid, * FROM " + table + " ORDER BY rowid");
        for (const QVariantList& r : rows.rows) {
            QStringList values;
            for (const QVariant& v : r)
                values << (v.isNull() ? "<null>" : v.toString());
            keys << values.join('|');
        }
        return keys;
    }
};

TEST_F(DbCopyTest, ExportKeepsEveryRowKeyAndValue)
{
    QStringList lines;
    {
        CDbConnection src;
        src.Open(Path("src.db"), true);
        DbExportToFile(src, Path("copy.db"), QString(), &lines);
    }
    EXPECT_EQ(lines.size(), 2);
    for (const QString& l : lines)
        EXPECT_TRUE(l.contains(" = ")) << qPrintable(l);
    EXPECT_TRUE(lines.value(0).startsWith("Kinds 3 rows ")) << qPrintable(lines.value(0));
    for (const char* t : { "Kinds", "Plain" })
        EXPECT_EQ(Keys(Path("copy.db"), t), Keys(Path("src.db"), t)) << t;
    EXPECT_EQ(Keys(Path("copy.db"), "Plain"), (QStringList{ "3|three|4.5", "7|seven|10.5", "10|ten|15" }));

    // The copy keeps the declared types: the same field kinds and sizes.
    CDbConnection a, b;
    a.Open(Path("src.db"), true);
    b.Open(Path("copy.db"), true);
    for (const char* t : { "Kinds", "Plain" }) {
        const auto ca = a.GetColumns(t), cb = b.GetColumns(t);
        ASSERT_EQ(ca.size(), cb.size()) << t;
        for (int i = 0; i < ca.size(); ++i) {
            EXPECT_EQ(ca[i].name, cb[i].name);
            EXPECT_EQ(ca[i].declaredType, cb[i].declaredType) << qPrintable(ca[i].name);
            EXPECT_EQ(ca[i].required, cb[i].required) << qPrintable(ca[i].name);
            EXPECT_EQ(ca[i].primaryKey, cb[i].primaryKey) << qPrintable(ca[i].name);
        }
    }
}

TEST_F(DbCopyTest, ExportFromTheSchemaTextReplacesItsOwnRows)
{
    // The demo jobs database holds rows, and its schema inserts the one UniqueIDs row itself.
    ASSERT_TRUE(QFile::copy(DemoDir() + "/Jobs.mdb", Path("Jobs.mdb")));
    CDbConnection src;
    src.Open(Path("Jobs.mdb"), true);
    QStringList lines;
    DbExportToFile(src, Path("Jobs_copy.mdb"), GetSchemaText("jobs.sql"), &lines);
    EXPECT_EQ(lines.size(), DbOwnTables(src).size());
    CDbConnection copy;
    copy.Open(Path("Jobs_copy.mdb"), true);
    EXPECT_EQ(copy.SelectValue("SELECT count(*) FROM UniqueIDs").toInt(), 1);
    QStringList compared;
    EXPECT_TRUE(DbCompareTables(src, copy, &compared)) << qPrintable(compared.join('\n'));
    // The schema's trigger came along: still one counter row only.
    EXPECT_THROW(copy.Execute("INSERT INTO UniqueIDs DEFAULT VALUES"), CDbException);
}

TEST_F(DbCopyTest, ExistingFileIsRefusedAndKept)
{
    QFile f(Path("copy.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    CDbConnection src;
    src.Open(Path("src.db"), true);
    try {
        DbExportToFile(src, Path("copy.db"), QString());
        FAIL() << "an existing file was replaced";
    } catch (const CDbException& e) {
        EXPECT_EQ(e.Code(), CDbException::DatabaseExists);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST_F(DbCopyTest, FailedCopyLeavesNoFile)
{
    // A schema text that lacks a column of the source: nothing is dropped silently.
    CDbConnection src;
    src.Open(Path("src.db"), true);
    EXPECT_THROW(DbExportToFile(src, Path("copy.db"), "CREATE TABLE Plain (Name VARCHAR(50));"), CDbException);
    EXPECT_FALSE(QFile::exists(Path("copy.db")));
}

TEST_F(DbCopyTest, ChecksumSeesEveryChange)
{
    CDbConnection src;
    src.Open(Path("src.db"), true);
    DbExportToFile(src, Path("copy.db"), QString());
    src.Close();
    // Each change is made to a fresh copy; each must change the table's checksum.
    struct Case { const char* table; const char* change; };
    const Case cases[] = {
        { "Kinds", "UPDATE Kinds SET T = '7' WHERE K = 5" },                              // "007" is text, not 7
        { "Kinds", "UPDATE Kinds SET T = 7 WHERE K = 5" },
        { "Kinds", "UPDATE Kinds SET T = NULL WHERE K = 2" },                             // "" is not null
        { "Kinds", "UPDATE Kinds SET W = '2024-02-29 13:45:10.124' WHERE K = 5" },        // milliseconds count
        { "Kinds", "UPDATE Kinds SET D = 1e-300 * (1 + 2.3e-16) WHERE K = 5" },          // the last bit counts
        { "Kinds", "UPDATE Kinds SET X = X'610062FE' WHERE K = 5" },                      // a byte of a blob
        { "Kinds", "UPDATE Kinds SET M = 'ärger' WHERE K = 5" },                          // case counts here
        { "Plain", "UPDATE Plain SET rowid = 11 WHERE rowid = 10" },                      // the row key
        { "Plain", "UPDATE Plain SET Name = 'seven', Amount = 10.5 WHERE rowid = 3" },   // values moved between rows
        { "Plain", "DELETE FROM Plain WHERE rowid = 7" },
        { "Plain", "UPDATE Plain SET Name = 'thre', Amount = NULL WHERE rowid = 3" },
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = Path(QString("changed%1.db").arg(++n));
        ASSERT_TRUE(QFile::copy(Path("copy.db"), file));
        CDbConnection db;
        db.Open(file);
        const CDbTableSum before = DbTableChecksum(db, c.table);
        db.Execute(c.change);
        const CDbTableSum after = DbTableChecksum(db, c.table);
        EXPECT_NE(before.sha256, after.sha256) << c.change;
        CDbConnection orig;
        orig.Open(Path("src.db"), true);
        QStringList lines;
        EXPECT_FALSE(DbCompareTables(orig, db, &lines)) << c.change;
        EXPECT_TRUE(lines.join('\n').contains(" != ")) << c.change;
    }
    // Equal content in another file, built row by row in another order, gives the same sums.
    CDbConnection::CreateFromSql(Path("other.db"), kKinds);
    CDbConnection other, orig;
    other.Open(Path("other.db"));
    orig.Open(Path("src.db"), true);
    DbCopyRows(orig, other, "Kinds");
    CDbTransaction tx(other);
    other.Execute("INSERT INTO Plain (rowid, Name, Amount) VALUES (7, 'seven', 10.5)");
    other.Execute("INSERT INTO Plain (rowid, Name, Amount) VALUES (10, 'ten', 15)");
    other.Execute("INSERT INTO Plain (rowid, Name, Amount) VALUES (3, 'three', 4.5)");
    tx.Commit();
    QStringList lines;
    EXPECT_TRUE(DbCompareTables(orig, other, &lines)) << qPrintable(lines.join('\n'));
}

TEST_F(DbCopyTest, CellsTheServerCannotTakeAreListed)
{
    CDbConnection::CreateFromSql(Path("bad.db"),
                                 "CREATE TABLE Jobs (JobID INTEGER, Created DATETIME, Price DOUBLE, Done BOOLEAN, Note TEXT);");
    CDbConnection db;
    db.Open(Path("bad.db"));
    struct Row { QVariant id, created, price, done, note; };
    const Row rows[] = {
        { 1, "2024-02-01 10:00:00", 1.5, 1, "fine" },
        { "abc", "2024-02-01", 2, 0, 12 },               // text in an INTEGER column
        { 3, "31.02.2024", QVariant(), QVariant(), "x" }, // not a date
        { 4.5, QVariant(), "n/a", "yes", "y" },           // a fraction, text in a number and in a Yes/No column
    };
    for (const Row& r : rows)
        db.Execute("INSERT INTO Jobs VALUES (?, ?, ?, ?, ?)", { r.id, r.created, r.price, r.done, r.note });
    int count = 0;
    const QStringList cells = DbCellsServerRefuses(db, 20, &count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(cells, (QStringList{ "Jobs, 2, JobID: abc", "Jobs, 4, JobID: 4.5", "Jobs, 3, Created: 31.02.2024",
                                   "Jobs, 4, Price: n/a", "Jobs, 4, Done: yes" }));
    // The list stops at the limit; the count goes on.
    EXPECT_EQ(DbCellsServerRefuses(db, 2, &count).size(), 2);
    EXPECT_EQ(count, 5);
    // A good file lists nothing.
    CDbConnection good;
    good.Open(Path("src.db"), true);
    EXPECT_TRUE(DbCellsServerRefuses(good, 20, &count).isEmpty());
    EXPECT_EQ(count, 0);
}


// The moves between a folder's files and the three role databases, here on files (the server's
// roles are driven the same way by kdbtool).
class DbMoveTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        QDir(Dir()).mkpath("shop");
        QDir(Dir()).mkpath("roles");
        QDir(Dir()).mkpath("back");
        // A jobs file with a job, sheets, rows and orders; the demo production file with its plates.
        QFile fixture(QString(KESTRIN_FIXTURES) + "/jobs/jobs.sql");
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        CDbConnection::CreateFromSql(Path("shop/Jobs.mdb"), GetSchemaText("jobs.sql") + "\n" + QString::fromUtf8(fixture.readAll()));
        ASSERT_TRUE(QFile::copy(DemoDir() + "/Prod.mdb", Path("shop/Prod.mdb")));
        roles.names = QStringList{ Path("roles/Jobs.mdb"), Path("roles/Prod.mdb"), Path("roles/Invoices.mdb") };
        EnsureDatabase(roles.names[0], "jobs.sql");
        EnsureDatabase(roles.names[1], "prod.sql");
    }
    CDbMoveRoles roles;
};

TEST_F(DbMoveTest, InAndOutWithEqualSums)
{
    QStringList out;
    QString error;
    ASSERT_TRUE(KdbMoveIn(Path("shop"), roles, out, error)) << qPrintable(error + "\n" + out.join('\n'));
    const QStringList jobs = TableSums(Path("shop/Jobs.mdb")), prod = TableSums(Path("shop/Prod.mdb"));
    EXPECT_EQ(out.size(), jobs.size() + prod.size());
    for (const QString& l : out)
        EXPECT_TRUE(l.contains(" = ")) << qPrintable(l);
    EXPECT_EQ(TableSums(roles.names[0]), jobs);
    EXPECT_EQ(TableSums(roles.names[1]), prod);
    EXPECT_FALSE(QFile::exists(roles.names[2]));   // no invoice database in the folder: none made

    // Roles that hold rows are refused, and nothing changes.
    out.clear();
    EXPECT_FALSE(KdbMoveIn(Path("shop"), roles, out, error));
    EXPECT_TRUE(error.contains("holds rows")) << qPrintable(error);
    EXPECT_EQ(TableSums(roles.names[0]), jobs);

    // Back into new files; an existing file is refused and kept.
    out.clear();
    ASSERT_TRUE(KdbMoveOut(roles, Path("back"), out, error)) << qPrintable(error);
    EXPECT_EQ(TableSums(Path("back/Jobs.mdb")), jobs);
    EXPECT_EQ(TableSums(Path("back/Prod.mdb")), prod);
    QFile::remove(Path("back/Jobs.mdb"));
    const QByteArray prodBytes = [&] { QFile f(Path("back/Prod.mdb")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_FALSE(KdbMoveOut(roles, Path("back"), out, error));
    EXPECT_TRUE(error.contains("exists already")) << qPrintable(error);
    EXPECT_FALSE(QFile::exists(Path("back/Jobs.mdb")));   // nothing written, not even the first
    QFile f(Path("back/Prod.mdb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), prodBytes);
}

TEST_F(DbMoveTest, RefusedCellsAreListedAndNothingIsWritten)
{
    const QStringList before = TableSums(roles.names[0]);
    {
        CDbConnection jobs;
        jobs.Open(Path("shop/Jobs.mdb"));
        ASSERT_GT(jobs.SelectValue("SELECT count(*) FROM Sheet_Data").toInt(), 0);
        jobs.Execute("UPDATE Jobs SET JobID = 'abc' WHERE rowid = (SELECT min(rowid) FROM Jobs)");
    }
    QStringList out;
    QString error;
    EXPECT_FALSE(KdbMoveIn(Path("shop"), roles, out, error));
    ASSERT_EQ(out.size(), 1) << qPrintable(out.join('\n'));
    EXPECT_TRUE(out[0].startsWith("Jobs.mdb: Jobs, ")) << qPrintable(out[0]);
    EXPECT_TRUE(out[0].endsWith(", JobID: abc")) << qPrintable(out[0]);
    EXPECT_EQ(TableSums(roles.names[0]), before);
    EXPECT_EQ(TableSums(roles.names[1]).join('\n').contains(" 0 "), true);

    // A missing production file stops before anything is read.
    QFile::remove(Path("shop/Prod.mdb"));
    EXPECT_FALSE(KdbMoveIn(Path("shop"), roles, out, error));
    EXPECT_TRUE(error.contains("Prod.mdb is missing")) << qPrintable(error);
}

} // namespace
