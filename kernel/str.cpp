// String utilities: copies, tokens, case, search, words, sort order and
// backslash escapes. The template expander is in kernel/str_expand.cpp.
#include "kernel/str.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/printf.h"
#include "kernel/wild.h"

namespace {

// Room on the stack for the upper-cased copy of a short text.
const uint32_t kUpperRoom = 512;

// The next character, 0 at the end (a malformed character ends the text).
int16_t strRead(GSV* gsv, CharCursor* c, uint32_t* code)
{
    // Callers test for 0 alone, so a failed read, a malformed character and the closing NUL look
    // the same to them. The code is cleared as well, so that none of them works on a half-read
    // value.
    int16_t n = CS_readStep(gsv, c, code);
    if (n <= 0 || *code == 0) {
        *code = 0;
        return 0;
    }
    return n;
}


// The cursor width of the context's set: what one character can take.
uint16_t strWidth(GSV* gsv)
{
    // Opening a cursor works out the flags for the set, so one over an empty text is enough to
    // learn them without reading anything.
    CharCursor c;
    CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, "", 0);
    return c.flags;
}


// Both texts given; a length of -1 measured.
bool findLengths(GSV* gsv, const char* pattern, const char* text, int32_t* patternLength,
                 int32_t* textLength)
{
    if (pattern == nullptr || text == nullptr)
        return false;
    CharSet* cs = CS_contextCharSet(gsv);
    // Any negative length counts as not given, not just -1. The measured value goes back through
    // the pointer, so the caller's loops can rely on both lengths.
    if (*patternLength < 0)
        *patternLength = CS_strlen(cs, pattern);
    if (*textLength < 0)
        *textLength = CS_strlen(cs, text);
    return true;
}


bool isWordChar(Locale* loc, uint32_t code)
{
    return (LOC_ctype(loc, code) & (LOC_ALPHA | LOC_DIGIT)) != 0;
}

}  // namespace


// Copies at most size - 1 bytes and ends dst with a NUL; the result is the number of bytes copied
// without it. With size 4, "abcdef" gives "abc" and 3. A null src gives an empty string. The count
// is in bytes, not characters.
extern "C" int32_t STR_ncpy(GSV*, char* dst, const char* src, int32_t size)
{
    if (dst == nullptr || size < 1)
        return 0;
    int32_t n = 0;
    if (src != nullptr)
        while (n < size - 1 && src[n] != '\0') {
            dst[n] = src[n];
            n++;
        }
    dst[n] = '\0';
    return n;
}


extern "C" int32_t STR_len(GSV* gsv, const char* text)
{
    return text == nullptr ? 0 : CS_strlen(CS_contextCharSet(gsv), text);
}


// Cuts the next token out of the text in place. Leading delimiters are skipped, the one after the
// token is overwritten with a NUL, and *text moves on behind it for the next call. With "," as
// delimiter, "a,,b" gives "a" and leaves *text at ",b"; the next call skips the comma and gives
// "b". The text must be writable, and the tokens point into it.
extern "C" char* STR_token(GSV* gsv, char** text, const char* delimiters)
{
    if (text == nullptr || *text == nullptr)
        return nullptr;
    CharSet* cs = CS_contextCharSet(gsv);
    CharCursor c;
    if (CS_cursorOpen(gsv, cs, &c, *text, 0) != TS_OK)
        return nullptr;
    uint32_t code;
    uint32_t start = 0;
    for (;;) {
        // The position is taken before the read, since the read moves the cursor past the
        // character that may begin the token.
        start = c.position;
        if (strRead(gsv, &c, &code) == 0) {
            *text += start;
            return nullptr;
        }
        if (CS_strchr(cs, delimiters, code) == nullptr)
            break;
    }
    char* token = *text + start;
    for (;;) {
        uint32_t at = c.position;
        // The last token already ends at the text's own end. *text is left there, so the next call
        // finds nothing and returns null.
        if (strRead(gsv, &c, &code) == 0) {
            *text += at;
            return token;
        }
        // The NUL goes on the delimiter's first byte, but *text moves to the cursor, past all of
        // its bytes, so a delimiter of several bytes leaves no tail behind.
        if (CS_strchr(cs, delimiters, code) != nullptr) {
            (*text)[at] = '\0';
            *text += c.position;
            return token;
        }
    }
}


