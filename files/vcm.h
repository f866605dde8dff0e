// The page cache: 1 KB pages of channels opened cached, and the "Cache"
// class that serves handles with bit 30 set.
//
// provisional: the file record the channel layer pools, the class record
// and the life-cycle calls; the page-cache service replaces them.
#pragma once

#include "files/vct.h"
#include "kernel/base.h"

extern "C" {

// A file known to the page cache.
struct VcmFile {
    VcmFile*  next;             // in the file-hash bucket
    int32_t   handle;           // underlying handle, bit 30 clear
    int32_t   size;             // logical size
    int32_t   diskSize;
    int32_t   position;
    uint16_t  flags;            // the channel's open flags
    uint16_t  counter;
    int16_t   opens;
};

// The "Cache" class.
extern const VctClass CacheClass;

// Makes the context's cache of the given pages; gsv->pageCache stays
// NULL while there is none, and cached opens are then refused.
int16_t VCM_init(GSV* gsv, int32_t pages);
void    VCM_term(GSV* gsv);

}  // extern "C"

TS_OFFSET(VcmFile, handle, 4);
TS_OFFSET(VcmFile, opens, 24);
TS_SIZE(VcmFile, 28);
