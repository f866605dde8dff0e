// The zone filter, built-in filter "zone" of the filter factory: it reads
// a document's text from upstream and hands on text (CHUNK), markup
// (MARKUP), elements and headers (ZONE), attributes (ATTRIBUTE) and the
// text of field elements and headers (FIELD), with entities decoded.
// Mail and news headers are read by the header reader here; markup by the
// markup reader, which hands each token it builds to ZONE_emit.
//
// What is recognised comes from a built-in mode ("html", "email", "news",
// "traffic") or from a "style.zon" file ("config").
#pragma once

#include <cstring>

#include "kernel/base.h"
#include "streams/tstr.h"
#include "streams/tqueue.h"
#include "streams/tstrflt.h"
#include "streams/zone.h"
#include "streams/zone_markup.h"

extern "C" {

// One open element.
struct ZoneOpen {
    TstrToken          token;     // its ZONE begin token; the name is the entry's
    const ZoneElement* row;       // NULL: not in the element table
    ZoneText*          field;     // its field text, or NULL
    TstrToken*         end;       // the record of its ZONE end, holding the name; or NULL
    uint8_t            fieldCut;  // its field text was cut: nothing joins it after the gap
};

// The element rows of the names met, by their exact bytes: a name equal
// byte for byte has the same row as under the case-blind walk, so that
// the table is walked once for each distinct tag name. The rows are
// forgotten when the table, the locale or its set changes, and when the
// slots fill.
enum : int32_t {
    ZONE_ROW_SLOTS = 256,  // a power of two
    ZONE_ROW_NAME  = 32,   // longer names are looked up by the walk
};

// Names of at most eight bytes are known by those bytes as one word,
// zero-padded: equal words are equal names.
enum : int32_t {
    ZONE_SHORT_SLOTS = 256,  // a power of two
    ZONE_SHORT_NAME  = 8,
};

struct ZoneRowShort {
    uint64_t key;   // 0: the slot is empty
    int32_t  row;   // -1: not in the table
};

struct ZoneRowCache {
    uint32_t hash;
    int32_t  row;                 // -1: not in the table
    uint8_t  length;              // 0: the slot is empty
    char     name[ZONE_ROW_NAME];
};

// Text blocks and token records of the filter's own tokens, carved from
// one arena by size class, page by page, and kept on a free list of their
// class when given up. A block is the pool's when its address lies in the
// arena; every other block is the heap's. The page classes start afresh
// when no block is out.
enum : int32_t {
    ZONE_POOL_TEXTS   = 6,     // 16, 32, 64, 128, 256 and 512 bytes
    ZONE_POOL_RECORD  = 6,     // the class of token records
    ZONE_POOL_CLASSES = 7,
    ZONE_POOL_LARGEST = 512,
    ZONE_POOL_PAGE    = 4096,
    ZONE_POOL_PAGES   = 32,
};

struct ZoneTextPool {
    char*   arena;                       // ZONE_POOL_PAGES pages, or NULL until needed
    void*   free[ZONE_POOL_CLASSES];     // chained through their first word
    char*   next[ZONE_POOL_CLASSES];     // the rest of the class's last page
    char*   end[ZONE_POOL_CLASSES];
    int32_t liveCount;                   // blocks handed out
    int32_t pagesUsed;
    uint8_t pageClass[ZONE_POOL_PAGES];
};

struct ZoneState {
    Tstr*             stream;      // the filter itself: tokens go to its own queue
    ZoneText*         lookahead;   // the line read after a header line
    ZoneOpen*         stack;
    int32_t           depth;
    int32_t           capacity;
    ZoneElement*      elements;    // or NULL
    const ZoneEntity* entities;    // or NULL
    ZoneHeader*       headers;     // or NULL
    uint8_t           headerMode;  // for the current document
    uint8_t           headerModeStart;
    uint8_t           allHeaders;  // a "header" row named "*"
    uint8_t           allElements; // an "element" row named "*"
    uint8_t           htmlMode;    // read only by the dump
    uint8_t           tablesOwned; // read from a file: freed with the filter
    uint8_t           keepAttributes;
    uint8_t           boundNoted;  // a bound was passed in this document
    int32_t           raw;         // the raw flag of the current request
    int32_t           fieldsOpen;  // open elements that gather a field text
    int32_t           overflow;    // start tags not pushed since the stack was full
    ZoneRowShort      shortRows[ZONE_SHORT_SLOTS];
    ZoneRowCache      rows[ZONE_ROW_SLOTS];
    int32_t           rowsUsed;
    const ZoneRowCache* rowLast;   // the row found last, or NULL
    uint64_t          askedKey;    // the short name the reader asked about last, until
    int32_t           askedRow;    // the emit: its row; 0 when none
    const void*       rowsTable;   // the table, locale and set the rows were found under
    const void*       rowsLocale;
    const void*       rowsSet;
    ZoneTextPool      pool;
    ZoneText*         decoded;     // what ZONE_decoded leaves, or NULL until needed
    ZoneEntityIndex   entityIndex; // of the entities, built when first asked
    ZoneReader        reader;
    ZoneMarkup        markup;      // lexeme and markup text buffers, markup state, markup on
};

// Bounds on what one document may make the filter hold.
enum : int32_t {
    ZONE_BUFFER           = 4096,   // the three buffers
    ZONE_FIELD_FIRST      = 240,    // a field text's buffer at first: most are short
    ZONE_STACK_FIRST      = 128,
    ZONE_STACK_MAX        = 1024,   // open elements; deeper ones pass as markup
    ZONE_FIELDS_OPEN_MAX  = 32,     // open elements gathering a field text
    ZONE_FIELD_MAX        = 32000,  // bytes of one field text
    ZONE_HTML_ROWS        = 81,
    ZONE_EMAIL_ROWS       = 7,
    ZONE_NEWS_ROWS        = 8,
};

// The built-in tables, each ending with its NULL row. The filter's
// tables are never written through these.
extern ZoneElement ZONE_htmlElements[ZONE_HTML_ROWS + 1];
extern ZoneHeader  ZONE_emailHeaders[ZONE_EMAIL_ROWS + 1];
extern ZoneHeader  ZONE_newsHeaders[ZONE_NEWS_ROWS + 1];

// The factory's constructor and the stream operations it installs.
int16_t TstrFltZoneNew(TstrFilter* filter);
int16_t TstrFltZoneService(Tstr* stream, TstrRequest* request);
int16_t TstrFltZoneClose(Tstr* stream);
int16_t TstrFltZoneTokenFree(Tstr* stream, TstrToken* token);
int16_t TstrFltZoneFill(Tstr* stream);

ZoneState* ZONE_state(Tstr* stream);

// The configuration tables.
int16_t ZONE_readSpec(GSV* gsv, const char* fileName, ZoneState* state);
int16_t ZONE_dumpSpec(GSV* gsv, ZoneState* state);
void    ZONE_freeSpec(GSV* gsv, ZoneState* state);

// The header reader.
int16_t ZONE_headerFill(GSV* gsv, ZoneState* state);
int16_t ZONE_readHeaderLine(GSV* gsv, ZoneState* state);

// The markup reader's way out: each token it builds, with the tag's
// attributes; 0, or -2 when an element cannot be pushed.
int16_t ZONE_emit(GSV* gsv, ZoneState* state, TstrToken* token, ZoneAttrList* attrs);
int16_t ZONE_emitAttributes(GSV* gsv, ZoneState* state, const char* element,
                            ZoneAttrList* attrs);
// Close down to the open element of that name, or every one for NULL.
int16_t ZONE_closeElements(GSV* gsv, ZoneState* state, const char* endName);
// Forget the open elements without a token: the document was left.
void    ZONE_dropElements(GSV* gsv, ZoneState* state);
int16_t ZONE_pushElement(GSV* gsv, ZoneState* state, const TstrToken* token);
void    ZONE_addFieldText(GSV* gsv, ZoneState* state, const char* text, int32_t length);

// A text block of at least size bytes for a token of the filter, from
// the pool when it is small; NULL when memory is short. Such a block, and
// any other text a token of the filter holds, is given up through
// ZONE_textFree (state may be NULL: the heap takes it).
char*   ZONE_textAlloc(GSV* gsv, ZoneState* state, int32_t size);
// A token record of the pool, or of the heap when the arena is used up;
// given up through ZONE_textFree. NULL when memory is short.
TstrToken* ZONE_record(GSV* gsv, ZoneState* state);
char*   ZONE_textDup(GSV* gsv, ZoneState* state, const char* text);
// The reader's copies (the textDup of its ops): a NUL-terminated copy of
// length bytes placed just past the room of a token record, in one block
// that the token made of it takes whole (ZONE_textRecord); NULL when
// memory is short. Such a text is given up through ZONE_textFree of its
// record.
char*   ZONE_textCopy(GSV* gsv, ZoneState* state, const char* bytes, int32_t length);
void    ZONE_textFree(GSV* gsv, ZoneState* state, void* text);

// Helpers of the emit side: a FIELD token queued (false when memory is
// short; both texts are taken over), and a heap copy of n bytes with
// entities decoded (the bytes as they were when decoding fails).
bool    ZONE_queueField(GSV* gsv, ZoneState* state, char* name, char* value);
char*   ZONE_decodedCopy(GSV* gsv, ZoneState* state, const char* text, int32_t n,
                         int16_t replaceAll);
// The text with entities decoded, in the filter's own buffer until the
// next decoding; NULL when memory is short.
const ZoneText* ZONE_decoded(GSV* gsv, ZoneState* state, const char* text, int16_t replaceAll);
// Whether decoding could change the text: it holds a reference, or the
// set is multibyte.
bool    ZONE_needsDecoding(GSV* gsv, const char* text);

// The element table's row of the name (case-blind), -1 when none.
int32_t ZONE_elementRow(GSV* gsv, ZoneState* state, const char* name);
// Forget the rows found: the element table changed.
void    ZONE_rowsForget(ZoneState* state);
// The attribute name upper-cased in a text block of 2n+1 bytes (n its
// length), zeroed past the name; NULL when memory is short.
char*   ZONE_upperName(GSV* gsv, ZoneState* state, const char* name);

// Table questions.
int16_t ZONE_isHeader(GSV* gsv, const ZoneState* state, const char* name);
int16_t ZONE_headerField(GSV* gsv, const ZoneState* state, const char* name);
int16_t ZONE_elementIgnored(GSV* gsv, ZoneState* state, const char* element);
int16_t ZONE_attrIgnored(GSV* gsv, ZoneState* state, const char* element,
                         const char* attr);
int16_t ZONE_attrInField(GSV* gsv, ZoneState* state, const char* element,
                         const char* attr);
// The same for the element table's row of the element (-1: none).
int16_t ZONE_attrIgnoredAt(GSV* gsv, const ZoneState* state, int32_t row, const char* attr);
int16_t ZONE_attrInFieldAt(GSV* gsv, const ZoneState* state, int32_t row, const char* attr);

// The same for an attribute the row does not define (or a NULL name), in
// the caller: the emit side asks once a tag.
static inline int16_t ZONE_undefinedIgnoredAt(const ZoneState* state, int32_t i)
{
    if (i < 0)
        return state->keepAttributes && state->allElements ? 0 : 1;
    const ZoneElement* row = &state->elements[i];
    if (row->ignore)
        return 1;
    if (row->keepAttrs < 0)
        return state->keepAttributes ? 0 : 1;
    return row->keepAttrs == 0 ? 1 : 0;
}


static inline int16_t ZONE_undefinedInFieldAt(const ZoneState* state, int32_t i)
{
    if (i < 0)
        return 0;
    int32_t field = state->elements[i].attrField;
    return field > 0 ? (int16_t)1 : (int16_t)0;
}


// ---------------------------------------------------------------------
// The pool in the caller, for the emit side's per-token steps: a block
// comes off its class's free list here, and only an empty list costs the
// call that carves a page or asks the heap.

static inline int32_t ZONE_poolClass(int32_t size)
{
    return size <= 16 ? 0 : 28 - __builtin_clz((uint32_t)size - 1);
}


static constexpr int32_t ZONE_poolClassBytes(int32_t cls)
{
    return cls == ZONE_POOL_RECORD ? (int32_t)((sizeof(TstrToken) + 15) & ~(size_t)15)
                                   : 16 << cls;
}


// Bytes of a block from its start: its class's where the arena holds it,
// 0 for a block of the heap (its size is not known here).
static inline int32_t ZONE_poolRoom(const ZoneTextPool* p, const void* block)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(p->arena);
    if (p->arena == nullptr || at >= (uintptr_t)ZONE_POOL_PAGES * ZONE_POOL_PAGE)
        return 0;
    return ZONE_poolClassBytes(p->pageClass[at / ZONE_POOL_PAGE]);
}


