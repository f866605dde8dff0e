// The zone filter's markup reader, the machine: one token a call, built
// from lexemes and handed to the zone filter's emit step.
//
// Readings of the machine chosen so that every HTML page reads as markup:
// - "<br/>" and "<meta ... />" are the tags they are: a '/' right before
//   the '>' of a start tag is kept in the tag's text and read like the
//   '>' alone, so an XHTML page zones like an HTML page;
// - "<?xml ...?>" and "<!DOCTYPE ...>" have no tag name: every lexeme up
//   to their '>' (but a '<', which abandons them) is part of them, and
//   they become MARKUP tokens.
#include "streams/zone_lex.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "streams/tqueue.h"

namespace {

// The token under construction and the call's other state.
struct Build {
    const char*  name;      // upper-cased tag name (in the markup's name buffer), or NULL
    uint8_t      end;       // an end tag
    uint8_t      skip;      // not an element: "<?", "<!", comments, script bodies
    uint8_t      empty;     // "/>": an empty element, no script body after it
    int32_t      current;   // the attribute item being read, -1 none
    ZoneAttrList* attrs;    // the markup's list
    const char*  tag;       // a tag read at once where it stands, or NULL: in the text
    int32_t      tagLength;
};

// What a step tells the loop.
enum Step { READ_ON, DONE, FAILED };

}  // namespace


static bool addText(GSV* gsv, ZoneMarkup* m, const char* bytes, int32_t n)
{
    ZoneText* t = m->text;
    // as ZTXT_appendBytes, without the call while the buffer has room
    if (n < t->capacity - 1 - t->length) {
        std::memcpy(t->text + t->length, bytes, (size_t)n);
        t->length += n;
        t->text[t->length] = '\0';
        return true;
    }
    int32_t before = m->text->length;
    m->text = ZTXT_appendBytes(gsv, m->text, bytes, n);
    if (n > 0 && m->text->length != before + n) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_OUT_OF_MEMORY);
        return false;
    }
    return true;
}


static bool addLexeme(GSV* gsv, ZoneMarkup* m)
{
    return addText(gsv, m, m->lexeme->text, m->lexeme->length);
}


static inline void clearText(ZoneText* t)
{
    t->length = 0;
    t->text[0] = '\0';
}


static void leaveTag(ZoneMarkup* m, int32_t state)
{
    m->state = state;
    m->inTag = 0;
    m->inValue = 0;
}


static void drop(GSV* gsv, Build* b)
{
    b->name = nullptr;
    ZONE_attrsClear(gsv, b->attrs);
    b->current = -1;
}


// The token record the reader hands to emit, which copies it 16 bytes at
// a time: where it may, it is written that way too, as a wide load of
// fields stored one by one cannot be fed from the stores and waits for
// them. Else field by field (a memset here became rep stos, slow to start
// for so few bytes). The words are the first two; the others are 0.
static inline void setToken(ZoneMarkup* m, TstrToken* t, int16_t type, char* text,
                            int32_t length, uintptr_t word0, uintptr_t word1)
{
#if defined(__x86_64__) && defined(__SSE2__)
    static_assert(sizeof(TstrToken) == 80 && offsetof(TstrToken, text) == 16
                      && offsetof(TstrToken, length) == 24 && offsetof(TstrToken, flags) == 40
                      && offsetof(TstrToken, type) == 42 && offsetof(TstrToken, word) == 48,
                  "the 16-byte pieces below");
    auto* at = reinterpret_cast<__m128i*>(t);
    _mm_storeu_si128(at, _mm_set_epi64x(0, (long long)(uintptr_t)m->reader->owner));
    _mm_storeu_si128(at + 1, _mm_set_epi64x((long long)(uint32_t)length, (long long)(uintptr_t)text));
    _mm_storeu_si128(at + 2, _mm_set_epi64x((long long)((uint64_t)(uint16_t)type << 16), 0));
    _mm_storeu_si128(at + 3, _mm_set_epi64x((long long)word1, (long long)word0));
    _mm_storeu_si128(at + 4, _mm_setzero_si128());
#else
    t->owner = m->reader->owner;
    t->sampleGuard = 0;
    t->text = text;
    t->length = length;
    t->reserved = 0;
    t->flags = 0;
    t->reserved2 = 0;
    t->type = type;
    t->word[0] = word0;  // not a loop either: that became a memset again
    t->word[1] = word1;
    t->word[2] = 0;
    t->word[3] = 0;
#endif
}


