// Case-blind text: lower(), upper() and LIKE fold every letter in files as on the database server,
// while NOCASE stays SQLite's own, so every other reader of a file finds its indexes in order; and
// a file whose case-blind indexes an older build ordered by a fold of its own is mended.
#include "DbTestEnv.h"
#include "platform/db/DbCaseFold.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <sqlite3.h>

namespace {

const char* const kCaseFoldSchema = "CREATE TABLE Words (ID INTEGER, Name TEXT COLLATE NOCASE, Plain TEXT);";

class DbCaseFoldEngineTest : public CDbEngineTestEnv {
protected:
    void SetUp() override
    {
        CDbEngineTestEnv::SetUp();
        if (HasFatalFailure())
            return;
        m_db.Open(MakeDbFromSql("Jobs.mdb", kCaseFoldSchema));
    }
    int CountWhere(const QString& condition, const QVariantList& values)
    {
        return m_db.SelectValue("SELECT count(*) FROM Words WHERE " + condition, values).toInt();
    }
    CDbConnection m_db;
};

class DbCaseFoldFileTest : public CDbTestEnv {
protected:
    // What the sqlite3 program answers on a file.
    static QString Shell(const QString& file, const QString& sql)
    {
        const QString program = QStandardPaths::findExecutable("sqlite3");
        EXPECT_FALSE(program.isEmpty()) << "the sqlite3 program is needed";
        QProcess p;
        p.start(program, {file, sql});
        EXPECT_TRUE(p.waitForFinished(10000));
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }
    static QString Rows(const CDbRows& rows)
    {
        QStringList out;
        for (int i = 0; i < rows.Count(); ++i)
            out << rows.Value(i, 0).toString();
        return out.join('\n');
    }
};

TEST_P(DbCaseFoldEngineTest, EveryLetterFoldsAsOnTheServer)
{
    // `=` on a NOCASE column: in a file SQLite's own rule (A-Z only), on the server every letter.
    const struct {
        const char* stored;
        const char* typed;
        bool same;
        bool sameInFile;
    } cases[] = {
        {"Überlingen", "überlingen", true, false}, {"ÖBB", "öbb", true, false},   {"Ärger", "ÄRGER", true, true},
        {"München", "MÜNCHEN", true, false},       {"Café", "CAFÉ", true, false}, {"Jobs", "jOBS", true, true},
        {"Ä", "A", false, false},                  {"é", "e", false, false},      {"straße", "STRASSE", false, false},
    };
    int id = 0;
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf8(c.stored), typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.stored);
        m_db.Execute("INSERT INTO Words (ID, Name, Plain) VALUES (?, ?, ?)", {++id, stored, stored});
        const int want = c.same ? 1 : 0;
        EXPECT_EQ(CountWhere("ID = ? AND Name = ?", {id, typed}), OnServer() ? want : (c.sameInFile ? 1 : 0));
        EXPECT_EQ(CountWhere("ID = ? AND lower(Name) = lower(?)", {id, typed}), want);
        EXPECT_EQ(CountWhere("ID = ? AND Plain LIKE ?", {id, typed}), want);
        EXPECT_EQ(CountWhere("ID = ? AND lower(Plain) = lower(?)", {id, typed}), want);
        EXPECT_EQ(CountWhere("ID = ? AND upper(Plain) = upper(?)", {id, typed}), want);
        EXPECT_EQ(CountWhere("ID = ? AND instr(lower(Plain), lower(?)) > 0", {id, typed}), want);
    }
    EXPECT_EQ(m_db.SelectValue("SELECT lower(?)", {QString::fromUtf8("ÄÖÜÉ ABC")}).toString(), QString::fromUtf8("äöüé abc"));
    EXPECT_EQ(m_db.SelectValue("SELECT upper(?)", {QString::fromUtf8("äöüé abc ß")}).toString(), QString::fromUtf8("ÄÖÜÉ ABC ß"));
    EXPECT_TRUE(m_db.SelectValue("SELECT lower(NULL)").isNull());
}

