// The program-wide globals the main program and every module share, with their start values.
#pragma once
#include "platform/KTypes.h"
#include "platform/ProgramState.h"   // g_sWorkingDir, g_bCommandLineMode
#include <QString>

// Kinds of the counters in the jobs database table UniqueIDs.
enum UNIQUE_ID {
    UID_JOBID = 0,      // [JobID]
    UID_SHEETID = 1,    // [SheetID]
    UID_ROWID = 2,      // [RowID]
    UID_INVOICENO = 3,  // [InvoiceNo]
    UID_COMPANYID = 4,  // [CompanyID]
    UID_ALIASNO = 5,    // [AliasNo]
    UID_SHOPNO = 6,     // [ShopNo]
    UID_ORDERNO = 7,    // [OrderNo]
    UID_LOCKID = 8,     // [LockID]
};

// Printer purposes.
enum PRINTER_TYPE {
    PRINTER_NONE = -1,     // no purpose in force
    PRINTER_DEFAULT = 0,   // "Default Printer"
    PRINTER_1 = 1,         // "Printer 1" ... "Printer 4"
    PRINTER_2 = 2,
    PRINTER_3 = 3,
    PRINTER_4 = 4,
};

// Kinds of print jobs (PrintJobs.Type).
enum PRINTJOB_TYPE {
    PRINTJOB_ORDER = 1,       // print run for an order
    PRINTJOB_LABELS = 2,      // label print run for an order
    PRINTJOB_MAIN = 3,        // reports of the main window's first menu
    PRINTJOB_JOB = 4,         // reports of the job window's first menu
    PRINTJOB_CATALOG = 5,     // catalogue reports
    PRINTJOB_JOURNAL = 6,     // the invoice journal
    PRINTJOB_INVOICE = 7,     // one invoice (its number in the order-number slot)
};

// Folders and names.
extern QString g_sTempDir;             // <working folder>/Temp ("" until start-up)
extern QString g_sLang;                // language of the user interface, "DEU" until start-up
extern QString g_sCatalogLang;         // language of the catalogue text columns, set when it opens
extern QString g_sDatabaseName;        // full path of the catalogue database
extern QString g_sJobsDatabaseName;    // jobs database named on the command line, else ""
extern QString g_sLastError;           // text of the error pane

extern DWORD g_nHardwareID;            // this workstation's id in the sheet locks
extern quint32 g_nCompanyID;           // company id of the jobs database, 0 before the catalogue opens
extern int g_nDefaultMachineID;        // production machine in use
extern int g_nPrinterType;             // the printer purpose in force (PRINTER_TYPE), -1 none

extern bool g_bWindowsNT;              // kept for modules: true
extern bool g_bBatchProcessing;        // machine Config "Batch processing"
extern bool g_bInvoiceDB;              // the invoice database file exists
extern bool g_bOnlyAllowOpen;          // jobs may only be opened

// Colours of the scheme in force (0x00BBGGRR); Sunset until the scheme is loaded.
extern COLORREF g_clrBackground, g_clrBackground_Dark, g_clrBackground_Shaded, g_clrTextNormal,
    g_clrTextOnDark, g_clrTextDimmed, g_clrTextHighlighted;

// Program options (profile "Program_Options"; these are the values until the options are loaded).
extern bool g_bSaveState, g_bUseSounds, g_bAllowDragDrop, g_bMaximizeOnOpen, g_bShowMnemonics,
    g_bShowToolbarTitles, g_bPrintRecalc, g_bUseJobManager, g_bCapitals, g_bAutoPos, g_bAutoSize,
    g_bAutoFrame, g_bAutoBoden, g_bRowNumbers, g_bOverwriteAll, g_bSkipAmount, g_bUseAutoComplete,
    g_bAllowShellOpen, g_bDrawLabels, g_bDrawLines, g_bDrawTexts, g_bInfinitePlates, g_bOptimizePlates,
    g_bPreNesting, g_bAllowMirror, g_bGenHoles, g_bAllowNextThickness, g_bShowNestingResult,
    g_bUseDefaultForCutouts;
extern int g_nRotateParts;             // 0..2
extern int g_nAutoSplit;               // 0..3
extern int g_nConfirmDelete;           // 0 never ask, 1 ask for more than one, 2 always ask
extern int g_nCheckEntries;            // 0..2

// Puts every global back to its start value (tests start each case from here).
void ResetGlobals();
