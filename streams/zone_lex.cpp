// The zone filter's markup reader, lexical half: one lexeme a call out of
// the character reader, classed by whether a tag is open, whether a value
// follows '=' and the markup state the machine is in.
//
// A '/' in a tag directly followed by '>' is a class of its own
// (ZONE_L_EMPTY_END), and a word ends at such a '/' like at white space,
// so that the machine can read XHTML empty elements ("<br/>") as tags.
//
// Where the set reads one byte as one character, characters are read in
// place from the reader's buffer (ZONE_readSpan) and runs of them taken at
// once; a CR, a NUL, the set's invalid code, a pushback and the reader's
// margin go through ZONE_getc. A character read in place that ends a
// lexeme is stepped back over rather than pushed back, so the next lexeme
// is read in place too.
#include "streams/zone_lex.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/charset_rec.h"
#include "kernel/cursor.h"
#include "kernel/loc.h"
#include "kernel/loc_builtin.h"
#include "kernel/locale_rec.h"

namespace {

// One call's reader, tables and set.
struct Lex {
    GSV*            gsv;
    ZoneMarkup*     m;
    ZoneReader*     r;
    const uint16_t* cls;
    bool            bytes;    // the set reads one byte as one character
    bool            multi;    // characters are appended through the set
    bool            inPlace;  // the last character was read in place
    bool            spanKnown;  // the reader's span as last asked for, while it holds:
    const uint8_t*  spanBytes;  //   until the reader reads another way
    uint32_t        spanFrom;   //   its read position then
    int32_t         spanCount;
};

}  // namespace


// Which first bytes of a name can begin "script" or "applet" under the
// locale's compare. Where it compares bytes through its tables or maps a
// walk decides at the first byte when the weights there differ, so a
// compare of that byte alone that differs rules the name out.
static void scriptNames(ZoneMarkup* m, Locale* loc)
{
    // the compare LOC_stricmp makes: tables, else maps, else a driver's,
    // else the built-in tables
    const uint8_t* sort = LOC_cp850Sort;
    const uint8_t* upper = LOC_cp850Upper;
    MapTable* sortMap = nullptr;
    MapTable* upperMap = nullptr;
    m->scriptKnown = 1;
    if (loc != nullptr && loc->table[LOC_TAB_SORT] != nullptr
        && loc->table[LOC_TAB_UPPER] != nullptr) {
        sort = loc->table[LOC_TAB_SORT];
        upper = loc->table[LOC_TAB_UPPER];
    } else if (loc != nullptr && loc->map[LOC_TAB_SORT] != nullptr
               && loc->map[LOC_TAB_UPPER] != nullptr) {
        // the maps walk bytes while the locale's context reads its set so
        sort = upper = nullptr;
        sortMap = loc->map[LOC_TAB_SORT];
        upperMap = loc->map[LOC_TAB_UPPER];
        m->scriptSet = CS_contextCharSet(loc->gsv);
        const CharSet* set = static_cast<const CharSet*>(m->scriptSet);
        m->scriptKnown = CS_cursorFlags(set, 0) == CS_CUR_BYTES ? 2 : 0;
    } else if (loc != nullptr && loc->charSlot[LOC_SLOT_STRICMP].entry != nullptr) {
        sort = upper = nullptr;
        m->scriptKnown = 0;
    }
    m->scriptFirst[0] = 0;
    std::memset(m->scriptWalk, 0, sizeof m->scriptWalk);
    for (uint32_t c = 1; c < 256; c++) {
        const char first[2] = {(char)c, '\0'};
        uint8_t may = 3;
        if (sort != nullptr)
            may = (LOC_biStrnicmp(loc, first, "script", 1, sort, upper) == 0 ? 1 : 0)
                | (LOC_biStrnicmp(loc, first, "applet", 1, sort, upper) == 0 ? 2 : 0);
        else if (m->scriptKnown == 2)
            may = (LOC_biStrnicmpMB(loc, first, "script", 1, sortMap, upperMap) == 0 ? 1 : 0)
                | (LOC_biStrnicmpMB(loc, first, "applet", 1, sortMap, upperMap) == 0 ? 2 : 0);
        m->scriptFirst[c] = may;
    }
}


