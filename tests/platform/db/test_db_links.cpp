// Linked tables: the production database sees the jobs table of the jobs file by its plain
// name, one session commits both files together, and no password lands in either file.
#include "DbTestEnv.h"

#include <QFileInfo>

namespace {

// Each test starts with two fresh databases and no link between them; the tests make their links
// themselves, so each controls when a link appears relative to opening the target.
class DbLinksTest : public CDbEngineTestEnv {
protected:
    void SetUp() override
    {
        CDbTestEnv::SetUp();
        m_jobs = MakeDb("Jobs.mdb", "jobs.sql");
        m_prod = MakeDb("Prod.mdb", "prod.sql");
    }
    QString m_jobs, m_prod;
};

TEST_P(DbLinksTest, SetLinkTwiceMakesOneLinkAndQueriesJoinIt)
{
    SetLink(m_prod, m_jobs, "Jobs");
    // The second call names the same table in other letters. The count of 1 below shows that link
    // names compare without regard to case.
    SetLink(m_prod, m_jobs, "jobs");
    EXPECT_EQ(GetLinks(m_prod).size(), 1);
    EXPECT_TRUE(IsLinked(m_prod, "JOBS"));
    EXPECT_FALSE(IsLinked(m_prod, "Prod"));
    // A link goes one way: the target records it, and the source file knows nothing of being
    // linked.
    EXPECT_FALSE(IsLinked(m_jobs, "Jobs"));

    CDbConnection prod;
    prod.Open(m_prod);
    const CDbRows rows = prod.Select("SELECT p.ProdID, j.Title FROM Prod p JOIN Jobs j ON j.JobID = p.JobID ORDER BY p.ProdID");
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.Value(0, "Title"), QVariant("Halle 3"));
    EXPECT_EQ(rows.Value(1, "Title"), QVariant("Lager Nord"));
    EXPECT_TRUE(prod.TableExists("Jobs"));
    EXPECT_TRUE(prod.GetTableNames().contains("Jobs"));
    EXPECT_TRUE(prod.CheckColumn("Jobs", "title"));

    // A record set over the linked table edits the jobs file.
    CDbRecordset jobs(&prod);
    // The set is opened without a sort, and the edit hits the record it stands on after opening.
    // The check by key below expects that to be JobID 1000.
    jobs.Open(CDbRecordset::dbOpenDynaset, "Jobs");
    jobs.Edit();
    jobs.SetFieldValue("Customer", "Brandt & Sohn");
    jobs.Update();
    // This connection opens the jobs file itself, not through the link, so the value it finds must
    // have been written into the source.
    CDbConnection direct;
    direct.Open(m_jobs);
    EXPECT_EQ(direct.SelectValue("SELECT Customer FROM Jobs WHERE JobID = 1000"), QVariant("Brandt & Sohn"));
}

TEST_P(DbLinksTest, OneTransactionCommitsOrRollsBackBothFiles)
{
    SetLink(m_prod, m_jobs, "Jobs");
    CDbConnection prod;
    prod.Open(m_prod);
    {
        // The block ends without Commit, so the destructor undoes both inserts. Job 1002 and
        // product 3 must both be missing below.
        CDbTransaction t(prod);
        prod.Execute("INSERT INTO Jobs (JobID, Title) VALUES (1002, 'Dach')");
        prod.Execute("INSERT INTO Prod (ProdID, JobID, Sheets) VALUES (3, 1002, 1)");
    }   // rolled back
    {
        CDbTransaction t(prod);
        prod.Execute("INSERT INTO Jobs (JobID, Title) VALUES (1003, 'Keller')");
        prod.Execute("INSERT INTO Prod (ProdID, JobID, Sheets) VALUES (4, 1003, 2)");
        // Job 1003 and product 4 went to different files, and this one Commit has to keep both.
        t.Commit();
    }
    prod.Close();
    // Read back through fresh handles.
    CDbConnection jobs;
    jobs.Open(m_jobs);
    EXPECT_EQ(Joined(jobs, "SELECT JobID FROM Jobs ORDER BY JobID"),
              QString("1000,1001,1003"));
    CDbConnection prod2;
    prod2.Open(m_prod);
    EXPECT_EQ(Joined(prod2, "SELECT ProdID FROM Prod ORDER BY ProdID"),
              QString("1,2,4"));
}

