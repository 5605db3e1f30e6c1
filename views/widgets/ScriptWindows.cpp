// The slot of the script windows.
#include "views/widgets/ScriptWindows.h"

namespace {
// Holds one process-wide pointer to the installed windows object and forwards the views' toggle
// and query calls to it, answering false while the pointer is null.
CScriptWindows* g_pScriptWindows = nullptr;
}

CScriptWindows::~CScriptWindows() = default;

void SetScriptWindows(CScriptWindows* windows)
{
    // Ownership stays outside, so null has to be set here before the installed object is
    // destroyed.
    g_pScriptWindows = windows;
}

CScriptWindows* GetScriptWindows()
{
    return g_pScriptWindows;
}

bool ToggleScriptWindow(CScriptEngine& engine, CScriptWindows::Kind kind, QWidget* owner, const QString& title, int id)
{
    CScriptWindows* w = g_pScriptWindows;
    if (!w)
        return false;
    if (w->IsOpen(engine, kind))
        w->Close(engine, kind);
    else
        w->Open(engine, kind, owner, title, id);
    return true;
}

bool IsScriptWindowOpen(const CScriptEngine& engine, CScriptWindows::Kind kind)
{
    return g_pScriptWindows && g_pScriptWindows->IsOpen(engine, kind);
}
