// Containers as a whole: the packed copy, appending to a packed
// container, the reset of a version-1 container, and listings.
//
// Each of them writes the data first and the header that reaches it
// last, in one 1 KB write, so that a crash leaves the old header or the
// new one and never a header naming bytes not yet there.
#include <cstring>

#include "files/vcm.h"
#include "files/vdev.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/port.h"

namespace {

constexpr int32_t SIZE_AT = 4;
constexpr int32_t OFFSET_AT = 8;
constexpr int32_t SLOTS_AT = 12;
constexpr int32_t KEPT_BYTES = 256;

const uint8_t kPacked[4] = {0x14, 'W', 'b', 'e'};

// Open flags of a source sub-file: its own age counts, read-only.
const uint16_t kConvertFlags = (uint16_t)VCM_F_OWN_AGE | (uint16_t)VCT_OPEN_READONLY;

int32_t roundUp(int32_t bytes)
{
    return (int32_t)(((int64_t)bytes + VDIR_BLOCK - 1) / VDIR_BLOCK * VDIR_BLOCK);
}


char* copyBuffer(GSV* gsv)
{
    return static_cast<char*>(HEAP_alloc(gsv, gsv->heap0, VDIR_COPY_CHUNK, HEAP_COLOUR_PLAIN));
}


// Copies n bytes of channel from (from 0) to channel to at offset at.
int16_t copyData(GSV* gsv, VctHandle from, VctHandle to, int32_t at, int32_t n, char* buf)
{
    for (int32_t done = 0; done < n;) {
        int32_t piece = n - done < VDIR_COPY_CHUNK ? n - done : VDIR_COPY_CHUNK;
        if (VCT_read(gsv, from, done, piece, buf) != piece)
            return VDIR_SHORT_READ;
        if (VCT_write(gsv, to, at + done, piece, buf) != piece)
            return VDIR_SHORT_WRITE;
        done += piece;
    }
    return TS_OK;
}


}  // namespace


int16_t VDIR_convert(GSV* gsv, VctHandle target, VctHandle source)
{
    uint8_t packed[VDIR_BLOCK] = {};
    std::memcpy(packed, kPacked, 4);
    if (source == 0)
        return VCT_write(gsv, target, 0, VDIR_BLOCK, packed) == VDIR_BLOCK
                   ? (int16_t)TS_OK
                   : MSG_post(gsv, MSG_CLASS_ERROR, VDIR_SHORT_WRITE,
                              VDEV_describe(gsv, target));
    VdirHeader hdr;
    int16_t st = VDIR_getHeader(gsv, source, false, &hdr);
    if (st != TS_OK)
        return st;
    // The source header is copied so that the page is not held while
    // the sub-files are read through it.
    uint8_t names[VDIR_BLOCK];
    std::memcpy(names, hdr.page, VDIR_BLOCK);
    VDIR_putHeader(gsv, source, &hdr, false);
    char* buf = copyBuffer(gsv);
    if (buf == nullptr)
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NO_MEMORY);
    int32_t next = 1;
    int32_t made = 0;
    st = TS_OK;
    for (int32_t i = 0; i < VDIR_entries(hdr.version) && st == TS_OK; i++) {
        const uint8_t* e = VDIR_entry(names, hdr.version, i);
        if (e[0] == 0)
            continue;
        // Through the cache, so that what an open cached sub-file holds
        // only in its pages is copied too.
        char name[5] = {};
        std::memcpy(name, e, 4);
        VctOption opts[] = {{VCT_OPTION_CONTAINER, (int32_t)source}, {VCT_OPTION_END, 0}};
        VctHandle sub = 0;
        int32_t size = VCT_open(gsv, VCT_KIND_VDIR | VCT_KIND_CACHED, &sub, name,
                                VCT_ACCESS_READ | VCT_ACCESS_QUIET, kConvertFlags, opts) == TS_OK
                           ? VCT_size(gsv, sub)
                           : -1;
        if (size < 0) {
            if (sub != 0)
                VCT_close(gsv, sub, 0);
            st = VDIR_SOURCE_OPEN;
            break;
        }
        uint8_t* out = VDIR_entry(packed, 3, made++);
        std::memcpy(out, e, 4);
        PORT_put32(out + SIZE_AT, (uint32_t)size);
        PORT_put32(out + OFFSET_AT, size > 0 ? (uint32_t)(next * VDIR_BLOCK) : 0u);
        st = copyData(gsv, sub, target, next * VDIR_BLOCK, size, buf);
        VCT_close(gsv, sub, 0);
        next += roundUp(size) / VDIR_BLOCK;
    }
    HEAP_free(gsv, gsv->heap0, buf);
    if (st == TS_OK && VCT_write(gsv, target, 0, VDIR_BLOCK, packed) != VDIR_BLOCK)
        st = VDIR_SHORT_WRITE;
    if (st != TS_OK)
        return MSG_post(gsv, MSG_CLASS_ERROR, st, VDEV_describe(gsv, source));
    return TS_OK;
}


