// The zone filter: construction from the command's options and modes, the
// per-document Service, Fill over the header and markup readers, the
// header reader itself, the table questions, Close and TokenFree. The
// emit side and the element stack are in zonefilter_emit.cpp, the tables
// and "style.zon" in zonefilter_spec.cpp.
#include "streams/zonefilter.h"

#include <cstring>

#include "kernel/args.h"
#include "kernel/charset.h"
#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "streams/msgno.h"
#include "streams/tqueue.h"

namespace {

const int32_t kColour = 0x8000;

// The options after the word "zone", in the order their effects apply.
enum : int32_t {
    OPT_HTML,
    OPT_EMAIL,
    OPT_NEWS,
    OPT_TRAFFIC,
    OPT_DUMP,
    OPT_CONFIG,
    OPT_PRECHARMAP,
    OPT_AUTOCHARMAP,
    OPT_NOCHARMAP,
    OPT_COUNT
};

const ArgOption kOptions[OPT_COUNT] = {
    {0, "html", ARG_FLAG},
    {0, "email", ARG_FLAG},
    {0, "news", ARG_FLAG},
    {0, "traffic", ARG_FLAG},
    {0, "dump", ARG_FLAG},
    {0, "config", ARG_FNAME},
    {0, "precharmap", ARG_STR},
    {0, "autocharmap", ARG_FLAG},
    {0, "nocharmap", ARG_FLAG},
};

const char kHtmlCharmap[] = "8859";

const ZoneMarkupOps kMarkupOps = {
    ZONE_emit,
    ZONE_elementIgnored,
    ZONE_textCopy,
};

}  // namespace


static inline ZoneState* zoneStateOf(Tstr* stream)
{
    return static_cast<ZoneState*>(reinterpret_cast<TstrFilter*>(stream)->priv);
}


ZoneState* ZONE_state(Tstr* stream)
{
    return zoneStateOf(stream);
}


static void zoneFree(GSV* gsv, void* block)
{
    if (block != nullptr)
        HEAP_free_huge(gsv, gsv->heap0, block);
}


static char* zoneStrdup(GSV* gsv, const char* text)
{
    return HEAP_strdup_huge(gsv, gsv->heap0, text, kColour);
}


// ---------------------------------------------------------------------
// Text blocks and token records.

static const uint32_t kPoolBytes = (uint32_t)ZONE_POOL_PAGES * ZONE_POOL_PAGE;
static const int32_t kRecordBytes = ZONE_poolClassBytes(ZONE_POOL_RECORD);

static_assert(sizeof(TstrToken) <= ZONE_POOL_LARGEST, "a record fits a page many times");
// TokenFree knows a text in its record's block by its place just past the
// record: a record page's last record must not end where the next page,
// which may hold texts, begins.
static_assert(ZONE_POOL_PAGE % kRecordBytes != 0, "no record ends at a page's end");


// A block of the class from a new page; NULL when the arena is used up or
// cannot be had.
static void* zonePoolCarve(GSV* gsv, ZoneTextPool* p, int32_t cls)
{
    int32_t bytes = ZONE_poolClassBytes(cls);
    if (p->next[cls] != nullptr && p->end[cls] - p->next[cls] >= bytes) {
        void* block = p->next[cls];
        p->next[cls] += bytes;
        return block;
    }
    if (p->arena == nullptr) {
        p->arena = static_cast<char*>(
            HEAP_alloc_huge(gsv, gsv->heap0, kPoolBytes, kColour | HEAP_NO_ZERO));
        if (p->arena == nullptr)
            return nullptr;
    }
    if (p->pagesUsed >= ZONE_POOL_PAGES)
        return nullptr;
    char* page = p->arena + (size_t)p->pagesUsed * ZONE_POOL_PAGE;
    p->pageClass[p->pagesUsed++] = (uint8_t)cls;
    p->next[cls] = page + bytes;
    p->end[cls] = page + ZONE_POOL_PAGE;
    return page;
}


static inline void* zonePoolGet(GSV* gsv, ZoneTextPool* p, int32_t cls)
{
    if (void* block = ZONE_poolTake(p, cls))
        return block;
    void* block = zonePoolCarve(gsv, p, cls);
    if (block != nullptr)
        p->liveCount++;
    return block;
}


// The block back to its class when the arena holds it.
static inline bool zonePoolPut(ZoneTextPool* p, void* block)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(p->arena);
    if (p->arena == nullptr || at >= kPoolBytes)
        return false;
    int32_t cls = p->pageClass[at / ZONE_POOL_PAGE];
    std::memcpy(block, &p->free[cls], sizeof block);
    p->free[cls] = block;
    p->liveCount--;
    return true;
}


// With no block out, the pages may serve other classes.
static void zonePoolRestart(ZoneTextPool* p)
{
    if (p->liveCount != 0)
        return;
    for (int32_t c = 0; c < ZONE_POOL_CLASSES; c++)
        p->free[c] = p->next[c] = p->end[c] = nullptr;
    p->pagesUsed = 0;
}


