// Pools: fixed-size elements numbered from 1 in chunk order.
//
// Chunk k holds 1 KB << k bytes for k < 5 and 16 KB from there on, as many
// elements as fit. A free element holds two 32-bit words: the number of
// the next free element (0 at the end) and its own number. Linking by
// number rather than by address keeps the smallest element at 8 bytes on
// both builds; the next head is found by number, which is a few steps
// over the growing chunks and then an index.
#include "kernel/mpool.h"

#include <cstring>

#include "kernel/heap.h"

namespace {

const char POOL_HEAP_NAME[] = "MPOOL";
const int32_t POOL_HEAP_FIRST_KB = 1;


int32_t chunkBytes(int32_t k)
{
    return k < MPOOL_CHUNKS_GROWING ? 1024 << k : MPOOL_CHUNK_LARGEST;
}


int32_t chunkElements(const MPOOL* pool, int32_t k)
{
    return chunkBytes(k) / pool->elementSize;
}


int32_t elementsBefore(const MPOOL* pool, int32_t k)
{
    int32_t n = 0;
    for (int32_t i = 0; i < k; i++)
        n += chunkElements(pool, i);
    return n;
}


uint32_t linkOf(const void* element)
{
    uint32_t v;
    std::memcpy(&v, element, sizeof v);
    return v;
}


uint32_t numberOf(const void* element)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(element) + 4, sizeof v);
    return v;
}


void setFree(void* element, uint32_t link, uint32_t number)
{
    std::memcpy(element, &link, sizeof link);
    std::memcpy(static_cast<uint8_t*>(element) + 4, &number, sizeof number);
}


bool growTable(GSV* gsv, MPOOL* pool)
{
    int32_t capacity = pool->chunkCapacity ? pool->chunkCapacity * 2 : MPOOL_TABLE_FIRST;
    void** table = static_cast<void**>(HEAP_realloc_huge(
        gsv, pool->heap, pool->chunks, static_cast<uint32_t>(capacity * sizeof(void*)),
        HEAP_COLOUR_POOL));
    if (!table)
        return false;
    pool->chunks = table;
    pool->chunkCapacity = capacity;
    return true;
}


// Takes the next chunk and threads its elements, in address order, as the
// whole free list.
bool addChunk(GSV* gsv, MPOOL* pool)
{
    if (pool->chunkCount == pool->chunkCapacity && !growTable(gsv, pool))
        return false;
    int32_t k = pool->chunkCount;
    uint8_t* chunk = static_cast<uint8_t*>(
        HEAP_alloc(gsv, pool->heap, static_cast<uint32_t>(chunkBytes(k)), HEAP_COLOUR_POOL));
    if (!chunk)
        return false;
    uint32_t first = static_cast<uint32_t>(elementsBefore(pool, k)) + 1;
    uint32_t n = static_cast<uint32_t>(chunkElements(pool, k));
    for (uint32_t i = 0; i < n; i++)
        setFree(chunk + i * pool->elementSize, i + 1 < n ? first + i + 1 : 0, first + i);
    pool->chunks[k] = chunk;
    pool->chunkCount = k + 1;
    pool->freeList = chunk;
    return true;
}

}  // namespace


int16_t MPOOL_create(GSV* gsv, MPOOL** out, int32_t elementSize)
{
    *out = nullptr;
    if (elementSize < 0 || elementSize > MPOOL_MAX_ELEMENT)
        return TS_FAIL;
    HEAP* heap = HEAP_create(gsv, POOL_HEAP_FIRST_KB, 0, POOL_HEAP_NAME);
    if (!heap)
        return TS_FAIL;
    if (MPOOL_init(gsv, out, elementSize, heap) != 0) {
        HEAP_destroy(gsv, heap);
        return TS_FAIL;
    }
    (*out)->ownsHeap = 1;
    return TS_OK;
}


int16_t MPOOL_init(GSV* gsv, MPOOL** out, int32_t elementSize, HEAP* heap)
{
    *out = nullptr;
    // An element larger than the first chunk would leave that chunk empty.
    if (elementSize < 0 || elementSize > MPOOL_MAX_ELEMENT)
        return TS_FAIL;
    MPOOL* pool = static_cast<MPOOL*>(HEAP_alloc(gsv, heap, sizeof(MPOOL), HEAP_COLOUR_POOL));
    if (!pool)
        return TS_FAIL;
    pool->elementSize = elementSize <= MPOOL_MIN_ELEMENT ? MPOOL_MIN_ELEMENT
                                                         : (elementSize + 3) & ~3;
    pool->heap = heap;
    *out = pool;
    return TS_OK;
}


void MPOOL_destroy(GSV* gsv, MPOOL* pool)
{
    if (!pool)
        return;
    HEAP* heap = pool->heap;
    if (pool->ownsHeap) {
        HEAP_destroy(gsv, heap);
        return;
    }
    for (int32_t k = 0; k < pool->chunkCount; k++)
        HEAP_free(gsv, heap, pool->chunks[k]);
    HEAP_free_huge(gsv, heap, pool->chunks);
    HEAP_free(gsv, heap, pool);
}


void* MPOOL_alloc(GSV* gsv, MPOOL* pool, int32_t* number)
{
    if (!pool->freeList && !addChunk(gsv, pool))
        return nullptr;
    void* element = pool->freeList;
    uint32_t link = linkOf(element);
    pool->freeList = link ? MPOOL_element(gsv, pool, static_cast<int32_t>(link)) : nullptr;
    if (number)
        *number = static_cast<int32_t>(numberOf(element));
    std::memset(element, 0, static_cast<size_t>(pool->elementSize));
    return element;
}


void MPOOL_free(GSV* gsv, MPOOL* pool, void* element, int32_t number)
{
    if (!element)
        element = MPOOL_element(gsv, pool, number);
    if (!element)
        return;
    uint32_t link = pool->freeList ? numberOf(pool->freeList) : 0;
    setFree(element, link, static_cast<uint32_t>(number));
    pool->freeList = element;
}


void* MPOOL_element(GSV*, MPOOL* pool, int32_t number)
{
    if (number <= 0)
        return nullptr;
    int32_t a = number - 1;
    int32_t k = 0;
    for (; k < MPOOL_CHUNKS_GROWING && k < pool->chunkCount; k++) {
        int32_t n = chunkElements(pool, k);
        if (a < n)
            return static_cast<uint8_t*>(pool->chunks[k]) + a * pool->elementSize;
        a -= n;
    }
    // From chunk 5 on every chunk holds the same count: index directly.
    int32_t n = chunkElements(pool, MPOOL_CHUNKS_GROWING);
    k += a / n;
    if (k >= pool->chunkCount)
        return nullptr;
    return static_cast<uint8_t*>(pool->chunks[k]) + (a % n) * pool->elementSize;
}


int32_t MPOOL_freeCount(GSV* gsv, MPOOL* pool)
{
    int32_t count = 0;
    for (void* e = pool->freeList; e;) {
        count++;
        uint32_t link = linkOf(e);
        e = link ? MPOOL_element(gsv, pool, static_cast<int32_t>(link)) : nullptr;
    }
    return count;
}