// A token's second word holding v as its half at 28 (its first two
// bytes), so that the word is stored whole. Made in a register: a word
// read back from a half just stored would wait for the store.
static inline uintptr_t halfWord(int16_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (uintptr_t)(uint16_t)v;
#else
    TstrToken t;
    t.word[1] = 0;
    TSTR_tokSetHalf(&t, 28, v);
    return t.word[1];
#endif
}


// A token's own copy of a text: the filter's, or a heap copy.
static char* textCopy(GSV* gsv, ZoneMarkup* m, const char* bytes, int32_t n)
{
    if (m->ops->textDup != nullptr)
        return m->ops->textDup(gsv, m->zone, bytes, n);
    return ZTXT_dupBytes(gsv, bytes, n);
}


// The token is the filter's, also when its emit fails (an element it
// cannot push): the fill then answers the failure.
static Step emit(GSV* gsv, ZoneMarkup* m, TstrToken* t, Build* b)
{
    return m->ops->emit(gsv, m->zone, t, b->attrs) == TS_OK ? DONE : FAILED;
}


// Bytes as a CHUNK (type CHUNK) or MARKUP token; inlined where a text run
// read at once goes out.
[[gnu::always_inline]] static inline Step emitBytesAt(GSV* gsv, ZoneMarkup* m, Build* b,
                                                     int16_t type, const char* bytes, int32_t n)
{
    char* text = textCopy(gsv, m, bytes, n);
    if (text == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_OUT_OF_MEMORY);
        return FAILED;
    }
    TstrToken t;
    bool chunk = type == TSTR_TOK_CHUNK;
    setToken(m, &t, type, text, n, chunk ? (uintptr_t)n : 0, chunk ? (uintptr_t)text : 0);
    return emit(gsv, m, &t, b);
}


[[gnu::noinline]] static Step emitBytes(GSV* gsv, ZoneMarkup* m, Build* b, int16_t type,
                                        const char* bytes, int32_t n)
{
    return emitBytesAt(gsv, m, b, type, bytes, n);
}


static Step emitFrom(GSV* gsv, ZoneMarkup* m, Build* b, int16_t type, const ZoneText* from)
{
    return emitBytes(gsv, m, b, type, from->text, from->length);
}


// The markup text as a CHUNK or MARKUP token.
static Step emitText(GSV* gsv, ZoneMarkup* m, Build* b, int16_t type)
{
    return emitFrom(gsv, m, b, type, m->text);
}


// Text: the markup text, the lexeme appended, as a CHUNK; the tag is left.
static Step text(GSV* gsv, ZoneMarkup* m, Build* b, int32_t state)
{
    drop(gsv, b);
    leaveTag(m, state);
    // a text run alone goes out from the lexeme, with no copy in between
    if (m->text->length == 0)
        return emitFrom(gsv, m, b, TSTR_TOK_CHUNK, m->lexeme);
    if (!addLexeme(gsv, m))
        return FAILED;
    return emitText(gsv, m, b, TSTR_TOK_CHUNK);
}


// A construct that is no tag after all goes out as text; at the end of
// input the reader is then done.
static Step abandon(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    return text(gsv, m, b, cls == ZONE_L_END ? ZONE_M_DONE : ZONE_M_TEXT);
}


// The lexeme joins the markup text and reading goes on.
static Step readOn(GSV* gsv, ZoneMarkup* m)
{
    return addLexeme(gsv, m) ? READ_ON : FAILED;
}


static Step markup(GSV* gsv, ZoneMarkup* m, Build* b)
{
    drop(gsv, b);
    if (b->tag != nullptr)
        return emitBytes(gsv, m, b, TSTR_TOK_MARKUP, b->tag, b->tagLength);
    return emitText(gsv, m, b, TSTR_TOK_MARKUP);
}


static Step endOfDocument(GSV* gsv, ZoneMarkup* m, Build* b)
{
    drop(gsv, b);
    leaveTag(m, ZONE_M_DONE);
    TstrToken t;
    setToken(m, &t, TSTR_TOK_END, nullptr, 0, 0, 0);
    return emit(gsv, m, &t, b);
}


