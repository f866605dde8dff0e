// The OS layer: run-time heap, memory facts and process exit.
//
// provisional: the few calls the memory layer needs until the OS layer
// lands; the memory figures read as unknown.
#include "kernel/vos.h"

#include <cstdlib>
#include <unistd.h>


void* VOS_malloc(size_t size)
{
    return std::malloc(size);
}


void* VOS_calloc(size_t count, size_t size)
{
    return std::calloc(count, size);
}


void* VOS_realloc(void* p, size_t size)
{
    return std::realloc(p, size);
}


void VOS_free(void* p)
{
    std::free(p);
}


int VOS_meminfo(OsMemInfo* info)
{
    if (!info)
        return -1;
    info->processors = info->pageSize = -1;
    info->physTotalKB = info->physAvailKB = -1;
    info->virtTotalKB = info->virtAvailKB = -1;
    return 0;
}


void VOS_exit(int code)
{
    _exit(code);
}
