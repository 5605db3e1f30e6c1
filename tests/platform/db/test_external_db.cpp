// The ODBC connection against the tests' PostgreSQL server: data source names that could become
// connection texts are refused before anything opens, values travel bound and arrive unchanged in
// every column type the outside tables use, prepared statements run again with new values, the
// cursor reads forward, transactions commit and roll back, and the engine's text reaches the
// caller, also when the server goes away.
#include "DbTestEnv.h"
#include "platform/db/ExternalDb.h"
#include "support/PgServer.h"


namespace {

// Each test gets a database of its own with an empty table t and a data source entry written to
// Dir(), so rows and keys left by one test cannot disturb the next.
class ExternalDbTest : public CDbTestEnv {
protected:
    void SetUp() override
    {
        CDbTestEnv::SetUp();
        m_pg = std::make_unique<CPgTestDatabase>();
        // A failed ASSERT ends SetUp and GoogleTest then skips the test body, but TearDown still
        // runs.
        ASSERT_TRUE(m_pg->IsReady()) << m_pg->Error().toStdString();
        QString err;
        ASSERT_TRUE(m_pg->WriteOdbcIni(Dir(), QString(), &err)) << err.toStdString();
        m_dsn = m_pg->Name();
        // The primary key on id is what raises the duplicate key and null value errors the tests
        // below look for. The name "order" is a reserved word in SQL and has to be quoted wherever
        // it is used.
        ASSERT_TRUE(m_pg->Psql("create table t (id integer primary key, x double precision, s varchar(255), "
                               "b boolean, \"order\" integer)",
                               nullptr, &err))
            << err.toStdString();
    }
    void TearDown() override
    {
        // The database goes before the base fixture is torn down. Left to the member's destructor,
        // it would outlive CDbTestEnv::TearDown().
        m_pg.reset();
        CDbTestEnv::TearDown();
    }

    std::unique_ptr<CPgTestDatabase> m_pg;
    QString m_dsn;   // the test database's own data source
};

TEST_F(ExternalDbTest, NamesThatAreNotPlainDataSourcesAreRefusedBeforeOpening)
{
    struct Case {
        const char* name;
        bool valid;
    };
    // Semicolon, equals sign, braces and line break could add keywords to a connection text. A dot
    // alone is no reason to refuse, as "Firma Daten-2.prod" shows, yet "jobs.dsn" is refused.
    const Case cases[] = {{"kt_dsn", true},
                          {"Firma Daten-2.prod", true},
                          {"", false},
                          {"   ", false},
                          {"x;DRIVER=/tmp/evil.so", false},
                          {"DRIVER={PostgreSQL Unicode}", false},
                          {"a=b", false},
                          {"jobs.dsn", false},
                          {"name\nDSN=other", false},
                          {"\xc3\xa4nderung", false}};
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(CExternalDb::IsValidDataSourceName(name), c.valid) << c.name;
        if (!c.valid) {
            CExternalDb db;
            // Open() has to apply the check itself. InvalidPath, not OdbcCallFailed, shows that
            // the name was turned down before the driver manager was asked.
            EXPECT_EQ(ErrorCode([&] { db.Open(name); }), CDbException::InvalidPath) << c.name;
            EXPECT_FALSE(db.IsOpen());
        }
    }
    // The letter itself is allowed, so these 129 characters are refused for their length.
    EXPECT_FALSE(CExternalDb::IsValidDataSourceName(QString(129, QLatin1Char('a'))));
}

