// A fault-injecting allocator for tests, installed through the memory
// layer's allocation callbacks (MEM_init, or the alloc, free and realloc
// fields of UtlInitParams). It counts every allocation (an alloc call or
// a realloc call), fails the Nth one once or from the Nth on, and counts
// the blocks it has handed out and not yet seen freed.
//
//   FAULT_reset();                   // counters to 0, nothing planned
//   MEM_init(gsv, FAULT_alloc, nullptr, FAULT_free, FAULT_realloc);
//   FAULT_failAt(FAULT_count() + 2, false);   // the next allocation but one fails
//   ... run the code under test, check it answers its failure status ...
//   FAULT_failAt(0, false);          // nothing fails any more
//   EXPECT_EQ(FAULT_live(), 0);      // after the context is gone: no leak
//
// FAULT_eachFailure runs a scenario with the 1st, 2nd, 3rd... allocation
// of its body failed in turn, until a run meets no injected failure.
#pragma once

#include <cstdint>
#include <functional>

struct GSV;

void*   FAULT_alloc(GSV* gsv, uint32_t size);
void    FAULT_free(GSV* gsv, void* block);
void*   FAULT_realloc(GSV* gsv, void* block, uint32_t size);

void    FAULT_reset();
// Fail allocation number n (counted from the last reset, 1 first), and
// with persistent every allocation after it; n = 0 plans no failure.
void    FAULT_failAt(int64_t n, bool persistent);
int64_t FAULT_count();      // allocations asked for since the reset
int64_t FAULT_failures();   // allocations failed on purpose since the reset
int64_t FAULT_live();       // blocks handed out and not yet freed
int64_t FAULT_liveBytes();

// For n = 1, 2, ...: setup() (no faults), then body() with the nth
// allocation that body makes failed (once or from then on), then
// teardown(); stops after the first run in which nothing was failed.
// Answers the number of runs with a failure injected.
int FAULT_eachFailure(bool persistent, const std::function<void()>& setup,
                      const std::function<void()>& body,
                      const std::function<void()>& teardown);
