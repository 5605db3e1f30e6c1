/* The record the value-check hooks "OnVerifyValue" and "OnVerifyValues" receive as pParam
 * (nParam is the TeileID). Plain C, for site modules.
 *
 * The text starts as the field name ("OnVerifyValue") or empty ("OnVerifyValues"). A hook that
 * returns non-zero leaves its message in the text; it never writes more than capacity bytes.
 * The host reads at most capacity - 1 bytes back. */
#ifndef KESTRIN_VERIFYHOOKRECORD_H
#define KESTRIN_VERIFYHOOKRECORD_H
#include "host/SiteModule.h"

#define KVERIFY_TEXT_CAPACITY 1024

typedef struct KVerifyRecord {
    KTextBuffer text; /* capacity in bytes, terminator included; UTF-8 */
    double value;     /* the new value ("OnVerifyValue"); 0 for "OnVerifyValues" */
} KVerifyRecord;
#endif
