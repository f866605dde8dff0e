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
// refused without touching memory the heap does not own. The steps of an
// allocation and of a free are inlined into the calls (always_inline)
// and their rare branches kept apart (noinline): each is one function.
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
const uint32_t INDEX_FROM = 5;          // segments from which the address index is kept
const uint32_t INDEX_FIRST_CAPACITY = 16;



uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}


bool before(const void* a, const void* b)
{
    return addr(a) < addr(b);
}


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


// The whole header in one write.
void markInUse(uint8_t* b, uint32_t size, int32_t colour)
{
    const uint16_t header[4] = {static_cast<uint16_t>(size / 2 | IN_USE_BITS),
                                static_cast<uint16_t>(COLOUR_TAG | (colour & 0xFF)), 0, 0};
    std::memcpy(b, header, sizeof header);
}


// The caller's n bytes of a new block (a multiple of 8), cleared; short
// runs in a few overlapping stores rather than a call.
void zeroFill(uint8_t* p, uint32_t n)
{
    if (n > 64) {
        std::memset(p, 0, n);
    } else if (n > 32) {
        std::memset(p, 0, 16);
        std::memset(p + 16, 0, 16);
        std::memset(p + n - 32, 0, 16);
        std::memset(p + n - 16, 0, 16);
    } else {
        std::memset(p, 0, 8);
        std::memset(p + n - 8, 0, 8);
        if (n > 16) {
            std::memset(p + 8, 0, 8);
            std::memset(p + n - 16, 0, 8);
        }
    }
}


uint8_t* segEnd(const HeapSegment* seg)
{
    return seg->first + seg->usable;
}


bool holds(const HeapSegment* seg, const uint8_t* b)
{
    return !before(b, seg->first) && before(b, segEnd(seg));
}


// Each segment carries, after its usable bytes, a tail the heap alone
// reads: a bound on its largest free block, a summary word with one bit
// per word of the free-start map that has a bit set, the heap's segment
// index (read in the oldest segment only), the segment's rank in the chain
// (growing from the oldest), then two maps with one bit per
// 8-byte slot, set where a block starts and where a free block starts.
// The first map places a freed pointer without walking the blocks before
// it; the second, through its summary, finds a freed block's neighbours in
// the free list at once; the bound lets first fit pass over segments that
// hold nothing large enough. A segment has at most 4094 slots, so the
// summary is one word.
enum : uint32_t {
    TAIL_BOUND = 0, TAIL_FREE_WORDS = 1, TAIL_INDEX = 2, TAIL_RANK = 3, TAIL_WORDS = 4
};


uint32_t mapWords(uint32_t usable)
{
    return (usable / 8 + 63) / 64;
}


// Alignment slack, the tail's own words, the two maps.
uint32_t tailBytes(uint32_t usable)
{
    return 8 + 8 * TAIL_WORDS + 2 * 8 * mapWords(usable);
}


uint32_t segBytes(const HeapSegment* seg)
{
    return sizeof(HeapSegment) + seg->usable + tailBytes(seg->usable);
}


// A segment's tail as one operation uses it, located once.
struct Tail {
    uint64_t* words;    // the TAIL_ words
    uint64_t* starts;   // block starts
    uint64_t* frees;    // free-block starts
};


Tail tailOf(const HeapSegment* seg)
{
    Tail t;
    t.words = reinterpret_cast<uint64_t*>((addr(segEnd(seg)) + 7) & ~uintptr_t(7));
    t.starts = t.words + TAIL_WORDS;
    t.frees = t.starts + mapWords(seg->usable);
    return t;
}


uint32_t slotOf(const HeapSegment* seg, const uint8_t* b)
{
    return static_cast<uint32_t>(b - seg->first) / 8;
}


uint64_t bitOf(uint32_t k)
{
    return uint64_t(1) << (k % 64);
}


bool testBit(const uint64_t* map, uint32_t k)
{
    return (map[k / 64] & bitOf(k)) != 0;
}


void setStart(const Tail& t, uint32_t k)
{
    t.starts[k / 64] |= bitOf(k);
}


void clearStart(const Tail& t, uint32_t k)
{
    t.starts[k / 64] &= ~bitOf(k);
}


void setFreeStart(const Tail& t, uint32_t k)
{
    t.frees[k / 64] |= bitOf(k);
    t.words[TAIL_FREE_WORDS] |= uint64_t(1) << (k / 64);
}


