/* The record the sheet hook "OnSetCell" receives as pParam (nParam is the column). Plain C, for
 * site modules.
 *
 * The text holds the cell's text as typed (UTF-8). A hook may rewrite it, never writing more than
 * capacity bytes; the host reads at most capacity - 1 bytes back and stores that text. */
#ifndef KESTRIN_SHEETHOOKRECORD_H
#define KESTRIN_SHEETHOOKRECORD_H
#include "host/SiteModule.h"

#define KCELL_TEXT_CAPACITY 1024

typedef struct KCellRecord {
    int32_t column;   /* grid column, 0 to 25 */
    int32_t row;      /* grid row, from 0 */
    KTextBuffer text; /* capacity in bytes, terminator included; UTF-8 */
} KCellRecord;
#endif
