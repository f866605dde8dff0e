// Container headers: the three layouts, the checks made before a header
// is used, and the walk of a version 1-2 block table.
//
// Every number a header or an indirect block holds comes from the file,
// so each is checked against the container before it leads anywhere.
#include <cstring>

#include "files/vdir.h"
#include "kernel/port.h"

namespace {

// Turns container headers and block tables into block numbers. VDIR_checkHeader vets the 1 KB
// header page first; the lookups and walks then read entries in place by fixed offsets.
// VDIR_resolveBlock follows one KB through at most two levels of indirect blocks, which it reaches
// only through the caller's VdirBlocks callbacks, and VDIR_eachBlock repeats that for a whole
// entry. Block 0 is the header, so 0 in a table can mean a hole, and negative results are
// failures.
const uint8_t kMagic[3][4] = {
    {'t', 'W', 'b', 'c'},
    {'t', 'W', 'b', 'd'},
    {0x14, 'W', 'b', 'e'},
};

constexpr int32_t SIZE_AT = 4;
constexpr int32_t OFFSET_AT = 8;
// 24 two-byte slots from here end the entry at byte 60, and 16 such entries after byte 64 fill the
// header to exactly 1024.
constexpr int32_t SLOTS_AT = 12;
constexpr int32_t INDIRECT_KBS = (VDIR_INDIRECT_LAST - VDIR_DIRECT + 1) * VDIR_PER_BLOCK;
constexpr int32_t DOUBLE_FIRST = VDIR_DIRECT + INDIRECT_KBS;  // KB 4111
constexpr int32_t DOUBLE_USED = 128;

bool nameOk(const uint8_t* e)
{
    // An unused entry passes here, but its size and slots are still checked by the caller.
    if (e[0] == 0)
        return true;
    return std::memchr(e + 1, 0, VDIR_NAME_MAX) != nullptr;
}


bool blockOk(uint32_t b, int32_t blocks)
{
    return b == 0 || (int32_t)b < blocks;
}


uint16_t slotOf(const uint8_t* e, int32_t slot)
{
    return PORT_get16(e + SLOTS_AT + 2 * slot);
}


// A table entry: an existing block, or a new one stored in place.
int32_t slotBlock(GSV* gsv, uint8_t* at, const VdirBlocks* io, bool* modified)
{
    uint32_t b = PORT_get16(at);
    if (!blockOk(b, io->blocks))
        return TS_FAIL;
    // Without alloc a hole is reported as 0, which is how readers see it.
    if (b != 0 || io->alloc == nullptr)
        return (int32_t)b;
    int32_t made = io->alloc(gsv, io->state);
    if (made < 0)
        return made;
    // Changes the caller's page or entry in place, so whoever holds it must write it back.
    PORT_put16(at, (uint32_t)made);
    *modified = true;
    return made;
}


// Entry i of the indirect block b (resolving it in its parent first).
int32_t throughBlock(GSV* gsv, int32_t b, int32_t i, const VdirBlocks* io)
{
    // A hole or a failure from the level above passes straight through, so calls can be chained
    // without checks between them.
    if (b <= 0)
        return b;
    uint8_t* page = nullptr;
    int16_t st = io->get(gsv, io->state, b, &page);
    if (st != TS_OK)
        return st;
    bool modified = false;
    int32_t r = slotBlock(gsv, page + 2 * i, io, &modified);
    st = io->release(gsv, io->state, b, page, modified);
    // A failed release outranks the block found, since a new number stored in the page may not
    // have been kept.
    return st != TS_OK ? st : r;
}

}  // namespace


int32_t VDIR_version(const void* magic)
{
    for (int32_t v = 0; v < 3; v++)
        if (std::memcmp(magic, kMagic[v], 4) == 0)
            return v + 1;
    return 0;
}


int32_t VDIR_kbs(int64_t bytes)
{
    // Rounds up: 0 gives 0, 1 gives 1, 1025 gives 2.
    return (int32_t)((bytes + VDIR_BLOCK - 1) / VDIR_BLOCK);
}


int32_t VDIR_entries(int32_t version)
{
    return version == 3 ? VDIR_ENTRIES_V3 : VDIR_ENTRIES_V12;
}


uint8_t* VDIR_entry(uint8_t* header, int32_t version, int32_t index)
{
    return version == 3 ? header + VDIR_FIRST_V3 + index * VDIR_ENTRY_V3
                        : header + VDIR_FIRST_V12 + index * VDIR_ENTRY_V12;
}