TEST_P(DbCaseFoldEngineTest, LikeWildcardsAndOrderFollowTheFold)
{
    int id = 0;
    for (const char* w : {"b", "Ärger", "a", "Z", "ärger2", "50%_Rabatt"})
        m_db.Execute("INSERT INTO Words (ID, Name, Plain) VALUES (?, ?, ?)", {++id, QString::fromUtf8(w), QString::fromUtf8(w)});
    const struct {
        const char* pattern;
        const char* hits;   // the IDs, in ID order
    } patterns[] = {
        {"ä%", "2,5"}, {"_RGER", "2"}, {"%RGER_", "5"}, {"%", "1,2,3,4,5,6"}, {"Ä", ""}, {"50%", "6"},
    };
    for (const auto& p : patterns)
        EXPECT_EQ(Joined(m_db, QString("SELECT ID FROM Words WHERE Plain LIKE '%1' ORDER BY ID").arg(QString::fromUtf8(p.pattern))),
                  QString(p.hits))
            << p.pattern;
    // An escaped wildcard matches itself only.
    EXPECT_EQ(Joined(m_db, "SELECT ID FROM Words WHERE Plain LIKE '50!%!_r%' ESCAPE '!' ORDER BY ID"), "6");
    EXPECT_EQ(Joined(m_db, "SELECT ID FROM Words WHERE Plain LIKE '5_!_r%' ESCAPE '!' ORDER BY ID"), "");
    // Case-blind order: "Z" comes before "Ärger" (in files by SQLite's NOCASE, which folds A-Z).
    EXPECT_EQ(Joined(m_db, "SELECT Name FROM Words WHERE ID < 6 ORDER BY Name"), QString::fromUtf8("a,b,Z,Ärger,ärger2"));
}

KESTRIN_DB_ENGINES(DbCaseFoldEngineTest);

