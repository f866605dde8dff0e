// CharCursor: a position in a text walked one character at a time under a
// CharSet. Four words; the flags and the read history share the last one.
#pragma once

#include "kernel/base.h"

extern "C" {

// Cursor flags: one width value in the low bits, plus the shift state.
enum : uint16_t {
    CS_CUR_BYTES    = 0x01,  // single bytes
    CS_CUR_UNITS16  = 0x02,  // 16-bit units
    CS_CUR_CHARSET  = 0x04,  // characters read through the CharSet
    CS_CUR_UNITS32  = 0x08,  // 32-bit units
    CS_CUR_WIDTH    = 0x0F,
    CS_CUR_SHIFTING = 0x10,  // the set uses shift codes
    CS_CUR_SHIFTED  = 0x20,  // in the shifted (double-byte) state
};

struct CharCursor {
    const uint8_t* text;
    uint32_t       position;  // byte offset of the next character
    uintptr_t      spare;     // copied with the cursor, not used by it
    uint16_t       flags;
    uint16_t       history;   // byte counts of the last reads, 2 bits each, newest low
};

}  // extern "C"

TS_OFFSET(CharCursor, text, 0);
TS_OFFSET(CharCursor, position, 4);
TS_OFFSET(CharCursor, spare, 8);
TS_OFFSET(CharCursor, flags, 12);
TS_OFFSET(CharCursor, history, 14);
TS_SIZE(CharCursor, 16);

struct CharSet;

// Opens a cursor on a text under a set: position 0, empty history, the
// width flags by the set's type; -2 for a NULL text.
int16_t CS_cursorOpen(GSV* gsv, CharSet* cs, CharCursor* cursor, const char* text, int32_t startShifted);
