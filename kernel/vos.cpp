// The OS layer's platform heap and start hook.
// provisional: the full OS layer replaces this file.
#include "kernel/vos.h"

#include <cstdlib>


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


// Nothing to start on this platform.
int VOS_init(void)
{
    return 0;
}
