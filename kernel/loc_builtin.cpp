// Built-in locales and the built-in routines behind the locale operations.
//
// The six built-in locales are rows of one table: identity, character
// set, decimal character, the stemmer and charset recogniser they install
// and the 256-byte tables their maps are compiled from. Only "german"
// (a sort map) and "swedish" (all four, in ISO 8859-1) have maps; the
// others answer from the built-in code page 850 tables.
//
// The compares walk both texts together. Single-byte text goes byte by
// byte through the tables; multibyte text is read with cursors under the
// set of the context's own Locale and goes through the maps, each
// character's weight mapped with the byte count its upper-case form came
// back with. Orders are computed in 32 bits and held at the 16-bit limits
// when cut, so wide weights keep their sign. When that set reads bytes
// (a single-byte set, or none), the map compares and the mapped copy walk
// the bytes themselves, looking each up in the map's row: the cursors'
// answers, without their calls. Nothing is cached from a map, since a
// map may be remade where an old one was freed.
#include "kernel/loc_builtin.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cmap.h"
#include "kernel/fileops.h"
#include "kernel/cs_builtin.h"
#include "kernel/cursor.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/locale_rec.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "kernel/stem.h"
#include "kernel/token_rec.h"
#include "language/autorec.h"
#include "language/charset_def.h"
#include "language/lex.h"
#include "language/locid.h"

namespace {

const uint32_t kMaxTokens   = 0xFFFF;   // the array's count is 16 bits
const int32_t  kPathBuffer  = 256;      // the native form of a directory
const uint8_t  kEntryMode   = ENTRY_KEEP_GATE | ENTRY_LIB_KIND;

typedef int16_t (*AutorecFn)(Locale* loc, const char* text, int16_t answerAnyway,
                             const char** name);

// The stemmers and recognisers as gate entries of the four-word form:
// (locale, out, word, size) and (locale, text, answer anyway, name).
template <StemFunc Stem>
int32_t stemEntry(uintptr_t loc, uintptr_t out, uintptr_t word, uintptr_t n)
{
    return Stem(reinterpret_cast<Locale*>(loc), reinterpret_cast<char*>(out),
                reinterpret_cast<const char*>(word), static_cast<int32_t>(n));
}

template <AutorecFn Autorec>
int32_t autorecEntry(uintptr_t loc, uintptr_t text, uintptr_t answerAnyway, uintptr_t name)
{
    return Autorec(reinterpret_cast<Locale*>(loc), reinterpret_cast<const char*>(text),
                   static_cast<int16_t>(answerAnyway), reinterpret_cast<const char**>(name));
}

// How each of the four maps is compiled, in the locale's map order.
struct MapKind {
    const char* name;
    uint16_t    layout;
    uint32_t    defaultTarget;
    uint8_t     defaultKind;
};

const MapKind kMapKinds[LOC_TABS] = {
    {"class", CMAP_LAYOUT_DIRECT | CMAP_WIDTH8 | CMAP_FROM_FILE, 0, 1},
    {"upper", CMAP_LAYOUT_DIRECT | CMAP_WIDTH8 | CMAP_BUILTIN, 0, 0},
    {"lower", CMAP_LAYOUT_DIRECT | CMAP_WIDTH8 | CMAP_BUILTIN, 0, 0},
    {"sort",  CMAP_LAYOUT_DIRECT | CMAP_WIDTH8 | CMAP_FROM_FILE, 255, 1},
};

struct BuiltinLocale {
    const char*    name;
    const char*    charset;
    const char*    country;
    const char*    language;
    int32_t        decimal;
    DriverEntry4   stem;      // stemEntry<...>, or NULL
    DriverEntry4   autorec;   // autorecEntry<...>, or NULL
    const uint8_t* maps[LOC_TABS];   // class, upper, lower, sort; NULL: none
};

const BuiltinLocale kBuiltins[] = {
    {"english", "850",  "US", "en", '.', stemEntry<STEM_english>, nullptr, {}},
    {"german",  "850",  "DE", "de", ',', stemEntry<STEM_german>, autorecEntry<LOC_autorecGerman>,
     {nullptr, nullptr, nullptr, LOC_germanSort}},
    {"swedish", "8859", "SE", "sv", ',', stemEntry<STEM_swedish>, nullptr,
     {LOC_swedishClass, LOC_swedishUpper, LOC_swedishLower, LOC_swedishSort}},
    {"dutch",   "850",  "NL", "nl", ',', nullptr, nullptr, {}},
    {"french",  "850",  "FR", "fr", ',', nullptr, autorecEntry<LOC_autorecFrench>, {}},
    {"spanish", "850",  "ES", "es", ',', stemEntry<STEM_spanish>, autorecEntry<LOC_autorecSpanish>, {}},
};

// What the tokenizer's input reads: its copy of the request and a place.
struct TokenInput {
    LocTokenRequest request;
    uint32_t        position;
};

}  // namespace