// A tag whose '>' is in the markup text: MARKUP for what is no element or
// an ignored one, else the ZONE token, which takes the tag name with it.
// Inlined where a tag read at once ends.
[[gnu::always_inline]] static inline Step closedAt(GSV* gsv, ZoneMarkup* m, Build* b)
{
    leaveTag(m, ZONE_M_TEXT);
    if (b->skip || b->name == nullptr || m->ops->elementIgnored(gsv, m->zone, b->name))
        return markup(gsv, m, b);
    // the token's own copy of the name (the name buffer holds it)
    char* name = textCopy(gsv, m, b->name, m->name->length);
    if (name == nullptr)
        return FAILED;
    TstrToken t;
    setToken(m, &t, TSTR_TOK_ZONE, nullptr, 0, (uintptr_t)name, halfWord((int16_t)b->end));
    b->name = nullptr;
    b->current = -1;
    m->written = b->tag != nullptr ? b->tag : m->text->text;
    m->writtenLength = b->tag != nullptr ? b->tagLength : m->text->length;
    Step step = emit(gsv, m, &t, b);
    m->written = nullptr;  // the reader's buffer moves on
    return step;
}


[[gnu::noinline]] static Step closed(GSV* gsv, ZoneMarkup* m, Build* b)
{
    return closedAt(gsv, m, b);
}


// The '>' of a tag.
static Step closeTag(GSV* gsv, ZoneMarkup* m, Build* b)
{
    if (!addText(gsv, m, ">", 1))
        return FAILED;
    return closed(gsv, m, b);
}


// A part of a tag read at once as the lexeme (ZONE_lexTag made sure it
// fits).
static void partLexeme(ZoneMarkup* m, const uint8_t* bytes, int32_t n)
{
    std::memcpy(m->lexeme->text, bytes, (size_t)n);
    m->lexeme->length = n;
    m->lexeme->text[n] = '\0';
}


// What the locale's compare of a name against one of the two names does
// at byte i where the name has x: go on, or end equal or unequal there.
// Where ZONE_lexReady found the compare a walk of byte pairs (scriptNow
// set), that depends on the pair alone and is asked of the compare once:
// x after the name's first i bytes, against the name cut after byte i
// and cut one byte later.
enum : uint8_t { WALK_UNKNOWN = 0, WALK_ON, WALK_EQUAL, WALK_UNEQUAL };

[[gnu::noinline]] static uint8_t scriptWalkFind(GSV* gsv, ZoneMarkup* m, int32_t which,
                                               int32_t i, uint8_t x)
{
    Locale* loc = LOC_current(gsv);
    const char* word = which == 0 ? "script" : "applet";
    char name[8] = {};
    char cut[8] = {};
    std::memcpy(name, word, (size_t)i);
    name[i] = (char)x;
    std::memcpy(cut, word, (size_t)i + 1);
    bool upTo = LOC_stricmp(loc, name, cut) == 0;
    cut[i + 1] = i + 1 < 6 ? word[i + 1] : 'x';
    bool past = LOC_stricmp(loc, name, cut) == 0;
    uint8_t step = !upTo ? WALK_UNEQUAL : past ? WALK_EQUAL : WALK_ON;
    m->scriptWalk[which][i][x] = step;
    return step;
}


static inline uint8_t scriptWalk(GSV* gsv, ZoneMarkup* m, int32_t which, int32_t i, uint8_t x)
{
    uint8_t known = m->scriptWalk[which][i][x];
    return known != WALK_UNKNOWN ? known : scriptWalkFind(gsv, m, which, i, x);
}


// LOC_stricmp(LOC_current(gsv), name, word) == 0, walked pair by pair.
static inline bool scriptWalks(GSV* gsv, ZoneMarkup* m, int32_t which, const char* name)
{
    const char* word = which == 0 ? "script" : "applet";
    for (int32_t i = 0;; i++) {
        uint8_t x = (uint8_t)name[i];
        if (x == 0 || i == 6)
            return x == 0 && i == 6;
        uint8_t step = x == (uint8_t)word[i] ? (uint8_t)WALK_ON : scriptWalk(gsv, m, which, i, x);
        if (step != WALK_ON)
            return step == WALK_EQUAL;
    }
}


// The two names are compared only where the name's first byte can begin
// them under the locale's compare, as ZONE_lexReady found for the locale
// in force.
[[gnu::noinline]] static bool scriptCompare(GSV* gsv, ZoneMarkup* m, const char* name)
{
    uint8_t may = m->scriptNow != nullptr ? m->scriptNow[(uint8_t)name[0]] : 3;
    if (m->scriptNow != nullptr)
        return ((may & 1) != 0 && scriptWalks(gsv, m, 0, name))
            || ((may & 2) != 0 && scriptWalks(gsv, m, 1, name));
    Locale* loc = LOC_current(gsv);
    return ((may & 1) != 0 && LOC_stricmp(loc, name, "script") == 0)
        || ((may & 2) != 0 && LOC_stricmp(loc, name, "applet") == 0);
}


