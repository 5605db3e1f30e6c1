// The script trace: which statements leave lines and how they read, watches, the "trace"
// statement, the variables listing, and the tool windows' double click into the editors.
#include "common/TestEnv.h"
#include "catedit/CatalogBar.h"
#include "host/HostHelpers.h"
#include "catedit/ScriptToolWnd.h"
#include "script/ScriptEngine.h"
#include "script/ScriptTrace.h"
#include "views/widgets/WndShapes.h"
#include "views/ViewCommandIds.h"

#include <QListWidget>
#include <QPointer>
#include <QWidget>

namespace {

// One traced line in its raw parts, so that a test can check the library and the line number apart
// from the formatted text.
struct KLine {
    QString library;
    int line;
    QString text;
};

// Writes through pointers into the fixture's containers. The trace code owns the sink through a
// unique_ptr, so the records stay readable after the sink is gone, but the containers must outlive
// it.
class CRecordingSink : public CScriptTraceSink {
public:
    QVector<KLine>* lines;
    QStringList* vars;
    CRecordingSink(QVector<KLine>* l, QStringList* v) : lines(l), vars(v) {}
    void AddTraceLine(const QString& library, int line, const QString& text) override { lines->append({library, line, text}); }
    // Each listing replaces the one before, so the fixture holds the state last reported and not a
    // history.
    void SetVariables(const QStringList& l) override { *vars = l; }
    void Clear() override { lines->clear(); }
};

class ScriptTraceTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        // The arguments are ignored: both kinds of window get the same sink. Trace lines and
        // variables arrive through different methods, so they cannot mix.
        SetTraceWindowFactory([this](bool, QWidget*, const QString&, UINT) {
            return std::unique_ptr<CScriptTraceSink>(new CRecordingSink(&m_lines, &m_vars));
        });
    }
    void TearDown() override
    {
        // The factory captures the fixture, so it is taken out before the fixture goes.
        SetTraceWindowFactory({});
        // The double click test registers a bar that lives on its own stack. By now that bar is
        // destroyed, and its pointer must not stay registered.
        SetCatalogView(nullptr);
        CTestEnv::TearDown();
    }
    // Formats the raw records with the program's own TraceLineText, so a comparison covers the
    // layout and the line number as well as the statement.
    QStringList Texts() const
    {
        QStringList out;
        for (const KLine& l : m_lines)
            out << CScriptTrace::TraceLineText(l.library, l.line, l.text);
        return out;
    }
    QVector<KLine> m_lines;
    QStringList m_vars;
};

// Serves the same one-line body under two names: "lib" in any case, and "a-b" only as written. Any
// other name is reported as not found and body is left alone.
class CLibrary : public CScriptLibrarySource {
public:
    bool FindLibrary(const QString& name, QString& body) override
    {
        if (name.compare("lib", Qt::CaseInsensitive) != 0 && name != "a-b")
            return false;
        body = "let q=5\n";
        return true;
    }
};

TEST_F(ScriptTraceTest, TraceOnAndOffAndTheLinesBetween)
{
    CScriptEngine engine;
    // Built on the engine, so it is declared after it and destroyed before it. The other tests
    // keep this order too.
    CScriptTrace trace(engine);
    engine.Load("trace ON\nlet a=1\ntrace OFF\nlet b=2\n");
    trace.ShowTraceWindow(nullptr, "Trace", 1);
    engine.RunMacro(QString());
    // "trace ON" leaves no line, "trace OFF" its own (traced before it runs).
    EXPECT_EQ(Texts(), QStringList({"1: let a=1 [1]", "2: trace OFF"}));
}

TEST_F(ScriptTraceTest, NothingIsTracedWithoutTheWindow)
{
    CScriptEngine engine;
    CScriptTrace trace(engine);
    engine.Load("trace ON\nlet a=1\n");
    engine.RunMacro(QString());
    EXPECT_FALSE(engine.m_bTrace);
    EXPECT_TRUE(m_lines.isEmpty());
    // Opened afterwards, tracing is still off.
    trace.ShowTraceWindow(nullptr, "Trace", 1);
    // This script has no "trace ON" of its own, so a line here would mean that the earlier one had
    // been remembered.
    engine.Load("let a=2\n");
    engine.RunMacro(QString());
    EXPECT_TRUE(m_lines.isEmpty());
}

TEST_F(ScriptTraceTest, WatchesReportChangesAboveAHundredth)
{
    CScriptEngine engine;
    CScriptTrace trace(engine);
    trace.ShowTraceWindow(nullptr, "Trace", 1);
    engine.Load("let v=1\ntrace v\nlet v=v+0.005\nlet v=v+0.03\nlet w=0\nlet w=1\n");
    engine.RunMacro(QString());
    EXPECT_EQ(Texts(), QStringList({"1: .. watching v = 1.00", "4: ## v = 1.03 was 1.00"}));
}