static int16_t locOrder(int32_t d)
{
    return (int16_t)(d > INT16_MAX ? INT16_MAX : d < -INT16_MAX ? -INT16_MAX : d);
}


static GSV* locContext(const Locale* loc)
{
    return loc != nullptr ? loc->gsv : nullptr;
}


// ---------------------------------------------------------------------
// Case-mapped copies and single characters.

int32_t LOC_biMapString(Locale* loc, char* dst, const char* src, int32_t n, const uint8_t* table)
{
    (void)loc;
    if (n < 1)
        return 0;
    int32_t i = 0;
    for (; i < n - 1 && src[i] != '\0'; i++)
        dst[i] = (char)table[(uint8_t)src[i]];
    dst[i] = '\0';
    return i;
}


// The bytes CS_putCode writes for a code.
static int32_t locCodeBytes(uint32_t code)
{
    return (code >= 0x1000000u) + ((code & 0xFF0000u) != 0) + ((code & 0xFF00u) != 0)
         + ((code & 0xFFu) != 0);
}


// Text the context's set reads a byte at a time (what a cursor opened on
// it would do), so each character is one byte with a count of 1.
static bool locReadsBytes(GSV* gsv)
{
    return CS_cursorFlags(CS_contextCharSet(gsv), 0) == CS_CUR_BYTES;
}


// Puts a mapped character at *written when it fits whole before the NUL
// (the NUL itself comes at the end); false when it does not.
static inline bool locPutTarget(char* dst, int32_t* written, int32_t n, uint32_t target)
{
    if (target - 1 < 0xFFu) {
        if (*written >= n - 1)
            return false;
        dst[(*written)++] = (char)target;
        return true;
    }
    int32_t bytes = locCodeBytes(target);
    if (*written + bytes > n - 1)
        return false;
    CS_putCode(dst + *written, target);
    *written += bytes;
    return true;
}


// The cursor walk below over byte text: each byte through the map's row.
static int32_t locMapBytes(char* dst, const uint8_t* src, int32_t n, const MapTable* map)
{
    int32_t written = 0;
    uint32_t target;
    for (; *src != 0; src++)
        if (CMAP_mapByte(map, *src, &target) != 0 && !locPutTarget(dst, &written, n, target))
            break;
    return written;
}


// A character is written only when it fits whole before the NUL.
int32_t LOC_biMapStringMB(Locale* loc, char* dst, const char* src, int32_t n, MapTable* map)
{
    if (n < 1)
        return 0;
    GSV* gsv = locContext(loc);
    int32_t written = 0;
    CharCursor c;
    if (src != nullptr && locReadsBytes(gsv)) {
        written = locMapBytes(dst, reinterpret_cast<const uint8_t*>(src), n, map);
    } else if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, src, 0) == TS_OK) {
        uint32_t code, target;
        int16_t count;
        while ((count = CS_readStep(gsv, &c, &code)) > 0)
            if (CMAP_mapChar(map, code, count, &target) != 0
                && !locPutTarget(dst, &written, n, target))
                break;
    }
    dst[written] = '\0';
    return written;
}


uint32_t LOC_biMapChar(Locale* loc, uint32_t code, MapTable* map)
{
    uint32_t target = 0;
    CMAP_mapChar(map, code, CS_charBytes(loc != nullptr ? loc->charSet : nullptr, code), &target);
    return target;
}


uint32_t LOC_biUnmapChar(Locale* loc, uint32_t target, MapTable* map)
{
    (void)loc;
    uint32_t source = 0;
    CMAP_reverse(map, target, &source);
    return source;
}


// ---------------------------------------------------------------------
// Single-byte collation. limit < 0 walks to the ends; caseTie keeps the
// first case difference to decide between texts equal without case.

