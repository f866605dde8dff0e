// Named heaps of a context.
//
// provisional: huge blocks straight from the run-time library heap,
// zero-filled; the heap and colour are not kept.
#include "kernel/heap.h"

#include <cstdlib>


extern "C" void* HEAP_alloc_huge(GSV*, HEAP*, uint32_t size, int32_t)
{
    return size != 0 ? std::calloc(1, size) : nullptr;
}


extern "C" int16_t HEAP_free_huge(GSV*, HEAP*, void* block)
{
    std::free(block);
    return TS_OK;
}