TEST_F(ScriptTraceTest, AChangeOfAHundredthOrLessLeavesNoLine)
{
    // The values as a script writes them: 1.01 - 1 is a hair above 0.01 in binary.
    const struct {
        const char* from;
        const char* to;
        const char* line;   // the "##" line, or nothing
    } cases[] = {
        {"1", "1.01", nullptr},         {"0.3", "0.31", nullptr},      {"1", "0.99", nullptr},
        {"-1", "-1.01", nullptr},       {"0", "0.01", nullptr},        {"100000", "100000.01", nullptr},
        {"2.5", "2.49", nullptr},       {"1", "1.02", "## v = 1.02 was 1.00"},
        {"0.3", "0.32", "## v = 0.32 was 0.30"}, {"1", "1.011", "## v = 1.01 was 1.00"},
        {"0", "-0.02", "## v = -0.02 was 0.00"},
    };
    // A change of 0.011 is reported although 1.011 prints as 1.01, so the limit applies to the
    // values and not to their rounded texts. A fresh engine for each case keeps watches from
    // carrying over.
    for (const auto& c : cases) {
        CScriptEngine engine;
        CScriptTrace trace(engine);
        trace.ShowTraceWindow(nullptr, "Trace", 1);
        // The change shows at the statement after it.
        engine.Load(QStringLiteral("let v=%1\ntrace v\nlet v=%2\nlet w=0\n").arg(c.from, c.to));
        engine.RunMacro(QString());
        // The watch statement itself reports the starting value with two decimals, so "0.3" gives
        // "1: .. watching v = 0.30". This line is expected whether or not a change follows.
        QStringList expected{QStringLiteral("1: .. watching v = %1").arg(QString::number(QString(c.from).toDouble(), 'f', 2))};
        if (c.line)
            expected << QStringLiteral("3: ") + c.line;
        EXPECT_EQ(Texts(), expected) << c.from << " -> " << c.to;
        // The records belong to the fixture, not to the engine, and would otherwise run into the
        // next case.
        m_lines.clear();
    }
}

TEST_F(ScriptTraceTest, StatementTexts)
{
    CScriptEngine engine;
    CScriptTrace trace(engine);
    trace.ShowTraceWindow(nullptr, "Trace", 1);
    engine.Load("trace on\nlet a=3\nlet b=4\nif a <= b\nendif\ntrace \"a is %f\", a\nrun Sub\nstop\n"
                "macro Sub\nlet c=a+1\nendm\n");
    engine.RunMacro(QString());
    const QStringList t = Texts();
    EXPECT_TRUE(t.contains("3: if a <= b [1]")) << t.join(" | ").toStdString();
    EXPECT_TRUE(t.contains("4: endif ")) << t.join(" | ").toStdString();
    EXPECT_TRUE(t.contains("5: trace \"a is %f\", a [3]")) << t.join(" | ").toStdString();
    EXPECT_TRUE(t.contains("5: >> a is 3.000000")) << t.join(" | ").toStdString();
    // A parameter that does not evaluate stays as written.
    EXPECT_TRUE(t.contains("6: run Sub")) << t.join(" | ").toStdString();
    // A called macro shares the trace, named by its macro.
    EXPECT_TRUE(t.contains("9: SUB::let c=a+1 [4]") || t.contains("9: Sub::let c=a+1 [4]")) << t.join(" | ").toStdString();
    // "macro" is never traced.
    for (const QString& line : t)
        EXPECT_FALSE(line.contains("macro Sub")) << line.toStdString();
}

TEST_F(ScriptTraceTest, LibraryLinesCarryTheirLibrary)
{
    // The engine is given a pointer to this object, so it is declared first and outlives the
    // engine.
    CLibrary lib;
    CScriptEngine engine;
    engine.SetLibrarySource(&lib);
    CScriptTrace trace(engine);
    trace.ShowTraceWindow(nullptr, "Trace", 1);
    engine.Load("trace ON\ninclude lib\ninclude a-b\n");
    engine.RunMacro(QString());
    ASSERT_FALSE(m_lines.isEmpty());
    bool lib0 = false, ab = false;
    for (const KLine& l : m_lines) {
        // Line numbers start again at 0 inside a library. Only the end of the text is compared,
        // because the case in which the name is reported is left open.
        if (l.library.compare("lib", Qt::CaseInsensitive) == 0 && l.line == 0)
            lib0 = CScriptTrace::TraceLineText(l.library, l.line, l.text).endsWith("-0: let q=5 [5]");
        if (l.library == "a-b")
            ab = true;
    }
    EXPECT_TRUE(lib0) << Texts().join(" | ").toStdString();
    EXPECT_TRUE(ab) << Texts().join(" | ").toStdString();
}

