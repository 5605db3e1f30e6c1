// Running scripts: conditions, loops, macros with arguments and return values, events, the host
// callback and its readers, failures with their lines, the run limits and the narrow interfaces.
#include "ScriptTestSupport.h"
#include "platform/UserInterface.h"

#include <QFile>
#include <cmath>
#include <map>
#include <stdexcept>

namespace {

// Marks a variable that must not exist. NaN equals nothing, not even itself, so it has to be
// recognised with std::isnan before any comparison.
const double kUndefined = std::nan("");

class CScriptRunTest : public CLocaleScriptTest {
protected:
    void SetUp() override
    {
        CLocaleScriptTest::SetUp();
        SetUI(nullptr);
        // The headless interface outlives a single test and holds the Escape settings and the poll
        // count, so it is reset before and after each one.
        GetHeadlessUI()->Reset();
    }
    void TearDown() override
    {
        // Tests put the addresses of local objects into the process-wide slots; these must be
        // empty again before another engine asks them.
        SetScriptGlobalsSource(nullptr);
        SetScriptLibrarySource(nullptr);
        GetHeadlessUI()->Reset();
        CLocaleScriptTest::TearDown();
    }
    // Checks variables: a NaN expectation means "not defined".
    void ExpectVars(CScriptEngine& engine, const std::map<std::string, double>& vars, const std::string& what)
    {
        for (const auto& [name, expected] : vars) {
            double v = 0;
            // Whether the name is defined is asked apart from its value, so a variable holding 0
            // is not taken for a missing one.
            const bool defined = engine.GetVar(QString::fromStdString(name), v);
            if (std::isnan(expected))
                EXPECT_FALSE(defined) << what << ": " << name << " = " << v;
            else {
                EXPECT_TRUE(defined) << what << ": " << name;
                EXPECT_EQ(v, expected) << what << ": " << name;
            }
        }
    }
    // Runs with mustExist set, so a missing macro is a failure as well; an empty name runs the top
    // part. Only CScriptError is caught, and other exceptions go on to the caller.
    CScriptError RunFailure(CScriptEngine& engine, const QString& macro = QString())
    {
        try {
            engine.RunMacro(macro, true);
        } catch (const CScriptError& e) {
            return e;
        }
        ADD_FAILURE() << "the run did not fail";
        return CScriptError();
    }
};

// Conditions and counts are rounded first: 0.4 is false, 0.5 and -0.5 are true, and "repeat 2.5"
// runs three times. Each "else" switches over, so a second one returns to the first branch: "if 1"
// sets a and c but not b. A skipped "if" takes its own "else" and "endif" with it. "exit" leaves
// one loop and lets the script go on, whereas "stop" ends the run, which is why m stays undefined
// after it.
TEST_P(CScriptRunTest, SmallScripts)
{
    // Arguments are worked out in the caller from left to right: with q = 2, "run m, q*3, , q=5"
    // gives a = 6 before q becomes 5. A parameter without an argument becomes undefined even if
    // the variable existed before, but an argument that names an unknown variable gives 0. "@i"
    // appends the value of i to a name, so "undef v@i" with i = 2 removes v2 and leaves v3. An
    // event macro that returns -1 suppresses the statement; with 0 or no return value it runs.
    const struct { const char* script; std::map<std::string, double> vars; } cases[] = {
        {"if 1 / let a=1 / else / let b=1 / else / let c=1 / endif", {{"a", 1}, {"b", kUndefined}, {"c", 1}}},
        {"if 0 / let a=1 / else / let b=1 / else / let c=1 / endif", {{"a", kUndefined}, {"b", 1}, {"c", kUndefined}}},
        {"if 0.4 / let a=1 / endif", {{"a", kUndefined}}},
        {"if 0.5 / let a=1 / endif", {{"a", 1}}},
        {"if -0.5 / let a=1 / endif", {{"a", 1}}},
        {"if 1 / let a=1", {{"a", 1}}},   // a true "if" needs no "endif"
        {"if 0 / if 1 / let a=1 / else / let b=1 / endif / let c=1 / else / let d=1 / endif",
         {{"a", kUndefined}, {"b", kUndefined}, {"c", kUndefined}, {"d", 1}}},
        {"let x=1 / ifdef x / let a=1 / endif / ifndef x / let b=1 / endif / ifdef y / let c=1 / endif",
         {{"a", 1}, {"b", kUndefined}, {"c", kUndefined}}},
        {"let n=0 / repeat 3 / let n=n+1 / loop", {{"n", 3}}},
        {"let n=0 / repeat 0 / let n=n+1 / loop", {{"n", 0}}},
        {"let n=0 / repeat -2 / let n=n+1 / loop", {{"n", 0}}},
        {"let n=0 / repeat 2.5 / let n=n+1 / loop", {{"n", 3}}},
        {"let n=0 / repeat 2 / repeat 3 / let n=n+1 / loop / loop", {{"n", 6}}},
        {"let n=0 / repeat 0 / repeat 3 / let n=n+1 / loop / loop / let m=1", {{"n", 0}, {"m", 1}}},
        {"let n=0 / repeat / let n=n+1 / if n>4 / exit / endif / loop", {{"n", 5}}},
        {"let n=0 / repeat 5 / let n=n+1 / exit / let n=100 / loop / let m=1", {{"n", 1}, {"m", 1}}},
        {"loop / exit / let a=1", {{"a", 1}}},
        {"let n=0 / repeat 9 / let n=n+1 / if n==3 / stop / endif / loop / let m=1", {{"n", 3}, {"m", kUndefined}}},
        {"run sq, 7 / retval r / macro sq / parameters v / return v*v, m2 / endm", {{"r", 49}, {"retval", 49}}},
        {"let a=1 / macro m / let b=1 / endm / let c=1", {{"a", 1}, {"b", kUndefined}, {"c", 1}}},
        {"let a=9 / let b=9 / run m, 1 / macro m / parameters a, b / endm", {{"a", 1}, {"b", kUndefined}}},
        {"let q=2 / run m, q*3, , q=5 / macro m / parameters a, b, c / endm",
         {{"a", 6}, {"b", kUndefined}, {"c", 5}, {"q", 5}}},
        {"run m, nothing / macro m / parameters a / endm", {{"a", 0}}},
        {"run m / retval / macro m / let x = 1 / endm", {{"x", 1}, {"retval", kUndefined}}},
        {"run outer / macro outer / run inner / let a = retval + 1 / endm / macro inner / return 2 / endm",
         {{"a", 3}}},
        {"let x=1 / let y=2 / swap x, y / undef q / let q=3 / undef q", {{"x", 2}, {"y", 1}, {"q", kUndefined}}},
        {"let i=2 / undef v@i / let v2=1 / let v3=1 / undef v@i", {{"v2", kUndefined}, {"v3", 1}}},
        {"on let, chk / let a=1 / macro chk / return -1 / endm", {{"a", kUndefined}}},
        {"on let, chk / let a=1 / macro chk / return 0 / endm", {{"a", 1}}},
        {"on let, chk / let a=1 / macro chk / let z=1 / endm", {{"a", 1}, {"z", 1}}},
        {"on let, chk / on let / let a=1 / macro chk / return -1 / endm", {{"a", 1}}},
        // Statements of a called macro fire events; those of an event macro do not (else the
        // "let z" would call chk again and again).
        {"on let, chk / run m / macro m / let a=1 / endm / macro chk / let z=1 / return -1 / endm",
         {{"a", kUndefined}, {"z", 1}}},
        {"let n=0 / macro after / let n=n+1 / endm / on let, , after / let a=1 / let b=2", {{"n", 1}}},
        {"let w=3 / on let, chk / let w=1 / macro chk / parameters p / return 0 / endm", {{"w", 1}, {"p", 1}}},
        // Without a catalogue the queries store "not found": seam 9 has no sizes.
        {"let x=1 / let dicke=1 / sin x / getseam 9, a, b, c / let y=2", {{"y", 2}, {"a", 0}, {"c", 0}, {"SID", 9}}},
        {"let a = LINE / ; / let b = LINE", {{"a", 0}, {"b", 2}}},
    };
    for (const auto& c : cases) {
        // A new engine per case, since variables and event registrations of one script would
        // change the next one.
        CScriptEngine engine;
        // " / " with its blanks stands for a line break. A division in these scripts is written
        // without blanks, as in "1/0", and so survives.
        engine.Load(Slashed(c.script));
        try {
            engine.RunMacro("");
        } catch (const CScriptError& e) {
            ADD_FAILURE() << c.script << ": " << e.m_sError.toStdString();
        }
        ExpectVars(engine, c.vars, c.script);
    }
}

TEST_P(CScriptRunTest, ReturnValuesAndMacroNames)
{
    CScriptEngine engine;
    // The last line, "macro x", has nothing behind it, which the call of "x" further down needs.
    engine.Load(Slashed("let top = 1 / macro m / return 5, done / endm / macro m2 / let two = 1 / endm / macro x"));
    double value = -1;
    QString text;
    EXPECT_TRUE(engine.RunMacro("m", true));
    EXPECT_TRUE(engine.GetReturnValue(value, text));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(text, "done");
    // Running a macro by name does not run the lines above it, so "top" stays undefined. "return"
    // also stores its number in the variable "retval".
    ExpectVars(engine, {{"retval", 5}, {"top", kUndefined}}, "m");

    // The host may use "@" in a name too: with i = 2, "m@i" runs m2. GetMacroName then gives the
    // name in upper case.
    engine.SetVar("i", 2);
    EXPECT_TRUE(engine.RunMacro("m@i"));
    ExpectVars(engine, {{"two", 1}}, "m@i");
    EXPECT_EQ(engine.GetMacroName(), "M2");

    // The second argument decides what a missing macro means: false returns false, true raises the
    // error checked below.
    EXPECT_FALSE(engine.RunMacro("nope", false));
    EXPECT_FALSE(engine.RunMacro("x", true));   // its "macro" line is the last one
    const CScriptError e = RunFailure(engine, "nope");
    EXPECT_EQ(e.m_sError.toStdString(), "Macro not found 'NOPE'");
    // No statement was running when the name was looked up, so there is no line to report.
    EXPECT_EQ(e.m_nLine, -1);

    CScriptEngine empty;
    // An engine with nothing loaded runs nothing and says so with false, but this is not a
    // failure: a return value can still be read.
    EXPECT_FALSE(empty.RunMacro(""));
    EXPECT_TRUE(empty.GetReturnValue(value, text));
}

TEST_P(CScriptRunTest, FailuresAndTheirLines)
{
    const struct { const char* script; const char* message; int line; } cases[] = {
        {"if 0 / let a=1", "Missing ENDIF", 0},
        {"let a=1 / repeat 0 / let a=2", "Missing LOOP", 1},
        {"let n=0 / repeat 2 / exit", "Missing LOOP", 2},
        {"macro m / let a=1", "Missing ENDM", 0},
        {"macro m / macro n / endm", "Nested MACROs not allowed!", 0},
        {"on bogus, x", "Unknown command in ON statement.", 0},
        {"on let, chk / let a=1 / macro chk", "Event not found: chk", 1},
        {"on let, chk / let a=1", "Macro not found 'CHK'", 1},
        {"run X / macro X", "Macro not found: X", 0},
        {"let a=1 / run nothing", "Macro not found 'NOTHING'", 1},
        {"run m, 1 / macro m / parameters 1x / endm", "Not a valid symbol: 1x -> M", 2},
        {"let a=0 / run m / ; / macro m / let a=1 / ; / let x = y / endm", "Undefined symbol 'y' in 'x = y'", 6},
        {"let a = 1 / throw \"Width %i too big\", 2*250", "Width 500 too big", 1},
        {"throw \"100% %s\"", "100% %s", 0},
        {"throw \"%i and %i\", 1", "1 and %i", 0},   // a conversion without a value stays
        {"throw \"x %i\", y", "Bad Expression: y", 0},
        {"throw", "?", 0},
        {"return 1/0", "Division by zero in '1/0'", 0},
        {"if 7/0 / endif", "Division by zero in '7/0'", 0},
        {"repeat sqr(-1) / loop", "Number out of range in 'sqr(-1)'", 0},
    };
    for (const auto& c : cases) {
        CScriptEngine engine;
        try {
            // Loading has its own try block because all these scripts must load. Missing ends and
            // unknown macros are found only while running, and an error raised here would test the
            // wrong stage.
            engine.Load(Slashed(c.script));
        } catch (const CScriptError& e) {
            ADD_FAILURE() << c.script << ": " << e.m_sError.toStdString();
            continue;
        }
        const CScriptError e = RunFailure(engine);
        EXPECT_EQ(e.m_sError.toStdString(), c.message) << c.script;
        EXPECT_EQ(e.m_nLine, c.line) << c.script;
        EXPECT_EQ(e.m_nSource, -1) << c.script;
        double value = 0;
        QString text;
        // A failed run offers no return value, unlike one that merely had no "return".
        EXPECT_FALSE(engine.GetReturnValue(value, text)) << c.script;
    }
}

TEST_P(CScriptRunTest, LibraryStatementsFailOnTheIncludeLine)
{
    CMemoryLibraries libraries;
    libraries.m_Bodies["lib"] = "let a = 1\nlet b = nothing";
    CScriptEngine engine;
    engine.SetLibrarySource(&libraries);
    engine.Load(ScriptText({"let x = 0", "", "include lib"}));
    const CScriptError e = RunFailure(engine);
    EXPECT_EQ(e.m_sError.toStdString(), "Undefined symbol 'nothing' in 'b = nothing'");
    EXPECT_EQ(e.m_nLine, 2);
    // The variable "line" follows the same rule as the error and holds the line of the "include".
    // The library statement before the failing one has taken effect.
    ExpectVars(engine, {{"a", 1}, {"line", 2}}, "library");
}

TEST_P(CScriptRunTest, HostCallback)
{
    CScriptEngine engine;
    engine.AddCommand(0, "tag");
    engine.AddCommand(1, "probe");
    CTestHost host;
    QStringList tags;
    QStringList probes;
    host.onStatement = [&](CScriptEngine& e) {
        // Reads the tag number and expands the text behind it while the statement is current.
        if (e.GetCommand() == 0) {
            tags << QString::number(e.GetParamInt(0)) + ":" + e.ExpandParam(1);
            return 1;
        }
        if (e.GetCommand() == 1) {
            QStringList r;
            r << QString::number(e.GetParamCount()) << QString::number(e.GetLineNumber());
            // Each helper starts from a value that is neither the result nor the default, so a
            // reader that failed to store the default would show up as "0/-1" instead of "0/9".
            auto readInt = [&](int index) {
                int v = -1;
                const bool ok = e.ReadParamInt(index, v, 9);
                r << QString::number(ok) + "/" + QString::number(v);
            };
            auto readDouble = [&](int index) {
                double v = -1;
                const bool ok = e.ReadParamDouble(index, v, 9.5);
                r << QString::number(ok) + "/" + QString::number(v);
            };
            auto readText = [&](int index) {
                QString v;
                const bool ok = e.ReadParamText(index, v, "def");
                r << QString::number(ok) + "/" + v;
            };
            readInt(0);
            readInt(1);
            readInt(2);
            readDouble(3);
            readDouble(4);
            readText(5);
            readText(6);
            readText(8);
            readText(99);
            r << e.GetParamText(7) << e.ExpandParam(99);
            probes << r.join(u' ');
            return 1;
        }
        if (e.GetCommand() == CMD_LET && e.GetParamText(0).startsWith("hosted"))
            return 1;   // the host replaces a built-in statement entirely
        return 0;
    };
    engine.SetCallback(&CTestHost::Callback, &host);
    // Uses ScriptText and not Slashed, because tag 4 has a " / " inside its text that would be
    // taken for a line break. The placeholder in the last entry is replaced by nothing, which
    // leaves an empty line at the end.
    engine.Load(ScriptText({
        "let area = 1.2346",
        "tag 1, \"%.3f m2\", area",
        "tag 2, \"Width %i mm\", 2*5",
        "tag 3, \"a, b\"",
        "tag 4, \"%+i / %i %i %i %i %i\", 10, 1, 2, 3, 4, z = 5",
        "tag 5, \"%i\"",
        "probe 2.5, -2.5, , 1/4, nothing, \"quoted\", \"\", '%i', \"",
        "let hosted = 1",
        "undefinedhost",
    }).replace("undefinedhost", ""));
    engine.RunMacro("");
    // 1.2346 is rounded to three places as 1.235. The comma in tag 3 is inside quotes and does not
    // split the text. In tag 4 the value "z = 5" is an assignment: it prints as 5.
    EXPECT_EQ(tags, (QStringList{"1:1.235 m2", "2:Width 10 mm", "3:a, b",
                                 "4:+10 / 1 2 3 4 5", "5:%i"}));
    // Expanding tag 4 really ran its assignment, so z exists afterwards. "hosted" does not,
    // because the callback claimed that "let".
    ExpectVars(engine, {{"z", 5}, {"hosted", kUndefined}}, "host");
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes[0].toStdString(), "9 6 1/3 1/-3 0/9 1/0.25 0/9.5 1/quoted 1/ 1/ 0/def '%i' ?");
}

