// The trace and the variables listing of a script engine, without a window: which statements
// are traced and how their lines read, watched variables, the "trace" statement, and the
// variables with their values. The lines go into sinks; the window program makes the sinks its
// two tool windows, tests record them.
#pragma once
#include "script/ScriptSources.h"
#include "platform/KTypes.h"
#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

// Where trace lines or the variables listing go.
class CScriptTraceSink {
public:
    virtual ~CScriptTraceSink();
    // A trace line: the statement's library ("" for the script itself), its line from 0, text.
    virtual void AddTraceLine(const QString& library, int line, const QString& text) { Q_UNUSED(library); Q_UNUSED(line); Q_UNUSED(text); }
    // The variables listing replaces what was shown.
    virtual void SetVariables(const QStringList& lines) { Q_UNUSED(lines); }
    virtual void Clear() = 0;
    // The script kind a double click on a line of the script itself goes to.
    virtual void SetSourceID(int id) { Q_UNUSED(id); }
};

// Makes a trace (trace true) or variables window over a parent with its title and window id.
using TraceWindowFactory =
    std::function<std::unique_ptr<CScriptTraceSink>(bool trace, QWidget* parent, const QString& title, UINT id)>;
// Process-wide; empty: the windows cannot be opened.
void SetTraceWindowFactory(TraceWindowFactory factory);

class CScriptTrace : public CScriptTraceHook {
public:
    // Becomes the engine's hook (engines attached to it share it).
    explicit CScriptTrace(CScriptEngine& engine);
    // Closes the windows; the engine is not touched (it may be gone already).
    ~CScriptTrace() override;

    // Opened once; nothing while open.
    void ShowTraceWindow(QWidget* parent, const QString& title, UINT id);
    void ShowVarsWindow(QWidget* parent, const QString& title, UINT id);
    void CloseTraceWindow();
    void CloseVarsWindow();
    bool IsTraceWindowOpen() const override { return m_pTrace != nullptr; }
    bool IsVarsWindowOpen() const { return m_pVars != nullptr; }
    // The engine's variables into the variables window (when open).
    void RefreshVarsWindow();
    // Tracing off, watches gone, the trace window emptied (it stays open).
    void ClearTrace();
    CScriptTraceSink* TraceSink() const { return m_pTrace.get(); }
    CScriptTraceSink* VarsSink() const { return m_pVars.get(); }

    // --- the engine's hook ---
    bool TraceStatement(CScriptEngine& engine, bool executed) override;
    void RefreshVarsWindow(CScriptEngine& engine) override;
    void ClearTrace(CScriptEngine& engine) override;
    void TraceCommand(CScriptEngine& engine) override;

    // --- the texts ---
    // "lib-3: text", or "3: text" without a library.
    static QString TraceLineText(const QString& library, int line, const QString& text);
    // "name = 3" or "name = 2.5000", lower case.
    static QString VariableLine(const QString& name, double value);
    // Every variable as a line, sorted.
    static QStringList VariableLines(const QHash<QString, double>& table);
    // The variable a parameter with '=' shows: the trimmed text before the first '=' when it is
    // a name and the '=' is no part of "<=", ">=", "==" or "!="; else empty (the parameter is
    // evaluated as a whole).
    static QString AssignedName(const QString& param);
    // Whether a watched value moved by more than 0.01 (the "##" line).
    static bool ChangedByMoreThanAHundredth(double before, double after);

private:
    CScriptEngine& StateOf(CScriptEngine& engine) const;

    CScriptEngine* m_pEngine;
    std::unique_ptr<CScriptTraceSink> m_pTrace, m_pVars;
};
