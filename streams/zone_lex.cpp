// The zone filter's markup reader, lexical half: one lexeme a call out of
// the character reader, classed by whether a tag is open, whether a value
// follows '=' and the markup state the machine is in.
//
// A '/' in a tag directly followed by '>' is a class of its own
// (ZONE_L_EMPTY_END), and a word ends at such a '/' like at white space,
// so that the machine can read XHTML empty elements ("<br/>") as tags.
#include "streams/zone_markup.h"

#include "kernel/loc.h"
#include "kernel/locale_rec.h"

namespace {

// Classes of the character codes below 256: what ends each kind of run
// read at once, and the locale's white space and word characters.
enum : uint8_t {
    C_RUN_END  = 0x01,  // '<', '&': a text run
    C_DQ_END   = 0x02,  // '"', '\\': a value in double quotes
    C_SQ_END   = 0x04,  // '\'', '\\': a value in single quotes
    C_GT       = 0x08,  // '>'
    C_SPACE    = 0x10,
    C_WORD     = 0x20,  // letters, digits, '_'
    C_NOT_NAME = 0x40,  // neither a word character nor '-'
    C_NOT_WORD = 0x80,
};

}  // namespace


// The classes for the locale in force, made again when it or its set changes.
static const uint8_t* lexClasses(GSV* gsv, ZoneMarkup* m)
{
    Locale* loc = LOC_current(gsv);
    const void* set = loc != nullptr ? (const void*)loc->charSet : nullptr;
    // a NUL is never a word character: classes[0] is not 0 once made
    if (m->classLocale == loc && m->classSet == set && m->classes[0] != 0)
        return m->classes;
    for (uint32_t c = 0; c < 256; c++) {
        int16_t type = LOC_ctype(loc, c);
        bool word = (type & (LOC_ALPHA | LOC_DIGIT)) != 0 || c == '_';
        uint8_t k = 0;
        if (c == '<' || c == '&')
            k |= C_RUN_END;
        if (c == '"' || c == '\\')
            k |= C_DQ_END;
        if (c == '\'' || c == '\\')
            k |= C_SQ_END;
        if (c == '>')
            k |= C_GT;
        if ((type & LOC_SPACE) != 0)
            k |= C_SPACE;
        if (word)
            k |= C_WORD;
        else
            k |= c == '-' ? (uint8_t)C_NOT_WORD : (uint8_t)(C_NOT_WORD | C_NOT_NAME);
        m->classes[c] = k;
    }
    m->classLocale = loc;
    m->classSet = set;
    return m->classes;
}


static int16_t lexGet(GSV* gsv, ZoneMarkup* m, uint32_t* code, TstrToken** token)
{
    int16_t st = ZONE_getc(gsv, m->reader, code, token);
    return st == TS_OK || st == TS_END ? st : (int16_t)TS_FAIL;
}


static bool lexAdd(GSV* gsv, ZoneMarkup* m, uint32_t code)
{
    int32_t before = m->lexeme->length;
    m->lexeme = ZTXT_appendChar(gsv, m->lexeme, code);
    return m->lexeme->length > before;
}


static bool isSpace(GSV* gsv, ZoneMarkup* m, uint32_t code)
{
    if (code < 256)
        return (lexClasses(gsv, m)[code] & C_SPACE) != 0;
    return (LOC_ctype(LOC_current(gsv), code) & LOC_SPACE) != 0;
}


static bool isWordChar(GSV* gsv, ZoneMarkup* m, uint32_t code)
{
    if (code < 256)
        return (lexClasses(gsv, m)[code] & C_WORD) != 0;
    return (LOC_ctype(LOC_current(gsv), code) & (LOC_ALPHA | LOC_DIGIT)) != 0;
}


// What stopped a lexeme goes back to the reader.
static void lexUnget(GSV* gsv, ZoneMarkup* m, uint32_t code, TstrToken* token)
{
    if (token)
        ZONE_ungetToken(gsv, m->reader, token);
    else
        ZONE_ungetc(gsv, m->reader, code);
}


// The next character of a lexeme being read on: 1 with *code, 0 when
// the lexeme ends there (at the end of input, or at a token, which goes
// back to the reader), -2 on a failure.
static int16_t lexNext(GSV* gsv, ZoneMarkup* m, uint32_t* code)
{
    TstrToken* t = nullptr;
    int16_t st = lexGet(gsv, m, code, &t);
    if (st == TS_END)
        return 0;
    if (st < 0)
        return TS_FAIL;
    if (t) {
        lexUnget(gsv, m, 0, t);
        return 0;
    }
    return 1;
}


// lexNext, and the character joins the lexeme.
static int16_t lexTake(GSV* gsv, ZoneMarkup* m, uint32_t* code)
{
    int16_t st = lexNext(gsv, m, code);
    return st > 0 && !lexAdd(gsv, m, *code) ? (int16_t)TS_FAIL : st;
}


