// The sheet's commands (CUGSheet's message map and what the sheet reads of them: the sort and
// filter commands it keeps as the sheet's order). The comment gives the English menu text of
// [Menu 101] and [Menu 125] in the language file; the shared commands are in host/HostCommandIds.h.
#pragma once
#include "platform/KTypes.h"

constexpr UINT ID_FIND_NEXT_ERROR = 227;       // the error list's OK: the next row with an error
constexpr UINT ID_DELETE_ROWS = 32773;         // "&Delete rows"
constexpr UINT ID_EDIT_INSERT_ROW = 32821;     // "&Insert rows"
constexpr UINT ID_EDIT_RENUM = 32839;          // "&Renumber"
constexpr UINT ID_EDIT_RECALC = 32848;         // "&Recalculate..."
constexpr UINT ID_SHEET_IMPORT = 32869;        // "&Import..."
constexpr UINT ID_SHEET_EXPORT = 32871;        // "&Export..."
constexpr UINT ID_EDIT_CHECKALL = 32895;       // "&Check all rows"
constexpr UINT ID_EDIT_GOTO = 32897;           // "Go to &sheet..."
constexpr UINT ID_EDIT_FIND_ERRORS = 32898;    // "&List errors"
constexpr UINT ID_EDIT_GOTO_ROW = 32904;       // "&Go to row..."
constexpr UINT ID_EDIT_SET_VALUE = 32905;      // "&Set value..."
constexpr UINT ID_GENERATE_PARTS = 32911;      // "&Generate parts..." (inserted by the application)
constexpr UINT ID_SEARCH_REPLACE = 10546;      // "R&eplace..."

// "S&ort": the sheet's row orders, one command each, in this order.
constexpr UINT ID_SORT_ENTRY_ORDER = 32856;    // "&Entry order"
constexpr UINT ID_SORT_PART = 32857;           // "By &part"
constexpr UINT ID_SORT_AREA = 32858;           // "By &area"
constexpr UINT ID_SORT_LABEL = 32859;          // "By &label"
constexpr UINT ID_SORT_THICKNESS = 32860;      // "By &thickness"
constexpr UINT ID_SORT_INSULATION = 32861;     // "By &insulation"
constexpr UINT ID_SORT_UNIT_AREA = 32862;      // "By &unit and area"

// "F&ilter": "no filter", then the catalogue's filters, ID_FILTER_NONE + n for the n-th.
constexpr UINT ID_FILTER_NONE = 32923;         // "&No filter"
constexpr UINT ID_FILTER_LAST = 32932;         // the ninth filter