static int16_t locCollate(const char* a, const char* b, int32_t limit, const uint8_t* sort,
                          const uint8_t* upper, bool caseTie)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* q = reinterpret_cast<const uint8_t*>(b);
    int32_t tie = 0;
    bool tied = false;
    for (int32_t i = 0; limit < 0 || i < limit; i++) {
        uint8_t x = p[i], y = q[i];
        if (x == 0 || y == 0)
            return locOrder(x == y ? tie : x - y);
        if (x == y)
            continue;
        uint8_t ux = upper[x], uy = upper[y];
        if (ux != uy)
            return locOrder(sort[ux] - sort[uy]);
        if (caseTie && !tied) {
            tie = sort[x] - sort[y];
            tied = true;
        }
    }
    return locOrder(tie);
}


int16_t LOC_biStrcmp(Locale* loc, const char* a, const char* b, const uint8_t* sort,
                     const uint8_t* upper)
{
    (void)loc;
    return locCollate(a, b, -1, sort, upper, true);
}


int16_t LOC_biStrncmp(Locale* loc, const char* a, const char* b, int32_t n,
                      const uint8_t* sort, const uint8_t* upper)
{
    (void)loc;
    return n <= 0 ? 0 : locCollate(a, b, n, sort, upper, true);
}


int16_t LOC_biStricmp(Locale* loc, const char* a, const char* b, const uint8_t* sort,
                      const uint8_t* upper)
{
    (void)loc;
    return locCollate(a, b, -1, sort, upper, false);
}


int16_t LOC_biStrnicmp(Locale* loc, const char* a, const char* b, int32_t n,
                       const uint8_t* sort, const uint8_t* upper)
{
    (void)loc;
    return n <= 0 ? 0 : locCollate(a, b, n, sort, upper, false);
}


// ---------------------------------------------------------------------
// Multibyte collation.

static int32_t locWeight(MapTable* sort, uint32_t code, int16_t bytes)
{
    uint32_t weight = 0;
    CMAP_mapChar(sort, code, bytes, &weight);
    return (int32_t)weight;
}


// One character of each text; false when either is malformed, with the
// order that gives.
static bool locReadPair(GSV* gsv, CharCursor* ca, CharCursor* cb, uint32_t* x, uint32_t* y,
                        int16_t* na, int16_t* nb, int16_t* order)
{
    *na = CS_readStep(gsv, ca, x);
    *nb = CS_readStep(gsv, cb, y);
    if (*na < 0 || *nb < 0) {
        *order = *na < 0 ? 1 : -1;
        return false;
    }
    return true;
}


// A byte's weight through the sort map, with the byte count its upper
// case came back with.
static inline int32_t locByteWeight(MapTable* sort, uint32_t code, int16_t bytes)
{
    if (bytes != 1)
        return locWeight(sort, code, bytes);
    uint32_t weight;
    CMAP_mapByte(sort, code, &weight);
    return (int32_t)weight;
}


// The walk below over byte text, where every character is one byte with
// a count of 1: equal bytes need no map, the counts of two characters
// never differ, and the tie-break of the first pair is what the walk
// itself sets there.
static int16_t locCollateBytes(const uint8_t* p, const uint8_t* q, int32_t limit,
                               MapTable* sort, MapTable* upper, bool caseTie)
{
    int32_t tie = 0;
    for (int32_t used = 1;; used++, p++, q++) {
        uint32_t x = *p, y = *q;
        if (x == 0 || y == 0)
            return x == y ? locOrder(tie) : x == 0 ? -1 : 1;
        if (x != y) {
            // the usual pair differs in case alone, which the rows show
            if (!CMAP_sameByteRow(upper, x, y)) {
                uint32_t ux, uy;
                int16_t ka = CMAP_mapByte(upper, x, &ux);
                int16_t kb = CMAP_mapByte(upper, y, &uy);
                if (ux != uy)
                    return locOrder(locByteWeight(sort, ux, ka) - locByteWeight(sort, uy, kb));
            }
            if (caseTie && tie == 0)
                tie = locByteWeight(sort, x, 1) - locByteWeight(sort, y, 1);
        }
        if (used == limit)
            return locOrder(tie);
    }
}