void clearFreeStart(const Tail& t, uint32_t k)
{
    uint32_t w = k / 64;
    t.frees[w] &= ~bitOf(k);
    if (t.frees[w] == 0)
        t.words[TAIL_FREE_WORDS] &= ~(uint64_t(1) << w);
}


// The free block nearest below slot k, or NULL.
uint8_t* freeBelow(const HeapSegment* seg, const Tail& t, uint32_t k)
{
    uint32_t w = k / 64;
    uint64_t bits = t.frees[w] & (bitOf(k) - 1);
    if (bits == 0) {
        uint64_t words = t.words[TAIL_FREE_WORDS] & ((uint64_t(1) << w) - 1);
        if (words == 0)
            return nullptr;
        w = static_cast<uint32_t>(std::bit_width(words)) - 1;
        bits = t.frees[w];
    }
    return seg->first + 8 * (64 * w + static_cast<uint32_t>(std::bit_width(bits)) - 1);
}


// Never below the size of the segment's largest free block.
uint32_t freeBound(const Tail& t)
{
    return static_cast<uint32_t>(t.words[TAIL_BOUND]);
}


void setFreeBound(const Tail& t, uint32_t bound)
{
    t.words[TAIL_BOUND] = bound;
}


// Past a few segments a pointer is placed through an index of the heap's
// segments sorted by address, a block of the memory layer that the oldest
// segment's tail points at. The chain stays the order of first fit; while
// there is no index (few segments, or no memory for one) it is walked.
// Frees come in runs on one segment, which the index remembers; first fit
// starts at the oldest segment that may have a free block, as the full
// ones before it have nothing to offer.
struct SegIndex {
    uint32_t     count;
    uint32_t     capacity;
    HeapSegment* last;   // the segment found last, or NULL
    HeapSegment* open;   // every segment before it has no free block; NULL: none has
};


HeapSegment** entries(SegIndex* x)
{
    return reinterpret_cast<HeapSegment**>(x + 1);
}


uint32_t indexBytes(uint32_t capacity)
{
    return static_cast<uint32_t>(sizeof(SegIndex) + capacity * sizeof(HeapSegment*));
}


SegIndex* segIndex(const HEAP* heap)
{
    if (!heap->segments)
        return nullptr;
    return reinterpret_cast<SegIndex*>(
        static_cast<uintptr_t>(tailOf(heap->segments).words[TAIL_INDEX]));
}


void setSegIndex(HEAP* heap, SegIndex* x)
{
    tailOf(heap->segments).words[TAIL_INDEX] = addr(x);
}


// The number of entries at or below p.
uint32_t entriesUpTo(SegIndex* x, const void* p)
{
    HeapSegment** e = entries(x);
    uint32_t lo = 0, hi = x->count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (before(p, e[mid]))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}


void indexInsert(SegIndex* x, HeapSegment* seg)
{
    HeapSegment** e = entries(x);
    uint32_t at = entriesUpTo(x, seg);
    std::memmove(e + at + 1, e + at, (x->count - at) * sizeof *e);
    e[at] = seg;
    x->count++;
}


void indexRemove(SegIndex* x, HeapSegment* seg)
{
    HeapSegment** e = entries(x);
    uint32_t at = entriesUpTo(x, seg) - 1;
    std::memmove(e + at, e + at + 1, (x->count - at - 1) * sizeof *e);
    x->count--;
    if (x->last == seg)
        x->last = nullptr;
    if (x->open == seg)
        x->open = seg->next;
}


void dropIndex(GSV* gsv, HEAP* heap)
{
    SegIndex* x = segIndex(heap);
    if (x) {
        setSegIndex(heap, nullptr);
        MEM_free(gsv, x, indexBytes(x->capacity));
    }
}


// Enters a segment just chained as the heap's n-th: the index is made at
// INDEX_FROM segments and doubled when full. Without memory for it the
// heap goes on without one.
void indexAdd(GSV* gsv, HEAP* heap, HeapSegment* seg, uint32_t n)
{
    SegIndex* x = segIndex(heap);
    if (!x && n < INDEX_FROM)
        return;
    if (x && x->count < x->capacity) {
        indexInsert(x, seg);
        return;
    }
    uint32_t capacity = x ? 2 * x->capacity : INDEX_FIRST_CAPACITY;
    while (capacity < n)
        capacity *= 2;
    SegIndex* grown = static_cast<SegIndex*>(MEM_alloc(gsv, indexBytes(capacity), 0));
    if (!grown) {
        dropIndex(gsv, heap);
        return;
    }
    grown->count = 0;
    grown->capacity = capacity;
    grown->last = nullptr;
    grown->open = x ? x->open : heap->segments;
    if (x) {
        std::memcpy(entries(grown), entries(x), x->count * sizeof(HeapSegment*));
        grown->count = x->count;
        indexInsert(grown, seg);
        MEM_free(gsv, x, indexBytes(x->capacity));
    } else {
        for (HeapSegment* s = heap->segments; s; s = s->next)
            indexInsert(grown, s);
    }
    setSegIndex(heap, grown);
}


