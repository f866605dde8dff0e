// Zone-filter support: character entities in text. A reference is '&', a
// name of letters, digits, '_', '-' and '#', and one terminating
// character, which is consumed with it. Known names are replaced by the
// table's text (or kept, or passed on as PUNCT tokens); other names are
// tried as numeric references; anything else stays as written.
#include "streams/zone.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "streams/tqueue.h"


// Walks the rows up to the one whose name is null, so the first of two rows with one name wins.
// *row is written on a match only. ZONE_decodeAppend comes here when it has no index.
bool ZONE_entityFind(GSV*, const ZoneEntity* table, const char* name, const ZoneEntity** row)
{
    if (table == nullptr)
        return false;
    for (const ZoneEntity* e = table; e->name; e++)
        if (std::strcmp(e->name, name) == 0) {
            *row = e;
            return true;
        }
    return false;
}


// FNV-1a over exactly length bytes. Callers keep only the low bits, so the last step folds high
// bits into them. ZONE_entityIndex and ZONE_entityLookup must hash alike, or stored rows are not
// found.
static uint32_t entityHash(const char* name, int32_t length)
{
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < length; i++)
        h = (h ^ (uint8_t)name[i]) * 16777619u;
    return h ^ (h >> 15);
}


// The row's name is these length bytes and no more.
static inline bool entityNamed(const ZoneEntity* e, const char* name, int32_t length)
{
    // When the row's name is the shorter one, its NUL differs from name[i] and ends the loop, so
    // the read after it stays within the row's name as long as the length bytes hold no NUL.
    for (int32_t i = 0; i < length; i++)
        if (e->name[i] != name[i])
            return false;
    return e->name[length] == '\0';
}


// Open addressing with linear probing. The index keeps a pointer to the table and row numbers, not
// copies, so the table must outlive it unchanged.
void ZONE_entityIndex(ZoneEntityIndex* index, const ZoneEntity* table)
{
    // A zero slot means empty, which is why rows are stored as r + 1: row 0 is held as 1.
    std::memset(index, 0, sizeof *index);
    index->table = table;
    if (table == nullptr)
        return;
    int32_t rows = 0;
    while (table[rows].name != nullptr)
        rows++;
    // A larger table is left to the plain walk in ZONE_entityLookup. Probes end only at a match or
    // an empty slot, so the limit has to stay below ZONE_ENTITY_SLOTS, and r + 1 must fit the
    // int16_t slot.
    if (rows > ZONE_ENTITY_INDEXED) {
        index->walked = 1;
        return;
    }
    for (int32_t r = 0; r < rows; r++) {
        const char* name = table[r].name;
        int32_t length = (int32_t)std::strlen(name);
        // Masking wraps correctly only while ZONE_ENTITY_SLOTS is a power of two.
        uint32_t i = entityHash(name, length) & (ZONE_ENTITY_SLOTS - 1);
        // a later row of a name met already is never found, as in the walk
        bool met = false;
        // After a match i has already moved one slot on; that does no harm, since i is used
        // afterwards only when nothing matched.
        for (; index->slot[i] != 0 && !met; i = (i + 1) & (ZONE_ENTITY_SLOTS - 1))
            met = entityNamed(&table[index->slot[i] - 1], name, length);
        if (!met)
            index->slot[i] = (int16_t)(r + 1);
    }
}


const ZoneEntity* ZONE_entityLookup(GSV*, const ZoneEntityIndex* index, const char* name,
                                    int32_t length)
{
    const ZoneEntity* table = index->table;
    if (table == nullptr)
        return nullptr;
    if (index->walked) {
        for (const ZoneEntity* e = table; e->name; e++)
            if (entityNamed(e, name, length))
                return e;
        return nullptr;
    }
    // Follows the same probe order as the build. Slots are never emptied once filled, so the first
    // empty one proves the name absent.
    for (uint32_t i = entityHash(name, length) & (ZONE_ENTITY_SLOTS - 1); index->slot[i] != 0;
         i = (i + 1) & (ZONE_ENTITY_SLOTS - 1)) {
        const ZoneEntity* e = &table[index->slot[i] - 1];
        if (entityNamed(e, name, length))
            return e;
    }
    return nullptr;
}


