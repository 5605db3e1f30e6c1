/* The boundary between the program and its filter and helper modules.
 *
 * A module is a shared library "<Name>.so" in the program folder, built on its own; it needs
 * nothing but this header (plain C, no Qt). Every export is extern "C". Every text that crosses
 * the boundary is UTF-8. The program owns every structure it passes; a module fills the ones
 * passed for output and keeps no pointer into them after the call returns.
 *
 * A filter module exchanges whole rows: on import it delivers one row text per record, on
 * export it receives one row text per sheet row. A row text is pairs of a field name and a
 * value, all separated by tabs; on import the first pair is the key field (default "KZ") with
 * the foreign part code, followed by its tab. See docs/modules.md.
 *
 * A helper module takes over the record access of the dBASE, text and spreadsheet import
 * sources and of the database export targets: field values on import, field descriptions,
 * values and record updates on export. Every helper export is optional.
 */
#ifndef KESTRIN_EXCHANGE_MODULE_H
#define KESTRIN_EXCHANGE_MODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text handed out by a module: call set once with the whole text (no length limit). */
typedef struct KExText {
    void* host;
    void (*set)(void* host, const char* utf8, size_t length);
} KExText;

/* A read-only record (on export: the exported sheet's job and sheet row). The texts stay
 * valid until the call that received the record returns. */
typedef struct KExRecord {
    void* host;
    int (*count)(void* host);                 /* number of fields */
    const char* (*name)(void* host, int i);   /* field name, i from 0 */
    const char* (*text)(void* host, int i);   /* field value as text; "" for null */
} KExRecord;

/* Kinds of a value. */
enum {
    KEX_NULL = 0,
    KEX_INTEGER = 1, /* number holds a whole number */
    KEX_DOUBLE = 2,  /* number */
    KEX_TEXT = 3,    /* text */
    KEX_DATE = 4,    /* text "yyyy-MM-dd HH:mm:ss" */
    KEX_BOOL = 5     /* number: 0 no, anything else yes */
};

typedef struct KExValue {
    int kind;
    double number;
    const char* text;
} KExValue;

/* Field types of a field description (the database engine's type numbers). */
enum {
    KEX_TYPE_BOOLEAN = 1,
    KEX_TYPE_BYTE = 2,
    KEX_TYPE_INTEGER = 3, /* 2 bytes */
    KEX_TYPE_LONG = 4,    /* 4 bytes */
    KEX_TYPE_CURRENCY = 5,
    KEX_TYPE_SINGLE = 6,
    KEX_TYPE_DOUBLE = 7,
    KEX_TYPE_DATE = 8,
    KEX_TYPE_TEXT = 10
};

enum { KEX_FIELD_NAME_SIZE = 65 };

/* A field description: name (UTF-8, zero-terminated), type and size in bytes or characters. */
typedef struct KExFieldInfo {
    char name[KEX_FIELD_NAME_SIZE];
    int type;
    int size;
} KExFieldInfo;

/* Options of GetFieldInfo. */
enum { KEX_INFO_PRIMARY = 1 };

/* ---- filter module exports -------------------------------------------------------------
 * int  Open(const char* path, const KExRecord* record);  1: go on, 0: no exchange.
 *      Import: the chosen file, record NULL. Export: the target file and the job and sheet.
 * int  GetRecCount(void);           import: records the module will deliver; negative: error
 * int  GetNextRec(KExText* row);    import: > 0 more follow, 0 the last (or the module
 *                                   failed), negative: error for this call
 * int  PutNextRec(const char* row); export: 1 written, 0 error (the export stops)
 * void Close(void);                 last call before the module is freed
 */
typedef int (*KExFilterOpenFn)(const char* path, const KExRecord* record);
typedef int (*KExGetRecCountFn)(void);
typedef int (*KExGetNextRecFn)(KExText* row);
typedef int (*KExPutNextRecFn)(const char* row);
typedef void (*KExFilterCloseFn)(void);

/* ---- helper module exports (every one optional; results are not checked) ---------------
 * int Open(const char* path, const KExRecord* record);   export: target path, job and sheet
 * int Close(void);
 * int GetFieldCount(int* count);                          import, once per record
 * int GetFieldValue(int index, KExValue* value);          import; the text stays valid until
 *                                                         the next call into the module
 * int MoveNext(void);                                     import, after each record
 * int GetFieldInfo(const char* name, KExFieldInfo* info, int options);   export
 * int SetFieldValue(const char* name, const KExValue* value);            export
 * int Update(void);                                       export, once per row
 */
typedef int (*KExHelperOpenFn)(const char* path, const KExRecord* record);
typedef int (*KExHelperCloseFn)(void);
typedef int (*KExGetFieldCountFn)(int* count);
typedef int (*KExGetFieldValueFn)(int index, KExValue* value);
typedef int (*KExMoveNextFn)(void);
typedef int (*KExGetFieldInfoFn)(const char* name, KExFieldInfo* info, int options);
typedef int (*KExSetFieldValueFn)(const char* name, const KExValue* value);
typedef int (*KExUpdateFn)(void);

#ifdef __cplusplus
}
#endif

#endif
