// The zone filter's emit side: each token the markup reader builds is
// queued here with its companions (PUNCT tokens of entities, ATTRIBUTE
// tokens after a ZONE begin, the MARKUP of a tag, ZONE end and FIELD
// tokens of the elements a tag or the end closes), over the stack of open
// elements and the field texts they gather.
//
// The stack and the field texts are bounded: elements nested deeper than
// ZONE_STACK_MAX pass as markup, an element past ZONE_FIELDS_OPEN_MAX open
// field elements gathers no field text, and a field text stops at
// ZONE_FIELD_MAX bytes on a character boundary. Each such document gets
// one message.
#include "streams/zonefilter.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/charset_rec.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "streams/msgno.h"

namespace {

const int32_t kColour = 0x8000;

}  // namespace


static const char* zoneName(const TstrToken* t)
{
    return reinterpret_cast<const char*>(t->word[0]);
}


// One message a document, whichever bound it passes first.
static void zoneBoundPassed(GSV* gsv, ZoneState* z, int32_t bound)
{
    if (z->boundNoted)
        return;
    z->boundNoted = 1;
    MSG_post(gsv, MSG_CLASS_WARNING, MSG_ZONE_BOUND, bound);
}


// ---------------------------------------------------------------------
// Field texts.

// Bytes of text, at most room, that end on a character boundary.
static int32_t zoneWholeChars(GSV* gsv, const char* text, int32_t length, int32_t room)
{
    CharSet* cs = CS_contextCharSet(gsv);
    if (length <= room)
        return length;
    if (cs == nullptr)
        return room;
    CharCursor c;
    if (CS_cursorOpen(gsv, cs, &c, text, 0) != TS_OK)
        return 0;
    int32_t whole = 0;
    uint32_t code = 0;
    while ((int32_t)c.position < length) {
        if (CS_nextchar(cs, &c, &code) <= 0 || (int32_t)c.position > room)
            break;
        whole = (int32_t)c.position;
    }
    return whole;
}


void ZONE_addFieldText(GSV* gsv, ZoneState* z, const char* text, int32_t length)
{
    if (length <= 0 || z->fieldsOpen == 0)
        return;
    for (int32_t i = z->depth - 1; i >= 0; i--) {
        ZoneOpen* e = &z->stack[i];
        if (e->field == nullptr || e->fieldCut)
            continue;
        int32_t room = ZONE_FIELD_MAX - e->field->length;
        if (room <= 0)
            continue;
        int32_t n = zoneWholeChars(gsv, text, length, room);
        if (n < length) {
            zoneBoundPassed(gsv, z, ZONE_FIELD_MAX);
            e->fieldCut = 1;
        }
        int32_t want = e->field->length + n;
        e->field = ZTXT_appendBytes(gsv, e->field, text, n);
        if (e->field->length != want) {
            // a piece memory refused: the element gives no FIELD rather
            // than one with a gap
            ZTXT_free(gsv, e->field);
            e->field = nullptr;
            z->fieldsOpen--;
        }
    }
}


// ---------------------------------------------------------------------
// The element stack.

static bool zoneStackRoom(GSV* gsv, ZoneState* z)
{
    if (z->depth < z->capacity)
        return true;
    int32_t more = z->capacity * 2;
    void* p = HEAP_realloc_huge(gsv, gsv->heap0, z->stack, (uint32_t)(more * sizeof(ZoneOpen)),
                                kColour);
    if (p == nullptr)
        return false;
    z->stack = static_cast<ZoneOpen*>(p);
    z->capacity = more;
    return true;
}


// Where the set measures text without an entry of its own, ZONE_textDup
// measures as strlen does.
static inline bool zoneMeasuresBytes(GSV* gsv)
{
    CharSet* cs = CS_contextCharSet(gsv);
    return cs == nullptr || cs->slot[CS_SLOT_STRLEN].entry == nullptr;
}


