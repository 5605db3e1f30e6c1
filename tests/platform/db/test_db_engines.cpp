// One behaviour, two engines: values written by a record set and read back, case-blind
// comparisons, the error numbers, a failed statement inside a transaction, and transactions that
// meet the other engine.
#include "DbTestEnv.h"

#include <QDateTime>
#include <limits>

namespace {

// Werte has one column for each kind of value the round trip writes. In Jobs only Job_Title
// carries NOCASE, while Plain takes the same texts without it, so a query on either column shows
// what the collation adds. The CHECK refuses blank titles and titles holding '::'.
const char* const kSchema =
    "CREATE TABLE Werte (ID INTEGER PRIMARY KEY, Zahl INTEGER, Real DOUBLE, Notiz TEXT, Kurz VARCHAR(255), "
    "Daten BLOB, Datum DATETIME);\n"
    "CREATE TABLE Jobs (JobID INTEGER PRIMARY KEY, Job_Title VARCHAR(80) COLLATE NOCASE NOT NULL "
    "CHECK (trim(Job_Title) <> '' AND Job_Title NOT LIKE '%::%'), Plain VARCHAR(80));\n"
    "CREATE TABLE Log (Text VARCHAR(20));\n";

// The TEST_P bodies are written once for both engines. Where the engines may differ, OnServer()
// picks the expected number or the extra check.
class DbEnginesTest : public CDbEngineSchemaTestEnv {
protected:
    DbEnginesTest() : CDbEngineSchemaTestEnv(kSchema) {}
};

// Writes one row per case, numbered from 1 in the order of the table, then reads the rows back in
// step with the same table. A row that failed to be stored would shift the later ones, which the
// comparison of ID shows.
TEST_P(DbEnginesTest, ValuesComeBackAsWritten)
{
    const QString longText(10000, QChar('x'));
    // Longer than the 255 declared for Kurz. The case expects all 300 characters back, neither cut
    // nor refused.
    const QString tooLong = QString(300, QChar('y'));
    // The length is given because the bytes hold zeros: built from the literal alone, the array
    // would end at the first zero and keep one byte of the six.
    const QByteArray blob("a\0b\0\0c", 6);
    const struct {
        const char* name;
        const char* column;
        QVariant value;
    } cases[] = {
        {"max", "Zahl", std::numeric_limits<qint64>::max()},
        {"min", "Zahl", std::numeric_limits<qint64>::min()},
        {"zero", "Zahl", qint64(0)},
        {"minus one", "Zahl", qint64(-1)},
        {"0.1", "Real", 0.1},
        {"1e-300", "Real", 1e-300},
        {"exact", "Real", 123456789.125},
        {"007", "Notiz", QString("007")},
        {"1.50", "Notiz", QString("1.50")},
        {"empty", "Notiz", QString("")},
        {"null", "Notiz", QVariant()},
        {"10000", "Notiz", longText},
        {"non-ASCII", "Notiz", QString::fromUtf8("Ä–€")},
        {"300 into 255", "Kurz", tooLong},
        {"blob", "Daten", blob},
        {"date", "Datum", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58))},
        {"milliseconds, stored to the second", "Datum", QDateTime(QDate(2024, 2, 29), QTime(7, 5, 3, 250))},
        {"time only", "Datum", QDateTime(QDate(1899, 12, 30), QTime(10, 11, 12))},
        {"a time", "Datum", QTime(10, 11, 12)},
    };
    int id = 0;
    for (const auto& c : cases) {
        CDbRecordset rs(&m_db);
        rs.Open(CDbRecordset::dbOpenDynaset, "Werte");
        rs.AddNew();
        rs.SetFieldValue("ID", ++id);
        // Only ID and the case's own column are set, so the other columns of the row stay out of
        // the comparison.
        rs.SetFieldValue(c.column, c.value);
        EXPECT_NO_THROW(rs.Update()) << c.name;
    }
    CDbRecordset rs(&m_db);
    rs.Open(CDbRecordset::dbOpenSnapshot, "Werte");
    id = 0;
    for (const auto& c : cases) {
        ASSERT_FALSE(rs.IsEOF()) << c.name;
        EXPECT_EQ(rs.GetFieldValue("ID").toInt(), ++id);
        const QVariant v = rs.GetFieldValue(c.column);
        // Nullness is compared apart from the value, so that an empty text coming back as null, or
        // a null as empty text, fails here. The null case has no further check below.
        EXPECT_EQ(v.isNull(), c.value.isNull()) << c.name;
        // Times are the values that do not come back as given. A bare 10:11:12 is expected as
        // 1899-12-30 10:11:12. For a date and time the milliseconds are taken off, not rounded:
        // 07:05:03.250 is expected as 07:05:03.000.
        if (c.value.typeId() == QMetaType::Double)
            EXPECT_EQ(v.toDouble(), c.value.toDouble()) << c.name;   // bit for bit
        else if (c.value.typeId() == QMetaType::QTime)   // read back on the day of "no date"
            EXPECT_EQ(v, QVariant(QDateTime(QDate(1899, 12, 30), c.value.toTime()))) << c.name;
        else if (c.value.typeId() == QMetaType::QDateTime)
            EXPECT_EQ(v, QVariant(c.value.toDateTime().addMSecs(-c.value.toDateTime().time().msec()))) << c.name;
        else if (!c.value.isNull())
            EXPECT_EQ(v, c.value) << c.name;
        rs.MoveNext();
    }
}