extern "C" char* STR_upper(GSV* gsv, char* text, int32_t size)
{
    if (text == nullptr || size < 1 || gsv == nullptr || gsv->heap0 == nullptr)
        return text;
    // The upper-cased copy is built in a block of its own, because a mapped character may take
    // more bytes than the one it replaces and would overwrite text not yet read. Without memory
    // the text stays as it was.
    char* block = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)size, 0));
    if (block == nullptr)
        return text;
    LOC_uppercpy(LOC_current(gsv), block, text, size);
    CS_strncpy(CS_contextCharSet(gsv), text, block, size - 1);
    HEAP_free_huge(gsv, gsv->heap0, block);
    return text;
}


// The copy is made in room for four bytes a byte, which the widest map
// may need, and kept in a block of its length and four. Short texts are
// upper-cased on the stack, so the block is had once at its final size.
extern "C" char* STR_upperDup(GSV* gsv, const char* text)
{
    if (text == nullptr || gsv == nullptr || gsv->heap0 == nullptr)
        return nullptr;
    // Reckoned in 64 bits so that the product cannot wrap; the limit below keeps it within the
    // int32_t that LOC_uppercpy is given. A text of 127 bytes needs 4 * 128 = 512 and still goes
    // by the stack, one of 128 needs 516 and goes by the heap.
    uint64_t need = 4 * ((uint64_t)std::strlen(text) + 1);
    if (need > 0x7FFFFFFFu)
        return nullptr;
    HEAP* heap = gsv->heap0;
    if (need <= kUpperRoom) {
        char room[kUpperRoom];
        if (LOC_uppercpy(LOC_current(gsv), room, text, (int32_t)need) < 0)
            return nullptr;
        uint32_t length = (uint32_t)strnlen(room, (size_t)need - 1);
        char* copy = static_cast<char*>(HEAP_alloc_huge(gsv, heap, length + 4, 0));
        if (copy == nullptr)
            return nullptr;
        std::memcpy(copy, room, length);
        std::memset(copy + length, 0, 4);
        return copy;
    }
    char* block = static_cast<char*>(HEAP_alloc_huge(gsv, heap, (uint32_t)need, 0));
    if (block == nullptr)
        return nullptr;
    if (LOC_uppercpy(LOC_current(gsv), block, text, (int32_t)need) < 0) {
        HEAP_free_huge(gsv, heap, block);
        return nullptr;
    }
    uint32_t length = (uint32_t)strnlen(block, (size_t)need - 1);
    block[length] = '\0';
    // The large block is cut down to the length found. If that fails, the large block itself is
    // handed out, so the caller gets a valid copy either way and owns a block of heap0.
    char* shrunk = static_cast<char*>(HEAP_realloc_huge(gsv, heap, block, length + 4, 0));
    return shrunk != nullptr ? shrunk : block;
}


extern "C" int16_t STR_find(GSV* gsv, const char* pattern, const char* text,
                            int32_t patternLength, int32_t textLength)
{
    if (!findLengths(gsv, pattern, text, &patternLength, &textLength))
        return 0;
    if (patternLength == 0)
        return 1;
    // Compares bytes, at every byte offset, where STR_findFolded steps by characters. A pattern of
    // 2 in a text of 5 is tried at 0 to 3; one longer than the text is not tried at all.
    for (int32_t at = 0; at + patternLength <= textLength; at++)
        if (std::memcmp(text + at, pattern, (size_t)patternLength) == 0)
            return 1;
    return 0;
}