// Text outside tags: up to the next '<' or '&', a token, or 4095 bytes
// after its first character.
static int16_t lexRun(GSV* gsv, ZoneMarkup* m)
{
    for (;;) {
        int32_t room = ZONE_RUN_MAX + 1 - m->lexeme->length;
        if (room > 0 && ZONE_readRun(gsv, m->reader, lexClasses(gsv, m), C_RUN_END, room, &m->lexeme) < 0)
            return TS_FAIL;
        if (m->lexeme->length - 1 >= ZONE_RUN_MAX)
            return ZONE_L_OTHER;
        uint32_t c = 0;
        int16_t st = lexNext(gsv, m, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_OTHER;
        if (c == '<' || c == '&') {
            lexUnget(gsv, m, c, nullptr);
            return ZONE_L_OTHER;
        }
        if (!lexAdd(gsv, m, c))
            return TS_FAIL;
    }
}


// A quoted value, the opening quote already taken: to the next equal
// quote; a backslash takes the next character with it; in a value a '>'
// ends it too.
static int16_t lexQuoted(GSV* gsv, ZoneMarkup* m, uint32_t quote)
{
    bool escaped = false;
    uint8_t stop = quote == '"' ? C_DQ_END : quote == '\'' ? C_SQ_END : 0;
    if (stop != 0 && m->inValue)
        stop |= C_GT;
    for (;;) {
        if (!escaped && stop != 0
            && ZONE_readRun(gsv, m->reader, lexClasses(gsv, m), stop, INT32_MAX, &m->lexeme) < 0)
            return TS_FAIL;
        uint32_t c = 0;
        int16_t st = lexTake(gsv, m, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_QUOTED;
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\')
            escaped = true;
        else if (c == quote || (m->inValue && c == '>'))
            return ZONE_L_QUOTED;
    }
}


// A bracketed section, the '[' already taken: to the next ']', quoted
// values inside read whole.
static int16_t lexBracket(GSV* gsv, ZoneMarkup* m)
{
    for (;;) {
        uint32_t c = 0;
        int16_t st = lexTake(gsv, m, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_QUOTED;
        if (c == ']')
            return ZONE_L_QUOTED;
        if (c == '"' || c == '\'') {
            st = lexQuoted(gsv, m, c);
            if (st < 0)
                return st;
        }
    }
}


// A '/' not in a value: ZONE_L_EMPTY_END when '>' follows it.
static int16_t lexSlash(GSV* gsv, ZoneMarkup* m)
{
    uint32_t c = 0;
    TstrToken* t = nullptr;
    int16_t st = lexGet(gsv, m, &c, &t);
    if (st < 0 && st != TS_END)
        return TS_FAIL;
    if (st == TS_OK)
        lexUnget(gsv, m, c, t);
    return st == TS_OK && t == nullptr && c == '>' ? ZONE_L_EMPTY_END : ZONE_L_SLASH;
}


// A word: in a value up to white space or '>', else letters, digits, '_'
// and '-' ('-' not in a comment body).
static int16_t lexWord(GSV* gsv, ZoneMarkup* m)
{
    uint8_t stop = m->inValue ? (uint8_t)(C_SPACE | C_GT)
                 : m->state == ZONE_M_COMMENT ? (uint8_t)C_NOT_WORD : (uint8_t)C_NOT_NAME;
    for (;;) {
        if (ZONE_readRun(gsv, m->reader, lexClasses(gsv, m), stop, INT32_MAX, &m->lexeme) < 0)
            return TS_FAIL;
        uint32_t c = 0;
        int16_t st = lexNext(gsv, m, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_OTHER;
        bool more = m->inValue
            ? !isSpace(gsv, m, c) && c != '>'
            : isWordChar(gsv, m, c) || (c == '-' && m->state != ZONE_M_COMMENT);
        if (more) {
            if (!lexAdd(gsv, m, c))
                return TS_FAIL;
            continue;
        }
        lexUnget(gsv, m, c, nullptr);
        bool ends = isSpace(gsv, m, c) || c == '>' || (!m->inValue && (c == '=' || c == '/'));
        return ends ? ZONE_L_WORD : ZONE_L_OTHER;
    }
}


static bool quotesOrdinary(int32_t state)
{
    return state == ZONE_M_COMMENT || state >= ZONE_M_SCRIPT;
}


int16_t ZONE_lex(GSV* gsv, ZoneMarkup* m, TstrToken** token)
{
    *token = nullptr;
    ZTXT_clear(m->lexeme);
    uint32_t c = 0;
    TstrToken* t = nullptr;
    int16_t st = lexGet(gsv, m, &c, &t);
    if (st == TS_END)
        return ZONE_L_END;
    if (st < 0)
        return TS_FAIL;
    if (t) {
        *token = t;
        return ZONE_L_TOKEN;
    }
    if (!lexAdd(gsv, m, c))
        return TS_FAIL;
    if (!m->inTag)
        return c == '<' ? (int16_t)ZONE_L_LT : lexRun(gsv, m);

    if ((m->state == ZONE_M_COMMENT_DASH && c != '-') || (m->state == ZONE_M_COMMENT_DASH2 && c != '>'))
        m->state = ZONE_M_COMMENT;
    if (!quotesOrdinary(m->state)) {
        if (c == '"' || c == '\'')
            return lexQuoted(gsv, m, c);
        if (c == '[')
            return lexBracket(gsv, m);
    }
    if (c == '<')
        return ZONE_L_LT;
    if (c == '>')
        return ZONE_L_GT;
    if (!m->inValue) {
        switch (c) {
        case '?': return ZONE_L_QUESTION;
        case '!': return ZONE_L_BANG;
        case '/': return lexSlash(gsv, m);
        case '=': return ZONE_L_EQ;
        case '-': return ZONE_L_DASH;
        default:  break;
        }
    }
    if (isSpace(gsv, m, c))
        return ZONE_L_SPACE;
    if (!m->inValue && !isWordChar(gsv, m, c))
        return ZONE_L_OTHER;
    return lexWord(gsv, m);
}
