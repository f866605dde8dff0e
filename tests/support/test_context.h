// A minimal context for tests that want memory but not the whole start-up: the memory
// layer over the fault allocator (or the run-time heap), the GSV block,
// the heap registry and HEAP0, built the way start-up builds them, and a
// message sink that keeps every post.
//
//   GSV* gsv = nullptr;
//   ASSERT_EQ(TEST_contextNew(&gsv), 0);
//   void* p = HEAP_alloc(gsv, gsv->heap0, 40, 0);
//   EXPECT_TRUE(TEST_posted(gsv, -3));       // any internal error?
//   TEST_contextFree(gsv);                   // HEAP0, registry, memory
//
// Internal errors are posted (flag GSV_POST_INTERNAL) unless the flags
// say otherwise; every message class is enabled.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/context.h"
#include "kernel/gsv.h"

struct TestMessage {
    int16_t     cls;
    int16_t     number;
    std::string text;
};

enum TestAllocator {
    TEST_FAULT_ALLOCATOR,   // tests/support/fault_alloc.h
    TEST_RUNTIME_HEAP,      // the memory layer's defaults
};

// Start-up fills the kernel's table of file operations; contexts made
// here have no start-up, so each helper fills it.
void    TEST_fillFileOps();

// 0, or -2 with *out NULL and nothing left allocated.
int16_t TEST_contextNew(GSV** out, int16_t flags = GSV_POST_INTERNAL,
                        TestAllocator allocator = TEST_FAULT_ALLOCATOR);
void    TEST_contextFree(GSV* gsv);

// The same for one test's span, over the run-time heap; it fails the test
// when an internal error was posted.
struct ScopedContext {
    GSV* gsv = nullptr;

    ScopedContext();
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;
    GSV* get() { return gsv; }
};

// One context over the run-time heap for a whole program (benchmarks),
// made on first use and never freed.
GSV*    TEST_sharedContext();

std::vector<TestMessage>& TEST_messages(GSV* gsv);
void    TEST_clearMessages(GSV* gsv);
// How many posts of the number (and, when given, class) were kept.
int     TEST_posted(GSV* gsv, int16_t number, int16_t cls = 0);
// The text of the last internal error posted, "" when none.
std::string TEST_lastInternalError(GSV* gsv);

// A bare context for tests of services that need only a few of its
// fields (no memory layer), and a sink that keeps what was posted to it.

using PostedMessage = TestMessage;

// What the capturing sink has seen, for the context it was installed on.
inline std::vector<PostedMessage>& postedMessages()
{
    static std::vector<PostedMessage> seen;
    return seen;
}

inline int16_t capturingSink(GSV*, uintptr_t, int16_t cls, int16_t number, const char*,
                             const char* text)
{
    postedMessages().push_back({cls, number, text ? text : ""});
    return 0;
}

// A zeroed context with all message classes enabled and the capturing
// sink installed; multithreaded when asked. It lives as long as the test.
struct TestContext {
    GSV gsv;

    explicit TestContext(bool multithreaded = false)
    {
        std::memset(&gsv, 0, sizeof gsv);
        gsv.tag = GSV_TAG;
        gsv.stamp = UTL_instanceStamp();
        gsv.life = GSV_LIFE_READY;
        gsv.classMask = 0xFF;
        gsv.multithreading = multithreaded ? 1 : 0;
        gsv.msg.sink = capturingSink;
        postedMessages().clear();
        TEST_fillFileOps();
    }
};
