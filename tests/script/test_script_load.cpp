// Loading script texts: command words and parameters, comments, continuations and their line
// numbers, macros, host keywords and included libraries.
#include "ScriptTestSupport.h"

namespace {

// Holds one engine and one set of in-memory libraries per test. The helpers work on that engine,
// so a test can look at its state after a failed load.
class CScriptLoadTest : public CLocaleScriptTest {
protected:
    void TearDown() override
    {
        // LibrarySourceSlot puts the address of m_Libraries into the process-wide slot. That
        // member dies with the fixture, so the slot must be emptied before the next test loads
        // anything.
        SetScriptLibrarySource(nullptr);
        CLocaleScriptTest::TearDown();
    }
    // Loads the text and returns the error it raised. If the load succeeds, the test is marked as
    // failed and an empty error comes back, so the caller's comparisons still run.
    CScriptError LoadFailure(const QString& text)
    {
        try {
            m_Engine.Load(text);
        } catch (const CScriptError& e) {
            return e;
        }
        ADD_FAILURE() << "no failure loading " << text.toStdString();
        return CScriptError();
    }
    // The index must exist, as at() does not check it in release builds; the tests assert the
    // statement count first.
    const CScriptLine& Statement(int i) { return *m_Engine.GetStatements().at(i); }

    CScriptEngine m_Engine;
    CMemoryLibraries m_Libraries;
};

TEST_P(CScriptLoadTest, StatementsAndTheirParameters)
{
    m_Engine.AddCommand(0, "Tag");
    // Host words ignore case too: "Tag" is found as "tag", and GetCommandName gives it back in
    // lower case.
    m_Engine.AddCommand(7, "let");   // a host cannot take over a built-in word
    // "let" and "if" keep everything behind the word as one parameter, commas included, while
    // "run" or "tag" split at commas outside brackets and double quotes. Single quotes protect
    // nothing: 'a;b' is cut at the semicolon and leaves 'a. A "~" turns into a blank even inside
    // double quotes. Split parameters are trimmed, and an empty one keeps its place.
    const struct { const char* line; int code; QStringList params; } cases[] = {
        {"let x = 1 ; note", CMD_LET, {"x = 1 "}},
        {"LET a, b", CMD_LET, {"a, b"}},
        {"Let a=1", CMD_LET, {"a=1"}},
        {"  if a > 1, 2", CMD_IF, {"a > 1, 2"}},
        {"sin x", CMD_FUNCTION, {"x"}},
        {"throw \"a;b\"", CMD_THROW, {"\"a;b\""}},
        {"throw 'a;b'", CMD_THROW, {"'a"}},
        {"throw \"a~b\"", CMD_THROW, {"\"a b\""}},
        {"run m, (1,2), \"a,b\", max(1,2)", CMD_RUN, {"m", "(1,2)", "\"a,b\"", "max(1,2)"}},
        {"run m,,  x\t", CMD_RUN, {"m", "", "x"}},
        {"tag 1, \"%.2f m\", area", 0, {"1", "\"%.2f m\"", "area"}},
        {"endif", CMD_ENDIF, {}},
        {"getseam a, b", CMD_GETSEAM, {"a", "b"}},
        {"return 5, done", CMD_RETURN, {"5", "done"}},
    };
    for (const auto& c : cases) {
        m_Engine.Load(QString::fromUtf8(c.line));
        ASSERT_EQ(m_Engine.GetStatements().size(), 1) << c.line;
        EXPECT_EQ(Statement(0).m_nCode, c.code) << c.line;
        EXPECT_EQ(Statement(0).m_Params, c.params) << c.line;
        // Lines count from 0. A library line of -1 together with an empty library name marks a
        // statement of the main text.
        EXPECT_EQ(Statement(0).m_nLine, 0);
        EXPECT_EQ(Statement(0).m_nLibraryLine, -1);
        EXPECT_TRUE(Statement(0).m_sLibrary.isEmpty());
    }
    // Texts without a statement load without an error and leave an empty list, with either kind of
    // line end.
    for (const char* empty : {"", "; only a comment", "\n\n   \n", "  ;x\r\n\r\n"}) {
        m_Engine.Load(empty);
        EXPECT_TRUE(m_Engine.GetStatements().isEmpty()) << empty;
    }
    EXPECT_EQ(m_Engine.GetCommandName(CMD_LET), "let");
    EXPECT_EQ(m_Engine.GetCommandName(0), "tag");
    EXPECT_EQ(m_Engine.GetCommandName(0x7FFF), "UNKNOWN");
    EXPECT_EQ(m_Engine.LookupCommand("GETCONNECT"), CMD_GETCONNECT);
    EXPECT_EQ(m_Engine.LookupCommand("Angle"), CMD_FUNCTION);
    EXPECT_EQ(m_Engine.LookupCommand("nothing"), -1);
    EXPECT_TRUE(m_Engine.IsFunction("IIF"));
}

TEST_P(CScriptLoadTest, UnknownCommandWords)
{
    const struct { const char* text; const char* message; int line; } cases[] = {
        {"let\tx=1", "Command not recognized 'let\tx=1'", 0},
        {"let a = 1\n\nlett b = 2", "Command not recognized 'lett'", 2},
        {"let a = 1 + ~\n2\nfoo", "Command not recognized 'foo'", 2},
    };
    for (const auto& c : cases) {
        const CScriptError e = LoadFailure(QString::fromUtf8(c.text));
        EXPECT_EQ(e.m_sError.toStdString(), c.message);
        EXPECT_EQ(e.m_nLine, c.line) << c.text;
        EXPECT_EQ(e.m_nSource, -1);
        EXPECT_EQ(m_Engine.GetLineNumber(), c.line);
    }
    // What was compiled before the failure stays.
    EXPECT_EQ(m_Engine.GetStatements().size(), 1);
}

TEST_P(CScriptLoadTest, ContinuedLinesKeepPhysicalLineNumbers)
{
    m_Engine.Load("let a = 1 + ~\n2\nlet b = ~ \r\n  3 ~~\r\n + 4\r\nlet c = 5 ~ 6\n\nlet d = 1");
    ASSERT_EQ(m_Engine.GetStatements().size(), 4);
    EXPECT_EQ(Statement(0).m_Params, QStringList{"a = 1 +   2"});
    EXPECT_EQ(Statement(0).m_nLine, 0);
    EXPECT_EQ(Statement(1).m_nLine, 2);
    EXPECT_EQ(Statement(2).m_nLine, 5);
    EXPECT_EQ(Statement(2).m_Params, QStringList{"c = 5   6"});   // a '~' inside a line is a blank
    EXPECT_EQ(Statement(3).m_nLine, 7);

    m_Engine.Load(ScriptText({"let a = 1 + ~", "2", "let b = c"}));
    try {
        m_Engine.RunMacro("");
        ADD_FAILURE();
    } catch (const CScriptError& e) {
        EXPECT_EQ(e.m_sError.toStdString(), "Undefined symbol 'c' in 'b = c'");
        EXPECT_EQ(e.m_nLine, 2);
    }
    double a = 0;
    EXPECT_TRUE(m_Engine.GetVar("a", a));
    EXPECT_EQ(a, 3);
}

TEST_P(CScriptLoadTest, Macros)
{
    // Both definitions stay in the statement list, three statements each; which one runs is
    // settled by name, without regard to case.
    m_Engine.Load(ScriptText({"macro Draw, x", "let a = 1", "endm", "macro draw", "let a = 2", "endm"}));
    ASSERT_EQ(m_Engine.GetStatements().size(), 6);
    EXPECT_EQ(Statement(0).m_Params, (QStringList{"Draw", "x"}));
    m_Engine.RunMacro("dRaW", true);
    double a = 0;
    m_Engine.GetVar("a", a);
    EXPECT_EQ(a, 2);   // the later definition runs
}

TEST_P(CScriptLoadTest, IncludedLibraries)
{
    m_Libraries.m_Bodies["lib"] = "let a = 1\nlet b = ~\n 2\nlet c = 3";
    m_Libraries.m_Bodies["nested"] = "let a = 1\ninclude lib";
    m_Libraries.m_Bodies["ring"] = "include ring";   // a library that includes itself
    m_Libraries.m_Bodies["empty"] = "";
    m_Engine.SetLibrarySource(&m_Libraries);

    // The count of 8 is x, three from "lib", y, none from "empty" and three more from the second
    // "include lib". The library statements therefore sit at 1 to 3 and at 5 to 7.
    m_Engine.Load(ScriptText({"let x = 0", "", "; comment", "include lib", "let y = 1", "include empty",
                              "include lib"}));
    ASSERT_EQ(m_Engine.GetStatements().size(), 8);
    EXPECT_EQ(Statement(0).m_nLine, 0);
    const int libraryLines[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Statement(1 + i).m_sLibrary, "lib");
        // m_nLine names the "include" line in the main text; the place inside the library is kept
        // apart in m_nLibraryLine.
        EXPECT_EQ(Statement(1 + i).m_nLine, 3);
        EXPECT_EQ(Statement(1 + i).m_nLibraryLine, libraryLines[i]);
        EXPECT_EQ(Statement(5 + i).m_nLine, 6);
    }
    EXPECT_EQ(Statement(4).m_nLine, 4);
    EXPECT_TRUE(Statement(4).m_sLibrary.isEmpty());
    EXPECT_EQ(Statement(4).m_nLibraryLine, -1);

