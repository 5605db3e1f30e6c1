// Job files: export of the fixture job, the round trip into an empty and into a filled jobs
// database, the refusals of bad and foreign files (a deep one and one beyond the memory bound at
// once), counted values, the older value forms, and an import stopped at each of its steps.
#include "JobsTestEnv.h"
#include "jobs/JobXml.h"
#include "jobs/JobsSets.h"
#include "host/ProgressDlg.h"
#include "platform/Language.h"
#include "platform/ProgramState.h"
#include "platform/Settings.h"
#include "platform/XmlDocument.h"
#include "support/BigJob.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

class JobXmlTest : public CJobsTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        MakeJobs();
        GetHeadlessUI()->SetRecordLimit(1000);
    }

    std::unique_ptr<CJobXml> Xml(CDbConnection& db)
    {
        auto x = std::make_unique<CJobXml>(db);
        x->m_catalogAttr = [this](const QString& name) { return m_catalog.value(name); };
        return x;
    }
    QString ExportFixtureJob()
    {
        CDbConnection db;
        OpenJobsDatabase(db, JobsPath());
        const QString file = Path("job.xml");
        EXPECT_TRUE(Xml(db)->Export({{kJob, 0}}, file, QDateTime(QDate(2024, 3, 5), QTime(10, 0))));
        return file;
    }
    QVector<int> Import(const QString& path, const QString& jobsPath, int* errors = nullptr, int progressDelay = 2000)
    {
        CDbConnection db;
        OpenJobsDatabase(db, jobsPath);
        auto x = Xml(db);
        x->m_nProgressDelay = progressDelay;
        const QVector<int> ids = x->Import(path);
        if (errors)
            *errors = x->ErrorCount();
        return ids;
    }
    static QString LastBox() { return GetHeadlessUI()->LastOf(CUiCall::Box).text; }
    static QByteArray Hash(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Every row of a table as "column=value" texts, without the given columns, in table order.
    static QStringList Rows(CDbConnection& db, const QString& sql, const QStringList& without)
    {
        const CDbRows rows = db.Select(sql);
        QStringList out;
        for (int r = 0; r < rows.Count(); ++r) {
            QStringList cells;
            for (int c = 0; c < rows.columns.size(); ++c)
                if (!without.contains(rows.columns[c], Qt::CaseInsensitive))
                    cells << rows.columns[c] + "=" + rows.Value(r, c).toString();
            out << cells.join('|');
        }
        return out;
    }
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QHash<QString, QString> m_catalog{{"Catalog Name", "Demo"}, {"Catalog Version", "7"}, {"Company Name", "Orvik"}};
};

TEST_F(JobXmlTest, ExportWritesHeaderCatalogJobSheetsAndRows)
{
    EXPECT_EQ(CJobXml::ProposedName(QDate(2024, 3, 5)), "Job-05-03-24.xml");
    const QString file = ExportFixtureJob();
    EXPECT_EQ(LastBox(), _str(1097));
    EXPECT_EQ(QProcess::execute("xmllint", {"--noout", file}), 0);

    CXmlDocument doc;
    ASSERT_TRUE(doc.Load(file));
    CXmlElement root(doc.GetRootElement());
    QStringList header;
    for (int i = 0; i < root.GetAttributeCount(); ++i)
        header << root.GetAttributeName(i);
    EXPECT_EQ(header, QStringList({"Application", "Version", "Copyright", "Company", "User", "Date"}));
    EXPECT_EQ(root.GetAttribute("Date"), "Tuesday, March 05, 2024");
    CXmlElement catalog(root.GetChild(0));
    ASSERT_EQ(catalog.GetBaseName(), "Catalog");
    ASSERT_EQ(catalog.GetAttributeCount(), 7);  // empty ones written too
    EXPECT_EQ(catalog.GetAttribute("Name"), "Demo");
    EXPECT_EQ(catalog.GetAttributeName(6), "FAX");

    ASSERT_EQ(root.GetChildCount(), 2);
    CXmlElement job(root.GetChild(1));
    EXPECT_EQ(job.GetAttribute("Job_Title"), "Test A");
    EXPECT_EQ(job.GetAttribute("Offen"), "1");  // an INTEGER column here: written as stored
    EXPECT_EQ(job.GetAttribute("Created"), "2024-03-01T08:00:00");
    EXPECT_EQ(job.GetAttribute("qmKanal"), "19");
    EXPECT_EQ(job.GetAttributeName(0), "JobID");
    ASSERT_EQ(job.GetChildCount(), 3);
    CXmlElement sheet(job.GetChild(0));
    EXPECT_EQ(sheet.GetAttribute("IsLocked"), "0");
    EXPECT_EQ(sheet.GetAttribute("Ref"), "");  // empty text: no attribute
    for (int i = 0; i < sheet.GetAttributeCount(); ++i)
        EXPECT_NE(sheet.GetAttributeName(i), "Ref");
    EXPECT_EQ(sheet.GetChildCount(), int(Count("Sheet_Data", "SheetID = ?", {kSheetA})));
}

