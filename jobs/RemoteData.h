// The host side of the remote-data mode: sheet rows kept in an outside database by a
// remote-data module. Nothing in the program switches the mode on or fills the slots; a
// remote-data module (or a test) does. The record sets change behaviour while the mode is on.
#pragma once

extern bool g_bRemoteData;          // the mode is on
extern int g_nRemoteImportSheet;    // sheet the job-data import has just filled in the mode; 0 none

// The module's entry points. Sheet and job ids are the 32-bit ids of the jobs database.
typedef void (*REMOTE_DATA_OPEN)();                           // only ever cleared here
typedef void (*REMOTE_DATA_CLOSE)(int jobId);                 // a job document closes
typedef bool (*REMOTE_DATA_GET)(int sheetId, bool* modified); // the grid is about to load a sheet
typedef bool (*REMOTE_DATA_PUT)(int sheetId, int flag);       // a sheet is deleted (1) or closed (0, 1, 2)
typedef void (*REMOTE_DATA_MARK)(int sheetId);               // the grid opens the sheet just imported

extern REMOTE_DATA_OPEN g_pfnRemoteDataOpen;
extern REMOTE_DATA_CLOSE g_pfnRemoteDataClose;
extern REMOTE_DATA_GET g_pfnRemoteDataGet;
extern REMOTE_DATA_PUT g_pfnRemoteDataPut;
// Optional: told which sheet the import filled, so the module lets its rows be written out.
extern REMOTE_DATA_MARK g_pfnRemoteDataMark;

// Switches the mode off: clears the flag, the imported-sheet marker and the slots. The
// argument is not used. Always true. Called when the catalogue opens or closes.
bool ResetRemoteData(int = 0);
// Calls the close slot with the job id when it is set.
void CallCloseRemoteData(int jobId);
// The put slot's answer; false when it is not set. The flag is passed through as given.
bool CallPutRemoteData(int sheetId, int flag);
// False when the get slot is not set. For the sheet just imported: the marker is cleared, the
// flag set (its rows count as changed) and true returned without asking the slot. Otherwise
// the slot's answer.
bool CallGetRemoteData(int sheetId, bool* modified);
