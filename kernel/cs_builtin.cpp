// The built-in sets "850" and "8859" and the charset guess.
//
// Each built-in set lives on its own heap "CharSet" with three direct
// maps compiled from the generated 256-byte tables, the last one made
// first so that the list reads in the order a lookup should meet them.
// The guess compares a text's normalised histogram of bytes above 127
// with one profile of accented letters written in each candidate.
#include "kernel/cs_builtin.h"

#include <cstring>

#include "kernel/charset_rec.h"
#include "kernel/cmap.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"

namespace {

// Stored in the record's invalid field; the maps' own fallback is the separate constant below.
const uint32_t kBuiltinInvalid = 255;
// CMAP_mapByte answers this value, with kind 1, for a row that has no direct target or a target of
// 0.
const uint32_t kMapDefault = 255;
const uint16_t kBuiltinMapLayout = CMAP_LAYOUT_DIRECT | CMAP_WIDTH8 | CMAP_BUILTIN;
const uint32_t kGuessMinHigh = 4;          // bytes above 127 needed to decide

struct BuiltinMap {
    const char*    target;
    const uint8_t* table;
};

struct BuiltinSet {
    const char* name;
    BuiltinMap  maps[3];    // in the order they are made; the last heads the list
};

// Maps are pushed on the list's head, so the lists read backwards from here: "850" is searched as
// 8859, mac1, 437, and "8859" as 437, mac1, 850.
const BuiltinSet kBuiltins[] = {
    {"850",  {{"437", CS_map850To437}, {"mac1", CS_map850ToMac1}, {"8859", CS_map850To8859}}},
    {"8859", {{"850", CS_map8859To850}, {"mac1", CS_map8859ToMac1}, {"437", CS_map8859To437}}},
};

// Parallel to kProfiles: the index of the best profile picks the name, so both arrays must keep
// one order.
const char* const kGuessNames[3] = {"850", "8859", "mac1"};
const uint32_t* const kProfiles[3] = {CS_profile850, CS_profile8859, CS_profileMac1};

}  // namespace


// Turns a table of 256 target bytes, indexed by source byte, into a definition on the given heap.
// The caller sets the name and the default, and releases the result with CS_mapTableDefFree; on
// failure *def stays null.
int16_t CS_mapTableDefNew(GSV* gsv, HEAP* heap, const uint8_t* table, MapTableDef** def)
{
    *def = nullptr;
    MapTableDef* d = static_cast<MapTableDef*>(HEAP_alloc(gsv, heap, sizeof(MapTableDef), HEAP_COLOUR_PLAIN));
    if (d == nullptr)
        return TS_FAIL;
    d->entries = static_cast<MapDefEntry*>(HEAP_alloc(gsv, heap, 256 * sizeof(MapDefEntry), HEAP_COLOUR_PLAIN));
    if (d->entries == nullptr) {
        HEAP_free(gsv, heap, d);
        return TS_FAIL;
    }
    d->heap = heap;
    d->capacity = 256;
    d->count = 256;
    d->layout = CMAP_LAYOUT_DIRECT | CMAP_WIDTH8;
    for (int i = 0; i < 256; i++) {
        d->entries[i].source = (uint32_t)i;
        d->entries[i].target = table[i];
        d->entries[i].flags = CMAP_SRC1 | CMAP_TGT8;
    }
    *def = d;
    return TS_OK;
}


int16_t CS_mapTableDefFree(GSV* gsv, MapTableDef* def)
{
    if (def == nullptr)
        return TS_OK;
    // The entries go first, since def holds both their pointer and the heap they came from.
    if (def->entries != nullptr)
        HEAP_free(gsv, def->heap, def->entries);
    HEAP_free(gsv, def->heap, def);
    return TS_OK;
}


// Compiles one table and puts the result at the head of the set's list. On false the caller
// destroys the set's heap, so nothing is unwound here.
static bool csBuiltinMap(GSV* gsv, CharSet* cs, const BuiltinMap& m)
{
    MapTableDef* def;
    if (CS_mapTableDefNew(gsv, cs->heap, m.table, &def) != TS_OK)
        return false;
    // Replaces the layout set by CS_mapTableDefNew to add the built-in mark.
    def->layout = kBuiltinMapLayout;
    def->defaultTarget = kMapDefault;
    def->defaultKind = 1;
    // Lent, not copied: CS_mapTableDefFree leaves the name alone, so a literal will do.
    def->name = m.target;
    MapTable* table;
    int16_t status = CMAP_load(cs, def, &table);
    // The definition is only scaffolding for CMAP_load and goes whether or not the compile
    // succeeded.
    CS_mapTableDefFree(gsv, def);
    if (status != TS_OK)
        return false;
    table->next = cs->maps;
    cs->maps = table;
    return true;
}