extern "C" int16_t STR_findFolded(GSV* gsv, const char* pattern, const char* text,
                                  int32_t patternLength, int32_t textLength)
{
    if (!findLengths(gsv, pattern, text, &patternLength, &textLength))
        return 0;
    if (patternLength == 0)
        return 1;
    CharSet* cs = CS_contextCharSet(gsv);
    Locale* loc = LOC_current(gsv);
    CharCursor start;
    if (CS_cursorOpen(gsv, cs, &start, text, 0) != TS_OK)
        return 0;
    for (;;) {
        // Each attempt reads the text through a copy of the start cursor and the pattern from its
        // beginning, so a failed attempt leaves start where it was, to be moved on by one
        // character below.
        CharCursor t = start, p;
        if (CS_cursorOpen(gsv, cs, &p, pattern, 0) != TS_OK)
            return 0;
        for (;;) {
            // Running out of pattern, by its length or by its NUL, means everything before it
            // agreed. This is tested before the text's end, so a match that ends exactly with the
            // text is found.
            if ((int32_t)p.position >= patternLength)
                return 1;
            uint32_t a, b;
            if (strRead(gsv, &p, &a) == 0)
                return 1;
            if ((int32_t)t.position >= textLength || strRead(gsv, &t, &b) == 0)
                break;
            if (a == b)
                continue;
            // Upper-casing is done only when the codes differ. A result of 0 counts as no match;
            // otherwise two different characters that both map to 0 would pass as equal.
            uint32_t ua = LOC_toupper(loc, a);
            if (ua == 0 || ua != LOC_toupper(loc, b))
                break;
        }
        uint32_t code;
        if ((int32_t)start.position >= textLength || strRead(gsv, &start, &code) == 0)
            return 0;
    }
}


// ---------------------------------------------------------------------
// Word sequences.

namespace {

struct PatternWord {
    int32_t  start;         // in the text area
    int32_t  length;        // bytes
    bool     wild;          // holds '*' or '?'
    uint32_t first;         // upper-cased unless case-sensitive
};

// Fixed room for the whole pattern, so matching needs no heap. Words or characters beyond it are
// dropped by cutPattern without a sign to the caller.
struct WordTable {
    PatternWord word[STR_WORDS_MAX];
    int32_t     count;
    char        text[STR_WORDS_TEXT];
};

// A run of word characters in the text.
struct TextWord {
    // A copy of the cursor, which also carries the text pointer; wordAgrees gets the word's
    // address from the two together.
    CharCursor at;          // at its first character
    int32_t    length;      // bytes
    int32_t    chars;
    // Folded in the same way as PatternWord::first, so the two can be compared directly.
    uint32_t   first;
};


// The pattern's words, each NUL-terminated in the table's text area;
// reading stops before a character that would not fit with its NUL.
void cutPattern(GSV* gsv, const char* pattern, int32_t budget, int16_t caseSensitive,
                WordTable* table)
{
    Locale* loc = LOC_current(gsv);
    table->count = 0;
    CharCursor c;
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, pattern, 0) != TS_OK)
        return;
    int32_t used = 0;
    PatternWord* w = nullptr;
    for (;;) {
        uint32_t before = c.position;
        uint32_t code;
        int16_t n = strRead(gsv, &c, &code);
        // The budget is in bytes, and a character that reaches past it is not taken. Unlike the
        // text length in STR_wordMatch, a negative budget is not measured: it ends the reading at
        // once and leaves no words.
        if (n == 0 || (int32_t)c.position > budget)
            break;
        if (!isWordChar(loc, code) && code != '*' && code != '?') {
            // Steps over the NUL of the word just finished, so that the next one starts behind it.
            // In "ab cd" the first word has its NUL at 2 and the second starts at 3. Further
            // separators find w null and add nothing.
            if (w != nullptr)
                used++;
            w = nullptr;
            continue;
        }
        // When the area is full, the word begun so far stays in the table, shortened, and is
        // matched in that form.
        if (used + n + 1 > STR_WORDS_TEXT)
            break;
        if (w == nullptr) {
            if (table->count == STR_WORDS_MAX)
                break;
            w = &table->word[table->count++];
            *w = PatternWord{ used, 0, false, caseSensitive ? code : LOC_toupper(loc, code) };
        }
        std::memcpy(table->text + used, pattern + before, (size_t)n);
        used += n;
        table->text[used] = '\0';
        w->length += n;
        w->wild = w->wild || code == '*' || code == '?';
    }
}


// The next word of the text at or after the cursor, within end bytes.
bool nextTextWord(GSV* gsv, Locale* loc, CharCursor* c, int32_t end, int16_t caseSensitive,
                  TextWord* word)
{
    uint32_t code;
    for (;;) {
        CharCursor at = *c;
        if ((int32_t)c->position >= end || strRead(gsv, c, &code) == 0)
            return false;
        if (isWordChar(loc, code)) {
            *word = TextWord{ at, 0, 0, caseSensitive ? code : LOC_toupper(loc, code) };
            break;
        }
    }
    for (;;) {
        // On entry the cursor stands behind a character already accepted, so each round counts
        // that one and then looks at the next.
        word->chars++;
        word->length = (int32_t)(c->position - word->at.position);
        // The next character is read through a copy and taken over only if it belongs to the word.
        // The cursor thus stops right behind the word, and a character reaching past end is left
        // out.
        CharCursor peek = *c;
        if ((int32_t)peek.position >= end || strRead(gsv, &peek, &code) == 0
            || (int32_t)peek.position > end || !isWordChar(loc, code))
            return true;
        *c = peek;
    }
}