static inline void* ZONE_poolTake(ZoneTextPool* p, int32_t cls)
{
    void* block = p->free[cls];
    if (block != nullptr) {
        std::memcpy(&p->free[cls], block, sizeof block);
        p->liveCount++;
    }
    return block;
}


// ZONE_textAlloc in the caller.
static inline char* ZONE_textTake(GSV* gsv, ZoneState* state, int32_t size)
{
    if (size <= ZONE_POOL_LARGEST)
        if (void* block = ZONE_poolTake(&state->pool, ZONE_poolClass(size)))
            return static_cast<char*>(block);
    return ZONE_textAlloc(gsv, state, size);
}


// ZONE_textCopy in the caller, for a length known to be sound.
static inline char* ZONE_textCopyOf(GSV* gsv, ZoneState* state, const char* bytes,
                                    int32_t length)
{
    char* copy = ZONE_textTake(gsv, state, length + 1);
    if (copy != nullptr) {
        std::memcpy(copy, bytes, (size_t)length);
        copy[length] = '\0';
    }
    return copy;
}


// ZONE_record in the caller.
static inline TstrToken* ZONE_recordTake(GSV* gsv, ZoneState* state)
{
    if (void* block = ZONE_poolTake(&state->pool, ZONE_POOL_RECORD))
        return static_cast<TstrToken*>(block);
    return ZONE_record(gsv, state);
}


