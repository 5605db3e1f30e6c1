// The structure upgrade at the catalogue's opening, as a shop meets it, on files and on the
// server: a jobs database that holds only another program's tables, a production table made
// again, and a jobs database that lost indexes, its trigger and its counter row are upgraded
// with the question's default (OK, backup ticked). Afterwards an outside reader (the sqlite3
// shell, psql on the server's catalogue) finds the structure a new database has, the other
// program's tables and rows as they were, New job (the road of Ctrl+N) makes a job, and a job of
// a taken id is refused.
#include "SheetTestEnv.h"
#include "common/SqliteShell.h"
#include "platform/db/DbServer.h"

namespace {

// Tables of another program in a jobs database (a shop's own, kept by every upgrade).
const char* const kForeign = "CREATE TABLE Kunden (Nr INTEGER, Name TEXT);\n"
                             "INSERT INTO Kunden VALUES (1, 'Müller'), (2, 'Lang');\n"
                             "CREATE TABLE Rechnungen (Nr INTEGER, Betrag REAL);\n"
                             "INSERT INTO Rechnungen VALUES (7, 120.5);\n";

} // namespace

class StructureUpgrade : public CSheetEngineTest {
protected:
    // Everything an outside reader lists of a database's structure but the other program's
    // tables, one line each; and the rows of UniqueIDs where the database has that table.
    QString Structure(const QString& name)
    {
        if (!OnServer())
            return SqliteShell(name, "SELECT type, name, tbl_name, sql FROM sqlite_master "
                                     "WHERE tbl_name NOT IN ('Kunden', 'Rechnungen') ORDER BY type, name");
        const QString role = DbServerRole(name);
        QString out;
        const QString sql = QString(
            "SELECT string_agg(x, E'\\n' ORDER BY x) FROM ("
            " SELECT 'index ' || tablename || ' ' || indexdef AS x FROM pg_indexes WHERE schemaname = '%1'"
            "  AND tablename NOT IN ('Kunden', 'Rechnungen')"
            " UNION ALL SELECT 'column ' || c.table_name || ' ' || c.ordinal_position || ' ' || c.column_name || ' ' || c.udt_name"
            "  || ' ' || c.is_nullable || ' ' || COALESCE(c.column_default, '-') || ' ' || c.is_identity || ' '"
            "  || COALESCE(pg_catalog.col_description(format('%I.%I', c.table_schema, c.table_name)::regclass, c.ordinal_position::int), '-')"
            "  FROM information_schema.columns c WHERE c.table_schema = '%1' AND c.table_name NOT IN ('Kunden', 'Rechnungen')"
            " UNION ALL SELECT 'constraint ' || k.conrelid::regclass || ' ' || k.conname || ' ' || pg_get_constraintdef(k.oid)"
            "  FROM pg_constraint k WHERE k.connamespace = '%1'::regnamespace"
            "  AND k.conrelid::regclass::text NOT LIKE '%%Kunden%%' AND k.conrelid::regclass::text NOT LIKE '%%Rechnungen%%'"
            " UNION ALL SELECT 'trigger ' || g.tgname FROM pg_trigger g JOIN pg_class t ON t.oid = g.tgrelid"
            "  WHERE t.relnamespace = '%1'::regnamespace AND NOT g.tgisinternal) s")
            .arg(role);
        EXPECT_TRUE(m_pg->Psql(sql, &out));
        return out;
    }
    // The count of rows of a table as the outside reader counts them.
    QString Rows(const QString& name, const QString& table)
    {
        if (!OnServer())
            return SqliteShell(name, "SELECT count(*) FROM " + table);
        return m_pg->PsqlValue(QStringLiteral("SELECT count(*) FROM %1.\"%2\"").arg(DbServerRole(name), table));
    }
    // What the outside reader says to an insert of a job of a taken id.
    QString InsertJob(const QString& name, int jobId)
    {
        if (!OnServer())
            return SqliteShell(name, QStringLiteral("INSERT INTO Jobs (JobID, Job_Title) VALUES (%1, 'Doppelt')").arg(jobId));
        QString error;
        m_pg->Psql(QStringLiteral("INSERT INTO %1.\"Jobs\" (\"JobID\", \"Job_Title\") VALUES (%2, 'Doppelt')")
                       .arg(DbServerRole(name))
                       .arg(jobId),
                   nullptr, &error);
        return error;
    }

