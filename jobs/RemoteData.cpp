// Remote-data mode: the flag, the imported-sheet marker and the module's four slots.
#include "jobs/RemoteData.h"

bool g_bRemoteData = false;
int g_nRemoteImportSheet = 0;
REMOTE_DATA_OPEN g_pfnRemoteDataOpen = nullptr;
REMOTE_DATA_CLOSE g_pfnRemoteDataClose = nullptr;
REMOTE_DATA_GET g_pfnRemoteDataGet = nullptr;
REMOTE_DATA_PUT g_pfnRemoteDataPut = nullptr;
REMOTE_DATA_MARK g_pfnRemoteDataMark = nullptr;

// Clearing the marker along with the slots keeps a sheet id of one catalogue from matching a sheet
// of the next.
bool ResetRemoteData(int)
{
    g_bRemoteData = false;
    g_nRemoteImportSheet = 0;
    g_pfnRemoteDataOpen = nullptr;
    g_pfnRemoteDataClose = nullptr;
    g_pfnRemoteDataGet = nullptr;
    g_pfnRemoteDataPut = nullptr;
    g_pfnRemoteDataMark = nullptr;
    return true;
}

void CallCloseRemoteData(int jobId)
{
    if (g_pfnRemoteDataClose)
        g_pfnRemoteDataClose(jobId);
}

// A caller cannot tell an unset slot from one that answered false.
bool CallPutRemoteData(int sheetId, int flag)
{
    return g_pfnRemoteDataPut ? g_pfnRemoteDataPut(sheetId, flag) : false;
}

bool CallGetRemoteData(int sheetId, bool* modified)
{
    if (!g_pfnRemoteDataGet)
        return false;
    // 0 means no import, so a sheet id of 0 must not match it.
    if (g_nRemoteImportSheet != 0 && sheetId == g_nRemoteImportSheet) {
        // Cleared at the first load, so the same sheet's next load asks the slot again.
        g_nRemoteImportSheet = 0;
        if (modified)
            *modified = true;
        if (g_pfnRemoteDataMark)
            g_pfnRemoteDataMark(sheetId);
        return true;
    }
    // The pointer is passed on unchecked and may be null.
    return g_pfnRemoteDataGet(sheetId, modified);
}
