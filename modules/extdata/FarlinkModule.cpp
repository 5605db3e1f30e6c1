// Farlink.so: the remote-data module's exports. The host binds the first four to its
// remote-data slots after the catalogue has opened and calls ExitModule when it lets go of
// them; ClearOpenFlag is a tool entry or hook.
#include "Farlink.h"
#include "host/Globals.h"
#include "host/SiteModule.h"

#define FARLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
farlink::CFarlink& Module()
{
    static farlink::CFarlink module;
    return module;
}
} // namespace

FARLINK_EXPORT bool InitRemoteData()
{
    try {
        return Module().InitRemoteData();
    } catch (...) {
        return false;
    }
}

FARLINK_EXPORT bool GetRemoteData(int sheetId, bool* keepLocal)
{
    try {
        return Module().GetRemoteData(sheetId, keepLocal);
    } catch (...) {
        return false;
    }
}

FARLINK_EXPORT int PutRemoteData(int sheetId, int flag)
{
    try {
        return Module().PutRemoteData(sheetId, flag);
    } catch (...) {
        return 0;
    }
}

FARLINK_EXPORT void CloseRemoteData(int jobId)
{
    try {
        Module().CloseRemoteData(jobId);
    } catch (...) {
        // Nothing may cross the module's C entry point; CloseRemoteData reports its database errors itself.
    }
}

// The host lets go of the binding (the catalogue closes); the module stays loaded.
FARLINK_EXPORT void ExitModule()
{
    try {
        Module().Shutdown();
    } catch (...) {
        // Nothing may cross the module's C entry point; closing its connections has nothing to report.
    }
}

// The host filled the sheet itself (a job-data import): its rows may be written out.
FARLINK_EXPORT void MarkRemoteSheet(int sheetId)
{
    Module().MarkFetched(sheetId);
}

// Lifts "jobs may only be opened" for this session.
FARLINK_EXPORT int ClearOpenFlag(intptr_t nParam, void* pParam)
{
    (void)nParam;
    (void)pParam;
    g_bOnlyAllowOpen = false;
    return 0;
}
