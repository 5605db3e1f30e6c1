// Re-indenting formula scripts and removing a macro from every part.
#include "RulesFixture.h"
#include <sqlite3.h>

// ReformatMacro is static and rewrites the string in place, so no catalogue is opened here.
TEST(CatalogScriptLayout, ReformatIndentsByBlockKeywords)
{
    // Old indentation and blank lines are dropped, and each open block adds two spaces. "view"
    // returns to the margin even with blocks still open, and the line after it is one level in. An
    // "endif" without "if" does not push the depth below zero.
    const struct { const char* in; const char* out; } cases[] = {
        {"macro A\nif x\ny=1\nendif\nendm", "macro A\r\n  if x\r\n    y=1\r\n  endif\r\nendm\r\n"},
        {"macro A\r\n\r\n   endm\nmacro B\nendm", "macro A\r\nendm\r\n\r\nmacro B\r\nendm\r\n"},
        {"x=1\n; note\n; more\ny=2", "x=1\r\n\r\n; note\r\n; more\r\ny=2\r\n"},
        {"macro A\nif x\nview 1\nline", "macro A\r\n  if x\r\n\r\nview 1\r\n  line\r\n"},
        {"endif\nx=1", "endif\r\nx=1\r\n"},
        {"if a\nelse\nb\nendif\nifdef c\nendif", "if a\r\nelse\r\n  b\r\nendif\r\n\r\nifdef c\r\nendif\r\n"},
        {"repeat 3\nx=x+1\nloop", "repeat 3\r\n  x=x+1\r\nloop\r\n"},
        {"", ""},
    };
    for (const auto& k : cases) {
        QString text = QString::fromUtf8(k.in);
        CCatalog::ReformatMacro(text);
        EXPECT_EQ(text, QString::fromUtf8(k.out)) << k.in;
    }
}

TEST_F(CRulesTest, DeleteAllMacrosRemovesTheBlockEverywhere)
{
    CDbConnection* db = Cat().GetDatabase();
    // Area2 begins with the name to be deleted and must survive, as must the semicolon inside its
    // string. The comment above Area goes with the block.
    const QString both = "; head\nmacro Area\n  return 1 ; one\nendm\nmacro Area2\n  throw \"A; B\"\nendm\n";
    db->Execute("UPDATE Teile SET Formulas = ? WHERE TeileID IN (3, 4)", {both});
    // Keywords and names match in any case and with extra spaces. Nothing else is in this script,
    // so an empty one remains.
    db->Execute("UPDATE Teile SET Formulas = ? WHERE TeileID = 5", {QString("macro  AREA \r\nx=1\r\nEndM\r\n")});
    const QString untouched = db->SelectValue("SELECT Formulas FROM Teile WHERE TeileID = 1").toString();
    ASSERT_TRUE(Cat().DeleteAllMacros("Area"));
    const QString expected = "macro Area2\r\n  throw \"A; B\"\r\nendm\r\n";
    EXPECT_EQ(db->SelectValue("SELECT Formulas FROM Teile WHERE TeileID = 3").toString(), expected);
    EXPECT_EQ(db->SelectValue("SELECT Formulas FROM Teile WHERE TeileID = 4").toString(), expected);
    EXPECT_EQ(db->SelectValue("SELECT Formulas FROM Teile WHERE TeileID = 5").toString(), "");
    EXPECT_EQ(db->SelectValue("SELECT Formulas FROM Teile WHERE TeileID = 1").toString(), untouched);
    // The parts' scripts are read again: the measurement sees the change.
    EXPECT_TRUE(Cat().PartSet()->FindPart(3));
    EXPECT_EQ(Cat().PartSet()->m_Formulas, expected);
}

TEST_F(CRulesTest, DeleteAllMacrosChangesAllPartsOrNone)
{
    const QString script = "macro Area\nreturn 1\nendm\n";
    // The catalogue is closed while two other connections change its file, and opened again
    // afterwards.
    Cat().Close();
    {
        CDbConnection own;
        own.Open(Path("RiduVez.kdb"));
        // This has to run before the trigger exists, which would refuse the update of part 5.
        own.Execute("UPDATE Teile SET Formulas = ? WHERE TeileID IN (3, 4, 5)", {script});
    }
    // The trigger, written with the engine itself: the layer runs one statement at a time.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(Path("RiduVez.kdb").toUtf8().constData(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "CREATE TRIGGER stop_third BEFORE UPDATE OF Formulas ON Teile WHEN OLD.TeileID = 5 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    ASSERT_TRUE(OpenDemo());
    CDbConnection* db = Cat().GetDatabase();
    EXPECT_FALSE(Cat().DeleteAllMacros("Area"));
    // The trigger stops part 5 only, so the unchanged scripts of 3 and 4 show that one refusal
    // undoes the whole deletion.
    for (int id : {3, 4, 5})
        EXPECT_EQ(db->SelectValue("SELECT Formulas FROM Teile WHERE TeileID = ?", {id}).toString(), script) << id;
    Cat().Close();
    EXPECT_FALSE(Cat().DeleteAllMacros("Area"));
}