TEST_F(JobXmlTest, SelectionRules)
{
    CDbConnection db;
    OpenJobsDatabase(db, JobsPath());
    auto x = Xml(db);
    const QString file = Path("sel.xml");
    auto sheetsIn = [&]() {
        CXmlDocument doc;
        EXPECT_TRUE(doc.Load(file));
        CXmlElement root(doc.GetRootElement());
        QStringList out;
        CXmlNodeList jobs(root.SelectNodes("Job"));
        for (int j = 0; j < jobs.GetLength(); ++j) {
            CXmlNodeList sheets(CXmlElement(jobs.GetItem(j)).SelectNodes("Sheet"));
            QStringList titles;
            for (int s = 0; s < sheets.GetLength(); ++s)
                titles << CXmlElement(sheets.GetItem(s)).GetAttribute("Sheet_Title");
            out << titles.join(',');
        }
        return out;
    };
    ASSERT_TRUE(x->Export({{kJob, 0}, {kJob, kSheetB}}, file));
    EXPECT_EQ(sheetsIn(), QStringList({"Sheet A,Sheet B,Sheet C"}));  // the job once
    ASSERT_TRUE(x->Export({{kJob, kSheetC}, {kJob, 0}, {kJob, kSheetA}, {999, 1}}, file));
    EXPECT_EQ(sheetsIn(), QStringList({"Sheet C,Sheet A"}));
    EXPECT_FALSE(x->Export({}, file));
}

TEST_F(JobXmlTest, FailedWriteKeepsTheExistingFile)
{
    CDbConnection db;
    OpenJobsDatabase(db, JobsPath());
    // A folder where nothing can be created, whoever runs the test: the file there stays as it was.
    QFile existing("/proc/version");
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    const QByteArray before = existing.readAll();
    existing.close();
    EXPECT_FALSE(Xml(db)->Export({{kJob, 0}}, existing.fileName()));
    EXPECT_TRUE(LastBox().startsWith(FormatStr(60426, existing.fileName()))) << LastBox().toStdString();
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), before);

    // Jobs that cannot be read: the box names the file and the database's reason, and a file of
    // that name stays as it was.
    const QString target = Path("Job-old.xml");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("<Root/>");
    }
    db.Execute("ALTER TABLE Sheet_Data RENAME TO Sheet_Data_Gone");
    EXPECT_FALSE(Xml(db)->Export({{kJob, 0}}, target));
    EXPECT_TRUE(LastBox().startsWith(FormatStr(10111, target + "\n"))) << LastBox().toStdString();
    EXPECT_TRUE(LastBox().contains("Sheet_Data")) << LastBox().toStdString();
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("<Root/>"));
}

