// Reading rows one at a time (CDbConnection::SelectEach), on both engines: the columns with their
// kinds come before the first row (and without any row), each row is handed over as the engine
// read it and types as Select types it, and a reader that throws ends the query without
// leaving the connection unusable.
#include "DbTestEnv.h"

#include <stdexcept>

namespace {

const char* const kSelectEachSchema =
    "CREATE TABLE Reihen (ID INTEGER PRIMARY KEY, Zahl INTEGER, Real DOUBLE, Notiz TEXT, Daten BLOB);\n";

// Keeps what it is handed: the columns, and each row typed by them.
class CSelectEachRecorder : public CDbRowReader {
public:
    void Columns(const QStringList& names, const QVector<EDbFieldKind>& kinds) override
    {
        ++columnCalls;
        columnsBeforeRows = rows.isEmpty();
        this->names = names;
        this->kinds = kinds;
    }
    void Row(CDbPackedRows::CCursor values) override
    {
        if (throwAt >= 0 && rows.size() == throwAt)
            throw std::runtime_error("the reader gives up");
        QVariantList row;
        for (EDbFieldKind kind : kinds)
            row.append(DbTypedValue(values.Next(), kind));
        rows.append(row);
    }

    int columnCalls = 0;
    bool columnsBeforeRows = false;
    int throwAt = -1;
    QStringList names;
    QVector<EDbFieldKind> kinds;
    QVector<QVariantList> rows;
};

class DbSelectEachTest : public CDbEngineSchemaTestEnv {
protected:
    DbSelectEachTest() : CDbEngineSchemaTestEnv(kSelectEachSchema) {}

    void AddRows(int count)
    {
        CDbTransaction trans(m_db);
        for (int i = 1; i <= count; ++i)
            m_db.Execute("INSERT INTO Reihen (ID, Zahl, Real, Notiz, Daten) VALUES (?, ?, ?, ?, ?)",
                         {i, i % 3 ? QVariant(qint64(i) << 33) : QVariant(), i / 4.0,
                          i % 2 ? QVariant(QString::fromUtf8("Ä%1").arg(i)) : QVariant(QString("")),
                          QByteArray("a\0b", 3)});
        trans.Commit();
    }
};

TEST_P(DbSelectEachTest, RowsAreHandedOverAsSelectTypesThem)
{
    AddRows(50);
    const QString sql = "SELECT ID, Zahl, Real, Notiz, Daten, Zahl + 1 AS Mehr FROM Reihen WHERE ID > ? ORDER BY ID";
    CSelectEachRecorder reader;
    m_db.SelectEach(sql, {10}, reader);
    EXPECT_EQ(reader.columnCalls, 1);
    EXPECT_TRUE(reader.columnsBeforeRows);
    EXPECT_EQ(reader.names, QStringList({"ID", "Zahl", "Real", "Notiz", "Daten", "Mehr"}));
    ASSERT_EQ(reader.kinds.size(), 6);
    EXPECT_EQ(reader.kinds[1], EDbFieldKind::Long);
    EXPECT_EQ(reader.kinds[3], EDbFieldKind::Text);
    EXPECT_EQ(reader.kinds[5], EDbFieldKind::Unknown);   // an expression keeps the engine's value

    const CDbRows typed = m_db.Select(sql, {10});
    ASSERT_EQ(reader.rows.size(), 40);
    ASSERT_EQ(typed.Count(), 40);
    for (int r = 0; r < typed.Count(); ++r)
        for (int c = 0; c < typed.columns.size(); ++c) {
            const QVariant a = reader.rows[r].value(c), b = typed.Value(r, c);
            EXPECT_EQ(a.typeId(), b.typeId()) << r << " " << c;
            EXPECT_EQ(a, b) << r << " " << c;
        }
    EXPECT_EQ(typed.Value(0, "Notiz").toString(), QString::fromUtf8("Ä11"));
    EXPECT_TRUE(typed.Value(1, "Notiz").toString().isEmpty());
    EXPECT_FALSE(typed.Value(1, "Notiz").isNull());
    EXPECT_EQ(typed.Value(0, "Zahl").toLongLong(), qint64(11) << 33);
    EXPECT_EQ(typed.Value(0, "Daten").toByteArray(), QByteArray("a\0b", 3));
}

TEST_P(DbSelectEachTest, ColumnsComeWithoutRows)
{
    CSelectEachRecorder reader;
    m_db.SelectEach("SELECT ID, Notiz FROM Reihen WHERE ID < 0", {}, reader);
    EXPECT_EQ(reader.columnCalls, 1);
    EXPECT_EQ(reader.names, QStringList({"ID", "Notiz"}));
    EXPECT_TRUE(reader.rows.isEmpty());
}

TEST_P(DbSelectEachTest, AReaderThatThrowsLeavesTheConnectionUsable)
{
    AddRows(20);
    const QString sql = "SELECT ID, Notiz FROM Reihen ORDER BY ID";
    CSelectEachRecorder reader;
    reader.throwAt = 5;
    EXPECT_THROW(m_db.SelectEach(sql, {}, reader), std::runtime_error);
    EXPECT_EQ(reader.rows.size(), 5);
    // The same statement and writes run again.
    CSelectEachRecorder again;
    m_db.SelectEach(sql, {}, again);
    EXPECT_EQ(again.rows.size(), 20);
    m_db.Execute("DELETE FROM Reihen WHERE ID > 10");
    EXPECT_EQ(m_db.SelectValue("SELECT count(*) FROM Reihen").toInt(), 10);
    // A statement that fails throws the database's error and hands over nothing.
    CSelectEachRecorder none;
    EXPECT_THROW(m_db.SelectEach("SELECT Nichts FROM Reihen", {}, none), CDbException);
    EXPECT_TRUE(none.rows.isEmpty());
}

KESTRIN_DB_ENGINES(DbSelectEachTest);

} // namespace
