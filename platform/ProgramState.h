// The two program-wide values the platform itself reads: the working folder, where modules,
// outside programs and the machine settings are looked for, and the command-line mode, in which
// nothing is shown. They stand among the host's globals (host/Globals.h), which set them at
// start-up and put them back with the rest.
#pragma once
#include <QString>

extern QString g_sWorkingDir;          // program folder; modules load from here ("" until start-up)
extern bool g_bCommandLineMode;        // started to print: no message boxes, no window
