// The fault-injecting allocator: each block carries a small header with
// its size and a mark, so that live blocks and bytes can be counted.
#include "support/fault_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

const uint32_t LIVE_MARK = 0xFA17B10Cu;
const uint32_t DEAD_MARK = 0xDEADB10Cu;

struct alignas(16) Header {
    uint32_t mark;
    uint32_t size;
};

std::atomic<int64_t> allocations{0};
std::atomic<int64_t> failures{0};
std::atomic<int64_t> live{0};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> failAt{0};
std::atomic<bool>    persistentFail{false};


bool failThisOne()
{
    int64_t n = ++allocations;
    int64_t at = failAt.load();
    if (at > 0 && (n == at || (persistentFail.load() && n > at))) {
        ++failures;
        return true;
    }
    return false;
}


Header* headerOf(void* block)
{
    Header* h = static_cast<Header*>(block) - 1;
    if (h->mark != LIVE_MARK)
        std::abort();   // a block this allocator never handed out, or freed twice
    return h;
}

}  // namespace


void* FAULT_alloc(GSV*, uint32_t size)
{
    if (failThisOne())
        return nullptr;
    Header* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h)
        return nullptr;
    h->mark = LIVE_MARK;
    h->size = size;
    // Not zero-filled, as the run-time allocation is not: fill with a
    // pattern so that a caller relying on zeroes shows up.
    std::memset(h + 1, 0xA5, size);
    ++live;
    liveBytes += size;
    return h + 1;
}


void FAULT_free(GSV*, void* block)
{
    if (!block)
        return;
    Header* h = headerOf(block);
    --live;
    liveBytes -= h->size;
    h->mark = DEAD_MARK;
    std::free(h);
}


void* FAULT_realloc(GSV* gsv, void* block, uint32_t size)
{
    if (!block)
        return FAULT_alloc(gsv, size);
    Header* h = headerOf(block);
    if (failThisOne())
        return nullptr;
    uint32_t old = h->size;
    Header* n = static_cast<Header*>(std::realloc(h, sizeof(Header) + size));
    if (!n)
        return nullptr;
    n->size = size;
    liveBytes += static_cast<int64_t>(size) - old;
    return n + 1;
}


void FAULT_reset()
{
    allocations = 0;
    failures = 0;
    failAt = 0;
    persistentFail = false;
}


void FAULT_failAt(int64_t n, bool persistent)
{
    failAt = n;
    persistentFail = persistent;
}


int64_t FAULT_count()
{
    return allocations.load();
}


int64_t FAULT_failures()
{
    return failures.load();
}


int64_t FAULT_live()
{
    return live.load();
}


int64_t FAULT_liveBytes()
{
    return liveBytes.load();
}


int FAULT_eachFailure(bool persistent, const std::function<void()>& setup,
                      const std::function<void()>& body,
                      const std::function<void()>& teardown)
{
    int runs = 0;
    for (int64_t n = 1;; n++) {
        FAULT_failAt(0, false);
        setup();
        int64_t before = failures.load();
        FAULT_failAt(FAULT_count() + n, persistent);
        body();
        bool injected = failures.load() != before;
        FAULT_failAt(0, false);
        teardown();
        if (!injected)
            return runs;
        runs++;
    }
}