// Most names are ruled out by their first byte without a call.
static inline bool isScript(GSV* gsv, ZoneMarkup* m, const char* name)
{
    if (name == nullptr || (m->scriptNow != nullptr && m->scriptNow[(uint8_t)name[0]] == 0))
        return false;
    return scriptCompare(gsv, m, name);
}


// isScript's first look for a tag read at once, told without branches
// (endOrEmpty: an end tag or "/>", which is none): tag kinds follow the text.
static inline bool mayBeScript(const ZoneMarkup* m, uint32_t endOrEmpty, const char* name)
{
    const uint8_t* first = m->scriptNow;
    if (first == nullptr)
        return endOrEmpty == 0;
    uint32_t may = (uint32_t)first[(uint8_t)name[0]] | endOrEmpty << 8;
    return may - 1 < 0xffu;
}


const uint8_t* ZONE_upperBytes(GSV* gsv, const ZoneMarkup* m)
{
    bool holds = m->classLocale == LOC_current(gsv) && m->classes[0] != 0
        && (m->upperKnown == 1
            || (m->upperKnown == 2 && CS_contextCharSet(gsv) == m->upperSet));
    return holds ? m->upperBytes : nullptr;
}


// n bytes of a word (up to a NUL) upper-cased into the name buffer, with
// room for every character to grow to four bytes; NULL when memory is
// short. Where the locale's own copy must do it the word is the lexeme.
static const char* nameOf(GSV* gsv, ZoneMarkup* m, const char* word, int32_t n)
{
    int64_t size = 4 * ((int64_t)n + 1);
    if (size > INT32_MAX / 2)
        return nullptr;
    if (m->name == nullptr)
        m->name = ZTXT_new(gsv, size >= ZONE_NAME_FIRST ? (int32_t)size + 1 : ZONE_NAME_FIRST);
    else if (m->name->capacity <= size)
        m->name = ZTXT_reserve(gsv, m->name, (int32_t)size);
    if (m->name == nullptr || m->name->capacity <= size)
        return nullptr;
    if (const uint8_t* bytes = m->upperNow) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(word);
        char* d = m->name->text;
        for (int32_t i = 0; i < n && s[i] != 0; i++)
            *d++ = (char)bytes[s[i]];
        *d = '\0';
        m->name->length = (int32_t)(d - m->name->text);
        return m->name->text;
    }
    if (word != m->lexeme->text)
        partLexeme(m, reinterpret_cast<const uint8_t*>(word), n);
    if (LOC_uppercpy(LOC_current(gsv), m->name->text, m->lexeme->text, (int32_t)size) < 0)
        return nullptr;
    m->name->length = (int32_t)std::strlen(m->name->text);
    return m->name->text;
}


// A tag name of n bytes with no NUL among them, as nameOf makes it: at
// once where the name buffer has room and bytes upper-case alone.
static inline const char* tagName(GSV* gsv, ZoneMarkup* m, const char* word, int32_t n)
{
    const uint8_t* bytes = m->upperNow;
    ZoneText* name = m->name;
    if (bytes == nullptr || name == nullptr || name->capacity <= 4 * ((int64_t)n + 1))
        return nameOf(gsv, m, word, n);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(word);
    char* to = name->text;  // kept: a store through it could change name->text
    for (int32_t i = 0; i < n; i++)
        to[i] = (char)bytes[s[i]];
    to[n] = '\0';
    name->length = n;
    return name->text;
}


// The lexeme upper-cased into the name buffer.
static const char* wordName(GSV* gsv, ZoneMarkup* m)
{
    return nameOf(gsv, m, m->lexeme->text, m->lexeme->length);
}


void ZONE_resolveAttrName(GSV* gsv, ZoneMarkup* m, const char* tagName, ZoneAttrList* attrs,
                          int32_t index)
{
    if (index < 0 || index >= attrs->count)
        return;
    const ZoneElement* table = m->elements ? *m->elements : nullptr;
    int32_t row = tagName ? ZONE_elementIndex(gsv, table, tagName) : -1;
    const char* name = row < 0 ? nullptr
                               : ZONE_attrByValue(gsv, table[row].attrs, attrs->items[index].value);
    char* copy = name ? HEAP_strdup_huge(gsv, gsv->heap0, name, HEAP_COLOUR_ANY) : nullptr;
    ZONE_attrsSetName(gsv, attrs, index, copy);
}


