// The print-module interface: the entry points every print module exports by name (extern "C").
// Modules are built in the same tree and with the same compiler as libkestrin.so, so Qt texts,
// record sets and drawing surfaces cross the boundary as they are. docs/printing.md describes
// the exports for module writers; modules/print/ModuleShell.h defines them for a job class.
//
//   GetDllVersion   the version times 100; 300 or more marks a print module
//   InitLibrary     sets up one job from the parameter text, the job, sheet and shop numbers and
//                   the host's record sets (rows: may be unopened; header: may be null); the
//                   job's index, or -1 with the reason left for GetErrString
//   GetErrString    the last error text, emptied by the call
//   GetPages        the job's page count; 0 for an unknown job or a failure
//   PrintPage       draws page (from 1) of the job into the area (0.1 mm, y up); 1 or 0
//   ExitModule      deletes every job of the module; called when the last of the host's print
//                   libraries of the module lets go (the module itself stays loaded)
#pragma once
#include <QString>
#include <QtGlobal>

class CDbRecordset;
class CDrawSurface;
struct KRect;

using PRINT_GETDLLVERSION = int (*)();
using PRINT_INITLIBRARY = int (*)(const QString* params, qint32 jobID, qint32 sheetID, qint32 shopNo,
                                  CDbRecordset* rows, CDbRecordset* header);
using PRINT_GETERRSTRING = void (*)(QString* text);
using PRINT_GETPAGES = int (*)(int job);
using PRINT_PRINTPAGE = int (*)(int job, CDrawSurface* dc, int page, const KRect* area);
using PRINT_EXITMODULE = void (*)();

// The lowest version of a print module (3.00).
const int PRINT_MODULE_VERSION = 300;
