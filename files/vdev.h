// Shared devices: the "VDEV" class (device 1 of the channel layer).
//
// Any number of channels over a bounded number of real files. Every open
// of a name shares one node; the node opens its real file (a channel of
// another class, normally a plain file) on demand and gives it up when the
// budget of real files is reached, old files first. The node remembers
// the file's size, the channel's position and where the real file stands,
// so that most transfers need no seek and a reopen changes nothing the
// caller sees. A node begins with the page cache's file record, so that a
// cached channel needs no second record.
#pragma once

#include "files/vcm.h"
#include "files/vct.h"
#include "kernel/base.h"

struct MPOOL;

extern "C" {

enum : int32_t {
    VDEV_CANDIDATES   = 10,     // close candidates listed at a time
    VDEV_BUCKETS      = 256,    // name hash
    VDEV_DESCRIBE_SIZE = 160,
    VDEV_MIN_FILES    = 5,      // fewer real files than this is refused
    VDEV_MAX_BUDGET   = 1024,
    VDEV_DEFAULT_BUDGET = 50,   // when the platform tells nothing
};

// Open flag: keep this file's real handle longer.
enum : uint16_t {
    VDEV_OPEN_KEEP = 0x0002,
};

struct VdevNode {
    VcmFile    file;            // handle, known size (diskSize), flags, references (opens)
    char*      name;            // main heap, normalised by VCT_open
    VctHandle  real;            // 0 while the real file is closed
    int32_t    realPos;         // the real file's position, -1 unknown
    VdevNode*  prev;            // LRU ring
    VdevNode*  next;
    VdevNode*  hashNext;
    uint16_t   access;          // mode 'C' becomes 'U' after the first open
    uint16_t   lastUse;
    uint16_t   age;             // close score; 0 after each use
    uint16_t   hash;            // HASH_string of the name
    uint8_t    device;          // of the real file (option 4, default 2)
    uint8_t    dirty;           // written since the last commit
    int32_t    position;        // the channel's position, kept across reopens
    uint32_t   sizeEpoch;       // manager epoch at which the size was last true
};

struct VdevManager {
    MPOOL*     nodes;           // a node's number in the pool is its descriptor
    int32_t    candidateCount;
    VdevNode*  candidates[VDEV_CANDIDATES];
    int32_t    budget;          // real files the shared devices may hold
    int32_t    openReal;        // real files open now
    int16_t    fixed;           // the budget came from MAXFILES
    uint16_t   useCounter;      // advanced at every real open and shared open
    VdevNode   ring;            // sentinel: newest first
    VdevNode** buckets;         // VDEV_BUCKETS heads
    char       text[VDEV_DESCRIBE_SIZE];
    uint32_t   sizeEpoch;       // advanced whenever a node's size changes
};

// The "VDEV" class.
extern const VctClass VdevClass;

// Class operations.
int16_t VDEV_open(GSV* gsv, const VctClass* cls, int32_t device, VctHandle* out,
                  const char* name, uint16_t access, uint16_t flags, const VctOption* options);
int16_t VDEV_close(GSV* gsv, const VctClass* cls, VctHandle h);
int32_t VDEV_read(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                  void* buffer);
int32_t VDEV_write(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                   const void* buffer);
int16_t VDEV_getPage(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t flags,
                     void** memory, uintptr_t* token);
int16_t VDEV_releasePage(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset,
                         int32_t used, int32_t flags, void* memory, uintptr_t token);
int16_t VDEV_readv(GSV* gsv, const VctClass* cls, VctHandle h, VctIoItem* items, int32_t count);
int16_t VDEV_writev(GSV* gsv, const VctClass* cls, VctHandle h, VctIoItem* items,
                    int32_t count);
int32_t VDEV_size(GSV* gsv, const VctClass* cls, VctHandle h);
int32_t VDEV_setSize(GSV* gsv, const VctClass* cls, VctHandle h, int32_t size, int32_t flags);
int32_t VDEV_seek(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t whence);
int16_t VDEV_setFlags(GSV* gsv, const VctClass* cls, VctHandle h, int32_t access, int32_t mask,
                      int32_t set);
int16_t VDEV_sync(GSV* gsv, const VctClass* cls, VctHandle h, int32_t flags);
int32_t VDEV_openCount(GSV* gsv, const VctClass* cls, VctHandle h);

// The manager. wanted: the MAXFILES option, 0 when not given.
int16_t VDEV_init(GSV* gsv, int32_t wanted);
int16_t VDEV_term(GSV* gsv);
// The _max_files preference: 1 when MAXFILES fixed the budget, else 0 or -2.
int16_t VDEV_setMaxFiles(GSV* gsv, int32_t n);

// Takes n real file handles out of the budget for use outside the shared
// devices; a negative n gives handles back. 0 or -2.
int16_t VDEV_reserve(GSV* gsv, int n);

// Closes one real file, the oldest by score. 0, or the failure.
int16_t VDEV_closeLru(GSV* gsv);

// After the OS refused a file: the budget drops to the real files open
// less one, and one of them is closed. 0, or a failure status when there
// is none to give.
int16_t VDEV_shrink(GSV* gsv);

// Closes the real file behind a device-1 channel; the channel stays open.
int16_t VDEV_releaseOs(GSV* gsv, VctHandle h);

// A text naming a channel for messages; overwritten by the next call.
const char* VDEV_describe(GSV* gsv, VctHandle h);

}  // extern "C"