// ZONE_textDup of the entry's name, of length bytes where known (else -1).
// Where the set measures bytes, the copy is made in the record its ZONE
// end will be queued in, zero-padded to a whole word.
static inline char* zoneNameCopy(GSV* gsv, ZoneState* z, ZoneOpen* e, const char* name,
                                 int32_t known)
{
    e->end = nullptr;
    if (!zoneMeasuresBytes(gsv))
        return ZONE_textDup(gsv, z, name);
    size_t length = known >= 0 ? (size_t)known : std::strlen(name);
    TstrToken* end = ZONE_recordWith(gsv, z, length < 8 ? 8 : (int32_t)length + 1);
    if (end == nullptr)
        return nullptr;
    e->end = end;
    char* copy = ZONE_recordText(end);
    const uint64_t zero = 0;
    std::memcpy(copy, &zero, sizeof zero);
    ZTXT_copyShort(copy, name, (int32_t)length);
    copy[length] = '\0';
    return copy;
}


// The row of the name copied into the entry's end record: the one the
// reader asked about for this tag when the copy's word is its key (a name
// of at most a word's bytes, zero-padded), else looked up.
static inline int32_t zoneEntryRow(GSV* gsv, ZoneState* z, const ZoneOpen* e, const char* name,
                                   int32_t known)
{
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && e->end != nullptr && z->askedKey != 0
        && (known >= 0 ? (size_t)known : std::strlen(name)) <= 8) {
        uint64_t key = 0;
        std::memcpy(&key, name, sizeof key);
        if (key == z->askedKey)
            return z->askedRow;
    }
    return ZONE_elementRow(gsv, z, name);
}


// The entry's name, in its end record or on its own.
static void zoneEntryFree(GSV* gsv, ZoneState* z, ZoneOpen* e)
{
    if (e->end != nullptr)
        ZONE_textFree(gsv, z, e->end);
    else
        ZONE_textFree(gsv, z, reinterpret_cast<void*>(e->token.word[0]));
}


// ZONE_pushElement in the caller: the emit side pushes every start tag,
// its name's length known where the reader copied it (else -1).
[[gnu::always_inline]] static inline int16_t zonePush(GSV* gsv, ZoneState* z,
                                                     const TstrToken* token, int32_t known)
{
    if (!zoneStackRoom(gsv, z))
        return -1;
    ZoneOpen* e = &z->stack[z->depth];
    e->token = *token;
    e->field = nullptr;
    e->fieldCut = 0;
    char* name = zoneNameCopy(gsv, z, e, zoneName(token), known);
    if (name == nullptr)
        return -1;
    e->token.word[0] = reinterpret_cast<uintptr_t>(name);
    int32_t i = zoneEntryRow(gsv, z, e, name, known);
    e->row = i >= 0 ? &z->elements[i] : nullptr;
    if (e->row != nullptr && e->row->field) {
        if (z->fieldsOpen >= ZONE_FIELDS_OPEN_MAX) {
            zoneBoundPassed(gsv, z, ZONE_FIELDS_OPEN_MAX);
        } else {
            e->field = ZTXT_new(gsv, ZONE_FIELD_FIRST);
            if (e->field == nullptr) {
                zoneEntryFree(gsv, z, e);
                return -1;
            }
            z->fieldsOpen++;
        }
    }
    z->depth++;
    return TS_OK;
}


int16_t ZONE_pushElement(GSV* gsv, ZoneState* z, const TstrToken* token)
{
    return zonePush(gsv, z, token, -1);
}


// The FIELD of a closing element: its text folded, every entity replaced.
static void zoneQueueElementField(GSV* gsv, ZoneState* z, ZoneOpen* e, char* name)
{
    char* text = ZTXT_dup(gsv, e->field);
    char* value = nullptr;
    if (text != nullptr) {
        ZONE_foldSpace(gsv, text);
        value = ZONE_decodedCopy(gsv, z, text, (int32_t)std::strlen(text), 1);
        ZONE_textFree(gsv, z, text);
    }
    ZONE_queueField(gsv, z, name, value);
}


