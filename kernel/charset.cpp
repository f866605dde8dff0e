// Character-set access operations.
//
// provisional: single-byte behaviour without driver slots, until the
// character-set layer lands.
#include "kernel/charset.h"

#include <cstring>

#include "kernel/cursor.h"
#include "language/charset_def.h"


extern "C" int32_t CS_strlen(CharSet*, const char* text)
{
    return (int32_t)std::strlen(text);
}


// One byte a character.
extern "C" int16_t CS_nextchar(CharSet*, CharCursor* cursor, uint32_t* code)
{
    *code = cursor->text[cursor->position];
    if (!*code)
        return 0;
    cursor->position++;
    cursor->history = (uint16_t)(cursor->history << 2 | 1);
    return 1;
}


extern "C" char* CS_charcat(CharSet*, char* text, uint32_t code)
{
    char* p = text + std::strlen(text);
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((code >> shift) & 0xFF)
            *p++ = (char)(code >> shift);
    *p = 0;
    return p;
}
