// NextCharTable: the next-character trie through which a multibyte set
// defined by a list of valid codes is read. Rows of 256 bytes, row 0 for
// the first byte of a character; an entry is NEXTCHAR_INVALID, 0 (a code
// ends here) or the row of the next byte. It is private to this library
// and a set's heap, so its words are laid out here, not by a host.
#pragma once

#include "kernel/base.h"

struct HEAP;

extern "C" {

enum : int32_t {
    NEXTCHAR_INVALID      = 255,
    NEXTCHAR_END          = 0,
    NEXTCHAR_ROW_BYTES    = 256,
    NEXTCHAR_INITIAL_ROWS = 127,
    NEXTCHAR_MAX_ROWS     = 255,  // row 0 and 254 continuation rows
};

struct NextCharTable {
    uint8_t* rows;     // rows of NEXTCHAR_ROW_BYTES entries
    uint32_t highest;  // largest row * 256 + byte ever marked
    HEAP*    heap;     // holds the record and its rows
};

}  // extern "C"

TS_OFFSET(NextCharTable, rows, 0);
TS_OFFSET(NextCharTable, highest, 4);
TS_OFFSET(NextCharTable, heap, 8);
TS_SIZE(NextCharTable, 12);

// ---------------------------------------------------------------------
// Building and reading the trie.

struct CharSet;
struct CharCursor;

// Builds the trie of a code list on the set's heap; codes of 0 are
// skipped. -2 (with message -31936) when memory fails or the list needs
// more rows than the table can number.
int16_t CS_trieNew(CharSet* cs, const uint32_t* codes, int32_t count, NextCharTable** table);
int16_t CS_trieFree(GSV* gsv, NextCharTable* table);

// The character at the cursor: its byte count, 0 at the end, -1 for an
// invalid sequence and -2 for a NUL inside a code (the code is then the
// first byte). CS_trieNext moves past it, or past one byte when it is
// malformed; the history is CS_nextchar's business.
int16_t CS_triePeek(GSV* gsv, CharCursor* cursor, NextCharTable* table, uint32_t* code);
int16_t CS_trieNext(GSV* gsv, CharCursor* cursor, NextCharTable* table, uint32_t* code);
