// Heaps.
// provisional: each block comes from the run-time heap and is chained to
// its heap, so that destroying the heap frees what it still holds; the
// heap layer replaces this file.
#include "kernel/heap.h"

#include <cstdlib>
#include <cstring>

#include "kernel/gsv.h"

namespace {

struct SeamBlock {
    SeamBlock* prev;
    SeamBlock* next;
    uint32_t   size;
    uint32_t   pad;
};

}  // namespace

struct HEAP {
    SeamBlock* blocks;
    char       name[24];
};


extern "C" HEAP* HEAP_create(GSV* gsv, int32_t initialKB, int32_t incrementKB, const char* name)
{
    (void)gsv;
    (void)initialKB;
    (void)incrementKB;
    HEAP* heap = static_cast<HEAP*>(std::calloc(1, sizeof(HEAP)));
    if (heap != nullptr && name != nullptr)
        std::strncpy(heap->name, name, sizeof heap->name - 1);
    return heap;
}


extern "C" int16_t HEAP_destroy(GSV* gsv, HEAP* heap)
{
    if (heap == nullptr)
        return TS_OK;
    while (heap->blocks != nullptr) {
        SeamBlock* b = heap->blocks;
        heap->blocks = b->next;
        std::free(b);
    }
    if (gsv == nullptr || heap != gsv->heap0)
        std::free(heap);
    return TS_OK;
}


extern "C" void* HEAP_alloc_huge(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour)
{
    (void)gsv;
    if (heap == nullptr || size == 0)
        return nullptr;
    SeamBlock* b = static_cast<SeamBlock*>(std::malloc(sizeof(SeamBlock) + size));
    if (b == nullptr)
        return nullptr;
    if (!(colour & HEAP_NO_ZERO))
        std::memset(b + 1, 0, size);
    b->size = size;
    b->prev = nullptr;
    b->next = heap->blocks;
    if (heap->blocks != nullptr)
        heap->blocks->prev = b;
    heap->blocks = b;
    return b + 1;
}


extern "C" void* HEAP_alloc(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour)
{
    if (size > HEAP_MAX_SMALL)
        return nullptr;
    return HEAP_alloc_huge(gsv, heap, size, colour);
}


extern "C" int16_t HEAP_free_huge(GSV* gsv, HEAP* heap, void* block)
{
    (void)gsv;
    if (block == nullptr)
        return TS_OK;
    SeamBlock* b = static_cast<SeamBlock*>(block) - 1;
    if (b->prev != nullptr)
        b->prev->next = b->next;
    else
        heap->blocks = b->next;
    if (b->next != nullptr)
        b->next->prev = b->prev;
    std::free(b);
    return TS_OK;
}


extern "C" int16_t HEAP_free(GSV* gsv, HEAP* heap, void* block)
{
    return HEAP_free_huge(gsv, heap, block);
}


extern "C" void* HEAP_realloc_huge(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour)
{
    if (block == nullptr)
        return HEAP_alloc_huge(gsv, heap, size, colour);
    SeamBlock* old = static_cast<SeamBlock*>(block) - 1;
    void* grown = HEAP_alloc_huge(gsv, heap, size, colour);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, block, old->size < size ? old->size : size);
    HEAP_free_huge(gsv, heap, block);
    return grown;
}


extern "C" char* HEAP_strdup(GSV* gsv, HEAP* heap, const char* text, int32_t colour)
{
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(HEAP_alloc(gsv, heap, (uint32_t)n, colour));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}