// Each byte upper-cased alone, where upper-casing a text is upper-casing
// its bytes one by one into one byte each: through the locale's table or
// the built-in one always, through its map while its context reads bytes.
static void upperNames(ZoneMarkup* m, Locale* loc)
{
    m->upperKnown = 1;
    if (loc != nullptr && loc->table[LOC_TAB_UPPER] == nullptr) {
        if (loc->map[LOC_TAB_UPPER] != nullptr) {
            m->upperSet = CS_contextCharSet(loc->gsv);
            const CharSet* set = static_cast<const CharSet*>(m->upperSet);
            m->upperKnown = CS_cursorFlags(set, 0) == CS_CUR_BYTES ? 2 : 0;
        } else if (loc->charSlot[LOC_SLOT_UPPERCPY].entry != nullptr) {
            m->upperKnown = 0;
        }
    }
    m->upperBytes[0] = 0;
    for (uint32_t c = 1; c < 256 && m->upperKnown != 0; c++) {
        const char one[2] = {(char)c, '\0'};
        char out[8] = {};
        // a byte that vanishes or grows keeps names on the locale's own walk
        if (LOC_uppercpy(loc, out, one, (int32_t)sizeof out) != 1 || out[0] == 0)
            m->upperKnown = 0;
        m->upperBytes[c] = (uint8_t)out[0];
    }
}


// The classes for the locale in force, made again when it, its set or the
// set's invalid code changes; with them the bytes that end a text run.
// Made rarely: kept out of the per-fill check.
[[gnu::noinline]] static void lexClasses(ZoneMarkup* m, Locale* loc, const void* set, uint32_t invalid)
{
    for (uint32_t c = 0; c < 256; c++) {
        int16_t type = LOC_ctype(loc, c);
        bool word = (type & (LOC_ALPHA | LOC_DIGIT)) != 0 || c == '_';
        uint16_t k = 0;
        if (c == '"' || c == '\\')
            k |= ZONE_C_DQ_END;
        if (c == '\'' || c == '\\')
            k |= ZONE_C_SQ_END;
        if (c == '>')
            k |= ZONE_C_GT;
        if (c == '<' || c == '&')
            k |= ZONE_C_RUN_STOP;
        if ((type & LOC_SPACE) != 0)
            k |= ZONE_C_SPACE;
        if ((type & LOC_SPACE) != 0 || c == '>' || c == '=' || c == '/')
            k |= ZONE_C_WORD_END;
        if (word)
            k |= ZONE_C_WORD;
        else
            k |= c == '-' ? (uint16_t)ZONE_C_NOT_WORD
                          : (uint16_t)(ZONE_C_NOT_WORD | ZONE_C_NOT_NAME);
        if (c == '\r' || c == 0 || (invalid != 0 && c == invalid))
            k |= ZONE_C_SLOW;
        m->classes[c] = k;
    }
    scriptNames(m, loc);
    upperNames(m, loc);
    m->classLocale = loc;
    m->classSet = set;
    m->classInvalid = invalid;
}


void ZONE_lexReady(GSV* gsv, ZoneMarkup* m)
{
    CharSet* cs = CS_contextCharSet(gsv);
    Locale* loc = LOC_current(gsv);
    const void* set = loc != nullptr ? (const void*)loc->charSet : nullptr;
    uint32_t invalid = cs != nullptr && cs->invalid < 256 ? cs->invalid : 0;
    // a NUL always reads slowly: classes[0] is not 0 once made
    if (m->classLocale != loc || m->classSet != set || m->classInvalid != invalid
        || m->classes[0] == 0)
        lexClasses(m, loc, set, invalid);
    m->lexBytes = CS_readsBytes(cs) ? 1 : 0;
    m->lexMulti = cs != nullptr && cs->type == CS_TYPE_MULTI ? 1 : 0;
    // what ZONE_upperBytes and the script names' first bytes say until the
    // next call
    m->upperNow = m->upperKnown == 1 || (m->upperKnown == 2 && cs == m->upperSet)
        ? m->upperBytes : nullptr;
    m->scriptNow = m->scriptKnown == 1
            || (m->scriptKnown == 2 && CS_contextCharSet(loc->gsv) == m->scriptSet)
        ? m->scriptFirst : nullptr;
    // what ZONE_lexReadyKept asks after; a missing locale or set keeps nothing
    m->readyLoc = cs != nullptr ? loc : nullptr;
    m->readyCs = cs;
    m->readySet = set;
    if (cs != nullptr && loc != nullptr) {
        m->readyContext = CS_contextCharSet(loc->gsv);
        m->readyReader = (uintptr_t)cs->nextChar | (uintptr_t)cs->slot[CS_SLOT_NEXTCHAR].entry;
        m->readyInvalid = cs->invalid;
        m->readyType = (int32_t)cs->type;
    }
}