static void zonePoolEnd(GSV* gsv, ZoneState* z)
{
    zoneFree(gsv, z->pool.arena);
    std::memset(&z->pool, 0, sizeof z->pool);
}


char* ZONE_textAlloc(GSV* gsv, ZoneState* z, int32_t size)
{
    if (size <= ZONE_POOL_LARGEST) {
        void* block = zonePoolGet(gsv, &z->pool, ZONE_poolClass(size));
        if (block != nullptr)
            return static_cast<char*>(block);
    }
    return static_cast<char*>(
        HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)size, kColour | HEAP_NO_ZERO));
}


static const int32_t kRecordRoom = (int32_t)sizeof(TstrToken);


[[gnu::noinline]] static char* zoneTextCopySlow(GSV* gsv, ZoneState* z, const char* bytes,
                                                int32_t length)
{
    char* block = ZONE_textTake(gsv, z, kRecordRoom + length + 1);
    if (block == nullptr)
        return nullptr;
    reinterpret_cast<TstrToken*>(block)->length = length;
    char* copy = block + kRecordRoom;
    std::memcpy(copy, bytes, (size_t)length);
    copy[length] = '\0';
    return copy;
}


// The reader copies every token's text through here, with room for the
// token's record in front: a block off its free list takes the copy with
// no call but the copy's own, and the token needs no block of its own.
char* ZONE_textCopy(GSV* gsv, ZoneState* z, const char* bytes, int32_t length)
{
    if (length < 0 || length >= INT32_MAX / 2)
        return nullptr;
    if (length < ZONE_POOL_LARGEST - kRecordRoom)
        if (void* block = ZONE_poolTake(&z->pool, ZONE_poolClass(kRecordRoom + length + 1))) {
            static_cast<TstrToken*>(block)->length = length;
            char* copy = static_cast<char*>(block) + kRecordRoom;
            copy[length] = '\0';
            if (length <= 32)
                ZTXT_copyShort(copy, bytes, length);
            else
                ZTXT_copyMoves(copy, bytes, length);
            return copy;
        }
    return zoneTextCopySlow(gsv, z, bytes, length);
}


char* ZONE_textDup(GSV* gsv, ZoneState* z, const char* text)
{
    int32_t n = CS_strlen(CS_contextCharSet(gsv), text);
    return ZONE_textCopyOf(gsv, z, text, n < 0 ? 0 : n);
}


// ZONE_textFree in the caller, for the token's several texts.
static inline void zoneTextFree(GSV* gsv, ZoneState* z, void* text)
{
    if (text == nullptr || (z != nullptr && zonePoolPut(&z->pool, text)))
        return;
    HEAP_free_huge(gsv, gsv->heap0, text);
}


void ZONE_textFree(GSV* gsv, ZoneState* z, void* text)
{
    zoneTextFree(gsv, z, text);
}


TstrToken* ZONE_record(GSV* gsv, ZoneState* z)
{
    void* t = zonePoolGet(gsv, &z->pool, ZONE_POOL_RECORD);
    if (t == nullptr)
        t = HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)sizeof(TstrToken), kColour | HEAP_NO_ZERO);
    return static_cast<TstrToken*>(t);
}


// ---------------------------------------------------------------------
// Modes.

// The locale's set decides between the two built-in entity tables; no
// locale or no set counts as code page 850.
static bool zoneIs850(GSV* gsv)
{
    CharSet* cs = CS_contextCharSet(gsv);
    return cs == nullptr || cs->name == nullptr || std::strncmp(cs->name, "850", 3) == 0;
}


// Each mode starts from the tables it names alone.
static void zoneDropFileTables(GSV* gsv, ZoneState* z)
{
    ZONE_freeSpec(gsv, z);
    ZONE_rowsForget(z);
    z->elements = nullptr;
    z->headers = nullptr;
    z->entities = nullptr;
}


static int16_t zoneSetCharmap(GSV* gsv, ZoneState* z, uint8_t wanted, const char* name)
{
    zoneFree(gsv, z->reader.charmapName);
    z->reader.charmapName = nullptr;
    z->reader.charmapWanted = wanted;
    if (name == nullptr)
        return TS_OK;
    z->reader.charmapName = zoneStrdup(gsv, name);
    return z->reader.charmapName != nullptr ? (int16_t)TS_OK : (int16_t)TS_FAIL;
}


static void zoneSetMode(GSV* gsv, ZoneState* z, int32_t mode)
{
    zoneDropFileTables(gsv, z);
    z->htmlMode = 0;
    zoneSetCharmap(gsv, z, 0, nullptr);
    switch (mode) {
    case OPT_HTML:
        z->elements = ZONE_htmlElements;
        z->entities = zoneIs850(gsv) ? ZONE_entities850 : ZONE_entities8859;
        z->headerModeStart = 0;
        z->markup.markupOn = 1;
        z->allHeaders = 0;
        z->allElements = 0;
        z->keepAttributes = 1;
        z->htmlMode = 1;  // its charmap is set once the modes are done
        break;
    case OPT_EMAIL:
    case OPT_NEWS:
    case OPT_TRAFFIC:
        z->headers = mode == OPT_EMAIL ? ZONE_emailHeaders
                   : mode == OPT_NEWS  ? ZONE_newsHeaders
                                       : nullptr;
        z->headerModeStart = 1;
        z->markup.markupOn = 0;
        z->allHeaders = mode == OPT_TRAFFIC;
        z->allElements = 0;
        z->keepAttributes = 0;
        break;
    default:  // no mode option
        z->headerModeStart = 0;
        z->markup.markupOn = 1;
        z->allHeaders = 0;
        z->allElements = 1;
        z->keepAttributes = 1;
        break;
    }
}


