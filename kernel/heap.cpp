// Heaps: segments with first-fit free lists, huge blocks, colours, the
// reserve, the checker and the report, the heap registry and HEAP0.
//
// A small block is an 8-byte header {u16 size/2 | 0xC000, u16 0xD800 |
// colour, 4 unused bytes} and the caller's bytes; a free block keeps its
// size/2 with the top bits clear and the next free block of its segment
// in the word at +8. Headers are read and written with memcpy so that the
// caller's own use of the bytes never aliases them. A pointer handed back
// is first placed inside one of the heap's segments, at the start of one
// of its blocks, and only then is its header read: a foreign pointer is
// refused without touching memory the heap does not own.
#include "kernel/heap.h"

#include <bit>
#include <cstring>

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/mem.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "kernel/ostream.h"
#include "kernel/port.h"

namespace {

const uint16_t IN_USE_BITS  = 0xC000;
const uint16_t COLOUR_TAG   = 0xD800;
const uint16_t COLOUR_MASK  = 0xFC00;   // top bits and bits 10..13 of the colour word
const uint32_t HEADER_BYTES = 8;
const uint32_t MIN_BLOCK    = 16;
const uint32_t MIN_REMAINDER = 12;      // smallest free block the split may leave
const uint16_t SEG_DOUBLE_BELOW = 0x4000;
const uint16_t SEG_LARGEST   = 0x8000;
const uint32_t DEFAULT_FIRST_KB = 16;
const uint32_t DEFAULT_INCREMENT_KB = 4;
const char     FREED_FILL = '?';



// Block header words.
uint16_t word16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}


void setWord16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, sizeof v);
}


uint32_t blockSize(const uint8_t* b)
{
    return (word16(b) & 0x3FFFu) * 2u;
}


bool inUse(const uint8_t* b)
{
    return (word16(b) & IN_USE_BITS) == IN_USE_BITS;
}


bool isFree(const uint8_t* b)
{
    return (word16(b) & IN_USE_BITS) == 0;
}


uint8_t storedColour(const uint8_t* b)
{
    return static_cast<uint8_t>(word16(b + 2) & 0xFF);
}


uint8_t* nextFree(const uint8_t* b)
{
    uint8_t* n;
    std::memcpy(&n, b + HEADER_BYTES, sizeof n);
    return n;
}


void setNextFree(uint8_t* b, uint8_t* n)
{
    std::memcpy(b + HEADER_BYTES, &n, sizeof n);
}


void markFree(uint8_t* b, uint32_t size)
{
    setWord16(b, static_cast<uint16_t>(size / 2));
}


void markInUse(uint8_t* b, uint32_t size, int32_t colour)
{
    setWord16(b, static_cast<uint16_t>(size / 2 | IN_USE_BITS));
    setWord16(b + 2, static_cast<uint16_t>(COLOUR_TAG | (colour & 0xFF)));
    std::memset(b + 4, 0, 4);
}


uint8_t* segEnd(const HeapSegment* seg)
{
    return seg->first + seg->usable;
}


// Each segment carries, after its usable bytes, a tail the heap alone
// reads: a bound on its largest free block, then two maps with one bit per
// 8-byte slot, set where a block starts and where a free block starts.
// The first places a freed pointer without walking the blocks before it;
// the second finds a freed block's neighbours in the free list; the bound
// lets first fit pass over segments that hold nothing large enough.
enum MapKind : uint32_t { STARTS = 0, FREES = 1 };


uint32_t mapWords(uint32_t usable)
{
    return (usable / 8 + 63) / 64;
}


// Alignment slack, the bound's word, the two maps.
uint32_t tailBytes(uint32_t usable)
{
    return 8 + 8 + 2 * 8 * mapWords(usable);
}


uint32_t segBytes(const HeapSegment* seg)
{
    return sizeof(HeapSegment) + seg->usable + tailBytes(seg->usable);
}


uint64_t* segTail(const HeapSegment* seg)
{
    uintptr_t end = reinterpret_cast<uintptr_t>(seg->first) + seg->usable;
    return reinterpret_cast<uint64_t*>((end + 7) & ~uintptr_t(7));
}


uint64_t* segMap(const HeapSegment* seg, MapKind kind)
{
    return segTail(seg) + 1 + kind * mapWords(seg->usable);
}


uint32_t slotOf(const HeapSegment* seg, const uint8_t* b)
{
    return static_cast<uint32_t>(b - seg->first) / 8;
}


void setBit(const HeapSegment* seg, MapKind kind, const uint8_t* b)
{
    uint32_t k = slotOf(seg, b);
    segMap(seg, kind)[k / 64] |= uint64_t(1) << (k % 64);
}


void clearBit(const HeapSegment* seg, MapKind kind, const uint8_t* b)
{
    uint32_t k = slotOf(seg, b);
    segMap(seg, kind)[k / 64] &= ~(uint64_t(1) << (k % 64));
}


bool testBit(const HeapSegment* seg, MapKind kind, const uint8_t* b)
{
    uint32_t k = slotOf(seg, b);
    return (segMap(seg, kind)[k / 64] >> (k % 64) & 1u) != 0;
}