bool wordAgrees(GSV* gsv, Locale* loc, const WordTable* table, const PatternWord* pw,
                const TextWord* tw, int16_t caseSensitive)
{
    const char* ptext = table->text + pw->start;
    const char* ttext = reinterpret_cast<const char*>(tw->at.text) + tw->at.position;
    if (pw->wild) {
        // The text word is not terminated: its character count bounds it.
        return WILD_match(gsv, ptext, ttext, tw->chars, caseSensitive ? 0 : 1) == 1;
    }
    // Byte length and first character are compared first, which spares most words the locale's
    // comparison. The lengths must agree even when case is ignored.
    if (pw->length != tw->length || pw->first != tw->first)
        return false;
    int16_t cmp = caseSensitive ? LOC_strncmp(loc, ptext, ttext, pw->length)
                                : LOC_strnicmp(loc, ptext, ttext, pw->length);
    return cmp == 0;
}

}  // namespace


// Looks for the pattern's words as a run of neighbouring words in the text, whatever separators
// stand between them. The pattern "b c" is found in "a b b c": the run from the first b fails at
// the second, and the one from the second b succeeds.
extern "C" int16_t STR_wordMatch(GSV* gsv, const char* pattern, const char* text,
                                 int32_t patternBudget, int32_t textLength,
                                 int16_t caseSensitive)
{
    if (pattern == nullptr || text == nullptr || textLength == 0)
        return 0;
    if (textLength < 0)
        textLength = CS_strlen(CS_contextCharSet(gsv), text);
    WordTable table;
    cutPattern(gsv, pattern, patternBudget, caseSensitive, &table);
    if (table.count == 0)
        return 0;
    Locale* loc = LOC_current(gsv);
    CharCursor c;
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0) != TS_OK)
        return 0;
    TextWord start;
    while (nextTextWord(gsv, loc, &c, textLength, caseSensitive, &start)) {
        // The rest of the run is read through a second cursor, so that c stays behind the start
        // word and the next attempt begins one word later, not after the failed run.
        CharCursor next = c;
        TextWord tw = start;
        for (int32_t depth = 0;; depth++) {
            if (!wordAgrees(gsv, loc, &table, &table.word[depth], &tw, caseSensitive))
                break;
            if (depth + 1 == table.count)
                return 1;
            // The text ended with pattern words still open. A later start would have even fewer
            // words after it, so the search can stop here.
            if (!nextTextWord(gsv, loc, &next, textLength, caseSensitive, &tw))
                return 0;
        }
    }
    return 0;
}


// ---------------------------------------------------------------------
// Sort order.

// The walk visits each weight once: a weight that no character has, or
// a set whose own character does not come back for its weight, can then
// never make it go round for ever.
extern "C" uint32_t STR_nextSortChar(GSV* gsv, uint32_t code)
{
    Locale* loc = LOC_current(gsv);
    uint32_t upper = LOC_toupper(loc, code);
    uint16_t weight = LOC_sortValue(loc, code);
    // The cast to 16 bits makes the weights wrap round: from 0xFFFE, step 3 gives 0x0001. The
    // 0xFFFF steps so cover every weight but the starting one.
    for (uint32_t step = 1; step <= 0xFFFF; step++) {
        uint32_t next = 0;
        if (LOC_ordinalChar(loc, (uint16_t)(weight + step), &next) != TS_OK)
            return code;
        if (next == code)
            return code;
        // Characters with the same upper case as the given one are passed over, so the result is a
        // different letter and not its other case. If none turns up, the given code comes back.
        if (next != 0 && LOC_toupper(loc, next) != upper)
            return next;
    }
    return code;
}


// ---------------------------------------------------------------------
// Backslash escapes.