// Modes apply in a fixed order, so that the later one wins and any mode
// discards a file read with "config".
static int16_t zoneApplyOptions(GSV* gsv, ZoneState* z, const ArgResult* r)
{
    if (r[OPT_CONFIG].given
        && ZONE_readSpec(gsv, reinterpret_cast<const char*>(r[OPT_CONFIG].value), z) != TS_OK)
        return TS_FAIL;
    bool anyMode = r[OPT_CONFIG].given != 0;
    for (int32_t mode = OPT_HTML; mode <= OPT_TRAFFIC; mode++)
        if (r[mode].given) {
            zoneSetMode(gsv, z, mode);
            anyMode = true;
        }
    if (!anyMode)
        zoneSetMode(gsv, z, -1);
    if (z->htmlMode && zoneSetCharmap(gsv, z, 1, kHtmlCharmap) != TS_OK)
        return TS_FAIL;
    if (r[OPT_DUMP].given) {
        ZONE_dumpSpec(gsv, z);
        return TS_FAIL;
    }
    if (r[OPT_PRECHARMAP].given
        && zoneSetCharmap(gsv, z, 1, reinterpret_cast<const char*>(r[OPT_PRECHARMAP].value))
               != TS_OK)
        return TS_FAIL;
    if (r[OPT_AUTOCHARMAP].given)
        zoneSetCharmap(gsv, z, 1, nullptr);
    if (r[OPT_NOCHARMAP].given)
        zoneSetCharmap(gsv, z, 0, nullptr);
    return TS_OK;
}


static int16_t zoneParseOptions(GSV* gsv, TstrFilter* f, ZoneState* z)
{
    ArgResult results[OPT_COUNT];
    int32_t argc = f->argc;
    char** argv = f->argv;
    int16_t st = ARG_parse(gsv, &argc, &argv, OPT_COUNT, kOptions, results);
    if (st == TS_OK && argc > 1)
        st = TS_FAIL;
    if (st == TS_OK)
        st = zoneApplyOptions(gsv, z, results);
    ARG_free(gsv, OPT_COUNT, kOptions, results);
    return st;
}


// ---------------------------------------------------------------------
// Construction.

static int16_t zoneMakeBuffers(GSV* gsv, ZoneState* z)
{
    z->markup.lexeme = ZTXT_new(gsv, ZONE_BUFFER);
    z->lookahead = ZTXT_new(gsv, ZONE_BUFFER);
    z->markup.text = ZTXT_new(gsv, ZONE_BUFFER);
    z->capacity = ZONE_STACK_FIRST;
    z->stack = static_cast<ZoneOpen*>(
        HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)(ZONE_STACK_FIRST * sizeof(ZoneOpen)), kColour));
    if (z->markup.lexeme == nullptr || z->lookahead == nullptr || z->markup.text == nullptr
        || z->stack == nullptr)
        return TS_FAIL;
    return TS_OK;
}


static void zoneFreeState(GSV* gsv, ZoneState* z)
{
    ZONE_dropElements(gsv, z);
    ZONE_readerEnd(gsv, &z->reader);
    ZONE_freeSpec(gsv, z);
    ZONE_markupEnd(gsv, &z->markup);
    ZTXT_free(gsv, z->markup.lexeme);
    ZTXT_free(gsv, z->lookahead);
    ZTXT_free(gsv, z->markup.text);
    ZTXT_free(gsv, z->decoded);
    zonePoolEnd(gsv, z);
    zoneFree(gsv, z->reader.charmapName);
    zoneFree(gsv, z->stack);
    zoneFree(gsv, z);
}


int16_t TstrFltZoneNew(TstrFilter* filter)
{
    GSV* gsv = filter->base.task;
    ZoneState* z = static_cast<ZoneState*>(
        HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)sizeof(ZoneState), kColour));
    if (z == nullptr)
        return TS_FAIL;
    std::memset(z, 0, sizeof *z);
    filter->priv = z;
    z->stream = &filter->base;
    z->reader.owner = &filter->base;
    z->markup.ops = &kMarkupOps;
    z->markup.zone = z;
    z->markup.reader = &z->reader;
    z->markup.elements = &z->elements;
    filter->base.Service = TstrFltZoneService;
    filter->base.Close = TstrFltZoneClose;
    filter->base.TokenFree = TstrFltZoneTokenFree;
    filter->base.Fill = TstrFltZoneFill;
    if (zoneMakeBuffers(gsv, z) != TS_OK || zoneParseOptions(gsv, filter, z) != TS_OK) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_ZONE_COMMAND, filter->argv[0]);
        filter->cacheable = 0;
        zoneFreeState(gsv, z);
        filter->priv = nullptr;
        // The factory closes the stream: the generic operations free the rest.
        filter->base.Close = TstrFltClose;
        filter->base.TokenFree = TstrTokenFreeDefault;
        filter->base.Fill = TstrFillUndefined;
        return TS_FAIL;
    }
    return TSTR_FLT_MADE;
}