// The free block nearest below b, or NULL.
uint8_t* freeBelow(const HeapSegment* seg, const uint8_t* b)
{
    const uint64_t* map = segMap(seg, FREES);
    uint32_t k = slotOf(seg, b);
    uint32_t w = k / 64;
    uint64_t bits = map[w] & ((uint64_t(1) << (k % 64)) - 1);
    while (bits == 0 && w > 0)
        bits = map[--w];
    if (bits == 0)
        return nullptr;
    return seg->first + 8 * (64 * w + static_cast<uint32_t>(std::bit_width(bits)) - 1);
}


// Never below the size of the segment's largest free block.
uint32_t freeBound(const HeapSegment* seg)
{
    return static_cast<uint32_t>(*segTail(seg));
}


void setFreeBound(const HeapSegment* seg, uint32_t bound)
{
    *segTail(seg) = bound;
}


bool before(const void* a, const void* b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}


// Context flags.
bool checking(GSV* gsv)
{
    return (gsv->flags & GSV_HEAP_CHECK) != 0;
}


bool debugColours(GSV* gsv)
{
    return (gsv->flags & GSV_HEAP_COLOURS) != 0;
}


bool tracing(GSV* gsv)
{
    return (gsv->traceFlags & GSV_TRACE_HEAP) != 0;
}


uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}


void lock(GSV* gsv, HEAP* heap)
{
    if (heap->mutex)
        SEMA_mutexLock(gsv, heap->mutex);
}


void unlock(GSV* gsv, HEAP* heap)
{
    if (heap->mutex)
        SEMA_mutexUnlock(gsv, heap->mutex);
}


// Takes the heap's mutex and, under heap checking, checks it first.
void enter(GSV* gsv, HEAP* heap)
{
    lock(gsv, heap);
    if (checking(gsv))
        HEAP_check(gsv, heap, 0);
}


// The colour as it is stored: the no-zero flag dropped, debug colours
// merged into 0x8000 unless kept, 0x8000 stored as 2.
int32_t normalColour(GSV* gsv, int32_t colour)
{
    colour &= ~HEAP_NO_ZERO;
    if (!debugColours(gsv) && colour >= HEAP_COLOUR_DEBUG_LO && colour <= HEAP_COLOUR_DEBUG_HI)
        colour = HEAP_COLOUR_ANY;
    if (colour == HEAP_COLOUR_ANY)
        colour = HEAP_COLOUR_GENERAL;
    return colour;
}


uint32_t blockFor(uint32_t size)
{
    return ((size + 7) & ~7u) + HEADER_BYTES;
}


HeapSegment* segmentHolding(HEAP* heap, const uint8_t* b)
{
    for (HeapSegment* seg = heap->segments; seg; seg = seg->next)
        if (!before(b, seg->first) && before(b, segEnd(seg)))
            return seg;
    return nullptr;
}


// The header of a block the caller holds, or NULL when the pointer is no
// in-use small block of this heap. The pointer is placed in a segment and
// at the start of one of its blocks before the header is read.
uint8_t* smallBlock(HEAP* heap, const void* p, HeapSegment** segOut)
{
    if (addr(p) < HEADER_BYTES)
        return nullptr;
    uint8_t* b = reinterpret_cast<uint8_t*>(addr(p) - HEADER_BYTES);
    HeapSegment* seg = segmentHolding(heap, b);
    if (!seg || (addr(b) - addr(seg->first)) % 8 != 0
        || addr(segEnd(seg)) - addr(b) < MIN_BLOCK || !testBit(seg, STARTS, b))
        return nullptr;
    uint32_t size = blockSize(b);
    if (!inUse(b) || (word16(b + 2) & COLOUR_MASK) != COLOUR_TAG
        || size < MIN_BLOCK || size > addr(segEnd(seg)) - addr(b))
        return nullptr;
    if (segOut)
        *segOut = seg;
    return b;
}


// Appends a segment of the given size, one free block over its usable bytes.
HeapSegment* addSegment(GSV* gsv, HEAP* heap, uint32_t bytes)
{
    uint32_t usable = bytes - sizeof(HeapSegment);
    HeapSegment* seg = static_cast<HeapSegment*>(
        MEM_alloc(gsv, bytes + tailBytes(usable), 0));
    if (!seg)
        return nullptr;
    seg->next = nullptr;
    seg->first = reinterpret_cast<uint8_t*>(seg) + sizeof(HeapSegment);
    seg->usable = static_cast<uint16_t>(usable);
    seg->magic = HEAP_SEG_MAGIC;
    std::memset(segTail(seg), 0, 8 + 2 * 8 * mapWords(usable));
    setFreeBound(seg, usable);
    setBit(seg, STARTS, seg->first);
    setBit(seg, FREES, seg->first);
    markFree(seg->first, seg->usable);
    setNextFree(seg->first, nullptr);
    seg->freeList = seg->first;
    HeapSegment** link = &heap->segments;
    while (*link)
        link = &(*link)->next;
    *link = seg;
    return seg;
}


