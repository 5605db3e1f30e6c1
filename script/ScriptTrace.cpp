// The trace rules, the "trace" statement and the variables listing.
#include "script/ScriptTrace.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// Built at the first call, so a factory can be set during static initialization in whatever order
// the source files are initialized. Until then it is empty and the Show methods open nothing.
TraceWindowFactory& TraceWindowFactoryRef()
{
    static TraceWindowFactory factory;
    return factory;
}

QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Statements traced before they are carried out; "macro" is never traced, the rest after.
bool TracedBefore(int code)
{
    // "run" belongs here so that its own line stands above the lines of the macro it calls. "let"
    // is left out, so its line shows the value after the assignment.
    switch (code) {
    case CMD_IF: case CMD_ELSE: case CMD_ENDIF: case CMD_REPEAT: case CMD_ENDM: case CMD_RUN:
    case CMD_PARAMETERS: case CMD_IFDEF: case CMD_IFNDEF: case CMD_TRACE:
        return true;
    default:
        return false;
    }
}

} // namespace

CScriptTraceSink::~CScriptTraceSink() = default;

void SetTraceWindowFactory(TraceWindowFactory factory)
{
    // An empty factory stops further windows from opening; windows already open stay.
    TraceWindowFactoryRef() = std::move(factory);
}

CScriptTrace::CScriptTrace(CScriptEngine& engine) : m_pEngine(&engine)
{
    engine.SetTraceHook(this);
}

CScriptTrace::~CScriptTrace() = default;

void CScriptTrace::ShowTraceWindow(QWidget* parent, const QString& title, UINT id)
{
    // A second call keeps the window that is open, with its old title and parent. The factory's
    // first argument selects the kind: true for the trace, false for the variables.
    if (m_pTrace || !TraceWindowFactoryRef())
        return;
    m_pTrace = TraceWindowFactoryRef()(true, parent, title, id);
    if (m_pTrace)
        m_pTrace->SetSourceID(m_pEngine->m_nSourceID);
}

void CScriptTrace::ShowVarsWindow(QWidget* parent, const QString& title, UINT id)
{
    if (m_pVars || !TraceWindowFactoryRef())
        return;
    m_pVars = TraceWindowFactoryRef()(false, parent, title, id);
    // Fills the new window at once; otherwise it would stay empty until the next top-level run
    // ends.
    RefreshVarsWindow();
}

void CScriptTrace::CloseTraceWindow()
{
    // From here on TraceStatement returns at once and watches are not compared, until
    // ShowTraceWindow opens a new window.
    m_pTrace.reset();
}

void CScriptTrace::CloseVarsWindow()
{
    m_pVars.reset();
}

void CScriptTrace::RefreshVarsWindow()
{
    RefreshVarsWindow(*m_pEngine);
}

void CScriptTrace::ClearTrace()
{
    m_pEngine->ClearTrace();   // comes back through the hook below
}

void CScriptTrace::RefreshVarsWindow(CScriptEngine& engine)
{
    if (m_pVars)
        m_pVars->SetVariables(VariableLines(engine.GetEval().GetTable()));
}

void CScriptTrace::ClearTrace(CScriptEngine& engine)
{
    StateOf(engine).m_bTrace = false;
    StateOf(engine).m_Watches.clear();
    if (m_pTrace)
        m_pTrace->Clear();
}

// Tracing and watches belong to the engine the hook was made for, so that macros run by
// attached engines share them.
CScriptEngine& CScriptTrace::StateOf(CScriptEngine& engine) const
{
    return engine.IsAttached() && m_pEngine ? *m_pEngine : engine;
}

// A change of a watched value is shown when it exceeds 0.01. The values are binary fractions,
// so 1 -> 1.01 differs by 0.0100000000000000089: the comparison allows for the rounding of the
// two values (a few units in their last place), not for any real change.
bool CScriptTrace::ChangedByMoreThanAHundredth(double before, double after)
{
    // For 1 -> 1.01 the limit is 0.01 + 1.01e-12, just above the difference, so nothing is shown;
    // 1 -> 1.02 is shown. The allowance grows with the values because their rounding does.
    const double scale = std::max({1.0, std::fabs(before), std::fabs(after)});
    return std::fabs(after - before) > 0.01 + scale * 1e-12;
}