TEST_P(CScriptRunTest, CallbackFailuresPassThrough)
{
    CScriptEngine engine;
    engine.AddCommand(3, "fail");
    engine.AddCommand(4, "abort");
    CTestHost host;
    // Raises one error of the engine's own type and one foreign exception, as the two leave
    // RunMacro differently.
    host.onStatement = [](CScriptEngine& e) -> int {
        if (e.GetCommand() == 3)
            throw CScriptError("host failed");
        if (e.GetCommand() == 4)
            throw std::runtime_error("user abort");
        return 0;
    };
    engine.SetCallback(&CTestHost::Callback, &host);
    engine.Load("let a = 1\nfail");
    const CScriptError e = RunFailure(engine);
    EXPECT_EQ(e.m_sError.toStdString(), "host failed");
    // The host gave no line with its error; the engine adds that of the statement being run.
    EXPECT_EQ(e.m_nLine, 1);
    engine.Load("let a = 1\n\nabort");
    // The foreign exception must arrive with its own type and not turned into a script error, so
    // RunFailure cannot be used here.
    EXPECT_THROW(engine.RunMacro(""), std::runtime_error);
}

TEST_P(CScriptRunTest, NegativeAnglesBelongToOneEngine)
{
    // One engine is created before the setting is made and one after it. If the switch were
    // shared, at least one of them would also give -90.
    CScriptEngine before;
    CScriptEngine engine;
    engine.SetNegativeAngles(true);
    CScriptEngine after;
    // The angle is computed at the top and again inside a called macro, which must follow the
    // setting of the engine that runs it.
    const QString script = Slashed("let a = angle(1,0) / run m / macro m / let b = angle(1,0) / endm");
    for (CScriptEngine* e : {&before, &engine, &after}) {
        e->Load(script);
        e->RunMacro("");
    }
    ExpectVars(engine, {{"a", -90}, {"b", -90}}, "negated");
    ExpectVars(before, {{"a", 90}, {"b", 90}}, "before");
    ExpectVars(after, {{"a", 90}, {"b", 90}}, "after");
    // Reset clears the variables but keeps the loaded script and the setting, so the next run
    // gives -90 again without a new load.
    engine.Reset();
    engine.RunMacro("");
    ExpectVars(engine, {{"a", -90}}, "after Reset");
    // An evaluator without an engine must not be touched by the setting either.
    CEval plain;
    double v = 0;
    plain.Evaluate("angle(1,0)", v);
    EXPECT_EQ(v, 90);
}