// limit < 0 walks to the ends, else it counts bytes of a.
static int16_t locCollateMB(Locale* loc, const char* a, const char* b, int32_t limit,
                            MapTable* sort, MapTable* upper, bool caseTie)
{
    GSV* gsv = locContext(loc);
    CharSet* cs = CS_contextCharSet(gsv);
    CharCursor ca, cb;
    if (CS_cursorOpen(gsv, cs, &ca, a, 0) != TS_OK)
        return 1;
    if (CS_cursorOpen(gsv, cs, &cb, b, 0) != TS_OK)
        return -1;
    uint32_t x, y;
    int16_t na, nb, order;
    if (!locReadPair(gsv, &ca, &cb, &x, &y, &na, &nb, &order))
        return order;
    int32_t tie = caseTie ? locWeight(sort, x, na) - locWeight(sort, y, nb) : 0;
    int32_t used = 0;
    while (na > 0 && nb > 0) {
        if (limit >= 0 && used + na > limit)
            return locOrder(na - nb);
        if (x != y) {
            uint32_t ux = 0, uy = 0;
            int16_t ka = CMAP_mapChar(upper, x, na, &ux);
            int16_t kb = CMAP_mapChar(upper, y, nb, &uy);
            if (ux != uy)
                return locOrder(locWeight(sort, ux, ka) - locWeight(sort, uy, kb));
            if (caseTie && tie == 0)
                tie = locWeight(sort, x, na) - locWeight(sort, y, nb);
        }
        used += na;
        if (limit >= 0 && used == limit)
            return locOrder(tie);
        if (!locReadPair(gsv, &ca, &cb, &x, &y, &na, &nb, &order))
            return order;
    }
    return locOrder(na == 0 && nb == 0 ? tie : na - nb);
}


// Byte text takes the byte walk, kept apart so that it is not slowed by
// the cursors' frame.
static inline int16_t locCollateMaps(Locale* loc, const char* a, const char* b, int32_t limit,
                                     MapTable* sort, MapTable* upper, bool caseTie)
{
    if (a != nullptr && b != nullptr && locReadsBytes(locContext(loc)))
        return locCollateBytes(reinterpret_cast<const uint8_t*>(a),
                               reinterpret_cast<const uint8_t*>(b), limit, sort, upper, caseTie);
    return locCollateMB(loc, a, b, limit, sort, upper, caseTie);
}


int16_t LOC_biStrcmpMB(Locale* loc, const char* a, const char* b, MapTable* sort,
                       MapTable* upper)
{
    return locCollateMaps(loc, a, b, -1, sort, upper, true);
}


int16_t LOC_biStrncmpMB(Locale* loc, const char* a, const char* b, int32_t n,
                        MapTable* sort, MapTable* upper)
{
    return n <= 0 ? 0 : locCollateMaps(loc, a, b, n, sort, upper, true);
}


int16_t LOC_biStricmpMB(Locale* loc, const char* a, const char* b, MapTable* sort,
                        MapTable* upper)
{
    return locCollateMaps(loc, a, b, -1, sort, upper, false);
}


int16_t LOC_biStrnicmpMB(Locale* loc, const char* a, const char* b, int32_t n,
                         MapTable* sort, MapTable* upper)
{
    return n <= 0 ? 0 : locCollateMaps(loc, a, b, n, sort, upper, false);
}


// ---------------------------------------------------------------------
// The built-in tokenizer.

int32_t LOC_biTokenChar(GSV* gsv, void* state)
{
    (void)gsv;
    TokenInput* in = static_cast<TokenInput*>(state);
    if (in->position >= in->request.length)
        return -1;
    return (uint8_t)in->request.text[in->position++];
}


int16_t LOC_biTokenFree(GSV* gsv, HEAP* heap, TstrToken* token)
{
    if (token->text != nullptr)
        HEAP_free(gsv, heap, token->text);
    token->text = nullptr;
    token->type = 0;
    return TS_OK;
}


static void locTokensFree(GSV* gsv, HEAP* heap, TstrToken* tokens, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        LOC_biTokenFree(gsv, heap, &tokens[i]);
    HEAP_free_huge(gsv, heap, tokens);
}


int16_t LOC_biTokenArrayFree(GSV* gsv, HEAP* heap, LocTokenArray* array)
{
    if (array == nullptr)
        return TS_OK;
    locTokensFree(gsv, heap, array->tokens, array->count);
    HEAP_free(gsv, heap, array);
    return TS_OK;
}


