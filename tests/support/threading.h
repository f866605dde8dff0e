// Shared set-up for the tests of semaphores and threads: one multithreaded
// context with threading started, an allocator that counts its live
// blocks, and a watchdog so that a deadlock fails the test instead of
// hanging it.
#pragma once

#include "kernel/mem.h"
#include "kernel/sema.h"
#include "kernel/thread.h"
#include "support/test_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

struct CountingAllocator {
    Allocator        head;
    std::atomic<int> live;
};

inline void* countingAlloc(Allocator* self, uint32_t size)
{
    void* p = calloc(1, size ? size : 1);
    if (p)
        reinterpret_cast<CountingAllocator*>(self)->live++;
    return p;
}

inline void* countingRealloc(Allocator*, void* block, uint32_t size)
{
    return realloc(block, size);
}

inline void countingFree(Allocator* self, void* block)
{
    if (block)
        reinterpret_cast<CountingAllocator*>(self)->live--;
    free(block);
}

inline void countingRelease(Allocator*) {}

inline CountingAllocator& testAllocator()
{
    static CountingAllocator a = {
        {countingAlloc, countingRealloc, countingFree, countingRelease, "tests"}, {0}};
    return a;
}

inline GSV* threadedContext()
{
    static TestContext ctx(true);
    static bool        started = [] {
        SEMA_startThreads(&ctx.gsv);
        THREAD_start(&ctx.gsv, &testAllocator().head);
        return true;
    }();
    (void)started;
    return &ctx.gsv;
}

// Waits (yielding) until the condition holds, for at most ten seconds.
template <typename Pred>
bool waitUntil(Pred pred)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        sched_yield();
    }
    return true;
}

// Every threading test runs under a watchdog of its own.
class Threaded : public ::testing::Test {
protected:
    GSV* gsv = nullptr;
    int  liveAtStart = 0;

    void SetUp() override
    {
        alarm(120);
        gsv = threadedContext();
        liveAtStart = testAllocator().live.load();
    }

    void TearDown() override
    {
        // Records of finished threads are freed by the threads themselves.
        waitUntil([&] { return testAllocator().live.load() <= liveAtStart; });
        EXPECT_EQ(testAllocator().live.load(), liveAtStart);
        alarm(0);
    }
};
