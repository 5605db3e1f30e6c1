// The host's side of the engine: parameter expansion with the safe formatter, the readers,
// the expression test, and the formula runner with its "tag" command.
#include "ScriptTestSupport.h"
#include "script/FormulaRunner.h"
#include "script/ScriptError.h"

namespace {

// Runs one "probe" statement and hands the engine to the check while it is current.
void Probe(const QString& line, const std::function<void(CScriptEngine&)>& check, const QString& setup = QString())
{
    // Each call builds a new engine, so the commands, variables and callback of one probe cannot
    // reach the next one.
    CScriptEngine engine;
    engine.AddCommand(1, "probe");
    CTestHost host;
    int seen = 0;
    host.onStatement = [&](CScriptEngine& e) {
        // Returning 0 leaves the statement to the engine, which is how the "let" lines of a setup
        // take effect before the probe; 1 reports the statement as done.
        if (e.GetCommand() != 1)
            return 0;
        ++seen;
        check(e);
        return 1;
    };
    engine.SetCallback(&CTestHost::Callback, &host);
    engine.Load(setup.isEmpty() ? line : setup + "\n" + line);
    engine.RunMacro(QString(), true);
    // The expectations sit inside the check, so a probe that never reached the callback would pass
    // silently. The count must be exactly 1, with or without setup lines.
    EXPECT_EQ(seen, 1) << line.toStdString();
}

} // namespace

// Adds nothing to its base, but gives these tests a suite name of their own. TEST_P bodies run
// once for each parameter the suite is instantiated with.
class CScriptHostTest : public CLocaleScriptTest {};
KESTRIN_LOCALE_SUITE(CScriptHostTest);

TEST_P(CScriptHostTest, ExpandParamFormatsSafely)
{
    // The index counts parameters from 0 and the format takes its values from the parameters
    // behind it: "Width %i mm" is parameter 1 and reads 2*5 from parameter 2. "%i" rounds, so 2.6
    // becomes +3. 1.005 prints as 1.00 because the nearest double lies just below it. Conversions
    // such as "%x" or "%*d" stay as text and use up no value, so the "%i" behind them still gets
    // the 1. Quotes keep outer blanks, bare text loses them, and an index past the end gives "?".
    const struct { const char* line; int index; const char* expected; } cases[] = {
        {"probe 1, \"Width %i mm\", 2*5", 1, "Width 10 mm"},
        {"probe \"a, b\"", 0, "a, b"},
        {"probe \"%s %n %i\", 7", 0, "%s %n 7"},
        {"probe \"%i x %i\", 3", 0, "3 x %i"},
        {"probe \"%.2f|%+i|%5.1e|%G|%d%%\", 1.005, 2.6, 12345, 0.5, 7", 0, "1.00|+3|1.2e+04|0.5|7%"},
        {"probe \"%x %c %p %*d %i\", 1, 2", 0, "%x %c %p %*d 1"},
        {"probe \"%i %i %i %i %i %i %i\", 1, 2, 3, 4, 5, 6, 7", 0, "1 2 3 4 5 6 7"},
        {"probe \"  kept  \"", 0, "  kept  "},
        {"probe   bare  ", 0, "bare"},
        {"probe x", 3, "?"},
    };
    for (const auto& k : cases) {
        Probe(QString::fromUtf8(k.line), [&](CScriptEngine& e) { EXPECT_EQ(e.ExpandParam(k.index), QString::fromUtf8(k.expected)) << k.line; });
    }
    // An unknown name in a value is an error, not a conversion left standing. It is caught inside
    // the check, because an exception leaving the callback would end the run before Probe can
    // compare its count.
    Probe("probe \"W %i\", nosuch", [](CScriptEngine& e) {
        try {
            e.ExpandParam(0);
            ADD_FAILURE() << "no error";
        } catch (const CScriptError& err) {
            EXPECT_EQ(err.m_sError, "Bad Expression: nosuch");
        }
    });
}