static bool entityNameChar(GSV* gsv, uint32_t code)
{
    return (LOC_ctype(LOC_current(gsv), code) & (LOC_ALPHA | LOC_DIGIT)) != 0 || code == '_'
        || code == '-' || code == '#';
}


// The reference as written travels as a PUNCT token on the stream's queue.
static int16_t entityToken(GSV* gsv, Tstr* stream, const char* ref, int32_t n)
{
    TstrToken* t = ZONE_newToken(gsv, stream);
    char* text = (char*)HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)n + 1, HEAP_COLOUR_ANY);
    // One test covers both allocations and a missing queue, so whatever was obtained is released
    // here.
    if (t == nullptr || text == nullptr || stream->queue == nullptr) {
        HEAP_free_huge(gsv, gsv->heap0, t);
        HEAP_free_huge(gsv, gsv->heap0, text);
        return TS_FAIL;
    }
    std::memcpy(text, ref, (size_t)n);
    text[n] = '\0';
    t->type = TSTR_TOK_PUNCT;
    t->text = text;
    t->length = n;
    // Until the queue accepts the token, it and its text still belong to this function.
    if (TstrQueuePut(stream->queue, t) != TS_OK) {
        HEAP_free_huge(gsv, gsv->heap0, text);
        HEAP_free_huge(gsv, gsv->heap0, t);
        return TS_FAIL;
    }
    return TS_OK;
}


// Appends; false when the buffer could not take it.
static bool put(GSV* gsv, ZoneText** out, const char* bytes, int32_t n)
{
    // The append returns the buffer to use from now on, so failure shows only in a length that did
    // not grow by n.
    int32_t before = (*out)->length;
    *out = ZTXT_appendBytes(gsv, *out, bytes, n);
    return n <= 0 || (*out)->length == before + n;
}


static bool putChar(GSV* gsv, ZoneText** out, uint32_t code)
{
    // A character may take several bytes in the set, so any growth counts as success.
    int32_t before = (*out)->length;
    *out = ZTXT_appendChar(gsv, *out, code);
    return (*out)->length > before;
}


