// The commands of the views' context menus ([Menu 125] of the language file: "2D view",
// "3D view", "Flat pattern"); the comment gives the English menu text.
#pragma once
#include "platform/KTypes.h"

// The 2D view.
constexpr UINT ID_VIEW2D_POINT_NUMBERS = 32965; // "Point &numbers"
constexpr UINT ID_VIEW2D_VARIABLES = 32908;     // "&Variables"
constexpr UINT ID_VIEW2D_COLOURS = 32802;       // "&Colours..."
constexpr UINT ID_VIEW2D_PRINT = 10432;         // "&Print..."
constexpr UINT ID_VIEW2D_HELP = 32960;          // "&Help"

// The 3D view.
constexpr UINT ID_VIEW3D_ANIMATE = 32806;       // "&Animate"
constexpr UINT ID_VIEW3D_FRONT = 32803;         // "&Front"
constexpr UINT ID_VIEW3D_SIDE = 32809;          // "&Side" (the order list's "&Labels preview" has the same number)
constexpr UINT ID_VIEW3D_TOP = 32804;           // "&Top"
constexpr UINT ID_VIEW3D_VARIABLES = 32909;     // "&Variables"
constexpr UINT ID_VIEW3D_OPTIONS = 32801;       // "&Options..."
constexpr UINT ID_VIEW3D_HELP = 32961;          // "&Help"

// The flat pattern.
constexpr UINT ID_SHAPES_POINTS = 32964;        // "&Points"
constexpr UINT ID_SHAPES_VARIABLES = 32910;     // "&Variables"
constexpr UINT ID_SHAPES_TRACE = 32967;         // "&Trace"
constexpr UINT ID_SHAPES_OPTIONS = 32920;       // "&Options..."
constexpr UINT ID_SHAPES_CUTOUTS = 32945;       // "&Cutouts..."
constexpr UINT ID_SHAPES_REMOVE_CUTOUTS = 32944; // "&Remove cutouts"
constexpr UINT ID_SHAPES_DXF_EXPORT = 32969;    // "&DXF export..."
constexpr UINT ID_SHAPES_COPY_CUTOUTS = 32981;  // "Cop&y cutouts"
constexpr UINT ID_SHAPES_PASTE_CUTOUTS = 32982; // "P&aste cutouts"
constexpr UINT ID_SHAPES_PRINT_1000 = 32917;    // "&1000 x 500 mm..."
constexpr UINT ID_SHAPES_PRINT_2000 = 32918;    // "&2000 x 1000 mm..."
constexpr UINT ID_SHAPES_PRINT_3000 = 32919;    // "&3000 x 1500 mm..."
constexpr UINT ID_SHAPES_PRINT_DRAWING = 32921; // "&Drawing size..."
constexpr UINT ID_SHAPES_HELP = 32962;          // "&Help"
