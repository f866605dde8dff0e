// The zone filter's markup reader, the lexer's part the machine inlines:
// the classes it keeps for each character code below 256, and a common tag
// or text run read at once where it stands in the reader's buffer.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "streams/zone_markup.h"

extern "C" {

// Classes of the character codes below 256 (ZoneMarkup::classes): what
// ends each kind of run read at once (a text run has its own list), and
// the locale's white space and word characters.
enum : uint16_t {
    ZONE_C_DQ_END   = 0x002,  // '"', '\\': a value in double quotes
    ZONE_C_SQ_END   = 0x004,  // '\'', '\\': a value in single quotes
    ZONE_C_GT       = 0x008,  // '>'
    ZONE_C_SPACE    = 0x010,
    ZONE_C_WORD     = 0x020,  // letters, digits, '_'
    ZONE_C_NOT_NAME = 0x040,  // neither a word character nor '-'
    ZONE_C_NOT_WORD = 0x080,
    ZONE_C_SLOW     = 0x100,  // CR, NUL, the set's invalid code: read by ZONE_getc
    ZONE_C_RUN_STOP = 0x200,  // '<', '&': a text run ends before them
    ZONE_C_WORD_END = 0x400,  // white space, '>', '=', '/': a word in a tag ends there
};

// A common tag read at once: its name, and its attribute words each with
// the value after its '=', as the lexemes the machine would take.
enum : int32_t {
    ZONE_TAG_PARTS = 32,  // the name, words and values a tag read at once may have
};

struct ZoneTagItem {
    int32_t from;         // byte offset from the '<'
    int32_t length;
    int32_t valueFrom;    // the value, quoted or not
    int32_t valueLength;  //   or -1: none
};

struct ZoneTagScan {
    const uint8_t* bytes;  // the tag, from its '<', in the reader's buffer
    int32_t        gt;     // offset of its '>'
    int32_t        state;  // the machine's state at the '>': ZONE_M_TAG, _ATTR or _EQ
    int32_t        nameFrom;
    int32_t        nameLength;
    int32_t        count;  // items
    int32_t        parts;  // the name, words and values
    uint8_t        end;    // "</"
    uint8_t        empty;  // "/>"
    ZoneTagItem    items[ZONE_TAG_PARTS];
};

}  // extern "C"

// The first byte from p[i] on before max that is one of the six or whose
// class is in stop (the same bytes), else max; 16 bytes a step where the
// machine allows.
[[gnu::always_inline]] inline int32_t ZONE_lexFindAny(const uint16_t* cls, uint16_t stop,
                                                      const uint8_t (&any)[6], const uint8_t* p,
                                                      int32_t i, int32_t max)
{
#if defined(__SSE2__)
    __m128i b0 = _mm_set1_epi8((char)any[0]);
    __m128i b1 = _mm_set1_epi8((char)any[1]);
    __m128i b2 = _mm_set1_epi8((char)any[2]);
    __m128i b3 = _mm_set1_epi8((char)any[3]);
    __m128i b4 = _mm_set1_epi8((char)any[4]);
    __m128i b5 = _mm_set1_epi8((char)any[5]);
    for (; i + 16 <= max; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, b0), _mm_cmpeq_epi8(v, b1)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, b2), _mm_cmpeq_epi8(v, b3))),
            _mm_or_si128(_mm_cmpeq_epi8(v, b4), _mm_cmpeq_epi8(v, b5)));
        int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + __builtin_ctz((unsigned)mask);
    }
#else
    (void)any;
#endif
    while (i < max && (cls[p[i]] & stop) == 0)
        i++;
    return i;
}


// Where a text run from p[i] on ends before max: at the first '<', '&' or
// byte ZONE_getc must read.
inline int32_t ZONE_lexRunEnd(const ZoneMarkup* m, const uint8_t* p, int32_t i, int32_t max)
{
    uint8_t invalid = (uint8_t)m->classInvalid;  // 0 when none
    const uint8_t any[6] = {'<', '&', '\r', 0, invalid, invalid};
    return ZONE_lexFindAny(m->classes, ZONE_C_RUN_STOP | ZONE_C_SLOW, any, p, i, max);
}


