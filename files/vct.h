// Channels: every file access above the OS layer. An open file is a
// 32-bit VctHandle whose bits choose the device class that serves it; a
// class is a table of 17 operations, and an operation a class leaves
// empty falls back to the "Compound" class (data operations over the
// class's raw reads and writes) or answers VCT_NOT_SUPPORTED.
//
// Dispatch: files/vct.cpp; the Compound class: files/vct_compound.cpp;
// typed transfers, touching and the IO_ calls: files/vct_io.cpp.
#pragma once

#include "kernel/base.h"

struct MPOOL;

extern "C" {

typedef uint32_t VctHandle;     // 0 is never a valid handle

// Handle bits.
enum : uint32_t {
    VCT_H_DESCRIPTOR = 0x0000FFFFu,  // VDEV node, or the low 16 bits of the OS handle
    VCT_H_SUBFILE    = 0x00FF0000u,  // VDIR sub-file index
    VCT_H_DEVICE     = 0x0F000000u,
    VCT_H_DEVICE_SHIFT = 24,
    VCT_H_VDIR       = 0x10000000u,  // sub-file of a container
    VCT_H_VDIR_CACHED = 0x20000000u, // the container behind the sub-file is cached
    VCT_H_CACHED     = 0x40000000u,  // served by the Cache class
};

// Devices (handle bits 24-27).
enum : int32_t {
    VCT_DEVICE_VDEV = 1,
    VCT_DEVICE_UIO  = 2,
    VCT_DEVICE_UIO3 = 3,
    VCT_DEVICES     = 16,
};

// VCT_open kind bits over the device number.
enum : int32_t {
    VCT_KIND_DEVICE = 0x0F,     // 0 means VCT_DEVICE_UIO
    VCT_KIND_VDIR   = 0x10,
    VCT_KIND_CACHED = 0x40,
};

// Access word.
enum : uint16_t {
    VCT_ACCESS_READ   = 0,
    VCT_ACCESS_UPDATE = 1,      // read and write, created when missing
    VCT_ACCESS_CREATE = 2,      // read and write, created empty
    VCT_ACCESS_MODE   = 0x0003,
    VCT_ACCESS_FIRST  = 0x000C, // options of the first open
    VCT_ACCESS_EXCL   = 0x0040, // exclusive creation
    VCT_ACCESS_QUIET  = 0x8000, // a failed open posts nothing
};

// Open flags.
enum : uint16_t {
    VCT_OPEN_TEMPORARY = 0x0020,
    VCT_OPEN_READONLY  = 0x0080,
    VCT_OPEN_CACHE     = 0x1000,
};

// Sync flags.
enum : int32_t {
    VCT_SYNC_DROP    = 0x0001,  // drop cached pages (1 and 2)
    VCT_SYNC_DROP2   = 0x0002,
    VCT_SYNC_COMMIT  = 0x0004,  // write back and commit to the disk
    VCT_SYNC_CACHE   = 0x0008,
    VCT_SYNC_REOPEN  = 0x1000,
    VCT_SYNC_EMPTY   = 0x2000,
    VCT_SYNC_REMOVE  = 0x4000,  // remove at the last close
    VCT_SYNC_QUIET   = 0x8000,
};

// setSize flags.
enum : int32_t {
    VCT_SIZE_ZERO     = 1,      // fill the growth with zeros
    VCT_SIZE_ABSOLUTE = 2,
    VCT_SIZE_GROW     = 4,      // absolute, but only growing
};

// Page flags of getPage and releasePage.
enum : int32_t {
    VCT_PAGE_DISCARD  = 0x0002,
    VCT_PAGE_MODIFIED = 0x0200,
    VCT_PAGE_SIZE     = 1024,
};

// Option keys.
enum : int32_t {
    VCT_OPTION_END       = 0,
    VCT_OPTION_DEVICE    = 4,   // device of the real file behind a VDEV channel
    VCT_OPTION_CONTAINER = 5,   // container handle of a VDIR open
    VCT_OPTION_POSITION  = 6,   // position after a UIO open
};

// Statuses of the channel layer.
enum : int16_t {
    VCT_NOT_SUPPORTED = -32639, // the class has no such operation; never posted
    VCT_REFUSED       = -32638, // the class refuses it outright (internal error)
    VCT_TOO_LARGE     = -32592, // a transfer or size would pass 2^31-1 bytes
};

enum : int32_t {
    VCT_BOUNCE_SIZE   = 65536,
    VCT_OPTION_WORDS  = 3,
    VCT_NAME_SIZE     = 256,
};

struct VctOption {
    int32_t key;                // 0 ends the list
    int32_t value;
};

// One item of a scatter read or gather write; the data is at buffer, or
// at alt when buffer is NULL.
struct VctIoItem {
    int32_t offset;
    int32_t length;
    void*   buffer;
    void*   alt;
};

struct VctClass;

typedef int16_t (*VctOpenOp)(GSV* gsv, const VctClass* cls, int32_t device, VctHandle* out,
                             const char* name, uint16_t access, uint16_t flags,
                             const VctOption* options);
typedef int16_t (*VctCloseOp)(GSV* gsv, const VctClass* cls, VctHandle h);
typedef int32_t (*VctReadOp)(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset,
                             int32_t length, void* buffer);
typedef int32_t (*VctWriteOp)(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset,
                              int32_t length, const void* buffer);
typedef int16_t (*VctGetPageOp)(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset,
                                int32_t flags, void** memory, uintptr_t* token);
typedef int16_t (*VctReleasePageOp)(GSV* gsv, const VctClass* cls, VctHandle h,
                                    int32_t offset, int32_t used, int32_t flags, void* memory,
                                    uintptr_t token);
typedef int16_t (*VctVectorOp)(GSV* gsv, const VctClass* cls, VctHandle h, VctIoItem* items,
                               int32_t count);
typedef int32_t (*VctSizeOp)(GSV* gsv, const VctClass* cls, VctHandle h);
typedef int32_t (*VctSetSizeOp)(GSV* gsv, const VctClass* cls, VctHandle h, int32_t size,
                                int32_t flags);
typedef int32_t (*VctSeekOp)(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset,
                             int32_t whence);
typedef int16_t (*VctSetFlagsOp)(GSV* gsv, const VctClass* cls, VctHandle h, int32_t access,
                                 int32_t mask, int32_t set);
typedef int16_t (*VctSyncOp)(GSV* gsv, const VctClass* cls, VctHandle h, int32_t flags);
typedef int32_t (*VctOpenCountOp)(GSV* gsv, const VctClass* cls, VctHandle h);
typedef int16_t (*VctTouchOp)(GSV* gsv, const VctClass* cls, int32_t device, uint32_t* out,
                              const char* name);

// A device class: its name and 17 operations, NULL where it has none.
struct VctClass {
    const char*      name;
    VctOpenOp        open;
    VctCloseOp       close;
    VctReadOp        read;
    VctWriteOp       write;
    VctReadOp        readRaw;       // whole 1 KB-aligned ranges, for the Compound class
    VctWriteOp       writeRaw;
    VctGetPageOp     getPage;
    VctReleasePageOp releasePage;
    VctVectorOp      readv;
    VctVectorOp      writev;
    VctSizeOp        size;
    VctSetSizeOp     setSize;
    VctSeekOp        seek;
    VctSetFlagsOp    setFlags;
    VctSyncOp        sync;
    VctOpenCountOp   openCount;
    VctTouchOp       touch;
};

// One page lent out by the Compound class.
struct VctPageBuffer {
    VctPageBuffer* next;
    VctHandle      handle;
    int32_t        offset;
    void*          memory;          // 1 KB
    int16_t        uses;
    int16_t        flags;           // VCT_PAGE_MODIFIED
};

// The channel layer's state, one per GSV.
struct VctState {
    VctPageBuffer* pages;
    MPOOL*         cacheFiles;      // VcmFile nodes of the page cache
    int32_t        pageLoads;
    int32_t        uioOpens;
    int32_t        uioFailedOpens;
    uint32_t       option[VCT_OPTION_WORDS];  // stored, read by nobody
    uint32_t       keepOpen;        // IO_exist keeps its last handle
    int32_t        kept;            // 0: none
    uint32_t       keptKind;
    char           keptName[VCT_NAME_SIZE];
    void*          bounce;          // VCT_BOUNCE_SIZE bytes, made on first use
    int32_t        bounceSize;
};

// The class that serves a handle, NULL for none.
const VctClass* VCT_class(VctHandle h);

int16_t VCT_init(GSV* gsv, int32_t maxFiles, int32_t cachePages);
void    VCT_term(GSV* gsv, void* arg);
void    VCT_setOptions(GSV* gsv, uint32_t selector, uint32_t value);

// kind: device (0 means plain file) | VCT_KIND_VDIR | VCT_KIND_CACHED.
int16_t VCT_open(GSV* gsv, int32_t kind, VctHandle* out, const char* name, uint16_t access,
                 uint16_t flags, const VctOption* options);
// usage: 1 temporary, 2, 4, 5 shared device, 3 and 6 plain file.
int16_t VCT_openKind(GSV* gsv, int32_t usage, int32_t cached, VctHandle* out,
                     const char* name, uint16_t access, uint16_t flags,
                     const VctOption* options);
int32_t VCT_findOption(const VctOption* options, int32_t key);

int16_t VCT_close(GSV* gsv, VctHandle h, int32_t flags);
int32_t VCT_read(GSV* gsv, VctHandle h, int32_t offset, int32_t length, void* buffer);
int32_t VCT_write(GSV* gsv, VctHandle h, int32_t offset, int32_t length, const void* buffer);
int16_t VCT_getPage(GSV* gsv, VctHandle h, int32_t offset, int32_t flags, void** memory,
                    uintptr_t* token);
int16_t VCT_releasePage(GSV* gsv, VctHandle h, int32_t offset, int32_t used, int32_t flags,
                        void* memory, uintptr_t token);
int16_t VCT_readv(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count);
int16_t VCT_writev(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count);
int32_t VCT_size(GSV* gsv, VctHandle h);
int32_t VCT_setSize(GSV* gsv, VctHandle h, int32_t size, int32_t flags);
int32_t VCT_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence);
int16_t VCT_setFlags(GSV* gsv, VctHandle h, int32_t access, int32_t mask, int32_t set);
int16_t VCT_sync(GSV* gsv, VctHandle h, int32_t flags);
int32_t VCT_openCount(GSV* gsv, VctHandle h);
int16_t VCT_touch(GSV* gsv, int32_t kind, const char* name);
int16_t VCT_touchList(GSV* gsv, int32_t kind, const char* const* names);
int16_t VCT_releaseOs(GSV* gsv, VctHandle h);

