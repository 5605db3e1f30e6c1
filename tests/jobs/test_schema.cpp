// The two database files: made from data/schema on first use, their column positions, the
// one-row counter table, and the production database with the jobs file beside it.
#include "JobsTestEnv.h"
#include "jobs/UniqueIDs.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/NumbersSet.h"
#include "jobs/OrderInfo.h"
#include "jobs/ProductionSets.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

// Checks the two database files from both ends: the structure found in them after opening, and the
// rows written through connections and record sets. Tests that need data call MakeJobs, and
// MakeProd where production rows matter; the tests about creation leave those calls out, because a
// file made beforehand would hide what opening does. The expected column lists are written out by
// hand, so a change to the schema's column order has to be repeated here and in the sets that read
// by position.
class SchemaTest : public CJobsEngineTestEnv {
protected:
    // What the sqlite3 program says about a file (skips when it is not installed).
    static QString Sqlite3(const QString& file, const QString& sql)
    {
        // A program that cannot be started and one that runs longer than ten seconds both end in a
        // null string. The skip itself happens in the caller, which looks for the program first.
        QProcess p;
        p.start("sqlite3", {file, sql});
        if (!p.waitForFinished(10000))
            return QString();
        // The shell ends its answer with a newline; trimming it lets callers compare with a bare
        // word such as "delete".
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

TEST_P(SchemaTest, EmbeddedSchemaIsTheReviewedText)
{
    for (const char* name : {"jobs.sql", "prod.sql"}) {
        // Read from the source tree while the test runs, whereas GetSchemaText gives the text the
        // program carries. The comparison is exact, so a difference in spaces or line ends counts
        // too.
        QFile f(QStringLiteral(KESTRIN_SOURCE_DIR "/data/schema/") + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(GetSchemaText(name), QString::fromUtf8(f.readAll())) << name;
    }
}

TEST_P(SchemaTest, MissingFilesAreCreatedOnFirstUse)
{
    KESTRIN_FILE_ONLY("its subject is the file made on first use, its journal mode read by the sqlite3 program");
    // Precondition for the rest: if the file were already there, finding it later would prove
    // nothing about opening the set.
    ASSERT_FALSE(QFile::exists(JobsPath()));
    {
        // The inner block destroys the set before the file is looked at and, further down,
        // removed.
        CJobsSet jobs;
        jobs.Open();
        EXPECT_EQ(jobs.GetRecordCount(), 0);
    }
    ASSERT_TRUE(QFile::exists(JobsPath()));
    EXPECT_EQ(GetUniqueID(UID_SHOPNO, true), 1000);   // the counter row is there

    // The production database brings the jobs file along.
    QFile::remove(JobsPath());
    {
        // Only a production set is opened here, and the jobs file has just been removed, so its
        // return must come from opening the production database.
        CPlatesSet plates;
        plates.Open();
        EXPECT_EQ(plates.GetRecordCount(), 0);
    }
    EXPECT_TRUE(QFile::exists(ProdPath()));
    EXPECT_TRUE(QFile::exists(JobsPath()));
    for (const QString& file : {JobsPath(), ProdPath()}) {
        // GTEST_SKIP returns from the whole test, so what follows it runs only where the program
        // is installed.
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            GTEST_SKIP() << "sqlite3 is not installed";
        // Write-ahead logging is recorded in the SQLite file itself, so a second process would
        // answer "wal" if the file had been left in that mode.
        EXPECT_EQ(Sqlite3(file, "PRAGMA journal_mode"), QString("delete")) << file.toStdString();
    }
    EXPECT_TRUE(QDir(Dir()).entryList({"*.new-*"}).isEmpty());   // nothing left behind
}

TEST_P(SchemaTest, EmptyFileGetsTheSchemaAndAFileWithTablesIsKept)
{
    KESTRIN_FILE_ONLY("its subject is a file of zero bytes");
    {
        // Opening for writing creates the file, and closing it unwritten at the end of the block
        // leaves zero bytes. The file then exists without a table, so existence alone must not
        // decide whether the schema is applied.
        QFile f(JobsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    CDbConnection db;
    OpenJobsDatabase(db, JobsPath());
    EXPECT_TRUE(db.TableExists("Sheet_Data"));
    EXPECT_TRUE(db.TableExists("UniqueIDs"));
    db.Close();

    // Another structure is never altered here.
    QFile::remove(ProdPath());
    // The opposite case to the empty file: a single unrelated table is enough for the file to be
    // left as it is, even though none of the expected tables are in it.
    CDbConnection::CreateFromSql(ProdPath(), "CREATE TABLE Other (x INTEGER);");
    CDbConnection prod;
    OpenProdDatabase(prod);
    EXPECT_FALSE(prod.TableExists("Parts_Data"));
    EXPECT_TRUE(prod.TableExists("Other"));
}

TEST_P(SchemaTest, SheetDataPositions)
{
    MakeJobs();
    const QStringList expected = {
        "Order", "TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "Thickness", "M1", "M2", "M3", "M4", "M5", "M6",
        "M7", "M8", "M9", "M10", "M11", "M12", "M13", "M14", "Comments", "Area", "Units", "IsolierID", "Status", "Type",
        "AbrechTyp", "GroessteSeite", "Aux1", "Aux2", "Aux3", "Category", "SheetID", "RowID", "Cutouts", "Fertigungsart",
        "Bug1", "Bug2", "Bug3", "TagA", "TagB", "TagC", "TagD", "SumType", "Params", "ErrMsg", "AbrechGruppe", "LfdPos"};
    const QVector<CDbFieldInfo> info = Db().GetColumns("Sheet_Data");
    // An assertion, because the loop below indexes the expected list with the table's own column
    // count.
    ASSERT_EQ(info.size(), 50);
    for (int i = 0; i < info.size(); ++i)
        EXPECT_EQ(info[i].name, expected[i]) << i;
    // A SELECT * must deliver the same order as the column catalogue, since values are also
    // fetched by position. Counting from 0, Status is the 27th name and so has index 26.
    const CDbRows all = Db().Select("SELECT * FROM Sheet_Data");
    EXPECT_EQ(all.columns.indexOf("TeileID"), 1);
    EXPECT_EQ(all.columns.indexOf("Status"), 26);
}

// Each record set binds its columns in the table's order: field i of the open set is the i-th
// bound column.
TEST_P(SchemaTest, RecordSetsBindInTableOrder)
{
    MakeJobs();
    MakeProd();
    struct Case {
        const char* name;
        // A factory instead of a finished set, so that each set is built only in its own round of
        // the loop. The caller owns the pointer it returns.
        std::function<CJobsRecordset*()> make;
        QStringList columns;   // the table's columns in order
        int bound;
    };
    const Case cases[] = {
        {"Jobs", [] { return new CJobsSet; },
         {"JobID", "Job_Title", "Created", "Modified", "Sheets", "Bemerkung", "AufmassID", "Kunde1", "Kunde2", "Kunde3",
          "Kunde_PLZ", "Kunde_Ort", "Kunde_Strasse", "Kunde_Telefon", "Kunde_FAX", "Liefer1", "Liefer2", "Liefer3",
          "Liefer_PLZ", "Liefer_Ort", "Liefer_Strasse", "qmKanal", "qmForm", "Aka", "Offen", "Stueckpreise", "Signature",
          "Liefer_Telefon", "Liefer_FAX", "Firma", "LfdNr"}, 29},
        {"Sheets", [] { return new CSheetsSet; },
         {"JobID", "SheetID", "Sheet_Title", "DruckStufeID", "DichtheitsklassenID", "MaterialID", "LeitblechID", "IsLocked",
          "Zeichnung", "Bearbeiter", "Liefertermin", "Ausfuehrung", "qmForm", "qmKanal", "Anlage", "Stat", "Bearbeitet",
          "Ref", "Signature", "Firma"}, 19},
        {"Locks", [] { return new CLocksSet; }, {"HWID", "User", "SheetID"}, 3},
        {"UniqueIDs", [] { return new CNumbersSet; },
         {"JobID", "SheetID", "RowID", "InvoiceNo", "CompanyID", "AliasNo", "ShopNo", "OrderNo", "LockID"}, 9},
        {"Orders", [] { return new COrderInfo; },
         {"OrderNumber", "JobID", "SheetID", "When", "Info", "Scanned_When", "Scan_Status", "Completed"}, 8},
        {"Parts_Data", [] { return new CProductionSet; },
         {"Length", "Width", "ShopNo", "RowID", "LfdNr", "IdxBRN", "PlateID", "NestSeq", "Tag1", "Tag2", "Tag3", "Tag4",
          "Tag5", "Tag6", "Tag7", "Tag8", "Tag9", "Tag10", "Tag11", "Tag12", "Assembly", "Assembly2", "Barcode",
          "MachineID", "MaterialID", "PartType", "Pieces", "Orientation", "Flipped", "NestParam"}, 30},
        {"Frames_Data", [] { return new CUsedFramesSet; },
         {"Amount", "Length", "CutLength", "Width", "CutWidth", "FrameID", "PartType", "Special", "Corners", "ShopNo",
          "RowID", "ConnectionNo"}, 12},
        {"Plates_Data", [] { return new CUsedPlatesSet; },
         {"MaterialID", "Thickness", "Length", "CutLength", "Width", "CutWidth", "Amount", "NumNested", "ShopNo", "PlateNo",
          "PlateID", "Utilization"}, 12},
        {"Plates", [] { return new CPlatesSet; }, {"MaterialID", "Thickness", "Length", "Width", "Amount"}, 5},
        {"Accessory_Data", [] { return new CAccessoryDataSet; }, {"ShopNo", "RowID", "AccessID", "Quantity"}, 4},
        {"Cutout_Data", [] { return new CCutoutsSet; },
         {"RowID", "CutoutType", "Size1", "Size2", "MaterialID", "ShopNo", "ShapeName"}, 7},
        {"ExtFiles", [] { return new CExtFilesSet; }, {"ShopNo", "FilePath", "FileType", "FileID"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes ownership of the new set and deletes it through the base class, which therefore
        // needs a virtual destructor.
        std::unique_ptr<CJobsRecordset> set(c.make());
        set->Open();
        // A differing count ends the test here, before the loop could read past the end of either
        // list.
        ASSERT_EQ(set->GetFieldCount(), c.columns.size());
        for (int i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(set->GetFieldInfo(i).name, c.columns[i]);
    }
    // The Sheet_Data set: 47 bound, by position.
    CSheetDataSet rows;
    // Index 46 is the 47th column, Params. The three columns after it in the table, ErrMsg,
    // AbrechGruppe and LfdPos, lie outside the bound range.
    EXPECT_EQ(rows.OpenRow(3000003), 1);
    EXPECT_EQ(rows.m_Label, QString("B1"));
    EXPECT_EQ(rows.GetFieldInfo(46).name, QString("Params"));
    // Keys: plain columns counted by nobody but the counters; the production ids by the file.
    CDbConnection prod;
    OpenProdDatabase(prod);
    EXPECT_FALSE(IsAutoIncrementColumn(Db(), "Jobs", "JobID"));
    EXPECT_FALSE(IsAutoIncrementColumn(Db(), "Sheet_Data", "RowID"));
    EXPECT_TRUE(IsAutoIncrementColumn(prod, "Plates_Data", "PlateID"));
    EXPECT_TRUE(IsAutoIncrementColumn(prod, "ExtFiles", "FileID"));
}

TEST_P(SchemaTest, OneCounterRow)
{
    MakeJobs();
    // MakeJobs has already left one row, so this insert would be the second. The database itself
    // has to refuse it, because with two rows a counter would no longer have one definite value.
    EXPECT_NE(ErrorCode([&] { Exec("INSERT INTO UniqueIDs (JobID) VALUES (1)"); }), 0);
    EXPECT_EQ(Count("UniqueIDs"), 1);
}

// The production database sees the jobs tables unqualified, and one transaction spans both.
TEST_P(SchemaTest, ProductionWithJobsBeside)
{
    MakeJobs();
    MakeProd();
    CDbConnection prod;
    OpenProdDatabase(prod);
    // Parts_Data has no Thickness column, so the values 1.25 and 1.5 can only come from the jobs
    // side of the join. ORDER BY fixes which of them is row 0.
    const CDbRows joined = prod.Select(
        "SELECT Parts_Data.RowID, Thickness FROM Parts_Data INNER JOIN Sheet_Data ON Parts_Data.RowID = Sheet_Data.RowID "
        "ORDER BY Parts_Data.RowID");
    ASSERT_EQ(joined.Count(), 2);
    EXPECT_DOUBLE_EQ(joined.Value(0, 1).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(joined.Value(1, 1).toDouble(), 1.5);
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Orders").toInt(), 4);

    // A run's rows in both files, then a failure: neither file changes.
    const qint64 parts = prod.SelectValue("SELECT count(*) FROM Parts_Data").toLongLong();
    {
        // Both sets below are given this same connection, which puts their rows inside this
        // transaction. That is what lets one Rollback take back the part and the order together.
        CDbTransaction trans(prod);
        CProductionSet part(&prod);
        part.Open();
        part.AddNew();
        part.m_ShopNo = 1001;
        part.m_RowID = 3000001;
        part.Update();
        COrderInfo order(&prod);
        order.Open();
        order.AddNew();
        order.m_OrderNumber = 1001;
        order.m_SheetID = kSheetA;
        order.Update();
        // Inside the transaction the new order is visible as the fifth; after the rollback the
        // count must be four again.
        EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Orders").toInt(), 5);
        EXPECT_NE(ErrorCode([&] { prod.Execute("INSERT INTO Sheet_Data (SheetID, RowID) VALUES (0, 0)"); }), 0);
        trans.Rollback();
    }
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Parts_Data").toLongLong(), parts);
    EXPECT_EQ(Count("Orders"), 4);
}

// Every road that writes a date column stores "yyyy-MM-dd HH:mm:ss", also a time that carries
// milliseconds (a clock's now, or a date an older build stored with them and a road copies).
TEST_P(SchemaTest, DatesAreStoredToTheSecondOnEveryRoad)
{
    MakeJobs();
    const QDateTime at(QDate(2026, 12, 15), QTime(22, 8, 53, 619));
    // The milliseconds are written as a literal in the SQL text, not as a bound date value, so
    // they really reach the table. The road that reads a sheet and adds an order needs such a
    // stored date to start from.
    Exec("UPDATE Sheets SET Bearbeitet = '2026-12-15 22:08:53.619' WHERE SheetID = ?", {int(kSheetA)});
    struct Road {
        const char* name;
        // The cast to TEXT shows the characters as stored; a value converted to a date could hide
        // the difference in form.
        const char* read;   // the stored value as text
        std::function<void()> write;
    };
    const Road roads[] = {
        {"a statement's value", "SELECT CAST(Modified AS TEXT) FROM Jobs WHERE JobID = 3000001",
         [&] { Exec("UPDATE Jobs SET Modified = ? WHERE JobID = ?", {at, int(kJob)}); }},
        {"a record set's member", "SELECT CAST(Created AS TEXT) FROM Jobs WHERE JobID = 3000001",
         [&] {
             CJobsSet jobs;
             // ASSERT_TRUE returns only from the lambda, which must return void for it. The loop
             // then goes on and compares the value that was not rewritten.
             ASSERT_TRUE(jobs.FindJob(int(kJob)));
             jobs.Edit();
             jobs.m_Created = at;
             jobs.Update();
         }},
        {"a record set's field value", "SELECT CAST(Liefertermin AS TEXT) FROM Sheets WHERE SheetID = 3000001",
         [&] {
             CSheetsSet sheets;
             ASSERT_TRUE(sheets.FindSheet(int(kSheetA)));
             sheets.Edit();
             sheets.SetFieldValue("Liefertermin", at);
             // The qualified call runs the base class's Update directly, bypassing any override in
             // CSheetsSet, so that the value given to SetFieldValue is tested on the plain write.
             sheets.CDbRecordset::Update();
         }},
        {"a date read and written back", "SELECT CAST(\"When\" AS TEXT) FROM Orders WHERE OrderNumber = 1003",
         [&] {
             CSheetsSet sheets;
             ASSERT_TRUE(sheets.FindSheet(int(kSheetA)));
             COrderInfo orders;
             ASSERT_TRUE(orders.AddOrder(&sheets, 1003));
         }},
        {"a new job's dates", "SELECT CAST(Created AS TEXT) || ' ' || CAST(Modified AS TEXT) FROM Jobs WHERE Job_Title = 'New'",
         [&] {
             CJobsSet jobs;
             jobs.Open();
             // No date is set here, so both come from the code under test. The title is what the
             // query uses to find the row.
             jobs.AddNew();
             jobs.m_Job_Title = "New";
             jobs.Update();
         }},
    };
    // Accepts one stamp or several separated by a space, since the new job's query joins two.
    // "2026-12-15 22:08:53.619" fails, because after the seconds only a space, another stamp or
    // the end may follow.
    const QRegularExpression form(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ?)+$"));
    for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        r.write();
        const QString stored = Value(r.read).toString();
        EXPECT_TRUE(form.match(stored).hasMatch()) << stored.toStdString();
        // A new job takes its dates from the clock, so only their form can be checked. The other
        // roads start from 22:08:53.619 and must store 22:08:53: the fraction is cut off, not
        // rounded up to 54.
        if (!QByteArray(r.name).startsWith("a new job"))
            EXPECT_EQ(stored, "2026-12-15 22:08:53");
    }
}

// TEST_P only defines test patterns; they run once the suite is instantiated with its parameters,
// here the database engines.
KESTRIN_DB_ENGINES(SchemaTest);
