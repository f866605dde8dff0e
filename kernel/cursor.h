// CharCursor: a position in a text walked one character at a time under a
// CharSet. Four words; the flags and the read history share the last one.
#pragma once

#include <cstring>

#include "kernel/base.h"
#include "kernel/charset_rec.h"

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

// ---------------------------------------------------------------------
// Cursor operations.

struct CharSet;

// The flags CS_cursorOpen gives a cursor on a text of the set: one set of
// types is read through the set, two are read in units, and every other
// (a NULL set too) a byte at a time.
static inline uint16_t CS_cursorFlags(const CharSet* cs, int32_t startShifted)
{
    if (cs == nullptr)
        return CS_CUR_BYTES;
    switch (cs->type) {
    case CS_TYPE_MULTI:
        if (!cs->hasShift)
            return CS_CUR_CHARSET;
        return (uint16_t)(CS_CUR_CHARSET | CS_CUR_SHIFTING
                          | ((startShifted & 0xFF) ? CS_CUR_SHIFTED : 0));
    case CS_TYPE_TWOBYTE:
        return CS_CUR_UNITS16;
    case CS_TYPE_FOURBYTE:
        return CS_CUR_UNITS32;
    default:
        return CS_CUR_BYTES;
    }
}

int16_t CS_cursorOpen(GSV* gsv, CharSet* cs, CharCursor* cursor, const char* text,
                      int32_t startShifted);

// The built-in reader and peek behind CS_nextchar and CS_currchar.
int16_t CS_biNextchar(CharSet* cs, CharCursor* cursor, uint32_t* code);
int16_t CS_biCurrchar(CharSet* cs, CharCursor* cursor, uint32_t* code);

// History and stepping back.
int16_t CS_lastchar(CharCursor* cursor, uint32_t* code);
int16_t CS_ungetc(CharCursor* cursor, uint32_t* code);
int16_t CS_advancePeek(CharSet* cs, CharCursor* cursor, uint32_t* code);
int16_t CS_skipChars(GSV* gsv, CharCursor* cursor, int32_t n);
int16_t CS_toCodes(GSV* gsv, const char* text, uint32_t* codes, int32_t n);
int16_t CS_bufAppend(uintptr_t ignored, CharSet* cs, CharCursor* cursor, const char* text,
                     int32_t n);

// Substrings: the bytes at a cursor, or between two cursors on one text.
// The Dup forms hand out a block of the context's main heap, to be freed
// with HEAP_free_huge.
int16_t CS_cursorCopyN(GSV* gsv, CharSet* cs, CharCursor* cursor, int32_t n, char* dst,
                       int32_t size);
int16_t CS_cursorDupN(GSV* gsv, CharSet* cs, CharCursor* cursor, int32_t n, char** out);
int16_t CS_cursorDupRange(GSV* gsv, CharSet* cs, CharCursor* from, CharCursor* to,
                          char** out);
int16_t CS_cursorCopyRange(GSV* gsv, CharSet* cs, CharCursor* from, CharCursor* to,
                           char* dst, int32_t size);

// Searching and classes, under the context's Locale and its CharSet.
typedef int16_t (*CsAcceptFn)(GSV* gsv, uint32_t code, void* data);

int16_t  CS_cursorFind(GSV* gsv, CharCursor* cursor, uint32_t code);
uint32_t CS_scanWhile(GSV* gsv, CharCursor* cursor, CharCursor* end, CsAcceptFn accept,
                      void* data);
int16_t  CS_isSpace(GSV* gsv, uint32_t code);
int16_t  CS_isNotSpace(GSV* gsv, uint32_t code);
int16_t  CS_inSet(GSV* gsv, uint32_t code, const char* text);
uint32_t CS_firstChar(GSV* gsv, const char* text);

// ---------------------------------------------------------------------
// Reading a character under a set.

// A set whose characters are its bytes: single-byte, no trie and no
// "nextchar" entry (a NULL set is plain bytes).
static inline bool CS_readsBytes(const CharSet* cs)
{
    if (cs == nullptr)
        return true;
    // one test for the three conditions, so a byte costs a single branch
    bool wide = (uint32_t)cs->type - (uint32_t)CS_TYPE_MULTI <= (uint32_t)(CS_TYPE_FOURBYTE - CS_TYPE_MULTI);
    uintptr_t reader = (uintptr_t)cs->nextChar | (uintptr_t)cs->slot[CS_SLOT_NEXTCHAR].entry;
    return !wide & (reader == 0);
}

// Pushes a read of one byte into the history. After eight bytes the
// history no longer changes, and leaving it unwritten then spares the
// byte loop a store per byte (a third store halves its speed).
static inline void CS_pushByteRead(CharCursor* cursor)
{
    uint16_t pushed = (uint16_t)(cursor->history << 2 | 1);
    if (pushed != cursor->history)
        cursor->history = pushed;
}

// Every other set: the trie, the driver's "nextchar" entry or the
// built-in reader, pushing the history like the inline form.
int16_t CS_nextcharSet(CharSet* cs, CharCursor* cursor, uint32_t* code);

// The character at the cursor and past it: its byte count, 0 at the end,
// negative for a malformed character. Character loops call this per
// character, so byte text is read here without a call.
static inline int16_t CS_nextchar(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    if (!CS_readsBytes(cs))
        return CS_nextcharSet(cs, cursor, code);
    uint8_t b = cursor->text[cursor->position];
    *code = b;
    if (b == 0)
        return 0;
    CS_pushByteRead(cursor);
    cursor->position++;
    return 1;
}

// Text read through a set: CS_nextchar under the context's own set.
int16_t CS_readStepSet(GSV* gsv, CharCursor* cursor, uint32_t* code);

// The fast read step the character loops repeat inline: byte and 16-bit
// text are read here without a call; only text read through a set goes
// to CS_nextchar (which alone pushes the history).
static inline int16_t CS_readStep(GSV* gsv, CharCursor* cursor, uint32_t* code)
{
    switch (cursor->flags & CS_CUR_WIDTH) {
    case CS_CUR_BYTES: {
        uint8_t b = cursor->text[cursor->position];
        *code = b;
        if (b == 0)
            return 0;
        cursor->position++;
        return 1;
    }
    case CS_CUR_UNITS16: {
        uint16_t u;
        std::memcpy(&u, cursor->text + cursor->position, sizeof u);
        *code = u;
        if (u == 0)
            return 0;
        cursor->position += 2;
        return 2;
    }
    default:
        return CS_readStepSet(gsv, cursor, code);
    }
}