// Counts the rows a condition matches in a table of seven, where each title stands in both
// Job_Title and Plain.
TEST_P(DbEnginesTest, CaseBlindWhereTheFileIsCaseBlind)
{
    for (const char* t : {"b", "A", "C", "_x", "Halle", "Ärger"})
        m_db.Execute("INSERT INTO Jobs (Job_Title, Plain) VALUES (?, ?)", {t, t});
    // The stored text is a, one backslash, b. If LIKE took the backslash as an escape, the pattern
    // of the same three characters would look for "ab" and count 0 instead of 1.
    m_db.Execute("INSERT INTO Jobs (Job_Title, Plain) VALUES (?, ?)", {"a\\b", "a\\b"});
    const auto count = [&](const QString& where, const QVariantList& values = {}) {
        return m_db.SelectValue("SELECT count(*) FROM Jobs WHERE " + where, values).toInt();
    };
    const struct {
        const char* name;
        QString where;
        QVariantList values;
        // The expected counts on each engine. They part in one case: SQLite's NOCASE folds ASCII
        // letters alone, so "ärger" does not equal "Ärger" in a file. The lower() case still
        // expects 1 there, which needs a lower() that folds Ä as well.
        int file, server;
    } cases[] = {
        {"= on NOCASE, upper", "Job_Title = ?", {"HALLE"}, 1, 1},
        {"= on NOCASE, lower", "Job_Title = ?", {"halle"}, 1, 1},
        {"= on a plain column", "Plain = ?", {"halle"}, 0, 0},
        {"LIKE on NOCASE", "Job_Title LIKE 'hal%'", {}, 1, 1},
        {"LIKE on a plain column", "Plain LIKE 'hal%'", {}, 1, 1},
        {"NOT LIKE", "Job_Title NOT LIKE '%::%'", {}, 7, 7},
        {"backslash is no escape", "Plain LIKE 'a\\b'", {}, 1, 1},
        {"non-ASCII = on NOCASE: SQLite's rule in files", "Job_Title = ?", {QString::fromUtf8("ärger")}, 0, 1},
        {"non-ASCII through lower()", "lower(Job_Title) = lower(?)", {QString::fromUtf8("ärger")}, 1, 1},
        {"non-ASCII LIKE", "Plain LIKE ?", {QString::fromUtf8("ÄRG%")}, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count(c.where, c.values), OnServer() ? c.server : c.file) << c.name;
    // The order tells the foldings apart. The underscore sorts before the small letters but after
    // the capitals, so comparing in lower case gives _x,A,b,C, comparing in upper case would give
    // A,b,C,_x, and plain byte order A,C,_x,b.
    EXPECT_EQ(Joined(m_db, "SELECT Job_Title FROM Jobs WHERE Job_Title IN ('b', 'A', 'C', '_x') ORDER BY Job_Title"),
              QString("_x,A,b,C"));
}

TEST_P(DbEnginesTest, ErrorsHaveOneNumberOnBothEngines)
{
    // The row the duplicate key case collides with. It is also the single row that must be left at
    // the end, which shows that no refused statement stored or deleted anything.
    m_db.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (1, 'Halle')");
    CDbConnection ro;
    // A second connection to the same database, opened read-only, so that the DELETE is refused
    // because of the handle and not the table.
    ro.Open(m_name, true);
    const struct {
        const char* name;
        std::function<void()> action;
        int code;
    } cases[] = {
        {"duplicate key", [&] { m_db.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (1, 'x')"); }, CDbException::DuplicateKey},
        {"NOT NULL", [&] { m_db.Execute("INSERT INTO Jobs (JobID) VALUES (2)"); }, CDbException::FieldRequired},
        {"missing table", [&] { m_db.Select("SELECT * FROM Nosuch"); }, CDbException::TableNotFound},
        {"missing column", [&] { m_db.Select("SELECT Nosuch FROM Jobs"); }, CDbException::ItemNotFound},
        {"CHECK", [&] { m_db.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (3, 'a::b')"); }, CDbException::CheckFailed},
        {"read-only handle", [&] { ro.Execute("DELETE FROM Jobs"); }, CDbException::ReadOnly},
    };
    for (const auto& c : cases) {
        QString text;
        EXPECT_EQ(ErrorCode(c.action, &text), c.code) << c.name << ": " << text.toStdString();
        // The message, too, is held to one form: it may contain neither a quoted "jobs" qualifier
        // nor the letters kdb.
        EXPECT_FALSE(text.contains("\"jobs\".") || text.contains("kdb")) << text.toStdString();
    }
    if (OnServer()) {
        QString text;
        // GLOB is an operator of SQLite. On the server the statement must be refused with an error
        // that names it.
        EXPECT_EQ(ErrorCode([&] { m_db.Select("SELECT * FROM Jobs WHERE Job_Title GLOB 'H*'"); }, &text),
                  CDbException::InvalidOperation);
        EXPECT_TRUE(text.contains("GLOB")) << text.toStdString();
    }
    EXPECT_EQ(m_db.SelectValue("SELECT count(*) FROM Jobs").toInt(), 1);
}

// One write and one read fail between two good inserts. The second insert must still be taken, and
// the commit must store both rows, so a failure neither ends the transaction nor undoes the work
// before it.
TEST_P(DbEnginesTest, AFailedStatementUndoesOnlyItselfInsideATransaction)
{
    CDbTransaction t(m_db);
    m_db.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (1, 'eins')");
    EXPECT_EQ(ErrorCode([&] { m_db.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (1, 'doppelt')"); }),
              CDbException::DuplicateKey);
    EXPECT_EQ(ErrorCode([&] { m_db.Select("SELECT Nosuch FROM Jobs"); }), CDbException::ItemNotFound);
    m_db.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (2, 'zwei')");
    // The failed statements have left the nesting depth as it was, so the one Commit below ends
    // the transaction.
    EXPECT_EQ(m_db.GetTransDepth(), 1);
    t.Commit();
    EXPECT_EQ(Joined(m_db, "SELECT Job_Title FROM Jobs ORDER BY JobID"), QString("eins,zwei"));
}

// A transaction belongs to the engine it was begun on: it reads the other engine, never writes it.
TEST_P(DbEnginesTest, ATransactionDoesNotWriteTheOtherEngine)
{
    // On the file engine m_db and the catalogue would both be files, and there would be no other
    // engine to meet.
    if (!OnServer())
        GTEST_SKIP() << "needs a database on each engine";
    const QString catPath = Path("Cat.kdb");
    CDbConnection::CreateFromSql(catPath, FixtureText("material.sql"));
    CDbConnection cat;
    cat.Open(catPath);

    m_db.BeginTrans();
    m_db.Execute("INSERT INTO Log (Text) VALUES ('server')");
    EXPECT_EQ(cat.SelectValue("SELECT count(*) FROM Material").toInt(), 3);   // a read runs outside it
    EXPECT_EQ(ErrorCode([&] { cat.Execute("DELETE FROM Material"); }), CDbException::InvalidOperation);
    // Beginning a transaction is refused as a write is, and the depth checked next shows that the
    // server's own transaction is still open.
    EXPECT_EQ(ErrorCode([&] { cat.BeginTrans(); }), CDbException::InvalidOperation);
    EXPECT_EQ(m_db.GetTransDepth(), 1);
    // Must come before the catalogue's BeginTrans below, which would be refused while the server's
    // transaction is open.
    m_db.Rollback();
    EXPECT_EQ(m_db.SelectValue("SELECT count(*) FROM Log").toInt(), 0);
    EXPECT_EQ(cat.SelectValue("SELECT count(*) FROM Material").toInt(), 3);

    // The same rule the other way round: the file holds the transaction, and the server can be
    // read but not written.
    cat.BeginTrans();
    cat.Execute("DELETE FROM Material WHERE MaterialID = 1");
    EXPECT_EQ(m_db.SelectValue("SELECT count(*) FROM Jobs").toInt(), 0);
    EXPECT_EQ(ErrorCode([&] { m_db.Execute("INSERT INTO Log (Text) VALUES ('x')"); }), CDbException::InvalidOperation);
    cat.Rollback();
    EXPECT_EQ(cat.SelectValue("SELECT count(*) FROM Material").toInt(), 3);
    // Log is empty for two reasons: its first row was rolled back and its second was refused.
    EXPECT_EQ(m_db.SelectValue("SELECT count(*) FROM Log").toInt(), 0);
}

KESTRIN_DB_ENGINES(DbEnginesTest);

class DbServerSessionsOfLinks : public CDbTestEnv {
protected:
    // The engine is chosen in the constructor because GoogleTest runs it before SetUp.
    DbServerSessionsOfLinks() { m_engine = EDbEngine::Server; }
};

} // namespace

namespace {

// A file's table linked into a server database (the catalogue's Accessories into production):
// read through a copy on the server, made again after this process wrote the file, never written.
TEST_F(DbServerSessionsOfLinks, AFileTableLinkedIntoTheServerIsAReadOnlyCopy)
{
    // The AccID values 10 and 20 match the keys of the file's Accessories, so the join below finds
    // one name for each row.
    DbEnsureServerSchema("server:prod", "CREATE TABLE Accessory_Data (ID INTEGER PRIMARY KEY, AccID INTEGER);"
                                        "INSERT INTO Accessory_Data VALUES (1, 10);"
                                        "INSERT INTO Accessory_Data VALUES (2, 20);");
    const QString catPath = Path("Cat.kdb");
    CDbConnection::CreateFromSql(catPath, "CREATE TABLE Accessories (AccID INTEGER PRIMARY KEY, Name VARCHAR(40));"
                                          "INSERT INTO Accessories VALUES (10, 'Flansch');"
                                          "INSERT INTO Accessories VALUES (20, 'Muffe');");
    CDbConnection cat;
    cat.Open(catPath);
    SetLink("server:prod", catPath, "Accessories");
    CDbConnection prod;
    prod.Open("server:prod");
    const QString join = "SELECT a.Name FROM Accessory_Data d JOIN Accessories a ON a.AccID = d.AccID ORDER BY d.ID";
    EXPECT_EQ(Joined(prod, join), QString("Flansch,Muffe"));
    // Written through the file's own connection after prod has already read the link. A copy kept
    // from the first join would still give Muffe.
    cat.Execute("UPDATE Accessories SET Name = 'Bogen' WHERE AccID = 20");
    EXPECT_EQ(Joined(prod, join), QString("Flansch,Bogen"));
    EXPECT_EQ(ErrorCode([&] { prod.Execute("INSERT INTO Accessories (AccID, Name) VALUES (30, 'x')"); }),
              CDbException::ReadOnly);
    // Still two rows: the insert refused on prod has not reached the file either.
    EXPECT_EQ(cat.SelectValue("SELECT count(*) FROM Accessories").toInt(), 2);

    // Record sets and the schema calls reach the copy as they reach a table of prod.
    EXPECT_TRUE(prod.TableExists("Accessories"));
    EXPECT_EQ(prod.GetColumns("Accessories").size(), 2);
    CDbRecordset rs(&prod);
    rs.Open(CDbRecordset::dbOpenSnapshot, "Accessories");
    // The count is asked for straight after opening, without moving to the last record first.
    EXPECT_EQ(rs.GetRecordCount(), 2);
    EXPECT_EQ(rs.GetFieldValue("Name"), QVariant("Flansch"));
}

} // namespace