namespace {

struct NamedEscape {
    uint32_t code;
    char     letter;
};

constexpr NamedEscape kNamed[] = {
    { 8, 'b' }, { 9, 't' }, { 10, 'n' }, { 11, 'v' }, { 12, 'f' }, { 13, 'r' },
    { '"', '"' }, { '\'', '\'' }, { '\\', '\\' },
};

// Quotes and the backslash are not listed, because the reader lets an unlisted character after a
// backslash stand for itself.
constexpr NamedEscape kDecoded[] = {
    { 8, 'b' }, { 12, 'f' }, { 10, 'n' }, { 13, 'r' }, { 9, 't' }, { 11, 'v' },
};


bool needsEscape(uint32_t code)
{
    return code < 32 || code == '\\' || code == '\'' || code == '"' || code == 127 || code == 255;
}


// Further octal or hexadecimal digits after the first, by cursor width.
int32_t octalMore(uint16_t width)
{
    // With the first digit this makes 3, 6 or 8 digits. Three hold a byte (377 is 255) and six
    // hold a 16-bit unit (177777 is 65535), but both can also express more, which setHolds then
    // refuses.
    switch (width & CS_CUR_WIDTH) {
    case CS_CUR_BYTES:   return 2;
    case CS_CUR_UNITS16: return 5;
    default:             return 7;
    }
}


int32_t hexMax(uint16_t width)
{
    // This counts all the digits, where octalMore leaves out the first: the reader has consumed
    // only the x when it asks.
    switch (width & CS_CUR_WIDTH) {
    case CS_CUR_BYTES:   return 2;
    case CS_CUR_UNITS16: return 4;
    default:             return 6;
    }
}


// Whether the set can hold the code as one character: a byte in a
// single-byte set, a unit in a two-byte set, and in a multibyte set a
// code without a zero byte below its highest non-zero one.
bool setHolds(uint16_t width, uint32_t code)
{
    switch (width & CS_CUR_WIDTH) {
    case CS_CUR_BYTES:
        return code <= 0xFF;
    case CS_CUR_UNITS16:
        return code <= 0xFFFF;
    case CS_CUR_CHARSET:
        // For 0x8100 the low byte is zero while a higher one is not, so it is refused; 0x8140
        // passes, and a code up to 0xFF does not enter the loop.
        for (uint32_t rest = code; rest > 0xFF; rest >>= 8)
            if ((rest & 0xFF) == 0)
                return false;
        return true;
    default:
        return true;
    }
}


// The escape of one character; its length. An octal escape is padded to
// the reader's full width when a digit follows, so that the digit is not
// read as part of it.
int32_t writeEscape(uint32_t code, bool digitFollows, uint16_t width, char* out)
{
    for (const NamedEscape& e : kNamed)
        if (e.code == code) {
            out[0] = '\\';
            out[1] = e.letter;
            return 2;
        }
    char digits[12];
    int32_t n = 0;
    // Digits come out lowest first and are written in reverse below. The test on n gives code 0
    // its one digit; 32 bits make at most 11, so the array holds them.
    for (uint32_t v = code; v != 0 || n == 0; v >>= 3)
        digits[n++] = (char)('0' + (v & 7));
    // Code 1 before a "7" in a single-byte set has one digit and gets two zeros, giving \0017.
    // Without them \17 would be read back as 15. A pad of zero or less writes nothing.
    int32_t pad = digitFollows ? 1 + octalMore(width) - n : 0;
    int32_t len = 0;
    out[len++] = '\\';
    while (pad-- > 0)
        out[len++] = '0';
    while (n > 0)
        out[len++] = digits[--n];
    return len;
}

}  // namespace


// Appends one character to a NUL-terminated text whose length is *used. On lack of room neither
// the text nor *used is changed, so the caller can stop with a valid string.
extern "C" int16_t STR_charcatN(GSV* gsv, char* text, int32_t* used, int32_t size,
                                uint32_t code)
{
    uint16_t width = strWidth(gsv);
    // The character, the NUL and, in a shifting set, one byte more for a shift code: a two-byte
    // character there asks for 4.
    int32_t need = CS_charBytes(CS_contextCharSet(gsv), code) + 1
                   + ((width & CS_CUR_SHIFTING) ? 1 : 0);
    if (*used + need > size)
        return TS_FAIL;
    if (CS_charcat(CS_contextCharSet(gsv), text, code) == nullptr)
        return TS_FAIL;
    *used = (int32_t)std::strlen(text);
    return TS_OK;
}