// The segment that a request of block size e makes the heap grow by.
HeapSegment* growFor(GSV* gsv, HEAP* heap, uint32_t e)
{
    uint32_t bytes = e + sizeof(HeapSegment);
    if (bytes < heap->nextSegSize)
        bytes = heap->nextSegSize;
    HeapSegment* seg = addSegment(gsv, heap, bytes);
    if (seg)
        heap->nextSegSize = heap->nextSegSize < SEG_DOUBLE_BELOW
                                ? static_cast<uint16_t>(heap->nextSegSize * 2)
                                : SEG_LARGEST;
    return seg;
}


void releaseSegment(GSV* gsv, HEAP* heap, HeapSegment* seg)
{
    HeapSegment** link = &heap->segments;
    while (*link != seg)
        link = &(*link)->next;
    *link = seg->next;
    MEM_free(gsv, seg, segBytes(seg));
}


// First fit: the first free block, oldest segment first and in address
// order, of at least e bytes; split when the rest can stand as a block.
uint8_t* takeFirstFit(HEAP* heap, uint32_t e, uint32_t* sizeOut)
{
    for (HeapSegment* seg = heap->segments; seg; seg = seg->next) {
        if (!seg->freeList || freeBound(seg) < e)
            continue;
        uint8_t* prev = nullptr;
        uint32_t largest = 0;
        for (uint8_t* b = seg->freeList; b; prev = b, b = nextFree(b)) {
            uint32_t size = blockSize(b);
            if (size < e) {
                if (size > largest)
                    largest = size;
                continue;
            }
            uint8_t* follow = nextFree(b);
            clearBit(seg, FREES, b);
            if (size - e >= MIN_REMAINDER) {
                uint8_t* rest = b + e;
                setBit(seg, STARTS, rest);
                setBit(seg, FREES, rest);
                markFree(rest, size - e);
                setNextFree(rest, follow);
                follow = rest;
                size = e;
            }
            if (prev)
                setNextFree(prev, follow);
            else
                seg->freeList = follow;
            *sizeOut = size;
            return b;
        }
        // The whole list was seen: the bound becomes exact.
        setFreeBound(seg, largest);
    }
    return nullptr;
}


// Frees a block into its segment: into the free list in address order,
// merged with free neighbours; a wholly free segment goes back to the
// memory layer. Answers the free block that now holds the bytes, or NULL
// when the segment was released.
uint8_t* freeIntoSegment(GSV* gsv, HEAP* heap, HeapSegment* seg, uint8_t* b)
{
    uint32_t size = blockSize(b);
    markFree(b, size);
    if (checking(gsv))
        std::memset(b + 2, FREED_FILL, size - 2);
    uint8_t* prev = freeBelow(seg, b);
    uint8_t* next = prev ? nextFree(prev) : seg->freeList;
    setBit(seg, FREES, b);
    if (next && b + size == next) {
        clearBit(seg, STARTS, next);
        clearBit(seg, FREES, next);
        size += blockSize(next);
        next = nextFree(next);
        markFree(b, size);
    }
    setNextFree(b, next);
    if (prev && prev + blockSize(prev) == b) {
        clearBit(seg, STARTS, b);
        clearBit(seg, FREES, b);
        size += blockSize(prev);
        markFree(prev, size);
        setNextFree(prev, next);
        b = prev;
    } else if (prev) {
        setNextFree(prev, b);
    } else {
        seg->freeList = b;
    }
    if (size > freeBound(seg))
        setFreeBound(seg, size);
    if (seg->freeList == seg->first && blockSize(seg->first) == seg->usable) {
        releaseSegment(gsv, heap, seg);
        return nullptr;
    }
    return b;
}


void retakeReserve(GSV* gsv, HEAP* heap);


// Steps 3 to 7 of a small allocation, under the heap's mutex.
void* allocLocked(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour, bool noZero)
{
    uint32_t e = blockFor(size);
    uint32_t got = 0;
    // The reserve goes once per request: the low-memory message may free a
    // block, which retakes the reserve, and releasing it again would loop.
    bool released = false;
    for (;;) {
        uint8_t* b = takeFirstFit(heap, e, &got);
        if (b) {
            markInUse(b, got, colour);
            if (!noZero)
                std::memset(b + HEADER_BYTES, 0, e - HEADER_BYTES);
            if (tracing(gsv))
                IO_printf(gsv, 3, "*heap* %lx alloced %d to %lx\n", STR_word(addr(heap)),
                          static_cast<int>(e), STR_word(addr(b + HEADER_BYTES)));
            return b + HEADER_BYTES;
        }
        if (growFor(gsv, heap, e))
            continue;
        if (released || HEAP_release_reserve(gsv, heap) != 1)
            break;
        released = true;
    }
    if (checking(gsv))
        MSG_post(gsv, MSG_CLASS_INFO, MSG_ALLOC_FAILED, static_cast<int32_t>(e));
    HEAP_check(gsv, heap, checking(gsv) ? 1 : 0);
    return nullptr;
}