static void zoneCloseTop(GSV* gsv, ZoneState* z)
{
    ZoneOpen* e = &z->stack[z->depth - 1];
    // The ZONE token takes the entry's name; the FIELD token gets its own.
    char* fieldName = e->field != nullptr ? ZONE_textDup(gsv, z, zoneName(&e->token)) : nullptr;
    TSTR_tokSetHalf(&e->token, 28, 1);
    if (e->end != nullptr) {
        *e->end = e->token;
        ZONE_queuePut(gsv, z, e->end);
    } else if (ZONE_queueToken(gsv, z, &e->token) != TS_OK) {
        ZONE_textFree(gsv, z, reinterpret_cast<void*>(e->token.word[0]));
    }
    if (e->field != nullptr) {
        zoneQueueElementField(gsv, z, e, fieldName);
        ZTXT_free(gsv, e->field);
        z->fieldsOpen--;
    }
    z->depth--;
}


// Equal bytes are equal case-blind too; an end tag mostly repeats its
// start tag's name.
static inline bool zoneSameName(const char* a, const char* b)
{
    for (;; a++, b++) {
        if (*a != *b)
            return false;
        if (*a == 0)
            return true;
    }
}


// The open element an end tag closes down to, -1 when none.
static int32_t zoneOpenNamed(GSV* gsv, const ZoneState* z, const char* endName)
{
    // most end tags close the element on top
    int32_t i = z->depth - 1;
    if (i >= 0 && zoneSameName(zoneName(&z->stack[i].token), endName))
        return i;
    Locale* loc = LOC_current(gsv);
    for (; i >= 0; i--)
        if (zoneSameName(zoneName(&z->stack[i].token), endName)
            || LOC_stricmp(loc, zoneName(&z->stack[i].token), endName) == 0)
            return i;
    return -1;
}


// ZONE_closeElements in the caller, for each end tag.
[[gnu::always_inline]] static inline void zoneClose(GSV* gsv, ZoneState* z, const char* endName)
{
    int32_t from = 0;
    if (endName != nullptr) {
        // the element on top, mostly, found without the call
        from = z->depth - 1;
        if (from < 0 || !zoneSameName(zoneName(&z->stack[from].token), endName))
            from = zoneOpenNamed(gsv, z, endName);
        if (from < 0)
            return;
    }
    while (z->depth > from)
        zoneCloseTop(gsv, z);
}


int16_t ZONE_closeElements(GSV* gsv, ZoneState* z, const char* endName)
{
    zoneClose(gsv, z, endName);
    return TS_OK;
}


void ZONE_dropElements(GSV* gsv, ZoneState* z)
{
    for (; z->depth > 0; z->depth--) {
        ZoneOpen* e = &z->stack[z->depth - 1];
        zoneEntryFree(gsv, z, e);
        ZTXT_free(gsv, e->field);
    }
    z->fieldsOpen = 0;
}


// ---------------------------------------------------------------------
// Attributes.

// " name=raw " (or " raw " without a name) joins the field texts whole or
// not at all.
static void zoneAttrFieldText(GSV* gsv, ZoneState* z, const char* name, const char* raw)
{
    if (z->fieldsOpen == 0)
        return;
    CharSet* cs = CS_contextCharSet(gsv);
    int64_t nameLen = name != nullptr ? CS_strlen(cs, name) : 0;
    int64_t rawLen = CS_strlen(cs, raw);
    int64_t total = rawLen + 2 + (name != nullptr ? nameLen + 1 : 0);
    if (total > INT32_MAX / 2)
        return;
    char small[256];
    char* t = small;
    if (total >= (int64_t)sizeof small) {
        t = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)total + 1, kColour));
        if (t == nullptr)
            return;
    }
    char* p = t;
    *p++ = ' ';
    if (name != nullptr) {
        std::memcpy(p, name, (size_t)nameLen);
        p += nameLen;
        *p++ = '=';
    }
    std::memcpy(p, raw, (size_t)rawLen);
    p += rawLen;
    *p++ = ' ';
    *p = 0;
    ZONE_addFieldText(gsv, z, t, (int32_t)total);
    if (t != small)
        ZONE_textFree(gsv, z, t);
}


