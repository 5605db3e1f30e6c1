// Statements as the session keeps them: translations and prepared statements that must follow
// every change of files, links and schemas; triggers and views stored without our schema names;
// and two writers that wait for each other fairly.
#include "DbTestEnv.h"
#include "platform/db/DbSqlText.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace {

class DbStatementsTest : public CDbEngineTestEnv {
protected:
    void SetUp() override
    {
        CDbTestEnv::SetUp();
        m_jobs = MakeDb("Jobs.mdb", "jobs.sql");
        m_prod = MakeDb("Prod.mdb", "prod.sql");
    }
    QString m_jobs, m_prod;
};

// The same text run again after the thing it names changed gives the new answer, never the kept one.
TEST_P(DbStatementsTest, KeptStatementsFollowChangesBetweenTwoRuns)
{
    CDbConnection prod;
    prod.Open(m_prod);
    const QString countJobs = "SELECT count(*) FROM Jobs";
    const QString allProd = "SELECT * FROM Prod ORDER BY 1";

    // A link made between two identical statements.
    EXPECT_EQ(ErrorCode([&] { prod.SelectValue(countJobs); }), CDbException::TableNotFound);
    SetLink(m_prod, m_jobs, "Jobs");
    EXPECT_EQ(prod.SelectValue(countJobs).toInt(), 2);

    // A table of the own file that now shadows the link is found.
    prod.Execute("CREATE TABLE Jobs (JobID INTEGER PRIMARY KEY)");
    EXPECT_EQ(ErrorCode([&] { prod.SelectValue(countJobs); }), CDbException::AmbiguousTable);
    prod.Execute("DROP TABLE Jobs");
    EXPECT_EQ(prod.SelectValue(countJobs).toInt(), 2);

    // The link removed again.
    RemoveLinks(m_prod);
    EXPECT_EQ(ErrorCode([&] { prod.SelectValue(countJobs); }), CDbException::TableNotFound);

    // A table re-created with other columns, here and by another session of the process.
    EXPECT_EQ(prod.Select(allProd).columns.size(), 4);
    prod.Execute("DROP TABLE Prod");
    prod.Execute("CREATE TABLE Prod (ProdID INTEGER PRIMARY KEY, Note TEXT)");
    prod.Execute("INSERT INTO Prod VALUES (7, 'neu')");
    CDbRows rows = prod.Select(allProd);
    EXPECT_EQ(rows.columns, QStringList({"ProdID", "Note"}));
    EXPECT_EQ(rows.Value(0, "Note"), QVariant("neu"));
    std::thread([&] {
        CDbConnection other;
        other.Open(m_prod);
        other.Execute("ALTER TABLE Prod ADD COLUMN Sheets SMALLINT DEFAULT 3");
    }).join();
    rows = prod.Select(allProd);
    EXPECT_EQ(rows.columns, QStringList({"ProdID", "Note", "Sheets"}));
    EXPECT_EQ(rows.Value(0, "Sheets"), QVariant::fromValue<short>(3));

    // The file detached and attached again under another schema name.
    prod.Close();
    CDbConnection jobs;
    jobs.Open(m_jobs);
    prod.Open(m_prod);
    EXPECT_EQ(prod.Select(allProd).Count(), 1);
    EXPECT_EQ(jobs.SelectValue("SELECT count(*) FROM Jobs").toInt(), 2);
}

// A text over characters the caller owns, as a module's literal is: once the module is unloaded
// another text may lie at the same address. What the session keeps of a text never depends on
// those characters staying (kept translations over unloaded ones crashed the next look-up).
TEST_P(DbStatementsTest, TextsOverForeignCharactersAreKeptAsCopies)
{
    CDbConnection prod;
    prod.Open(m_prod);
    prod.ExecuteScript("CREATE TABLE TA (V INTEGER); CREATE TABLE TB (V INTEGER);"
                       "INSERT INTO TA VALUES (1); INSERT INTO TB VALUES (1); INSERT INTO TB VALUES (2);");
    QChar literal[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', 'c', 'o', 'u', 'n', 't', '(', '*', ')', ' ',
                       'F', 'R', 'O', 'M', ' ', 'T', 'A'};
    const auto text = [&] { return QString::fromRawData(literal, std::size(literal)); };
    for (int run = 0; run < 3; ++run)   // translated, then found kept
        EXPECT_EQ(prod.SelectValue(text()).toInt(), 1) << run;

    literal[std::size(literal) - 1] = 'B';   // another text at the same address
    EXPECT_EQ(prod.SelectValue(text()).toInt(), 2);
    literal[std::size(literal) - 1] = 'A';
    EXPECT_EQ(prod.SelectValue(text()).toInt(), 1);
    std::fill(std::begin(literal), std::end(literal), QChar('#'));   // gone
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM TA").toInt(), 1);
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM TB").toInt(), 2);
}

