// CharSet and CharSetBinding: a named character set with its maps, its
// optional next-character trie and the 23 slots a bound "CharSet" driver
// may fill, and one binding per "driver" line of its definition. A host
// hands its CharSets to separately built modules, so offsets are fixed.
// The kernel's character operations work on them; definition files and
// the registry are language/charset_def.*.
#pragma once

#include "kernel/base.h"
#include "kernel/charset.h"

struct HEAP;
struct Driver;
struct MapTable;
struct NextCharTable;

extern "C" {

enum : int32_t {
    CS_TYPE_SINGLE1   = 1,  // single byte
    CS_TYPE_SINGLE    = 2,  // single byte (definitions and built-ins)
    CS_TYPE_MULTI     = 3,  // multibyte, optionally with shift codes
    CS_TYPE_TWOBYTE   = 4,
    CS_TYPE_FOURBYTE  = 5,
};

enum : uint32_t {
    CS_FLAG_BUILTIN = 0x1,
};

// The 23 slots of a CharSet, in record order.
enum : int32_t {
    CS_SLOT_MAPPINGNEW,
    CS_SLOT_MAPEXPFACTOR,
    CS_SLOT_MAPINIT,
    CS_SLOT_MAPSTRING,
    CS_SLOT_MAPSTRINGFREE,
    CS_SLOT_MAPFREE,
    CS_SLOT_MAPPINGDESTROY,
    CS_SLOT_STRLEN,
    CS_SLOT_STRCPY,
    CS_SLOT_STRNCPY,
    CS_SLOT_STRCAT,
    CS_SLOT_STRNCAT,
    CS_SLOT_STREQ,
    CS_SLOT_STRNEQ,
    CS_SLOT_STRCHR,
    CS_SLOT_STRRCHR,
    CS_SLOT_NEXTCHAR,
    CS_SLOT_CURRCHAR,
    CS_SLOT_CHARLEN,
    CS_SLOT_CHARNCPY,
    CS_SLOT_CHARNCAT,
    CS_SLOT_CHARCAT,
    CS_SLOT_AUTOREC,
    CS_SLOTS
};

struct CharSetBinding {
    CharSetBinding* next;
    char*           spec;        // copy of the driver spec text
    EntrySlot       init;        // "CharSetInit"
    EntrySlot       destroy;     // "CharSetDestroy"
    const char*     name;        // the driver's "Name"
    const char*     copyright;   // the driver's "Copyright"
    int32_t         majorVersion;
    int32_t         minorVersion;
    Driver*         driver;
    void*           instance;    // written by "CharSetInit"
    int32_t         apiVersion;  // 16 when the driver gives none
};

struct CharSet {
    char*           name;
    char*           directory;   // native form, NULL when none
    CharSet*        base;        // copied from; NULL for a built-in
    HEAP*           heap;        // "CharSet"; destroying it frees the set
    int32_t         derived;     // registered sets whose base this is
    GSV*            gsv;
    int32_t         majorVersion;
    int32_t         minorVersion;
    CharSetBinding* bindings;    // newest first
    int32_t         type;        // CS_TYPE_*
    uint8_t         hasShift;
    uint32_t        shiftOut;    // to the double-byte state
    uint32_t        shiftIn;     // back to single bytes
    uint32_t        invalid;
    int32_t         charCount;
    int32_t         maxBytes;    // per character
    uint32_t        flags;       // CS_FLAG_*
    MapTable*       maps;        // each named after its target set
    NextCharTable*  nextChar;
    EntrySlot       slot[CS_SLOTS];
};

}  // extern "C"

TS_OFFSET(CharSetBinding, next, 0);
TS_OFFSET(CharSetBinding, spec, 4);
TS_OFFSET(CharSetBinding, init, 8);
TS_OFFSET(CharSetBinding, destroy, 24);
TS_OFFSET(CharSetBinding, name, 40);
TS_OFFSET(CharSetBinding, copyright, 44);
TS_OFFSET(CharSetBinding, majorVersion, 48);
TS_OFFSET(CharSetBinding, minorVersion, 52);
TS_OFFSET(CharSetBinding, driver, 56);
TS_OFFSET(CharSetBinding, instance, 60);
TS_OFFSET(CharSetBinding, apiVersion, 64);
TS_SIZE(CharSetBinding, 68);

TS_OFFSET(CharSet, name, 0);
TS_OFFSET(CharSet, directory, 4);
TS_OFFSET(CharSet, base, 8);
TS_OFFSET(CharSet, heap, 12);
TS_OFFSET(CharSet, derived, 16);
TS_OFFSET(CharSet, gsv, 20);
TS_OFFSET(CharSet, majorVersion, 24);
TS_OFFSET(CharSet, minorVersion, 28);
TS_OFFSET(CharSet, bindings, 32);
TS_OFFSET(CharSet, type, 36);
TS_OFFSET(CharSet, hasShift, 40);
TS_OFFSET(CharSet, shiftOut, 44);
TS_OFFSET(CharSet, shiftIn, 48);
TS_OFFSET(CharSet, invalid, 52);
TS_OFFSET(CharSet, charCount, 56);
TS_OFFSET(CharSet, maxBytes, 60);
TS_OFFSET(CharSet, flags, 64);
TS_OFFSET(CharSet, maps, 68);
TS_OFFSET(CharSet, nextChar, 72);
TS_OFFSET(CharSet, slot, 76);
TS_SIZE(CharSet, 444);