static inline int16_t ZONE_queuePut(GSV* gsv, ZoneState* state, TstrToken* t)
{
    if (TstrQueuePutInline(state->stream->queue, t) == TS_OK)
        return TS_OK;
    ZONE_textFree(gsv, state, t);
    return TS_FAIL;
}


// A copy of the token on the filter's own queue, in a record of the pool;
// the copy takes over the texts. Status 0, or -2 (the texts are then
// still the caller's).
static inline int16_t ZONE_queueToken(GSV* gsv, ZoneState* state, const TstrToken* token)
{
    TstrToken* t = ZONE_recordTake(gsv, state);
    if (t == nullptr)
        return TS_FAIL;
    *t = *token;
    return ZONE_queuePut(gsv, state, t);
}


// Every field of a token of the filter made here.
static inline void ZONE_tokenSet(ZoneState* state, TstrToken* t, int16_t type, char* text,
                                 int32_t length, uintptr_t word0, uintptr_t word1,
                                 uintptr_t word2, uintptr_t word3)
{
    t->owner = state->stream;
    t->sampleGuard = 0;
    t->text = text;
    t->length = length;
    t->reserved = 0;
    t->flags = type == TSTR_TOK_FIELD ? (uint8_t)TSTR_FLAG_FIELD : (uint8_t)0;
    t->reserved2 = 0;
    t->type = type;
    t->word[0] = word0;
    t->word[1] = word1;
    t->word[2] = word2;
    t->word[3] = word3;
}