// A full segment gets a free block: first fit may have to start there.
[[gnu::noinline]] void reopen(HEAP* heap, HeapSegment* seg)
{
    SegIndex* x = segIndex(heap);
    if (x && (!x->open || tailOf(seg).words[TAIL_RANK] < tailOf(x->open).words[TAIL_RANK]))
        x->open = seg;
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
    if (colour >= HEAP_COLOUR_DEBUG_LO && colour <= HEAP_COLOUR_DEBUG_HI && !debugColours(gsv))
        colour = HEAP_COLOUR_ANY;
    if (colour == HEAP_COLOUR_ANY)
        colour = HEAP_COLOUR_GENERAL;
    return colour;
}


uint32_t blockFor(uint32_t size)
{
    return ((size + 7) & ~7u) + HEADER_BYTES;
}


[[gnu::always_inline]] inline HeapSegment* segmentHolding(HEAP* heap, const uint8_t* b)
{
    HeapSegment* seg = heap->segments;
    if (SegIndex* x = segIndex(heap)) {
        seg = x->last;
        if (seg && holds(seg, b))
            return seg;
        uint32_t n = entriesUpTo(x, b);
        seg = n ? entries(x)[n - 1] : nullptr;
        if (!seg || !holds(seg, b))
            return nullptr;
        x->last = seg;
        return seg;
    }
    for (; seg; seg = seg->next)
        if (holds(seg, b))
            return seg;
    return nullptr;
}


// The header of a block the caller holds, or NULL when the pointer is no
// in-use small block of this heap. The pointer is placed in a segment and
// at the start of one of its blocks before the header is read.
[[gnu::always_inline]] inline uint8_t* smallBlock(HEAP* heap, const void* p, HeapSegment** segOut)
{
    if (addr(p) < HEADER_BYTES)
        return nullptr;
    uint8_t* b = reinterpret_cast<uint8_t*>(addr(p) - HEADER_BYTES);
    HeapSegment* seg = segmentHolding(heap, b);
    if (!seg || (addr(b) - addr(seg->first)) % 8 != 0
        || addr(segEnd(seg)) - addr(b) < MIN_BLOCK || !testBit(tailOf(seg).starts, slotOf(seg, b)))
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
    Tail t = tailOf(seg);
    std::memset(t.words, 0, 8 * TAIL_WORDS + 2 * 8 * mapWords(usable));
    setFreeBound(t, usable);
    setStart(t, 0);
    setFreeStart(t, 0);
    markFree(seg->first, seg->usable);
    setNextFree(seg->first, nullptr);
    seg->freeList = seg->first;
    uint32_t n = 1;
    HeapSegment* last = nullptr;
    HeapSegment** link = &heap->segments;
    for (; *link; n++) {
        last = *link;
        link = &last->next;
    }
    *link = seg;
    t.words[TAIL_RANK] = last ? tailOf(last).words[TAIL_RANK] + 1 : 0;
    SegIndex* x = segIndex(heap);
    if (x && !x->open)
        x->open = seg;
    indexAdd(gsv, heap, seg, n);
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
    SegIndex* x = segIndex(heap);
    if (x)
        indexRemove(x, seg);
    HeapSegment** link = &heap->segments;
    while (*link != seg)
        link = &(*link)->next;
    *link = seg->next;
    if (link == &heap->segments && x) {
        // The next oldest segment carries the index on.
        if (heap->segments)
            setSegIndex(heap, x);
        else
            MEM_free(gsv, x, indexBytes(x->capacity));
    }
    MEM_free(gsv, seg, segBytes(seg));
}


