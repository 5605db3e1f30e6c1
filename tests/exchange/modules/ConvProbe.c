/* A test filter module. Import: the chosen file's lines are the row texts (a first line
 * "#count N" makes GetRecCount answer N; a line "FAIL" answers that call with -1). Export: the
 * rows go to the target file, one a line; a row holding "FAIL" is refused. Every call is
 * logged to the file named by KEXPROBE_LOG. Variants leave out exports or fail. */
#include "exchange/ExchangeModule.h"
#include "ProbeLog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static char** g_rows;
static int g_count, g_next, g_declared = -100000;
static FILE* g_out;


static void Forget(void)
{
    for (int i = 0; i < g_count; ++i)
        free(g_rows[i]);
    free(g_rows);
    g_rows = NULL;
    g_count = g_next = 0;
    g_declared = -100000;
    if (g_out)
        fclose(g_out);
    g_out = NULL;
}

#ifndef PROBE_NO_OPEN
EXPORT int Open(const char* path, const KExRecord* record)
{
    Forget();
    Log("Open", path);
    if (strstr(path, "refuse"))
        return 0;
    if (record) {
        for (int i = 0; i < record->count(record->host); ++i) {
            char line[512];
            snprintf(line, sizeof line, "%s=%s", record->name(record->host, i), record->text(record->host, i));
            Log("Field", line);
        }
        g_out = fopen(path, "w");
        return g_out != NULL;
    }
    FILE* f = fopen(path, "r");
    if (!f)
        return 0;
    char buf[4096];
    while (fgets(buf, sizeof buf, f)) {
        buf[strcspn(buf, "\r\n")] = 0;
        if (strncmp(buf, "#count ", 7) == 0) {
            g_declared = atoi(buf + 7);
            continue;
        }
        g_rows = realloc(g_rows, sizeof(char*) * (size_t)(g_count + 1));
        g_rows[g_count++] = strdup(buf);
    }
    fclose(f);
    return 1;
}
#endif

#ifndef PROBE_NO_COUNT
EXPORT int GetRecCount(void)
{
    Log("GetRecCount", NULL);
#ifdef PROBE_FAIL_SECOND
    return 3;
#else
    return g_declared != -100000 ? g_declared : g_count;
#endif
}

EXPORT int PutNextRec(const char* row)
{
    Log("PutNextRec", row);
    if (!g_out || strstr(row, "FAIL"))
        return 0;
    fprintf(g_out, "%s\n", row);
    return 1;
}
#endif

EXPORT int GetNextRec(KExText* row)
{
    Log("GetNextRec", NULL);
    int k = g_next++;
#ifdef PROBE_FAIL_SECOND
    if (k == 1)
        return 0;
#endif
    if (k >= g_count)
        return -1;
    if (strcmp(g_rows[k], "FAIL") == 0)
        return -1;
    row->set(row->host, g_rows[k], strlen(g_rows[k]));
    return g_count - k;
}

EXPORT void Close(void)
{
    Log("Close", NULL);
    Forget();
}
