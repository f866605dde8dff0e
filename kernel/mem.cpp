// Memory layer: the context's allocation calls, the budget, and the
// Allocator kinds.
#include "kernel/mem.h"
#include "kernel/vos.h"

#include <cstring>

namespace {

void* osAlloc(Allocator*, uint32_t size)
{
    return VOS_calloc(1, size);
}


void* osRealloc(Allocator*, void* block, uint32_t size)
{
    return VOS_realloc(block, size);
}


void osFree(Allocator*, void* block)
{
    VOS_free(block);
}


void osRelease(Allocator* self)
{
    VOS_free(const_cast<char*>(self->name));
    VOS_free(self);
}

} // namespace


Allocator* VMEM_osNew(const char* name)
{
    Allocator* a = static_cast<Allocator*>(VOS_calloc(1, sizeof(Allocator)));
    if (!a)
        return nullptr;
    size_t n = strlen(name ? name : "") + 1;
    char*  copy = static_cast<char*>(VOS_malloc(n));
    if (!copy) {
        VOS_free(a);
        return nullptr;
    }
    memcpy(copy, name ? name : "", n);
    a->alloc = osAlloc;
    a->realloc = osRealloc;
    a->free = osFree;
    a->release = osRelease;
    a->name = copy;
    return a;
}
