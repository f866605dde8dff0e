// TstrToken: the token that streams, filters and separately built filter
// modules hand each other, with its types and flag bits. The kernel's
// built-in tokenizer makes arrays of them, so the record is here; the
// rest of the filter-module interface is streams/tstr_token.h.
#pragma once

#include "kernel/base.h"

struct Tstr;

extern "C" {

enum : int16_t {
    TSTR_TOK_END       = -1,
    TSTR_TOK_FLUSH     = 256,  // with TSTR_FLAG_FLUSH
    TSTR_TOK_LINE      = 257,
    TSTR_TOK_CHUNK     = 258,
    TSTR_TOK_DOCTYPE   = 295,
    TSTR_TOK_FILEREF   = 296,
    TSTR_TOK_SKIPPED   = 299,
    TSTR_TOK_EOP       = 301,
    TSTR_TOK_PARA      = 301,
    TSTR_TOK_EOS       = 302,
    TSTR_TOK_WORD      = 303,
    TSTR_TOK_PUNCT     = 304,
    TSTR_TOK_NEWLINE   = 305,
    TSTR_TOK_WHITE     = 306,
    TSTR_TOK_MARKUP    = 309,
    TSTR_TOK_TEXTRUN   = 313,
    TSTR_TOK_POSITION  = 320,
    TSTR_TOK_LAYOUT    = 321,
    TSTR_TOK_FIELD     = 340,
    TSTR_TOK_ZONE      = 341,
    TSTR_TOK_ATTRIBUTE = 342,
    TSTR_TOK_NAMED1    = 343,
    TSTR_TOK_NAMED2    = 344,
};

// Token flag bits; other bits are 0.
enum : uint8_t {
    TSTR_FLAG_FIELD      = 0x04,
    TSTR_FLAG_NOCONVERT  = 0x08,  // texts are not to be converted
    TSTR_FLAG_FLUSH      = 0x10,  // with TSTR_TOK_FLUSH only
    TSTR_FLAG_TRANSLATED = 0x20,  // copy made by the token translator
};

// The token's words start at offset 24; a 16-bit or 8-bit field inside a
// word is named by its offset there (POSITION 24..30, LAYOUT 28..35,
// ZONE 28).
enum : int32_t {
    TSTR_TOK_WORDS     = 4,
    TSTR_TOK_WORD_BASE = 24,
};

struct TstrToken {
    Tstr*     owner;        // frees it; NULL: a static token
    uintptr_t sampleGuard;  // non-zero: left out of the charmap sample
    char*     text;
    int32_t   length;
    uintptr_t reserved;
    uint8_t   flags;        // TSTR_FLAG_*
    uint8_t   reserved2;
    int16_t   type;         // TSTR_TOK_*
    uintptr_t word[TSTR_TOK_WORDS];
};

}  // extern "C"

TS_OFFSET(TstrToken, owner, 0);
TS_OFFSET(TstrToken, sampleGuard, 4);
TS_OFFSET(TstrToken, text, 8);
TS_OFFSET(TstrToken, length, 12);
TS_OFFSET(TstrToken, reserved, 16);
TS_OFFSET(TstrToken, flags, 20);
TS_OFFSET(TstrToken, reserved2, 21);
TS_OFFSET(TstrToken, type, 22);
TS_OFFSET(TstrToken, word, TSTR_TOK_WORD_BASE);
TS_OFFSET(TstrToken, word[3], 36);
TS_SIZE(TstrToken, 40);
