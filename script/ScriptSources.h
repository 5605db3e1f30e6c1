// What the script engine asks of the rest of the program, as narrow interfaces that later parts
// fill: the catalogue's script libraries (for "include"), the catalogue's global variables (put in
// once before an engine's first run) and the trace and variables windows.
//
// The library and globals sources sit in one process-wide slot each, which the catalogue sets
// when it opens and clears when it closes; an engine may override either for itself (tests).
#pragma once
#include <QString>

class CEval;
class CScriptEngine;

class CScriptLibrarySource {
public:
    virtual ~CScriptLibrarySource() = default;
    // True with the body text when a library of that name exists (a Null body is empty).
    // A database failure is thrown as the platform's database exception.
    virtual bool FindLibrary(const QString& name, QString& body) = 0;
};

class CScriptGlobalsSource {
public:
    virtual ~CScriptGlobalsSource() = default;
    // Puts the catalogue's global variables into the evaluator.
    virtual bool SetGlobalVars(CEval& eval) = 0;
};

// The trace and variables windows of one engine; engines attached for called macros share it.
class CScriptTraceHook {
public:
    virtual ~CScriptTraceHook() = default;
    // While the trace window is open, the statement loop also polls the Escape key.
    virtual bool IsTraceWindowOpen() const = 0;
    // Traces the engine's current statement, before (executed false) or after it was carried
    // out; true when a line was written at this moment.
    virtual bool TraceStatement(CScriptEngine& engine, bool executed) = 0;
    // At the end of every top-level run.
    virtual void RefreshVarsWindow(CScriptEngine& engine) = 0;
    // The engine's trace was cleared (tracing off, watches gone).
    virtual void ClearTrace(CScriptEngine& engine) {}
    // Carries out the engine's current "trace" statement.
    virtual void TraceCommand(CScriptEngine& engine) {}
};

// Process-wide slots (not owned; null for none).
void SetScriptLibrarySource(CScriptLibrarySource* source);
CScriptLibrarySource* GetScriptLibrarySource();
void SetScriptGlobalsSource(CScriptGlobalsSource* source);
CScriptGlobalsSource* GetScriptGlobalsSource();
