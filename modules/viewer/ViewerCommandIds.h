// The plate viewer's own commands ([Menu 1001] of the language file; the comment gives the English
// menu text). It also takes the standard open, print, printer set-up and quit commands of
// host/HostCommandIds.h.
#pragma once
#include "platform/KTypes.h"

namespace kview {

constexpr UINT ID_NEXT_PLATE = 40002;          // "&Next plate"
constexpr UINT ID_PREVIOUS_PLATE = 40003;      // "&Previous plate"
constexpr UINT ID_FIRST_PLATE = 40004;         // "&First plate"
constexpr UINT ID_ZOOM_ALL = 40005;            // "&Zoom all"
constexpr UINT ID_SHOW_MOVES = 40006;          // "Show &positional moves"
constexpr UINT ID_PLATE_INFO = 40007;          // "&Info" (no handler: the item stays disabled)
constexpr UINT ID_PREFERENCES = 40008;         // "&Preferences..."
constexpr UINT ID_SHOW_GRID = 40010;           // "Show &grid"

} // namespace kview
