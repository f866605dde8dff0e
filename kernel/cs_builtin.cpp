// The built-in character readers and writers, used when a CharSet has no
// driver entry for the operation.
// provisional: the reader, the append and the code writer only; the
// built-in sets, substrings, searching and the charset guess come with
// the full character-set layer.
#include "kernel/cs_builtin.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "language/charset_def.h"


int16_t CS_biNextchar(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    const uint8_t* p = cursor->text + cursor->position;
    int32_t type = cs != nullptr ? cs->type : CS_TYPE_SINGLE;
    if (type == CS_TYPE_TWOBYTE || type == CS_TYPE_FOURBYTE) {
        *code = 0;
        return 0;
    }
    if (p[0] == 0) {
        *code = 0;
        return 0;
    }
    bool shifted = (cursor->flags & (CS_CUR_SHIFTING | CS_CUR_SHIFTED)) == (CS_CUR_SHIFTING | CS_CUR_SHIFTED);
    if (type == CS_TYPE_MULTI && shifted) {
        if (p[1] == 0) {
            *code = p[0];
            cursor->position += 1;
            return -2;
        }
        *code = (uint32_t)p[0] << 8 | p[1];
        cursor->position += 2;
        return 2;
    }
    *code = p[0];
    cursor->position += 1;
    return 1;
}


// Writes the code's bytes, most significant first, skipping zero bytes.
char* CS_putCode(char* dst, uint32_t code)
{
    if (code >= 0x1000000u)
        *dst++ = (char)(code >> 24);
    if (code & 0xFF0000u)
        *dst++ = (char)(code >> 16);
    if (code & 0xFF00u)
        *dst++ = (char)(code >> 8);
    if (code & 0xFFu)
        *dst++ = (char)code;
    *dst = 0;
    return dst;
}


// Appends one code at the end of a text; a stateful multibyte set gets
// the shift code the change of width needs first.
char* CS_biCharcat(CharSet* cs, char* text, uint32_t code)
{
    char* end;
    if (cs != nullptr && cs->type == CS_TYPE_MULTI && cs->hasShift) {
        CharCursor cur;
        CS_cursorOpen(cs->gsv, cs, &cur, text, 0);
        uint32_t c;
        while (CS_nextchar(cs, &cur, &c) != 0)
            ;
        end = text + cur.position;
        bool shifted = (cur.flags & CS_CUR_SHIFTED) != 0;
        int16_t bytes = CS_charBytes(cs, code);
        if (shifted && bytes == 1)
            end = CS_putCode(end, cs->shiftIn);
        else if (!shifted && bytes > 1)
            end = CS_putCode(end, cs->shiftOut);
    } else {
        end = text + std::strlen(text);
    }
    return CS_putCode(end, code);
}