static void lexOpen(Lex* lx, GSV* gsv, ZoneMarkup* m)
{
    lx->gsv = gsv;
    lx->m = m;
    lx->r = m->reader;
    lx->cls = m->classes;
    lx->bytes = m->lexBytes != 0;
    lx->multi = m->lexMulti != 0;
    lx->inPlace = false;
    lx->spanKnown = false;
}


// The bytes that can be read in place now.
// The bytes that can be read in place now. The span asked for holds while
// only reads in place move the reader.
static inline int32_t lexSpan(Lex* lx, const uint8_t** p)
{
    if (!lx->spanKnown) {
        lx->spanCount = lx->bytes ? ZONE_readSpan(lx->r, &lx->spanBytes) : 0;
        lx->spanFrom = lx->r->cursor.position;
        lx->spanKnown = true;
    }
    int32_t read = (int32_t)(lx->r->cursor.position - lx->spanFrom);
    if (lx->spanCount - read <= 0)
        return 0;
    *p = lx->spanBytes + read;
    return lx->spanCount - read;
}


static inline int32_t lexSpanUpTo(Lex* lx, const uint8_t** p, int32_t max)
{
    int32_t n = lexSpan(lx, p);
    return n < max ? n : max;
}


// The next character where it can be read in place, left unread.
static inline bool lexPeek(Lex* lx, uint32_t* code)
{
    const uint8_t* p = nullptr;
    if (lexSpan(lx, &p) <= 0 || (lx->cls[*p] & ZONE_C_SLOW) != 0)
        return false;
    *code = *p;
    return true;
}


static inline int16_t lexGet(Lex* lx, uint32_t* code, TstrToken** token)
{
    const uint8_t* p = nullptr;
    if (lexSpan(lx, &p) > 0 && (lx->cls[*p] & ZONE_C_SLOW) == 0) {
        *code = *p;
        *token = nullptr;
        ZONE_readSkip(lx->r, 1);
        lx->inPlace = true;
        return TS_OK;
    }
    lx->inPlace = false;
    lx->spanKnown = false;
    int16_t st = ZONE_getc(lx->gsv, lx->r, code, token);
    return st == TS_OK || st == TS_END ? st : (int16_t)TS_FAIL;
}


// One character joins the lexeme, written as ZTXT_appendChar writes it.
static inline bool lexAdd(Lex* lx, uint32_t code)
{
    ZoneText* t = lx->m->lexeme;
    if (!lx->multi && t->length < t->capacity - 2) {
        t->text[t->length++] = (char)(code & 0xFF);
        t->text[t->length] = '\0';
        return true;
    }
    int32_t before = t->length;
    lx->m->lexeme = ZTXT_appendChar(lx->gsv, t, code);
    return lx->m->lexeme->length > before;
}


// Bytes join the lexeme, as ZTXT_appendBytes appends them.
static inline bool lexAppend(Lex* lx, const uint8_t* bytes, int32_t n)
{
    ZoneText* t = lx->m->lexeme;
    if (n < t->capacity - 1 - t->length) {
        std::memcpy(t->text + t->length, bytes, (size_t)n);
        t->length += n;
        t->text[t->length] = '\0';
        return true;
    }
    int32_t before = t->length;
    lx->m->lexeme = ZTXT_appendBytes(lx->gsv, t, reinterpret_cast<const char*>(bytes), n);
    return lx->m->lexeme->length == before + n;
}


// Characters read in place at once: up to the first whose class is in
// stop (or that ZONE_getc must read), or max bytes; they join the lexeme.
// The bytes taken, -2 when the lexeme cannot grow.
static int32_t lexScan(Lex* lx, uint16_t stop, int32_t max)
{
    const uint8_t* p = nullptr;
    int32_t n = lexSpanUpTo(lx, &p, max);
    if (n <= 0)
        return 0;
    stop |= ZONE_C_SLOW;
    const uint16_t* cls = lx->cls;
    ZoneText* t = lx->m->lexeme;
    int32_t k = 0;
    if (n < t->capacity - 1 - t->length) {
        // room for all of it: copied while scanned, short lexemes need no call
        uint8_t* to = reinterpret_cast<uint8_t*>(t->text) + t->length;
        for (; k < n; k++) {
            uint8_t b = p[k];
            if ((cls[b] & stop) != 0)
                break;
            to[k] = b;
        }
        t->length += k;
        t->text[t->length] = '\0';
    } else {
        while (k < n && (cls[p[k]] & stop) == 0)
            k++;
        if (k > 0 && !lexAppend(lx, p, k))
            return TS_FAIL;
    }
    ZONE_readSkip(lx->r, k);
    return k;
}