bool CScriptTrace::TraceStatement(CScriptEngine& engine, bool executed)
{
    if (!m_pTrace)
        return false;
    CScriptEngine& state = StateOf(engine);
    // Watches are compared before and after a statement, even with tracing off. The list is the
    // shared one, but values come from the engine that is running.
    for (CScriptEngine::WATCH& w : state.m_Watches) {
        double value = 0;
        // A variable that does not exist there counts as 0, so removing a watched one shows as a
        // change to 0.
        if (!engine.GetVar(w.sName, value))
            value = 0;
        if (ChangedByMoreThanAHundredth(w.dValue, value)) {
            m_pTrace->AddTraceLine(QString(), engine.GetLineNumber(),
                                   QStringLiteral("## %1 = %2 was %3").arg(w.sName, Fixed(value, 2), Fixed(w.dValue, 2)));
            // The stored value moves only when a change is shown, so small steps add up: 1 ->
            // 1.006 is silent, then 1.012 is reported against 1.
            w.dValue = value;
        }
    }
    if (!state.m_bTrace)
        return true;
    const CScriptLine* stmt = engine.GetCurrentStatement();
    if (!stmt)
        return false;
    // Of the two calls per statement one is dropped here. "if" gives true == false on the first
    // call and is traced, true == true on the second and is not; "let" goes the other way round.
    if (stmt->m_nCode == CMD_MACRO || TracedBefore(stmt->m_nCode) == executed)
        return false;

    QStringList params;
    for (const QString& p : stmt->m_Params) {
        if (CEval::IsNumber(p)) {
            params << p;
            continue;
        }
        double value = 0;
        bool ok = true;
        // An assignment shows the variable's stored value, since evaluating it would carry it out
        // again: after "x=x+1" has made x 6, the line reads "x=x+1 [6]" and x stays 6.
        const QString name = AssignedName(p);
        if (!name.isEmpty()) {
            if (!engine.GetVar(name, value))
                value = 0;
        } else {
            // A parameter that cannot be evaluated, such as plain text, is listed without a value;
            // its error must not end the script being traced.
            try {
                engine.Evaluate(p, value);
            } catch (...) {
                ok = false;
            }
        }
        params << (ok ? p + QStringLiteral(" [%1]").arg(Fixed(value, 0)) : p);
    }
    const QString keyword = engine.GetCommandName(stmt->m_nCode);
    const QString macro = engine.GetMacroName();
    // Both values are filled in by one arg call, so a "%1" inside a parameter is not taken for a
    // placeholder.
    const QString text = macro.isEmpty()
        ? QStringLiteral("%1 %2").arg(keyword, params.join(QStringLiteral(", ")))
        : QStringLiteral("%1::%2 %3").arg(macro, keyword, params.join(QStringLiteral(", ")));
    // For an included statement m_nLine is only the line of the "include", so the library's name
    // and own line are given instead.
    if (!stmt->m_sLibrary.isEmpty())
        m_pTrace->AddTraceLine(stmt->m_sLibrary, stmt->m_nLibraryLine, text);
    else
        m_pTrace->AddTraceLine(QString(), stmt->m_nLine, text);
    return true;
}

void CScriptTrace::TraceCommand(CScriptEngine& engine)
{
    if (!m_pTrace)
        return;
    CScriptEngine& state = StateOf(engine);
    const QString first = engine.GetParamText(0).trimmed();
    if (first.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0) {
        state.m_bTrace = true;
        if (&state != &engine)
            engine.m_bTrace = true;
        return;
    }
    if (first.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0) {
        state.m_bTrace = false;
        engine.m_bTrace = false;
        return;
    }
    // A parameter that names an existing variable starts a watch with its present value as the
    // baseline; other text is written to the trace as a message.
    double value = 0;
    if (!first.isEmpty() && engine.GetEval().IsVar(first) && engine.GetVar(first, value)) {
        m_pTrace->AddTraceLine(QString(), engine.GetLineNumber(),
                               QStringLiteral(".. watching %1 = %2").arg(first, Fixed(value, 2)));
        state.m_Watches.append({first, value});
        return;
    }
    m_pTrace->AddTraceLine(QString(), engine.GetLineNumber(), QStringLiteral(">> ") + engine.ExpandParam(0));
}

QString CScriptTrace::TraceLineText(const QString& library, int line, const QString& text)
{
    if (!library.isEmpty())
        return QStringLiteral("%1-%2: %3").arg(library).arg(line).arg(text);
    // The text goes in last, so '%' signs in it are left alone.
    return QStringLiteral("%1: %2").arg(line).arg(text);
}

QString CScriptTrace::VariableLine(const QString& name, double value)
{
    // Whole values are listed without decimals, others with four: 3 gives "x = 3", 2.5 gives "x =
    // 2.5000".
    const bool whole = std::isfinite(value) && value == std::floor(value);
    return QStringLiteral("%1 = %2").arg(name, Fixed(value, whole ? 0 : 4)).toLower();
}

QStringList CScriptTrace::VariableLines(const QHash<QString, double>& table)
{
    QStringList lines;
    lines.reserve(table.size());
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        lines << VariableLine(it.key(), it.value());
    // QHash has no fixed order; sorting keeps each variable easy to find from one refresh to the
    // next.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Gives the name left of a single '=', else an empty string: "x = 3" gives "x", while "a==b",
// "a<=b", "a!=b" and "=3" give nothing. Only the first '=' is looked at, and a left side that is
// not a plain name is refused too.
QString CScriptTrace::AssignedName(const QString& param)
{
    const int eq = int(param.indexOf(QLatin1Char('=')));
    if (eq <= 0)
        return QString();
    const QChar before = param.at(eq - 1);
    if (before == QLatin1Char('<') || before == QLatin1Char('>') || before == QLatin1Char('=') || before == QLatin1Char('!'))
        return QString();
    if (eq + 1 < param.size() && param.at(eq + 1) == QLatin1Char('='))
        return QString();
    const QString name = param.left(eq).trimmed();
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_@.]*$"));
    return kName.match(name).hasMatch() ? name : QString();
}