static void zoneQueueAttribute(GSV* gsv, ZoneState* z, char* name, const char* raw)
{
    char* value = ZONE_decodedCopy(gsv, z, raw, (int32_t)std::strlen(raw), 1);
    if (value == nullptr) {
        ZONE_textFree(gsv, z, name);
        return;
    }
    uintptr_t length = (uintptr_t)(int32_t)std::strlen(value);
    if (ZONE_queueNew(gsv, z, TSTR_TOK_ATTRIBUTE, nullptr, 0, reinterpret_cast<uintptr_t>(name), 0,
                      length, reinterpret_cast<uintptr_t>(value))
        != TS_OK) {
        ZONE_textFree(gsv, z, name);
        ZONE_textFree(gsv, z, value);
    }
}


static bool zoneItemNamed(GSV* gsv, const ZoneAttrList* attrs, const char* name)
{
    Locale* loc = LOC_current(gsv);
    for (int32_t i = 0; i < attrs->count; i++)
        if (attrs->items[i].name != nullptr && LOC_stricmp(loc, attrs->items[i].name, name) == 0)
            return true;
    return false;
}


// Defaults come with the element's definitions, whatever the questions
// about ignoring say.
static void zoneEmitDefaults(GSV* gsv, ZoneState* z, int32_t row, const ZoneAttrList* attrs)
{
    // most rows define no attributes at all
    if (row < 0 || z->elements[row].attrs == nullptr)
        return;
    for (ZoneAttrDef* d = ZONE_attrDefNextDefault(gsv, z->elements[row].attrs); d != nullptr;
         d = ZONE_attrDefNextDefault(gsv, d->next)) {
        if (zoneItemNamed(gsv, attrs, d->name))
            continue;
        zoneQueueAttribute(gsv, z, ZONE_textDup(gsv, z, d->name), d->defaultValue);
        if (ZONE_attrInFieldAt(gsv, z, row, d->name))
            zoneAttrFieldText(gsv, z, d->name, d->defaultValue);
    }
}


// Decoding can change a text of a single-byte set (or of no set) only
// where it holds a reference.
static inline bool zoneSetDecodes(GSV* gsv)
{
    CharSet* cs = CS_contextCharSet(gsv);
    return cs != nullptr && cs->type != CS_TYPE_SINGLE && cs->type != CS_TYPE_SINGLE1;
}


// An ATTRIBUTE token as zoneQueueAttribute queues it, the value copied
// as it is where decoding could not change it.
static void zoneQueueValue(GSV* gsv, ZoneState* z, char* name, const char* raw, bool setDecodes)
{
    size_t n = std::strlen(raw);
    if (setDecodes || std::memchr(raw, '&', n) != nullptr) {
        zoneQueueAttribute(gsv, z, name, raw);
        return;
    }
    char* value = ZONE_textCopyOf(gsv, z, raw, (int32_t)n);
    if (value == nullptr) {
        ZONE_textFree(gsv, z, name);
        return;
    }
    if (ZONE_queueNew(gsv, z, TSTR_TOK_ATTRIBUTE, nullptr, 0, reinterpret_cast<uintptr_t>(name), 0,
                      (uintptr_t)(int32_t)n, reinterpret_cast<uintptr_t>(value))
        != TS_OK) {
        ZONE_textFree(gsv, z, name);
        ZONE_textFree(gsv, z, value);
    }
}


// ZONE_upperName through the byte table, in a block the name fills.
static char* zoneUpperCopy(GSV* gsv, ZoneState* z, const uint8_t* upper, const char* name)
{
    int32_t length = (int32_t)std::strlen(name);
    char* copy = ZONE_textTake(gsv, z, length + 1);
    if (copy == nullptr)
        return nullptr;
    for (int32_t i = 0; i < length; i++)
        copy[i] = (char)upper[(uint8_t)name[i]];
    copy[length] = '\0';
    return copy;
}


