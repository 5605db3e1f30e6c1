// The nesting module Tessellor: a post-processing step of production types whose list names it
// (docs/nesting.md). Process nests the run given by the shop number on its connection; the
// argument text names the settings file.
#include "Tessellor.h"
#include "geometry/PostProcess.h"

#define TESSELLOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
QString g_sError;   // the last error, the only state kept between calls
}

TESSELLOR_EXPORT int Process(int shopNo, PROCESS_INFO* info, const QString* args)
{
    CTessellor tessellor;
    const int result = tessellor.Process(shopNo, info ? info->pProduction : nullptr, args ? *args : QString());
    g_sError = tessellor.ErrorText();
    return result;
}

TESSELLOR_EXPORT QString* GetErrString(QString* text)
{
    if (text)
        *text = g_sError;
    return text;
}