int32_t VDIR_checkHeader(const uint8_t* header, int32_t size)
{
    int32_t version = VDIR_version(header);
    if (version == 0)
        return 0;
    if (size < VDIR_BLOCK)
        return -1;
    int32_t blocks = VDIR_kbs(size);
    uint8_t* h = const_cast<uint8_t*>(header);
    for (int32_t i = 0; i < VDIR_entries(version); i++) {
        const uint8_t* e = VDIR_entry(h, version, i);
        // The signed cast makes stored sizes from 2^31 up negative, so they are refused; 64 bits
        // keep the sums below from overflowing.
        int64_t bytes = (int32_t)PORT_get32(e + SIZE_AT);
        if (!nameOk(e) || bytes < 0 || bytes >= VDIR_LIMIT)
            return -1;
        if (version == 3) {
            int64_t at = (int32_t)PORT_get32(e + OFFSET_AT);
            if (at < 0 || at % VDIR_BLOCK != 0)
                return -1;
            // An empty packed entry may have offset 0; one with bytes must start past the header.
            if (bytes > 0 && (at < VDIR_BLOCK || at + bytes > size || at + bytes >= VDIR_LIMIT))
                return -1;
            continue;
        }
        if (slotOf(e, 0) == VDIR_CONTIGUOUS) {
            int64_t first = slotOf(e, 1);
            // With first 5 and 3000 bytes (3 blocks), the container needs at least 8 blocks.
            if (first == 0 || first + VDIR_kbs(bytes) > blocks)
                return -1;
            continue;
        }
        for (int32_t s = 0; s < VDIR_SLOTS; s++)
            if (!blockOk(slotOf(e, s), blocks))
                return -1;
    }
    return version;
}


int32_t VDIR_findEntry(const uint8_t* header, int32_t version, const char* name)
{
    uint8_t want[4];
    if (!VDIR_storeName(name, want))
        return -1;
    for (int32_t i = 0; i < VDIR_entries(version); i++) {
        const uint8_t* e = VDIR_entry(const_cast<uint8_t*>(header), version, i);
        if (e[0] != 0 && std::memcmp(e, want, 4) == 0)
            return i;
    }
    return -1;
}


bool VDIR_storeName(const char* name, uint8_t* out)
{
    size_t n = name != nullptr ? std::strlen(name) : 0;
    if (n == 0 || n > (size_t)VDIR_NAME_MAX)
        return false;
    // Zero padding matters because names are compared as all 4 bytes.
    std::memset(out, 0, 4);
    std::memcpy(out, name, n);
    return true;
}


// Contiguous entries must be handled by the caller beforehand: their 0xFFFF marker would be taken
// here for a block number.
int32_t VDIR_resolveBlock(GSV* gsv, uint8_t* entry, int32_t kb, const VdirBlocks* io)
{
    if (kb < 0 || kb >= VDIR_LIMIT_KB)
        return TS_FAIL;
    uint8_t* slots = entry + SLOTS_AT;
    bool modified = false;
    if (kb < VDIR_DIRECT)
        return slotBlock(gsv, slots + 2 * kb, io, &modified);
    if (kb < DOUBLE_FIRST) {
        // KB 600 gives k 585: slot 16, entry 73 of that indirect block.
        int32_t k = kb - VDIR_DIRECT;
        int32_t ind = slotBlock(gsv, slots + 2 * (VDIR_DIRECT + k / VDIR_PER_BLOCK), io,
                                &modified);
        return throughBlock(gsv, ind, k % VDIR_PER_BLOCK, io);
    }
    // KB 5000 gives v 889: entry 1 of the double-indirect block, then entry 377 of the block it
    // names.
    int32_t v = kb - DOUBLE_FIRST;
    if ((v >> 9) >= DOUBLE_USED)
        return TS_FAIL;
    int32_t dbl = slotBlock(gsv, slots + 2 * VDIR_DOUBLE, io, &modified);
    int32_t ind = throughBlock(gsv, dbl, v >> 9, io);
    return throughBlock(gsv, ind, v & (VDIR_PER_BLOCK - 1), io);
}


int32_t VDIR_eachBlock(GSV* gsv, uint8_t* entry, const VdirBlocks* io,
                       int16_t (*visit)(GSV* gsv, void* arg, int32_t block), void* arg)
{
    int32_t seen = 0;
    if (slotOf(entry, 0) == VDIR_CONTIGUOUS) {
        int32_t first = slotOf(entry, 1);
        int32_t n = VDIR_kbs((int32_t)PORT_get32(entry + SIZE_AT));
        for (int32_t i = 0; i < n; i++, seen++) {
            int16_t st = visit(gsv, arg, first + i);
            if (st != TS_OK)
                return st;
        }
        return seen;
    }
    VdirBlocks reader = *io;
    // Without alloc the walk leaves holes as they are. It covers the whole table, whatever size
    // the entry states.
    reader.alloc = nullptr;
    int32_t last = DOUBLE_FIRST + DOUBLE_USED * VDIR_PER_BLOCK;
    if (last > VDIR_LIMIT_KB)
        last = VDIR_LIMIT_KB;
    for (int32_t kb = 0; kb < last; kb++) {
        // Skip whole indirect blocks that are not there.
        if (kb >= VDIR_DIRECT && kb < DOUBLE_FIRST && (kb - VDIR_DIRECT) % VDIR_PER_BLOCK == 0 &&
            slotOf(entry, VDIR_DIRECT + (kb - VDIR_DIRECT) / VDIR_PER_BLOCK) == 0) {
            // The loop's own increment adds the last step: from KB 15 to 526, then 527, the first
            // KB of slot 16.
            kb += VDIR_PER_BLOCK - 1;
            continue;
        }
        if (kb == DOUBLE_FIRST && slotOf(entry, VDIR_DOUBLE) == 0)
            break;
        int32_t b = VDIR_resolveBlock(gsv, entry, kb, &reader);
        if (b < 0)
            return b;
        if (b == 0)
            continue;
        seen++;
        int16_t st = visit(gsv, arg, b);
        if (st != TS_OK)
            return st;
    }
    return seen;
}