// zoneUpperCopy and zoneQueueValue of a value decoding leaves as it is,
// name and value in the token record's block; false when that block
// cannot be had (nothing is then queued).
static bool zoneQueueWhole(GSV* gsv, ZoneState* z, const uint8_t* upper, const char* name,
                           const char* raw)
{
    size_t nameLength = std::strlen(name);
    // its length and whether it holds a reference, in one pass
    const char* stop = strchrnul(raw, '&');
    size_t n = (size_t)(stop - raw);
    if (*stop != '\0' || nameLength + n > INT32_MAX / 4)
        return false;
    TstrToken* t = ZONE_recordWith(gsv, z, (int32_t)(nameLength + n + 2));
    if (t == nullptr)
        return false;
    char* copy = ZONE_recordText(t);
    for (size_t i = 0; i < nameLength; i++)
        copy[i] = (char)upper[(uint8_t)name[i]];
    copy[nameLength] = '\0';
    char* value = copy + nameLength + 1;
    ZTXT_copyShort(value, raw, (int32_t)n + 1);
    ZONE_tokenSet(z, t, TSTR_TOK_ATTRIBUTE, nullptr, 0, reinterpret_cast<uintptr_t>(copy), 0,
                  (uintptr_t)(int32_t)n, reinterpret_cast<uintptr_t>(value));
    ZONE_queuePut(gsv, z, t);
    return true;
}


// ZONE_upperBytes: as the reader's last look at the locale found it while
// the locale and set are the ones it looked at (the reader's own case),
// else asked.
static inline const uint8_t* zoneUpperBytes(GSV* gsv, const ZoneMarkup* m)
{
    if (m->readyLoc != nullptr && m->readyLoc == LOC_current(gsv)
        && m->readyCs == CS_contextCharSet(gsv))
        return m->upperNow;
    return ZONE_upperBytes(gsv, m);
}


// The attributes of an element without definitions (or not in the
// table): the questions answer alike for each, asked once.
static void zoneEmitUndefined(GSV* gsv, ZoneState* z, int32_t row, const ZoneAttrList* attrs)
{
    if (ZONE_undefinedIgnoredAt(z, row))
        return;
    bool inField = ZONE_undefinedInFieldAt(z, row) != 0;
    const uint8_t* upper = zoneUpperBytes(gsv, &z->markup);
    bool setDecodes = zoneSetDecodes(gsv);
    for (int32_t i = 0; i < attrs->count; i++) {
        const ZoneAttr* a = &attrs->items[i];
        if (a->name != nullptr && upper != nullptr && !setDecodes
            && zoneQueueWhole(gsv, z, upper, a->name, a->value)) {
            if (inField)
                zoneAttrFieldText(gsv, z, a->name, a->value);
            continue;
        }
        char* name = nullptr;
        if (a->name != nullptr) {
            name = upper != nullptr ? zoneUpperCopy(gsv, z, upper, a->name)
                                    : ZONE_upperName(gsv, z, a->name);
            if (name == nullptr)
                continue;
        }
        zoneQueueValue(gsv, z, name, a->value, setDecodes);
        if (inField)
            zoneAttrFieldText(gsv, z, a->name, a->value);
    }
}


// Each attribute asked about by name, as the definitions may answer.
static void zoneEmitDefined(GSV* gsv, ZoneState* z, int32_t row, const ZoneAttrList* attrs)
{
    for (int32_t i = 0; i < attrs->count; i++) {
        const ZoneAttr* a = &attrs->items[i];
        if (ZONE_attrIgnoredAt(gsv, z, row, a->name))
            continue;
        char* name = nullptr;
        if (a->name != nullptr && (name = ZONE_upperName(gsv, z, a->name)) == nullptr)
            continue;
        zoneQueueAttribute(gsv, z, name, a->value);
        if (ZONE_attrInFieldAt(gsv, z, row, a->name))
            zoneAttrFieldText(gsv, z, a->name, a->value);
    }
}


// The attributes of an element whose row is known.
static int16_t zoneEmitAttributesAt(GSV* gsv, ZoneState* z, int32_t row, ZoneAttrList* attrs)
{
    if (attrs->count > 0) {
        if (row < 0 || z->elements[row].attrs == nullptr)
            zoneEmitUndefined(gsv, z, row, attrs);
        else
            zoneEmitDefined(gsv, z, row, attrs);
    }
    zoneEmitDefaults(gsv, z, row, attrs);
    ZONE_attrsClear(gsv, attrs);
    return TS_OK;
}