// Frees a small block and retakes a missing reserve; false for a pointer
// that is no block of this heap.
bool freeLocked(GSV* gsv, HEAP* heap, void* p)
{
    HeapSegment* seg = nullptr;
    uint8_t* b = smallBlock(heap, p, &seg);
    if (!b)
        return false;
    freeIntoSegment(gsv, heap, seg, b);
    retakeReserve(gsv, heap);
    if (tracing(gsv))
        IO_printf(gsv, 3, "*heap* %lx freed %lx\n", STR_word(addr(heap)), STR_word(addr(p)));
    return true;
}


void retakeReserve(GSV* gsv, HEAP* heap)
{
    if (heap->reserveOn && !heap->reserveBlock)
        heap->reserveBlock = allocLocked(gsv, heap, static_cast<uint32_t>(heap->reserveSize),
                                         HEAP_COLOUR_RESERVE, false);
}


// Huge descriptors.
HugeDesc* takeDesc(GSV* gsv, HEAP* heap)
{
    if (!heap->spare) {
        HugeDesc* batch = static_cast<HugeDesc*>(
            allocLocked(gsv, heap, HEAP_DESC_BATCH, HEAP_COLOUR_DESC, true));
        if (!batch)
            return nullptr;
        uint32_t n = HEAP_DESC_BATCH / sizeof(HugeDesc);
        for (uint32_t i = 0; i < n; i++)
            batch[i].next = i + 1 < n ? &batch[i + 1] : nullptr;
        heap->spare = batch;
    }
    HugeDesc* d = heap->spare;
    heap->spare = d->next;
    return d;
}


void giveDesc(HEAP* heap, HugeDesc* d)
{
    d->magic = 0;
    d->block = nullptr;
    d->next = heap->spare;
    heap->spare = d;
}


HugeDesc** hugeLink(HEAP* heap, const void* p)
{
    for (HugeDesc** link = &heap->huge; *link; link = &(*link)->next)
        if ((*link)->block == p)
            return link;
    return nullptr;
}


void freeHuge(GSV* gsv, HEAP* heap, HugeDesc** link)
{
    HugeDesc* d = *link;
    *link = d->next;
    MEM_free(gsv, d->block, d->size);
    giveDesc(heap, d);
}


int16_t failed(GSV* gsv, const char* what)
{
    PORT_internalError(gsv, -1, "%s Failed", what);
    return TS_FAIL;
}


HeapRegistry* registry(GSV* gsv)
{
    return gsv->heaps;
}


// One walk of the checker over a heap; false at the first violation.
struct CheckTally {
    int32_t usedBytes, usedBlocks, freeBytes, freeBlocks;
};


bool checkSegment(GSV* gsv, const HeapSegment* seg, CheckTally* t, void* hooks)
{
    if (!seg->first || seg->magic != HEAP_SEG_MAGIC)
        return false;
    const uint8_t* end = segEnd(seg);
    const uint8_t* wantFree = seg->freeList;
    bool lastFree = false;
    const uint8_t* b = seg->first;
    uint32_t blocks = 0, freeBlocks = 0;
    while (before(b, end)) {
        uint32_t size = blockSize(b);
        if (size < MIN_BLOCK || size > addr(end) - addr(b) || !testBit(seg, STARTS, b))
            return false;
        blocks++;
        if (inUse(b)) {
            if ((word16(b + 2) & COLOUR_MASK) != COLOUR_TAG)
                return false;
            t->usedBytes += static_cast<int32_t>(size);
            t->usedBlocks++;
            if (hooks)
                HDBG_add(gsv, hooks, size, storedColour(b));
            lastFree = false;
        } else if (isFree(b)) {
            // Free blocks are never adjacent and the free list names each
            // of them, in address order.
            if (lastFree || b != wantFree || !testBit(seg, FREES, b) || size > freeBound(seg))
                return false;
            freeBlocks++;
            wantFree = nextFree(b);
            t->freeBytes += static_cast<int32_t>(size);
            t->freeBlocks++;
            lastFree = true;
        } else {
            return false;
        }
        b += size;
    }
    // The maps name these blocks and no others.
    uint32_t starts = 0, frees = 0;
    for (uint32_t k = 0; k < mapWords(seg->usable); k++) {
        starts += static_cast<uint32_t>(std::popcount(segMap(seg, STARTS)[k]));
        frees  += static_cast<uint32_t>(std::popcount(segMap(seg, FREES)[k]));
    }
    return b == end && wantFree == nullptr && starts == blocks && frees == freeBlocks;
}


bool checkWalk(GSV* gsv, HEAP* heap, CheckTally* t, void* hooks)
{
    for (const HugeDesc* d = heap->huge; d; d = d->next) {
        if (!d->block || d->magic != HEAP_DESC_MAGIC)
            return false;
        t->usedBytes += static_cast<int32_t>(d->size);
        t->usedBlocks++;
        if (hooks)
            HDBG_add(gsv, hooks, d->size, d->colour);
    }
    for (const HeapSegment* seg = heap->segments; seg; seg = seg->next)
        if (!checkSegment(gsv, seg, t, hooks))
            return false;
    return true;
}


