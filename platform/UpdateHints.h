// The update hints: what a document tells its views (CDocument::UpdateAllViews) and the
// application every job document (CHostApp::UpdateAllDocuments), and what the sheet grid passes on
// to its widget (reformat, redraw, colours). The numbers are kept as they are: scripts and modules
// hear them through the "UpdateAllViews" hook. Code and tests use the names; the test `commands`
// (tests/support/check-commands.sh) fails on a hint sent, compared or cased by its number.
#pragma once

constexpr int HINT_REFORMAT_SHEETS = 215;      // every sheet's columns and formats anew (options)
constexpr int HINT_REDRAW_ALL = 226;           // everything drawn again
constexpr int HINT_PRESSURE_CLASS = 10000;     // the sheet's pressure class or tightness class changed
constexpr int HINT_GOTO_COLUMN = 10002;        // go to the column of the 2D view's measurement field
constexpr int HINT_MATERIAL = 10003;           // the sheet's material changed
constexpr int HINT_NEW_SHEET = 10004;          // a sheet was added (or the job's sheets read again)
constexpr int HINT_SHEET_TABS = 10005;         // the sheet tabs' titles anew
constexpr int HINT_SHEET_DELETED = 10006;      // a sheet was deleted
constexpr int HINT_COLORS = 10008;             // the colours changed
constexpr int HINT_SHEET_SWITCHED = 10009;     // the grid shows another sheet
constexpr int HINT_ROW_CHANGED = 10010;        // a row's values changed
constexpr int HINT_CUSTOMER_VIEW = 10012;      // the customer view reads the job again
constexpr int HINT_DELETE_SHEET = 10014;       // delete the current sheet
constexpr int HINT_RECALC_SHEET = 10015;       // recalculate the current sheet (the measurement scheme changed)
constexpr int HINT_ADD_FROM_CATALOG = 10016;   // add the entry chosen in the catalogue bar to the sheet
constexpr int HINT_SAVE_CHANGES = 10017;       // write what is pending, before stored values are read
constexpr int HINT_SHEET_STATUS = 10018;       // the sheet record's status (locks, order, write protection) changed
constexpr int HINT_GUIDE_VANE_NORM = 10031;    // the guide-vane norm changed: synchronise with the catalogue
constexpr int HINT_SYNC_CATALOG = 10037;       // synchronise with the catalogue
constexpr int HINT_PRICES_CHANGED = 10279;     // the per-piece prices changed: recalculate the sheet
constexpr int HINT_AREAS_RECALCULATED = 10280; // the sheet's areas were worked out again
constexpr int HINT_LEAVE_ROW = 10468;          // the grid leaves its row (written) for the first row
constexpr int HINT_JOB_TOTALS = 10502;         // the job's totals changed