int16_t ZONE_emitAttributes(GSV* gsv, ZoneState* z, const char* element, ZoneAttrList* attrs)
{
    if (attrs == nullptr)
        return TS_OK;
    return zoneEmitAttributesAt(gsv, z, ZONE_elementRow(gsv, z, element), attrs);
}


// ---------------------------------------------------------------------
// Emitting.

// The tag's MARKUP, in the spare block (an end tag's name copy, which it
// mostly fits) or in one of its own.
static void zoneQueueMarkup(GSV* gsv, ZoneState* z, TstrToken* spare)
{
    // the tag as written where the reader points to it, else the markup text
    const char* from = z->markup.written;
    int32_t length = z->markup.writtenLength;
    if (from == nullptr) {
        from = z->markup.text->text;
        length = z->markup.text->length;
    }
    TstrToken* t = spare;
    if (t == nullptr || ZONE_poolRoom(&z->pool, t) < (int32_t)sizeof(TstrToken) + length + 1) {
        if (t != nullptr)
            ZONE_textFree(gsv, z, t);
        t = ZONE_recordWith(gsv, z, length + 1);
        if (t == nullptr)
            return;
    }
    char* text = ZONE_recordText(t);
    std::memcpy(text, from, (size_t)length);
    text[length] = '\0';
    ZONE_tokenSet(z, t, TSTR_TOK_MARKUP, text, length, 0, 0, 0, 0);
    ZONE_queuePut(gsv, z, t);
}


// ZONE_needsDecoding of a text of length bytes: no '&' in them and a NUL
// after them is no '&' before the first NUL.
static inline bool zoneChunkDecodes(GSV* gsv, const char* raw, int32_t length)
{
    if (length >= 0 && raw[length] == '\0' && std::memchr(raw, '&', (size_t)length) == nullptr)
        return zoneSetDecodes(gsv);
    return ZONE_needsDecoding(gsv, raw);
}


// The token queued in the record in front of its text, a copy of the
// reader's (or in a record of its own without one).
static inline void zoneQueueInCopy(GSV* gsv, ZoneState* z, const TstrToken* t, char* text)
{
    if (text == nullptr) {
        ZONE_queueToken(gsv, z, t);
        return;
    }
    TstrToken* r = ZONE_textRecord(text);
    *r = *t;
    ZONE_queuePut(gsv, z, r);
}


// The token of the decoded text queued in a record of its own, taken
// before the raw text's block goes back (a decoded text never takes the
// raw one's place); false, nothing done, when that record cannot be had.
static bool zoneQueueDecoded(GSV* gsv, ZoneState* z, TstrToken* t, const ZoneText* d)
{
    int32_t length = (int32_t)std::strlen(d->text);
    TstrToken* r = ZONE_recordWith(gsv, z, length + 1);
    if (r == nullptr)
        return false;
    char* text = ZONE_recordText(r);
    std::memcpy(text, d->text, (size_t)length + 1);
    t->text = text;
    t->length = length;
    t->word[0] = (uintptr_t)length;
    t->word[1] = reinterpret_cast<uintptr_t>(text);
    *r = *t;
    ZONE_queuePut(gsv, z, r);
    return true;
}


[[gnu::noinline]] static int16_t zoneEmitChunk(GSV* gsv, ZoneState* z, TstrToken* t)
{
    char* raw = reinterpret_cast<char*>(t->word[1]);
    int32_t length = (int32_t)t->word[0];
    if (raw == nullptr) {
        raw = t->text;
        length = t->length;
    }
    if (z->fieldsOpen != 0)
        ZONE_addFieldText(gsv, z, raw, length);
    // a text that fails to decode, or whose decoded copy cannot be had,
    // goes on as it was
    if (raw != nullptr && zoneChunkDecodes(gsv, raw, length))
        if (const ZoneText* d = ZONE_decoded(gsv, z, raw, 0))
            if (zoneQueueDecoded(gsv, z, t, d)) {
                ZONE_copyFree(gsv, z, raw);
                return TS_OK;
            }
    t->text = raw;
    t->length = length;
    t->word[0] = (uintptr_t)length;
    t->word[1] = reinterpret_cast<uintptr_t>(raw);
    zoneQueueInCopy(gsv, z, t, raw);
    return TS_OK;
}


