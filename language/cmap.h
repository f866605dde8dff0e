// MapTable: a compiled character map, one 36-byte row per lead byte with
// the direct target of the one-byte code and the places of the two-byte
// codes' targets in three arrays by width. It hangs in the lists of the
// shared CharSet and Locale records, so its layout is fixed.
#pragma once

#include "kernel/base.h"

struct CharSet;
struct HEAP;

extern "C" {

enum : int32_t {
    CMAP_ROWS = 256,
};

// Row flags.
enum : uint16_t {
    CMAP_ROW_DIRECT_WIDTH = 0x000F,  // width of the direct target: 1, 2 or 4
    CMAP_ROW_SECOND8      = 0x0010,  // has second-level targets of 8 bits
    CMAP_ROW_SECOND16     = 0x0020,
    CMAP_ROW_SECOND32     = 0x0040,
    CMAP_ROW_THIRD8       = 0x0100,  // reserved for third-level targets
    CMAP_ROW_THIRD16      = 0x0200,
    CMAP_ROW_THIRD32      = 0x0400,
    CMAP_ROW_DIRECT       = 0x1000,  // written by a direct layout
};

struct MapRow {
    uint32_t direct;       // target of the one-byte code equal to the row number
    uint32_t start[3];     // first second-level target in the 8/16/32-bit arrays
    uint32_t thirdStart[3];// reserved
    uint16_t flags;        // CMAP_ROW_*
    uint8_t  count[3];     // second-level counts: last low byte defined + 1
    uint8_t  reserved[3];
};

struct MapTable {
    MapTable*  next;       // in the owner's list
    GSV*       gsv;
    CharSet*   charSet;    // the source set
    char*      name;
    MapRow*    rows;       // CMAP_ROWS rows
    void*      third[3];   // reserved, always NULL
    uint8_t*   targets8;
    uint32_t   count8;
    uint16_t*  targets16;
    uint32_t   count16;
    uint32_t*  targets32;
    uint32_t   count32;
    uintptr_t  unused;
    uint32_t   defaultTarget;
    uint8_t    defaultKind;
    uint32_t   shift[2];   // the definition's shift codes
    HEAP*      heap;
};

}  // extern "C"

TS_OFFSET(MapRow, direct, 0);
TS_OFFSET(MapRow, start, 4);
TS_OFFSET(MapRow, thirdStart, 16);
TS_OFFSET(MapRow, flags, 28);
TS_OFFSET(MapRow, count, 30);
TS_OFFSET(MapRow, reserved, 33);
TS_SIZE(MapRow, 36);

TS_OFFSET(MapTable, next, 0);
TS_OFFSET(MapTable, gsv, 4);
TS_OFFSET(MapTable, charSet, 8);
TS_OFFSET(MapTable, name, 12);
TS_OFFSET(MapTable, rows, 16);
TS_OFFSET(MapTable, third, 20);
TS_OFFSET(MapTable, targets8, 32);
TS_OFFSET(MapTable, count8, 36);
TS_OFFSET(MapTable, targets16, 40);
TS_OFFSET(MapTable, count16, 44);
TS_OFFSET(MapTable, targets32, 48);
TS_OFFSET(MapTable, count32, 52);
TS_OFFSET(MapTable, unused, 56);
TS_OFFSET(MapTable, defaultTarget, 60);
TS_OFFSET(MapTable, defaultKind, 64);
TS_OFFSET(MapTable, shift, 68);
TS_OFFSET(MapTable, heap, 76);
TS_SIZE(MapTable, 80);

// ---------------------------------------------------------------------
// Definitions, conversion records and the byte histogram.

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

// The seven words a table conversion (or a driver's "MapString") takes.
struct MapConvArgs {
    void*       table;         // the MapTable, or the driver's mapping
    uint8_t*    state;         // one-byte shift flag, or NULL
    const char* input;
    uintptr_t   zero;
    char*       output;
    int32_t     capacity;      // bytes
    int32_t     length;        // input bytes
};

struct MapConvResult {
    char*   output;
    int32_t written;           // without the NUL
    int32_t overflow;          // bytes that did not fit
};

// Byte counts of a text, one counter per byte value.
struct ByteHistogram {
    uint32_t count[256];
};

int16_t CMAP_load(CharSet* cs, MapTableDef* def, MapTable** table);
int16_t CMAP_unload(GSV* gsv, MapTable* table);
int16_t CMAP_mapChar(MapTable* table, uint32_t code, int16_t byteCount, uint32_t* target);
int16_t CMAP_reverse(MapTable* table, uint32_t target, uint32_t* source);

ByteHistogram* BYTEHIST_new(GSV* gsv);
void    BYTEHIST_count(ByteHistogram* hist, const char* text);
void    BYTEHIST_normalise(ByteHistogram* hist);
void    BYTEHIST_score(const ByteHistogram* text, const uint32_t* reference,
                       const uint32_t* totals, int32_t n, uint32_t* score);
int16_t BYTEHIST_best(GSV* gsv, const ByteHistogram* text, int32_t n,
                      const uint32_t* const* references, int32_t* index);
void    BYTEHIST_free(GSV* gsv, ByteHistogram* hist);

TS_OFFSET(MapConvArgs, table, 0);
TS_OFFSET(MapConvArgs, state, 4);
TS_OFFSET(MapConvArgs, input, 8);
TS_OFFSET(MapConvArgs, zero, 12);
TS_OFFSET(MapConvArgs, output, 16);
TS_OFFSET(MapConvArgs, capacity, 20);
TS_OFFSET(MapConvArgs, length, 24);
TS_SIZE(MapConvArgs, 28);
TS_OFFSET(MapConvResult, output, 0);
TS_OFFSET(MapConvResult, written, 4);
TS_OFFSET(MapConvResult, overflow, 8);
TS_SIZE(MapConvResult, 12);
TS_SIZE(ByteHistogram, 1024);