// A copy of a text through one of the allocating calls, its length
// measured under the context's locale CharSet. The terminator is written
// apart: a failing length entry answers 0, not the text's bytes.
char* copyText(GSV* gsv, HEAP* heap, const char* text, int32_t colour,
               void* (*alloc)(GSV*, HEAP*, uint32_t, int32_t))
{
    int32_t n = CS_strlen(CS_contextCharSet(gsv), text);
    if (n < 0)
        n = 0;
    char* copy = static_cast<char*>(alloc(gsv, heap, static_cast<uint32_t>(n) + 1,
                                          colour | HEAP_NO_ZERO));
    if (copy) {
        std::memcpy(copy, text, static_cast<size_t>(n));
        copy[n] = '\0';
    }
    return copy;
}


// The last step of a move into a new block: the old bytes that fit are
// copied and the old small block freed.
void* finishMove(GSV* gsv, HEAP* heap, const uint8_t* b, void* block, void* moved,
                 uint32_t size)
{
    if (moved) {
        uint32_t old = blockSize(b) - HEADER_BYTES;
        std::memcpy(moved, block, old < size ? old : size);
        freeLocked(gsv, heap, block);
    }
    unlock(gsv, heap);
    return moved;
}


}  // namespace


int16_t HEAP_init(GSV* gsv)
{
    HeapRegistry* reg = static_cast<HeapRegistry*>(
        MEM_alloc(gsv, sizeof(HeapRegistry), MEM_ZERO));
    if (!reg)
        return TS_FAIL;
    if (SEMA_mutexInit(gsv, &reg->listMutex, 0) != 0) {
        MEM_free(gsv, reg, sizeof(HeapRegistry));
        return TS_FAIL;
    }
    gsv->heaps = reg;
    return TS_OK;
}


void HEAP_term(GSV* gsv, void*)
{
    HeapRegistry* reg = registry(gsv);
    if (!reg)
        return;
    SEMA_mutexDestroy(gsv, &reg->listMutex);
    gsv->heaps = nullptr;
    MEM_free(gsv, reg, sizeof(HeapRegistry));
}


int16_t HEAP0_init(GSV* gsv)
{
    HeapRegistry* reg = registry(gsv);
    if (!reg || HEAP_setup(gsv, &reg->heap0, 0, 0, "HEAP0") != 0)
        return TS_FAIL;
    gsv->heap0 = &reg->heap0;
    HEAP_strdup(gsv, &reg->heap0, "BRENVO", HEAP_COLOUR_ANY);
    std::memset(reg->area, 0, sizeof reg->area);
    if (HEAP_set_reserve(gsv, &reg->heap0, 0, nullptr, 0) != 0) {
        // Start-up fails here; leave nothing behind it.
        HEAP0_term(gsv, nullptr);
        return TS_FAIL;
    }
    return TS_OK;
}


void HEAP0_term(GSV* gsv, void*)
{
    HeapRegistry* reg = registry(gsv);
    if (reg)
        HEAP_destroy(gsv, &reg->heap0);
    gsv->heap0 = nullptr;
}


int16_t HEAP0_check(GSV* gsv, int32_t detail)
{
    HeapRegistry* reg = registry(gsv);
    return reg ? HEAP_check(gsv, &reg->heap0, detail) : int16_t(TS_OK);
}


int16_t HEAP0_hasReserve(GSV* gsv)
{
    HeapRegistry* reg = registry(gsv);
    return reg ? HEAP_has_reserve(gsv, &reg->heap0) : 0;
}


void* HEAP0_stateBlock(GSV* gsv, void* block, uint32_t size)
{
    if (block) {
        memset(block, 0, size);
        return block;
    }
    return HEAP_alloc(gsv, gsv->heap0, size, HEAP_COLOUR_PLAIN);
}


int16_t HEAP_setup(GSV* gsv, HEAP* heap, int32_t initialKB, int32_t incrementKB,
                   const char* name)
{
    // Segment sizes are kept in 16 bits: larger figures would wrap.
    if (initialKB < 0 || initialKB > static_cast<int32_t>(HEAP_MAX_KB)
        || incrementKB < 0 || incrementKB > static_cast<int32_t>(HEAP_MAX_KB))
        return TS_FAIL;
    std::memset(heap, 0, sizeof *heap);
    heap->magic = HEAP_MAGIC;
    heap->nextSegSize = static_cast<uint16_t>(
        (incrementKB ? incrementKB : DEFAULT_INCREMENT_KB) * 1024);
    heap->lastReported = -1;
    if (name) {
        std::strncpy(heap->name, name, sizeof heap->name - 1);
        heap->name[sizeof heap->name - 1] = '\0';
    }
    uint32_t first = (initialKB ? initialKB : DEFAULT_FIRST_KB) * 1024;
    return addSegment(gsv, heap, first) ? TS_OK : TS_FAIL;
}


