// Container files: up to 16 (packed: 49) named sub-files in one file,
// each served as a channel of the "VDIR" class (handle bit 28).
//
// Block n of a container is bytes n*1024 .. n*1024+1023; block 0 is the
// header. Versions 1 ("tWbc") and 2 ("tWbd") give every entry a table of
// 16-bit block numbers and let it grow; version 3 (packed, 0x14 "Wbe")
// keeps each entry contiguous and is made by copying (VDIR_convert,
// VDIR_append). Everything stored is little-endian.
//
// A header is checked before anything in it is used: a damaged one
// fails the open with VDIR_NOT_CONTAINER and a message.
//
// A sub-file opened with VCT_OPEN_CACHE joins the page cache under its
// own handle (bit 29 tells that its container is cached too) and leaves
// it at its last close; its dirty pages reach their blocks through
// VDIR_writev or, for all sub-files of a container at once,
// VCM_containerFlush. New blocks grow the container through its own
// handle, so that a cached container only moves its logical size.
//
// Class operations: files/vdir.cpp; header layout, checks and the block
// tables: files/vdir_table.cpp; conversion, appending, reset and
// listing: files/vdir_copy.cpp.
#pragma once

#include "files/vct.h"
#include "kernel/base.h"

extern "C" {

enum : int32_t {
    VDIR_BLOCK          = 1024,
    VDIR_LIMIT          = 0x3ffc000,  // a container stays below this many bytes
    VDIR_LIMIT_KB       = 65520,
    VDIR_ENTRIES_V12    = 16,
    VDIR_ENTRIES_V3     = 49,
    VDIR_ENTRY_V12      = 60,
    VDIR_ENTRY_V3       = 20,
    VDIR_FIRST_V12      = 64,         // header offset of the first entry
    VDIR_FIRST_V3       = 44,
    VDIR_NAME_MAX       = 3,          // bytes of a name, without its NUL
    VDIR_SLOTS          = 24,
    VDIR_DIRECT         = 15,         // slots 0-14 hold the first KBs
    VDIR_INDIRECT_LAST  = 22,         // slots 15-22 hold indirect blocks
    VDIR_DOUBLE         = 23,         // slot 23 holds the double-indirect block
    VDIR_PER_BLOCK      = 512,        // block numbers in one indirect block
    VDIR_CONTIGUOUS     = 0xFFFF,     // slot 0 of an entry stored from slot 1 on
    VDIR_COPY_CHUNK     = 31744,
};

// Message numbers (posted with class 2).
enum : int16_t {
    VDIR_TOO_BIG        = -32593,   // container text, 65520
    VDIR_NO_ENTRY       = -32597,   // VDIR_append: all entries used (not posted)
    VDIR_SHORT_WRITE    = -32598,   // container text
    VDIR_SHORT_READ     = -32599,   // container text
    VDIR_SOURCE_OPEN    = -32600,   // container text
    VDIR_CANNOT_GROW    = -32601,   // entry name, container text
    VDIR_NOT_CONTAINER  = -32609,   // container text (also a damaged header)
    VDIR_PACKED_REMOVE  = -32610,   // entry name, container text
    VDIR_PACKED_EMPTY   = -32611,   // entry name, container text
    VDIR_RESET_VERSION  = -32612,   // container text
    VDIR_NO_HEADER      = -32613,   // container text
    VDIR_CANNOT_MAKE    = -32614,   // container or sub-file text
    VDIR_RANGE          = -32615,   // none
    VDIR_NO_BLOCK       = -32616,   // container text, old size
    VDIR_NOT_FOUND      = -32617,   // name, container text
    VDIR_NO_MEMORY      = -32640,
};

// The listing VDIR_list makes (one block of the main heap).
struct VdirListing {
    int32_t  version;
    int32_t  count;
    char**   names;
    int32_t* sizes;
    int32_t* offsets;
    char*    nameArray[VDIR_ENTRIES_V3];
    int32_t  sizeArray[VDIR_ENTRIES_V3];
    int32_t  offsetArray[VDIR_ENTRIES_V3];
    char     nameBuffers[VDIR_ENTRIES_V3][4];
};

// Reads one 1 KB block of a container image for the table walk; 0, or a
// negative status. Writable pages are asked for only when allocating.
struct VdirBlocks {
    void*   state;
    int32_t blocks;             // blocks the container holds
    int16_t (*get)(GSV* gsv, void* state, int32_t block, uint8_t** page);
    int16_t (*release)(GSV* gsv, void* state, int32_t block, uint8_t* page, bool modified);
    // Allocates a zeroed block; its number, or a negative status.
    int32_t (*alloc)(GSV* gsv, void* state);
};

// ---- the header (files/vdir_table.cpp) ----

// 1, 2 or 3 for the three magics, 0 otherwise.
int32_t VDIR_version(const void* magic);
int32_t VDIR_entries(int32_t version);
// Whole KBs holding bytes.
int32_t VDIR_kbs(int64_t bytes);
uint8_t* VDIR_entry(uint8_t* header, int32_t version, int32_t index);

// Checks a header against a container of size bytes: the version, or 0
// when the magic is unknown, or -1 when an entry is damaged (a name
// without its NUL, a size or offset out of range, a block number outside
// the container).
int32_t VDIR_checkHeader(const uint8_t* header, int32_t size);

// Index of the entry named name (compared as its 4 stored bytes), or -1.
int32_t VDIR_findEntry(const uint8_t* header, int32_t version, const char* name);

// Copies a name to its 4 stored bytes; false when it is empty or longer
// than VDIR_NAME_MAX bytes.
bool VDIR_storeName(const char* name, uint8_t* out);

// The block holding KB kb of a version 1-2 entry (0: a hole), allocating
// missing blocks and indirect blocks when io->alloc is given; a negative
// status when a table names a block outside the container or a block
// cannot be had.
int32_t VDIR_resolveBlock(GSV* gsv, uint8_t* entry, int32_t kb, const VdirBlocks* io);

// Calls visit with every data block of an entry (not the indirect
// blocks); the blocks seen, or the first failure.
int32_t VDIR_eachBlock(GSV* gsv, uint8_t* entry, const VdirBlocks* io,
                       int16_t (*visit)(GSV* gsv, void* arg, int32_t block), void* arg);

// ---- the class (files/vdir.cpp) ----

extern const VctClass VdirClass;

int16_t VDIR_open(GSV* gsv, const VctClass* cls, int32_t device, VctHandle* out,
                  const char* name, uint16_t access, uint16_t flags, const VctOption* options);
int16_t VDIR_close(GSV* gsv, const VctClass* cls, VctHandle h);
int32_t VDIR_read(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                  void* buffer);
int32_t VDIR_write(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset,
                   int32_t length, const void* buffer);
int32_t VDIR_size(GSV* gsv, const VctClass* cls, VctHandle h);
int16_t VDIR_sync(GSV* gsv, const VctClass* cls, VctHandle h, int32_t flags);
// A mask other than -1 goes into the sub-file's cache flags (-2 when it
// is not registered); an access word other than -1 goes to the container.
int16_t VDIR_setFlags(GSV* gsv, const VctClass* cls, VctHandle h, int32_t access, int32_t mask,
                      int32_t set);
// Several whole-KB items move in one vector call to the container;
// anything else goes through the Compound class.
int16_t VDIR_readv(GSV* gsv, const VctClass* cls, VctHandle h, VctIoItem* items, int32_t count);
int16_t VDIR_writev(GSV* gsv, const VctClass* cls, VctHandle h, VctIoItem* items,
                    int32_t count);

// Moves the sub-file offsets of whole-KB items (aligned, at most 1 KB)
// to their container offsets, giving a version 1-2 sub-file the blocks
// it lacks and the size of the largest item end. 0; 1 when there is
// nothing to do or not every item is a whole KB; -2 (packed items must
// lie within their entry).
int16_t VDIR_mapBlocks(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count);

// 0 when sub-file h may hold bytes up to end; otherwise the failure a
// write there would post (VDIR_CANNOT_GROW past the size of a packed or
// contiguous entry, VDIR_RANGE at the limit), posted. The page cache asks
// before it takes a write or a size past a sub-file's size, so that what
// it could never write back is refused at once.
int16_t VDIR_canGrow(GSV* gsv, VctHandle h, int64_t end);

// 1 when the channel's file starts with one of the three magics, else 0.
int32_t VDIR_isContainer(GSV* gsv, VctHandle h);

// The container of a sub-file handle, and the sub-file's entry index.
VctHandle VDIR_container(VctHandle sub);
int32_t   VDIR_index(VctHandle sub);

// The header page of a container while it is held.
struct VdirHeader {
    uint8_t*  page;
    uintptr_t token;
    int32_t   version;
};

// Gets and checks the header page: 0, else a posted failure (the page
// is then not held). Released with VDIR_putHeader.
int16_t VDIR_getHeader(GSV* gsv, VctHandle k, bool modify, VdirHeader* out);
int16_t VDIR_putHeader(GSV* gsv, VctHandle k, const VdirHeader* header, bool modified);

// The handle of entry index of container k.
VctHandle VDIR_subHandle(VctHandle k, int32_t index);

// ---- copies (files/vdir_copy.cpp) ----

// Version 1 only: every entry keeps its name with size 0 and no blocks;
// "$$$" keeps its first 256 bytes. A crash leaves the old header or the
// new one.
int16_t VDIR_reset(GSV* gsv, VctHandle k);

// Writes at offset 0 of target the packed copy of source (or, source 0,
// an empty packed header).
int16_t VDIR_convert(GSV* gsv, VctHandle target, VctHandle source);

// Adds channel source as entry name of the packed container k; 1 when
// the name is already there.
int16_t VDIR_append(GSV* gsv, VctHandle k, VctHandle source, const char* name);

int16_t VDIR_list(GSV* gsv, VctHandle k, VdirListing** out);
int16_t VDIR_freeList(GSV* gsv, VdirListing* listing);

}  // extern "C"