// A new item from the lexeme; false when memory is short.
static bool newItem(GSV* gsv, ZoneMarkup* m, Build* b, bool resolve)
{
    int32_t i = ZONE_attrsAdd(gsv, b->attrs, m->lexeme);
    if (i < 0)
        return false;
    if (resolve) {
        ZONE_resolveAttrName(gsv, m, b->name, b->attrs, i);
        b->current = -1;
    } else {
        b->current = i;
    }
    return true;
}


static void resolveCurrent(GSV* gsv, ZoneMarkup* m, Build* b)
{
    ZONE_resolveAttrName(gsv, m, b->name, b->attrs, b->current);
}


static Step stateText(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    if (cls == ZONE_L_END)
        return endOfDocument(gsv, m, b);
    if (cls == ZONE_L_LT) {
        m->state = ZONE_M_LT;
        m->inTag = 1;
        b->name = nullptr;
        b->end = 0;
        b->skip = 0;
        b->empty = 0;
        ZTXT_clear(m->text);
        return readOn(gsv, m);
    }
    ZTXT_clear(m->text);
    return text(gsv, m, b, ZONE_M_TEXT);
}


static Step stateLt(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    switch (cls) {
    case ZONE_L_QUESTION:
        m->state = ZONE_M_TAG;
        b->skip = 1;
        break;
    case ZONE_L_BANG:
        m->state = ZONE_M_BANG;
        b->skip = 1;
        break;
    case ZONE_L_SLASH:
    case ZONE_L_EMPTY_END:
        m->state = ZONE_M_LT_SLASH;
        b->end = 1;
        break;
    case ZONE_L_WORD:
        m->state = ZONE_M_TAG;
        b->name = wordName(gsv, m);
        if (b->name == nullptr)
            return FAILED;
        break;
    case ZONE_L_GT:
        // an empty pair of angle brackets vanishes
        ZTXT_clear(m->text);
        leaveTag(m, ZONE_M_TEXT);
        return READ_ON;
    default:
        return abandon(gsv, m, b, cls);
    }
    return readOn(gsv, m);
}


static Step stateLtSlash(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    if (cls != ZONE_L_WORD)
        return abandon(gsv, m, b, cls);
    m->state = ZONE_M_TAG;
    b->name = wordName(gsv, m);
    if (b->name == nullptr)
        return FAILED;
    return readOn(gsv, m);
}


static Step stateTag(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    m->state = ZONE_M_TAG;
    if (cls == ZONE_L_END)
        return abandon(gsv, m, b, cls);
    if (cls == ZONE_L_GT) {
        if (!b->end && !b->skip && !b->empty && isScript(gsv, m, b->name)) {
            if (!addText(gsv, m, ">", 1))
                return FAILED;
            drop(gsv, b);
            b->skip = 1;
            m->state = ZONE_M_SCRIPT;
            m->inTag = 1;
            m->inValue = 0;
            return READ_ON;
        }
        return closeTag(gsv, m, b);
    }
    if (b->name == nullptr && b->skip) {
        // "<?...?>", "<!DOCTYPE ...>": all of it up to its '>'
        if (cls == ZONE_L_LT)
            return text(gsv, m, b, ZONE_M_TEXT);
        return readOn(gsv, m);
    }
    switch (cls) {
    case ZONE_L_EMPTY_END:
        if (b->name == nullptr)
            return text(gsv, m, b, ZONE_M_TEXT);
        b->empty = 1;
        break;
    case ZONE_L_LT:
    case ZONE_L_QUESTION:
    case ZONE_L_BANG:
    case ZONE_L_SLASH:
    case ZONE_L_EQ:
        return text(gsv, m, b, ZONE_M_TEXT);
    case ZONE_L_WORD:
        if (b->name) {
            if (!newItem(gsv, m, b, false))
                return FAILED;
            m->state = ZONE_M_ATTR;
        }
        break;
    case ZONE_L_QUOTED:
        if (b->name && !newItem(gsv, m, b, true))
            return FAILED;
        break;
    default:
        break;
    }
    return readOn(gsv, m);
}


static Step stateAttr(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    switch (cls) {
    case ZONE_L_WORD:
        resolveCurrent(gsv, m, b);
        if (!newItem(gsv, m, b, false))
            return FAILED;
        break;
    case ZONE_L_GT:
        resolveCurrent(gsv, m, b);
        return closeTag(gsv, m, b);
    case ZONE_L_EQ:
        m->state = ZONE_M_EQ;
        m->inValue = 1;
        break;
    case ZONE_L_QUOTED:
        resolveCurrent(gsv, m, b);
        if (!newItem(gsv, m, b, true))
            return FAILED;
        m->state = ZONE_M_TAG;
        break;
    case ZONE_L_EMPTY_END:
        b->empty = 1;
        break;
    case ZONE_L_SPACE:
        break;
    default:
        return abandon(gsv, m, b, cls);
    }
    return readOn(gsv, m);
}