// A start tag past the stack's bound is kept as markup alone, and its end
// tag is taken as closing it.
static int16_t zoneEmitStart(GSV* gsv, ZoneState* z, TstrToken* t, ZoneAttrList* attrs)
{
    char* name = reinterpret_cast<char*>(t->word[0]);
    if (z->depth >= ZONE_STACK_MAX) {
        zoneBoundPassed(gsv, z, ZONE_STACK_MAX);
        z->overflow++;
        ZONE_copyFree(gsv, z, name);
        if (attrs != nullptr)
            ZONE_attrsClear(gsv, attrs);
        return TS_OK;
    }
    // the reader's copy of the name keeps its length in front of it
    if (zonePush(gsv, z, t, name != nullptr ? ZONE_copyLength(name) : -1) != TS_OK) {
        ZONE_copyFree(gsv, z, name);
        if (attrs != nullptr)
            ZONE_attrsClear(gsv, attrs);
        return TS_FAIL;
    }
    zoneQueueInCopy(gsv, z, t, name);
    if (attrs == nullptr)
        return TS_OK;
    const ZoneElement* row = z->stack[z->depth - 1].row;
    return zoneEmitAttributesAt(gsv, z, row != nullptr ? (int32_t)(row - z->elements) : -1, attrs);
}


// The block of the end tag's name copy is handed back for its MARKUP.
static TstrToken* zoneEmitEnd(GSV* gsv, ZoneState* z, TstrToken* t)
{
    char* name = reinterpret_cast<char*>(t->word[0]);
    if (z->overflow > 0)
        z->overflow--;
    else if (name != nullptr)
        zoneClose(gsv, z, name);
    return name != nullptr ? ZONE_textRecord(name) : nullptr;
}


// A ZONE begin or end with its MARKUP. The row the reader asked about
// serves the push; it is forgotten after it.
[[gnu::noinline]] static int16_t zoneEmitTag(GSV* gsv, ZoneState* z, TstrToken* t,
                                             ZoneAttrList* attrs)
{
    int16_t st = TS_OK;
    TstrToken* spare = nullptr;
    if (TSTR_tokHalf(t, 28) != 0)
        spare = zoneEmitEnd(gsv, z, t);
    else
        st = zoneEmitStart(gsv, z, t, attrs);
    zoneQueueMarkup(gsv, z, spare);
    z->askedKey = 0;
    return st;
}


[[gnu::noinline]] static int16_t zoneEmitOther(GSV* gsv, ZoneState* z, TstrToken* t)
{
    if (t->type == TSTR_TOK_END) {
        ZONE_closeElements(gsv, z, nullptr);
        return ZONE_queueToken(gsv, z, t);
    }
    // anything else the reader hands on as it is
    if (ZONE_queueToken(gsv, z, t) != TS_OK) {
        ZONE_copyFree(gsv, z, t->text);
        return TS_FAIL;
    }
    return TS_OK;
}


[[gnu::noinline]] static int16_t zonePutSlow(GSV* gsv, ZoneState* z, TstrToken* r)
{
    return ZONE_queuePut(gsv, z, r);
}


// Each kind in a step of its own, so that the most common, the reader's
// MARKUP queued in the block of its text, goes with no frame at all.
int16_t ZONE_emit(GSV* gsv, ZoneState* z, TstrToken* t, ZoneAttrList* attrs)
{
    switch (t->type) {
    case TSTR_TOK_ZONE:
        return zoneEmitTag(gsv, z, t, attrs);
    case TSTR_TOK_CHUNK:
        z->askedKey = 0;
        return zoneEmitChunk(gsv, z, t);
    case TSTR_TOK_MARKUP:
        z->askedKey = 0;
        if (t->text != nullptr) {
            TstrToken* r = ZONE_textRecord(t->text);
            *r = *t;
            if (!TstrQueuePutFirst(z->stream->queue, r))
                return zonePutSlow(gsv, z, r);
            return TS_OK;
        }
        return zoneEmitOther(gsv, z, t);
    default:
        z->askedKey = 0;
        return zoneEmitOther(gsv, z, t);
    }
}