// ---------------------------------------------------------------------
// Stream operations.

static ZoneText* zoneEmptied(GSV* gsv, ZoneText* buf)
{
    buf = ZTXT_shrink(gsv, buf);
    ZTXT_clear(buf);
    return buf;
}


int16_t TstrFltZoneService(Tstr* stream, TstrRequest* request)
{
    GSV* gsv = stream->task;
    ZoneState* z = ZONE_state(stream);
    // A document left before its end leaves elements open.
    ZONE_dropElements(gsv, z);
    zonePoolRestart(&z->pool);
    ZONE_markupStart(&z->markup);
    z->overflow = 0;
    z->boundNoted = 0;
    z->markup.lexeme = zoneEmptied(gsv, z->markup.lexeme);
    z->lookahead = zoneEmptied(gsv, z->lookahead);
    z->markup.text = zoneEmptied(gsv, z->markup.text);
    if (z->decoded != nullptr)
        z->decoded = zoneEmptied(gsv, z->decoded);
    z->headerMode = z->headerModeStart;
    z->raw = request != nullptr ? request->raw : 0;
    if (ZONE_readerStart(gsv, stream, &z->reader, request) != TS_OK)
        return TS_FAIL;
    return TstrFltService(stream, request);
}


[[gnu::noinline]] static int16_t zoneFillRaw(Tstr* stream)
{
    TstrToken* t = nullptr;
    int16_t st = TstrRead(stream->upstream, &t);
    if (t != nullptr && TstrQueuePut(stream->queue, t) != TS_OK) {
        TstrTokenRelease(t);
        return TS_FAIL;
    }
    return st;
}


// The header reader's 1 hands over to the markup reader, which answers 0
// or a failure.
[[gnu::noinline]] static int16_t zoneFillHeaders(Tstr* stream)
{
    GSV* gsv = stream->task;
    ZoneState* z = zoneStateOf(stream);
    if (z->raw)
        return zoneFillRaw(stream);
    while (z->headerMode) {
        int16_t st = ZONE_headerFill(gsv, z);
        if (st != 1)
            return st;
    }
    return ZONE_markupFill(gsv, &z->markup);
}


// Past the headers each fill is the markup reader's alone.
int16_t TstrFltZoneFill(Tstr* stream)
{
    ZoneState* z = zoneStateOf(stream);
    if (z->raw || z->headerMode)
        return zoneFillHeaders(stream);
    return ZONE_markupFill(stream->task, &z->markup);
}


int16_t TstrFltZoneClose(Tstr* stream)
{
    TstrFilter* f = reinterpret_cast<TstrFilter*>(stream);
    ZoneState* z = static_cast<ZoneState*>(f->priv);
    if (!f->cacheable && z != nullptr) {
        // queued tokens hold blocks of the pool
        TstrQueueFlush(stream->queue);
        zoneFreeState(stream->task, z);
        f->priv = nullptr;
    } else if (z != nullptr) {
        // A document left before its end: the upstream tokens the reader
        // holds go back while their owner is still open.
        ZONE_readerRelease(&z->reader);
    }
    return TstrFltClose(stream);
}


[[gnu::noinline]] static int16_t zoneTokenFreeTexts(Tstr* stream, TstrToken* t)
{
    GSV* gsv = stream->task;
    ZoneState* z = zoneStateOf(stream);
    switch (t->type) {
    case TSTR_TOK_CHUNK:
        if (reinterpret_cast<char*>(t->word[1]) != ZONE_recordText(t))
            zoneTextFree(gsv, z, reinterpret_cast<void*>(t->word[1]));
        break;
    // A text just past the record is in its block: no other block of the
    // pool or the heap starts where a record ends.
    case TSTR_TOK_PUNCT:
    case TSTR_TOK_MARKUP:
        if (t->text != ZONE_recordText(t))
            zoneTextFree(gsv, z, t->text);
        break;
    case TSTR_TOK_FIELD:
        zoneTextFree(gsv, z, reinterpret_cast<void*>(t->word[0]));
        zoneTextFree(gsv, z, reinterpret_cast<void*>(t->word[3]));
        break;
    case TSTR_TOK_ZONE:
        if (reinterpret_cast<char*>(t->word[0]) != ZONE_recordText(t))
            zoneTextFree(gsv, z, reinterpret_cast<void*>(t->word[0]));
        break;
    case TSTR_TOK_ATTRIBUTE:
        if (reinterpret_cast<char*>(t->word[0]) == ZONE_recordText(t))
            break;  // name and value are the record's
        if (t->word[3] != t->word[0])
            zoneTextFree(gsv, z, reinterpret_cast<void*>(t->word[3]));
        zoneTextFree(gsv, z, reinterpret_cast<void*>(t->word[0]));
        break;
    default:
        break;
    }
    zoneTextFree(gsv, z, t);
    return TS_OK;
}