TEST_F(ExternalDbTest, UnknownDataSourceGivesTheDriverManagersText)
{
    CExternalDb db;
    QString text;
    // This name is a plain one and passes the name check, so the error comes from the driver
    // manager's lookup.
    EXPECT_EQ(ErrorCode([&] { db.Open("no_such_source"); }, &text), CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("not found", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(db.IsOpen());
    // After a failed Open() the object stays closed, and using it gives ObjectInvalid instead of
    // an ODBC error.
    EXPECT_EQ(ErrorCode([&] { db.Execute("select 1"); }), CDbException::ObjectInvalid);
}

TEST_F(ExternalDbTest, BoundValuesArriveUnchangedInEveryColumnType)
{
    CExternalDb db;
    db.Open(m_dsn);
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetDataSourceName(), m_dsn);

    struct Row {
        int id;
        double x;
        QString s;
        bool b;
    };
    // Pasted into the statement text, this value would close the literal and delete the row
    // inserted before it. The count of 4 below would then be wrong.
    const QString evil = "'); delete from t; --";
    // 255 characters fill varchar(255) exactly but take 510 bytes in UTF-8, so a buffer measured
    // in bytes would cut the text.
    const QString longText = QString(255, QChar(0x00e4));
    // 70000 does not fit 16 bits, 1.0 / 3.0 shows a loss of digits on the way, and the null
    // QString of the last row stands for SQL NULL.
    const Row rows[] = {{70000, 0.98, QString::fromUtf8("Rohr 100\xc2\xb2"), true},
                        {-2147483647, -1.0e300, evil, false},
                        {3, 1.0 / 3.0, longText, true},
                        {4, 0.0, QString(), false}};
    CExternalStatement insert(db, "insert into t (id, x, s, b, " + db.QuoteIdentifier("order") + ") values (?, ?, ?, ?, ?)");
    for (const Row& r : rows) {
        // NULL is passed as a QVariant that has a type but no value. In Qt 6 a QVariant made from
        // a null QString is itself not null, so it could not mark the NULL.
        insert.Execute({r.id, r.x, r.s.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(r.s), r.b,
                        QVariant(QMetaType::fromType<int>())});
        EXPECT_EQ(insert.RowsAffected(), 1);
    }

    // What the server holds, seen by psql.
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from t"), "4");
    EXPECT_EQ(m_pg->PsqlValue("select s from t where id = 70000"), QString::fromUtf8("Rohr 100\xc2\xb2"));
    EXPECT_EQ(m_pg->PsqlValue("select s from t where id = -2147483647"), evil);
    // All four rows have a null "order" but just row 4 a null s. An empty string stored in place
    // of NULL would make this 0.
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from t where s is null and \"order\" is null"), "1");

    // And read back through the forward cursor, in order.
    CExternalStatement select(db, "select id, x, s, b, \"order\" from t where id <> ? order by id");
    // No row has the id 12345, so the bound condition lets all four rows through.
    select.Execute({12345});
    EXPECT_EQ(select.ColumnCount(), 5);
    EXPECT_EQ(select.ColumnName(4), "order");
    // Indices into rows, sorted by id: -2147483647, 3, 4, 70000.
    const int expectedOrder[] = {1, 2, 3, 0};
    for (int i : expectedOrder) {
        ASSERT_TRUE(select.Next());
        const Row& r = rows[i];
        EXPECT_EQ(select.Value(0).toInt(), r.id);
        // The column is called x: looking it up as "X" shows that case does not matter. The double
        // is compared exactly, without a tolerance.
        EXPECT_EQ(select.Value("X").toDouble(), r.x);
        EXPECT_EQ(select.Value("s").toString(), r.s);
        EXPECT_EQ(select.Value("s").isNull(), r.s.isNull());
        EXPECT_EQ(select.Value("b").toBool(), r.b) << r.id;
        EXPECT_TRUE(select.Value("order").isNull());
    }
    EXPECT_FALSE(select.Next());
    // The cursor is already past its last row, and an unknown column name is still reported as
    // ItemNotFound.
    EXPECT_EQ(ErrorCode([&] { select.Value("missing"); }), CDbException::ItemNotFound);
}

TEST_F(ExternalDbTest, PreparedStatementRunsAgainWithNewValues)
{
    CExternalDb db;
    db.Open(m_dsn);
    CExternalStatement insert(db, "insert into t (id, s) values (?, ?)");
    for (int i = 1; i <= 50; ++i)
        insert.Execute({i, QStringLiteral("row %1").arg(i)});
    CExternalStatement update(db, "update t set x = ? where id <= ?");
    update.Execute({2.5, 10});
    // RowsAffected() belongs to the latest run: 10 here and 20 after the next one, not 30 in
    // total.
    EXPECT_EQ(update.RowsAffected(), 10);
    update.Execute({7.0, 20});
    EXPECT_EQ(update.RowsAffected(), 20);
    EXPECT_EQ(db.Execute("delete from t where id > ?", {45}), 5);
    // The second update also overwrote the first ten rows, so ids 1 to 20 hold 7.0 and the sum is
    // 140. The rows above 20 have a null x, which sum() skips.
    EXPECT_EQ(db.SelectValue("select sum(x) from t").toDouble(), 20 * 7.0);
    EXPECT_EQ(db.SelectValue("select count(*) from t").toInt(), 45);
    // A query without a row gives an invalid QVariant, not an error.
    EXPECT_FALSE(db.SelectValue("select s from t where id = ?", {999}).isValid());

    // Ids 1 to 45 are left, so the limits 1, 10 and 46 count 0, 9 and 45 rows. Each pass reads the
    // cursor to its end before the statement runs again.
    CExternalStatement count(db, "select count(*) from t where id < ?");
    for (int limit : {1, 10, 46}) {
        count.Execute({limit});
        ASSERT_TRUE(count.Next());
        EXPECT_EQ(count.Value(0).toInt(), limit - 1);
        EXPECT_FALSE(count.Next());
    }

    // A value too many or too few is refused before anything reaches the server.
    EXPECT_EQ(ErrorCode([&] { insert.Execute({51}); }), CDbException::ParameterCount);
    EXPECT_EQ(ErrorCode([&] { insert.Execute({51, "x", 1}); }), CDbException::ParameterCount);
    // The question mark inside the literal is text, the one after it a parameter, so an empty
    // value list is too short.
    EXPECT_EQ(ErrorCode([&] { db.Execute("select s from t where s = '?' and id = ?", {}); }), CDbException::ParameterCount);
    EXPECT_EQ(db.SelectValue("select count(*) from t where id = 51").toInt(), 0);
}

