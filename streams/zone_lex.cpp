// The zone filter's markup reader, lexical half: one lexeme a call out of
// the character reader, classed by whether a tag is open, whether a value
// follows '=' and the markup state the machine is in.
//
// A '/' in a tag directly followed by '>' is a class of its own
// (ZONE_L_EMPTY_END), and a word ends at such a '/' like at white space,
// so that the machine can read XHTML empty elements ("<br/>") as tags.
#include "streams/zone_markup.h"

#include "kernel/loc.h"

namespace {

// Bytes that end a run read at once: a text run at '<' and '&', a quoted
// value at its quote, a backslash and (in a value) '>'.
struct StopTable {
    uint8_t run[256];
    uint8_t quoted[2][2][256];  // [double quote][in a value]

    constexpr StopTable() : run(), quoted()
    {
        run['<'] = run['&'] = 1;
        for (int dq = 0; dq < 2; dq++)
            for (int v = 0; v < 2; v++) {
                quoted[dq][v][dq ? (uint8_t)'"' : (uint8_t)'\''] = 1;
                quoted[dq][v]['\\'] = 1;
                quoted[dq][v]['>'] = (uint8_t)v;
            }
    }
};

constexpr StopTable kStops;

}  // namespace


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


static bool isSpace(GSV* gsv, uint32_t code)
{
    return (LOC_ctype(LOC_current(gsv), code) & LOC_SPACE) != 0;
}


static bool isWordChar(GSV* gsv, uint32_t code)
{
    return (LOC_ctype(LOC_current(gsv), code) & (LOC_ALPHA | LOC_DIGIT)) != 0 || code == '_';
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
        if (room > 0 && ZONE_readRun(gsv, m->reader, kStops.run, room, &m->lexeme) < 0)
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
    const uint8_t* stop = quote == '"' || quote == '\''
        ? kStops.quoted[quote == '"'][m->inValue ? 1 : 0] : nullptr;
    for (;;) {
        if (!escaped && stop != nullptr
            && ZONE_readRun(gsv, m->reader, stop, INT32_MAX, &m->lexeme) < 0)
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
    for (;;) {
        uint32_t c = 0;
        int16_t st = lexNext(gsv, m, &c);
        if (st <= 0)
            return st < 0 ? st : (int16_t)ZONE_L_OTHER;
        bool more = m->inValue
            ? !isSpace(gsv, c) && c != '>'
            : isWordChar(gsv, c) || (c == '-' && m->state != ZONE_M_COMMENT);
        if (more) {
            if (!lexAdd(gsv, m, c))
                return TS_FAIL;
            continue;
        }
        lexUnget(gsv, m, c, nullptr);
        bool ends = isSpace(gsv, c) || c == '>' || (!m->inValue && (c == '=' || c == '/'));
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
    if (isSpace(gsv, c))
        return ZONE_L_SPACE;
    if (!m->inValue && !isWordChar(gsv, c))
        return ZONE_L_OTHER;
    return lexWord(gsv, m);
}