// Most tokens hold no text but in their record's block (as its text, or
// as the name of a ZONE or ATTRIBUTE): the record alone goes back.
int16_t TstrFltZoneTokenFree(Tstr* stream, TstrToken* t)
{
    ZoneState* z = zoneStateOf(stream);
    const char* own = ZONE_recordText(t);
    bool alone = t->text == own
        || ((t->type == TSTR_TOK_ZONE || t->type == TSTR_TOK_ATTRIBUTE)
            && reinterpret_cast<const char*>(t->word[0]) == own);
    if (alone && z != nullptr && zonePoolPut(&z->pool, t))
        return TS_OK;
    return zoneTokenFreeTexts(stream, t);
}


// ---------------------------------------------------------------------
// The header reader.

static bool zoneStartsWithSpace(GSV* gsv, const ZoneText* line)
{
    Locale* loc = LOC_current(gsv);
    return line->length > 0 && (LOC_ctype(loc, (uint8_t)line->text[0]) & 8) != 0;
}


// The line goes back to the reader and markup takes over.
static void zoneEndHeaders(GSV* gsv, ZoneState* z, ZoneText* line)
{
    z->headerMode = 0;
    ZONE_pushLine(gsv, &z->reader, line);
}


int16_t ZONE_readHeaderLine(GSV* gsv, ZoneState* z)
{
    ZTXT_clear(z->markup.lexeme);
    int16_t st = ZONE_readLine(gsv, &z->reader, &z->markup.lexeme);
    if (st <= 0)
        return st;
    ZoneText* line = z->markup.lexeme;
    if (line->text[0] == '<' || ZONE_isBlank(gsv, line->text)) {
        zoneEndHeaders(gsv, z, line);
        return 2;
    }
    for (;;) {
        ZTXT_clear(z->lookahead);
        st = ZONE_readLine(gsv, &z->reader, &z->lookahead);
        if (st == TS_END)
            return 1;
        if (st < 0)
            return st;
        ZoneText* next = z->lookahead;
        if (!zoneStartsWithSpace(gsv, next)) {
            if (next->text[0] == '<')
                z->headerMode = 0;
            ZONE_pushLine(gsv, &z->reader, next);
            return 1;
        }
        if (ZONE_isBlank(gsv, next->text)) {
            zoneEndHeaders(gsv, z, next);
            return 1;
        }
        int32_t want = line->length + next->length;
        line = z->markup.lexeme = ZTXT_append(gsv, line, next);
        if (line->length != want)
            return TS_FAIL;  // a logical line is never cut
    }
}


// A heap token with its fields set, queued; false when memory is short
// (the texts are then freed).
static bool zoneQueueChunk(GSV* gsv, ZoneState* z, char* text)
{
    int32_t length = (int32_t)std::strlen(text);
    if (ZONE_queueNew(gsv, z, TSTR_TOK_CHUNK, text, length, (uintptr_t)length,
                      reinterpret_cast<uintptr_t>(text), 0, 0)
        == TS_OK)
        return true;
    ZONE_textFree(gsv, z, text);
    return false;
}


static bool zoneQueueZone(GSV* gsv, ZoneState* z, char* name, int16_t end)
{
    TstrToken t;
    std::memset(&t, 0, sizeof t);
    t.owner = z->stream;
    t.type = TSTR_TOK_ZONE;
    t.word[0] = reinterpret_cast<uintptr_t>(name);
    TSTR_tokSetHalf(&t, 28, end);
    if (ZONE_queueToken(gsv, z, &t) == TS_OK)
        return true;
    ZONE_textFree(gsv, z, name);
    return false;
}


bool ZONE_queueField(GSV* gsv, ZoneState* z, char* name, char* value)
{
    if (name == nullptr || value == nullptr) {
        ZONE_textFree(gsv, z, name);
        ZONE_textFree(gsv, z, value);
        return false;
    }
    if (ZONE_queueNew(gsv, z, TSTR_TOK_FIELD, nullptr, 0, reinterpret_cast<uintptr_t>(name), 0, 0,
                      reinterpret_cast<uintptr_t>(value))
        == TS_OK)
        return true;
    ZONE_textFree(gsv, z, name);
    ZONE_textFree(gsv, z, value);
    return false;
}


bool ZONE_needsDecoding(GSV* gsv, const char* text)
{
    if (std::strchr(text, '&') != nullptr)
        return true;
    // Decoding also turns invalid characters of a multibyte set into '.'.
    CharSet* cs = CS_contextCharSet(gsv);
    return cs != nullptr && cs->type != CS_TYPE_SINGLE && cs->type != CS_TYPE_SINGLE1;
}


