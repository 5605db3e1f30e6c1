// Program options: per-user switches in profile section "Program_Options", one value per
// option id ("127" = 1), mirrored in the option globals of host/Globals.h.
#pragma once
#include <QVector>

struct SCheckOption {
    int id;
    bool* global;
    bool defaultValue;
};
// The check-box options with their defaults, in the order the options are stored.
const QVector<SCheckOption>& CheckOptions();

struct SRadioOption {
    int* global;
    QVector<int> members;          // option ids in value order (value 0, 1, ...)
    QVector<bool> defaults;        // read default of each member but the last
};
// The four radio groups: confirm delete, check entries, rotate parts, auto split.
const QVector<SRadioOption>& RadioOptions();

// Profile "Program_Options", value "<id>", read as an integer; non-zero is true.
bool ReadProgramOption(int id, bool defaultValue);
void WriteProgramOption(int id, bool value);

// Fills every option global from the profile. On the first run (value "-1" not 0) writes every
// option back with its value and sets "-1" to 0, so that every option is stored from then on.
// g_bAutoBoden is on whatever is stored while machine Config "Force AutoBoden" is not 0.
void LoadProgramOptions();
