// The program-wide values the platform itself reads: the working folder, where modules, outside
// programs and the machine settings are looked for, and the command-line mode, in which nothing is
// shown, stand among the host's globals (host/Globals.h), which set them at start-up and put them
// back with the rest; and whether the program was asked to end.
#pragma once
#include <QString>

extern QString g_sWorkingDir;          // program folder; modules load from here ("" until start-up)
extern bool g_bCommandLineMode;        // started to print: no message boxes, no window

// The program was asked to end (SIGTERM, SIGINT) while it works. The signal handler sets it; a
// long read (a job data or update file) looks at it and stops, so that the program reaches its
// event loop and closes even when the read runs before that loop, at the start. A new start of
// the application clears it.
void RequestProgramEnd();   // async-signal-safe
bool ProgramEndRequested();
void ClearProgramEndRequest();
