// Character-set access: the library measures, copies and walks text
// through these operations, under the CharSet the text is encoded in. A
// NULL CharSet means plain single-byte text.
// provisional: the byte operations and the built-in readers and writers
// only; the driver slots (through the call gate) and the next-character
// trie come with the full character-set layer.
#include "kernel/charset.h"

#include <cstring>

#include "kernel/cs_builtin.h"
#include "kernel/cursor.h"
#include "language/charset_def.h"


int32_t CS_strlen(CharSet* cs, const char* text)
{
    (void)cs;
    return (int32_t)std::strlen(text);
}


char* CS_strcpy(CharSet* cs, char* dst, const char* src)
{
    (void)cs;
    return std::strcpy(dst, src);
}


char* CS_strncpy(CharSet* cs, char* dst, const char* src, int32_t n)
{
    (void)cs;
    if (n <= 0)
        return dst;
    return std::strncpy(dst, src, (size_t)n);
}


char* CS_strcat(CharSet* cs, char* dst, const char* src)
{
    (void)cs;
    return std::strcat(dst, src);
}


int16_t CS_streq(CharSet* cs, const char* a, const char* b)
{
    (void)cs;
    if (a == nullptr || b == nullptr)
        return 0;
    return std::strcmp(a, b) == 0;
}


// Reads one character and pushes its byte count into the history.
int16_t CS_nextchar(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    int16_t n = CS_biNextchar(cs, cursor, code);
    if (n > 0)
        cursor->history = (uint16_t)((cursor->history << 2) | (n & 3));
    return n;
}


char* CS_charcat(CharSet* cs, char* text, uint32_t code)
{
    return CS_biCharcat(cs, text, code);
}


// Bytes one code takes: under a multibyte set one for the lowest byte and
// one for each non-zero byte above it, up to the first zero byte.
int16_t CS_charBytes(CharSet* cs, uint32_t code)
{
    if (cs == nullptr)
        return 1;
    switch (cs->type) {
    case CS_TYPE_MULTI: {
        int16_t n = 1;
        for (code >>= 8; n < 4 && (code & 0xFF) != 0; code >>= 8)
            n++;
        return n;
    }
    case CS_TYPE_TWOBYTE:
        return 2;
    case CS_TYPE_FOURBYTE:
        return 4;
    default:
        return 1;
    }
}
