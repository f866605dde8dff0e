// Named heaps of a context.
//
// provisional: the huge-block calls alone, over the run-time library heap,
// until the heap layer lands.
#pragma once

#include "kernel/base.h"

struct HEAP;

extern "C" {

void*   HEAP_alloc_huge(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour);
int16_t HEAP_free_huge(GSV* gsv, HEAP* heap, void* block);

}  // extern "C"
