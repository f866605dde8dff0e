// Character-map tables: compiling a definition, mapping a code, finding
// the source of a target, and the byte histogram of the charmap guess.
//
// A compiled table has one row per lead byte: the direct target of the
// one-byte code, or the place of the two-byte codes' targets in three
// arrays by width, so a lookup is one row access and at most one array
// access. Mapping never fails: an unmapped code (or a found target of 0)
// gives the table's default.
#include "kernel/cmap.h"

#include <cstring>

#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"


// Direct width of a row from a target width flag; 0 for a flag that no
// direct row can hold.
static uint16_t cmapDirectWidth(uint16_t targetFlag)
{
    switch (targetFlag) {
    case CMAP_TGT8:  return 1;
    case CMAP_TGT16: return 2;
    case CMAP_TGT32: return 4;
    default:         return 0;
    }
}


// Layout 1: up to 256 one-byte sources, each row holding its target.
static bool cmapLoadDirect(MapTable* t, const MapTableDef* def)
{
    // Sources are single bytes, so a definition with more than 256 entries is refused before any
    // row is touched.
    if (def->count > CMAP_ROWS)
        return false;
    // A width given in the layout applies to the whole table and is stamped on all 256 rows,
    // including those no entry names. A result of 0 means each entry must bring its own width.
    uint16_t tableWidth = cmapDirectWidth(def->layout & CMAP_WIDTH_MASK);
    if (tableWidth != 0)
        for (int32_t r = 0; r < CMAP_ROWS; r++)
            t->rows[r].flags = (uint16_t)(tableWidth | CMAP_ROW_DIRECT);
    for (int32_t i = 0; i < def->count; i++) {
        const MapDefEntry& e = def->entries[i];
        // A source of 0x100 or more has no row. Rows already filled stay as they are, since the
        // caller discards the whole table on failure.
        if (e.source >= (uint32_t)CMAP_ROWS)
            return false;
        MapRow& row = t->rows[e.source];
        if (tableWidth == 0) {
            uint16_t w = cmapDirectWidth(e.flags & CMAP_TGT_MASK);
            if (w == 0)
                return false;
            // The old width is cleared before the new one is set, so when a source is listed twice
            // the later entry decides both width and target.
            row.flags = (uint16_t)((row.flags & ~CMAP_ROW_DIRECT_WIDTH) | w | CMAP_ROW_DIRECT);
        }
        row.direct = e.target;
    }
    return true;
}


// Builds the table in the set's own heap and hands it over only when complete; on failure the
// caller's pointer stays NULL and whatever was allocated is released.
int16_t CMAP_load(CharSet* cs, MapTableDef* def, MapTable** table)
{
    *table = nullptr;
    GSV* gsv = cs->gsv;
    HEAP* heap = cs->heap;
    MapTable* t = static_cast<MapTable*>(HEAP_alloc(gsv, heap, sizeof(MapTable), HEAP_COLOUR_PLAIN));
    if (t == nullptr)
        return TS_FAIL;
    t->gsv = gsv;
    t->charSet = cs;
    // Kept in the table because CMAP_unload frees every piece from this heap.
    t->heap = heap;
    t->shift[0] = def->shift[0];
    t->shift[1] = def->shift[1];
    t->defaultTarget = def->defaultTarget;
    t->defaultKind = def->defaultKind;
    t->rows = static_cast<MapRow*>(HEAP_alloc(gsv, heap, CMAP_ROWS * sizeof(MapRow), HEAP_COLOUR_PLAIN));
    if (def->name != nullptr)
        t->name = HEAP_strdup(gsv, heap, def->name, HEAP_COLOUR_PLAIN);
    // A definition without a name is valid; only a name that could not be copied counts as a
    // failure.
    bool ok = t->rows != nullptr && (def->name == nullptr || t->name != nullptr);
    if (ok) {
        switch (def->layout & CMAP_LAYOUT_MASK) {
        case CMAP_LAYOUT_DIRECT:
            ok = cmapLoadDirect(t, def);
            break;
        default:
            // provisional: the lead-byte and general layouts come with the
            // character-map tables; the built-in sets need only the direct one.
            ok = false;
            break;
        }
    }
    if (!ok) {
        // Works on a half-built table because rows and name are tested for NULL first. The target
        // arrays are not set in this function, so they must already read as NULL from the
        // allocation.
        CMAP_unload(gsv, t);
        return TS_FAIL;
    }
    *table = t;
    return TS_OK;
}


