// The outside rows through ODBC on PostgreSQL: every column arrives as written (ids and amounts
// above 32767, texts ending in "²", doubles, the flag), updates keep the outside Order, updates
// and deletes hit only their row, transactions roll back, names that are not plain identifiers
// never reach the SQL, and engine errors (a lost server, a text too long) throw with the
// engine's text instead of cutting or losing data.
#include "FarlinkSettings.h"
#include "OdbcRemoteRows.h"
#include "OdbcTestEnv.h"
#include "platform/db/ExternalDb.h"


using farlink::COdbcRemoteRows;
using farlink::CRemoteData;

namespace {

// Each test starts with an empty outside table in a database of its own. Rows are written through
// COdbcRemoteRows and checked through psql, which runs in another session and therefore sees
// committed data only.
class OdbcRowsTest : public COdbcTestEnv {
protected:
    // Collects what ReadRows hands to its callback, in the order it arrives; the tests index the
    // result by that order. An exception from the read passes through, so a broken read never
    // returns a partial vector.
    QVector<CRemoteData> Read(COdbcRemoteRows& rows, int sheetId)
    {
        QVector<CRemoteData> out;
        rows.ReadRows(sheetId, [&](const CRemoteData& r) { out << r; });
        return out;
    }
};

TEST_F(OdbcRowsTest, RowsArriveAsWrittenAndPsqlSeesTheSameValues)
{
    COdbcRemoteRows rows(m_dsn, kTable);
    CRemoteData big = Row(5, 2);
    big.m_TeileID = 70000;
    big.m_Amount = 40000;
    // The largest signed 32-bit value, so a narrower column or binding on the way would show.
    big.m_IsolierID = 2147483647;
    big.m_Position = QStringLiteral("Rohr 100\u00b2");
    // The quote would end a string literal if the text were pasted into the SQL, so getting it
    // back unchanged shows that it travels as data.
    big.m_Comments = QStringLiteral("Bogen 90\u00b0 \u00e4\u00f6\u00fc '; drop table pro1.y_sheet_data; --");
    big.m_Thickness = 0.98;
    big.m_Uebernahme = true;
    big.m_Order = 4;
    // Row ids go in as 3, 2, 1, so the ascending order expected below cannot come from the order
    // of insertion.
    rows.InsertRow(Row(5, 3));
    rows.InsertRow(big);
    rows.InsertRow(Row(5, 1));
    // Same row id as a row of sheet 5: the counts come out right only if they go by sheet id.
    rows.InsertRow(Row(6, 1));
    EXPECT_EQ(rows.CountRows(5), 3);
    EXPECT_EQ(rows.CountRows(6), 1);
    EXPECT_EQ(rows.CountRows(7), 0);

    const QVector<CRemoteData> read = Read(rows, 5);
    ASSERT_EQ(read.size(), 3);
    const CRemoteData expected[] = {Row(5, 1), big, Row(5, 3)};   // in RowID order
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(farlink::SameRow(read[i], expected[i])) << i;
        EXPECT_EQ(read[i].m_Firma, "7");
        EXPECT_EQ(read[i].m_Uebernahme, expected[i].m_Uebernahme) << i;
        // Compared on its own because SameRow passes over the order: the update test below gets
        // true from it with 9 against 1.
        EXPECT_EQ(read[i].m_Order, expected[i].m_Order);
    }
    EXPECT_EQ(read[1].m_Position, QStringLiteral("Rohr 100\u00b2"));

    // In SQL a null operand makes the whole || chain null, so this also shows that none of the
    // eight columns was stored as null.
    EXPECT_EQ(m_pg->PsqlValue("select teileid || '|' || amount || '|' || isolierid || '|' || position || '|' || "
                              "thickness || '|' || uebernahme || '|' || firma || '|' || \"order\" "
                              "from pro1.y_sheet_data where sheetid = 5 and rowid = 2")
                  .toStdString(),
              QStringLiteral("70000|40000|2147483647|Rohr 100\u00b2|0.98|true|7|4").toStdString());
    EXPECT_EQ(m_pg->PsqlValue("select comments from pro1.y_sheet_data where sheetid = 5 and rowid = 2"), big.m_Comments);
    // The three rows straight from Row() must hold a real false; a null would not match the
    // comparison and would not be counted.
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from pro1.y_sheet_data where uebernahme = false"), "3");
}