TEST_P(DbLinksTest, AMissingSourceFailsOnlyTheQueriesOnIt)
{
    KESTRIN_FILE_ONLY("its subject is a source file removed from the disk");
    SetLink(m_prod, m_jobs, "Jobs");
    // The link is made while the source still exists, because SetLink makes none for a missing
    // source. Only then is the file taken away.
    ASSERT_TRUE(QFile::remove(m_jobs));
    CDbConnection prod;
    prod.Open(m_prod);   // the target still opens
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Prod").toInt(), 2);
    EXPECT_EQ(ErrorCode([&] { prod.Select("SELECT * FROM Jobs"); }), CDbException::TableNotFound);
    EXPECT_EQ(ErrorCode([&] { prod.Select("SELECT * FROM Prod JOIN Jobs USING (JobID)"); }), CDbException::TableNotFound);
    EXPECT_FALSE(QFileInfo::exists(m_jobs));   // not created by the attempt
}

TEST_P(DbLinksTest, FailuresMakeNoLinkAndOnlyATargetThatCannotOpenThrows)
{
    // These three calls must return without throwing, as an exception here would end the test.
    // What they leave behind is checked afterwards: no link and no new file.
    SetLink(m_prod, Path("Nosuch.mdb"), "Jobs");        // source missing
    SetLink(m_prod, m_jobs, "Invoices");                 // table missing in the source
    SetLink(m_prod, m_jobs, "Prod");                     // the target holds the table itself
    EXPECT_TRUE(GetLinks(m_prod).isEmpty());
    EXPECT_FALSE(IsLinked(m_prod, "Jobs"));
    EXPECT_FALSE(IsLinked(m_prod, "Invoices"));
    EXPECT_FALSE(QFileInfo::exists(Path("Nosuch.mdb")));
    // A missing target is the one failure reported by an exception, since there is no database
    // that could hold the link.
    EXPECT_EQ(ErrorCode([&] { SetLink(Path("Missing.mdb"), m_jobs, "Jobs"); }), CDbException::FileNotFound);
    EXPECT_FALSE(QFileInfo::exists(Path("Missing.mdb")));

    // A link set while the target is open attaches at once; a table the target later gets
    // itself is reported instead of resolved by attach order.
    CDbConnection prod;
    prod.Open(m_prod);
    SetLink(m_prod, m_jobs, "Jobs");
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Jobs").toInt(), 2);
    // The new table lands in the production file itself, so the name Jobs now stands for two
    // tables and a query on it is refused.
    prod.Execute("CREATE TABLE Jobs (JobID INTEGER PRIMARY KEY)");
    EXPECT_EQ(ErrorCode([&] { prod.Select("SELECT * FROM Jobs"); }), CDbException::AmbiguousTable);
}

TEST_P(DbLinksTest, NoPasswordIsWrittenIntoEitherFile)
{
    KESTRIN_FILE_ONLY("it reads the bytes of the files");
    const QByteArray password = "Kx9-geheim-4711";
    {
        CDbConnection prod;
        // The password is part of the open session while the link is made and both files are
        // written. The block then closes the session before the bytes are read.
        prod.Open(m_prod, false, ";PWD=" + QString::fromLatin1(password));
        SetLink(m_prod, m_jobs, "Jobs");
        prod.Execute("UPDATE Jobs SET Title = ? WHERE JobID = 1000", {"Halle 4"});
        prod.Execute("INSERT INTO Prod (ProdID, JobID) VALUES (5, 1000)");
    }
    for (const QString& path : {m_prod, m_jobs}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(password)) << path.toStdString();
        EXPECT_FALSE(bytes.contains("PWD")) << path.toStdString();
        // A lower-cased copy, here kx9-geheim-4711, would slip past the exact search above.
        EXPECT_FALSE(bytes.contains(QString::fromLatin1(password).toUtf8().toLower()));
    }
    CDbConnection jobs;
    jobs.Open(m_jobs);
    // The new title shows that the search ran over a jobs file this session had really written.
    EXPECT_EQ(jobs.SelectValue("SELECT Title FROM Jobs WHERE JobID = 1000"), QVariant("Halle 4"));
}

KESTRIN_DB_ENGINES(DbLinksTest);

} // namespace