HEAP* HEAP_create(GSV* gsv, int32_t initialKB, int32_t incrementKB, const char* name)
{
    HeapRegistry* reg = registry(gsv);
    if (!reg)
        return nullptr;
    HEAP* heap = static_cast<HEAP*>(
        HEAP_alloc(gsv, &reg->heap0, sizeof(HEAP), HEAP_COLOUR_ANY));
    if (!heap)
        return nullptr;
    if (HEAP_setup(gsv, heap, initialKB, incrementKB, name) != 0) {
        HEAP_free(gsv, &reg->heap0, heap);
        return nullptr;
    }
    SEMA_mutexLock(gsv, &reg->listMutex);
    heap->next = reg->heap0.next;
    reg->heap0.next = heap;
    SEMA_mutexUnlock(gsv, &reg->listMutex);
    if (tracing(gsv))
        IO_printf(gsv, 3, "*heap* %lx created\n", STR_word(addr(heap)));
    return heap;
}


HEAP* HEAP_create_reserved(GSV* gsv, int32_t initialKB, int32_t incrementKB,
                           const char* name, int32_t reserveSize,
                           HeapLowMemFn callback, uintptr_t arg)
{
    HEAP* heap = HEAP_create(gsv, initialKB, incrementKB, name);
    if (heap && HEAP_set_reserve(gsv, heap, reserveSize, callback, arg) != 0) {
        HEAP_destroy(gsv, heap);
        return nullptr;
    }
    return heap;
}


int16_t HEAP_set_reserve(GSV* gsv, HEAP* heap, int32_t size, HeapLowMemFn callback,
                         uintptr_t arg)
{
    lock(gsv, heap);
    heap->reserveOn = 0;
    if (heap->reserveBlock) {
        HeapSegment* seg = nullptr;
        uint8_t* b = smallBlock(heap, heap->reserveBlock, &seg);
        if (b)
            freeIntoSegment(gsv, heap, seg, b);
        heap->reserveBlock = nullptr;
    }
    heap->reserveSize = size ? size : static_cast<int32_t>(HEAP_RESERVE_DEFAULT);
    heap->lowMem = callback;
    heap->lowMemArg = arg;
    heap->reserveBlock = HEAP_alloc(gsv, heap, static_cast<uint32_t>(heap->reserveSize),
                                    HEAP_COLOUR_RESERVE);
    heap->reserveOn = heap->reserveBlock ? 1 : 0;
    unlock(gsv, heap);
    return heap->reserveOn ? TS_OK : TS_FAIL;
}


int16_t HEAP_has_reserve(GSV*, HEAP* heap)
{
    return heap->reserveOn && heap->reserveBlock ? 1 : 0;
}


int16_t HEAP_release_reserve(GSV* gsv, HEAP* heap)
{
    if (!heap->reserveOn || !heap->reserveBlock)
        return 0;
    lock(gsv, heap);
    HeapSegment* seg = nullptr;
    uint8_t* b = smallBlock(heap, heap->reserveBlock, &seg);
    if (b)
        freeIntoSegment(gsv, heap, seg, b);
    heap->reserveBlock = nullptr;
    unlock(gsv, heap);
    if (heap->lowMem)
        heap->lowMem(gsv, heap->lowMemArg);
    else
        MSG_post(gsv, MSG_CLASS_WARNING, MSG_RESERVE_USED);
    return 1;
}


int16_t HEAP_destroy(GSV* gsv, HEAP* heap)
{
    if (!heap)
        return TS_OK;
    HeapRegistry* reg = registry(gsv);
    bool main = reg && heap == &reg->heap0;
    if (reg && !main) {
        SEMA_mutexLock(gsv, &reg->listMutex);
        for (HEAP** link = &reg->heap0.next; *link; link = &(*link)->next)
            if (*link == heap) {
                *link = heap->next;
                break;
            }
        SEMA_mutexUnlock(gsv, &reg->listMutex);
    }
    lock(gsv, heap);
    while (heap->huge) {
        HugeDesc* d = heap->huge;
        heap->huge = d->next;
        MEM_free(gsv, d->block, d->size);
    }
    heap->spare = nullptr;   // the batches live in the segments
    while (heap->segments) {
        HeapSegment* seg = heap->segments;
        heap->segments = seg->next;
        MEM_free(gsv, seg, segBytes(seg));
    }
    heap->reserveBlock = nullptr;
    unlock(gsv, heap);
    if (tracing(gsv))
        IO_printf(gsv, 3, "*heap* %lx destroyed\n", STR_word(addr(heap)));
    if (reg && !main) {
        HEAP_set_thread_safe(gsv, heap, 0);
        heap->magic = 0;
        HEAP_free(gsv, &reg->heap0, heap);
    }
    return TS_OK;
}


int16_t HEAP_set_thread_safe(GSV* gsv, HEAP* heap, uint8_t on)
{
    if (on) {
        if (heap->mutex)
            return TS_OK;
        if (SEMA_mutexInit(gsv, &heap->ownMutex, 0) != 0)
            return TS_FAIL;
        heap->mutex = &heap->ownMutex;
        return TS_OK;
    }
    if (!heap->mutex)
        return TS_OK;
    Mutex* m = heap->mutex;
    heap->mutex = nullptr;
    return SEMA_mutexDestroy(gsv, m) == 0 ? TS_OK : TS_FAIL;
}