int16_t CMAP_unload(GSV* gsv, MapTable* table)
{
    if (table == nullptr)
        return TS_OK;
    HEAP* heap = table->heap;
    // The width arrays may share one block, so each pointer is compared with the earlier ones and
    // a shared block is freed once.
    void* arrays[3] = {table->targets8, table->targets16, table->targets32};
    for (int i = 0; i < 3; i++) {
        bool seen = false;
        for (int j = 0; j < i; j++)
            seen = seen || arrays[j] == arrays[i];
        if (arrays[i] != nullptr && !seen)
            HEAP_free_huge(gsv, heap, arrays[i]);
    }
    if (table->rows != nullptr)
        HEAP_free(gsv, heap, table->rows);
    if (table->name != nullptr)
        HEAP_free(gsv, heap, table->name);
    // The table goes last, since its fields are read by the steps above.
    HEAP_free(gsv, heap, table);
    return TS_OK;
}


static int16_t cmapDefault(const MapTable* t, uint32_t* target)
{
    *target = t->defaultTarget;
    return t->defaultKind;
}


// A found target of 0 counts as unmapped.
static int16_t cmapFound(const MapTable* t, uint32_t value, int16_t kind, uint32_t* target)
{
    if (value == 0)
        return cmapDefault(t, target);
    *target = value;
    return kind;
}


// Looks up the second byte in the row's run of targets. With start[1] = 512, count[1] = 256 and
// low = 0x41 (65), the target is targets16[577]. The answer is 1, 2 or 3 for the 8, 16 or 32-bit
// array.
static int16_t cmapSecond(const MapTable* t, const MapRow& row, uint32_t low, uint32_t* target)
{
    uint16_t widths = row.flags & (CMAP_ROW_SECOND8 | CMAP_ROW_SECOND16 | CMAP_ROW_SECOND32);
    // These tests come before any indexing: a missing array or a low byte past the row's run
    // counts as unmapped.
    bool in8 = t->targets8 != nullptr && low < row.count[0];
    bool in16 = t->targets16 != nullptr && low < row.count[1];
    bool in32 = t->targets32 != nullptr && low < row.count[2];
    switch (widths) {
    case CMAP_ROW_SECOND8:
        return in8 ? cmapFound(t, t->targets8[row.start[0] + low], 1, target) : cmapDefault(t, target);
    case CMAP_ROW_SECOND16:
        return in16 ? cmapFound(t, t->targets16[row.start[1] + low], 2, target) : cmapDefault(t, target);
    case CMAP_ROW_SECOND32:
        return in32 ? cmapFound(t, t->targets32[row.start[2] + low], 3, target) : cmapDefault(t, target);
    // With no width flag or several, the widest array is tried first, and a 0 there falls through
    // to the next narrower one, so one row can mix widths.
    default:
        if (in32 && t->targets32[row.start[2] + low] != 0)
            return cmapFound(t, t->targets32[row.start[2] + low], 3, target);
        if (in16 && t->targets16[row.start[1] + low] != 0)
            return cmapFound(t, t->targets16[row.start[1] + low], 2, target);
        if (in8 && t->targets8[row.start[0] + low] != 0)
            return cmapFound(t, t->targets8[row.start[0] + low], 1, target);
        return cmapDefault(t, target);
    }
}


int16_t CMAP_mapChar(MapTable* table, uint32_t code, int16_t byteCount, uint32_t* target)
{
    if (byteCount == 1)
        return CMAP_mapByte(table, code, target);
    // The high byte picks the row and the low byte the place in it: 0x8141 uses row 0x81 and low
    // byte 0x41.
    if (byteCount == 2)
        return cmapSecond(table, table->rows[(code >> 8) & 0xFF], code & 0xFF, target);
    *target = 0;
    // Other byte counts get target 0 and -1, not the table's default.
    return -1;
}