TEST_P(CScriptHostTest, ParameterTextsAndFormatValuesReadConversionsAlike)
{
    // One value each: what FormatValues gives for "format;2.5" the engine gives for the same
    // format in a parameter and in "throw".
    const struct { const char* format; const char* expected; } cases[] = {
        {"%f", "2.500000"}, {"%lf", "2.500000"}, {"%Lf", "2.500000"}, {"%llf", "2.500000"}, {"%hf", "2.500000"},
        {"%.1lf mm", "2.5 mm"}, {"%+08.2f", "+0002.50"}, {"%-6.1e|", "2.5e+00|"}, {"%G", "2.5"},
        {"%2147483648f", "%2147483648f"}, {"%.2147483648f", "%.2147483648f"}, {"%999f", "%999f"},
        {"%12.3f|", "       2.500|"},
        {"%q", "%q"}, {"100%%", "100%"}, {"%", "%"},
    };
    // Only FormatValues is compared with the table; the parameter and the "throw" are compared
    // with its result. Length letters change nothing. "%+08.2f" fills up to eight characters,
    // "+0002.50", while "%-6.1e" adds none because 2.5e+00 already has seven. Widths of 999 or
    // 2147483648, one more than a 32-bit int holds, leave the conversion as it was written.
    for (const auto& c : cases) {
        const QString format = QString::fromUtf8(c.format);
        CEval eval;
        // Format and value go in as one text with a semicolon between them; none of the formats in
        // the table contains one itself.
        const QString viaValues = eval.FormatValues(format + ";2.5");
        EXPECT_EQ(viaValues.toStdString(), c.expected) << c.format;
        Probe("probe \"" + format + "\", 2.5", [&](CScriptEngine& e) { EXPECT_EQ(e.ExpandParam(0), viaValues) << c.format; });
        CScriptEngine engine;
        engine.Load("throw \"" + format + "\", 2.5");
        try {
            // "throw" ends the run with a CScriptError whose message is the expanded text, so the
            // third reading of the format is found in m_sError.
            engine.RunMacro(QString(), true);
            ADD_FAILURE() << "no error for " << c.format;
        } catch (const CScriptError& e) {
            EXPECT_EQ(e.m_sError, viaValues) << c.format;
        }
    }
}

TEST_P(CScriptHostTest, ReadersAndTheExpressionTest)
{
    // The parameters count from 0, and the blank between two commas is one of them: 2 is empty, 3
    // the undefined name, 4 the assignment, 8 the "y" that the setup defines. Halves round away
    // from zero, so 2.5 reads as 3 and -2.5 as -3.
    Probe("probe 2.5, -2.5, , undefinedname, x=5, \"q\", $, 17, y", [](CScriptEngine& e) {
        int i = 0;
        EXPECT_TRUE(e.ReadParamInt(0, i, 9));
        EXPECT_EQ(i, 3);
        EXPECT_TRUE(e.ReadParamInt(1, i, 9));
        EXPECT_EQ(i, -3);
        EXPECT_FALSE(e.ReadParamInt(2, i, 9));
        EXPECT_EQ(i, 9);
        double d = 0;
        // A value that cannot be evaluated does not throw here: the reader returns false and
        // stores the default, just as for an index past the end.
        EXPECT_FALSE(e.ReadParamDouble(3, d, 7.5));
        EXPECT_EQ(d, 7.5);   // the default, not 0
        EXPECT_FALSE(e.ReadParamDouble(42, d, 7.5));
        EXPECT_EQ(d, 7.5);

        EXPECT_TRUE(e.IsParamExpression(4));   // x=5 runs ...
        double x = 0;
        EXPECT_TRUE(e.GetVar("x", x));
        EXPECT_EQ(x, 1);                       // ... but X keeps its value
        // Quoted text, "$", an undefined name, an empty parameter and an index past the end are no
        // expressions. A number is one, and so is "y", but only because the setup gave it a value.
        EXPECT_FALSE(e.IsParamExpression(5));
        EXPECT_FALSE(e.IsParamExpression(6));
        EXPECT_TRUE(e.IsParamExpression(7));
        EXPECT_TRUE(e.IsParamExpression(8));
        EXPECT_FALSE(e.IsParamExpression(3));
        EXPECT_FALSE(e.IsParamExpression(2));
        EXPECT_FALSE(e.IsParamExpression(99));
    }, "let x = 1\nlet y = 2");
}