int16_t VDIR_append(GSV* gsv, VctHandle k, VctHandle source, const char* name)
{
    uint8_t stored[4];
    if (!VDIR_storeName(name, stored))
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NOT_FOUND, name != nullptr ? name : "",
                        VDEV_describe(gsv, k));
    int32_t size = VCT_size(gsv, k & ~VCT_H_CACHED);
    if (size <= 0)
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_SHORT_READ, VDEV_describe(gsv, k));
    VdirHeader hdr;
    int16_t st = VDIR_getHeader(gsv, k, true, &hdr);
    if (st != TS_OK)
        return st;
    if (hdr.version != 3) {
        VDIR_putHeader(gsv, k, &hdr, false);
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NOT_CONTAINER, VDEV_describe(gsv, k));
    }
    int32_t at = roundUp(size);
    int32_t n = VCT_size(gsv, source);
    int32_t index = -1;
    st = n < 0 ? (int16_t)VDIR_SHORT_READ : (int16_t)TS_OK;
    for (int32_t i = 0; i < VDIR_ENTRIES_V3 && st == TS_OK && index < 0; i++) {
        uint8_t* e = VDIR_entry(hdr.page, 3, i);
        if (e[0] != 0 && std::memcmp(e, stored, 4) == 0)
            st = 1;
        else if (e[0] == 0)
            index = i;
    }
    if (st == TS_OK && index < 0)
        st = VDIR_NO_ENTRY;
    if (st == TS_OK && (int64_t)at + n >= VDIR_LIMIT)
        st = VDIR_TOO_BIG;
    if (st == TS_OK) {
        char* buf = copyBuffer(gsv);
        st = buf == nullptr ? (int16_t)VDIR_NO_MEMORY
                            : copyData(gsv, source, k & ~VCT_H_CACHED, at, n, buf);
        HEAP_free(gsv, gsv->heap0, buf);
    }
    if (st != TS_OK) {
        VDIR_putHeader(gsv, k, &hdr, false);
        if (st == 1 || st == VDIR_NO_ENTRY)
            return st;
        if (st == VDIR_TOO_BIG)
            return MSG_post(gsv, MSG_CLASS_ERROR, st, VDEV_describe(gsv, k),
                            (int32_t)VDIR_LIMIT_KB);
        return MSG_post(gsv, MSG_CLASS_ERROR, st, VDEV_describe(gsv, k));
    }
    uint8_t* e = VDIR_entry(hdr.page, 3, index);
    std::memset(e, 0, VDIR_ENTRY_V3);
    std::memcpy(e, stored, 4);
    PORT_put32(e + SIZE_AT, (uint32_t)n);
    PORT_put32(e + OFFSET_AT, n > 0 ? (uint32_t)at : 0u);
    return VDIR_putHeader(gsv, k, &hdr, true);
}