// Typed transfers, little-endian in the file. Longs: 0, or -2 unless
// every byte moved. Shorts: the whole units moved, 0 on failure.
int16_t VCT_readLong(GSV* gsv, VctHandle h, int32_t offset, int32_t* value);
int16_t VCT_writeLong(GSV* gsv, VctHandle h, int32_t offset, int32_t value);
int16_t VCT_readLongs(GSV* gsv, VctHandle h, int32_t offset, int32_t n, int32_t* values);
int16_t VCT_writeLongs(GSV* gsv, VctHandle h, int32_t offset, int32_t n,
                       const int32_t* values);
int32_t VCT_readShorts(GSV* gsv, VctHandle h, int32_t offset, int32_t n, uint16_t* values);
int32_t VCT_writeShorts(GSV* gsv, VctHandle h, int32_t offset, int32_t n,
                        const uint16_t* values);

// The Compound class: the fallbacks of the data operations. Every other
// slot refuses.
extern const VctClass CompoundClass;

// Convenience calls, also handed to separately loaded drivers. IO_open
// mode: the access word, plus 0x80 for a cached shared-device channel.
enum : int32_t {
    IO_OPEN_CACHED = 0x80,
};
VctHandle IO_open(GSV* gsv, const char* name, int32_t mode);
int16_t   IO_close(GSV* gsv, VctHandle h);
int32_t   IO_read(GSV* gsv, VctHandle h, void* buffer, int32_t length);
int32_t   IO_write(GSV* gsv, VctHandle h, const void* buffer, int32_t length);
int32_t   IO_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence);
int16_t   IO_commit(GSV* gsv, VctHandle h);
int32_t   IO_size(GSV* gsv, VctHandle h);

}  // extern "C"

TS_OFFSET(VctIoItem, offset, 0);
TS_OFFSET(VctIoItem, length, 4);
TS_OFFSET(VctIoItem, buffer, 8);
TS_OFFSET(VctIoItem, alt, 12);
TS_SIZE(VctIoItem, 16);
TS_SIZE(VctOption, 8);
TS_SIZE(VctClass, 72);