    // Any "include" inside a library is refused, so "ring" ends with an error instead of including
    // itself forever. Quotes belong to the name: "lib" in quotes is not found although lib exists.
    const struct { const char* text; const char* message; } failures[] = {
        {"let x = 0\n\n\ninclude nolib", "Library not found: nolib"},
        {"let x = 0\n\n\ninclude nested", "INCLUDEs may not be nested: library nested includes lib."},
        {"let x = 0\n\n\ninclude ring", "INCLUDEs may not be nested: library ring includes ring."},
        {"let x = 0\n\n\ninclude \"lib\"", "Library not found: \"lib\""},
    };
    for (const auto& f : failures) {
        const CScriptError e = LoadFailure(f.text);
        EXPECT_EQ(e.m_sError.toStdString(), f.message);
        EXPECT_EQ(e.m_nLine, 3);
        EXPECT_EQ(e.m_nSource, -1);
    }

    // An error raised by the source itself keeps its own text and gains the line of the "include".
    m_Libraries.m_bThrow = true;
    const CScriptError e = LoadFailure("let x = 0\n\n\ninclude lib");
    EXPECT_EQ(e.m_sError.toStdString(), "database is locked");
    EXPECT_EQ(e.m_nLine, 3);
    EXPECT_EQ(e.m_nSource, -1);
}

TEST_P(CScriptLoadTest, LibrarySourceSlot)
{
    // No source anywhere: "include" fails, everything else loads and runs.
    EXPECT_EQ(LoadFailure("include lib").m_sError.toStdString(), "Library not found: lib");
    m_Engine.Load("let a = 1");
    EXPECT_TRUE(m_Engine.RunMacro(""));

    m_Libraries.m_Bodies["lib"] = "let a = 7";
    // This slot serves engines without a source of their own; m_Engine has none yet in this test.
    SetScriptLibrarySource(&m_Libraries);
    m_Engine.Load("include lib");
    EXPECT_EQ(m_Engine.GetStatements().size(), 1);

    CMemoryLibraries own;   // an engine's own source wins over the process-wide one
    own.m_Bodies["lib"] = "let a = 1\nlet b = 2";
    m_Engine.SetLibrarySource(&own);
    m_Engine.Load("include lib");
    EXPECT_EQ(m_Engine.GetStatements().size(), 2);
    // Only the load before SetLibrarySource asked the process-wide source, so a second call would
    // mean that the engine's own source did not come first.
    EXPECT_EQ(m_Libraries.m_nCalls, 1);
}

KESTRIN_LOCALE_SUITE(CScriptLoadTest);

} // namespace