TEST_F(ScriptTraceTest, VariablesListing)
{
    // The name is put in lower case. A whole number is shown without decimals, a fraction with
    // four.
    EXPECT_EQ(CScriptTrace::VariableLine("A", 2.5), QString("a = 2.5000"));
    EXPECT_EQ(CScriptTrace::VariableLine("B", 3), QString("b = 3"));
    CScriptEngine engine;
    CScriptTrace trace(engine);
    // b is assigned before a, so a listing in script order would fail the sorting checks below.
    engine.Load("let b=3\nlet a=2.5\n");
    trace.ShowVarsWindow(nullptr, "Variables", 2);
    engine.RunMacro(QString());
    ASSERT_GE(m_vars.size(), 2);
    EXPECT_TRUE(m_vars.contains("a = 2.5000"));
    EXPECT_TRUE(m_vars.contains("b = 3"));
    QStringList sorted = m_vars;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(m_vars, sorted);
    EXPECT_LT(m_vars.indexOf("a = 2.5000"), m_vars.indexOf("b = 3"));
}

TEST_F(ScriptTraceTest, ParameterNames)
{
    struct Case { const char* param; const char* name; };
    // Only a single "=" after a plain name counts as an assignment, and spaces around the name are
    // dropped. Comparisons, a missing name and a left side such as f(x) give an empty string.
    const Case cases[] = {
        {"a=1", "a"}, {"a = b+1", "a"}, {"a <= b", ""}, {"a >= b", ""}, {"a == b", ""}, {"a != b", ""},
        {"=1", ""}, {"f(x)=2", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScriptTrace::AssignedName(c.param), QString(c.name)) << c.param;
}

TEST_F(ScriptTraceTest, ClearTraceKeepsTheWindow)
{
    CScriptEngine engine;
    CScriptTrace trace(engine);
    trace.ShowTraceWindow(nullptr, "Trace", 1);
    // Leaves both tracing and a watch on x active at the end of the run, so that ClearTrace has
    // both to reset besides the lines.
    engine.Load("trace ON\nlet a=1\nlet x=2\ntrace x\n");
    engine.RunMacro(QString());
    ASSERT_FALSE(m_lines.isEmpty());
    trace.ClearTrace();
    EXPECT_TRUE(m_lines.isEmpty());
    EXPECT_TRUE(trace.IsTraceWindowOpen());
    EXPECT_FALSE(engine.m_bTrace);
    EXPECT_TRUE(engine.m_Watches.isEmpty());
    trace.CloseTraceWindow();
    EXPECT_FALSE(trace.IsTraceWindowOpen());
}

// A catalogue bar that records where it was sent.
class CRecordingBar : public CCatalogBar {
public:
    int id = 0, line = -2;
    QString library;
    void GotoScriptLine(int scriptId, int l, const QString& lib) override
    {
        id = scriptId;
        line = l;
        library = lib;
    }
};

TEST_F(ScriptTraceTest, DoubleClickGoesToTheLine)
{
    CRecordingBar bar;
    SetCatalogView(&bar);
    QWidget owner;
    // Declared after its owner and so destroyed first. A Qt parent deletes the children it still
    // has, which must not happen to an object on the stack.
    CScriptToolWnd wnd(true, &owner, "Trace", 10558);
    wnd.SetSourceID(152);
    wnd.AddTraceLine("lib", 0, "let q=5");
    wnd.AddTraceLine("", 0, "let a=1");
    // The name contains both separators of the displayed text, "-" and ":", so the jump has to
    // recover library and line correctly even where the text "a-b:c-7: let z=1" is ambiguous.
    wnd.AddTraceLine("a-b:c", 7, "let z=1");
    EXPECT_EQ(wnd.List()->item(0)->text(), QString("lib-0: let q=5"));
    EXPECT_EQ(wnd.List()->item(1)->text(), QString("0: let a=1"));
    EXPECT_EQ(wnd.size(), QSize(300, 200));
    EXPECT_TRUE(wnd.IsTraceKind());
    EXPECT_FALSE(CScriptToolWnd(false, &owner, "Variables", 10557).IsTraceKind());
    wnd.OnDblClk(0);
    // A line with a library goes to id 10561 and names the library. A line without one goes to the
    // source id set above, 152, with an empty library.
    EXPECT_EQ(bar.id, 10561);
    EXPECT_EQ(bar.line, 0);
    EXPECT_EQ(bar.library, QString("lib"));
    wnd.OnDblClk(1);
    EXPECT_EQ(bar.id, 152);
    EXPECT_EQ(bar.line, 0);
    EXPECT_TRUE(bar.library.isEmpty());
    wnd.OnDblClk(2);
    EXPECT_EQ(bar.library, QString("a-b:c"));
    EXPECT_EQ(bar.line, 7);
}

TEST_F(ScriptTraceTest, ViewSlotOpensAndClosesWindowsPerEngine)
{
    // Takes the place of the recording factory from SetUp, so the sinks are CScriptToolSink
    // objects with real windows. The static_casts below rely on this.
    InstallScriptWindows();
    // On the heap because the test deletes it while the engine still exists.
    auto* owner = new QWidget;
    CScriptEngine engine;
    engine.m_nSourceID = 154;
    CScriptWindows* windows = GetScriptWindows();
    ASSERT_TRUE(windows);
    EXPECT_FALSE(windows->IsOpen(engine, CScriptWindows::Trace));
    ASSERT_TRUE(ToggleScriptWindow(engine, CScriptWindows::Variables, owner, "Variables", 10029));
    ASSERT_TRUE(ToggleScriptWindow(engine, CScriptWindows::Trace, owner, "Trace", 10558));
    EXPECT_TRUE(IsScriptWindowOpen(engine, CScriptWindows::Variables));
    EXPECT_TRUE(IsScriptWindowOpen(engine, CScriptWindows::Trace));
    auto* trace = CScriptWindowsHost::TraceOf(engine);
    ASSERT_TRUE(trace);
    auto* vars = static_cast<CScriptToolSink*>(trace->VarsSink())->Window();
    ASSERT_TRUE(vars);
    EXPECT_EQ(vars->size(), QSize(180, 120));
    EXPECT_TRUE(vars->List()->isSortingEnabled());
    EXPECT_EQ(static_cast<CScriptToolSink*>(trace->TraceSink())->Window()->SourceID(), 154);
    engine.Load("let z=1.25\n");
    engine.RunMacro(QString());
    ASSERT_GE(vars->List()->count(), 1);
    EXPECT_EQ(vars->List()->findItems("z = 1.2500", Qt::MatchExactly).size(), 1);
    // The same call that opened the window closes it, and it returns true in both directions.
    ASSERT_TRUE(ToggleScriptWindow(engine, CScriptWindows::Trace, owner, "Trace", 10558));
    EXPECT_FALSE(IsScriptWindowOpen(engine, CScriptWindows::Trace));
    // The view goes before its engine: the windows go with it, nothing is left behind.
    engine.SetTraceHook(nullptr);
    delete owner;
    // The window host and the factory are global, so they are reset for the tests that follow.
    SetScriptWindows(nullptr);
    SetTraceWindowFactory({});
}

} // namespace

