// The fault guard: synchronous faults and escaping exceptions inside the
// guarded call come back as -2; faults outside it still end the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <csignal>
#include <stdexcept>

#include "kernel/vos_guard.h"

namespace {

int g_depth;
volatile uintptr_t g_badAddress = 16;   // nothing is mapped there

__attribute__((noinline)) void badAddress(void*)
{
    *reinterpret_cast<volatile int*>(g_badAddress) = 1;
}

__attribute__((noinline)) void illegal(void*)
{
    __builtin_trap();
}

void throws(void*)
{
    throw std::logic_error("escaped");
}

void returns(void* arg)
{
    *static_cast<int*>(arg) = 42;
}

// A guarded call inside a guarded call: the inner fault is the inner
// guard's, and the outer call goes on.
void nested(void* arg)
{
    int32_t fault = 0;
    g_depth++;
    *static_cast<int16_t*>(arg) = VOS_guardCall(badAddress, nullptr, &fault);
    g_depth++;
}

}  // namespace


TEST(VosGuard, ReturnsNormallyWithZero)
{
    int out = 0;
    int32_t fault = 99;
    EXPECT_EQ(VOS_guardCall(returns, &out, &fault), 0);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(fault, 0);
}


TEST(VosGuard, CatchesFaultsAndExceptions)
{
    struct Case {
        const char*  what;
        VosGuardedFn fn;
        int32_t      fault;
    } cases[] = {
        {"bad address", badAddress, SIGSEGV},
        {"illegal instruction", illegal, SIGILL},
        {"exception", throws, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t fault = 0;
        EXPECT_EQ(VOS_guardCall(c.fn, nullptr, &fault), TS_FAIL);
        EXPECT_EQ(fault, c.fault);
    }
    // and the guard still works afterwards
    int32_t fault = 0;
    EXPECT_EQ(VOS_guardCall(badAddress, nullptr, &fault), TS_FAIL);
}


TEST(VosGuard, NestedGuardsEachCatchTheirOwn)
{
    int16_t inner = 0;
    g_depth = 0;
    EXPECT_EQ(VOS_guardCall(nested, &inner, nullptr), 0);
    EXPECT_EQ(inner, TS_FAIL);
    EXPECT_EQ(g_depth, 2);
}


TEST(VosGuardDeathTest, FaultOutsideAGuardStillEndsTheProcess)
{
    int out = 0;
    VOS_guardCall(returns, &out, nullptr);   // the handlers are in place
    EXPECT_DEATH(badAddress(nullptr), "");
}