// Room for one more token: the array doubles, up to what the count holds.
static bool locTokensGrow(GSV* gsv, HEAP* heap, TstrToken** tokens, uint32_t* capacity)
{
    if (*capacity >= kMaxTokens)
        return false;
    uint32_t grown = *capacity * 2 > kMaxTokens ? kMaxTokens : *capacity * 2;
    void* block = HEAP_realloc_huge(gsv, heap, *tokens, grown * (uint32_t)sizeof(TstrToken),
                                    HEAP_COLOUR_PLAIN);
    if (block == nullptr)
        return false;
    *tokens = static_cast<TstrToken*>(block);
    *capacity = grown;
    return true;
}


static bool locTokenFill(GSV* gsv, HEAP* heap, TstrToken* token, int16_t kind, const char* text)
{
    std::memset(token, 0, sizeof *token);
    token->type = kind;
    if (text != nullptr && text[0] != '\0') {
        token->text = HEAP_strdup(gsv, heap, text, HEAP_COLOUR_PLAIN);
        if (token->text == nullptr)
            return false;
        token->length = CS_strlen(CS_contextCharSet(gsv), token->text);
    }
    if (kind == TSTR_TOK_WORD)
        token->word[0] = reinterpret_cast<uintptr_t>(token->text);
    return true;
}


int16_t LOC_biTokenArray(GSV* gsv, HEAP* heap, const LocTokenRequest* request,
                         LocTokenArray** array, Lexer* lexer)
{
    *array = nullptr;
    TokenInput input = {*request, 0};
    uint32_t length = request->length;
    uint32_t capacity = length / 5 + length / 25 + length / 25 / 4 + 32;
    if (capacity > kMaxTokens)
        capacity = kMaxTokens;

    LocTokenArray* out = static_cast<LocTokenArray*>(HEAP_alloc(gsv, heap, sizeof(LocTokenArray), HEAP_COLOUR_PLAIN));
    TstrToken* tokens = static_cast<TstrToken*>(HEAP_alloc_huge(gsv, heap, capacity * (uint32_t)sizeof(TstrToken), HEAP_COLOUR_PLAIN));
    uint32_t count = 0;
    bool ok = out != nullptr && tokens != nullptr;
    while (ok) {
        char* text = nullptr;
        int16_t kind = LEX_match(gsv, lexer, &text, LOC_biTokenChar, &input);
        if (kind == TS_END)
            break;
        ok = kind >= 0 && (count < capacity || locTokensGrow(gsv, heap, &tokens, &capacity))
          && locTokenFill(gsv, heap, &tokens[count], kind, text);
        if (ok)
            count++;
    }
    if (!ok) {
        if (tokens != nullptr)
            locTokensFree(gsv, heap, tokens, count);
        if (out != nullptr)
            HEAP_free(gsv, heap, out);
        return TS_FAIL;
    }
    out->tokens = tokens;
    out->count = (uint16_t)count;
    out->zero = 0;
    *array = out;
    return TS_OK;
}


int16_t LOC_biStringArrayFree(GSV* gsv, LocWordList* list)
{
    if (list == nullptr)
        return TS_OK;
    HEAP* heap = gsv->heap0;
    if (list->texts != nullptr) {
        for (uint16_t i = 0; i < list->count; i++)
            HEAP_free_huge(gsv, heap, list->texts[i]);
        HEAP_free_huge(gsv, heap, list->texts);
    }
    HEAP_free_huge(gsv, heap, list);
    return TS_OK;
}


// ---------------------------------------------------------------------
// Making a built-in locale.

static const BuiltinLocale* locBuiltinRow(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const BuiltinLocale& row : kBuiltins)
        if (std::strcmp(name, row.name) == 0)
            return &row;
    return nullptr;
}


static bool locBuiltinIdentity(GSV* gsv, Locale* loc, const BuiltinLocale* row)
{
    LocaleId* id = nullptr;
    if (LOCID_new(gsv, &id, loc->heap) != TS_OK)
        return false;
    loc->id = id;
    if (LOCID_setName(id, loc->name) != TS_OK || LOCID_setCharset(id, row->charset) != TS_OK
        || LOCID_setCountry(id, row->country) != TS_OK
        || LOCID_setLangName(id, row->language) != TS_OK
        || LOCID_setDialect(id, row->country) != TS_OK)
        return false;
    LOCID_setMajorVersion(id, 1);
    LOCID_setMinorVersion(id, 0);
    return true;
}