TEST_P(CScriptRunTest, StatementLimit)
{
    // The program's limit; a test sets a small one of its own.
    EXPECT_EQ(SCRIPT_MAX_STATEMENTS, 10000000);
    EXPECT_EQ(CScriptEngine().GetStatementLimit(), SCRIPT_MAX_STATEMENTS);

    CScriptEngine engine;
    // A "repeat" without a count has no end of its own, so the limit is what stops this run; a
    // small one keeps the test short.
    engine.SetStatementLimit(1000);
    engine.SetVar("n", 0);
    engine.Load("repeat\nlet n = n + 1\nloop");
    CScriptError e = RunFailure(engine);
    EXPECT_EQ(e.m_sError.toStdString(), "Script stopped: more than 1000 statements in one run");
    EXPECT_TRUE(e.m_nLine == 1 || e.m_nLine == 2) << e.m_nLine;
    double n = 0;
    engine.GetVar("n", n);
    EXPECT_EQ(n, 500);   // repeat, then (let, loop) pairs: statement 1001 is a "let"

    // Called macros and event macros count against the same limit.
    engine.Reset();
    engine.SetVar("n", 0);
    engine.Load(Slashed("on let, , Count / repeat / run Step / loop / macro Step / let n = n + 1 / endm / "
                        "macro Count / endm"));
    // The limit of 1000 survived Reset and the new load, as the message shows.
    e = RunFailure(engine);
    EXPECT_EQ(e.m_sError.toStdString(), "Script stopped: more than 1000 statements in one run");
    engine.GetVar("n", n);
    // Each pass costs at least the "run", the "let" and the "loop", which rules out 500 passes.
    // The bounds leave open how much the event macro adds, but they would notice if called macros
    // were not counted.
    EXPECT_GT(n, 100);
    EXPECT_LT(n, 500);

    // Each top-level run starts counting again.
    engine.Load(Slashed("let n = 0 / repeat 400 / let n = n + 1 / loop"));
    // One run takes about 800 statements, a "let" and a "loop" for each of 400 passes. Two runs
    // would exceed the limit of 1000 if the count carried over.
    EXPECT_TRUE(engine.RunMacro(""));
    EXPECT_TRUE(engine.RunMacro(""));
    engine.GetVar("n", n);
    EXPECT_EQ(n, 400);
}