// A null return may leave a partial record behind; the caller destroys the whole heap. A null
// directory is allowed and leaves that field unset here.
static CharSet* csBuiltinRecord(GSV* gsv, HEAP* heap, const char* name, const char* directory)
{
    CharSet* cs = static_cast<CharSet*>(HEAP_alloc(gsv, heap, sizeof(CharSet), HEAP_COLOUR_PLAIN));
    if (cs == nullptr)
        return nullptr;
    cs->name = HEAP_strdup(gsv, heap, name, HEAP_COLOUR_PLAIN);
    if (directory != nullptr)
        cs->directory = HEAP_strdup(gsv, heap, directory, HEAP_COLOUR_PLAIN);
    if (cs->name == nullptr || (directory != nullptr && cs->directory == nullptr))
        return nullptr;
    cs->heap = heap;
    cs->gsv = gsv;
    cs->majorVersion = 1;
    cs->minorVersion = 0;
    cs->type = CS_TYPE_SINGLE;
    cs->invalid = kBuiltinInvalid;
    cs->charCount = 256;
    cs->maxBytes = 1;
    return cs;
}


// The name must match exactly, case included; a null or unknown one fails without a message.
int16_t CS_builtinNew(GSV* gsv, const char* name, CharSet** out, const char* directory)
{
    *out = nullptr;
    const BuiltinSet* def = nullptr;
    for (const BuiltinSet& b : kBuiltins)
        if (name != nullptr && std::strcmp(name, b.name) == 0)
            def = &b;
    if (def == nullptr)
        return TS_FAIL;

    HEAP* heap = HEAP_create(gsv, 0, 0, "CharSet");
    CharSet* cs = heap != nullptr ? csBuiltinRecord(gsv, heap, def->name, directory) : nullptr;
    if (cs == nullptr) {
        if (heap != nullptr)
            HEAP_destroy(gsv, heap);
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_LANG_MEMORY);
        return TS_FAIL;
    }
    for (const BuiltinMap& m : def->maps) {
        if (!csBuiltinMap(gsv, cs, m)) {
            // The record and its strings live on this heap, so destroying it releases them
            // together.
            HEAP_destroy(gsv, heap);
            return TS_FAIL;
        }
    }
    cs->flags |= CS_FLAG_BUILTIN;
    *out = cs;
    return TS_OK;
}


// Returns TS_OK with *name set once a profile has won. With too few high bytes *name stays null
// and answerAnyway only chooses between TS_OK and 1, so callers must test *name too. The
// references must follow the order of kGuessNames.
int16_t CS_guessByHistogram(GSV* gsv, const char* text, int16_t answerAnyway,
                            const uint32_t* const references[3], const char** name)
{
    *name = nullptr;
    ByteHistogram* hist = BYTEHIST_new(gsv);
    if (hist == nullptr)
        return TS_FAIL;
    BYTEHIST_count(hist, text);
    // Summed before BYTEHIST_normalise rewrites the counters, as the threshold is in real bytes: 3
    // accented letters leave the text undecided, 4 get it scored.
    uint32_t high = 0;
    for (int b = 128; b < 256; b++)
        high += hist->count[b];
    int16_t status = TS_OK;
    if (high < kGuessMinHigh) {
        status = answerAnyway ? TS_OK : 1;
    } else {
        BYTEHIST_normalise(hist);
        // Clears the counters of bytes 0 to 127, 512 of the histogram's 1024 bytes, so that plain
        // ASCII cannot sway the match.
        std::memset(hist->count, 0, 128 * sizeof(hist->count[0]));
        int32_t best;
        status = BYTEHIST_best(gsv, hist, 3, references, &best);
        if (status == TS_OK)
            *name = kGuessNames[best];
    }
    BYTEHIST_free(gsv, hist);
    return status;
}


int16_t CS_guess(GSV* gsv, const char* text, int16_t answerAnyway, const char** name)
{
    return CS_guessByHistogram(gsv, text, answerAnyway, kProfiles, name);
}