    // A database made afresh from SQL text, the catalogue closed first (it holds the files).
    void Replace(const QString& name, const QString& sqlText)
    {
        m_dbReset();
        GetCatalog().Close();
        RemakeDb(name, sqlText);
    }

    // The catalogue opened again, as at a start, with nothing recorded as checked: the check of
    // each database runs and its upgrade question is answered with its default (OK, backup ticked).
    void OpenCatalogueAnsweringOk()
    {
        GetCatalog().Close();
        QFile::remove(Path("update.inf"));
        if (OnServer())
            for (const QString& role : {JobsPath(), ProdPath()})
                DbSetServerStructureVersion(role, QString());
        UI()->Reset();
        UI()->QueueAnswer(IDOK);
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
    }

    // The upgrade's question as it was asked.
    QString Question() const
    {
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            if (c.text.startsWith(_str(1363).section('%', 0, 0)))
                return c.text;
        return QString();
    }
};

TEST_P(StructureUpgrade, AJobsDatabaseOfAnotherProgramsTablesBecomesANewOneAndTakesNewJobs)
{
    const QString fresh = Structure(JobsPath());
    ASSERT_TRUE(fresh.contains("Jobs_JobID")) << fresh.toStdString();
    Replace(JobsPath(), kForeign);
    OpenCatalogueAnsweringOk();

    // The question named the tables; the box after it says the database is up to date but for
    // the other program's columns, which it does not use.
    const QString asked = Question();
    EXPECT_TRUE(asked.contains("Sheet_Data.RowID")) << asked.toStdString();
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1370, JobsPath()));
    EXPECT_TRUE(QFile::exists(Path("Backup_Jobs.mdb")));

    // Every table, index and trigger a new jobs database has, its counter row, and the other
    // program's tables with their rows.
    EXPECT_EQ(Structure(JobsPath()).toStdString(), fresh.toStdString());
    EXPECT_EQ(Rows(JobsPath(), "UniqueIDs"), "1");
    EXPECT_EQ(Rows(JobsPath(), "Kunden"), "2");
    EXPECT_EQ(Rows(JobsPath(), "Rechnungen"), "1");

    // New job, as Ctrl+N runs it: the job and its first sheet are made.
    auto* doc = new CJobDoc;
    docs.append(doc);
    UI()->Reset();
    UI()->QueueInput("Halle 7");
    ASSERT_TRUE(doc->OnNewDocument()) << UI()->LastOf(CUiCall::Box).text.toStdString();
    for (const CUiCall& c : UI()->Calls())
        EXPECT_FALSE(c.text.contains("UniqueIDs")) << c.text.toStdString();
    const int job = Value("SELECT JobID FROM Jobs WHERE Job_Title = 'Halle 7'").toInt();
    EXPECT_GT(job, 0);
    EXPECT_EQ(Value("SELECT count(*) FROM Sheets WHERE JobID = ?", {job}).toInt(), 1);
    m_dbReset();

    // A second job of that id is refused, as in a new database.
    const QString refused = InsertJob(JobsPath(), job);
    EXPECT_TRUE(refused.contains("UNIQUE constraint failed") || refused.contains("duplicate key")) << refused.toStdString();
    EXPECT_EQ(Rows(JobsPath(), "Jobs"), "1");
}