TEST_P(CScriptRunTest, NestingLimit)
{
    CScriptEngine engine;
    engine.Load(Slashed("macro r / run r / endm"));
    const CScriptError e = RunFailure(engine, "r");
    EXPECT_EQ(e.m_sError.toStdString(), "Macros nested too deeply: r");
    EXPECT_EQ(e.m_nLine, 1);

    // 200 and exactly 256 nested runs complete; 257 do not.
    engine.Load(Slashed("macro r / let n = n + 1 / if n < limit / run r / endif / endm"));
    // The macro called by the host makes n = 1 and each nested run adds one. A limit of 257
    // therefore means 256 nested runs, and 258 asks for one too many.
    const struct { double limit; bool completes; } cases[] = {{200, true}, {257, true}, {258, false}};
    for (const auto& c : cases) {
        // Both variables are set from the host before each run, because the macro only reads
        // "limit" and goes on counting from whatever n holds.
        engine.SetVar("n", 0);
        engine.SetVar("limit", c.limit);
        if (c.completes) {
            EXPECT_TRUE(engine.RunMacro("r", true));
            ExpectVars(engine, {{"n", c.limit}}, "recursion");
        } else {
            EXPECT_EQ(RunFailure(engine, "r").m_sError.toStdString(), "Macros nested too deeply: r");
        }
    }
    // The same limit holds for event macros, and the engine is usable afterwards.
    engine.Load(Slashed("on let, chk / let a = 1 / macro chk / run chk2 / endm / macro chk2 / run chk2 / endm"));
    EXPECT_EQ(RunFailure(engine).m_sError.toStdString(), "Macros nested too deeply: chk2");
    // A failure deep inside must give its levels back, or this simple script would be refused as
    // nested too deeply.
    engine.Load("let ok = 1");
    EXPECT_TRUE(engine.RunMacro(""));
}