// Writes as much of the text as fits and returns the place in it of the first character not
// written, so that a long text can be escaped piece by piece. A size below 5 has no room for an
// escape, and the return then stays at the character that needs one.
extern "C" const char* STR_escape(GSV* gsv, char* out, int32_t size, const char* text)
{
    CharCursor c;
    if (out == nullptr || size < 1)
        return text;
    out[0] = '\0';
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0) != TS_OK)
        return text;
    uint16_t width = c.flags;
    int32_t used = 0;
    while (used < size - 1) {
        CharCursor at = c;
        uint32_t code;
        if (strRead(gsv, &c, &code) == 0)
            break;
        if (!needsEscape(code)) {
            if (STR_charcatN(gsv, out, &used, size, code) != TS_OK) {
                c = at;
                break;
            }
            continue;
        }
        // The look ahead goes into the source text and not the output, so the padding is right
        // even when the digit itself lands in the next piece.
        CharCursor peek = c;
        uint32_t next;
        bool digitFollows = strRead(gsv, &peek, &next) != 0 && next >= '0' && next <= '7';
        char esc[16];
        int32_t len = writeEscape(code, digitFollows, width, esc);
        // Five bytes, a backslash with three digits and the NUL, must be free even for a two-byte
        // escape: with size 10, writing stops once used is 6. The second test covers the longer
        // padded escapes of wider sets.
        if (used > size - 5 || used + len + 1 > size) {
            c = at;
            break;
        }
        std::memcpy(out + used, esc, (size_t)len);
        used += len;
        out[used] = '\0';
    }
    return text + c.position;
}


// Returns the bytes written. A value the set cannot hold gives TS_FAIL, whereas a full buffer only
// ends the loop and gives the length so far.
extern "C" int32_t STR_unescape(GSV* gsv, char* out, int32_t size, const char* text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    CharCursor c;
    if (out == nullptr || size < 1 || CS_cursorOpen(gsv, cs, &c, text, 0) != TS_OK)
        return TS_FAIL;
    uint16_t width = c.flags;
    out[0] = '\0';
    int32_t used = 0;
    uint32_t code;
    while (strRead(gsv, &c, &code) != 0) {
        if (code == '\\') {
            CharCursor before = c;
            // A backslash at the very end stands for itself. The cursor is put back so that the
            // next round meets the end again.
            if (strRead(gsv, &c, &code) == 0) {
                c = before;
                code = '\\';
            } else if (code >= '0' && code <= '7') {
                uint32_t value = code - '0';
                for (int32_t more = octalMore(width); more > 0; more--) {
                    // Each digit is read through a copy, so the first character that is not one
                    // stays for the main loop. \101 goes 1, 8, 65.
                    CharCursor peek = c;
                    uint32_t d;
                    if (strRead(gsv, &peek, &d) == 0 || d < '0' || d > '7')
                        break;
                    value = value * 8 + (d - '0');
                    c = peek;
                }
                code = value;
            } else if (code == 'x') {
                // An x without digits leaves 0, which is dropped below like any other zero value.
                uint32_t value = 0;
                for (int32_t more = hexMax(width); more > 0; more--) {
                    CharCursor peek = c;
                    uint32_t d;
                    if (strRead(gsv, &peek, &d) == 0 || STR_xdigit(d) < 0)
                        break;
                    value = value * 16 + (uint32_t)STR_xdigit(d);
                    c = peek;
                }
                code = value;
            } else {
                // The range test matters because the cast keeps only the low byte: 0x16E would
                // otherwise pass for "n", which is 0x6E. A character found in no row stays as it
                // is, so an escaped quote yields the quote.
                for (const NamedEscape& e : kDecoded)
                    if (e.letter == (char)code && code < 0x80) {
                        code = e.code;
                        break;
                    }
            }
            // A value of 0 has no character to write.
            if (code == 0)
                continue;
            if (!setHolds(width, code))
                return TS_FAIL;
        }
        if (STR_charcatN(gsv, out, &used, size, code) != TS_OK)
            break;
    }
    return used;
}


// A negative result means the code is no hexadecimal digit; STR_unescape ends its run of digits on
// it.
extern "C" int16_t STR_xdigit(uint32_t code)
{
    return STR_hexdigit(code);
}
