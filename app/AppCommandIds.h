// The application's commands (CKestrinApp's message map and the menu items the application
// inserts). The comment gives the English menu text of [Menu 100] in the language file, or the
// string the application inserts the item with; the shared commands are in host/HostCommandIds.h.
#pragma once
#include "platform/KTypes.h"

constexpr UINT ID_TIP_OF_THE_DAY = 195;        // "&Tip of the day..."
constexpr UINT ID_TIP_OF_THE_DAY_2 = 32864;    // the same, under its second number
constexpr UINT ID_SET_SHOP_NUM = 1343;         // "Set &shop number..." (inserted)
constexpr UINT ID_JOB_MANAGER = 32946;         // "&Job manager..."
constexpr UINT ID_ORDER_LIST = 32831;          // "Order l&ist..." (inserted)
constexpr UINT ID_EDIT_PLATES = 32914;         // "Plate &stock..." (inserted)
constexpr UINT ID_READ_ORDER = 32840;          // "Read job data &file..." (inserted)
constexpr UINT ID_READ_UPDATE = 32901;         // "Read catalogue &update..."
constexpr UINT ID_FILE_BACKUP = 32903;         // "&Back up databases"
constexpr UINT ID_BATCH_JOB = 10444;           // "&Batch production..." (inserted)
constexpr UINT ID_EMPTY_COMMAND = 32795;       // a command with an empty handler

// The catalogue.
constexpr UINT ID_CATALOG_OPEN = 32796;        // "&Open catalogue..."
constexpr UINT ID_CATALOG_COMPACT = 32912;     // "&Compact catalogue"

// Options.
constexpr UINT ID_OPTIONS = 32820;             // "&Options..."
constexpr UINT ID_OPTIONS_FLOP = 32913;        // "&Nesting..." (inserted)
constexpr UINT ID_OPTIONS_LANGUAGE = 32933;    // "&Language..."
constexpr UINT ID_AUTO_FRAME = 32844;          // "Automatic &frames"
constexpr UINT ID_AUTO_POS = 32845;            // "Automatic &positioning"
constexpr UINT ID_AUTO_SIZE = 32842;           // "Automatic si&zes"
constexpr UINT ID_AUTO_BODEN = 32986;          // "Automatic &end parts"

// "&Colours": the colour schemes.
constexpr UINT ID_COLOR_FOREST = 32780;        // "&Forest"
constexpr UINT ID_COLOR_OCEAN = 32779;         // "&Ocean"
constexpr UINT ID_COLOR_SUNSET = 32781;        // "&Sunset"
constexpr UINT ID_COLOR_LAVENDER = 32782;      // "&Lavender"
constexpr UINT ID_COLOR_MOCCA = 32899;         // "&Mocca"
constexpr UINT ID_COLOR_CATALOG = 10274;       // "&Catalogue colours"
constexpr UINT ID_COLOR_USER = 32784;          // "&User colours..."

// "P&rinters".
constexpr UINT ID_DEFAULT_PRINTER_SETUP = 10436; // "&Default printer..."
constexpr UINT ID_PRINTER_1 = 10398;           // "Printer &1..."
constexpr UINT ID_PRINTER_2 = 10399;           // "Printer &2 (print runs)..."
constexpr UINT ID_PRINTER_3 = 10400;           // "Printer &3 (labels)..."
constexpr UINT ID_PRINTER_4 = 10401;           // "Printer &4..."