// The index stands for the table it was built for; a table freed
// forgets it (ZONE_freeSpec), so that one made at the same place is
// indexed anew.
static inline const ZoneEntityIndex* zoneEntityIndex(ZoneState* z)
{
    if (z->entities == nullptr)
        return nullptr;
    if (z->entityIndex.table != z->entities)
        ZONE_entityIndex(&z->entityIndex, z->entities);
    return &z->entityIndex;
}


const ZoneText* ZONE_decoded(GSV* gsv, ZoneState* z, const char* text, int16_t replaceAll)
{
    if (z->decoded == nullptr && (z->decoded = ZTXT_new(gsv, ZONE_BUFFER)) == nullptr)
        return nullptr;
    ZTXT_clear(z->decoded);
    if (!ZONE_decodeAppend(gsv, z->stream, z->entities, zoneEntityIndex(z), text, &z->decoded,
                           replaceAll))
        return nullptr;
    return z->decoded;
}


// A copy of n bytes of text with its entities decoded, a block of the
// pool where it fits; a failed decoding keeps the text as it was.
char* ZONE_decodedCopy(GSV* gsv, ZoneState* z, const char* text, int32_t n, int16_t replaceAll)
{
    char* raw = ZONE_textAlloc(gsv, z, n + 1);
    if (raw == nullptr)
        return nullptr;
    std::memcpy(raw, text, (size_t)n);
    raw[n] = 0;
    if (!ZONE_needsDecoding(gsv, raw))
        return raw;
    const ZoneText* d = ZONE_decoded(gsv, z, raw, replaceAll);
    if (d == nullptr)
        return raw;
    int32_t length = (int32_t)std::strlen(d->text);
    char* decoded = ZONE_textAlloc(gsv, z, length + 1);
    if (decoded == nullptr)
        return raw;
    std::memcpy(decoded, d->text, (size_t)length + 1);
    ZONE_textFree(gsv, z, raw);
    return decoded;
}


// The FIELD value of a header: one leading blank skipped, white space
// folded, every entity replaced.
static char* zoneHeaderValue(GSV* gsv, ZoneState* z, const char* rest)
{
    Locale* loc = LOC_current(gsv);
    if (*rest != 0 && (LOC_ctype(loc, (uint8_t)*rest) & 8) != 0)
        rest++;
    char* folded = ZONE_textDup(gsv, z, rest);
    if (folded == nullptr)
        return nullptr;
    ZONE_foldSpace(gsv, folded);
    char* value = ZONE_decodedCopy(gsv, z, folded, (int32_t)std::strlen(folded), 1);
    ZONE_textFree(gsv, z, folded);
    return value;
}


// Name, colon and the blank after it go into the first CHUNK; a colon
// directly followed by text splits at the colon, so that the value keeps
// its first character.
static int32_t zoneHeaderSplit(GSV* gsv, const ZoneText* line, int32_t afterColon)
{
    Locale* loc = LOC_current(gsv);
    uint8_t next = (uint8_t)line->text[afterColon];
    if (next != 0 && (LOC_ctype(loc, next) & 8) != 0)
        return afterColon + 1;
    return afterColon;
}


static int16_t zoneHeaderTokens(GSV* gsv, ZoneState* z, char* name, int32_t afterColon)
{
    const ZoneText* line = z->markup.lexeme;
    int32_t split = zoneHeaderSplit(gsv, line, afterColon);
    const char* rest = line->text + split;
    bool field = ZONE_headerField(gsv, z, name) != 0;
    LOC_uppercpy(LOC_current(gsv), name, name, 2 * afterColon + 1);
    char* head = ZONE_decodedCopy(gsv, z, line->text, split, 0);
    if (head == nullptr || !zoneQueueChunk(gsv, z, head)) {
        ZONE_textFree(gsv, z, name);
        return TS_FAIL;
    }
    char* endName = ZONE_textDup(gsv, z, name);
    if (!zoneQueueZone(gsv, z, name, 0) || endName == nullptr) {
        ZONE_textFree(gsv, z, endName);
        return TS_FAIL;
    }
    char* body = ZONE_decodedCopy(gsv, z, rest, (int32_t)std::strlen(rest), 0);
    if (body != nullptr)
        zoneQueueChunk(gsv, z, body);
    char* fieldName = field ? ZONE_textDup(gsv, z, endName) : nullptr;
    if (!zoneQueueZone(gsv, z, endName, 1) || body == nullptr) {
        ZONE_textFree(gsv, z, fieldName);
        return TS_FAIL;
    }
    if (field && !ZONE_queueField(gsv, z, fieldName, zoneHeaderValue(gsv, z, rest)))
        return TS_FAIL;
    return TS_OK;
}


static int16_t zoneQueueEnd(GSV* gsv, ZoneState* z)
{
    return ZONE_queueNew(gsv, z, TSTR_TOK_END, nullptr, 0, 0, 0, 0, 0);
}


