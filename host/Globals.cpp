// The program-wide globals and their start values: the application object's values, and for
// the options it leaves out, what the options give when nothing is stored yet.
#include "host/Globals.h"

// One row per global: type, name and start value. The list is expanded twice, once to define the
// variables and once to reset them, so both use the same values and a new row takes part in both.
// Every row but the last must end in a backslash. A "//" comment inside the table would swallow
// the rows after it, because the lines are joined before comments are removed. No start value
// refers to another row, so the order of the rows does not matter.
#define KESTRIN_GLOBALS(X)                                  \
    X(QString, g_sTempDir, QString())                       \
    X(QString, g_sLang, QStringLiteral("DEU"))              \
    X(QString, g_sCatalogLang, QString())                   \
    X(QString, g_sDatabaseName, QString())                  \
    X(QString, g_sJobsDatabaseName, QString())              \
    X(QString, g_sLastError, QString())                     \
    X(DWORD, g_nHardwareID, 0)                              \
    X(quint32, g_nCompanyID, 0)                             \
    X(int, g_nDefaultMachineID, 0)                          \
    X(int, g_nPrinterType, -1)                              \
    X(bool, g_bWindowsNT, true)                             \
    X(bool, g_bBatchProcessing, false)                      \
    X(bool, g_bInvoiceDB, false)                            \
    X(bool, g_bOnlyAllowOpen, false)                        \
    X(COLORREF, g_clrBackground, 0xFFFFFF)                  \
    X(COLORREF, g_clrBackground_Dark, 0x1111A6)             \
    X(COLORREF, g_clrBackground_Shaded, 0x8CBBEA)           \
    X(COLORREF, g_clrTextNormal, 0)                         \
    X(COLORREF, g_clrTextOnDark, 0xFFFFFF)                  \
    X(COLORREF, g_clrTextDimmed, 0x5263D6)                  \
    X(COLORREF, g_clrTextHighlighted, 0x0A1DC9)             \
    X(bool, g_bSaveState, true)                             \
    X(bool, g_bUseSounds, true)                             \
    X(bool, g_bAllowDragDrop, false)                        \
    X(bool, g_bMaximizeOnOpen, false)                       \
    X(bool, g_bShowMnemonics, true)                         \
    X(bool, g_bShowToolbarTitles, false)                    \
    X(bool, g_bPrintRecalc, false)                          \
    X(bool, g_bUseJobManager, true)                         \
    X(bool, g_bCapitals, false)                             \
    X(bool, g_bAutoPos, true)                               \
    X(bool, g_bAutoSize, false)                             \
    X(bool, g_bAutoFrame, true)                             \
    X(bool, g_bAutoBoden, false)                            \
    X(bool, g_bRowNumbers, true)                            \
    X(bool, g_bOverwriteAll, false)                         \
    X(bool, g_bSkipAmount, true)                            \
    X(bool, g_bUseAutoComplete, true)                       \
    X(bool, g_bAllowShellOpen, true)                        \
    X(bool, g_bDrawLabels, true)                            \
    X(bool, g_bDrawLines, true)                             \
    X(bool, g_bDrawTexts, true)                             \
    X(bool, g_bInfinitePlates, false)                       \
    X(bool, g_bOptimizePlates, false)                       \
    X(bool, g_bPreNesting, false)                           \
    X(bool, g_bAllowMirror, true)                           \
    X(bool, g_bGenHoles, true)                              \
    X(bool, g_bAllowNextThickness, false)                   \
    X(bool, g_bShowNestingResult, true)                     \
    X(bool, g_bUseDefaultForCutouts, true)                  \
    X(int, g_nRotateParts, 0)                               \
    X(int, g_nAutoSplit, 0)                                 \
    X(int, g_nConfirmDelete, 1)                             \
    X(int, g_nCheckEntries, 2)

// The platform's own two (platform/ProgramState.h): defined there, put back here with the rest.
#define KESTRIN_PLATFORM_GLOBALS(X)                         \
    X(QString, g_sWorkingDir, QString())                    \
    X(bool, g_bCommandLineMode, false)

// Turns X(int, g_nConfirmDelete, 1) into "int g_nConfirmDelete = 1;". The semicolon is part of the
// macro, so the expansion below needs none.
#define KESTRIN_DEFINE(type, name, value) type name = value;
// Only the first list is expanded here; defining the platform's two as well would give them a
// second definition and break the link. Static objects in other files should not count on the
// QString values during their own construction, as the order of initialisation between files is
// not fixed.
KESTRIN_GLOBALS(KESTRIN_DEFINE)
#undef KESTRIN_DEFINE

void ResetGlobals()
{
// The type is left out on purpose: with it, each row would declare a local variable that hides the
// global, and the global would keep its old value. X(bool, g_bAutoPos, true) becomes "g_bAutoPos =
// true;".
#define KESTRIN_RESET(type, name, value) name = value;
    // Plain assignments overwrite whatever was loaded or set since the start, and nothing is
    // notified of the change. Repeated calls give the same result.
    KESTRIN_GLOBALS(KESTRIN_RESET)
    KESTRIN_PLATFORM_GLOBALS(KESTRIN_RESET)
#undef KESTRIN_RESET
}