TEST_F(JobXmlTest, RoundTripIntoAnEmptyDatabaseAndAgain)
{
    const QString file = ExportFixtureJob();
    const QString empty = Path("Empty.mdb");
    CDbConnection::CreateFromSql(empty, GetSchemaText("jobs.sql"));
    int errors = -1;
    const QVector<int> ids = Import(file, empty, &errors);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(LastBox(), _str(1078));

    CDbConnection back;
    back.Open(empty);
    const QStringList ignore = {"JobID", "SheetID", "RowID", "Stat", "Bearbeitet", "Modified", "Created", "Firma"};
    EXPECT_EQ(Rows(back, "SELECT * FROM Sheets ORDER BY Sheet_Title", ignore),
              Rows(Db(), "SELECT * FROM Sheets ORDER BY Sheet_Title", ignore));
    EXPECT_EQ(back.SelectValue("SELECT count(*) FROM Sheets WHERE Stat <> 0").toInt(), 0);
    const QString rowsSql = "SELECT d.* FROM Sheet_Data d JOIN Sheets s ON s.SheetID = d.SheetID ORDER BY s.Sheet_Title, d.rowid";
    EXPECT_EQ(Rows(back, rowsSql, ignore), Rows(Db(), rowsSql, ignore));
    // The ids were drawn here, in document order.
    EXPECT_EQ(back.Select("SELECT RowID FROM Sheet_Data ORDER BY RowID").Count(), int(Count("Sheet_Data")));
    // A new job is stamped now, not with the file's dates.
    EXPECT_EQ(back.SelectValue("SELECT Created FROM Jobs").toString().left(10), QDate::currentDate().toString("yyyy-MM-dd"));

    // Imported again: each sheet replaced by the file's sheet of its title.
    Import(file, empty);
    EXPECT_EQ(back.SelectValue("SELECT count(*) FROM Jobs").toInt(), 1);
    EXPECT_EQ(back.SelectValue("SELECT count(*) FROM Sheets").toInt(), 3);
    EXPECT_EQ(back.SelectValue("SELECT count(*) FROM Sheet_Data").toLongLong(), Count("Sheet_Data"));
    EXPECT_EQ(back.SelectValue("SELECT Sheets FROM Jobs").toInt(), 3);
}

TEST_F(JobXmlTest, ImportBesideProtectedAndHeldSheets)
{
    const QString file = ExportFixtureJob();
    // Sheet A is held by another workstation; B and C carry status bits.
    Exec("INSERT INTO Locks (SheetID, HWID, \"User\") VALUES (?, 'FFFF0001', 'other')",
         {kSheetA});
    Import(file, JobsPath());
    EXPECT_EQ(Count("Sheets", "JobID = ?", {kJob}), 6);
    EXPECT_EQ(Count("Sheets", "Sheet_Title = 'Sheet A'"), 2);
    Exec("DELETE FROM Locks");
    Import(file, JobsPath());
    // The first sheet of each title decides: A, free now, is replaced; the protected B is found
    // first again and one more B goes beside it.
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {kSheetA}), 0);
    EXPECT_EQ(Count("Sheets", "Sheet_Title = 'Sheet A'"), 2);
    EXPECT_EQ(Count("Sheets", "Sheet_Title = 'Sheet B'"), 3);
    EXPECT_EQ(Count("Sheets", "SheetID = ?", {kSheetB}), 1);
}