static Step stateEq(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    m->inValue = 0;
    switch (cls) {
    case ZONE_L_WORD:
    case ZONE_L_QUOTED:
        if (ZONE_attrsSetValue(gsv, b->attrs, b->current, m->lexeme) == TS_FAIL)
            return FAILED;
        b->current = -1;
        m->state = ZONE_M_TAG;
        break;
    case ZONE_L_GT:
        resolveCurrent(gsv, m, b);
        return closeTag(gsv, m, b);
    case ZONE_L_SPACE:
        m->inValue = 1;
        break;
    default:
        return abandon(gsv, m, b, cls);
    }
    return readOn(gsv, m);
}


// Comments: two dashes and '>' end one.
static Step stateComment(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    if (cls == ZONE_L_END)
        return endOfDocument(gsv, m, b);
    if (m->state == ZONE_M_COMMENT_DASH2 && cls == ZONE_L_GT) {
        if (!addText(gsv, m, ">", 1))
            return FAILED;
        leaveTag(m, ZONE_M_TEXT);
        return markup(gsv, m, b);
    }
    if (cls == ZONE_L_DASH && m->state != ZONE_M_COMMENT_DASH2)
        m->state++;
    else
        m->state = ZONE_M_COMMENT;
    return readOn(gsv, m);
}


// Script bodies: up to "</script>" or "</applet>".
static Step stateScript(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    if (cls == ZONE_L_END)
        return endOfDocument(gsv, m, b);
    int32_t next = ZONE_M_SCRIPT;
    if (m->state == ZONE_M_SCRIPT && cls == ZONE_L_LT)
        next = ZONE_M_SCRIPT_LT;
    else if (m->state == ZONE_M_SCRIPT_LT && (cls == ZONE_L_SLASH || cls == ZONE_L_EMPTY_END))
        next = ZONE_M_SCRIPT_LT_SLASH;
    else if (m->state == ZONE_M_SCRIPT_LT_SLASH && cls == ZONE_L_WORD) {
        next = ZONE_M_SCRIPT_END;
        b->name = wordName(gsv, m);
        if (b->name == nullptr)
            return FAILED;
    } else if (m->state == ZONE_M_SCRIPT_END && cls == ZONE_L_GT && isScript(gsv, m, b->name)) {
        if (!addText(gsv, m, ">", 1))
            return FAILED;
        leaveTag(m, ZONE_M_TEXT);
        return markup(gsv, m, b);
    }
    if (next != ZONE_M_SCRIPT_END)
        b->name = nullptr;
    m->state = next;
    m->inTag = 1;
    m->inValue = 0;
    return readOn(gsv, m);
}


static Step markupOn(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    switch (m->state) {
    case ZONE_M_TEXT:
        return stateText(gsv, m, b, cls);
    case ZONE_M_LT:
        return stateLt(gsv, m, b, cls);
    case ZONE_M_LT_SLASH:
        return stateLtSlash(gsv, m, b, cls);
    case ZONE_M_TAG:
        return stateTag(gsv, m, b, cls);
    case ZONE_M_ATTR:
        return stateAttr(gsv, m, b, cls);
    case ZONE_M_EQ:
        return stateEq(gsv, m, b, cls);
    case ZONE_M_BANG:
    case ZONE_M_BANG_DASH:
        if (cls == ZONE_L_DASH) {
            m->state++;
            return readOn(gsv, m);
        }
        return stateTag(gsv, m, b, cls);
    case ZONE_M_COMMENT:
    case ZONE_M_COMMENT_DASH:
    case ZONE_M_COMMENT_DASH2:
        return stateComment(gsv, m, b, cls);
    case ZONE_M_SCRIPT:
    case ZONE_M_SCRIPT_LT:
    case ZONE_M_SCRIPT_LT_SLASH:
    case ZONE_M_SCRIPT_END:
        return stateScript(gsv, m, b, cls);
    default:
        return endOfDocument(gsv, m, b);
    }
}