// The same for a token of the filter made here, every field given.
static inline int16_t ZONE_queueNew(GSV* gsv, ZoneState* state, int16_t type, char* text,
                                    int32_t length, uintptr_t word0, uintptr_t word1,
                                    uintptr_t word2, uintptr_t word3)
{
    TstrToken* t = ZONE_recordTake(gsv, state);
    if (t == nullptr)
        return TS_FAIL;
    ZONE_tokenSet(state, t, type, text, length, word0, word1, word2, word3);
    return ZONE_queuePut(gsv, state, t);
}


// A token record with room for size bytes after it, in one block: texts
// placed there go with the record (TokenFree knows them by their place).
// NULL when memory is short or size is unsound.
static inline TstrToken* ZONE_recordWith(GSV* gsv, ZoneState* state, int32_t size)
{
    if (size < 0 || size > INT32_MAX / 2)
        return nullptr;
    return reinterpret_cast<TstrToken*>(
        ZONE_textTake(gsv, state, (int32_t)sizeof(TstrToken) + size));
}


static inline char* ZONE_recordText(TstrToken* t)
{
    return reinterpret_cast<char*>(t + 1);
}


// The record in front of a text of ZONE_textCopy.
static inline TstrToken* ZONE_textRecord(void* text)
{
    return reinterpret_cast<TstrToken*>(text) - 1;
}


// The length a text of ZONE_textCopy was copied with, kept in its record's
// room until a token is written there.
static inline int32_t ZONE_copyLength(const char* text)
{
    return (reinterpret_cast<const TstrToken*>(text) - 1)->length;
}


// A text of ZONE_textCopy given up, or NULL.
static inline void ZONE_copyFree(GSV* gsv, ZoneState* state, void* text)
{
    if (text != nullptr)
        ZONE_textFree(gsv, state, ZONE_textRecord(text));
}

}  // extern "C"