TEST_F(JobXmlTest, BadFilesChangeNothing)
{
    const QString file = ExportFixtureJob();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    m_db.reset();
    const QByteArray before = Hash(JobsPath());
    const struct {
        const char* name;
        QByteArray bytes;
        UINT message;
    } cases[] = {
        {"malformed", QByteArray(good).replace("</Job>", "</Jobs>"), 60425},
        {"truncated", good.left(good.size() / 2), 60425},
        {"doctype", "<!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + good, 60425},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Import(WriteFile("bad.xml", c.bytes), JobsPath()).isEmpty()) << c.name;
        EXPECT_TRUE(LastBox().startsWith(FormatStr(c.message, Path("bad.xml"), "").trimmed())) << c.name;
    }
    EXPECT_TRUE(Import(Path("missing.xml"), JobsPath()).isEmpty());
    EXPECT_EQ(LastBox(), FormatStr(10108, Path("missing.xml")));

    m_catalog["Catalog Version"] = "8";
    GetHeadlessUI()->QueueAnswer(IDNO);
    EXPECT_TRUE(Import(file, JobsPath()).isEmpty());
    EXPECT_EQ(LastBox(), FormatStr(10095, "Demo Version 7"));
    EXPECT_EQ(Hash(JobsPath()), before);
}

TEST_F(JobXmlTest, CountedValuesRefusedTitlesAndQuotes)
{
    Exec("INSERT INTO Jobs (JobID, Job_Title, Sheets, Offen) VALUES (3000050, 'O''Neil', 0, 1)");
    const QByteArray text =
        "<Root><Catalog Name=\"Demo\" Version=\"7\"/>"
        "<Job Job_Title=\"x.kuf\"><Sheet Sheet_Title=\"S\"/></Job>"
        "<Job Job_Title=\"a::b\"/>"
        "<Job Job_Title=\"O'Neil\" Kunde1=\"not taken\"><Sheet Sheet_Title=\"Q\"/></Job>"
        "<Job Job_Title=\"Neu\" Kunde1=\"K\" Newer=\"1\" LfdNr=\"zwei\">"
        "<Sheet Sheet_Title=\"One\" Liefertermin=\"05.03.24\" qmKanal=\"1.500000\"><Row TeileID=\"5\" Label=\"L&amp;1\" Amount=\"2\"/></Sheet>"
        "</Job></Root>";
    int errors = 0;
    const QVector<int> ids = Import(WriteFile("j.xml", text), JobsPath(), &errors);
    EXPECT_EQ(errors, 4);  // two titles, an unknown column, a value of the wrong kind
    EXPECT_EQ(LastBox(), FormatStr(1075, 4));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], 3000050);
    EXPECT_EQ(Count("Jobs", "Job_Title = ?", {"x.kuf"}), 0);
    EXPECT_EQ(Count("Jobs", "Job_Title = ?", {"O'Neil"}), 1);
    EXPECT_TRUE(Value("SELECT Kunde1 FROM Jobs WHERE JobID = 3000050").toString().isEmpty());  // the record stays
    EXPECT_EQ(Count("Sheets", "JobID = 3000050 AND Sheet_Title = 'Q'"), 1);
    EXPECT_EQ(Count("Jobs", "Job_Title = 'Neu' AND Kunde1 = 'K'"), 1);
    EXPECT_EQ(Value("SELECT Liefertermin FROM Sheets WHERE Sheet_Title = 'One'").toString().left(10), "2024-03-05");
    EXPECT_EQ(Value("SELECT Label FROM Sheet_Data WHERE TeileID = 5 AND Amount = 2").toString(), "L&1");

    // No Job element: nothing imported, no errors.
    EXPECT_TRUE(Import(WriteFile("e.xml", "<Root><Catalog Name=\"Demo\" Version=\"7\"/></Root>"), JobsPath()).isEmpty());
    EXPECT_EQ(LastBox(), _str(1078));
}