// The buffer goes back through outp on failure too, because appends may have replaced it; the
// caller still has to free it. When index is given, table is not consulted.
bool ZONE_decodeAppend(GSV* gsv, Tstr* stream, const ZoneEntity* table,
                       const ZoneEntityIndex* index, const char* text, ZoneText** outp,
                       int16_t replaceAll)
{
    CharSet* cs = CS_contextCharSet(gsv);
    // A set read byte by byte walks to the NUL a byte at a time: the text
    // between references goes over as it is.
    bool bytes = CS_readsBytes(cs);
    ZoneText* out = *outp;
    CharCursor c;
    CS_cursorOpen(gsv, cs, &c, text, 0);
    char nameBuf[64];
    bool ok = true;
    while (ok) {
        if (bytes) {
            // The run also stops at the NUL, so a length of 0 means '&' or the end of the text,
            // and ZONE_walk below tells which.
            size_t run = std::strcspn(text + c.position, "&");
            if (run > 0) {
                ok = put(gsv, &out, text + c.position, (int32_t)run);
                c.position += (uint32_t)run;
                continue;
            }
        }
        uint32_t at = c.position;
        uint32_t code = 0;
        if (ZONE_walk(cs, &c, &code) == 0)
            break;
        if (code != '&') {
            ok = put(gsv, &out, text + at, (int32_t)(c.position - at));
            continue;
        }
        uint32_t p = c.position;
        uint32_t term = 0;  // 0: the text ended the name
        for (;;) {
            uint32_t q = c.position;
            if (ZONE_walk(cs, &c, &code) == 0) {
                c.position = q;
                break;
            }
            if (!entityNameChar(gsv, code)) {
                term = code;
                break;
            }
        }
        uint32_t end = c.position;  // after the terminator, if any
        // A lone '&' that ends the text stays as it is.
        if (end == p) {
            ok = put(gsv, &out, "&", 1);
            break;
        }
        // For "&lt;x" at is 0, p 1 and end 4; ';' takes one byte, so nameEnd is 3, nameLen 2 and
        // refLen 4.
        uint32_t nameEnd = term ? end - (uint32_t)CS_charBytes(cs, term) : end;
        if (term && nameEnd < p)
            nameEnd = p;
        const char* ref = text + at;
        int32_t refLen = (int32_t)(end - at);
        int32_t nameLen = (int32_t)(nameEnd - p);
        int32_t termLen = (int32_t)(end - nameEnd);
        // A ';' vanishes with the reference, while another terminator is written back after the
        // replacement: "&lt x" becomes "< x".
        bool termKept = term != 0 && term != ';';
        // a configured name or a zero-padded number may be long
        char* name = nameBuf;
        // 63 bytes and the NUL still fit nameBuf; 64 go to the heap.
        if (nameLen >= (int32_t)sizeof nameBuf) {
            name = (char*)HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)nameLen + 1, HEAP_COLOUR_ANY);
            if (name == nullptr) {
                ok = false;
                break;
            }
        }
        std::memcpy(name, text + p, (size_t)nameLen);
        name[nameLen] = '\0';
        const ZoneEntity* row = nullptr;
        uint32_t v = 0;
        bool found = false;
        if (index != nullptr)
            found = (row = ZONE_entityLookup(gsv, index, name, nameLen)) != nullptr;
        else
            found = ZONE_entityFind(gsv, table, name, &row);
        if (!found)
            v = ZONE_numericRef(gsv, name);
        // Nothing below reads name: row points into the table and v is a number.
        if (name != nameBuf)
            HEAP_free_huge(gsv, gsv->heap0, name);
        if (!found) {
            // Zero means the name is no numeric reference either.
            if (v == 0)
                ok = put(gsv, &out, ref, refLen);
            else
                ok = putChar(gsv, &out, v) && (!termKept || put(gsv, &out, text + nameEnd, termLen));
        } else if (row->token && !replaceAll) {
            // The token carries the terminator too, so nothing is added to out. With replaceAll
            // set, such a row is kept or replaced like the others.
            ok = entityToken(gsv, stream, ref, refLen) == TS_OK;
        } else if (row->keep) {
            ok = put(gsv, &out, ref, refLen);
        } else {
            ok = put(gsv, &out, row->text, (int32_t)std::strlen(row->text))
                && (!termKept || put(gsv, &out, text + nameEnd, termLen));
        }
    }
    *outp = out;
    return ok;
}


int16_t ZONE_decodeEntities(GSV* gsv, Tstr* stream, const ZoneEntity* table, const char* text,
                            char** result, int16_t replaceAll)
{
    *result = nullptr;
    size_t n = std::strlen(text);
    // Without an '&' there is nothing to decode, so a plain copy, NUL included, will do.
    if (CS_readsBytes(CS_contextCharSet(gsv)) && std::memchr(text, '&', n) == nullptr) {
        char* copy = (char*)HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)n + 1, HEAP_COLOUR_ANY);
        if (copy == nullptr)
            return TS_FAIL;
        std::memcpy(copy, text, n + 1);
        *result = copy;
        return TS_OK;
    }
    // Short text gets a buffer of its own length plus 16; longer text starts at ZTXT_DEFAULT and
    // relies on the appends to grow it.
    ZoneText* out = ZTXT_new(gsv, n < ZTXT_DEFAULT ? (int32_t)n + 16 : ZTXT_DEFAULT);
    if (out == nullptr)
        return TS_FAIL;
    if (ZONE_decodeAppend(gsv, stream, table, nullptr, text, &out, replaceAll))
        *result = ZTXT_dup(gsv, out);
    ZTXT_free(gsv, out);
    // *result is still null if either the decoding or the final copy failed.
    return *result ? TS_OK : TS_FAIL;
}