TEST_P(CScriptHostTest, AHostReplacesABuiltInStatement)
{
    CScriptEngine engine;
    CTestHost host;
    // Claims each "let" and leaves "return" to the engine. Since 1 means the engine skips its own
    // handling, neither variable may exist afterwards.
    host.onStatement = [](CScriptEngine& e) { return e.GetCommand() == CMD_LET ? 1 : 0; };
    engine.SetCallback(&CTestHost::Callback, &host);
    engine.Load("let a = 5\nlet b = 6\nreturn 1");
    engine.RunMacro(QString(), true);
    double v = 0;
    EXPECT_FALSE(engine.GetVar("a", v));
    EXPECT_FALSE(engine.GetVar("b", v));
}

TEST_P(CScriptHostTest, FormulaRunnerCollectsTags)
{
    CFormulaRunner runner;
    // Tag numbers start at 1 and the array at 0, so "tag 3" is found in m_sTag[2]. Tag 2 is never
    // written and its slot stays empty. Numbers 0 and 5 raise no error and leave no trace in the
    // four slots checked.
    runner.m_Engine.Load(ScriptText({"let top = 1", "macro Area", "tag 1, \"%i mm\", B", "tag 3, \"c\"", "tag 0, \"zero\"",
                                     "tag 5, \"five\"", "return B*2, \"m\"", "endm"}));
    // B reaches the macro as a variable, not as an argument: 21 gives the text "21 mm" and the
    // return value 42.
    runner.m_Engine.SetVar("B", 21);
    EXPECT_TRUE(runner.Run("Area", false));
    EXPECT_EQ(runner.m_sTag[0], "21 mm");
    EXPECT_EQ(runner.m_sTag[1], "");
    EXPECT_EQ(runner.m_sTag[2], "c");
    EXPECT_EQ(runner.m_sTag[3], "");
    double v = 0;
    QString unit;
    EXPECT_TRUE(runner.m_Engine.GetReturnValue(v, unit));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(unit, "m");
    // A missing macro: false after the top part ran; with mustExist an error.
    runner.ResetRun();
    EXPECT_EQ(runner.m_sTag[0], "");
    EXPECT_FALSE(runner.Run("Nosuch", false));
    EXPECT_TRUE(runner.m_Engine.GetVar("top", v));
    EXPECT_THROW(runner.Run("Nosuch", true), CScriptError);
}

// Everything one calculation sees: its result or error, the return value and text, the tags and
// the variables it left.
QString RunOutcome(CFormulaRunner& runner, const char* macro, double b)
{
    QString out;
    runner.m_Engine.SetVar("B", b);
    try {
        // With mustExist false a missing macro becomes the outcome "not found" instead of an
        // exception, so it can be compared like the others.
        out = runner.Run(QString::fromUtf8(macro), false) ? "ran" : "not found";
    } catch (const CScriptError& e) {
        // The error becomes part of the text and the function goes on, so whatever a failed run
        // left behind is compared too.
        out = "error " + e.m_sError;
    }
    double v = 0;
    QString text;
    if (runner.m_Engine.GetReturnValue(v, text))
        out += QStringLiteral(" | return %1 '%2'").arg(v).arg(text);
    else
        out += " | no return";
    for (const QString& t : runner.m_sTag)
        out += " | tag '" + t + "'";
    QStringList vars;
    const QHash<QString, double>& table = runner.m_Engine.GetEval().GetTable();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        vars << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    // QHash has no fixed order, so two equal tables could list their variables differently;
    // sorting makes the texts comparable.
    vars.sort();
    return out + " | " + vars.join(' ');
}