// A new job keeps what the new-record operation gives it: the file's id, dates, measurement
// scheme, open flag, signature, sheet count and sums are not taken.
TEST_F(JobXmlTest, ANewJobKeepsTheValuesItsNewRecordGets)
{
    const QByteArray text =
        "<Root><Catalog Name=\"Demo\" Version=\"7\"/>"
        "<Job JobID=\"77\" Job_Title=\"Frisch\" Created=\"2001-02-03T04:05:06\" Modified=\"2001-02-03T04:05:06\" AufmassID=\"99\" "
        "Offen=\"0\" Signature=\"42\" Sheets=\"17\" qmKanal=\"9.5\" qmForm=\"1.5\" Kunde1=\"K\" Bemerkung=\"from the file\">"
        "<Sheet Sheet_Title=\"S\" Signature=\"42\"/></Job></Root>";
    int errors = -1;
    ASSERT_EQ(Import(WriteFile("new.xml", text), JobsPath(), &errors).size(), 1);
    EXPECT_EQ(errors, 0);
    // What a job made by CJobsSet::AddNew holds, beside it.
    {
        CJobsSet made(&Db());
        made.Open();
        made.AddNew();
        made.m_Job_Title = "Reference";
        made.Update();
    }
    const QString columns = "AufmassID, Offen, Signature";
    const CDbRows imported = Db().Select("SELECT " + columns + ", Created, Modified, JobID, Kunde1, Bemerkung FROM Jobs WHERE Job_Title = 'Frisch'");
    const CDbRows reference = Db().Select("SELECT " + columns + " FROM Jobs WHERE Job_Title = 'Reference'");
    ASSERT_EQ(imported.Count(), 1);
    for (int c = 0; c < reference.columns.size(); ++c)
        EXPECT_EQ(imported.Value(0, c), reference.Value(0, c)) << reference.columns[c].toStdString();
    EXPECT_EQ(Value("SELECT Sheets FROM Jobs WHERE Job_Title = 'Frisch'").toInt(), 1);   // the one sheet of the file
    EXPECT_NE(Value("SELECT qmKanal FROM Jobs WHERE Job_Title = 'Frisch'").toDouble(), 9.5);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_EQ(imported.Value(0, "Created").toDateTime().date().toString("yyyy-MM-dd"), today);
    EXPECT_EQ(imported.Value(0, "Modified").toDateTime().date().toString("yyyy-MM-dd"), today);
    EXPECT_NE(imported.Value(0, "JobID").toInt(), 77);
    EXPECT_EQ(imported.Value(0, "Kunde1").toString(), "K");
    EXPECT_EQ(imported.Value(0, "Bemerkung").toString(), "from the file");
}

TEST_F(JobXmlTest, FailingSheetIsRolledBackAndTheOthersImported)
{
    const QString file = ExportFixtureJob();
    // Rows of one label cannot be stored.
    const QString label = Value("SELECT Label FROM Sheet_Data WHERE SheetID = ? AND Label <> '' LIMIT 1", {kSheetA}).toString();
    ASSERT_FALSE(label.isEmpty());
    const qint64 rowsA = Count("Sheet_Data", "SheetID = ?", {kSheetA});
    Exec(QString("CREATE TRIGGER NoRow BEFORE INSERT ON Sheet_Data WHEN NEW.Label = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); END;").arg(label));
    Import(file, JobsPath());
    const auto boxes = GetHeadlessUI()->CallsOf(CUiCall::Box);
    bool sawRollback = false;
    for (const auto& b : boxes)
        sawRollback = sawRollback || b.text.startsWith(FormatStr(1413, "").trimmed());
    EXPECT_TRUE(sawRollback);
    // The old sheet A with its rows is still there; B and C were imported beside theirs.
    EXPECT_EQ(Count("Sheets", "Sheet_Title = 'Sheet A'"), 1);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kSheetA}), rowsA);
    EXPECT_EQ(Count("Sheets", "Sheet_Title = 'Sheet B'"), 2);

    // A new job whose first sheet is refused is stored all the same (it is stored with that
    // sheet's transaction), and the next sheets go there.
    const QString empty = Path("Empty.mdb");
    CDbConnection::CreateFromSql(empty, GetSchemaText("jobs.sql"));
    CDbConnection db;
    OpenJobsDatabase(db, empty);
    db.Execute(QString("CREATE TRIGGER NoRow BEFORE INSERT ON Sheet_Data WHEN NEW.Label = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); END;").arg(label));
    GetHeadlessUI()->Reset();
    GetHeadlessUI()->SetRecordLimit(1000);
    EXPECT_EQ(Import(file, empty).size(), 1);
    bool refused = false;
    for (const auto& b : GetHeadlessUI()->CallsOf(CUiCall::Box))
        refused = refused || b.text.startsWith(FormatStr(1413, "").trimmed());
    EXPECT_TRUE(refused);
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Jobs").toInt(), 1);
    EXPECT_EQ(db.SelectValue("SELECT group_concat(Sheet_Title, ',') FROM (SELECT Sheet_Title FROM Sheets ORDER BY SheetID)").toString(),
              "Sheet B,Sheet C");
    EXPECT_EQ(db.SelectValue("SELECT Sheets FROM Jobs").toInt(), 2);
}