// A text run read in place at once, as lexScan with the run's stops.
static int32_t lexScanRun(Lex* lx, int32_t max)
{
    const uint8_t* p = nullptr;
    int32_t n = lexSpanUpTo(lx, &p, max);
    if (n <= 0)
        return 0;
    int32_t k = ZONE_lexRunEnd(lx->m, p, 0, n);
    if (k > 0 && !lexAppend(lx, p, k))
        return TS_FAIL;
    ZONE_readSkip(lx->r, k);
    return k;
}


static bool isSpace(const Lex* lx, uint32_t code)
{
    if (code < 256)
        return (lx->cls[code] & ZONE_C_SPACE) != 0;
    return (LOC_ctype(LOC_current(lx->gsv), code) & LOC_SPACE) != 0;
}


static bool isWordChar(const Lex* lx, uint32_t code)
{
    if (code < 256)
        return (lx->cls[code] & ZONE_C_WORD) != 0;
    return (LOC_ctype(LOC_current(lx->gsv), code) & (LOC_ALPHA | LOC_DIGIT)) != 0;
}


// What stopped a lexeme goes back to the reader: a character read in
// place by stepping back over it.
static void lexUnget(Lex* lx, uint32_t code, TstrToken* token)
{
    if (lx->inPlace && token == nullptr) {
        ZONE_readSkip(lx->r, -1);
        return;
    }
    lx->spanKnown = false;
    if (token)
        ZONE_ungetToken(lx->gsv, lx->r, token);
    else
        ZONE_ungetc(lx->gsv, lx->r, code);
}


// The next character of a lexeme being read on: 1 with *code, 0 when
// the lexeme ends there (at the end of input, or at a token, which goes
// back to the reader), -2 on a failure.
static int16_t lexNext(Lex* lx, uint32_t* code)
{
    TstrToken* t = nullptr;
    int16_t st = lexGet(lx, code, &t);
    if (st == TS_END)
        return 0;
    if (st < 0)
        return TS_FAIL;
    if (t) {
        lexUnget(lx, 0, t);
        return 0;
    }
    return 1;
}


// lexNext, and the character joins the lexeme.
static int16_t lexTake(Lex* lx, uint32_t* code)
{
    int16_t st = lexNext(lx, code);
    return st > 0 && !lexAdd(lx, *code) ? (int16_t)TS_FAIL : st;
}


