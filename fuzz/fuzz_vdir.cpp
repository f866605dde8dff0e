// The container header check and the block-table walk over any image:
// the input is a whole container held in memory. A header the check
// passes is walked entry by entry, and every block the walk reaches must
// lie inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/vdir.h"
#include "kernel/port.h"

namespace {

struct Image {
    const uint8_t* data;
    size_t         size;
    uint8_t        page[VDIR_BLOCK];
};

int16_t getBlock(GSV*, void* state, int32_t block, uint8_t** page)
{
    Image* im = static_cast<Image*>(state);
    size_t at = (size_t)block * VDIR_BLOCK;
    if (block <= 0 || at >= im->size)
        std::abort();                   // the walk left the image
    size_t n = im->size - at < (size_t)VDIR_BLOCK ? im->size - at : (size_t)VDIR_BLOCK;
    std::memset(im->page, 0, sizeof im->page);
    std::memcpy(im->page, im->data + at, n);
    *page = im->page;
    return 0;
}

int16_t releaseBlock(GSV*, void*, int32_t, uint8_t*, bool modified)
{
    if (modified)
        std::abort();                   // a read-only walk changed a table
    return 0;
}

int16_t visit(GSV*, void* arg, int32_t block)
{
    const Image* im = static_cast<const Image*>(arg);
    if (block <= 0 || (size_t)block * VDIR_BLOCK >= im->size)
        std::abort();
    return 0;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 256 * 1024)
        return 0;
    uint8_t header[VDIR_BLOCK] = {};
    std::memcpy(header, data, size < (size_t)VDIR_BLOCK ? size : (size_t)VDIR_BLOCK);
    int32_t version = VDIR_checkHeader(header, (int32_t)size);
    if (version <= 0)
        return 0;
    Image im = {data, size, {}};
    VdirBlocks io = {&im, (int32_t)((size + VDIR_BLOCK - 1) / VDIR_BLOCK), getBlock, releaseBlock,
                     nullptr};
    for (int32_t i = 0; i < VDIR_entries(version); i++) {
        uint8_t* e = VDIR_entry(header, version, i);
        int32_t bytes = (int32_t)PORT_get32(e + 4);
        if (version == 3) {
            int64_t at = (int32_t)PORT_get32(e + 8);
            if (bytes > 0 && (at < VDIR_BLOCK || at + bytes > (int64_t)size))
                std::abort();
            continue;
        }
        VDIR_eachBlock(nullptr, e, &io, visit, &im);
        if (PORT_get16(e + 12) == VDIR_CONTIGUOUS)
            continue;
        int32_t kbs = (int32_t)(((int64_t)bytes + VDIR_BLOCK - 1) / VDIR_BLOCK);
        for (int32_t kb = 0; kb < kbs && kb < 8192; kb++) {
            int32_t b = VDIR_resolveBlock(nullptr, e, kb, &io);
            if (b < 0)
                break;
            if (b > 0)
                visit(nullptr, &im, b);
        }
    }
    return 0;
}