// The attributes of a tag read at once, from a copy of the tag in the
// lexeme's room past the '>' it is left with, each text ended in place:
// no item copies its texts, and none can fail. The words without a value
// are named as the machine names them.
static void keptAttrs(GSV* gsv, ZoneMarkup* m, Build* b, const ZoneTagScan* scan)
{
    // lexTag made sure the lexeme holds the tag, so this copy fits too
    char* copy = m->lexeme->text + 2;
    const char* tag = reinterpret_cast<const char*>(scan->bytes);
    ZTXT_copyShort(copy, tag, scan->gt + 1);
    for (int32_t i = 0; i < scan->count; i++) {
        const ZoneTagItem* item = &scan->items[i];
        char* word = copy + item->from;
        word[item->length] = '\0';
        if (item->valueLength < 0) {
            ZONE_attrsAddKept(b->attrs, word, word, item->length);
            continue;
        }
        // the quotes stripped as the list strips them
        int32_t from = 0;
        int32_t to = ZONE_attrUnquoted(tag + item->valueFrom, item->valueLength, &from);
        char* value = copy + item->valueFrom;
        value[to] = '\0';
        ZONE_attrsAddKept(b->attrs, word, value + from, to - from);
    }
    for (int32_t i = 0; i < scan->count; i++) {
        // a word without a value is named once the next word comes, the
        // last one at the '>'
        if (scan->items[i].valueLength < 0 && (i + 1 < scan->count || scan->state != ZONE_M_TAG))
            ZONE_resolveAttrName(gsv, m, b->name, b->attrs, i);
    }
    b->current = -1;
}


// A tag read at once: what the steps from its '<' on do with its parts,
// built from the bytes where they stand, then what the '>' step does. The
// markup state, the lexeme (the '>') and the reader are left as the steps
// leave them. False when the tag is left to the machine; else *step is the
// '>' step's, or FAILED with the reader after the part that failed, as
// the machine leaves it.
[[gnu::always_inline]] static inline bool fusedTag(GSV* gsv, ZoneMarkup* m, Build* b,
                                                  Step* step, const uint8_t* span, int32_t n)
{
    ZoneTagScan scan;
    if (!ZONE_lexTag(m, span, n, &scan))
        return false;
    m->inTag = 1;
    b->name = nullptr;
    b->end = scan.end;
    b->skip = 0;
    b->empty = 0;
    clearText(m->text);
    const char* tag = reinterpret_cast<const char*>(scan.bytes);
    int32_t failedAt = -1;  // where the reader is left when a part fails
    b->name = tagName(gsv, m, tag + scan.nameFrom, scan.nameLength);
    if (b->name == nullptr)
        failedAt = scan.nameFrom + scan.nameLength;
    if (failedAt < 0 && scan.count > 0 && b->attrs->capacity - b->attrs->count >= scan.count) {
        keptAttrs(gsv, m, b, &scan);
        scan.count = 0;
    }
    for (int32_t i = 0; i < scan.count && failedAt < 0; i++) {
        const ZoneTagItem* item = &scan.items[i];
        // a word without a value is named once the next word comes
        if (i > 0 && scan.items[i - 1].valueLength < 0)
            resolveCurrent(gsv, m, b);
        b->current = ZONE_attrsAddBytes(gsv, b->attrs, tag + item->from, item->length);
        if (b->current < 0) {
            failedAt = item->from + item->length;
        } else if (item->valueLength >= 0) {
            if (ZONE_attrsSetValueBytes(gsv, b->attrs, b->current, tag + item->valueFrom,
                                        item->valueLength) == TS_FAIL)
                failedAt = item->valueFrom + item->valueLength;
            b->current = -1;
        }
    }
    if (failedAt >= 0) {
        ZONE_readSkip(m->reader, failedAt);
        *step = FAILED;
        return true;
    }
    b->empty = scan.empty;
    // the tag as written goes out from where it stands
    b->tag = tag;
    b->tagLength = scan.gt + 1;
    m->lexeme->text[0] = '>';
    m->lexeme->text[1] = '\0';
    m->lexeme->length = 1;
    ZONE_readSkip(m->reader, scan.gt + 1);
    if (scan.state != ZONE_M_TAG) {
        resolveCurrent(gsv, m, b);
    } else if (mayBeScript(m, scan.end | scan.empty, b->name)
               && scriptCompare(gsv, m, b->name)) {
        // a script body joins the tag in the text (lexTag made sure the
        // emptied buffer holds it)
        ZTXT_copyShort(m->text->text, tag, scan.gt + 1);
        m->text->length = scan.gt + 1;
        m->text->text[scan.gt + 1] = '\0';
        b->tag = nullptr;
        drop(gsv, b);
        b->skip = 1;
        m->state = ZONE_M_SCRIPT;
        m->inValue = 0;
        *step = READ_ON;
        return true;
    }
    *step = closedAt(gsv, m, b);
    return true;
}