int16_t ZONE_headerFill(GSV* gsv, ZoneState* z)
{
    int16_t st = ZONE_readHeaderLine(gsv, z);
    if (st == TS_END)
        return zoneQueueEnd(gsv, z);
    if (st == 2)
        return 1;
    if (st < 0)
        return st;
    const ZoneText* line = z->markup.lexeme;
    int32_t afterColon = 0;
    char* name = ZONE_headerName(gsv, line->text, &afterColon);
    if (name != nullptr && ZONE_isHeader(gsv, z, name))
        return zoneHeaderTokens(gsv, z, name, afterColon);
    ZONE_textFree(gsv, z, name);
    char* text = ZONE_decodedCopy(gsv, z, line->text, line->length, 0);
    return text != nullptr && zoneQueueChunk(gsv, z, text) ? (int16_t)TS_OK : (int16_t)TS_FAIL;
}


// ---------------------------------------------------------------------
// Table questions.

int16_t ZONE_isHeader(GSV* gsv, const ZoneState* z, const char* name)
{
    int32_t i = ZONE_headerIndex(gsv, z->headers, name);
    if (i < 0)
        return z->allHeaders;
    return z->headers[i].ignore ? 0 : 1;
}


int16_t ZONE_headerField(GSV* gsv, const ZoneState* z, const char* name)
{
    int32_t i = ZONE_headerIndex(gsv, z->headers, name);
    return i >= 0 && z->headers[i].field ? 1 : 0;
}


static uint32_t zoneNameHash(const char* name, size_t* length)
{
    uint32_t h = 2166136261u;
    size_t n = 0;
    for (; name[n] != 0; n++)
        h = (h ^ (uint8_t)name[n]) * 16777619u;
    *length = n;
    return h;
}


// Names are short: a loop costs less than the call.
static inline bool zoneSameBytes(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}


// The table, locale or set changed: the rows found are forgotten.
[[gnu::noinline]] static void zoneRowsAnew(ZoneState* z, const void* loc, const void* set)
{
    ZONE_rowsForget(z);
    z->rowsTable = z->elements;
    z->rowsLocale = loc;
    z->rowsSet = set;
}


// The rows found hold while the table and the locale do.
static void zoneRowsCheck(GSV* gsv, ZoneState* z)
{
    Locale* loc = LOC_current(gsv);
    const void* set = CS_contextCharSet(gsv);
    if (z->rowsTable == z->elements && z->rowsLocale == loc && z->rowsSet == set)
        return;
    zoneRowsAnew(z, loc, set);
}


// The name's first bytes as one word, and whether that is all of it.
static inline bool zoneShortKey(const char* name, uint64_t* key)
{
    uint64_t k = 0;
    for (int32_t i = 0; i < ZONE_SHORT_NAME; i++) {
        uint8_t c = (uint8_t)name[i];
        if (c == 0) {
            *key = k;
            return i > 0;
        }
        k |= (uint64_t)c << (8 * i);
    }
    *key = k;
    return name[ZONE_SHORT_NAME] == 0;
}


static inline uint32_t zoneShortSlot(uint64_t key)
{
    return (uint32_t)((key * 0x9E3779B97F4A7C15ull) >> 56) & (ZONE_SHORT_SLOTS - 1);
}


// A short name not in its slot: it may be in the slot's twin, else it is
// looked up and takes the slot, the slot's name moving to the twin, so
// that two names of one slot do not put each other out.
[[gnu::noinline]] static int32_t zoneShortMiss(GSV* gsv, ZoneState* z, ZoneRowShort* s,
                                               uint64_t key, const char* name)
{
    ZoneRowShort* twin = &z->shortRows[(s - z->shortRows) ^ 1];
    if (twin->key == key)
        return twin->row;
    if (s->key != 0)
        *twin = *s;
    s->row = ZONE_elementIndex(gsv, z->elements, name);
    s->key = key;
    return s->row;
}


// Names longer than a word, by hash and bytes.
[[gnu::noinline]] static int32_t zoneLongRow(GSV* gsv, ZoneState* z, const char* name)
{
    // The name asked last comes again at once, as a tag is looked at and
    // then pushed: its bytes are compared without a hash.
    if (z->rowLast != nullptr) {
        const ZoneRowCache* r = z->rowLast;
        size_t k = 0;
        while (k < r->length && r->name[k] == name[k])
            k++;
        if (k == r->length && name[k] == 0)
            return r->row;
    }
    size_t n = 0;
    uint32_t h = zoneNameHash(name, &n);
    if (n == 0 || n >= ZONE_ROW_NAME)
        return ZONE_elementIndex(gsv, z->elements, name);
    uint32_t i = h & (ZONE_ROW_SLOTS - 1);
    for (; z->rows[i].length != 0; i = (i + 1) & (ZONE_ROW_SLOTS - 1)) {
        const ZoneRowCache* r = &z->rows[i];
        if (r->length == n && r->hash == h && zoneSameBytes(r->name, name, n)) {
            z->rowLast = r;
            return r->row;
        }
    }
    int32_t row = ZONE_elementIndex(gsv, z->elements, name);
    if (z->rowsUsed >= ZONE_ROW_SLOTS * 3 / 4) {
        ZONE_rowsForget(z);
        i = h & (ZONE_ROW_SLOTS - 1);
    }
    ZoneRowCache* slot = &z->rows[i];
    slot->hash = h;
    slot->row = row;
    slot->length = (uint8_t)n;
    std::memcpy(slot->name, name, n);
    z->rowsUsed++;
    z->rowLast = slot;
    return row;
}