TEST_P(CScriptRunTest, GlobalsSource)
{
    CCountingGlobals globals;
    CScriptEngine engine;
    engine.SetGlobalsSource(&globals);
    engine.Load(Slashed("let g = globalvar / run m / macro m / let h = globalvar / endm"));
    // The top part and the macro it calls both use the global, and the next line runs that macro
    // once more from the host.
    engine.RunMacro("");
    engine.RunMacro("m");
    // The source is asked once and its variables then stay in the engine for later runs, called
    // macros included. A source that was slow to answer would be paid for once per Reset.
    EXPECT_EQ(globals.m_nCalls, 1);
    ExpectVars(engine, {{"g", 42}, {"h", 42}}, "globals");
    // Reset drops the globals with the other variables, so the following run has to ask again and
    // the count rises to 2.
    engine.Reset();
    ExpectVars(engine, {{"g", kUndefined}}, "after Reset");
    engine.RunMacro("");
    EXPECT_EQ(globals.m_nCalls, 2);

    CCountingGlobals shared;   // the process-wide slot
    SetScriptGlobalsSource(&shared);
    CScriptEngine other;
    other.Load("let g = globalvar");
    other.RunMacro("");
    EXPECT_EQ(shared.m_nCalls, 1);

    // The slot still points to the local "shared" until here. An engine that finds no source at
    // all must run a script that uses no globals.
    SetScriptGlobalsSource(nullptr);
    CScriptEngine none;
    none.Load("let g = 1");
    EXPECT_TRUE(none.RunMacro(""));
}

