// Zone-filter support: the tools the zone filter and its markup reader are
// built on. Growable text buffers, the entity tables and their decoder,
// numeric character references (shared with the module's META filter),
// quote stripping, white-space folding, header names, attribute
// definitions and the attribute list of one tag, token helpers, and the
// character and line reader that pulls document text out of the stream
// upstream of the zone filter.
//
// Texts go through the CharSet of the locale in force; memory is huge
// blocks of the context's main heap (colour 0x8000), freed with
// HEAP_free_huge.
#pragma once

#include "kernel/base.h"
#include "kernel/cursor.h"
#include "streams/tstr.h"
#include "streams/tstr_token.h"

struct CharSet;

extern "C" {

// ---------------------------------------------------------------------
// Text buffers: one heap block, the two header words, the text and 4
// spare bytes. An operation that may grow a buffer hands back the buffer
// to use afterwards (it may have moved); when the block cannot grow the
// buffer is handed back as it was and nothing is written.

struct ZoneText {
    int32_t capacity;  // bytes of text it may hold
    int32_t length;    // bytes held, the NUL not counted
    char    text[];    // NUL-terminated after length bytes, then spare bytes
};

enum : int32_t {
    ZTXT_DEFAULT   = 4096,
    ZTXT_SHRINK_TO = 24576,
};

ZoneText* ZTXT_new(GSV* gsv, int32_t capacity);
void      ZTXT_free(GSV* gsv, ZoneText* buf);
ZoneText* ZTXT_reserve(GSV* gsv, ZoneText* buf, int32_t needed);
char*     ZTXT_dup(GSV* gsv, const ZoneText* buf);
// A heap copy of n bytes, NUL-terminated; NULL when memory is short.
char*     ZTXT_dupBytes(GSV* gsv, const char* bytes, int32_t n);
ZoneText* ZTXT_shrink(GSV* gsv, ZoneText* buf);
ZoneText* ZTXT_setText(GSV* gsv, ZoneText* buf, const char* text);
ZoneText* ZTXT_setBytes(GSV* gsv, ZoneText* buf, const char* text, int32_t n);
ZoneText* ZTXT_appendText(GSV* gsv, ZoneText* buf, const char* text);
ZoneText* ZTXT_appendBytes(GSV* gsv, ZoneText* buf, const char* bytes, int32_t n);
ZoneText* ZTXT_appendRange(GSV* gsv, ZoneText* buf, const ZoneText* other, int32_t start,
                           int32_t end);
ZoneText* ZTXT_append(GSV* gsv, ZoneText* buf, const ZoneText* other);
ZoneText* ZTXT_copy(GSV* gsv, ZoneText* buf, const ZoneText* other);
void      ZTXT_dropHead(GSV* gsv, ZoneText* buf, int32_t n);
ZoneText* ZTXT_appendChar(GSV* gsv, ZoneText* buf, uint32_t code);
// Empty, keeping the capacity.
void      ZTXT_clear(ZoneText* buf);
// The first and the last w of n bytes (w <= n <= 2 * w), both read before
// either is written; w a constant, so that each is one move.
[[gnu::always_inline]] inline void ZTXT_copyEnds(char* to, const char* from, int32_t n, int32_t w)
{
    char head[16];
    char tail[16];
    __builtin_memcpy(head, from, (size_t)w);
    __builtin_memcpy(tail, from + n - w, (size_t)w);
    __builtin_memcpy(to, head, (size_t)w);
    __builtin_memcpy(to + n - w, tail, (size_t)w);
}

// n bytes (n > 32) by 32-byte moves, the last one ending at n, between
// texts that do not overlap: GCC makes a copy it knows to be bounded a
// rep movsq, which starts slowly.
inline void ZTXT_copyMoves(char* to, const char* from, int32_t n)
{
    char piece[32];
    for (int32_t i = 0; i + 32 < n; i += 32) {
        __builtin_memcpy(piece, from + i, 32);
        __builtin_memcpy(to + i, piece, 32);
    }
    __builtin_memcpy(piece, from + n - 32, 32);
    __builtin_memcpy(to + n - 32, piece, 32);
}

// n bytes copied between texts that do not overlap; the short texts of
// names, values and tags without a call.
inline void ZTXT_copyShort(char* to, const char* from, int32_t n)
{
    if (n >= 16 && n <= 32)
        ZTXT_copyEnds(to, from, n, 16);
    else if (n >= 8 && n < 16)
        ZTXT_copyEnds(to, from, n, 8);
    else if (n >= 4 && n < 8)
        ZTXT_copyEnds(to, from, n, 4);
    else if (n > 0 && n < 4) {
        ZTXT_copyEnds(to, from, n, 1);
        to[n / 2] = from[n / 2];
    } else if (n > 32)
        __builtin_memcpy(to, from, (size_t)n);
}

// ---------------------------------------------------------------------
// Entity tables: rows ending with a NULL name. Names compare byte for
// byte.

struct ZoneEntity {
    char*   name;
    char*   text;   // the replacement
    uint8_t keep;   // a reference stays as written
    uint8_t token;  // in document text a reference travels as a PUNCT token
};

enum : int32_t {
    ZONE_ENTITY_ROWS = 70,
};

// The built-in tables: the same names in the same order, the texts in
// code page 850 and in ISO 8859-1; each ends with its NULL row.
extern const ZoneEntity ZONE_entities850[ZONE_ENTITY_ROWS + 1];
extern const ZoneEntity ZONE_entities8859[ZONE_ENTITY_ROWS + 1];

bool     ZONE_entityFind(GSV* gsv, const ZoneEntity* table, const char* name,
                         const ZoneEntity** row);
// The character code a numeric reference name denotes ("#65", "#0x41",
// "65"), in the character set of the locale in force; 0 when the name is
// no numeric reference or the set cannot hold the character.
uint32_t ZONE_numericRef(GSV* gsv, const char* name);
// A heap copy of text with its entities decoded; status 0 or -2 (memory;
// *result NULL). With replaceAll 0 a reference to a token-flagged entity
// is taken out of the text and put on the stream's own queue as a PUNCT
// token.
int16_t  ZONE_decodeEntities(GSV* gsv, Tstr* stream, const ZoneEntity* table,
                             const char* text, char** result, int16_t replaceAll);

// A table's names by hash, built once for the table: a name's chain
// reaches the first row of that name before any other, so that the index
// answers as the walk over the rows does. A table of more rows than the
// index takes is walked.
enum : int32_t {
    ZONE_ENTITY_SLOTS   = 512,  // a power of two
    ZONE_ENTITY_INDEXED = 256,  // rows at most
};

struct ZoneEntityIndex {
    const ZoneEntity* table;    // the table indexed, or NULL: none yet
    uint8_t           walked;   // too many rows: ZONE_entityFind answers
    int16_t           slot[ZONE_ENTITY_SLOTS];  // row + 1; 0: empty
};

void     ZONE_entityIndex(ZoneEntityIndex* index, const ZoneEntity* table);
// ZONE_entityFind of the name's length bytes (no NUL among them) through
// the index; NULL when no row has the name.
const ZoneEntity* ZONE_entityLookup(GSV* gsv, const ZoneEntityIndex* index, const char* name,
                                    int32_t length);
// ZONE_decodeEntities appending to *out (which may move) instead of a
// copy of its own, the names found through the index where one is given
// (its table is then the one used); false when memory is short, *out
// then holding part of the text.
bool     ZONE_decodeAppend(GSV* gsv, Tstr* stream, const ZoneEntity* table,
                           const ZoneEntityIndex* index, const char* text, ZoneText** out,
                           int16_t replaceAll);

// ---------------------------------------------------------------------
// Text operations, in place.

void    ZONE_stripQuotes(GSV* gsv, char* text, int32_t* length);  // *length < 0: measure
int16_t ZONE_isBlank(GSV* gsv, const char* text);
void    ZONE_foldSpace(GSV* gsv, char* text);
// The name before the colon of a header line (a heap text with room to be
// upper-cased in place) and the byte position after the colon; NULL when
// the line does not begin with a name and a colon.
char*   ZONE_headerName(GSV* gsv, const char* line, int32_t* afterColon);
// One step of a character walk: the bytes read (negative for a malformed
// character), 0 at the end of the text or where the cursor cannot move.
int16_t ZONE_walk(CharSet* cs, CharCursor* cursor, uint32_t* code);

// ---------------------------------------------------------------------
// Attribute definitions of an element, a singly linked list.

struct ZoneAttrDef {
    ZoneAttrDef* next;
    char*        name;
    char*        defaultValue;  // or NULL
    char*        values;        // comma-separated bare words, or NULL
    int32_t      ignore;        // -1 not configured, else 1 YES, 0 NO
    int32_t      field;         // the same
};

ZoneAttrDef* ZONE_attrDefNew(GSV* gsv);
void         ZONE_attrDefFree(GSV* gsv, ZoneAttrDef* def);
void         ZONE_attrDefFreeList(GSV* gsv, ZoneAttrDef* list);
ZoneAttrDef* ZONE_attrDefFind(GSV* gsv, ZoneAttrDef* list, const char* name);
ZoneAttrDef* ZONE_attrDefNextDefault(GSV* gsv, ZoneAttrDef* def);
const char*  ZONE_attrByValue(GSV* gsv, ZoneAttrDef* list, const char* word);

// ---------------------------------------------------------------------
// The zone filter's configured elements and headers (it fills them), in
// tables ending with a NULL name. Names compare case-blind.

struct ZoneElement {
    char*        name;
    uint8_t      ignore;       // no ZONE tokens: its tags pass as MARKUP only
    uint8_t      field;        // its text is gathered into a FIELD token
    ZoneAttrDef* attrs;        // in file order
    int32_t      keepAttrs;    // -1 not configured, else 1 or 0
    int32_t      attrField;    // -1 not configured, else 0 or 1
};

struct ZoneHeader {
    char*   name;
    uint8_t ignore;
    uint8_t field;
};

// Index of the first row of that name, -1 when none or no table.
int32_t ZONE_elementIndex(GSV* gsv, const ZoneElement* table, const char* name);
int32_t ZONE_headerIndex(GSV* gsv, const ZoneHeader* table, const char* name);

// The attributes collected for one tag. A new item's name and value are
// one text; they differ once a value is set or a name resolved. The texts
// of an item are blocks it keeps from tag to tag (a name resolved is a
// heap text of its own).
struct ZoneAttr {
    char*   name;    // or NULL: an attribute without a name
    int32_t length;  // of the value
    char*   value;
    char*   text;        // the item's block for its first text, or NULL
    char*   valueText;   // and for a value set after it
    int32_t textSize;    // bytes of those blocks
    int32_t valueSize;
    uint8_t ownName;     // name is the item's own heap text (ZONE_attrsSetName)
};

struct ZoneAttrList {
    int32_t   count;
    int32_t   capacity;
    ZoneAttr* items;
    int32_t   dirty;  // an item has an own name or a block too big to keep
};

enum : int32_t {
    ZONE_ATTRS_FIRST = 32,
    ZONE_ATTR_KEEP   = 4096,  // bytes of an item's block kept from tag to tag
};

void    ZONE_attrsInit(GSV* gsv, ZoneAttrList* list);
int32_t ZONE_attrsAdd(GSV* gsv, ZoneAttrList* list, const ZoneText* lexeme);
int16_t ZONE_attrsSetValue(GSV* gsv, ZoneAttrList* list, int32_t index, const ZoneText* lexeme);
// The same from n bytes, where the set reads one byte as one character
// and no NUL is among them (the quotes are stripped as they are copied).
int32_t ZONE_attrsAddBytes(GSV* gsv, ZoneAttrList* list, const char* bytes, int32_t n);
int16_t ZONE_attrsSetValueBytes(GSV* gsv, ZoneAttrList* list, int32_t index, const char* bytes,
                                int32_t n);
// Where an attribute value of n bytes begins (*from) and ends (the result)
// once its quotes are stripped: an opening quote goes, and a closing one
// like it.
inline int32_t ZONE_attrUnquoted(const char* bytes, int32_t n, int32_t* from)
{
    *from = 0;
    if (n <= 0 || (bytes[0] != '"' && bytes[0] != '\''))
        return n;
    *from = 1;
    return n > 1 && bytes[n - 1] == bytes[0] ? n - 1 : n;
}
// Give an item a new name (a heap text or NULL), freeing the old one
// unless it is the value's text.
void    ZONE_attrsSetName(GSV* gsv, ZoneAttrList* list, int32_t index, char* name);
// An item whose name and value lie in the caller's texts, which outlast
// the list's use of them; the caller has made sure the list has room.
inline int32_t ZONE_attrsAddKept(ZoneAttrList* list, char* name, char* value, int32_t length)
{
    ZoneAttr* a = &list->items[list->count];
    a->name = name;
    a->value = value;
    a->length = length;
    return list->count++;
}
void    ZONE_attrsClearItems(GSV* gsv, ZoneAttrList* list);
// Most tags have no attributes, and most items leave nothing to free: the
// list is then emptied without a call.
inline void ZONE_attrsClear(GSV* gsv, ZoneAttrList* list)
{
    if (list->count != 0 && list->dirty != 0)
        ZONE_attrsClearItems(gsv, list);
    list->count = 0;
}
void    ZONE_attrsFree(GSV* gsv, ZoneAttrList* list);

// ---------------------------------------------------------------------
// Tokens.

// A zeroed heap token owned by the stream.
TstrToken* ZONE_newToken(GSV* gsv, Tstr* stream);
// A heap copy put on the stream's own queue; the copy takes over the
// token's texts. Status 0, or -2 (the texts are then still the caller's).
int16_t    ZONE_queueCopy(GSV* gsv, Tstr* stream, const TstrToken* token);

// ---------------------------------------------------------------------
// The reader: its fields sit in the zone filter's record.

struct ZoneReader {
    Tstr*      owner;          // the zone filter: text from its upstream, tokens to its queue
    ZoneText*  text;           // read from upstream, not yet consumed
    CharCursor cursor;         // over text; its position is the read position
    TstrToken* pending;        // a token that is not text, held until the text before it is read
    TstrQueue* held;           // tokens the line reader read past, for the own queue once
                               //   the caller is done with the line before them (made when needed)
    uint8_t    lineOut;        // the line reader's last answer was a line
    ZoneText*  line;           // the pushback line (lineStore), or NULL
    CharCursor lineCursor;
    ZoneText*  lineStore;      // the reader's own copy of a pushed-back line
    uint32_t   pushChar;       // 0: none
    uint8_t    endSeen;
    uint8_t    charmapWanted;
    char*      charmapName;    // heap text, or NULL: guess
    Tstr*      charmap;        // the reader's "charmap" filter, kept across documents
    Tstr*      stage;          // that filter while it is used, else NULL
};

enum : int32_t {
    ZONE_READ_WANT   = 6144,   // bytes the character reader asks for
    ZONE_READ_MARGIN = 8,      // never split a character or a CR LF between reads
};

int16_t ZONE_readerStart(GSV* gsv, Tstr* stream, ZoneReader* reader, TstrRequest* request);
int16_t ZONE_readMore(GSV* gsv, ZoneReader* reader, int32_t wanted);
int16_t ZONE_getc(GSV* gsv, ZoneReader* reader, uint32_t* code, TstrToken** token);
// Reading in place. Where the set reads one byte as one character
// (CS_readsBytes of the context's set, which the caller checks) and
// nothing is pushed back, the buffered bytes ZONE_getc would read next,
// each the character it would hand back, but for a CR, a NUL and the
// set's invalid code, which the caller leaves to ZONE_getc: their count
// (0 or less: none) and *bytes at the first. The margin ZONE_getc keeps
// unread is left out. The span holds while only ZONE_readSkip moves the
// reader.
static inline int32_t ZONE_readSpan(const ZoneReader* reader, const uint8_t** bytes)
{
    if (reader->pushChar != 0 || reader->line != nullptr || reader->text == nullptr)
        return 0;
    int32_t limit = reader->text->length;
    if (reader->pending == nullptr && !reader->endSeen)
        limit -= ZONE_READ_MARGIN;
    *bytes = reinterpret_cast<const uint8_t*>(reader->text->text) + reader->cursor.position;
    return limit - (int32_t)reader->cursor.position;
}

// n bytes of the span read, or with n negative as many read from it given
// back.
static inline void ZONE_readSkip(ZoneReader* reader, int32_t n)
{
    reader->cursor.position += (uint32_t)n;
}

int16_t ZONE_ungetc(GSV* gsv, ZoneReader* reader, uint32_t code);
int16_t ZONE_ungetToken(GSV* gsv, ZoneReader* reader, TstrToken* token);
// A token met before the line asked for goes to the own queue at the next
// call, or ahead of the pushed-back line: the caller reads a line ahead and
// queues the tokens of the line before it in between.
int16_t ZONE_readLine(GSV* gsv, ZoneReader* reader, ZoneText** line);
int16_t ZONE_pushLine(GSV* gsv, ZoneReader* reader, ZoneText* line);
// The upstream tokens the reader holds go back (a document left before its
// end, while their owner is still open).
void    ZONE_readerRelease(ZoneReader* reader);
void    ZONE_readerEnd(GSV* gsv, ZoneReader* reader);

}  // extern "C"