// The directory as found (directory, name, '/') and in native form.
static bool locBuiltinDirectory(GSV* gsv, Locale* loc, const char* directory)
{
    size_t dirLen = std::strlen(directory), nameLen = std::strlen(loc->name);
    char* found = static_cast<char*>(HEAP_alloc_huge(gsv, loc->heap, (uint32_t)(dirLen + nameLen + 2), HEAP_COLOUR_PLAIN));
    if (found == nullptr)
        return false;
    std::memcpy(found, directory, dirLen);
    std::memcpy(found + dirLen, loc->name, nameLen);
    std::memcpy(found + dirLen + nameLen, "/", 2);
    loc->foundDir = found;
    char native[kPathBuffer];
    if (FOPS_native(gsv, found, native) != nullptr) {
        loc->directory = HEAP_strdup(gsv, loc->heap, native, HEAP_COLOUR_PLAIN);
        if (loc->directory == nullptr)
            return false;
    }
    return true;
}


// 0, or -2 with *memory set when it was memory that failed.
static int16_t locBuiltinMaps(GSV* gsv, Locale* loc, const BuiltinLocale* row, bool* memory)
{
    for (int32_t i = 0; i < LOC_TABS; i++) {
        if (row->maps[i] == nullptr)
            continue;
        MapTableDef* def = nullptr;
        if (CS_mapTableDefNew(gsv, loc->heap, row->maps[i], &def) != TS_OK) {
            *memory = true;
            return TS_FAIL;
        }
        def->name = kMapKinds[i].name;
        def->layout = kMapKinds[i].layout;
        def->defaultTarget = kMapKinds[i].defaultTarget;
        def->defaultKind = kMapKinds[i].defaultKind;
        int16_t status = CMAP_load(loc->charSet, def, &loc->map[i]);
        CS_mapTableDefFree(gsv, def);
        if (status != TS_OK)
            return TS_FAIL;
    }
    return TS_OK;
}


static void locBuiltinEntries(Locale* loc, const BuiltinLocale* row)
{
    if (row->stem != nullptr) {
        loc->wordSlot[LOC_SLOT_STEMCPY].mode = kEntryMode;
        loc->wordSlot[LOC_SLOT_STEMCPY].entry = DRVR_entry(row->stem);
    }
    if (row->autorec != nullptr) {
        loc->charSlot[LOC_SLOT_CHARSETAUTOREC].mode = kEntryMode;
        loc->charSlot[LOC_SLOT_CHARSETAUTOREC].entry = DRVR_entry(row->autorec);
    }
}


// The maps live on the character set's heap, so they go before the
// locale's own heap.
static int16_t locBuiltinDiscard(GSV* gsv, HEAP* heap, Locale* loc, bool memory)
{
    if (loc != nullptr)
        for (MapTable*& map : loc->map) {
            CMAP_unload(gsv, map);
            map = nullptr;
        }
    HEAP_destroy(gsv, heap);
    if (memory)
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_LANG_MEMORY);
    return TS_FAIL;
}


int16_t LOC_builtinNew(GSV* gsv, const char* name, Locale** locale, const char* directory)
{
    *locale = nullptr;
    const BuiltinLocale* row = locBuiltinRow(name);
    if (row == nullptr)
        return TS_FAIL;

    HEAP* heap = HEAP_create(gsv, 0, 0, "Locale");
    if (heap == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_LANG_MEMORY);
        return TS_FAIL;
    }
    Locale* loc = static_cast<Locale*>(HEAP_alloc(gsv, heap, sizeof(Locale), HEAP_COLOUR_PLAIN));
    if (loc == nullptr)
        return locBuiltinDiscard(gsv, heap, nullptr, true);
    loc->name = const_cast<char*>(name);
    loc->heap = heap;
    loc->gsv = gsv;
    loc->decimal = row->decimal;
    if (!locBuiltinIdentity(gsv, loc, row))
        return locBuiltinDiscard(gsv, heap, loc, true);
    if (directory != nullptr && !locBuiltinDirectory(gsv, loc, directory))
        return locBuiltinDiscard(gsv, heap, loc, true);
    if (CS_find(gsv, row->charset, &loc->charSet) != TS_OK || loc->charSet == nullptr)
        return locBuiltinDiscard(gsv, heap, loc, false);

    bool memory = false;
    if (locBuiltinMaps(gsv, loc, row, &memory) != TS_OK)
        return locBuiltinDiscard(gsv, heap, loc, memory);
    locBuiltinEntries(loc, row);
    loc->flags |= LOC_FLAG_BUILTIN;
    *locale = loc;
    return TS_OK;
}