// A record set opened twice on a table re-created in between reads the new columns.
TEST_P(DbStatementsTest, RecordSetAfterTheTableWasRecreated)
{
    CDbConnection prod;
    prod.Open(m_prod);
    {
        CDbRecordset rs(&prod);
        rs.Open(CDbRecordset::dbOpenSnapshot, "Prod");
        EXPECT_EQ(rs.GetFieldCount(), 4);
    }
    prod.ExecuteScript("DROP TABLE Prod; CREATE TABLE Prod (ProdID INTEGER PRIMARY KEY, Done BOOLEAN);"
                       "INSERT INTO Prod VALUES (5, 1);");
    CDbRecordset rs(&prod);
    rs.Open(CDbRecordset::dbOpenSnapshot, "Prod");
    ASSERT_EQ(rs.GetFieldCount(), 2);
    EXPECT_EQ(rs.GetFieldValue("Done"), QVariant(true));
}

// Triggers and views are stored without the session's schema names, so they keep working when
// the file is attached under another name; a trigger with its body is one statement.
TEST_P(DbStatementsTest, TriggersAndViewsWorkWhenTheFileIsAttachedAgain)
{
    KESTRIN_FILE_ONLY("trigger bodies are the file engine's own language");
    {
        CDbConnection prod;
        prod.Open(m_prod);
        prod.Execute("CREATE TABLE Log (ProdID INTEGER, Event TEXT)");
        prod.Execute("CREATE TRIGGER ProdDone AFTER UPDATE OF Done ON Prod WHEN new.Done = 1 BEGIN "
                     "INSERT INTO Log (ProdID, Event) VALUES (new.ProdID, 'done'); "
                     "UPDATE Prod SET Sheets = CASE WHEN Sheets IS NULL THEN 0 ELSE Sheets END WHERE ProdID = new.ProdID; "
                     "END");
        prod.ExecuteScript("CREATE VIEW OpenProd AS SELECT ProdID, JobID FROM [Prod] WHERE Done = 0;\n"
                           "CREATE TRIGGER ProdGone AFTER DELETE ON Prod BEGIN\n"
                           "  INSERT INTO Log (ProdID, Event) VALUES (old.ProdID, 'gone');\n"
                           "END;\n");
        EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM OpenProd").toInt(), 1);
        const CDbRows stored = prod.Select("SELECT sql FROM sqlite_master WHERE type IN ('trigger', 'view')");
        ASSERT_EQ(stored.Count(), 3);
        for (const QVariantList& row : stored.rows)
            EXPECT_FALSE(row[0].toString().contains("kdb")) << row[0].toString().toStdString();
    }
    // Another file first, so Prod gets another schema name this time.
    CDbConnection jobs;
    jobs.Open(m_jobs);
    CDbConnection prod;
    prod.Open(m_prod);
    prod.Execute("UPDATE Prod SET Done = 1 WHERE ProdID = 1");
    prod.Execute("DELETE FROM Prod WHERE ProdID = 2");
    EXPECT_EQ(prod.SelectValue("SELECT group_concat(ProdID || Event, ',') FROM Log").toString(), QString("1done,2gone"));
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM OpenProd").toInt(), 0);
    prod.Execute("DROP TRIGGER ProdGone");
    prod.Execute("DROP VIEW OpenProd");
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')").toInt(), 1);
    EXPECT_FALSE(jobs.TableExists("Log"));   // everything went into the production file
}