// What the upgrade names and makes of a table that exists: its indexes, the guard that keeps the
// counter table to one row (a file's trigger, the server's index) and its first rows, each as a
// new database has them; the shop's own rows stay.
TEST_P(StructureUpgrade, MissingIndexesGuardsAndFirstRowsAreNamedAndMade)
{
    struct Case {
        const char* what;
        const char* database;     // "Jobs.mdb" or "Prod.mdb"
        const char* damage;       // statements run on the database as the test made it
        QStringList named;        // in the upgrade's question
        int engine;               // -1 both, else the EDbEngine it applies to
    };
    const Case cases[] = {
        {"a production table dropped", "Prod.mdb", "DROP TABLE Aux_Data", {"Aux_Data.ShopNo: record not found"}, -1},
        {"indexes dropped and the counter row deleted", "Jobs.mdb",
         "DROP INDEX Jobs_JobID; DROP INDEX Sheet_Data_SheetID; DELETE FROM UniqueIDs",
         {FormatStr(61440, "Jobs", "Jobs_JobID"), FormatStr(61440, "Sheet_Data", "Sheet_Data_SheetID"),
          FormatStr(61443, "UniqueIDs")},
         -1},
        {"an index of other columns", "Jobs.mdb", "DROP INDEX Locks_SheetID; CREATE INDEX Locks_SheetID ON Locks (HWID)",
         {FormatStr(61441, "Locks", "Locks_SheetID")}, -1},
        {"the file's counter trigger dropped", "Jobs.mdb", "DROP TRIGGER UniqueIDs_OneRow",
         {FormatStr(61442, "UniqueIDs", "UniqueIDs_OneRow")}, int(EDbEngine::File)},
        {"the server's counter index dropped", "Jobs.mdb", "DROP INDEX UniqueIDs_OneRow",
         {FormatStr(61440, "UniqueIDs", "UniqueIDs_OneRow")}, int(EDbEngine::Server)},
    };
    for (const Case& c : cases) {
        if (c.engine >= 0 && c.engine != int(GetParam()))
            continue;
        SCOPED_TRACE(c.what);
        const bool jobs = QString(c.database) == "Jobs.mdb";
        const QString name = jobs ? JobsPath() : ProdPath();
        const QString rows = Rows(name, jobs ? "Sheet_Data" : "Plates");
        const QString fresh = Structure(name);
        m_dbReset();
        GetCatalog().Close();
        {
            CDbConnection db;
            db.Open(name);
            for (const QString& s : QString(c.damage).split("; "))
                db.Execute(s);
        }
        ASSERT_NE(Structure(name), fresh);
        OpenCatalogueAnsweringOk();
        const QString asked = Question();
        for (const QString& n : c.named)
            EXPECT_TRUE(asked.contains(n)) << n.toStdString() << " in " << asked.toStdString();
        EXPECT_EQ(Structure(name).toStdString(), fresh.toStdString());
        EXPECT_EQ(Rows(name, jobs ? "Sheet_Data" : "Plates"), rows);
    }
    // The counter row came back, and stays the only one: New job makes a job, and the outside
    // reader's second counter row is refused.
    auto* doc = new CJobDoc;
    docs.append(doc);
    UI()->QueueInput("Halle 8");
    EXPECT_TRUE(doc->OnNewDocument()) << UI()->LastOf(CUiCall::Box).text.toStdString();
    m_dbReset();
    if (OnServer()) {
        QString error;
        EXPECT_FALSE(m_pg->Psql("INSERT INTO jobs.\"UniqueIDs\" DEFAULT VALUES", nullptr, &error));
        EXPECT_TRUE(error.contains("UniqueIDs_OneRow")) << error.toStdString();
    } else {
        EXPECT_TRUE(SqliteShell(JobsPath(), "INSERT INTO UniqueIDs DEFAULT VALUES").contains("exactly one row"));
    }
    EXPECT_EQ(Rows(JobsPath(), "UniqueIDs"), "1");
}

KESTRIN_DB_ENGINES(StructureUpgrade);