TEST_P(CScriptRunTest, TraceHookAndEscape)
{
    CHeadlessUI* ui = GetHeadlessUI();
    CRecordingTrace trace;
    CScriptEngine engine;
    engine.SetTraceHook(&trace);
    engine.Load(Slashed("let a = 1 / run m / macro m / let b = 2 / endm"));

    // Window closed: the hook still traces, Escape is never asked.
    ui->PressEscape(0);
    engine.RunMacro("");
    // Escape counts only while the trace window is open, so a key that is already pressed neither
    // stops the run nor is even asked for.
    EXPECT_EQ(ui->EscapePolls(), 0);
    ExpectVars(engine, {{"a", 1}, {"b", 2}}, "closed");
    // Two calls per statement; the called macro's statements reach the hook through Attach.
    ASSERT_EQ(trace.m_Entries.size(), 10u);
    const int lines[] = {0, 0, 1, 3, 3, 4, 4, 1, 2, 2};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(trace.m_Entries[i].line, lines[i]) << i;
        EXPECT_EQ(trace.m_Entries[i].executed, i != 0 && i != 2 && i != 3 && i != 5 && i != 8) << i;
        EXPECT_EQ(trace.m_Entries[i].macro, (i >= 3 && i <= 6) ? "M" : "") << i;
    }
    EXPECT_EQ(trace.m_nRefreshes, 1);   // only at the end of the top-level run

    // A hook that writes control lines before: no second call for that statement.
    trace.m_Entries.clear();
    trace.m_bLineBefore = true;
    engine.RunMacro("m");
    // Started by name, the macro consists of "let" and "endm", which makes one entry each instead
    // of two.
    EXPECT_EQ(trace.m_Entries.size(), 2u);

    // Window open and Escape pressed: the run ends after the current statement.
    ui->Reset();
    trace.m_bOpen = true;
    // Reset also clears the trace, exactly once. The interface was reset above so that its earlier
    // key press and poll count do not mix with this part.
    engine.Reset();
    EXPECT_EQ(trace.m_nClears, 1);
    ui->PressEscape(0);
    engine.RunMacro("");
    // The first "let" is finished before Escape takes effect, and "run m" is no longer started, so
    // b stays undefined. A single poll was enough.
    ExpectVars(engine, {{"a", 1}, {"b", kUndefined}}, "escape");
    EXPECT_EQ(ui->EscapePolls(), 1);
    double value = 0;
    QString text;
    // Escape is an ordinary end and no failure, so a return value can still be read.
    EXPECT_TRUE(engine.GetReturnValue(value, text));
}