TEST_F(ExternalDbTest, TransactionsCommitAndRollBack)
{
    CExternalDb db;
    db.Open(m_dsn);
    EXPECT_EQ(ErrorCode([&] { db.CommitTrans(); }), CDbException::NoTransaction);
    EXPECT_EQ(ErrorCode([&] { db.Rollback(); }), CDbException::NoTransaction);

    db.BeginTrans();
    EXPECT_TRUE(db.InTransaction());
    // The refused second BeginTrans() must leave the first transaction open. Had it ended, the
    // insert below would commit by itself and psql would see one row.
    EXPECT_EQ(ErrorCode([&] { db.BeginTrans(); }), CDbException::InvalidOperation);
    db.Execute("insert into t (id) values (?)", {1});
    // Not visible to another session before the commit.
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from t"), "0");
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from t"), "0");

    db.BeginTrans();
    db.Execute("insert into t (id) values (?)", {2});
    db.CommitTrans();
    EXPECT_EQ(m_pg->PsqlValue("select id from t"), "2");

    // Statements outside a transaction commit on their own again.
    db.Execute("insert into t (id) values (?)", {3});
    EXPECT_EQ(m_pg->PsqlValue("select count(*) from t"), "2");

    // The guard rolls back what an error left half done.
    QString text;
    EXPECT_EQ(ErrorCode(
                  [&] {
                      // The guard lives inside the lambda: the duplicate key error leaves before
                      // Commit(), and unwinding destroys the guard, which takes row 4 back with
                      // it.
                      CExternalTransaction trans(db);
                      db.Execute("insert into t (id) values (?)", {4});
                      db.Execute("insert into t (id) values (?)", {2});   // duplicate key
                      trans.Commit();
                  },
                  &text),
              CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("duplicate key", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(id::text, ',' order by id) from t"), "2,3");

    // A caller that goes on after a failed statement cannot commit the rest as if it had worked.
    db.BeginTrans();
    db.Execute("insert into t (id) values (?)", {5});
    EXPECT_NE(ErrorCode([&] { db.Execute("insert into t (id) values (?)", {3}); }), 0);
    // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error, so the
    // connection has to remember the failed statement and report its text here.
    EXPECT_EQ(ErrorCode([&] { db.CommitTrans(); }, &text), CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("duplicate key", Qt::CaseInsensitive)) << text.toStdString();
    // The refused commit has also ended the transaction. Otherwise PostgreSQL would reject the
    // select below until a rollback.
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(id::text, ',' order by id) from t"), "2,3");
    // And the connection goes on.
    EXPECT_EQ(db.SelectValue("select count(*) from t").toInt(), 2);
}

TEST_F(ExternalDbTest, EngineTextReachesTheCaller)
{
    CExternalDb db;
    db.Open(m_dsn);
    QString text;
    EXPECT_EQ(ErrorCode([&] { db.Execute("select nothing from nowhere"); }, &text), CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("nowhere")) << text.toStdString();
    // The NULL for id is bound like any value and reaches the server, where the primary key
    // refuses it.
    EXPECT_EQ(ErrorCode([&] { db.Execute("insert into t (id, x) values (?, ?)", {QVariant(QMetaType::fromType<int>()), 1.0}); },
                        &text),
              CExternalDb::OdbcCallFailed);
    EXPECT_TRUE(text.contains("null value", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(m_pg->Server().Password()));
}

TEST_F(ExternalDbTest, LostServerThrowsTheEnginesText)
{
    // A server of the test's own: this test stops it.
    CPgServer own;
    ASSERT_TRUE(own.StartInTemporaryFolder()) << own.Error().toStdString();
    {
        CPgTestDatabase pg(own);
        ASSERT_TRUE(pg.IsReady()) << pg.Error().toStdString();
        ASSERT_TRUE(pg.Psql("create table t (id integer primary key)"));
        // Dir() already holds what SetUp wrote for m_dsn; this adds the data source for the
        // database on the test's own server.
        ASSERT_TRUE(pg.WriteOdbcIni(Dir()));

        CExternalDb db;
        db.Open(pg.Name());
        // The transaction is open with one row in it when the server stops, so both the next
        // statement and the commit meet a dead connection.
        db.BeginTrans();
        db.Execute("insert into t (id) values (?)", {1});
        ASSERT_TRUE(own.Stop()) << own.Error().toStdString();
        QString text;
        EXPECT_EQ(ErrorCode([&] { db.Execute("insert into t (id) values (?)", {2}); }, &text), CExternalDb::OdbcCallFailed);
        // The wording depends on how the loss is noticed, so the test asks for some text and no
        // particular one.
        EXPECT_FALSE(text.isEmpty());
        EXPECT_NE(ErrorCode([&] { db.CommitTrans(); }), 0);
        // The commit fails, yet the object must not go on believing in a transaction that the
        // server has lost.
        EXPECT_FALSE(db.InTransaction());
    }
}

}   // namespace