// A text run read at once goes out alone, copied once from where it
// stands (the lexeme is left empty: nothing reads it after a run).
static bool fusedRun(GSV* gsv, ZoneMarkup* m, Build* b, Step* step, const uint8_t* bytes,
                     int32_t span)
{
    int32_t n = ZONE_lexTextRun(m, bytes, span);
    if (n <= 0)
        return false;
    ZONE_readSkip(m->reader, n);
    clearText(m->lexeme);
    clearText(m->text);
    drop(gsv, b);
    leaveTag(m, ZONE_M_TEXT);
    *step = emitBytesAt(gsv, m, b, TSTR_TOK_CHUNK, reinterpret_cast<const char*>(bytes), n);
    return true;
}


// Markup off: every lexeme is text, emitted in pieces of more than 6144
// bytes.
static Step markupOff(GSV* gsv, ZoneMarkup* m, Build* b, int16_t cls)
{
    m->inTag = 0;
    m->inValue = 0;
    if (cls == ZONE_L_END) {
        if (m->text->length == 0)
            return endOfDocument(gsv, m, b);
        m->state = ZONE_M_DONE;
        return emitText(gsv, m, b, TSTR_TOK_CHUNK);
    }
    if (!addLexeme(gsv, m))
        return FAILED;
    return m->text->length > ZONE_PLAIN_CHUNK ? emitText(gsv, m, b, TSTR_TOK_CHUNK) : READ_ON;
}


// A token from upstream passes at once; a flush marker also hands out the
// text gathered so far, and what was being read starts afresh as text.
static Step passToken(GSV* gsv, ZoneMarkup* m, Build* b, TstrToken* tok)
{
    Tstr* own = m->reader->owner;
    bool flush = tok->type == TSTR_TOK_FLUSH && (tok->flags & TSTR_FLAG_FLUSH) != 0;
    if (own->queue == nullptr || TstrQueuePut(own->queue, tok) != TS_OK)
        TstrTokenRelease(tok);
    if (!flush)
        return READ_ON;
    drop(gsv, b);
    if (m->state != ZONE_M_DONE)
        leaveTag(m, ZONE_M_TEXT);
    if (m->text->length == 0)
        return DONE;
    return emitText(gsv, m, b, TSTR_TOK_CHUNK);
}


void ZONE_markupStart(ZoneMarkup* m)
{
    m->state = ZONE_M_TEXT;
    m->inTag = 0;
    m->inValue = 0;
}


void ZONE_markupEnd(GSV* gsv, ZoneMarkup* m)
{
    ZONE_attrsFree(gsv, &m->attrs);
    ZTXT_free(gsv, m->name);
    m->name = nullptr;
}


int16_t ZONE_markupFill(GSV* gsv, ZoneMarkup* m)
{
    clearText(m->text);
    // the list's items outlive the token: most tokens then allocate none
    if (m->attrs.items == nullptr)
        ZONE_attrsInit(gsv, &m->attrs);
    Build b = {nullptr, 0, 0, 0, -1, &m->attrs, nullptr, 0};
    ZONE_lexReadyKept(gsv, m);
    Step step = READ_ON;
    while (step == READ_ON) {
        if (m->state == ZONE_M_TEXT && !m->inTag && m->markupOn && m->lexBytes) {
            // a plain tag or text run where it stands, else the machine
            const uint8_t* p = nullptr;
            int32_t n = ZONE_readSpan(m->reader, &p);
            if (n > 0 && (p[0] == '<' ? fusedTag(gsv, m, &b, &step, p, n)
                                      : fusedRun(gsv, m, &b, &step, p, n)))
                continue;
        }
        TstrToken* tok = nullptr;
        int16_t cls = m->state == ZONE_M_DONE ? (int16_t)ZONE_L_END : ZONE_lexNext(gsv, m, &tok);
        if (cls < 0)
            step = FAILED;
        else if (cls == ZONE_L_TOKEN)
            step = passToken(gsv, m, &b, tok);
        else if (!m->markupOn)
            step = markupOff(gsv, m, &b, cls);
        else
            step = markupOn(gsv, m, &b, cls);
    }
    ZONE_attrsClear(gsv, b.attrs);
    if (step == FAILED) {
        leaveTag(m, ZONE_M_TEXT);
        return TS_FAIL;
    }
    return TS_OK;
}
