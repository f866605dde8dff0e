// MapTable: a compiled character map, one 36-byte row per lead byte with
// the direct target of the one-byte code and the places of the two-byte
// codes' targets in three arrays by width. It hangs in the lists of the
// shared CharSet and Locale records, so its layout is fixed. The records a
// table conversion (or a driver's "MapString") exchanges are here too;
// definitions, compiling and lookups are kernel/cmap.*, the converters
// language/cmapconv.*.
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

extern "C" {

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

}  // extern "C"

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
