// Event hooks: machine section "Hooks" maps an event name to "module[, function]" (default
// function "Hook"; "module," names the empty function, which no module has). The module is loaded from the working folder for each call and freed
// after it; a hook keeps nothing in memory between calls. What a result means is up to the
// place that fires the event (a veto, "handled", ...).
#pragma once
#include "host/SiteModule.h"
#include <QString>
#include <cstdint>

class CModule;

// Runs the hook of an event; 0 when none is configured or it could not be run (message 1253
// for a module that does not load, 1426 for a missing function, 1425 for a reported error,
// 61004 in the error pane for a failure on the way, the hook's own exception included).
int CallHook(const QString& event, intptr_t nParam, void* pParam);

// Loads a site module (by the name rule of CModule, from the working folder), calls one of its
// functions with (nParam, pParam), shows the error text the module reports and frees it. False,
// after message 1253 (module) or 1426 (function), when it could not be called.
bool CallModuleFunction(const QString& moduleName, const QString& function, intptr_t nParam, void* pParam,
                        int* result = nullptr);

// Asks the module's GetErrString and shows a non-empty text (message 1425).
void ShowPluginError(CModule& module, const QString& moduleName);

// Inside a catch: says in the error pane that the hook `what` failed, with the exception's text
// (61004); the program goes on as if the hook were not there.
void ReportHookFailure(const QString& what);

// A KTextBuffer with its own storage, for hooks that may rewrite a text.
class CHookText {
public:
    explicit CHookText(const QString& text, uint32_t capacity = 4096);
    KTextBuffer* Record() { return &m_Record; }
    // The text as the hook left it (always zero-terminated within the capacity).
    QString Text() const;
private:
    QByteArray m_Bytes;
    KTextBuffer m_Record;
};
