// Case-blind text: NOCASE columns, lower(), upper() and LIKE fold every letter in files as on the
// database server; and a file whose case-blind index SQLite's own NOCASE built is repaired.
#include "DbTestEnv.h"
#include "platform/db/DbCaseFold.h"

#include <QFile>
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

class DbCaseFoldFileTest : public CDbTestEnv {};

TEST_P(DbCaseFoldEngineTest, EveryLetterFoldsAsOnTheServer)
{
    const struct {
        const char* stored;
        const char* typed;
        bool same;
    } cases[] = {
        {"Überlingen", "überlingen", true}, {"ÖBB", "öbb", true},       {"Ärger", "ÄRGER", true},
        {"München", "MÜNCHEN", true},       {"Café", "CAFÉ", true},     {"Jobs", "jOBS", true},
        {"Ä", "A", false},                  {"é", "e", false},          {"straße", "STRASSE", false},
    };
    int id = 0;
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf8(c.stored), typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.stored);
        m_db.Execute("INSERT INTO Words (ID, Name, Plain) VALUES (?, ?, ?)", {++id, stored, stored});
        const int want = c.same ? 1 : 0;
        EXPECT_EQ(CountWhere("ID = ? AND Name = ?", {id, typed}), want);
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
    // Case-blind order: by the lower-case forms' code points, so "Z" comes before "Ärger".
    EXPECT_EQ(Joined(m_db, "SELECT Name FROM Words WHERE ID < 6 ORDER BY Name"), QString::fromUtf8("a,b,Z,Ärger,ärger2"));
}

KESTRIN_DB_ENGINES(DbCaseFoldEngineTest);

// SQLite's own NOCASE orders "Äz" before "ãa" (by bytes), the fold after it: an index built the
// old way is out of order, and a lookup in it can miss a row that is there.
TEST_F(DbCaseFoldFileTest, AnIndexBuiltWithoutTheFoldIsRebuiltWhenTheFileIsOpened)
{
    const QString path = Path("Old.kdb");
    QStringList keys;
    for (QChar c : QString::fromUtf8("ÀÁÂÃÄÅÈÉÊËÌÍÎÏÒÓÔÕÖÙÚÛÜ"))
        keys << QString(c) + "a" << QString(c.toLower()) + "b";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE K (Key TEXT COLLATE NOCASE); CREATE INDEX K_Key ON K (Key);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const QString& k : keys) {
        const QByteArray sql = "INSERT INTO K VALUES ('" + k.toUtf8() + "')";
        ASSERT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Looked up with the fold but in the old index: some rows are not found.
    DbRegisterCaseFold(raw);
    int missed = 0;
    for (const QString& k : keys) {
        const QByteArray sql = "SELECT count(*) FROM K WHERE Key = '" + k.toUpper().toUtf8() + "'";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        missed += sqlite3_column_int(st, 0) == 1 ? 0 : 1;
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    ASSERT_GT(missed, 0) << "the fixture's index should be out of the fold's order";

    CDbConnection db;
    db.Open(path);
    for (const QString& k : keys) {
        EXPECT_EQ(db.SelectValue("SELECT count(*) FROM K WHERE Key = ?", {k.toUpper()}).toInt(), 1) << k.toStdString();
        EXPECT_EQ(db.SelectValue("SELECT count(*) FROM K WHERE Key = ?", {k.toLower()}).toInt(), 1) << k.toStdString();
    }
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM K INDEXED BY K_Key WHERE Key > ''").toInt(), int(keys.size()));
    const CDbRows check = db.Select("SELECT * FROM pragma_integrity_check()");
    ASSERT_EQ(check.Count(), 1);
    EXPECT_EQ(check.Value(0, 0).toString(), "ok");
}

TEST(DbCaseFold, CompareFoldsEveryLetterAndKeepsBadBytesApart)
{
    const struct {
        QByteArray a, b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},
        {"\xc3\x84rger", "\xc3\xa4RGER", 0},        // Ärger, äRGER
        {"Z", "\xc3\xa4", -1},                      // z < ä
        {"ab", "abc", -1},
        {"\xc3\x84z", "\xc3\xa3" "a", 1},           // äz > ãa, though SQLite's own NOCASE says less
        {"\xc4", "\xc3\xa4", 1},                    // a lone Latin-1 byte is no letter ä
        {"\xc4", "\xc4", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        const int r = DbCompareNoCase(c.a.constData(), int(c.a.size()), c.b.constData(), int(c.b.size()));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.toHex().toStdString() << " " << c.b.toHex().toStdString();
        const int back = DbCompareNoCase(c.b.constData(), int(c.b.size()), c.a.constData(), int(c.a.size()));
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

} // namespace