// The benchmark's part script gives the same figures as worked out by hand, and executes about
// a hundred statements per run.
TEST_P(CScriptRunTest, BenchmarkScript)
{
    // The path comes from the build, so the test does not depend on the directory it is started
    // in.
    QFile file(QStringLiteral(KESTRIN_SOURCE_DIR "/bench/part_script.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    CScriptEngine engine;
    engine.AddCommand(0, "tag");
    CTestHost host;
    int statements = 0;
    QStringList tags;
    host.onStatement = [&](CScriptEngine& e) {
        // The callback sees built-in statements too, so this counts the whole script and not only
        // the tags; returning 0 then lets the engine run them.
        ++statements;
        if (e.GetCommand() != 0)
            return 0;
        tags << e.ExpandParam(1);
        return 1;
    };
    engine.SetCallback(&CTestHost::Callback, &host);
    engine.Load(QString::fromUtf8(file.readAll()));
    // Names and values are matched by position, 27 of each, so an entry added to one list needs
    // its partner in the other. The fifth from the end of both rows is the boundary to remember:
    // "dsn" is 0 there, "pcs" is 2 next.
    engine.SetVars("pid;M1;M2;M3;M4;M5;M6;M7;M8;M9;M10;M11;M12;M13;M14;V1;V2;V3;mat;dicke;iso;lbn;dhk;dsn;pcs;grp;area",
                   "7;500;300;1000;400;90;0;0;0;0;0;0;0;0;0;1;1;0;1;0.8;0;0;0;0;2;0;0");
    // The top part and the macro are two runs, but the counter goes on over both; the bounds 90
    // and 130 hold for their sum.
    engine.RunMacro("");
    EXPECT_TRUE(engine.RunMacro("Makro", true));
    double total = 0;
    QString unit;
    EXPECT_TRUE(engine.GetReturnValue(total, unit));
    EXPECT_EQ(unit, "EUR");
    EXPECT_GT(statements, 90);
    EXPECT_LT(statements, 130);
    // Stops the test before tags[0] and tags[1] are read if a tag is missing. The area in figures:
    // 1.6 * 0.8 * pi / 4 is 1.0053, two faces of 0.155831 add 0.3117, and the sum of 1.3170 prints
    // as 1.317.
    ASSERT_EQ(tags.size(), 2);
    // Worked out by hand: perimeter 1.6 m times the mean arc (0.15 + 0.65) m * pi / 4, plus two
    // side faces of 0.15 + 0.005831 m2; price, two pieces and labour give 218.00.
    EXPECT_EQ(tags[0].toStdString(), "1.317 m2");
    EXPECT_EQ(tags[1].toStdString(), "8.27 kg");
    EXPECT_EQ(total, 218);
}

KESTRIN_LOCALE_SUITE(CScriptRunTest);

} // namespace
