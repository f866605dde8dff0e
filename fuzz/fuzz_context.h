// A context for fuzz targets: the memory layer over the run-time heap, the
// heap registry and HEAP0, internal errors posted and every message
// dropped. Made once per process; a target that cannot have one aborts.
#pragma once

#include <cstdlib>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/mem.h"
#include "kernel/msg.h"

inline int16_t FUZZ_discard(GSV*, uintptr_t, int16_t, int16_t, const char*, const char*)
{
    return 0;
}


inline GSV* FUZZ_context()
{
    static GSV* gsv = nullptr;
    if (gsv)
        return gsv;
    static GSV local;
    local.tag = GSV_TAG;
    local.classMask = 0xFF;
    local.flags = GSV_POST_INTERNAL;
    local.msg.sink = FUZZ_discard;
    if (MEM_init(&local, nullptr, nullptr, nullptr, nullptr) != 0 || HEAP_init(&local) != 0 ||
        HEAP0_init(&local) != 0)
        std::abort();
    gsv = &local;
    return gsv;
}