TEST_F(OdbcRowsTest, UpdateAndDeleteHitOnlyTheirRowsAndKeepTheOutsideOrder)
{
    COdbcRemoteRows rows(m_dsn, kTable);
    for (int id = 1; id <= 3; ++id)
        rows.InsertRow(Row(5, id));
    // Shares row id 2 with the row updated below. An update keyed by row id alone would turn its
    // amount from 2 into 33.
    rows.InsertRow(Row(6, 2));
    ASSERT_TRUE(m_pg->Psql("update pro1.y_sheet_data set \"order\" = 9 where rowid = 2"));

    CRemoteData changed = Row(5, 2);
    changed.m_Amount = 33;
    // m_M counts from 0 and the columns from 1, so index 13 is column m14.
    changed.m_M[13] = QStringLiteral("2000");
    changed.m_Aux3 = QStringLiteral("KS0310022");
    changed.m_Order = 1;   // an update keeps the outside order
    rows.UpdateRow(changed);
    EXPECT_EQ(m_pg->PsqlValue("select amount || '|' || m14 || '|' || aux3 || '|' || \"order\" from pro1.y_sheet_data "
                              "where sheetid = 5 and rowid = 2"),
              "33|2000|KS0310022|9");
    EXPECT_EQ(m_pg->PsqlValue("select amount from pro1.y_sheet_data where sheetid = 6 and rowid = 2"), "2");
    const QVector<CRemoteData> read = Read(rows, 5);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[1].m_Order, 9);
    EXPECT_TRUE(farlink::SameRow(read[1], changed));

    rows.DeleteRow(5, 1);
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(sheetid || '/' || rowid, ',' order by sheetid, rowid) from pro1.y_sheet_data"),
              "5/2,5/3,6/2");
    rows.DeleteRows(5);
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(sheetid || '/' || rowid, ',') from pro1.y_sheet_data"), "6/2");
}

TEST_F(OdbcRowsTest, TransactionRollsBackAndCommits)
{
    COdbcRemoteRows rows(m_dsn, kTable);
    // Inserted with no transaction open, so it is committed at once and outlives the rollback
    // below.
    rows.InsertRow(Row(5, 1));
    rows.BeginTrans();
    rows.DeleteRows(5);
    rows.InsertRow(Row(5, 2));
    // The delete is still uncommitted, so the psql session goes on seeing row 1.
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from pro1.y_sheet_data where rowid = 1"), "1");
    rows.Rollback();
    rows.Rollback();   // nothing open: no throw
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(rowid::text, ',') from pro1.y_sheet_data"), "1");

    rows.BeginTrans();
    rows.DeleteRows(5);
    rows.InsertRow(Row(5, 2));
    rows.CommitTrans();
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(rowid::text, ',') from pro1.y_sheet_data"), "2");
}

