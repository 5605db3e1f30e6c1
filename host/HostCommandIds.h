// The command ids that several floors take or that the host's own services number: the standard
// file, edit, window and help commands, the main window's bars, the tool bars' two combo boxes and
// the print menus' ranges. A command id is the number a menu item, accelerator or tool-bar button
// carries in the language file ([Menu 100] "0.0 = 57600: &New job"); the comment gives its English
// menu text. Each floor names its own commands in a header of its own (docs/architecture.md):
// jobs/JobCommandIds.h, jobs/windows/JobWindowCommandIds.h, catedit/CatalogCommandIds.h,
// views/ViewCommandIds.h, modules/viewer/ViewerCommandIds.h, modules/invoice/InvoiceCommandIds.h,
// app/AppCommandIds.h.
#pragma once
#include "platform/KTypes.h"

// File.
constexpr UINT ID_FILE_NEW = 57600;            // "&New job"
constexpr UINT ID_FILE_OPEN = 57601;           // "&Open job..."
constexpr UINT ID_FILE_CLOSE = 57602;          // "&Close" (the job window)
constexpr UINT ID_FILE_PRINT_SETUP = 57606;    // "Printer &setup..." (the plate viewer)
constexpr UINT ID_FILE_PRINT = 57607;          // "&Print sheet..."
constexpr UINT ID_FILE_PRINT_DIRECT = 57608;   // "Print sheet di&rectly"
constexpr UINT ID_FILE_MRU_FIRST = 57616;      // "Recent job": the first of the recent jobs
constexpr UINT ID_FILE_MRU_LAST = 57619;       // the last of the recent jobs

// Edit.
constexpr UINT ID_EDIT_COPY = 57634;           // "&Copy"
constexpr UINT ID_EDIT_CUT = 57635;            // "Cu&t"
constexpr UINT ID_EDIT_FIND = 57636;           // "&Find..."
constexpr UINT ID_EDIT_PASTE = 57637;          // "&Paste"
constexpr UINT ID_EDIT_SELECT_ALL = 57642;     // "Select &all"

// Window, application and help.
constexpr UINT ID_WINDOW_ARRANGE = 57649;      // "&Arrange icons"
constexpr UINT ID_WINDOW_CASCADE = 57650;      // "&Cascade"
constexpr UINT ID_WINDOW_TILE_HORZ = 57651;    // "Tile &horizontally"
constexpr UINT ID_WINDOW_TILE_VERT = 57652;    // "Tile &vertically"
constexpr UINT ID_APP_ABOUT = 57664;           // "&About Kestrin..."
constexpr UINT ID_APP_EXIT = 57665;            // "E&xit"
constexpr UINT ID_HELP_USING = 57668;          // "&Help" (the job manager, the order list, the invoices)
constexpr UINT ID_HELP = 57670;                // "&Help topics"
constexpr UINT ID_DEFAULT_HELP = 57671;        // the help's contents

// The main window's bars: each bar's id is also the command that shows or hides it.
constexpr UINT ID_VIEW_STATUS_BAR = 59393;     // "&Status bar"
constexpr UINT ID_VIEW_TABLE_EDITOR = 59394;   // "Ta&ble editor"
constexpr UINT ID_VIEW_SHAPES = 59395;         // "S&hapes bar"
constexpr UINT ID_VIEW_SHEET_BAR = 59396;      // "S&heet" (tool bar 160)
constexpr UINT ID_VIEW_CATALOG_TOOLS = 59397;  // "&Catalogue" (tool bar 162)
constexpr UINT ID_VIEW_STANDARD_BAR = 59398;   // "&Standard" (tool bar 110)
constexpr UINT ID_VIEW_PRODUCTION_BAR = 59399; // the production tool bar (193)
constexpr UINT ID_VIEW_EDITING_BAR = 59400;    // the parts editor's tool bar (145)
constexpr UINT ID_VIEW_CATALOG_BAR = 59401;    // "&Catalogue bar"
constexpr UINT ID_VIEW_2D = 59402;             // "&2D view"
constexpr UINT ID_VIEW_3D = 59403;             // "&3D view"
constexpr UINT ID_VIEW_PARTS_EDITOR = 59404;   // "&Parts editor"

// A job's print run and labels: the job window and the order list print them, the sheet answers
// whether they are enabled.
constexpr UINT ID_PREVIEW_LABELS = 32809;      // "&Labels preview" (the 3D view's "&Side" has the same number)
constexpr UINT ID_PREVIEW_SHOP = 32816;        // "Print &run preview"
constexpr UINT ID_PRINT_SHOP = 32817;          // "Print r&un..."
constexpr UINT ID_PRINT_LABELS = 32818;        // "&Labels..."

// The tool bars' combo boxes (CHostFrame): choosing an entry sends their command.
constexpr UINT ID_MACRO_LIST = 32851;          // the parts editor's macro list (tool bar 145)
constexpr UINT ID_SEARCH_TEXT = 32852;         // the sheet's search box (tool bar 160)

// The print menus (CHostApp::InstallPrintMenus): ten print jobs each, "(reports)" in the
// language file stands for the first.
constexpr UINT ID_PRINT_MAIN_FIRST = 9000;     // "Prin&t report" of the main window
constexpr UINT ID_PRINT_MAIN_LAST = 9009;
constexpr UINT ID_PREVIEW_MAIN_FIRST = 9010;   // "R&eport preview" of the main window
constexpr UINT ID_PREVIEW_MAIN_LAST = 9019;
constexpr UINT ID_PRINT_JOB_FIRST = 9020;      // "Prin&t report" of the job window
constexpr UINT ID_PRINT_JOB_LAST = 9029;
constexpr UINT ID_PREVIEW_JOB_FIRST = 9030;    // "R&eport preview" of the job window
constexpr UINT ID_PREVIEW_JOB_LAST = 9039;
constexpr UINT ID_PRINT_CATALOG_FIRST = 9040;  // "&Print catalogue report"
constexpr UINT ID_PRINT_CATALOG_LAST = 9049;
constexpr UINT ID_PREVIEW_CATALOG_FIRST = 9050; // "Catalogue report pre&view"
constexpr UINT ID_PREVIEW_CATALOG_LAST = 9059;