// ZONE_elementRow in the caller: the reader asks for every tag. The key
// of a short name is left in *known (0 for any other).
static inline int32_t zoneElementRow(GSV* gsv, ZoneState* z, const char* name, uint64_t* known)
{
    *known = 0;
    if (z->elements == nullptr || name == nullptr)
        return -1;
    zoneRowsCheck(gsv, z);
    uint64_t key = 0;
    if (!zoneShortKey(name, &key))
        return zoneLongRow(gsv, z, name);
    *known = key;
    ZoneRowShort* s = &z->shortRows[zoneShortSlot(key)];
    if (s->key != key)
        return zoneShortMiss(gsv, z, s, key, name);
    return s->row;
}


static inline int32_t zoneElementRow(GSV* gsv, ZoneState* z, const char* name)
{
    uint64_t key = 0;
    return zoneElementRow(gsv, z, name, &key);
}


int32_t ZONE_elementRow(GSV* gsv, ZoneState* z, const char* name)
{
    return zoneElementRow(gsv, z, name);
}


char* ZONE_upperName(GSV* gsv, ZoneState* z, const char* name)
{
    int32_t length = (int32_t)std::strlen(name);
    int32_t size = 2 * length + 1;
    char* upper = ZONE_textAlloc(gsv, z, size);
    if (upper == nullptr)
        return nullptr;
    std::memset(upper, 0, (size_t)size);
    if (const uint8_t* bytes = ZONE_upperBytes(gsv, &z->markup)) {
        for (int32_t i = 0; i < length; i++)
            upper[i] = (char)bytes[(uint8_t)name[i]];
    } else {
        LOC_uppercpy(LOC_current(gsv), upper, name, size);
    }
    return upper;
}


void ZONE_rowsForget(ZoneState* z)
{
    std::memset(z->shortRows, 0, sizeof z->shortRows);
    std::memset(z->rows, 0, sizeof z->rows);
    z->rowsUsed = 0;
    z->rowLast = nullptr;
    z->askedKey = 0;
}


static inline int16_t zoneRowIgnored(ZoneState* z, int32_t i)
{
    z->askedRow = i;
    if (i < 0)
        return z->allElements ? 0 : 1;
    return z->elements[i].ignore ? 1 : 0;
}


[[gnu::noinline]] static int16_t zoneIgnoredLookedUp(GSV* gsv, ZoneState* z, const char* element)
{
    return zoneRowIgnored(z, zoneElementRow(gsv, z, element, &z->askedKey));
}


// The row asked about is kept for the emit of the same tag. A short name
// found in its slot under the rows' table and locale is answered with no
// call, and no frame.
int16_t ZONE_elementIgnored(GSV* gsv, ZoneState* z, const char* element)
{
    uint64_t key = 0;
    if (z->elements == nullptr || element == nullptr
        || z->rowsTable != z->elements || z->rowsLocale != LOC_current(gsv)
        || z->rowsSet != CS_contextCharSet(gsv) || !zoneShortKey(element, &key))
        return zoneIgnoredLookedUp(gsv, z, element);
    const ZoneRowShort* s = &z->shortRows[zoneShortSlot(key)];
    if (s->key != key)
        return zoneIgnoredLookedUp(gsv, z, element);
    z->askedKey = key;
    return zoneRowIgnored(z, s->row);
}


static ZoneAttrDef* zoneAttrDef(GSV* gsv, const ZoneElement* row, const char* attr)
{
    return attr != nullptr ? ZONE_attrDefFind(gsv, row->attrs, attr) : nullptr;
}


int16_t ZONE_attrIgnoredAt(GSV* gsv, const ZoneState* z, int32_t i, const char* attr)
{
    if (i < 0 || z->elements[i].ignore)
        return ZONE_undefinedIgnoredAt(z, i);
    ZoneAttrDef* def = zoneAttrDef(gsv, &z->elements[i], attr);
    if (def != nullptr && def->ignore >= 0)
        return def->ignore ? 1 : 0;
    return ZONE_undefinedIgnoredAt(z, i);
}


int16_t ZONE_attrInFieldAt(GSV* gsv, const ZoneState* z, int32_t i, const char* attr)
{
    if (i < 0)
        return 0;
    ZoneAttrDef* def = zoneAttrDef(gsv, &z->elements[i], attr);
    if (def != nullptr && def->field >= 0)
        return def->field ? 1 : 0;
    return ZONE_undefinedInFieldAt(z, i);
}


int16_t ZONE_attrIgnored(GSV* gsv, ZoneState* z, const char* element, const char* attr)
{
    return ZONE_attrIgnoredAt(gsv, z, ZONE_elementRow(gsv, z, element), attr);
}


int16_t ZONE_attrInField(GSV* gsv, ZoneState* z, const char* element, const char* attr)
{
    return ZONE_attrInFieldAt(gsv, z, ZONE_elementRow(gsv, z, element), attr);
}