TEST_F(OdbcRowsTest, TableNamesMustBePlainIdentifiers)
{
    struct Case {
        const char* table;
        bool valid;
    };
    const Case cases[] = {{"pro1.Y_Sheet_Data", true},  {"y_sheet_data", true},       {"_s.t1", true},
                          {"", false},                  {"pro1.", false},            {".t", false},
                          {"a.b.c", false},             {"1pro.t", false},           {"pro1.y_sheet_data;drop", false},
                          {"\"pro1\".t", false},        {"pro1 .t", false},          {"t--", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(farlink::CInstallSettings::IsValidTable(c.table), c.valid) << c.table;
        // The constructor itself must throw, and with InvalidPath: OdbcCallFailed would mean that
        // the name had got as far as the engine.
        if (!c.valid)
            EXPECT_EQ(ErrorCode([&] { COdbcRemoteRows rows(m_dsn, c.table); }), CDbException::InvalidPath) << c.table;
    }
    // A table the data source does not have: the engine says so.
    COdbcRemoteRows missing(m_dsn, "pro1.no_such_table");
    // Constructing with a well-formed name does not look for the table; the error comes with the
    // first query.
    QString text;
    EXPECT_EQ(ErrorCode([&] { missing.CountRows(5); }, &text), CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("no_such_table")) << text.toStdString();
    // And an unknown data source when connecting.
    EXPECT_EQ(ErrorCode([&] { COdbcRemoteRows rows("no_such_source", kTable); }), CExternalDb::OdbcCallFailed);
}

TEST_F(OdbcRowsTest, EngineErrorsThrowInsteadOfCuttingOrLosingData)
{
    COdbcRemoteRows rows(m_dsn, kTable);
    CRemoteData tooLong = Row(5, 1);
    // One character over what the column takes.
    tooLong.m_Comments = QString(256, QLatin1Char('x'));
    QString text;
    EXPECT_EQ(ErrorCode([&] { rows.InsertRow(tooLong); }, &text), CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("too long")) << text.toStdString();
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from pro1.y_sheet_data"), "0");
    // 255 two-byte characters make 510 bytes in UTF-8, so the limit counts characters, not bytes.
    // The same object also has to work on after the refused insert.
    tooLong.m_Comments = QString(255, QChar(0x00fc));
    rows.InsertRow(tooLong);
    EXPECT_EQ(m_pg->PsqlValue("select length(comments) from pro1.y_sheet_data"), "255");

    // A read the engine breaks off: a view whose third row fails.
    ASSERT_TRUE(m_pg->Psql("create view pro1.broken as select \"order\", teileid / (rowid - 3) as teileid, position, "
                           "amount, v1id, v2id, v3id, thickness, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, "
                           "m13, m14, comments, area, gruppe, isolierid, stat, type, groessteseite, category, sheetid, "
                           "rowid, firma, uebernahme, cutouts, fertigungsart, abrechtyp, aux3 from pro1.y_sheet_data"));
    // With row 1 from above the view divides by -2, -1, 0 and 1, so row 3 fails after two good
    // ones.
    rows.InsertRow(Row(5, 2));
    rows.InsertRow(Row(5, 3));
    rows.InsertRow(Row(5, 4));
    COdbcRemoteRows broken(m_dsn, "pro1.broken");
    // The failure must leave ReadRows as an exception; ending quietly would make a partial sheet
    // look complete.
    EXPECT_EQ(ErrorCode([&] { broken.ReadRows(5, [](const CRemoteData&) {}); }, &text), CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("division by zero")) << text.toStdString();
}

TEST_F(OdbcRowsTest, LostServerThrowsAndRollbackStaysQuiet)
{
    // A server of the test's own, because stopping the shared one would take it away from the
    // other tests.
    CPgServer own;
    ASSERT_TRUE(own.StartInTemporaryFolder()) << own.Error().toStdString();
    CPgTestDatabase pg(own);
    QString err;
    ASSERT_TRUE(CreateOutsideTable(pg, &err)) << err.toStdString();
    ASSERT_TRUE(pg.WriteOdbcIni(Dir(), QString(), &err)) << err.toStdString();

    COdbcRemoteRows rows(pg.Name(), kTable);
    // Left open on purpose, so that the rollback below has a transaction to undo on a dead
    // connection.
    rows.BeginTrans();
    rows.InsertRow(Row(5, 1));
    ASSERT_TRUE(own.Stop());
    QString text;
    EXPECT_EQ(ErrorCode([&] { rows.InsertRow(Row(5, 2)); }, &text), CExternalDb::OdbcCallFailed);
    EXPECT_FALSE(text.isEmpty());
    // Called outside ErrorCode, so an exception from it would fail the test.
    rows.Rollback();
    // Any error will do here; what must not happen is a count returned as if the sheet had been
    // read.
    EXPECT_NE(ErrorCode([&] { rows.CountRows(5); }), 0);
}

} // namespace