// The flat-pattern view's own commands open the windows; the view may go while they are open.
namespace {

TEST_F(ScriptTraceTest, APartViewOpensItsTraceAndGoesWithIt)
{
    InstallScriptWindows();
    auto* view = new CWndShapes;
    view->resize(300, 200);
    ASSERT_TRUE(view->Command(ID_SHAPES_TRACE));
    ASSERT_TRUE(view->Command(ID_SHAPES_VARIABLES));
    // The engine belongs to the view's runner, so this reference and the trace found through it
    // are invalid once the view is deleted.
    CScriptEngine& engine = view->Runner().GetEngine();
    ASSERT_TRUE(IsScriptWindowOpen(engine, CScriptWindows::Trace));
    CScriptTrace* trace = CScriptWindowsHost::TraceOf(engine);
    ASSERT_TRUE(trace);
    auto* wnd = static_cast<CScriptToolSink*>(trace->TraceSink())->Window();
    EXPECT_EQ(wnd->SourceID(), 10021);
    // Setting the part also runs its script, so the lines are in the list without a separate run.
    view->SetPart(QString(), "trace ON\nlet a=1\nlet b=a+1\n", QString(), QString());
    EXPECT_GE(wnd->List()->count(), 2);
    EXPECT_FALSE(wnd->List()->findItems("1: let a=1 [1]", Qt::MatchExactly).isEmpty());
    // QPointer turns null when the window is destroyed. No event loop runs before the check, so
    // the window must go during the delete itself and not later.
    QPointer<CScriptToolWnd> alive(wnd);
    delete view;
    EXPECT_TRUE(alive.isNull());
    SetScriptWindows(nullptr);
    SetTraceWindowFactory({});
}

} // namespace
