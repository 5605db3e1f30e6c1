// The commands of the catalogue bar, the parts editor and the table editor. The comment gives the
// English menu text of [Menu 100] and [Menu 125] in the language file, or the tool tip of a
// tool-bar button (tool bars 162 and 145) that no menu holds; the shared commands (copy, paste,
// help, the bars, the macro list) are in host/HostCommandIds.h.
#pragma once
#include "platform/KTypes.h"

// The catalogue bar.
constexpr UINT ID_PART_DETAILS = 32811;        // "Part &details..."
constexpr UINT ID_CATALOG_INFO = 32812;        // "Catalogue &information..."
constexpr UINT ID_ADD_TO_SHEET = 32813;        // "&Add to sheet"
constexpr UINT ID_NEXT_PART = 32828;           // "&Next part"
constexpr UINT ID_PREVIOUS_PART = 32832;       // "&Previous part"
constexpr UINT ID_CATALOG_REOPEN = 32854;      // "&Re-open catalogue"
constexpr UINT ID_CATALOG_EXPORT = 32900;      // "E&xport part as update file..." (inserted by the application)
constexpr UINT ID_CATALOG_BAR_HELP = 32963;    // "&Help"

// The parts editor and the table editor (tool bar 145).
constexpr UINT ID_EDITOR_SAVE = 32815;         // "&Save"
constexpr UINT ID_EDITOR_DELETE_PART = 32825;  // "&Delete part"
constexpr UINT ID_EDITOR_NEW_PART = 32826;     // "&New part..."
constexpr UINT ID_EDITOR_TEST = 32830;         // "&Test"
constexpr UINT ID_EDITOR_DISCARD = 32849;      // "Dis&card changes"
constexpr UINT ID_EDITOR_PRINT = 32797;        // "Print" (tool tip)
constexpr UINT ID_CALCULATOR = 32853;          // "Calculator" (tool tip)
