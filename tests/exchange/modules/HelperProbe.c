/* A test helper module. Import: every record has the fields KZ "4711", M1 500 and M2 2.5
 * (M2 grows by 1 with each MoveNext since the module was opened or closed: it stays loaded from
 * test to test of a process). Export: field descriptions (M fields double, others text
 * of 20), values and updates are logged to the file named by KEXPROBE_LOG. Helperbare exports
 * nothing. */
#include "exchange/ExchangeModule.h"
#include "ProbeLog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef PROBE_BARE
static int g_moves;


EXPORT int Open(const char* path, const KExRecord* record)
{
    Log("HelperOpen", path);
    g_moves = 0;
    if (record)
        for (int i = 0; i < record->count(record->host); ++i) {
            char line[512];
            snprintf(line, sizeof line, "%s=%s", record->name(record->host, i), record->text(record->host, i));
            Log("Field", line);
        }
    return 1;
}

EXPORT int Close(void)
{
    Log("HelperClose", NULL);
    g_moves = 0;
    return 1;
}

EXPORT int GetFieldCount(int* count)
{
    *count = 3;
    return 1;
}

EXPORT int GetFieldValue(int index, KExValue* value)
{
    switch (index) {
    case 0: value->kind = KEX_TEXT; value->text = "4711"; return 1;
    case 1: value->kind = KEX_INTEGER; value->number = 500; return 1;
    case 2: value->kind = KEX_DOUBLE; value->number = 2.5 + g_moves; return 1;
    default: return 0;
    }
}

EXPORT int MoveNext(void)
{
    ++g_moves;
    Log("MoveNext", NULL);
    return 1;
}

EXPORT int GetFieldInfo(const char* name, KExFieldInfo* info, int options)
{
    (void)options;
    snprintf(info->name, sizeof info->name, "%s", name);
    info->type = name[0] == 'M' ? KEX_TYPE_DOUBLE : KEX_TYPE_TEXT;
    info->size = name[0] == 'M' ? 8 : 20;
    return 1;
}

EXPORT int SetFieldValue(const char* name, const KExValue* value)
{
    char line[512];
    if (value->kind == KEX_TEXT || value->kind == KEX_DATE)
        snprintf(line, sizeof line, "%s=%s", name, value->text);
    else
        snprintf(line, sizeof line, "%s=%g (%d)", name, value->number, value->kind);
    Log("Set", line);
    return 1;
}

EXPORT int Update(void)
{
    Log("Update", NULL);
    return 1;
}
#else
EXPORT int HelperbareVersion(void) { return 1; }
#endif