void* HEAP_alloc(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour)
{
    if (size == 0) {
        PORT_internalError(gsv, 1, "0-length HEAP_alloc()");
        return nullptr;
    }
    if (size > HEAP_MAX_SMALL) {
        PORT_internalError(gsv, 1, "HEAP_alloc(%d > %d)", static_cast<int>(size),
                           static_cast<int>(HEAP_MAX_SMALL));
        return nullptr;
    }
    bool noZero = (colour & HEAP_NO_ZERO) != 0;
    enter(gsv, heap);
    void* p = allocLocked(gsv, heap, size, normalColour(gsv, colour), noZero);
    unlock(gsv, heap);
    return p;
}


int16_t HEAP_free(GSV* gsv, HEAP* heap, void* block)
{
    if (!block)
        return TS_OK;
    enter(gsv, heap);
    bool ok = freeLocked(gsv, heap, block);
    unlock(gsv, heap);
    return ok ? int16_t(TS_OK) : failed(gsv, "HEAP_free");
}


void* HEAP_realloc(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour)
{
    if (!block)
        return HEAP_alloc(gsv, heap, size, colour);
    enter(gsv, heap);
    uint8_t* b = smallBlock(heap, block, nullptr);
    if (!b || storedColour(b) != (normalColour(gsv, colour) & 0xFF)) {
        unlock(gsv, heap);
        failed(gsv, "HEAP_realloc");
        return nullptr;
    }
    return finishMove(gsv, heap, b, block, HEAP_alloc(gsv, heap, size, colour), size);
}


char* HEAP_strdup(GSV* gsv, HEAP* heap, const char* text, int32_t colour)
{
    return copyText(gsv, heap, text, colour, HEAP_alloc);
}


char* HEAP_strdup_huge(GSV* gsv, HEAP* heap, const char* text, int32_t colour)
{
    return copyText(gsv, heap, text, colour, HEAP_alloc_huge);
}


int16_t HEAP_free_color(GSV* gsv, HEAP* heap, int32_t colour)
{
    enter(gsv, heap);
    colour &= ~HEAP_NO_ZERO;
    if (!debugColours(gsv) && colour >= HEAP_COLOUR_DEBUG_LO && colour <= HEAP_COLOUR_DEBUG_HI) {
        unlock(gsv, heap);
        PORT_internalError(gsv, 1, "Can't free color %d in HEAP %s", static_cast<int>(colour),
                           heap->name);
        return TS_FAIL;
    }
    // Blocks asked for with 0x8000 are stored as 2, so 0x8000 frees them.
    int32_t asked = colour;
    if (colour == HEAP_COLOUR_ANY)
        colour = HEAP_COLOUR_GENERAL;
    HugeDesc** link = &heap->huge;
    while (*link) {
        if ((*link)->colour == colour)
            freeHuge(gsv, heap, link);
        else
            link = &(*link)->next;
    }
    HeapSegment* seg = heap->segments;
    while (seg) {
        HeapSegment* nextSeg = seg->next;
        uint8_t* b = seg->first;
        while (b && before(b, segEnd(seg))) {
            if (inUse(b) && storedColour(b) == colour) {
                if (heap->reserveBlock == b + HEADER_BYTES)
                    heap->reserveBlock = nullptr;
                b = freeIntoSegment(gsv, heap, seg, b);
                if (!b)
                    break;   // the segment went back with its last block
            }
            b += blockSize(b);
        }
        seg = nextSeg;
    }
    if (tracing(gsv))
        IO_printf(gsv, 3, "*heap* %lx freed color %d\n", STR_word(addr(heap)), static_cast<int>(asked));
    unlock(gsv, heap);
    return TS_OK;
}


void* HEAP_alloc_huge(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour)
{
    if (size < HEAP_HUGE_FROM)
        return HEAP_alloc(gsv, heap, size, colour);
    enter(gsv, heap);
    bool noZero = (colour & HEAP_NO_ZERO) != 0;
    HugeDesc* d = takeDesc(gsv, heap);
    void* p = d ? MEM_alloc(gsv, size, noZero ? 0 : MEM_ZERO) : nullptr;
    if (p) {
        d->block = p;
        d->size = size;
        d->colour = static_cast<uint16_t>(normalColour(gsv, colour) & 0xFF);
        d->magic = HEAP_DESC_MAGIC;
        d->next = heap->huge;
        heap->huge = d;
        if (tracing(gsv))
            IO_printf(gsv, 3, "*heap* %lx alloced %d to %lx\n", STR_word(addr(heap)),
                      static_cast<int>(size), STR_word(addr(p)));
    } else {
        if (d)
            giveDesc(heap, d);
        if (checking(gsv))
            MSG_post(gsv, MSG_CLASS_INFO, MSG_HUGE_FAILED, static_cast<int32_t>(size));
        HEAP_check(gsv, heap, checking(gsv) ? 0x8000 : 0);
    }
    unlock(gsv, heap);
    return p;
}


