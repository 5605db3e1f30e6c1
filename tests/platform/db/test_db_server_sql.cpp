// The SQL the database server gets: the translation of the callers' statements and the rendering
// of the schema scripts. Neither needs a server: the texts are compared, and the rendered tables
// are read back and compared with the files the same scripts make.
#include "DbTestEnv.h"
#include <QRegularExpression>
#include "platform/db/DbServerSchema.h"
#include "platform/db/DbSqlText.h"

#include <QDir>
#include <QHash>

namespace {

// The tables the translation cases run over, as the session would report them.
const QHash<QString, QPair<QString, CDbTableShape>>& Tables()
{
    // Keys are lower case because both resolvers look names up with toLower(). The value holds the
    // schema first, then the shape: the listed columns and the row key. Where the key is kdb_rowid
    // it is not among the listed columns, so the expansion of * leaves it out; Invoice_Data has a
    // key of its own, ItemID, which is a listed column too. Sheet_Data and UniqueIDs have a real
    // column called RowID, which must not be taken for the row key.
    static const QHash<QString, QPair<QString, CDbTableShape>> tables = {
        {"jobs", {"jobs", {{"JobID", "Job_Title", "Sheets", "Created"}, "kdb_rowid"}}},
        {"sheets", {"jobs", {{"JobID", "SheetID", "Sheet_Title", "IsLocked", "Stat"}, "kdb_rowid"}}},
        {"orders", {"jobs", {{"OrderNumber", "SheetID", "When"}, "kdb_rowid"}}},
        {"locks", {"jobs", {{"HWID", "User", "SheetID"}, "kdb_rowid"}}},
        {"uniqueids", {"jobs", {{"JobID", "RowID"}, "kdb_rowid"}}},
        {"invoice_data", {"invoices", {{"InvoiceNo", "Position", "ItemID"}, "ItemID"}}},
        {"sheet_data", {"jobs", {{"SheetID", "RowID", "Label"}, "kdb_rowid"}}},
        {"ksheetorder", {"pg_temp", {{"RowID", "Position"}, "kdb_rowid"}}},
    };
    // The map is a function-local static, so it is built on first use and the iterators taken from
    // it in the resolvers stay valid.
    return tables;
}

// Gives the spelling the table was defined with, which the lower-case keys of Tables() cannot
// supply: "jobs" and "JOBS" both become "Jobs". KSheetOrder is not in the list, so its name comes
// back as the statement wrote it. A table added to Tables() needs an entry here too if a case
// writes it in another spelling.
QString RealName(const QString& name)
{
    static const QStringList names = {"Jobs", "Sheets", "Orders", "Locks", "UniqueIDs", "Invoice_Data", "Sheet_Data"};
    for (const QString& n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return name;
}

// Translates one statement for the server with Tables() standing in for the session. A refusal
// leaves as the exception TranslateSql throws, which RefusedForms relies on.
QString ServerText(const QString& sql)
{
    // Returning false means the name is no known table. The translation then leaves a common table
    // expression such as x bare, while the new view Kept gets the default schema "jobs" passed in
    // the call below.
    const DbTableResolver resolver = [](const QString& name, QString* schema, QString* real) {
        const auto it = Tables().constFind(name.toLower());
        if (it == Tables().constEnd())
            return false;
        *schema = it->first;
        *real = RealName(name);
        return true;
    };
    // The shape supplies what the text alone does not: the column list for *, the spelling of the
    // columns and the name of the row key. The schema has to match as well, so asking for
    // Invoice_Data in "jobs" finds nothing, because that table lives in "invoices".
    const DbTableShapeResolver shapes = [](const QString& schema, const QString& table, CDbTableShape* shape) {
        const auto it = Tables().constFind(table.toLower());
        if (it == Tables().constEnd() || it->first != schema)
            return false;
        *shape = it->second;
        return true;
    };
    return TranslateSql(sql, resolver, "jobs", EDbEngine::Server, shapes).sql;
}

struct CTranslationCase {
    // Shown by SCOPED_TRACE when the row fails, so it should tell the row apart from the others.
    const char* rule;
    const char* input;
    const char* output;
};

// The input is written for SQLite, the output for PostgreSQL. Parameters are numbered from left to
// right, across subqueries too. LIKE becomes ILIKE because SQLite's LIKE ignores the case of ASCII
// letters, and ESCAPE '' is added because PostgreSQL otherwise takes the backslash as the escape
// character. A number used as a condition gets <> 0, since PostgreSQL wants a boolean there; for
// the same reason TRUE stays as a condition but becomes 1 when compared with a column or assigned
// to it.
const CTranslationCase kTranslations[] = {
    {"brackets and names in their defined spelling", "SELECT [job_title] FROM jobs WHERE `JOBID` = ?",
     R"(SELECT "Job_Title" FROM "jobs"."Jobs" WHERE "JobID" = $1)"},
    {"a column named like a server word", "SELECT User, \"When\" FROM Locks, Orders",
     R"(SELECT "User", "When" FROM "jobs"."Locks", "jobs"."Orders")"},
    {"rowid in a select list", "SELECT rowid, OrderNumber FROM Orders",
     R"(SELECT "kdb_rowid" AS rowid, "OrderNumber" FROM "jobs"."Orders")"},
    {"rowid with an alias of its own", "SELECT o.rowid AS r FROM Orders o",
     R"(SELECT o."kdb_rowid" AS "r" FROM "jobs"."Orders" o)"},
    {"rowid in a WHERE and a subquery",
     "DELETE FROM Orders WHERE rowid = (SELECT MIN(rowid) FROM Orders WHERE OrderNumber = ?)",
     R"(DELETE FROM "jobs"."Orders" WHERE "kdb_rowid" = (SELECT MIN("kdb_rowid") FROM "jobs"."Orders" WHERE "OrderNumber" = $1))"},
    {"rowid in an ORDER BY, by table name",
     "SELECT SheetID FROM Orders WHERE OrderNumber = ? ORDER BY Orders.OrderNumber DESC, Orders.rowid",
     R"(SELECT "SheetID" FROM "jobs"."Orders" WHERE "OrderNumber" = $1 ORDER BY "Orders"."OrderNumber" DESC, "Orders"."kdb_rowid")"},
    {"rowid of a table with its own key", "SELECT rowid, Position FROM Invoice_Data ORDER BY rowid",
     R"(SELECT "ItemID" AS rowid, "Position" FROM "invoices"."Invoice_Data" ORDER BY "ItemID")"},
    {"rowid of the outer query inside a subquery",
     "SELECT JobID FROM Jobs j WHERE EXISTS (SELECT 1 FROM Sheets s WHERE s.JobID = j.JobID AND j.rowid > 0)",
     R"(SELECT "JobID" FROM "jobs"."Jobs" j WHERE EXISTS (SELECT 1 FROM "jobs"."Sheets" s WHERE s."JobID" = j."JobID" AND j."kdb_rowid" > 0))"},
    {"rowid under its other name, a real RowID column", "UPDATE Orders SET OrderNumber = -1 WHERE _rowid_ = ? AND SheetID IN (SELECT SheetID FROM Sheet_Data WHERE RowID = ?)",
     R"(UPDATE "jobs"."Orders" SET "OrderNumber" = -1 WHERE "kdb_rowid" = $1 AND "SheetID" IN (SELECT "SheetID" FROM "jobs"."Sheet_Data" WHERE "RowID" = $2))"},
    {"* over one table", "SELECT * FROM Locks WHERE SheetID = ?",
     R"(SELECT "HWID", "User", "SheetID" FROM "jobs"."Locks" WHERE "SheetID" = $1)"},
    {"* over a join", "SELECT * FROM Orders JOIN Locks ON Orders.SheetID = Locks.SheetID",
     R"(SELECT "Orders"."OrderNumber", "Orders"."SheetID", "Orders"."When", "Locks"."HWID", "Locks"."User", "Locks"."SheetID" FROM "jobs"."Orders" JOIN "jobs"."Locks" ON "Orders"."SheetID" = "Locks"."SheetID")"},
    {"t.* over a join", "SELECT l.*, o.OrderNumber FROM Locks l LEFT JOIN Orders AS o ON o.SheetID = l.SheetID",
     R"(SELECT l."HWID", l."User", l."SheetID", o."OrderNumber" FROM "jobs"."Locks" l LEFT JOIN "jobs"."Orders" AS o ON o."SheetID" = l."SheetID")"},
    {"a parenthesised join keeps its tables and their names",
     "SELECT d.Label, j.Job_Title FROM (Sheet_Data d LEFT JOIN Sheets s ON d.SheetID = s.SheetID) LEFT JOIN (Jobs j) ON s.JobID = j.JobID",
     R"(SELECT d."Label", j."Job_Title" FROM ("jobs"."Sheet_Data" d LEFT JOIN "jobs"."Sheets" s ON d."SheetID" = s."SheetID") LEFT JOIN ("jobs"."Jobs" j) ON s."JobID" = j."JobID")"},
    {"a table renamed: the new name stays bare, in its spelling", "ALTER TABLE Orders RENAME TO Orders_Kept",
     R"(ALTER TABLE "jobs"."Orders" RENAME TO "Orders_Kept")"},
    {"a view's query names its tables in their schemas", "CREATE VIEW Kept AS SELECT SheetID FROM Locks",
     R"(CREATE VIEW "jobs"."Kept" AS SELECT "SheetID" FROM "jobs"."Locks")"},
    {"* over a subquery stays", "SELECT * FROM (SELECT SheetID FROM Locks) AS x",
     R"(SELECT * FROM (SELECT "SheetID" FROM "jobs"."Locks") AS x)"},
    {"a subquery in FROM gets a name", "SELECT * FROM (SELECT SheetID FROM Locks) WHERE (SheetID > ?) AND (SheetID IN (SELECT SheetID FROM (SELECT SheetID FROM Locks)))",
     R"(SELECT * FROM (SELECT "SheetID" FROM "jobs"."Locks") AS kdb_sub1 WHERE ("SheetID" > $1) AND ("SheetID" IN (SELECT "SheetID" FROM (SELECT "SheetID" FROM "jobs"."Locks") AS kdb_sub2)))"},
    {"* over a common table expression stays", "WITH x AS (SELECT * FROM Locks) SELECT * FROM x",
     R"(WITH x AS (SELECT "HWID", "User", "SheetID" FROM "jobs"."Locks") SELECT * FROM x)"},
    {"* over a table and a common table expression", "WITH Kept AS (SELECT SheetID FROM Locks) SELECT * FROM Kept JOIN Locks ON Locks.SheetID = Kept.SheetID",
     R"(WITH Kept AS (SELECT "SheetID" FROM "jobs"."Locks") SELECT Kept.*, "Locks"."HWID", "Locks"."User", "Locks"."SheetID" FROM Kept JOIN "jobs"."Locks" ON "Locks"."SheetID" = Kept."SheetID")"},
    {"count(*) and multiplication stay", "SELECT count(*), JobID * 2 FROM Jobs GROUP BY JobID",
     R"(SELECT count(*), "JobID" * 2 FROM "jobs"."Jobs" GROUP BY "JobID")"},
    {"LIKE without ESCAPE", "SELECT JobID FROM Jobs WHERE Job_Title LIKE ? AND JobID > 0",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE "Job_Title" ILIKE $1 ESCAPE '' AND "JobID" > 0)"},
    {"NOT LIKE over a concatenation", "SELECT JobID FROM Jobs WHERE Job_Title NOT LIKE '%' || ? || '%' ORDER BY JobID",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE "Job_Title" NOT ILIKE '%' || $1 || '%' ESCAPE '' ORDER BY "JobID")"},
    {"LIKE inside a function call", "SELECT JobID FROM Jobs WHERE (lower(Job_Title) LIKE lower(?))",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE (lower("Job_Title") ILIKE lower($1) ESCAPE ''))"},
    {"LIKE with the caller's ESCAPE", R"(SELECT JobID FROM Jobs WHERE Job_Title LIKE ? ESCAPE '\')",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE "Job_Title" ILIKE $1 ESCAPE '\')"},
    {"LIKE inside a string stays", "SELECT 'a LIKE b' FROM Jobs WHERE Job_Title = 'x LIKE y'",
     R"(SELECT 'a LIKE b' FROM "jobs"."Jobs" WHERE "Job_Title" = 'x LIKE y')"},
    {"IFNULL", "SELECT IFNULL(Sheets, 0) FROM Jobs", R"(SELECT COALESCE("Sheets", 0) FROM "jobs"."Jobs")"},
    {"max and min of several values; of one they stay",
     "SELECT max(JobID, 5), MIN(JobID, ?, 3), max(Sheets), min(DISTINCT Sheets) FROM Jobs GROUP BY JobID",
     R"(SELECT GREATEST("JobID", 5), LEAST("JobID", $1, 3), max("Sheets"), min(DISTINCT "Sheets") FROM "jobs"."Jobs" GROUP BY "JobID")"},
    {"TRUE and FALSE", "UPDATE Sheets SET IsLocked = TRUE WHERE IsLocked = false",
     R"(UPDATE "jobs"."Sheets" SET "IsLocked" = 1 WHERE "IsLocked" = 0)"},
    {"numbers as truth values", "SELECT JobID FROM Jobs j WHERE j.Sheets AND NOT JobID OR (JobID BETWEEN 1 AND 5) OR 1",
     R"(SELECT "JobID" FROM "jobs"."Jobs" j WHERE j."Sheets" <> 0 AND NOT "JobID" <> 0 OR ("JobID" BETWEEN 1 AND 5) OR 1 <> 0)"},
    {"a truth value in parentheses", "SELECT JobID FROM Jobs WHERE (Sheets) AND ((Jobs.Sheets) OR NOT (Sheets))",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE ("Sheets" <> 0) AND (("Jobs"."Sheets" <> 0) OR NOT ("Sheets" <> 0)))"},
    {"TRUE as a truth value stays", "SELECT JobID FROM Jobs WHERE TRUE AND Job_Title IS NOT NULL AND Sheets = FALSE",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE TRUE AND "Job_Title" IS NOT NULL AND "Sheets" = 0)"},
    {"CAST to INTEGER and REAL", "SELECT CAST(Job_Title AS INTEGER), CAST(? AS REAL), CAST(JobID AS TEXT) FROM Jobs",
     R"(SELECT CAST("Job_Title" AS BIGINT), CAST($1 AS DOUBLE PRECISION), CAST("JobID" AS TEXT) FROM "jobs"."Jobs")"},
    {"instr", "SELECT JobID FROM Jobs WHERE instr(lower(Job_Title), ?) > 0",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE strpos(lower("Job_Title"), $1) > 0)"},
    {"the last row inserted", "SELECT last_insert_rowid()", "SELECT lastval()"},
    {"a temporary table", "CREATE TEMP TABLE IF NOT EXISTS KSheetOrder (RowID INTEGER, Position INTEGER)",
     "CREATE TEMP TABLE IF NOT EXISTS \"KSheetOrder\" (\n    \"RowID\" BIGINT,\n    \"Position\" BIGINT,\n"
     "    kdb_rowid BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY\n)"},
    {"writing a temporary table", "INSERT INTO temp.KSheetOrder (RowID, Position) VALUES (?, ?)",
     R"(INSERT INTO pg_temp."KSheetOrder" ("RowID", "Position") VALUES ($1, $2) RETURNING "kdb_rowid")"},
    {"t.* joined with a temporary table",
     "SELECT Sheet_Data.* FROM Sheet_Data JOIN temp.KSheetOrder AS o ON o.RowID = Sheet_Data.RowID ORDER BY o.Position",
     R"(SELECT "Sheet_Data"."SheetID", "Sheet_Data"."RowID", "Sheet_Data"."Label" FROM "jobs"."Sheet_Data" JOIN pg_temp."KSheetOrder" AS o ON o."RowID" = "Sheet_Data"."RowID" ORDER BY o."Position")"},
    {"an INSERT returns its row key", "INSERT INTO Locks (HWID, SheetID) VALUES (?, ?)",
     R"(INSERT INTO "jobs"."Locks" ("HWID", "SheetID") VALUES ($1, $2) RETURNING "kdb_rowid")"},
    {"an INSERT with a key of its own", "INSERT INTO Invoice_Data (InvoiceNo, Position) VALUES (?, ?);",
     R"(INSERT INTO "invoices"."Invoice_Data" ("InvoiceNo", "Position") VALUES ($1, $2) RETURNING "ItemID";)"},
    {"an INSERT with its own RETURNING", "INSERT INTO Locks (HWID, SheetID) VALUES (?, ?) RETURNING SheetID",
     R"(INSERT INTO "jobs"."Locks" ("HWID", "SheetID") VALUES ($1, $2) RETURNING "SheetID")"},
    {"ON CONFLICT DO NOTHING", "INSERT INTO Locks (HWID, SheetID) VALUES (?, ?) ON CONFLICT (SheetID) DO NOTHING",
     R"(INSERT INTO "jobs"."Locks" ("HWID", "SheetID") VALUES ($1, $2) ON CONFLICT ("SheetID") DO NOTHING RETURNING "kdb_rowid")"},
    {"ON CONFLICT DO UPDATE", "INSERT INTO Locks (HWID, SheetID) VALUES (?, ?) ON CONFLICT (SheetID) DO UPDATE SET HWID = excluded.HWID",
     R"(INSERT INTO "jobs"."Locks" ("HWID", "SheetID") VALUES ($1, $2) ON CONFLICT ("SheetID") DO UPDATE SET "HWID" = excluded."HWID" RETURNING "kdb_rowid")"},
    {"DEFAULT VALUES", "INSERT INTO UniqueIDs DEFAULT VALUES",
     R"(INSERT INTO "jobs"."UniqueIDs" DEFAULT VALUES RETURNING "kdb_rowid")"},
    {"INSERT from SELECT *", "INSERT INTO Locks SELECT * FROM Locks WHERE SheetID = ?",
     R"(INSERT INTO "jobs"."Locks" SELECT "HWID", "User", "SheetID" FROM "jobs"."Locks" WHERE "SheetID" = $1 RETURNING "kdb_rowid")"},
    {"COALESCE, & and ~ as written", "UPDATE Sheets SET Stat = COALESCE(Stat, 0) & ~? WHERE SheetID = ?",
     R"(UPDATE "jobs"."Sheets" SET "Stat" = COALESCE("Stat", 0) & ~$1 WHERE "SheetID" = $2)"},
    {"||, |, LIMIT and OFFSET as written", "SELECT Job_Title || '/' || JobID, JobID | 4 FROM Jobs ORDER BY JobID LIMIT 10 OFFSET ?",
     R"(SELECT "Job_Title" || '/' || "JobID", "JobID" | 4 FROM "jobs"."Jobs" ORDER BY "JobID" LIMIT 10 OFFSET $1)"},
    {"a column alias keeps its spelling", "SELECT count(*) AS Total FROM Locks GROUP BY HWID ORDER BY total",
     R"(SELECT count(*) AS "Total" FROM "jobs"."Locks" GROUP BY "HWID" ORDER BY "Total")"},
    {"IS NOT DISTINCT FROM", "SELECT JobID FROM Jobs WHERE Job_Title IS NOT DISTINCT FROM ?",
     R"(SELECT "JobID" FROM "jobs"."Jobs" WHERE "Job_Title" IS NOT DISTINCT FROM $1)"},
};

// The comparison is on the exact text, so spaces, quotes and the case of keywords count. An INSERT
// without a RETURNING of its own is expected to end in one for the row key: "kdb_rowid" for Locks,
// "ItemID" for Invoice_Data, placed before a closing semicolon if there is one.
TEST(DbServerSql, TranslationTable)
{
    for (const CTranslationCase& c : kTranslations) {
        SCOPED_TRACE(c.rule);
        // EXPECT lets the remaining rows run after a mismatch. An exception from the translation
        // would end the test at that row instead.
        EXPECT_EQ(ServerText(c.input).toStdString(), std::string(c.output));
    }
}

// The call leaves out the engine and the shape resolver and so runs with their defaults. Without
// shapes * could not be expanded, and the expected text keeps *, rowid, LIKE, ? and TRUE as
// written. The bracketed name still comes out in double quotes.
TEST(DbServerSql, FileEngineKeepsTheTextItHad)
{
    // The file engine only qualifies table names; the server's rules leave it alone.
    const DbTableResolver resolver = [](const QString& name, QString* schema, QString* real) {
        *schema = "kdb1";
        *real = name;
        // Accepts any name, so the table is resolved without an entry in Tables().
        return true;
    };
    EXPECT_EQ(TranslateSql("SELECT rowid, * FROM Jobs WHERE [Job_Title] LIKE ? AND TRUE", resolver, "kdb1").sql,
              R"(SELECT rowid, * FROM "kdb1"."Jobs" WHERE "Job_Title" LIKE ? AND TRUE)");
}

// These forms must fail during translation, with a message naming the form, and not reach the
// server as text.
TEST(DbServerSql, RefusedForms)
{
    const struct {
        const char* sql;
        // The name that opens the message. It is not always a piece of the statement: "LIMIT 5,
        // 10" is reported as "LIMIT m, n", and functions are named with empty parentheses.
        const char* word;
    } cases[] = {
        {"SELECT JobID FROM Jobs WHERE Job_Title GLOB 'A*'", "GLOB"},
        {"INSERT OR IGNORE INTO Locks (HWID, SheetID) VALUES (?, ?)", "INSERT OR"},
        {"REPLACE INTO Locks (HWID, SheetID) VALUES (?, ?)", "REPLACE INTO"},
        {"SELECT JobID FROM Jobs ORDER BY JobID LIMIT 5, 10", "LIMIT m, n"},
        {"PRAGMA table_info(Jobs)", "PRAGMA"},
        {"SELECT name FROM sqlite_master WHERE type = 'table'", "sqlite_master"},
        {"ATTACH 'other.db' AS other", "ATTACH"},
        {"SELECT typeof(JobID) FROM Jobs", "typeof()"},
        {"SELECT JobID FROM Jobs WHERE Created < datetime('now')", "datetime()"},
        {"SELECT strftime('%Y', Created) FROM Jobs", "strftime()"},
        {"SELECT julianday(Created) FROM Jobs", "julianday()"},
        {"SELECT JobID FROM Jobs ORDER BY random()", "random()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            ServerText(c.sql);
            // Reached only when ServerText returned normally. Without this line a statement that
            // is no longer refused would pass the test unnoticed.
            ADD_FAILURE() << "not refused";
        } catch (const CDbException& e) {
            // Only CDbException is caught, so an exception of another type leaves the loop and
            // fails the test.
            EXPECT_EQ(e.Code(), CDbException::InvalidOperation);
            // The whole message is compared, for instance "GLOB is not available on the database
            // server.", so a change to its wording has to be made here too.
            EXPECT_EQ(e.Text(), QString("%1 is not available on the database server.").arg(c.word));
        }
    }
    // The same words where they are no such form: a string, a column alias, replace() the function.
    EXPECT_EQ(ServerText("SELECT 'GLOB', replace(Job_Title, 'a', 'b') FROM Jobs LIMIT 5").toStdString(),
              std::string(R"(SELECT 'GLOB', replace("Job_Title", 'a', 'b') FROM "jobs"."Jobs" LIMIT 5)"));
}

// Both functions work on the text alone and get no resolver, which is why the cases can use tables
// such as t and x that are defined nowhere.
TEST(DbServerSql, ReadOnlyAndCompleteStatements)
{
    // The first word does not settle the answer. After WITH, the main statement may be an INSERT,
    // and a DELETE inside the common table expression writes even though a SELECT follows it.
    // Leading blanks and an opening parenthesis must not hide a SELECT.
    const struct {
        const char* sql;
        bool readOnly;
    } reads[] = {
        {"SELECT 1", true},
        {"  (SELECT 1) UNION (SELECT 2)", true},
        {"VALUES (1)", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", false},
        {"WITH x AS (DELETE FROM t RETURNING a) SELECT * FROM x", false},
        {"UPDATE t SET a = 1", false},
        {"INSERT INTO t DEFAULT VALUES", false},
        {"CREATE TABLE t (a INTEGER)", false},
    };
    for (const auto& c : reads)
        EXPECT_EQ(IsReadOnlySql(c.sql), c.readOnly) << c.sql;

    // A statement is complete when it ends in a semicolon that really closes it. One inside a
    // string or a comment does not count, nor does one inside a trigger body: after BEGIN the text
    // stays incomplete until "END;". In the last case the semicolon in 'a;b' is string content and
    // the one after the parenthesis ends the statement.
    const struct {
        const char* text;
        bool complete;
    } complete[] = {
        {"SELECT 1", false},
        {"SELECT 1;", true},
        {"SELECT ';'", false},
        {"SELECT 1 -- ;", false},
        {"CREATE TRIGGER t BEFORE INSERT ON x BEGIN SELECT 1;", false},
        {"CREATE TRIGGER t BEFORE INSERT ON x BEGIN SELECT 1; END;", true},
        // The server's trigger has no body of its own: it ends at its first ';'.
        {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW EXECUTE FUNCTION f('a;b');", true},
    };
    for (const auto& c : complete)
        EXPECT_EQ(IsCompleteSql(c.text), c.complete) << c.text;
}

// A statement without a marker goes to both engines. The marker counts as a line comment ahead of
// the statement, also when another comment line precedes it. In a block comment or behind the
// statement it has no effect, as the last two cases show.
TEST(DbServerSql, EngineMarkers)
{
    const struct {
        const char* statement;
        bool file, server;
    } cases[] = {
        {"CREATE TABLE a (x INTEGER)", true, true},
        {"-- the counters\nCREATE TABLE a (x INTEGER)", true, true},
        {"-- engine: file\nCREATE TRIGGER t BEFORE INSERT ON a BEGIN SELECT 1; END", true, false},
        {"-- one row only\n-- engine: server\nCREATE UNIQUE INDEX i ON a ((true))", false, true},
        {"/* engine: server */ CREATE INDEX i ON a (x)", true, true},
        {"CREATE INDEX i ON a (x) -- engine: server", true, true},
    };
    // Both engines are asked about the same statement, so a marker that wrongly shuts out its own
    // engine is noticed as well as one that fails to shut out the other.
    for (const auto& c : cases) {
        EXPECT_EQ(DbStatementForEngine(c.statement, EDbEngine::File), c.file) << c.statement;
        EXPECT_EQ(DbStatementForEngine(c.statement, EDbEngine::Server), c.server) << c.statement;
    }
}

// The way to the server and back loses detail. SMALLINT is stored as BIGINT and reads back as
// INTEGER; VARCHAR(255) without case becomes CITEXT and reads back as TEXT, its length gone. That
// is why the rendered schema also records the declared type in a column comment.
TEST(DbServerSql, ServerTypesAndBack)
{
    const struct {
        const char* declared;
        // Whether the column compares text without regard to case; for VARCHAR(255) it makes the
        // server type CITEXT.
        bool nocase;
        const char* server;
        const char* back;   // the declared type a column of that server type reports without a comment
    } cases[] = {
        {"BOOLEAN", false, "SMALLINT", "SMALLINT"},
        {"SMALLINT", false, "BIGINT", "INTEGER"},
        {"INTEGER", false, "BIGINT", "INTEGER"},
        {"CURRENCY", false, "NUMERIC(19,4)", "CURRENCY"},
        {"REAL", false, "DOUBLE PRECISION", "DOUBLE"},
        {"FLOAT", false, "DOUBLE PRECISION", "DOUBLE"},
        {"DATETIME", false, "TIMESTAMP", "DATETIME"},
        {"TEXT", false, "TEXT", "TEXT"},
        {"VARCHAR(255)", true, "CITEXT", "TEXT"},
        {"BLOB", false, "BYTEA", "BLOB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        EXPECT_EQ(DbServerTypeOfKind(DbKindFromDeclaredType(c.declared), c.nocase), QString(c.server));
        // Starts as the opposite of the expected value, so the check below passes only if the
        // function really writes the flag, for false as well as for true.
        bool nocase = !c.nocase;
        // The table holds the server type in the capitals used for rendering; it is lowered here
        // to resemble the lower-case names the catalogue prints.
        EXPECT_EQ(DbDeclaredTypeOfServerType(QString(c.server).toLower(), &nocase), QString(c.back));
        EXPECT_EQ(nocase, c.nocase);
    }
    // The forms the server's catalogue prints.
    EXPECT_EQ(DbDeclaredTypeOfServerType("character varying(40)"), "VARCHAR(40)");
    EXPECT_EQ(DbDeclaredTypeOfServerType("timestamp without time zone"), "DATETIME");
    // Only the precision and scale used for money read back as CURRENCY: numeric(19,4) does, in
    // the table above, while numeric(10,2) becomes DOUBLE.
    EXPECT_EQ(DbDeclaredTypeOfServerType("numeric(10,2)"), "DOUBLE");
    // A type with no counterpart gives an empty text, not an exception, so a caller has to check
    // for it.
    EXPECT_EQ(DbDeclaredTypeOfServerType("point"), "");
    bool nocase = false;
    // PostgreSQL prints the schema in front of a type that is not on the search path, so the
    // qualified name must be recognised like the bare one.
    EXPECT_EQ(DbDeclaredTypeOfServerType("kestrin.citext", &nocase), "TEXT");
    EXPECT_TRUE(nocase);
    // The kind lookup also understands server names, not only the types the scripts declare.
    EXPECT_EQ(DbKindFromDeclaredType("citext"), EDbFieldKind::Text);
    EXPECT_EQ(DbKindFromDeclaredType("bytea"), EDbFieldKind::Binary);
}

// A column of a rendered table as the server would report it.
struct CRenderedColumn {
    QString name;
    // The tokens between the column name and the first constraint word, for example "DOUBLE
    // PRECISION".
    QString serverType;
    // What follows the type, from the first constraint word on, for example "NOT NULL DEFAULT 0".
    QString constraints;
    // The type as the script declared it, taken from the COMMENT ON COLUMN statement with its
    // quotes removed.
    QString comment;
    // Tells a column without a comment from one whose comment is empty. The added kdb_rowid column
    // is expected to have none.
    bool hasComment = false;
};

// Reads the tables back from the rendered statements: CREATE TABLE and COMMENT ON COLUMN.
QHash<QString, QVector<CRenderedColumn>> ReadRendered(const QStringList& statements, const QString& schema)
{
    // Filled in statement order: a COMMENT finds its column only if the CREATE TABLE came earlier
    // in the list.
    QHash<QString, QVector<CRenderedColumn>> tables;
    for (const QString& s : statements) {
        // Blanks and comments are dropped so that tokens can be addressed by position. For CREATE
        // TABLE "s"."t" ( the schema is token 2, the table token 4, the parenthesis token 5 and
        // the first column name token 6.
        QVector<CSqlToken> sig;
        for (const CSqlToken& t : TokenizeSql(s))
            if (t.kind != CSqlToken::Space && t.kind != CSqlToken::Comment)
                sig << t;
        // Gives an empty text past the end or for a token that is not a word, so short statements
        // simply match neither branch.
        auto word = [&](int k) { return k < sig.size() && sig[k].kind == CSqlToken::Word ? sig[k].ident.toUpper() : QString(); };
        if (word(0) == "CREATE" && word(1) == "TABLE") {
            EXPECT_EQ(sig[2].ident, schema) << s.toStdString();
            const QString table = sig[4].ident;
            QVector<CRenderedColumn>& columns = tables[table];
            int k = 6, depth = 0;
            // One turn reads one column. The loop ends at the parenthesis that closes the table,
            // which is the first ")" met between columns at depth 0.
            while (k < sig.size() && !(depth == 0 && sig[k].text == ")")) {
                CRenderedColumn c;
                c.name = sig[k].ident;
                bool typeDone = false;
                for (++k; k < sig.size(); ++k) {
                    // The depth keeps the comma in NUMERIC(19,4) from ending the column: it is met
                    // at depth 1, and the ")" after it brings the depth back to 0.
                    if (sig[k].text == "(")
                        ++depth;
                    // At depth 0 this is the table's own closing parenthesis. The token is not
                    // consumed, so the outer loop sees it and stops, but the decrement has already
                    // taken the depth to -1.
                    if (sig[k].text == ")" && depth-- == 0)
                        break;
                    if (depth == 0 && sig[k].text == ",")
                        break;
                    static const QStringList words = {"GENERATED", "NOT", "DEFAULT", "CHECK", "UNIQUE", "PRIMARY", "NULL"};
                    // Once set, the flag stays set for the rest of the column. Only words outside
                    // parentheses count, so one inside a CHECK expression does not matter.
                    if (depth == 0 && words.contains(word(k)))
                        typeDone = true;
                    (typeDone ? c.constraints : c.serverType) += (sig[k].text == "(" || sig[k].text == ")" || sig[k].text == "," ? "" : " ") + sig[k].text;
                }
                // A space was put before each token except parentheses and commas, so the text
                // starts with one. It also means NUMERIC(19,4) is held as "NUMERIC( 19, 4)".
                c.serverType = c.serverType.trimmed();
                c.constraints = c.constraints.trimmed();
                if (k < sig.size() && sig[k].text == ",")
                    ++k;
                // Undoes the -1 left by the closing parenthesis; without this the outer condition
                // would not recognise the end of the table.
                depth = 0;
                columns << c;
            }
        } else if (word(0) == "COMMENT") {
            // COMMENT ON COLUMN "s" . "t" . "c" IS 'type'
            EXPECT_EQ(sig[3].ident, schema);
            const QString table = sig[5].ident, column = sig[7].ident;
            // Takes off the opening quote here and the closing one on the next line; doubled
            // quotes inside are undone when the comment is stored.
            QString type = sig[9].text.mid(1);
            type.chop(1);
            bool found = false;
            // The lookup with [] creates an empty entry for an unknown table. No column is found
            // in it, so the check after the loop reports the statement.
            for (CRenderedColumn& c : tables[table])
                if (c.name == column) {
                    c.comment = type.replace("''", "'");
                    c.hasComment = found = true;
                }
            EXPECT_TRUE(found) << s.toStdString();
        }
    }
    return tables;
}

// Gives the schema tests a suite of their own on top of the database test environment, since
// several of them create database files.
class DbServerSchema : public CDbTestEnv {};

QString SchemaScript(const QString& name)
{
    // The path starts from the source directory compiled in, so it does not depend on where the
    // test is started.
    QFile f(QStringLiteral(KESTRIN_SOURCE_DIR "/data/schema/") + name);
    // ASSERT cannot be used here because it returns without a value. If the file does not open,
    // the caller gets an empty script and its own checks fail as well.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Runs the same script both ways, rendered for the server and executed into a new file, and takes
// the file's columns as the reference. A new script in the directory is covered without a change
// here.
TEST_F(DbServerSchema, EveryScriptRendersTheFilesColumns)
{
    const QDir dir(KESTRIN_SOURCE_DIR "/data/schema");
    const QStringList scripts = dir.entryList({"*.sql"}, QDir::Files, QDir::Name);
    // Guards against a wrong path or an empty directory, with which the loop would check nothing
    // and still pass.
    ASSERT_GE(scripts.size(), 4);
    for (const QString& script : scripts) {
        SCOPED_TRACE(script.toStdString());
        QFile f(dir.filePath(script));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The file name without its extension doubles as the schema name: the tables of jobs.sql
        // are expected in the schema "jobs".
        const QString role = QFileInfo(script).baseName();
        const QStringList rendered = DbRenderServerSchema(text, role);
        const auto tables = ReadRendered(rendered, role);

        CDbConnection::CreateFromSql(Path(role + ".mdb"), text);
        CDbConnection db;
        db.Open(Path(role + ".mdb"));
        const QStringList fileTables = db.GetTableNames();
        ASSERT_FALSE(fileTables.isEmpty());
        // Equal counts together with the contains check below mean that both sides have the same
        // tables, with none extra on the server.
        EXPECT_EQ(tables.size(), fileTables.size());
        for (const QString& table : fileTables) {
            SCOPED_TRACE(table.toStdString());
            ASSERT_TRUE(tables.contains(table));
            // A copy, because the added key column is removed from it before the comparison.
            QVector<CRenderedColumn> columns = tables.value(table);
            const QVector<CDbFieldInfo> fileColumns = db.GetColumns(table);
            bool ownKey = false;
            // In SQLite a column declared INTEGER PRIMARY KEY is the rowid itself, so such a table
            // already has its key and gets no kdb_rowid.
            for (const CDbFieldInfo& fc : fileColumns)
                ownKey = ownKey || (fc.primaryKey && fc.declaredType.compare("INTEGER", Qt::CaseInsensitive) == 0);
            if (!ownKey) {
                // The row key the server adds: last, hidden from the comparison.
                ASSERT_FALSE(columns.isEmpty());
                EXPECT_EQ(columns.last().name, "kdb_rowid");
                EXPECT_EQ(columns.last().serverType, "BIGINT");
                EXPECT_EQ(columns.last().constraints, "GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
                EXPECT_FALSE(columns.last().hasComment);
                columns.removeLast();
            }
            // Must be an ASSERT, since the loop uses one index for both lists.
            ASSERT_EQ(columns.size(), fileColumns.size());
            for (int i = 0; i < columns.size(); ++i) {
                const CRenderedColumn& c = columns[i];
                const CDbFieldInfo& fc = fileColumns[i];
                SCOPED_TRACE(fc.name.toStdString());
                EXPECT_EQ(c.name, fc.name);
                EXPECT_TRUE(c.hasComment);
                // A key the engine counts on its own says so after its type.
                const QString declared = QString(c.comment).remove(QRegularExpression(" AUTOINCREMENT$"));
                // A comment reading "INTEGER AUTOINCREMENT" is split into "INTEGER", compared
                // here, and the suffix, compared with the file's autoIncrement flag on the next
                // line.
                EXPECT_EQ(declared, fc.declaredType);
                EXPECT_EQ(c.comment.endsWith(" AUTOINCREMENT"), fc.autoIncrement);
                // Set to -1 so that a size the function leaves unwritten does not pass for a real
                // one.
                int size = -1;
                EXPECT_EQ(DbKindFromDeclaredType(declared, &size), fc.kind);
                EXPECT_EQ(size, fc.size);
                if (fc.primaryKey && fc.declaredType.compare("INTEGER", Qt::CaseInsensitive) == 0) {
                    EXPECT_EQ(c.serverType, "BIGINT");
                    // BY DEFAULT lets an INSERT bring its own key value, as a file allows for such
                    // a key. The added kdb_rowid is ALWAYS, which refuses a plain explicit value.
                    EXPECT_EQ(c.constraints, "GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
                    // The constraints were just compared in full, so the type and NOT NULL checks
                    // below have nothing to add for a key.
                    continue;
                }
                // The server type holds the kind: read back without the comment it gives the same one
                // (Yes/No columns are small integers there, as they are 0/1 integers in files).
                const QString back = DbDeclaredTypeOfServerType(c.serverType.toLower());
                // The kind expected after the detour through the server type. Boolean is stored as
                // SMALLINT and reads back as Short; Byte and Short are stored as BIGINT and read
                // back as Long; Single comes back as Double. Only one step is applied, so a
                // Boolean does not go on from Short to Long.
                const EDbFieldKind kind = fc.kind == EDbFieldKind::Boolean ? EDbFieldKind::Short
                                          : fc.kind == EDbFieldKind::Byte || fc.kind == EDbFieldKind::Short ? EDbFieldKind::Long
                                          : fc.kind == EDbFieldKind::Single ? EDbFieldKind::Double
                                                                            : fc.kind;
                EXPECT_EQ(DbKindFromDeclaredType(back), kind) << c.serverType.toStdString();
                EXPECT_EQ(c.constraints.contains("NOT NULL"), fc.required);
            }
        }
    }
}

TEST_F(DbServerSchema, JobsRenderingInDetail)
{
    const QStringList rendered = DbRenderServerSchema(SchemaScript("jobs.sql"), "jobs");
    // Joined for searching column fragments. Whole statements are looked up in the list itself,
    // where contains() demands an exact match and the statements carry no semicolon.
    const QString all = rendered.join(";\n");
    // Case-blind text, the title rule with its LIKE rendered, the counters' single row.
    EXPECT_TRUE(all.contains(R"("Job_Title" CITEXT NOT NULL CHECK (trim("Job_Title") <> '' AND "Job_Title" NOT ILIKE '%::%' ESCAPE ''))"))
        << all.toStdString();
    // The comma right after the type shows that no constraint follows. The column is TEXT, so
    // unlike Job_Title it keeps comparing by case.
    EXPECT_TRUE(all.contains(R"("Bemerkung" TEXT,)"));
    EXPECT_TRUE(all.contains(R"("LfdNr" BIGINT NOT NULL DEFAULT 0)"));
    // ORDER is a reserved word, so the column works only in quotes.
    EXPECT_TRUE(all.contains(R"("Order" BIGINT,)"));
    EXPECT_TRUE(rendered.contains(R"(CREATE UNIQUE INDEX "Jobs_JobID" ON "jobs"."Jobs" ("JobID"))"));
    EXPECT_TRUE(rendered.contains(R"(INSERT INTO "jobs"."UniqueIDs" DEFAULT VALUES)"));
    // The index is over a constant, so any two rows have the same key and a second row is refused.
    // It does on the server what the trigger does in files.
    EXPECT_TRUE(rendered.contains(R"(CREATE UNIQUE INDEX "UniqueIDs_OneRow" ON "jobs"."UniqueIDs" ((true)))"))
        << all.toStdString();
    EXPECT_FALSE(all.contains("TRIGGER"));
    EXPECT_TRUE(rendered.contains(R"(COMMENT ON COLUMN "jobs"."Jobs"."Created" IS 'DATETIME')"));
}

// The counterpart of the rendering above: the same script run into a file must take the trigger
// and leave out the index meant for the server.
TEST_F(DbServerSchema, FilesKeepTheTriggerAndSkipTheServerIndex)
{
    const QString path = Path("Jobs.mdb");
    CDbConnection::CreateFromSql(path, SchemaScript("jobs.sql"));
    CDbConnection db;
    db.Open(path);
    // The row comes from the script's own INSERT, which has to get past the trigger while the
    // table is still empty.
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM UniqueIDs").toInt(), 1);
    // Trigger and index share one name. Had the index been created as well, group_concat would
    // list two types instead of just "trigger".
    EXPECT_EQ(db.SelectValue("SELECT group_concat(type) FROM sqlite_master WHERE name = 'UniqueIDs_OneRow'").toString(),
              "trigger");
    EXPECT_NE(ErrorCode([&] { db.Execute("INSERT INTO UniqueIDs DEFAULT VALUES"); }), 0);
    // The refused INSERT must leave the table as it was.
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM UniqueIDs").toInt(), 1);
}

// What the renderer cannot carry over has to stop it with an error that names the cause, since
// dropping it silently would leave the server with a different schema from the files.
TEST_F(DbServerSchema, RenderingRefuses)
{
    const struct {
        const char* script;
        // Includes the name of the object or type where there is one. A column declared without a
        // type is reported with an empty type name.
        const char* text;   // a part of the refusal
    } cases[] = {
        {"CREATE TABLE a (x INTEGER);\nCREATE TRIGGER a_one BEFORE INSERT ON a BEGIN SELECT 1; END;",
         "CREATE TRIGGER a_one has no engine marker"},
        {"CREATE TABLE a (x INTEGER);\nCREATE VIEW v AS SELECT x FROM a;", "CREATE VIEW v has no engine marker"},
        {"CREATE TABLE a (x POINT);", "the type \"POINT\" has no server type"},
        {"CREATE TABLE a (x);", "the type \"\" has no server type"},
        {"CREATE TABLE a (x TEXT COLLATE RTRIM);", "the collation RTRIM"},
        {"CREATE TABLE a (x INTEGER) WITHOUT ROWID;", "WITHOUT ROWID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        QString text;
        // ErrorCode runs the lambda and hands back the exception's code, and through the second
        // argument its text.
        EXPECT_EQ(ErrorCode([&] { DbRenderServerSchema(c.script, "jobs"); }, &text), CDbException::InvalidOperation);
        EXPECT_TRUE(text.contains(c.text)) << text.toStdString();
    }
    // With its marker the trigger is the files' alone.
    EXPECT_EQ(DbRenderServerSchema("CREATE TABLE a (x INTEGER);\n-- engine: file\n"
                                   "CREATE TRIGGER a_one BEFORE INSERT ON a BEGIN SELECT 1; END;",
                                   "jobs")
                  .filter("TRIGGER")
                  .size(),
              0);
    // The server's own trigger: the server takes no schema in a trigger's name, only its table's.
    const QStringList serverTrigger = DbRenderServerSchema("CREATE TABLE a (x INTEGER);\n-- engine: server\n"
                                                           "CREATE TRIGGER a_one BEFORE UPDATE OF x ON a FOR EACH ROW "
                                                           "EXECUTE FUNCTION a_fail()",
                                                           "jobs");
    // Matches a whole statement, so the marker comment must be gone from it. The trigger's name is
    // quoted without a schema and its table gets "jobs", while the column x and the function call
    // stay as the script wrote them.
    EXPECT_TRUE(serverTrigger.contains(
        R"(CREATE TRIGGER "a_one" BEFORE UPDATE OF x ON "jobs"."a" FOR EACH ROW EXECUTE FUNCTION a_fail())"))
        << serverTrigger.join('\n').toStdString();
}

} // namespace
