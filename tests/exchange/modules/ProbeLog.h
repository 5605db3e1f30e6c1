/* The test modules' call log: one line per call into the file KEXPROBE_LOG names. */
#ifndef KEX_PROBE_LOG_H
#define KEX_PROBE_LOG_H
#include <stdio.h>
#include <stdlib.h>

static void Log(const char* what, const char* text)
{
    const char* path = getenv("KEXPROBE_LOG");
    FILE* f = path ? fopen(path, "a") : NULL;
    if (!f)
        return;
    fprintf(f, "%s%s%s\n", what, text ? " " : "", text ? text : "");
    fclose(f);
}

#endif