TEST_P(CScriptHostTest, AKeptRunnerGivesWhatAFreshOneGives)
{
    const QString script = ScriptText({
        "let base = 10",
        "macro Area", "  tag 1, \"a %i\", B", "  tag 3, \"c\"", "  return B*2, \"m²\"", "endm",
        "macro NoReturn", "  let x = B + 1", "endm",
        "macro Tagless", "  return 7", "endm",
        "macro Fails", "  tag 2, \"half\"", "  let y = nosuch + 1", "endm",
        "macro Events", "  on let, , After", "  let z = 1", "  return z, \"ev\"", "endm",
        "macro After", "  let w = w + 5", "endm",
        "macro Loops", "  repeat 4", "    let k = B", "    return k, \"in loop\"", "  loop", "endm",
        "macro Stops", "  repeat 3", "    stop", "  loop", "endm",
    });
    // The order matters, as each call follows one whose leftovers it could show. NoReturn after
    // Area would reveal an old return value or old tags, and after Events its "let" would fire a
    // handler that was still registered. Fails breaks off with tag 2 set, and Loops and Stops
    // leave from inside a "repeat".
    const struct { const char* macro; double b; } calls[] = {
        {"Area", 100}, {"NoReturn", 5}, {"Events", 1}, {"NoReturn", 2}, {"Tagless", 3}, {"Fails", 3},
        {"NoReturn", 4}, {"Loops", 6}, {"Stops", 1}, {"Area", 7}, {"Nosuch", 1}, {"NoReturn", 1},
    };
    CFormulaRunner kept;
    kept.m_Engine.Load(script);
    for (const auto& call : calls) {
        CFormulaRunner fresh;
        fresh.m_Engine.Load(script);
        const QString expected = RunOutcome(fresh, call.macro, call.b);
        // The kept runner is only reset and not loaded again, so ResetRun must drop the results of
        // a run but keep the script.
        kept.ResetRun();
        EXPECT_EQ(RunOutcome(kept, call.macro, call.b), expected) << call.macro;
    }
    // A few outcomes spelled out, so that both runners cannot be wrong alike.
    CFormulaRunner runner;
    runner.m_Engine.Load(script);
    // A macro without "return" still counts as a completed run, with the value 0 and an empty
    // text.
    EXPECT_TRUE(RunOutcome(runner, "NoReturn", 1).startsWith("ran | return 0 '' | tag '' | tag '' | tag '' | tag ''"));
    EXPECT_TRUE(RunOutcome(runner, "Fails", 1).startsWith("error Undefined symbol"))
        << RunOutcome(runner, "Fails", 1).toStdString();
}

TEST_P(CScriptHostTest, DollarAndTextMacrosOnceAnExpanderExists)
{
    // The program's text macros: "$" is the catalogue bar's label, "?" without a catalogue bar.
    Probe("probe $", [](CScriptEngine& e) { EXPECT_EQ(e.ExpandParam(0), "?"); });
    // With no expander installed "$" stays as it is, instead of turning into "?".
    SetTextMacroExpander(nullptr);
    Probe("probe $", [](CScriptEngine& e) { EXPECT_EQ(e.ExpandParam(0), "$"); });
    // This expander knows only "&label;", so "KR 100" in the result shows that "$" was handed over
    // under that name. The "%i" of the same text is still formatted.
    SetTextMacroExpander([](const QString& text, MACRO_CALLBACK) {
        QString t = text;
        return t.replace("&label;", "KR 100");
    });
    Probe("probe \"Part $ of %i\", 3", [](CScriptEngine& e) { EXPECT_EQ(e.ExpandParam(0), "Part KR 100 of 3"); });
    // Takes the test's own expander out again, so that it does not answer for later tests.
    SetTextMacroExpander(nullptr);
}
