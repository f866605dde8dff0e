// The minimal test context: the first start-up stage's memory steps on a
// zeroed record outside the heap, then the record copied into its block.
#include "support/test_context.h"

#include <cstdlib>
#include <cstring>

#include "kernel/context.h"
#include "files/io.h"
#include "kernel/heap.h"
#include "kernel/mem.h"
#include "support/fault_alloc.h"

namespace {

// Builds and tears down a context that has memory, a heap registry and HEAP0 but no full start-up.
// TEST_contextNew prepares a stack record and copies it into a block allocated through that same
// record, so whatever set-up changes in the record must happen before the copy. The message log is
// a heap vector whose address sits in msg.sinkArg; keepMessage appends to it and the query
// functions find it there, so they work only on contexts made here.
const int16_t ALL_CLASSES = 0x7FFF;
const int16_t INTERNAL_ERROR = -3;


int16_t keepMessage(GSV*, uintptr_t arg, int16_t cls, int16_t number, const char*,
                    const char* text)
{
    reinterpret_cast<std::vector<TestMessage>*>(arg)->push_back({cls, number, text});
    return 0;
}

}  // namespace


int16_t TEST_contextNew(GSV** out, int16_t flags, TestAllocator allocator)
{
    *out = nullptr;
    GSV local;
    std::memset(&local, 0, sizeof local);
    local.tag = GSV_TAG;
    local.stamp = UTL_instanceStamp();  // genuine also after a UTL_init in this process
    local.flags = flags;
    local.classMask = ALL_CLASSES;
    auto* log = new std::vector<TestMessage>;
    // The sink goes in before MEM_init, so a message posted during set-up already has a log to
    // land in.
    local.msg.sink = keepMessage;
    local.msg.sinkArg = reinterpret_cast<uintptr_t>(log);
    bool fault = allocator == TEST_FAULT_ALLOCATOR;
    int16_t status = MEM_init(&local, fault ? FAULT_alloc : nullptr, nullptr,
                              fault ? FAULT_free : nullptr, fault ? FAULT_realloc : nullptr);
    GSV* gsv = status == 0 ? static_cast<GSV*>(MEM_alloc(&local, sizeof(GSV), 0)) : nullptr;
    if (gsv && HEAP_init(&local) == 0) {
        if (HEAP0_init(&local) == 0) {
            std::memcpy(gsv, &local, sizeof local);
            *out = gsv;
            return 0;
        }
        HEAP_term(&local, nullptr);
    }
    // The block is given back while the local record's memory layer is still usable; gsv is NULL
    // when MEM_init or the allocation failed.
    if (gsv)
        MEM_free(&local, gsv, sizeof(GSV));
    SEMA_mutexDestroy(&local, &local.mem.mutex);
    delete log;
    return -2;
}


void TEST_contextFree(GSV* gsv)
{
    // The log's address is read while the context is intact, and the vector is deleted last
    // because the teardown calls may still post to it.
    auto* log = &TEST_messages(gsv);
    // File names make the IoContext on first use.
    IO_term(gsv, nullptr);
    HEAP0_term(gsv, nullptr);
    HEAP_term(gsv, nullptr);
    MEM_term(gsv);
    delete log;
}


std::vector<TestMessage>& TEST_messages(GSV* gsv)
{
    return *reinterpret_cast<std::vector<TestMessage>*>(gsv->msg.sinkArg);
}


void TEST_clearMessages(GSV* gsv)
{
    TEST_messages(gsv).clear();
}


int TEST_posted(GSV* gsv, int16_t number, int16_t cls)
{
    int n = 0;
    // A cls of 0 matches every class, so posts of class 0 cannot be counted on their own.
    for (const TestMessage& m : TEST_messages(gsv))
        if (m.number == number && (cls == 0 || m.cls == cls))
            n++;
    return n;
}


std::string TEST_lastInternalError(GSV* gsv)
{
    const auto& log = TEST_messages(gsv);
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->number == INTERNAL_ERROR)
            return it->text;
    return "";
}


GSV* TEST_sharedContext()
{
    // The initialiser runs once even when threads race to it, and aborting on failure means
    // callers never get NULL.
    static GSV* gsv = [] {
        GSV* g = nullptr;
        if (TEST_contextNew(&g, 0, TEST_RUNTIME_HEAP) != 0)
            std::abort();
        return g;
    }();
    return gsv;
}