// A linear search, where the first match wins. On success the answer is the byte count of the
// source, 2 for a multibyte set and 1 otherwise; with no match the default target and kind are
// given.
int16_t CMAP_reverse(MapTable* table, uint32_t target, uint32_t* source)
{
    uint16_t want = (uint16_t)target;
    const CharSet* cs = table->charSet;
    if (cs != nullptr && cs->type == CS_TYPE_MULTI) {
        for (uint32_t i = 0; table->targets16 != nullptr && i < table->count16; i++) {
            if (table->targets16[i] != want)
                continue;
            uint32_t before = 0;
            // Turns the array index back into a code, which relies on the rows' 16-bit runs lying
            // in row order without gaps. If only rows 0x81 and 0x82 have runs, of 256 and 100,
            // index 300 falls in row 0x82 at 300 - 256 = 44, giving 0x822C.
            for (uint32_t r = 0; r < (uint32_t)CMAP_ROWS; r++) {
                uint32_t n = table->rows[r].count[1];
                if (i < before + n) {
                    *source = r << 8 | (i - before);
                    return 2;
                }
                before += n;
            }
            break;
        }
    } else {
        for (uint32_t r = 0; r < (uint32_t)CMAP_ROWS; r++) {
            if (table->rows[r].direct == want) {
                *source = r;
                return 1;
            }
        }
    }
    *source = table->defaultTarget;
    return table->defaultKind;
}


// ---------------------------------------------------------------------
// The byte histogram.

ByteHistogram* BYTEHIST_new(GSV* gsv)
{
    return static_cast<ByteHistogram*>(HEAP_alloc(gsv, gsv->heap0, sizeof(ByteHistogram), HEAP_COLOUR_PLAIN));
}


void BYTEHIST_count(ByteHistogram* hist, const char* text)
{
    // The other counts are not reset, so successive calls add up several texts.
    hist->count[0] = 0;
    // Read as unsigned, so bytes from 0x80 up index 128 to 255 rather than going negative.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; p++)
        hist->count[*p]++;
}


void BYTEHIST_normalise(ByteHistogram* hist)
{
    // Starting at 1 keeps the division valid for an empty histogram. With a peak of 50 the factor
    // is 20000, so a count of 10 becomes 200000.
    uint32_t peak = 1;
    for (int b = 0; b < 256; b++)
        if (hist->count[b] > peak)
            peak = hist->count[b];
    float factor = 1000000.0f / (float)peak;
    for (int b = 0; b < 256; b++)
        hist->count[b] = (uint32_t)((float)hist->count[b] * factor);
}


void BYTEHIST_score(const ByteHistogram* text, const uint32_t* reference, const uint32_t* totals,
                    int32_t n, uint32_t* score)
{
    float sum = 0.0f;
    // Each byte adds its count times this reference's share of the total: count 1000, reference 30
    // and total 100 add 300. Every total must be nonzero.
    for (int32_t b = 0; b < n; b++)
        sum += (float)text->count[b] * (float)reference[b] / (float)totals[b];
    *score = (uint32_t)sum;
}


int16_t BYTEHIST_best(GSV* gsv, const ByteHistogram* text, int32_t n,
                      const uint32_t* const* references, int32_t* index)
{
    *index = 0;
    uint32_t* totals = static_cast<uint32_t*>(HEAP_alloc(gsv, gsv->heap0, 256 * sizeof(uint32_t),
                                                         HEAP_COLOUR_PLAIN));
    if (totals == nullptr)
        return TS_FAIL;
    for (int b = 0; b < 256; b++) {
        // Starts at 1 so that a byte absent from all references still has a nonzero divisor.
        uint32_t sum = 1;
        for (int32_t r = 0; r < n; r++)
            sum += references[r][b];
        totals[b] = sum;
    }
    uint32_t best = 0;
    for (int32_t r = 0; r < n; r++) {
        uint32_t score;
        BYTEHIST_score(text, references[r], totals, 256, &score);
        // Strictly greater, so a tie keeps the earlier reference, and index 0 stands when no score
        // rises above 0.
        if (score > best) {
            best = score;
            *index = r;
        }
    }
    HEAP_free(gsv, gsv->heap0, totals);
    return TS_OK;
}


void BYTEHIST_free(GSV* gsv, ByteHistogram* hist)
{
    if (hist != nullptr)
        HEAP_free(gsv, gsv->heap0, hist);
}
