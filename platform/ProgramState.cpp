// The platform's two program-wide values and their start values.
#include "platform/ProgramState.h"

QString g_sWorkingDir;
bool g_bCommandLineMode = false;