// Where the set reads one byte as one character and the next bytes read
// in place begin with a whole text run outside tags (it ends before a '<'
// or '&' read in place, or is as long as a run may be), its length; else
// 0. Nothing is read either way. The bytes are the n that ZONE_readSpan
// gives now.
inline int32_t ZONE_lexTextRun(const ZoneMarkup* m, const uint8_t* p, int32_t n)
{
    if (!m->lexBytes || n <= 0 || p[0] == '<' || (m->classes[p[0]] & ZONE_C_SLOW) != 0)
        return 0;
    int32_t max = n < ZONE_RUN_MAX + 1 ? n : ZONE_RUN_MAX + 1;
    // the first character is taken whatever it is, as the lexer takes it
    int32_t end = ZONE_lexRunEnd(m, p, 1, max);
    // a run cut by the span, or stopped where ZONE_getc reads, is the lexer's
    if (end < max ? (m->classes[p[end]] & ZONE_C_SLOW) != 0 : end < ZONE_RUN_MAX + 1)
        return 0;
    return end;
}


// A tag read at once. Each part ends where the lexer would end its lexeme;
// anything else the lexer would read another way (a character ZONE_getc
// reads, the span's end, quotes outside a value, '-', '<', a '>' in a
// quoted value) leaves the tag to it.

// The first byte from p[j] on whose class is in stop, ZONE_C_SLOW among
// them. The span is in the reader's buffer, whose text ends in a NUL (a
// slow byte): a run read on past the span's end stops there at the
// latest, and the caller then leaves it to the lexer.
[[gnu::always_inline]] inline int32_t ZONE_lexRunTo(const uint16_t* cls, uint16_t stop,
                                                    const uint8_t* p, int32_t j)
{
    for (;; j += 4) {
        if ((cls[p[j]] & stop) != 0)
            return j;
        if ((cls[p[j + 1]] & stop) != 0)
            return j + 1;
        if ((cls[p[j + 2]] & stop) != 0)
            return j + 2;
        if ((cls[p[j + 3]] & stop) != 0)
            return j + 3;
    }
}

// A name or attribute word from its first character: the offset after it,
// or -1 when it does not end as a word ends in a tag.
[[gnu::always_inline]] inline int32_t ZONE_lexTagWord(const uint16_t* cls, const uint8_t* p,
                                                      int32_t i, int32_t n)
{
    uint16_t k = cls[p[i]];
    if ((k & ZONE_C_WORD) == 0 || (k & (ZONE_C_SPACE | ZONE_C_SLOW)) != 0)
        return -1;
    int32_t j = ZONE_lexRunTo(cls, ZONE_C_NOT_NAME | ZONE_C_SLOW, p, i + 1);
    uint16_t e = cls[p[j]];
    return j < n && (e & (ZONE_C_WORD_END | ZONE_C_SLOW)) == ZONE_C_WORD_END ? j : -1;
}


// An unquoted value: the offset of the blank or '>' after it, or -1.
inline int32_t ZONE_lexTagValue(const uint16_t* cls, const uint8_t* p, int32_t i, int32_t n)
{
    int32_t j = ZONE_lexRunTo(cls, ZONE_C_SPACE | ZONE_C_GT | ZONE_C_SLOW, p, i + 1);
    return j < n && (cls[p[j]] & ZONE_C_SLOW) == 0 ? j : -1;
}


// A quoted value of a tag read at once, from its quote at p[i]: the
// offset after the closing quote, or -1 where the lexer reads it another
// way.
[[gnu::always_inline]] inline int32_t ZONE_lexTagQuoted(const ZoneMarkup* m, const uint8_t* p,
                                                        int32_t i, int32_t n)
{
    const uint16_t* cls = m->classes;
    uint8_t quote = p[i];
    uint8_t invalid = (uint8_t)m->classInvalid;
    const uint8_t any[6] = {quote, '\\', '>', '\r', 0, invalid};
    uint16_t stop = (quote == '"' ? ZONE_C_DQ_END : ZONE_C_SQ_END) | ZONE_C_GT | ZONE_C_SLOW;
    for (int32_t j = i + 1; j < n;) {
        j = ZONE_lexFindAny(cls, stop, any, p, j, n);
        if (j >= n)
            return -1;
        uint8_t c = p[j];
        if ((cls[c] & ZONE_C_SLOW) != 0 || c == '>')
            return -1;
        if (c == quote)
            return j + 1;
        if (c == '\\') {
            if (j + 1 >= n || (cls[p[j + 1]] & ZONE_C_SLOW) != 0)
                return -1;
            j += 2;
        } else {
            j++;
        }
    }
    return -1;
}


