// Heaps: named sub-allocators of a context.
// provisional: the calls the character sets need, under their own names
// and signatures; the heap layer's own header replaces this one.
#pragma once

#include "kernel/base.h"

struct HEAP;

extern "C" {

// Colours and flags of the allocating calls.
enum : int32_t {
    HEAP_COLOUR_PLAIN    = 0,        // ordinary zero-filled block
    HEAP_COLOUR_GENERAL  = 2,
    HEAP_COLOUR_ANY      = 0x8000,   // general colour, stored as 2
    HEAP_NO_ZERO         = 0x10000,  // added to a colour: not zero-filled
};

enum : uint32_t {
    HEAP_MAX_SMALL  = 32752,   // largest HEAP_alloc request
};

HEAP*   HEAP_create(GSV* gsv, int32_t initialKB, int32_t incrementKB, const char* name);
int16_t HEAP_destroy(GSV* gsv, HEAP* heap);
void*   HEAP_alloc(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour);
int16_t HEAP_free(GSV* gsv, HEAP* heap, void* block);
char*   HEAP_strdup(GSV* gsv, HEAP* heap, const char* text, int32_t colour);
void*   HEAP_alloc_huge(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour);
int16_t HEAP_free_huge(GSV* gsv, HEAP* heap, void* block);
void*   HEAP_realloc_huge(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour);

}  // extern "C"