TEST(DbSqlText, TriggerAndViewBodiesStayAsWritten)
{
    const DbTableResolver resolver = [](const QString& name, QString* schema, QString* real) {
        *schema = "own";
        *real = name;
        return true;
    };
    const struct {
        const char* in;
        const char* out;
        int statements;
    } cases[] = {
        {"CREATE TRIGGER t1 AFTER INSERT ON Prod BEGIN INSERT INTO Log VALUES (new.a); DELETE FROM [Old]; END",
         "CREATE TRIGGER \"own\".\"t1\" AFTER INSERT ON Prod BEGIN INSERT INTO Log VALUES (new.a); DELETE FROM \"Old\"; END",
         1},
        {"CREATE TRIGGER IF NOT EXISTS t1 BEFORE DELETE ON Prod BEGIN SELECT CASE WHEN 1 THEN 2 END; END; SELECT a FROM Prod",
         "CREATE TRIGGER IF NOT EXISTS \"own\".\"t1\" BEFORE DELETE ON Prod BEGIN SELECT CASE WHEN 1 THEN 2 END; END; "
         "SELECT a FROM \"own\".\"Prod\"",
         2},
        {"CREATE VIEW v AS SELECT a FROM Prod JOIN Jobs USING (JobID)",
         "CREATE VIEW \"own\".\"v\" AS SELECT a FROM Prod JOIN Jobs USING (JobID)", 1},
        {"CREATE TEMP VIEW v AS SELECT a FROM Prod", "CREATE TEMP VIEW v AS SELECT a FROM \"own\".\"Prod\"", 1},
        {"DROP VIEW IF EXISTS v; DROP TRIGGER t1", "DROP VIEW IF EXISTS \"own\".\"v\"; DROP TRIGGER \"own\".\"t1\"", 2},
    };
    for (const auto& c : cases) {
        const CSqlTranslation tr = TranslateSql(c.in, resolver, "own");
        EXPECT_EQ(tr.sql, QString(c.out)) << c.in;
        EXPECT_EQ(tr.statements, c.statements) << c.in;
        EXPECT_TRUE(tr.changesSchema) << c.in;
    }
}

// A writer that takes the lock again and again must not keep another one waiting: the engine's
// own wait backs off to polls 100 ms apart and so mostly misses the short gaps between the
// first writer's transactions; waits in short random steps catch them.
TEST_P(DbStatementsTest, AWriterInALoopDoesNotStarveAnother)
{
    MakeDbFromSql("Count.mdb", "CREATE TABLE Counter (ID INTEGER PRIMARY KEY, N INTEGER);"
                                                    "INSERT INTO Counter VALUES (1, 0), (2, 0);");
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::atomic<int> greedyFailures{0};
    std::thread greedy([&] {
        try {
            CDbConnection db;
            db.Open(Db("Count.mdb"));
            QElapsedTimer cap;
            cap.start();
            while (!stop && cap.elapsed() < 30000) {
                CDbTransaction t(db);
                db.Execute("UPDATE Counter SET N = N + 1 WHERE ID = 1");
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                t.Commit();
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        } catch (const CDbException&) {
            ++greedyFailures;
        }
    });
    while (!started)
        std::this_thread::yield();
    int done = 0;
    QString error;
    QElapsedTimer timer;
    timer.start();
    try {
        CDbConnection db;
        db.Open(Db("Count.mdb"));
        for (; done < 3; ++done) {
            CDbTransaction t(db);
            db.Execute("UPDATE Counter SET N = N + 1 WHERE ID = 2");
            t.Commit();
        }
    } catch (const CDbException& e) {
        error = e.Text();
    }
    const qint64 waited = timer.elapsed();
    stop = true;
    greedy.join();
    EXPECT_EQ(done, 3) << error.toStdString();
    EXPECT_LT(waited, TestTimeLimit(2500));   // at most 0.3 s a turn; the engine's own wait takes seconds
    EXPECT_EQ(greedyFailures.load(), 0);
    CDbConnection db;
    db.Open(Db("Count.mdb"));
    EXPECT_EQ(db.SelectValue("SELECT N FROM Counter WHERE ID = 2").toInt(), 3);
}

KESTRIN_DB_ENGINES(DbStatementsTest);

} // namespace