int16_t VDIR_reset(GSV* gsv, VctHandle k)
{
    VdirHeader hdr;
    int16_t st = VDIR_getHeader(gsv, k, true, &hdr);
    if (st != TS_OK)
        return st;
    const char* text = VDEV_describe(gsv, k);
    if (hdr.version != 1) {
        VDIR_putHeader(gsv, k, &hdr, false);
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_RESET_VERSION, text);
    }
    VctHandle data = k & ~VCT_H_CACHED;
    uint8_t fresh[VDIR_BLOCK] = {'t', 'W', 'b', 'c'};
    uint8_t kept[VDIR_BLOCK] = {};
    int32_t keeper = -1;
    for (int32_t i = 0; i < VDIR_ENTRIES_V12; i++) {
        const uint8_t* e = VDIR_entry(hdr.page, 1, i);
        std::memcpy(VDIR_entry(fresh, 1, i), e, 4);
        uint32_t first = PORT_get16(e + SLOTS_AT);
        if (first == VDIR_CONTIGUOUS)
            first = PORT_get16(e + SLOTS_AT + 2);
        if (keeper < 0 && first != 0 && std::memcmp(e, "$$$", 4) == 0) {
            keeper = i;
            if (VCT_read(gsv, data, (int32_t)first * VDIR_BLOCK, KEPT_BYTES, kept) != KEPT_BYTES)
                st = VDIR_CANNOT_MAKE;
            // A cached "$$$" may hold newer bytes than its block.
            VcmFile* f = nullptr;
            VcmPage* p = VCM_fileFind(gsv, VDIR_subHandle(k, i) & ~VCT_H_CACHED, &f) == TS_OK
                             ? VCM_pageFind(gsv, f, 0)
                             : nullptr;
            if (p != nullptr)
                std::memcpy(kept, p->memory, KEPT_BYTES);
        }
    }
    // "$$$" goes to a block past every old one: until the new header is
    // written the old header and all it reaches stay as they were.
    int32_t end = VCT_size(gsv, k);
    int32_t block = end < 0 ? -1 : roundUp(end) / VDIR_BLOCK;
    if (st == TS_OK && keeper >= 0) {
        // The container grows through its own handle, as for any new
        // block, so that a cached one knows of it.
        int32_t grown = (block + 1) * VDIR_BLOCK;
        if (block < 0 || block + 1 >= VDIR_LIMIT_KB ||
            VCT_setSize(gsv, k, grown - end, VCM_SIZE_LOGICAL) != grown ||
            VCT_write(gsv, data, block * VDIR_BLOCK, VDIR_BLOCK, kept) != VDIR_BLOCK ||
            VCT_sync(gsv, data, VCT_SYNC_COMMIT) != TS_OK) {
            st = VDIR_CANNOT_MAKE;
        } else {
            uint8_t* e = VDIR_entry(fresh, 1, keeper);
            PORT_put32(e + SIZE_AT, KEPT_BYTES);
            PORT_put16(e + SLOTS_AT, (uint32_t)block);
        }
    }
    if (st != TS_OK) {
        VDIR_putHeader(gsv, k, &hdr, false);
        return MSG_post(gsv, MSG_CLASS_ERROR, st, text);
    }
    std::memcpy(hdr.page, fresh, VDIR_BLOCK);
    st = VDIR_putHeader(gsv, k, &hdr, true);
    if (st != TS_OK)
        return st;
    // Pages of registered sub-files belong to the old blocks: they go
    // unwritten, and each file takes its new size.
    for (int32_t i = 0; i < VDIR_ENTRIES_V12; i++) {
        VcmFile* f = nullptr;
        if (VCM_fileFind(gsv, VDIR_subHandle(k, i) & ~VCT_H_CACHED, &f) != TS_OK)
            continue;
        VCM_fileFlush(gsv, f, VCM_KEY_NONE, VCM_R_FREE | VCM_R_FREE2);
        f->size = (int32_t)PORT_get32(VDIR_entry(fresh, 1, i) + SIZE_AT);
        f->diskSize = f->size;
    }
    return VCT_sync(gsv, k, VCT_SYNC_COMMIT);
}


int16_t VDIR_list(GSV* gsv, VctHandle k, VdirListing** out)
{
    *out = nullptr;
    VdirHeader hdr;
    int16_t st = VDIR_getHeader(gsv, k, false, &hdr);
    if (st != TS_OK)
        return VDIR_NO_HEADER;
    VdirListing* l = static_cast<VdirListing*>(
        HEAP_alloc(gsv, gsv->heap0, sizeof(VdirListing), HEAP_COLOUR_PLAIN));
    if (l == nullptr) {
        VDIR_putHeader(gsv, k, &hdr, false);
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NO_MEMORY);
    }
    l->version = hdr.version;
    l->names = l->nameArray;
    l->sizes = l->sizeArray;
    l->offsets = l->offsetArray;
    for (int32_t i = 0; i < VDIR_entries(hdr.version); i++) {
        const uint8_t* e = VDIR_entry(hdr.page, hdr.version, i);
        if (e[0] == 0)
            continue;
        int32_t n = l->count++;
        std::memcpy(l->nameBuffers[n], e, 4);
        l->nameArray[n] = l->nameBuffers[n];
        l->sizeArray[n] = (int32_t)PORT_get32(e + SIZE_AT);
        if (hdr.version == 3) {
            l->offsetArray[n] = (int32_t)PORT_get32(e + OFFSET_AT);
        } else {
            uint32_t first = PORT_get16(e + SLOTS_AT);
            if (first == VDIR_CONTIGUOUS)
                first = PORT_get16(e + SLOTS_AT + 2);
            l->offsetArray[n] = (int32_t)first * VDIR_BLOCK;
        }
    }
    VDIR_putHeader(gsv, k, &hdr, false);
    *out = l;
    return TS_OK;
}


int16_t VDIR_freeList(GSV* gsv, VdirListing* listing)
{
    if (listing != nullptr)
        HEAP_free(gsv, gsv->heap0, listing);
    return TS_OK;
}
