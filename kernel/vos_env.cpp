// The OS portability layer: the environment.
//
// provisional: VOS_getenv and UTL_fnameDup, until the layer lands.
#include "kernel/vos.h"

#include <cstdlib>
#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"


extern "C" const char* VOS_getenv(const char* name)
{
    return std::getenv(name);
}


extern "C" char* UTL_fnameDup(GSV* gsv, const char* name)
{
    size_t n    = std::strlen(name) + 1;
    auto*  copy = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap0, static_cast<uint32_t>(n), 0x8000));
    if (copy == nullptr)
        return nullptr;
    for (size_t k = 0; k < n; ++k)
        copy[k] = name[k] == '\\' ? '/' : name[k];
    return copy;
}
