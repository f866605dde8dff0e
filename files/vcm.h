// The page cache: 1 KB pages of channels opened cached, and the "Cache"
// class that serves handles with bit 30 set.
//
// A cached channel's reads and writes are served from pages; dirty pages
// go back to the underlying channel (the same handle, bit 30 clear) in
// sorted gather writes, and every other operation passes through. The
// underlying class registers its file at an open with flag 0x1000 (the
// shared devices do; plain files never do). Sub-files of a container are
// written back in one pass for the whole container, so that their blocks
// get container space together (VCM_containerFlush).
//
// Management and pages: files/vcm.cpp; the class: files/vcm_class.cpp.
#pragma once

#include "files/vct.h"
#include "kernel/base.h"

extern "C" {

enum : int32_t {
    VCM_PAGE          = 1024,
    VCM_FILE_BUCKETS  = 256,
    VCM_PAGE_BUCKETS  = 4096,
    VCM_MIN_PAGES     = 32,
    VCM_MAX_PAGES     = 4096,
    VCM_DEFAULT_PAGES = 1024,   // no memory budget
    VCM_BATCH         = 1024,   // pages of one gather write
    VCM_WRITE_DIRECT  = 10240,  // longer writes bypass the pages
    VCM_READ_DIRECT   = 4095,   // longer reads of read-only files bypass them
    VCM_KEY_NONE      = -1,     // VCM_fileFlush: no page is spared
    VCM_KEY_EVICT     = -2,     // VCM_fileFlush: eviction mode
};

// CACHE_setSize flag over the channel layer's: only the logical size.
enum : int32_t {
    VCM_SIZE_LOGICAL = 8,
};

// File flags the cache reads (the channel's open flags).
enum : uint16_t {
    VCM_F_AGE_SHIFT  = 0x0003,
    VCM_F_KEEP_DIRTY = 0x0010,  // dirty pages are not evicted
    VCM_F_SLOW_DIRTY = 0x0020,  // dirty pages age at half speed
    VCM_F_OWN_AGE    = 0x0040,  // the file's own age counts four times
    VCM_F_READONLY   = 0x0080,  // long reads bypass the pages
    VCM_F_NEVER      = 0x0400,  // pages are never evicted
};

// Page flags over the file flags copied into a page.
enum : uint16_t {
    VCM_P_FILE_BITS = 0x04F3,
    VCM_P_KEPT      = 0x0010,
    VCM_P_DIRTY     = 0x0100,
    VCM_P_PINNED    = 0x0200,
};

// Release flags of VCM_pageRelease (and of CACHE_releasePage's low bits).
enum : int32_t {
    VCM_R_FREE      = 0x0001,   // 1 or 2: the page is dropped
    VCM_R_FREE2     = 0x0002,
    VCM_R_WRITE     = 0x0004,   // a dirty page is written first
    VCM_R_LOW       = 0x000F,
    VCM_R_KEEP      = 0x0400,   // the page gets the kept mark
    VCM_R_UNKEEP    = 0x0800,
};

// A file known to the page cache. A shared-device node begins with one.
struct VcmFile {
    VcmFile*  next;             // in the file-hash bucket
    int32_t   handle;           // underlying handle, bit 30 clear
    int32_t   size;             // logical size, with data only in dirty pages
    int32_t   diskSize;         // what the underlying file holds, as far as known
    int32_t   position;         // of the cached channel
    uint16_t  flags;            // the channel's open flags
    uint16_t  counter;          // the file's own access counter
    int16_t   opens;
};

struct VcmPage {
    VcmPage*  next;             // page-hash bucket or free list
    VcmFile*  file;
    int32_t   offset;
    char*     memory;           // VCM_PAGE bytes
    uint32_t  stamp;            // access-counter stamp
    uint16_t  fileStamp;
    uint16_t  score;            // or the use count while pinned
    uint16_t  flags;
    uint8_t   free;             // 1 while not in the page hash
};

struct Vcm {
    VcmFile*  files[VCM_FILE_BUCKETS];
    int32_t   pageCount;
    int32_t   freeCount;
    VcmPage*  pages;
    VcmPage*  freeList;
    VcmPage** hash;             // VCM_PAGE_BUCKETS heads
    char*     memory;           // pageCount KB
    uint32_t  counter;
    int32_t   victimCount;
    int32_t   victimCapacity;   // pageCount / 4
    VcmPage** victims;
    int32_t   depth;            // -1 while no eviction runs
    VcmPage** work;             // pageCount entries: pages collected for a write-back
};

// The "Cache" class.
extern const VctClass CacheClass;

// Makes the context's cache: pages 0 takes VCM_defaultPages. 0 or -2.
int16_t VCM_init(GSV* gsv, int32_t pages);
int32_t VCM_defaultPages(GSV* gsv);
// Writes every dirty page back, then releases the cache.
void    VCM_term(GSV* gsv);

// The file table. Add answers -2 when there is no cache; Remove drops
// whatever pages the file still has; Find answers -32631 when absent.
int16_t VCM_fileAdd(GSV* gsv, VcmFile* file);
int16_t VCM_fileRemove(GSV* gsv, VcmFile* file);
int16_t VCM_fileFind(GSV* gsv, VctHandle h, VcmFile** out);

// Writes back and releases the file's pages but the one at key
// (VCM_KEY_NONE spares none; VCM_KEY_EVICT: dirty pages only, the last
// one kept) with the release flags. 0 or -2.
int16_t VCM_fileFlush(GSV* gsv, VcmFile* file, int32_t key, int32_t flags);
// Writes every dirty page of a container's sub-files (whole: and of the
// container) in one pass. 0, 1 when nothing was left to write, or -2.
int16_t VCM_containerFlush(GSV* gsv, VctHandle h, int32_t whole);

// Pages.
VcmPage* VCM_pageFind(GSV* gsv, VcmFile* file, int32_t offset);
int16_t  VCM_pageLoad(GSV* gsv, int32_t noRead, VcmFile* file, int32_t offset, VcmPage** out,
                      int32_t noFill);
int16_t  VCM_pageRelease(GSV* gsv, VcmPage* page, int32_t flags);
// Frees n pages for new ones. 0, or -32629 / -32630 when none can go.
int16_t  VCM_evict(GSV* gsv, int32_t n);

// Class operations.
int16_t CACHE_open(GSV* gsv, const VctClass* cls, int32_t device, VctHandle* out,
                   const char* name, uint16_t access, uint16_t flags, const VctOption* options);
int16_t CACHE_close(GSV* gsv, const VctClass* cls, VctHandle h);
int32_t CACHE_read(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                   void* buffer);
int32_t CACHE_write(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                    const void* buffer);
int16_t CACHE_getPage(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t flags,
                      void** memory, uintptr_t* token);
int16_t CACHE_releasePage(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset,
                          int32_t used, int32_t flags, void* memory, uintptr_t token);
int32_t CACHE_size(GSV* gsv, const VctClass* cls, VctHandle h);
int32_t CACHE_setSize(GSV* gsv, const VctClass* cls, VctHandle h, int32_t size, int32_t flags);
int32_t CACHE_seek(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t whence);
int16_t CACHE_setFlags(GSV* gsv, const VctClass* cls, VctHandle h, int32_t access, int32_t mask,
                       int32_t set);
int16_t CACHE_sync(GSV* gsv, const VctClass* cls, VctHandle h, int32_t flags);
int32_t CACHE_openCount(GSV* gsv, const VctClass* cls, VctHandle h);

}  // extern "C"

TS_OFFSET(VcmFile, handle, 4);
TS_OFFSET(VcmFile, opens, 24);
TS_SIZE(VcmFile, 28);