// Text outside tags: up to the next '<' or '&', a token, or 4095 bytes
// after its first character.
static int16_t lexRun(Lex* lx)
{
    for (;;) {
        int32_t room = ZONE_RUN_MAX + 1 - lx->m->lexeme->length;
        if (room > 0 && lexScanRun(lx, room) < 0)
            return TS_FAIL;
        if (lx->m->lexeme->length - 1 >= ZONE_RUN_MAX)
            return ZONE_L_OTHER;
        uint32_t c = 0;
        if (lexPeek(lx, &c))
            return ZONE_L_OTHER;  // the scan stopped at '<' or '&'
        int16_t st = lexNext(lx, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_OTHER;
        if (c == '<' || c == '&') {
            lexUnget(lx, c, nullptr);
            return ZONE_L_OTHER;
        }
        if (!lexAdd(lx, c))
            return TS_FAIL;
    }
}


// A quoted value, the opening quote already taken: to the next equal
// quote; a backslash takes the next character with it; in a value a '>'
// ends it too.
static int16_t lexQuoted(Lex* lx, uint32_t quote)
{
    bool escaped = false;
    uint16_t stop = quote == '"' ? ZONE_C_DQ_END : quote == '\'' ? ZONE_C_SQ_END : 0;
    if (stop != 0 && lx->m->inValue)
        stop |= ZONE_C_GT;
    for (;;) {
        if (!escaped && stop != 0 && lexScan(lx, stop, INT32_MAX) < 0)
            return TS_FAIL;
        uint32_t c = 0;
        int16_t st = lexTake(lx, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_QUOTED;
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\')
            escaped = true;
        else if (c == quote || (lx->m->inValue && c == '>'))
            return ZONE_L_QUOTED;
    }
}


// A bracketed section, the '[' already taken: to the next ']', quoted
// values inside read whole.
static int16_t lexBracket(Lex* lx)
{
    for (;;) {
        uint32_t c = 0;
        int16_t st = lexTake(lx, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_QUOTED;
        if (c == ']')
            return ZONE_L_QUOTED;
        if (c == '"' || c == '\'') {
            st = lexQuoted(lx, c);
            if (st < 0)
                return st;
        }
    }
}


// A '/' not in a value: ZONE_L_EMPTY_END when '>' follows it.
static int16_t lexSlash(Lex* lx)
{
    uint32_t c = 0;
    TstrToken* t = nullptr;
    int16_t st = lexGet(lx, &c, &t);
    if (st < 0 && st != TS_END)
        return TS_FAIL;
    if (st == TS_OK)
        lexUnget(lx, c, t);
    return st == TS_OK && t == nullptr && c == '>' ? ZONE_L_EMPTY_END : ZONE_L_SLASH;
}


// What the character after a word makes of it.
static int16_t wordEnd(const Lex* lx, uint32_t c)
{
    bool ends = isSpace(lx, c) || c == '>' || (!lx->m->inValue && (c == '=' || c == '/'));
    return ends ? ZONE_L_WORD : ZONE_L_OTHER;
}


// A word: in a value up to white space or '>', else letters, digits, '_'
// and '-' ('-' not in a comment body).
static int16_t lexWord(Lex* lx)
{
    ZoneMarkup* m = lx->m;
    uint16_t stop = m->inValue ? (uint16_t)(ZONE_C_SPACE | ZONE_C_GT)
                  : m->state == ZONE_M_COMMENT ? (uint16_t)ZONE_C_NOT_WORD
                                               : (uint16_t)ZONE_C_NOT_NAME;
    for (;;) {
        if (lexScan(lx, stop, INT32_MAX) < 0)
            return TS_FAIL;
        uint32_t c = 0;
        // the scan stopped at a character of the stop classes: the word ends
        if (lexPeek(lx, &c))
            return wordEnd(lx, c);
        int16_t st = lexNext(lx, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_OTHER;
        bool more = m->inValue
            ? !isSpace(lx, c) && c != '>'
            : isWordChar(lx, c) || (c == '-' && m->state != ZONE_M_COMMENT);
        if (more) {
            if (!lexAdd(lx, c))
                return TS_FAIL;
            continue;
        }
        lexUnget(lx, c, nullptr);
        return wordEnd(lx, c);
    }
}


static bool quotesOrdinary(int32_t state)
{
    return state == ZONE_M_COMMENT || state >= ZONE_M_SCRIPT;
}


int16_t ZONE_lex(GSV* gsv, ZoneMarkup* m, TstrToken** token)
{
    ZONE_lexReady(gsv, m);
    return ZONE_lexNext(gsv, m, token);
}


int16_t ZONE_lexNext(GSV* gsv, ZoneMarkup* m, TstrToken** token)
{
    *token = nullptr;
    m->lexeme->length = 0;
    m->lexeme->text[0] = '\0';
    Lex lx;
    lexOpen(&lx, gsv, m);
    uint32_t c = 0;
    TstrToken* t = nullptr;
    int16_t st = lexGet(&lx, &c, &t);
    if (st == TS_END)
        return ZONE_L_END;
    if (st < 0)
        return TS_FAIL;
    if (t) {
        *token = t;
        return ZONE_L_TOKEN;
    }
    if (!lexAdd(&lx, c))
        return TS_FAIL;
    if (!m->inTag)
        return c == '<' ? (int16_t)ZONE_L_LT : lexRun(&lx);

    if ((m->state == ZONE_M_COMMENT_DASH && c != '-') || (m->state == ZONE_M_COMMENT_DASH2 && c != '>'))
        m->state = ZONE_M_COMMENT;
    if (!quotesOrdinary(m->state)) {
        if (c == '"' || c == '\'')
            return lexQuoted(&lx, c);
        if (c == '[')
            return lexBracket(&lx);
    }
    if (c == '<')
        return ZONE_L_LT;
    if (c == '>')
        return ZONE_L_GT;
    if (!m->inValue) {
        switch (c) {
        case '?': return ZONE_L_QUESTION;
        case '!': return ZONE_L_BANG;
        case '/': return lexSlash(&lx);
        case '=': return ZONE_L_EQ;
        case '-': return ZONE_L_DASH;
        default:  break;
        }
    }
    if (isSpace(&lx, c))
        return ZONE_L_SPACE;
    if (!m->inValue && !isWordChar(&lx, c))
        return ZONE_L_OTHER;
    return lexWord(&lx);
}