TEST_F(JobXmlTest, ValueFormsWrittenAndRead)
{
    CDbFieldInfo date{"D", "DATETIME", EDbFieldKind::DateTime};
    const struct {
        const char* text;
        const char* expected;
    } dates[] = {{"05.03.24", "2024-03-05T00:00:00"}, {"31.12.69", "2069-12-31T00:00:00"},
                 {"01.01.70", "1970-01-01T00:00:00"}, {"2024-03-05T10:11:12", "2024-03-05T10:11:12"},
                 {"2024-03-05 10:11:12", "2024-03-05T10:11:12"}, {"05.03.2024", "2024-03-05T00:00:00"}, {"32.01.24", nullptr}, {"", nullptr}};
    for (const auto& d : dates) {
        QVariant v;
        const bool ok = CJobXml::TextValue(d.text, date, &v);
        EXPECT_EQ(ok, d.expected != nullptr) << d.text;
        if (ok)
            EXPECT_EQ(CJobXml::ValueText(v, date), d.expected) << d.text;
    }
    const CDbFieldInfo dbl{"X", "DOUBLE", EDbFieldKind::Double};
    const CDbFieldInfo yes{"Y", "BOOLEAN", EDbFieldKind::Boolean};
    const CDbFieldInfo shrt{"S", "SMALLINT", EDbFieldKind::Short};
    const CDbFieldInfo txt{"T", "VARCHAR(3)", EDbFieldKind::Text, 3};
    EXPECT_EQ(CJobXml::ValueText(0.1 + 0.2, dbl), "0.30000000000000004");
    EXPECT_EQ(CJobXml::ValueText(QVariant(float(1.1f)), CDbFieldInfo{"F", "FLOAT", EDbFieldKind::Single}), "1.1");
    const struct {
        CDbFieldInfo field;
        const char* text;
        QVariant expected;  // invalid: refused
    } reads[] = {{dbl, "1.500000", 1.5}, {dbl, "1,5", 1.5}, {yes, "-1", true}, {yes, "1", true},
                 {yes, "0", false}, {yes, "ja", QVariant()}, {shrt, "40000", QVariant()}, {shrt, "-3", qint64(-3)},
                 {shrt, "2.000000", QVariant()}, {txt, "abcd", QVariant()}, {txt, "abc", "abc"}};
    for (const auto& r : reads) {
        QVariant v;
        EXPECT_EQ(CJobXml::TextValue(r.text, r.field, &v), r.expected.isValid()) << r.text;
        if (r.expected.isValid())
            EXPECT_EQ(v, r.expected) << r.text;
    }
}