// Where the set reads one byte as one character and the next bytes read in
// place are a whole tag of the plain kind ('<' or "</", a name, blanks,
// attribute words, '=', values quoted or not, "/>" or '>'), short enough
// to grow neither the lexeme nor the text buffer, its parts; else false.
// Nothing is read either way. The bytes are the n that ZONE_readSpan
// gives now.
[[gnu::always_inline]] inline bool ZONE_lexTag(const ZoneMarkup* m, const uint8_t* p, int32_t n,
                                               ZoneTagScan* scan)
{
    if (!m->lexBytes || m->lexMulti)
        return false;
    // read one by one, no lexeme and no tag text this long grows its buffer
    int32_t room = m->text->capacity - 2;
    if (room > m->lexeme->capacity - 3)
        room = m->lexeme->capacity - 3;
    if (n > room)
        n = room;
    if (n < 3 || p[0] != '<')
        return false;
    const uint16_t* cls = m->classes;
    scan->bytes = p;
    scan->count = 0;
    scan->parts = 1;
    scan->end = p[1] == '/' ? 1 : 0;
    scan->empty = 0;
    int32_t i = scan->end ? 2 : 1;
    int32_t j = ZONE_lexTagWord(cls, p, i, n);
    if (j < 0)
        return false;
    scan->nameFrom = i;
    scan->nameLength = j - i;
    int32_t state = ZONE_M_TAG;
    for (i = j; i < n;) {
        uint8_t c = p[i];
        uint16_t k = cls[c];
        if ((k & ZONE_C_SLOW) != 0)
            return false;
        if (c == '>') {
            scan->gt = i;
            scan->state = state;
            return true;
        }
        if (state == ZONE_M_EQ) {
            if (c == '[' || c == '<')
                return false;
            if ((k & ZONE_C_SPACE) != 0) {
                i++;
                continue;
            }
            j = c == '"' || c == '\'' ? ZONE_lexTagQuoted(m, p, i, n)
                                      : ZONE_lexTagValue(cls, p, i, n);
            if (j < 0 || ++scan->parts > ZONE_TAG_PARTS)
                return false;
            ZoneTagItem* item = &scan->items[scan->count - 1];
            item->valueFrom = i;
            item->valueLength = j - i;
            state = ZONE_M_TAG;
        } else if (c == '/') {
            // "/>" only
            if (i + 1 >= n || p[i + 1] != '>')
                return false;
            scan->empty = 1;
            j = i + 1;
        } else if (c == '=') {
            if (state != ZONE_M_ATTR)
                return false;
            state = ZONE_M_EQ;
            j = i + 1;
        } else if ((k & ZONE_C_SPACE) != 0) {
            j = i + 1;
        } else {
            j = ZONE_lexTagWord(cls, p, i, n);
            if (j < 0 || ++scan->parts > ZONE_TAG_PARTS)
                return false;
            ZoneTagItem* item = &scan->items[scan->count++];
            item->from = i;
            item->length = j - i;
            item->valueLength = -1;
            state = ZONE_M_ATTR;
            // the common word="value" read on at once, as the steps for the
            // '=' and the quote would read it
            uint8_t q = j + 1 < n ? p[j + 1] : 0;
            if (p[j] == '=' && (q == '"' || q == '\'')
                && (cls[q] & (ZONE_C_SPACE | ZONE_C_SLOW)) == 0) {
                int32_t v = ZONE_lexTagQuoted(m, p, j + 1, n);
                if (v < 0 || ++scan->parts > ZONE_TAG_PARTS)
                    return false;
                item->valueFrom = j + 1;
                item->valueLength = v - (j + 1);
                state = ZONE_M_TAG;
                j = v;
            }
        }
        i = j;
    }
    return false;
}
