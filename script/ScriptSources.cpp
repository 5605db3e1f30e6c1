/*
 * Keeps the two process-wide source pointers as atomics, so threads may set and read a slot
 * concurrently; whoever sets one still owns the object.
 */
#include "script/ScriptSources.h"
#include <atomic>

namespace {
std::atomic<CScriptLibrarySource*> g_pLibrarySource{nullptr};
std::atomic<CScriptGlobalsSource*> g_pGlobalsSource{nullptr};
}

void SetScriptLibrarySource(CScriptLibrarySource* source) { g_pLibrarySource = source; }
CScriptLibrarySource* GetScriptLibrarySource() { return g_pLibrarySource; }
void SetScriptGlobalsSource(CScriptGlobalsSource* source) { g_pGlobalsSource = source; }
CScriptGlobalsSource* GetScriptGlobalsSource() { return g_pGlobalsSource; }
