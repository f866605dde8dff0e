// Memory layer.
//
// provisional: VMEM_heapNew alone, an Allocator over the run-time library
// heap that remembers its blocks so that release frees them all, as the
// real one does by destroying its HEAP.
#include "kernel/mem.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Every block is preceded by its links in the allocator's list.
struct SeamBlock {
    SeamBlock* prev;
    SeamBlock* next;
    alignas(std::max_align_t) unsigned char data[1];
};

struct SeamAllocator {
    Allocator  head;
    SeamBlock* blocks;
};

constexpr size_t kHeader = offsetof(SeamBlock, data);


SeamBlock* blockOf(void* p)
{
    return reinterpret_cast<SeamBlock*>(static_cast<unsigned char*>(p) - kHeader);
}


void* seamAlloc(Allocator* self, uint32_t size)
{
    auto* a = reinterpret_cast<SeamAllocator*>(self);
    auto* b = static_cast<SeamBlock*>(std::calloc(1, kHeader + size));
    if (b == nullptr)
        return nullptr;
    b->next = a->blocks;
    if (a->blocks != nullptr)
        a->blocks->prev = b;
    a->blocks = b;
    return b->data;
}


void seamFree(Allocator* self, void* p)
{
    if (p == nullptr)
        return;
    auto*      a = reinterpret_cast<SeamAllocator*>(self);
    SeamBlock* b = blockOf(p);
    if (b->prev != nullptr)
        b->prev->next = b->next;
    else
        a->blocks = b->next;
    if (b->next != nullptr)
        b->next->prev = b->prev;
    std::free(b);
}


void* seamRealloc(Allocator* self, void* p, uint32_t size)
{
    if (p == nullptr)
        return seamAlloc(self, size);
    auto*      a    = reinterpret_cast<SeamAllocator*>(self);
    SeamBlock* b    = blockOf(p);
    SeamBlock* prev = b->prev;
    SeamBlock* next = b->next;
    auto*      n    = static_cast<SeamBlock*>(std::realloc(b, kHeader + size));
    if (n == nullptr)
        return nullptr;
    if (prev != nullptr)
        prev->next = n;
    else
        a->blocks = n;
    if (next != nullptr)
        next->prev = n;
    return n->data;
}


void seamRelease(Allocator* self)
{
    auto* a = reinterpret_cast<SeamAllocator*>(self);
    while (a->blocks != nullptr) {
        SeamBlock* next = a->blocks->next;
        std::free(a->blocks);
        a->blocks = next;
    }
    std::free(a);
}

}  // namespace


extern "C" Allocator* VMEM_heapNew(GSV*, const char* name)
{
    auto* a = static_cast<SeamAllocator*>(std::calloc(1, sizeof(SeamAllocator)));
    if (a == nullptr)
        return nullptr;
    a->head = Allocator{seamAlloc, seamRealloc, seamFree, seamRelease, name};
    return &a->head;
}