int16_t HEAP_free_huge(GSV* gsv, HEAP* heap, void* block)
{
    if (!block)
        return TS_OK;
    enter(gsv, heap);
    HugeDesc** link = hugeLink(heap, block);
    bool ok = true;
    if (link)
        freeHuge(gsv, heap, link);
    else
        ok = freeLocked(gsv, heap, block);
    unlock(gsv, heap);
    return ok ? int16_t(TS_OK) : failed(gsv, "HEAP_free_huge");
}


void* HEAP_realloc_huge(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour)
{
    if (!block)
        return HEAP_alloc_huge(gsv, heap, size, colour);
    enter(gsv, heap);
    uint8_t want = static_cast<uint8_t>(normalColour(gsv, colour) & 0xFF);
    HugeDesc** link = hugeLink(heap, block);
    if (link && (*link)->colour == want) {
        HugeDesc* d = *link;
        uint32_t flags = (colour & HEAP_NO_ZERO) ? 0 : MEM_ZERO;
        void* p = MEM_realloc(gsv, d->block, size, d->size, flags);
        if (p) {
            d->block = p;
            d->size = size;
        }
        unlock(gsv, heap);
        return p;
    }
    uint8_t* b = link ? nullptr : smallBlock(heap, block, nullptr);
    if (b && storedColour(b) == want)
        return finishMove(gsv, heap, b, block, HEAP_alloc_huge(gsv, heap, size, colour), size);
    unlock(gsv, heap);
    failed(gsv, "HEAP_realloc_huge");
    return nullptr;
}


uint32_t HEAP_size(GSV* gsv, HEAP* heap)
{
    lock(gsv, heap);
    uint32_t total = 0;
    for (const HeapSegment* seg = heap->segments; seg; seg = seg->next)
        total += seg->usable;
    for (const HugeDesc* d = heap->huge; d; d = d->next)
        total += d->size;
    unlock(gsv, heap);
    return total;
}


int16_t HEAP_check(GSV* gsv, HEAP* heap, int32_t detail)
{
    if (!heap || (heap->magic & 0xFFF) != HEAP_MAGIC)
        return failed(gsv, "HEAP_check");
    HeapRegistry* reg = registry(gsv);
    void* hooks = debugColours(gsv) && detail != 0 && reg ? reg->debugArea : nullptr;
    if (hooks)
        HDBG_reset(gsv, hooks);
    CheckTally t = {0, 0, 0, 0};
    lock(gsv, heap);
    bool ok = checkWalk(gsv, heap, &t, hooks);
    unlock(gsv, heap);
    if (!ok)
        return failed(gsv, "HEAP_check");
    char stats[MSG_TEXT_SIZE] = "";
    if (detail > 0) {
        MSG_sprintf(gsv, stats, MSG_CHECK_STATS, t.usedBytes, t.usedBlocks, t.freeBytes,
                    t.freeBlocks);
        MSG_post(gsv, MSG_CLASS_INFO, MSG_TEXT, stats);
    }
    if (hooks && detail > 1)
        HDBG_report(gsv, detail, hooks, stats, heap == &reg->heap0);
    if (reg)
        reg->checkCount++;
    return TS_OK;
}


int16_t HEAP_report(GSV* gsv, HEAP* heap, int32_t detail)
{
    HeapRegistry* reg = registry(gsv);
    if (!reg)
        return TS_FAIL;
    SEMA_mutexLock(gsv, &reg->listMutex);
    for (HEAP* h = heap ? heap : &reg->heap0; h; h = heap ? nullptr : h->next) {
        char text[MSG_TEXT_SIZE];
        lock(gsv, h);
        int32_t size = static_cast<int32_t>(HEAP_size(gsv, h));
        int32_t segments = 0, huge = 0;
        for (const HeapSegment* seg = h->segments; seg; seg = seg->next)
            segments++;
        for (const HugeDesc* d = h->huge; d; d = d->next)
            huge++;
        int32_t last = h->lastReported;
        h->lastReported = size;
        unlock(gsv, h);
        // Formatting may look up the message database, which opens files
        // and allocates: never under the heap's own lock.
        MSG_sprintf(gsv, text, MSG_HEAP_REPORT, STR_word(addr(h)), h->name, last, size,
                    segments, huge);
        if (debugColours(gsv)) {
            HEAP_check(gsv, h, -1);
            HDBG_report(gsv, detail, reg->debugArea, text, h == &reg->heap0);
        } else {
            MSG_post(gsv, MSG_CLASS_DEBUG, MSG_TEXT, text);
            HEAP_check(gsv, h, 1);
        }
    }
    SEMA_mutexUnlock(gsv, &reg->listMutex);
    return TS_OK;
}


void HDBG_reset(GSV*, void*)
{
}


void HDBG_add(GSV*, void*, uint32_t, int32_t)
{
}


void HDBG_report(GSV*, int32_t, void*, const char*, int32_t)
{
}