// First fit: the first free block, oldest segment first and in address
// order, of at least e bytes; split when the rest can stand as a block.
[[gnu::always_inline]] inline uint8_t* takeFirstFit(HEAP* heap, uint32_t e, uint32_t* sizeOut)
{
    SegIndex* x = segIndex(heap);
    HeapSegment* seg = x ? x->open : heap->segments;
    // Full segments at the front are passed over once, not every time.
    for (; seg && !seg->freeList; seg = seg->next)
        if (x)
            x->open = seg->next;
    for (; seg; seg = seg->next) {
        if (!seg->freeList)
            continue;
        Tail t = tailOf(seg);
        if (freeBound(t) < e)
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
            uint32_t k = slotOf(seg, b);
            clearFreeStart(t, k);
            if (size - e >= MIN_REMAINDER) {
                uint8_t* rest = b + e;
                setStart(t, k + e / 8);
                setFreeStart(t, k + e / 8);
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
        setFreeBound(t, largest);
    }
    return nullptr;
}


// Frees a block into its segment: into the free list in address order,
// merged with free neighbours; a wholly free segment goes back to the
// memory layer. Answers the free block that now holds the bytes, or NULL
// when the segment was released.
[[gnu::always_inline]] inline uint8_t* freeIntoSegment(GSV* gsv, HEAP* heap, HeapSegment* seg, uint8_t* b)
{
    Tail t = tailOf(seg);
    uint32_t k = slotOf(seg, b);
    uint32_t size = blockSize(b);
    markFree(b, size);
    if (checking(gsv))
        std::memset(b + 2, FREED_FILL, size - 2);
    if (!seg->freeList)
        reopen(heap, seg);
    uint8_t* prev = freeBelow(seg, t, k);
    uint8_t* next = prev ? nextFree(prev) : seg->freeList;
    setFreeStart(t, k);
    if (next && b + size == next) {
        uint32_t kn = k + size / 8;
        clearStart(t, kn);
        clearFreeStart(t, kn);
        size += blockSize(next);
        next = nextFree(next);
        markFree(b, size);
    }
    setNextFree(b, next);
    if (prev && prev + blockSize(prev) == b) {
        clearStart(t, k);
        clearFreeStart(t, k);
        size += blockSize(prev);
        markFree(prev, size);
        setNextFree(prev, next);
        b = prev;
    } else if (prev) {
        setNextFree(prev, b);
    } else {
        seg->freeList = b;
    }
    if (size > freeBound(t))
        setFreeBound(t, size);
    if (size == seg->usable) {   // only the whole segment is that large
        releaseSegment(gsv, heap, seg);
        return nullptr;
    }
    return b;
}


// A block just taken by first fit, made the caller's.
[[gnu::always_inline]] inline void* handOut(GSV* gsv, HEAP* heap, uint8_t* b, uint32_t got, uint32_t e, int32_t colour,
              bool noZero)
{
    markInUse(b, got, colour);
    if (!noZero)
        zeroFill(b + HEADER_BYTES, e - HEADER_BYTES);
    if (tracing(gsv))
        IO_printf(gsv, 3, "*heap* %lx alloced %d to %lx\n", STR_word(addr(heap)),
                  static_cast<int>(e), STR_word(addr(b + HEADER_BYTES)));
    return b + HEADER_BYTES;
}


// A small allocation once nothing fits: the heap grows, or gives its
// reserve back, and first fit is tried again; else the failure is noted.
[[gnu::noinline]] void* allocGrowing(GSV* gsv, HEAP* heap, uint32_t e, int32_t colour,
                                     bool noZero)
{
    uint32_t got = 0;
    // The reserve goes once per request: the low-memory message may free a
    // block, which retakes the reserve, and releasing it again would loop.
    bool released = false;
    for (;;) {
        if (growFor(gsv, heap, e)) {
            if (uint8_t* b = takeFirstFit(heap, e, &got))
                return handOut(gsv, heap, b, got, e, colour, noZero);
            continue;
        }
        if (released || HEAP_release_reserve(gsv, heap) != 1)
            break;
        released = true;
        if (uint8_t* b = takeFirstFit(heap, e, &got))
            return handOut(gsv, heap, b, got, e, colour, noZero);
    }
    if (checking(gsv))
        MSG_post(gsv, MSG_CLASS_INFO, MSG_ALLOC_FAILED, static_cast<int32_t>(e));
    HEAP_check(gsv, heap, checking(gsv) ? 1 : 0);
    return nullptr;
}


// A small allocation under the heap's mutex.
[[gnu::always_inline]] inline void* allocLocked(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour, bool noZero)
{
    uint32_t e = blockFor(size);
    uint32_t got = 0;
    uint8_t* b = takeFirstFit(heap, e, &got);
    return b ? handOut(gsv, heap, b, got, e, colour, noZero)
             : allocGrowing(gsv, heap, e, colour, noZero);
}


// HEAP_alloc once the size is known to be one it serves.
[[gnu::always_inline]] inline void* allocSmall(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour)
{
    enter(gsv, heap);
    void* p = allocLocked(gsv, heap, size, normalColour(gsv, colour),
                          (colour & HEAP_NO_ZERO) != 0);
    unlock(gsv, heap);
    return p;
}


[[gnu::noinline]] void takeReserve(GSV* gsv, HEAP* heap)
{
    heap->reserveBlock = allocLocked(gsv, heap, static_cast<uint32_t>(heap->reserveSize),
                                     HEAP_COLOUR_RESERVE, false);
}


void retakeReserve(GSV* gsv, HEAP* heap)
{
    if (heap->reserveOn && !heap->reserveBlock)
        takeReserve(gsv, heap);
}


// Frees a small block and retakes a missing reserve; false for a pointer
// that is no block of this heap.
[[gnu::always_inline]] inline bool freeLocked(GSV* gsv, HEAP* heap, void* p)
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
    Tail tail = tailOf(seg);
    const uint8_t* end = segEnd(seg);
    const uint8_t* wantFree = seg->freeList;
    bool lastFree = false;
    const uint8_t* b = seg->first;
    uint32_t blocks = 0, freeBlocks = 0;
    while (before(b, end)) {
        uint32_t size = blockSize(b);
        if (size < MIN_BLOCK || size > addr(end) - addr(b)
            || !testBit(tail.starts, slotOf(seg, b)))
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
            if (lastFree || b != wantFree || !testBit(tail.frees, slotOf(seg, b))
                || size > freeBound(tail))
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
    // The maps name these blocks and no others, the summary the words of
    // the free-start map that are in use.
    uint32_t starts = 0, frees = 0;
    uint64_t inUseWords = 0;
    for (uint32_t k = 0; k < mapWords(seg->usable); k++) {
        starts += static_cast<uint32_t>(std::popcount(tail.starts[k]));
        frees  += static_cast<uint32_t>(std::popcount(tail.frees[k]));
        if (tail.frees[k])
            inUseWords |= uint64_t(1) << k;
    }
    return b == end && wantFree == nullptr && starts == blocks && frees == freeBlocks
           && inUseWords == tail.words[TAIL_FREE_WORDS];
}


// The index, when there is one, lists every segment of the chain, in
// address order.
bool checkIndex(HEAP* heap)
{
    SegIndex* x = segIndex(heap);
    if (!x)
        return true;
    uint32_t n = 0;
    bool beforeOpen = true;
    for (HeapSegment* seg = heap->segments; seg; seg = seg->next, n++) {
        uint32_t at = entriesUpTo(x, seg);
        if (at == 0 || entries(x)[at - 1] != seg)
            return false;
        if (seg == x->open)
            beforeOpen = false;
        if (beforeOpen && seg->freeList)
            return false;
    }
    if (beforeOpen && x->open)
        return false;   // not in the chain
    for (uint32_t i = 1; i < x->count; i++)
        if (!before(entries(x)[i - 1], entries(x)[i]))
            return false;
    return n == x->count && x->count <= x->capacity;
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
    return checkIndex(heap);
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
    dropIndex(gsv, heap);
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
    return allocSmall(gsv, heap, size, colour);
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
        return size ? allocSmall(gsv, heap, size, colour) : HEAP_alloc(gsv, heap, size, colour);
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
    // A huge block lies outside every segment: the segments are asked
    // first, as most blocks are small.
    bool ok = freeLocked(gsv, heap, block);
    if (!ok) {
        HugeDesc** link = hugeLink(heap, block);
        if (link) {
            freeHuge(gsv, heap, link);
            ok = true;
        }
    }
    unlock(gsv, heap);
    return ok ? int16_t(TS_OK) : failed(gsv, "HEAP_free_huge");
}


void* HEAP_realloc_huge(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour)
{
    if (!block)
        return HEAP_alloc_huge(gsv, heap, size, colour);
    enter(gsv, heap);
    uint8_t want = static_cast<uint8_t>(normalColour(gsv, colour) & 0xFF);
    uint8_t* b = smallBlock(heap, block, nullptr);
    if (b && storedColour(b) == want)
        return finishMove(gsv, heap, b, block, HEAP_alloc_huge(gsv, heap, size, colour), size);
    HugeDesc** link = b ? nullptr : hugeLink(heap, block);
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
