// The commands of the job window, the job manager and the order list. The comment gives the
// English menu text of the language file ([Menu 101], [Menu 116], [Menu 196], [Menu 125]); the
// sheet's commands are in jobs/JobCommandIds.h, the shared ones (also the print run and label
// print-outs, whose state the sheet answers) in host/HostCommandIds.h.
#pragma once
#include "platform/KTypes.h"

// The job window: jobs, sheets, printing.
constexpr UINT ID_SHEET_DELETE = 32775;        // "&Delete sheet"
constexpr UINT ID_SHEET_NEW = 32776;           // "&New sheet"
constexpr UINT ID_SHEET_RENAME = 32777;        // "Rena&me sheet..."
constexpr UINT ID_SHEET_LOCK = 32884;          // "&Write-protected"
constexpr UINT ID_RENAME_JOB = 32783;          // "Rena&me job..." (also the job manager's "&Rename...")
constexpr UINT ID_DELETE_JOB = 32788;          // "&Delete job" (also the job manager's "&Delete")
constexpr UINT ID_PRINT_SHEET = 32785;         // "&Print sheet..." of the sheet's context menu
constexpr UINT ID_PRINT_PREVIEW = 32787;       // "Print pre&view"

// The order list: the print-outs of an order and the orders themselves.
constexpr UINT ID_PRINT_PAPERS = 9060;         // "Production &papers..."
constexpr UINT ID_PREVIEW_PAPERS = 9061;       // "Production &papers preview"
constexpr UINT ID_VIEW_PLATE = 32915;          // the plate file of the order
constexpr UINT ID_CREATED_FILES = 10485;       // the files the production run created
constexpr UINT ID_CANCEL_ORDERS = 32880;       // "Ca&ncel orders"
constexpr UINT ID_DELETE_ORDERS = 32881;       // "&Delete orders"
constexpr UINT ID_ORDER_OPEN_JOB = 32883;      // "&Open job"

// The job manager (and "&Close" of the order list).
constexpr UINT ID_CLOSE_DIALOG = 32885;        // "&Close"
constexpr UINT ID_JOBS_SEARCH = 32977;         // "&Search..."
constexpr UINT ID_EXPAND_ONE_LEVEL = 32941;    // "Expand &one level"
constexpr UINT ID_EXPAND_TWO_LEVELS = 32942;   // "Expand &two levels"
constexpr UINT ID_XML_IMPORT = 10437;          // "XML &import..."
constexpr UINT ID_XML_EXPORT = 10438;          // "XML &export..."
