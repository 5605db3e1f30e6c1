// The print run: what the host keeps while it prints one report or a print run of the
// catalogue's print jobs. The text macros read the page numbers ("&page", "&pages"); the print
// modules get the job, sheet and order numbers through InitLibrary.
#pragma once
#include <QtGlobal>

class CDbConnection;
class CDbRecordset;

extern CDbConnection* g_pPrintDatabase;     // the production database, read-only, while printing
extern CDbRecordset* g_pPrintJobsSheets;    // the joined job and sheet record of the printed sheet
extern qint32 g_nPrintJobID;                // -1: none
extern qint32 g_nPrintSheetID;              // -1: none
extern qint32 g_nPrintOrderNo;              // -1: none; the production run's shop number
extern int g_nPrintPages;                   // pages of the run
extern int g_nPrintPage;                    // the page being drawn, from 1

// Back to the values before any print (nothing open, no numbers, no pages).
void ResetPrintRun();

// The memory one query of a print may take, its rows and the engine's work on them together:
// the machine setting "Config" "Report Memory" in megabytes (default 256, at least 1).
qint64 ReportMemoryMB();