TEST_F(JobXmlTest, TenThousandRowsComeBackColumnByColumn)
{
    const QString big = Path("Big.mdb");
    CDbConnection::CreateFromSql(big, GetSchemaText("jobs.sql"));
    CDbConnection src;
    OpenJobsDatabase(src, big);
    const CBigJob job = MakeBigJob(src, 10000);
    const QString file = Path("big.xml");
    ASSERT_TRUE(Xml(src)->Export({{job.jobID, 0}}, file, QDateTime(QDate(2024, 3, 5), QTime(10, 0))));
    EXPECT_EQ(QProcess::execute("xmllint", {"--noout", "--huge", file}), 0);

    const QString empty = Path("Empty.mdb");
    CDbConnection::CreateFromSql(empty, GetSchemaText("jobs.sql"));
    int errors = -1;
    const QVector<int> ids = Import(file, empty, &errors);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(errors, 0);
    CDbConnection dst;
    OpenJobsDatabase(dst, empty);
    const QStringList ids3{"JobID", "SheetID", "RowID"};
    const QStringList before = Rows(src, "SELECT * FROM Sheet_Data ORDER BY RowID", ids3);
    const QStringList after = Rows(dst, "SELECT * FROM Sheet_Data ORDER BY RowID", ids3);
    ASSERT_EQ(after.size(), 10000);
    for (int i = 0; i < before.size(); ++i) {
        const QStringList a = after[i].split('|'), b = before[i].split('|');
        ASSERT_EQ(a.size(), b.size()) << i;
        for (int c = 0; c < a.size(); ++c)
            ASSERT_EQ(a[c].toStdString(), b[c].toStdString()) << "row " << i;
    }
    EXPECT_EQ(Rows(dst, "SELECT * FROM Sheets", {"JobID", "SheetID", "Stat", "Bearbeitet"}),
              Rows(src, "SELECT * FROM Sheets", {"JobID", "SheetID", "Stat", "Bearbeitet"}));
}

// The file: a gigabyte nested a million levels deep (its first levels written, the rest a
// hole) is refused at once by name and depth, and one that would pass the memory bound is refused
// by name and the bound; neither stores anything.
TEST_F(JobXmlTest, DeepAndLargeFilesAreRefusedAsTheyAreRead)
{
    const QString deep = Path("deep.xml");
    {
        QFile f(deep);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<g>").repeated(1000000));
        ASSERT_TRUE(f.resize(1012000110));
    }
    const qint64 jobs = Count("Jobs"), sheets = Count("Sheets");
    EXPECT_TRUE(Import(deep, JobsPath()).isEmpty());
    EXPECT_EQ(LastBox(), FormatStr(60425, deep, QString("%1 (1:%2)").arg(FormatStr(60887, CXmlDocument::kMaxDepth)).arg(3 * (CXmlDocument::kMaxDepth + 1))));

    // 10,000 rows (15 MB, every column filled) need more than a megabyte.
    const QString big = Path("Big.mdb");
    CDbConnection::CreateFromSql(big, GetSchemaText("jobs.sql"));
    CDbConnection src;
    OpenJobsDatabase(src, big);
    const QString file = Path("big.xml");
    ASSERT_TRUE(Xml(src)->Export({{MakeBigJob(src, 10000).jobID, 0}}, file));
    ASSERT_TRUE(WriteMachineInt("Config", "XML Memory", 1));
    EXPECT_TRUE(Import(file, JobsPath()).isEmpty());
    EXPECT_TRUE(LastBox().startsWith(FormatStr(60425, file, FormatStr(61180, 1)))) << LastBox().toStdString();
    EXPECT_EQ(Count("Jobs"), jobs);
    EXPECT_EQ(Count("Sheets"), sheets);
    // Within the bound it is read.
    ASSERT_TRUE(WriteMachineInt("Config", "XML Memory", 128));
    EXPECT_EQ(Import(file, JobsPath()).size(), 1) << LastBox().toStdString();
    EXPECT_EQ(Count("Sheets"), sheets + 1);
    RemoveMachineValue("Config", "XML Memory");
}