// Keys with non-ASCII letters written through the program: the sqlite3 program finds every index
// in order and answers `=` with the rows the program gives.
TEST_F(DbCaseFoldFileTest, FilesTheProgramWritesAreInOrderForEveryReader)
{
    QFile schema(QStringLiteral(KESTRIN_SOURCE_DIR "/data/schema/catalog.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const QString catalogue = Path("Catalogue.kdb"), plain = Path("Plain.kdb");
    CDbConnection::CreateFromSql(catalogue, QString::fromUtf8(schema.readAll()));
    CDbConnection::CreateFromSql(plain, "CREATE TABLE t (a TEXT COLLATE NOCASE); CREATE INDEX t_a ON t (a);");
    const struct {
        QString file, table, column;
    } files[] = {{catalogue, "Teile", "AliasID"}, {plain, "t", "a"}};
    const QStringList keys = {"ab", "ÜB", "m", "ßK", "Ärm", "zz", "Äpfel", "öbb", "ärm", "Ab", "ÄPFEL", "Zebra"};
    const QStringList typed = keys + QStringList{"üb", "ÄRM", "äpfel", "ÖBB", "SSK", "AB", "ssk", "Äpfel "};
    for (const auto& f : files) {
        SCOPED_TRACE(f.table.toStdString());
        CDbConnection db;
        db.Open(f.file);
        for (const QString& k : keys)
            db.Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(f.table, f.column), {k});
        for (const QString& t : typed) {
            const QString sql = QStringLiteral("SELECT rowid FROM %1 WHERE %2 = '%3' ORDER BY rowid").arg(f.table, f.column, t);
            EXPECT_EQ(Rows(db.Select(sql)), Shell(f.file, sql)) << t.toStdString();
        }
        db.Close();
        EXPECT_EQ(Shell(f.file, "PRAGMA integrity_check"), "ok");
    }
}

// An older build ordered case-blind indexes by a Unicode fold of its own under the name NOCASE.
// The next opening for writing builds them again, once; a read-only one leaves the file alone.
TEST_F(DbCaseFoldFileTest, IndexesAnOlderBuildOrderedAreBuiltAgainWhenOpenedForWriting)
{
    const QString path = Path("Old.kdb");
    QStringList keys;
    for (QChar c : QString::fromUtf8("ÀÁÂÃÄÅÈÉÊËÌÍÎÏÒÓÔÕÖÙÚÛÜ"))
        keys << QString(c) + "a" << QString(c.toLower()) + "b";
    keys << "Zebra" << "ÜB" << "ßK" << "Ärm" << "Äpfel" << "öbb";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        // The older build's rule: texts compared by the code points of their lower-case forms.
        auto folded = [](void*, int na, const void* a, int nb, const void* b) {
            const QList<uint> x = QString::fromUtf8(static_cast<const char*>(a), na).toLower().toUcs4();
            const QList<uint> y = QString::fromUtf8(static_cast<const char*>(b), nb).toLower().toUcs4();
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1 : (x == y ? 0 : 1);
        };
        ASSERT_EQ(sqlite3_create_collation_v2(raw, "NOCASE", SQLITE_UTF8, nullptr, folded, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE K (Key TEXT COLLATE NOCASE, Other TEXT); CREATE INDEX K_Key ON K (Key);"
                                    "CREATE INDEX K_Other ON K (Other COLLATE NOCASE, Key);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const QString& k : keys) {
            const QByteArray sql = "INSERT INTO K VALUES ('" + k.toUtf8() + "', '" + k.toUpper().toUtf8() + "')";
            ASSERT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(raw);
    }
    ASSERT_NE(Shell(path, "PRAGMA integrity_check"), "ok") << "the fixture's indexes should be out of SQLite's order";
    auto header = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(100) : QByteArray();
    };

    const QByteArray before = header();
    {
        CDbConnection db;
        db.Open(path, true);
        EXPECT_EQ(db.SelectValue("SELECT count(*) FROM K").toInt(), int(keys.size()));
    }
    EXPECT_EQ(header(), before);   // read only: not a byte written
    EXPECT_EQ(Shell(path, "PRAGMA user_version"), "0");

    {
        CDbConnection db;
        db.Open(path);
    }
    EXPECT_EQ(Shell(path, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Shell(path, "PRAGMA user_version"), QString::number(kDbIndexOrderVersion));
    CDbConnection db;
    db.Open(path);
    for (const QString& k : keys) {
        const QString sql = QStringLiteral("SELECT count(*) FROM K WHERE Key = '%1'").arg(k);
        EXPECT_EQ(db.SelectValue(sql).toString(), Shell(path, sql)) << k.toStdString();
        EXPECT_EQ(db.SelectValue("SELECT count(*) FROM K WHERE Key = ?", {k}).toInt(), 1) << k.toStdString();
    }
    db.Close();

    // Once mended, a file is not written again by being opened.
    const QByteArray mended = header();
    db.Open(path);
    db.Close();
    EXPECT_EQ(header(), mended);
}

// A file the program makes is marked as ordered from the start.
TEST_F(DbCaseFoldFileTest, NewFilesCarryTheMarkOfSqlitesOrder)
{
    CDbConnection::CreateFromSql(Path("New.kdb"), "CREATE TABLE t (a TEXT COLLATE NOCASE); CREATE INDEX t_a ON t (a);");
    EXPECT_EQ(Shell(Path("New.kdb"), "PRAGMA user_version"), QString::number(kDbIndexOrderVersion));
}

// Bytes that are no UTF-8 stand for themselves: never a letter, never folded.
TEST_F(DbCaseFoldFileTest, BadBytesAreNoLetters)
{
    CDbConnection db;
    CDbConnection::CreateFromSql(Path("Bytes.kdb"), "CREATE TABLE b (x TEXT);");
    db.Open(Path("Bytes.kdb"));
    const struct {
        const char* expression;
        int result;
    } cases[] = {
        {"lower(CAST(x'c4' AS TEXT)) = CAST(x'c4' AS TEXT)", 1},                  // a lone Latin-1 byte stays
        {"CAST(x'c4' AS TEXT) LIKE 'ä'", 0},                                       // and is no letter ä
        {"CAST(x'c4' AS TEXT) LIKE CAST(x'c4' AS TEXT)", 1},
        {"CAST(x'c3' AS TEXT) || 'x' LIKE '_X'", 1},                               // one character, cut short
        {"lower('\xc3\x84z') = '\xc3\xa4z'", 1},                                   // Äz
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.SelectValue(QStringLiteral("SELECT %1").arg(QString::fromUtf8(c.expression))).toInt(), c.result) << c.expression;
}

} // namespace
