// Character-map definitions compiled into the MapTable of
// kernel/maptable.h, the table lookups and the byte histogram. The
// built-in character sets and locales compile their maps and the charset
// guess counts bytes at start-up, so this sits in the kernel.
#pragma once

#include "kernel/base.h"
#include "kernel/maptable.h"

struct CharSet;
struct HEAP;

struct MapTableDef;

// Entry width flags: the source's byte count and the target's width.
enum : uint16_t {
    CMAP_SRC1   = 0x01,
    CMAP_SRC2   = 0x02,
    CMAP_SRC3   = 0x04,
    CMAP_SRC4   = 0x08,
    CMAP_TGT8   = 0x10,
    CMAP_TGT16  = 0x20,
    CMAP_TGT32  = 0x40,
    CMAP_TGT64  = 0x80,
    CMAP_TGT_MASK = 0xF0,
};

// Definition layout flags: the layout in bits 0-3, one target width for
// the whole table in bits 4-7 (0: widths per entry), and marks the
// compiler does not read.
enum : uint16_t {
    CMAP_LAYOUT_MASK    = 0x000F,
    CMAP_LAYOUT_GENERAL = 0x0000,
    CMAP_LAYOUT_DIRECT  = 0x0001,  // up to 256 entries
    CMAP_LAYOUT_LEAD    = 0x0002,  // by lead byte, up to 65,536 entries
    CMAP_LAYOUT_REFUSED = 0x0004,
    CMAP_WIDTH8         = 0x0010,  // one target width for the whole table
    CMAP_WIDTH16        = 0x0020,
    CMAP_WIDTH32        = 0x0040,
    CMAP_WIDTH_MASK     = 0x00F0,
    CMAP_OWN_SHIFT      = 0x0200,  // the definition gave its own shift codes
    CMAP_BUILTIN        = 0x0400,
    CMAP_FROM_FILE      = 0x0800,
};

struct MapDefEntry {
    uint32_t source;
    uint32_t target;
    uint16_t flags;      // CMAP_SRC* | CMAP_TGT*
};

// A list of source/target pairs, compiled into a MapTable and freed.
struct MapTableDef {
    const char*  name;         // the target set's name, or the table's role
    MapDefEntry* entries;
    int32_t      count;
    int32_t      capacity;
    uint16_t     layout;       // CMAP_LAYOUT_* | width | marks
    uint32_t     shift[2];
    uint32_t     defaultTarget;
    uint8_t      defaultKind;  // byte count reported for the default
    HEAP*        heap;
};


// Byte counts of a text, one counter per byte value.
struct ByteHistogram {
    uint32_t count[256];
};

int16_t CMAP_load(CharSet* cs, MapTableDef* def, MapTable** table);
int16_t CMAP_unload(GSV* gsv, MapTable* table);
int16_t CMAP_mapChar(MapTable* table, uint32_t code, int16_t byteCount, uint32_t* target);
int16_t CMAP_reverse(MapTable* table, uint32_t target, uint32_t* source);

// CMAP_mapChar of a one-byte code, for the loops that map byte text a
// byte at a time: the row's direct target and its kind (1, 2 or 3 for a
// target of 8, 16 or 32 bits), or the table's default when the row holds
// none or its target is 0.
static inline int16_t CMAP_mapByte(const MapTable* table, uint32_t code, uint32_t* target)
{
    const MapRow& row = table->rows[code & 0xFF];
    uint32_t width = row.flags & CMAP_ROW_DIRECT_WIDTH;
    if ((width == 1 || width == 2 || width == 4) && row.direct != 0) {
        *target = row.direct;
        return (int16_t)(width == 4 ? 3 : width);
    }
    *target = table->defaultTarget;
    return table->defaultKind;
}

// True when two one-byte codes' rows hold one direct target of one width,
// so that CMAP_mapByte gives both the same answer (false says nothing).
static inline bool CMAP_sameByteRow(const MapTable* table, uint32_t a, uint32_t b)
{
    const MapRow& ra = table->rows[a & 0xFF];
    const MapRow& rb = table->rows[b & 0xFF];
    return ra.direct == rb.direct && ((ra.flags ^ rb.flags) & CMAP_ROW_DIRECT_WIDTH) == 0;
}

ByteHistogram* BYTEHIST_new(GSV* gsv);
void    BYTEHIST_count(ByteHistogram* hist, const char* text);
void    BYTEHIST_normalise(ByteHistogram* hist);
void    BYTEHIST_score(const ByteHistogram* text, const uint32_t* reference,
                       const uint32_t* totals, int32_t n, uint32_t* score);
int16_t BYTEHIST_best(GSV* gsv, const ByteHistogram* text, int32_t n,
                      const uint32_t* const* references, int32_t* index);
void    BYTEHIST_free(GSV* gsv, ByteHistogram* hist);

TS_SIZE(ByteHistogram, 1024);
