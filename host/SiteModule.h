/* What a site module (hook or tool module) shares with Kestrin. Plain C, so a module needs
 * nothing else to be called.
 *
 * A hook is   extern "C" int <Name>(intptr_t nParam, void* pParam);   (default name "Hook")
 * A module may export   extern "C" void GetErrString(KTextBuffer* text);   which puts its last
 * error text into the record (left empty when there is none); the host shows a non-empty text.
 *
 * Where a hook may rewrite a text, pParam points to a KTextBuffer: capacity is the size of
 * text in bytes, the terminating zero included, and text is UTF-8. Never write more than
 * capacity bytes. */
#ifndef KESTRIN_SITEMODULE_H
#define KESTRIN_SITEMODULE_H
#include <stdint.h>
#include <string.h>

typedef struct KTextBuffer {
    uint32_t capacity; /* bytes at text, terminator included */
    char* text;        /* UTF-8, zero-terminated */
} KTextBuffer;

typedef int (*KHookProc)(intptr_t nParam, void* pParam);
typedef void (*KGetErrStringProc)(KTextBuffer* text);

/* Copies a UTF-8 text into the record, cut at its capacity on a character boundary. */
static inline void KCopyText(KTextBuffer* buffer, const char* utf8)
{
    if (!buffer || !buffer->text || buffer->capacity == 0)
        return;
    size_t n = utf8 ? strlen(utf8) : 0;
    if (n > buffer->capacity - 1) {
        n = buffer->capacity - 1;
        while (n > 0 && (((unsigned char)utf8[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n)
        memcpy(buffer->text, utf8, n);
    buffer->text[n] = '\0';
}
#endif