// An import stopped at each of its steps (Esc in its progress window, counted by the polls of the
// stop): while the file is read nothing is stored; among the rows the sheets stored before stay
// and the sheet being stored is rolled back; a job the import made goes when none of its sheets
// was stored. The box says which. SIGTERM stops it as Esc does.
TEST_F(JobXmlTest, AnImportStoppedAtEachStep)
{
    const QString file = ExportFixtureJob();
    // The polls: the file's one piece, the job, sheet A and its 2 rows, B and its 2, C and its 2.
    const struct {
        int polls;   // before the stop; -1 SIGTERM before the first, -2 a click on Cancel, 100 none
        int sheets;  // stored
        QString box;
    } cases[] = {
        {-2, 0, FormatStr(61184, file)},
        {-1, 0, FormatStr(61184, file)},
        {0, 0, FormatStr(61184, file)},
        {1, 0, FormatStr(61185, file, 0)},
        {2, 0, FormatStr(61185, file, 0)},
        {3, 0, FormatStr(61185, file, 0)},
        {4, 0, FormatStr(61185, file, 0)},
        {5, 1, FormatStr(61185, file, 1)},
        {7, 1, FormatStr(61185, file, 1)},
        {8, 2, FormatStr(61185, file, 2)},
        {10, 2, FormatStr(61185, file, 2)},
        {100, 3, _str(1078)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.polls);
        const QString empty = Path(QString("Empty%1.mdb").arg(c.polls + 1));
        CDbConnection::CreateFromSql(empty, GetSchemaText("jobs.sql"));
        GetHeadlessUI()->Reset();
        GetHeadlessUI()->SetSilent(true);
        GetHeadlessUI()->SetRecordLimit(1000);
        bool clicked = false;
        if (c.polls == -2) {
            // Run by the first events the import lets through, once its window shows.
            QMetaObject::invokeMethod(qApp, [&clicked] {
                if (CProgressDlg* w = CProgressDlg::Running()) {
                    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
                    clicked = true;
                }
            }, Qt::QueuedConnection);
        } else if (c.polls < 0) {
            RequestProgramEnd();
        } else if (c.polls < 100) {
            GetHeadlessUI()->PressEscape(c.polls);
        }
        const QVector<int> ids = Import(file, empty, nullptr, 0);
        ClearProgramEndRequest();
        EXPECT_EQ(clicked, c.polls == -2);
        EXPECT_EQ(LastBox(), c.box);
        EXPECT_EQ(CProgressDlg::Running(), nullptr);   // closed before the box
        CDbConnection back;
        back.Open(empty);
        EXPECT_EQ(back.SelectValue("SELECT count(*) FROM Sheets").toInt(), c.sheets);
        EXPECT_EQ(back.SelectValue("SELECT count(*) FROM Jobs").toInt(), c.sheets ? 1 : 0);
        EXPECT_EQ(back.SelectValue("SELECT count(*) FROM Sheet_Data").toInt(), 2 * c.sheets);   // whole sheets only
        EXPECT_EQ(back.SelectValue("SELECT Sheets FROM Jobs").toInt(), c.sheets);
        EXPECT_EQ(ids.size(), c.sheets ? 1 : 0);
        // The progress showed at once (no delay asked for) with the file's name.
        bool shown = false;
        for (const CUiCall& call : GetHeadlessUI()->CallsOf(CUiCall::ProgressStart))
            shown = shown || call.text == FormatStr(61182, file);
        EXPECT_EQ(shown, c.polls != -1);
    }
    // A short import shows no progress before its second second.
    GetHeadlessUI()->Reset();
    GetHeadlessUI()->SetSilent(true);
    GetHeadlessUI()->SetRecordLimit(1000);
    const QString empty = Path("Quick.mdb");
    CDbConnection::CreateFromSql(empty, GetSchemaText("jobs.sql"));
    EXPECT_EQ(Import(file, empty).size(), 1);
    EXPECT_EQ(GetHeadlessUI()->CountOf(CUiCall::ProgressStart), 0);
}

}  // namespace
