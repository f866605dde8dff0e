// The driver call gate: calling forms, the caller's TaskData kept across
// the call (also when the entry faults), sizes it cannot use.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "files/driver.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/sema.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

// What the test entries saw and do.
struct Probe {
    int       calls;
    uintptr_t args[4];
    int32_t   shortArg;
    int32_t   result;
    TaskData* scribble;    // overwritten by the entry when set
    int16_t   depthSeen;
};

Probe g_probe;
GSV*  g_gsv;
volatile uintptr_t g_badAddress = 8;   // nothing is mapped there

void probeCall(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    g_probe.calls++;
    g_probe.args[0] = a1;
    g_probe.args[1] = a2;
    g_probe.args[2] = a3;
    g_probe.args[3] = a4;
    if (g_gsv != nullptr)
        g_probe.depthSeen = g_gsv->driverDepth;
    if (g_probe.scribble != nullptr)
        std::memset(g_probe.scribble, 0xA5, sizeof(TaskData));
}

int32_t entry2(uintptr_t a1, uintptr_t a2) { probeCall(a1, a2, 0, 0); return g_probe.result; }
int32_t entry2s(uintptr_t a1, uintptr_t a2, int32_t s)
{
    probeCall(a1, a2, 0, 0);
    g_probe.shortArg = s;
    return g_probe.result;
}
int32_t entry3(uintptr_t a1, uintptr_t a2, uintptr_t a3) { probeCall(a1, a2, a3, 0); return g_probe.result; }
int32_t entry3s(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t s)
{
    probeCall(a1, a2, a3, 0);
    g_probe.shortArg = s;
    return g_probe.result;
}
int32_t entry4(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    probeCall(a1, a2, a3, a4);
    return g_probe.result;
}

__attribute__((noinline)) int32_t entryFaults(uintptr_t, uintptr_t)
{
    g_probe.calls++;
    if (g_probe.scribble != nullptr)
        std::memset(g_probe.scribble, 0xA5, sizeof(TaskData));
    return *reinterpret_cast<volatile int32_t*>(g_badAddress);
}

// The task gate's count while the entry runs: 1 when the gate let it go.
int32_t entryGateCount(uintptr_t, uintptr_t)
{
    g_probe.calls++;
    g_probe.depthSeen = g_gsv->driverDepth;
    return SEMA_count(g_gsv, &g_gsv->taskGate);
}

int32_t entryThrows(uintptr_t, uintptr_t)
{
    g_probe.calls++;
    throw std::runtime_error("driver bug");
}


class Gate : public ::testing::Test {
protected:
    GSV      gsv{};
    TaskData data{};
    TaskData before{};

    void SetUp() override
    {
        std::memset(&g_probe, 0, sizeof g_probe);
        for (int i = 0; i < TASK_DATA_WORDS - 1; i++)
            data.word[i] = 0x100 + i;
        gsv.taskData = &data;
        g_gsv = &gsv;
        before = data;
    }

    void TearDown() override { g_gsv = nullptr; }

    bool dataKept() const { return std::memcmp(&data, &before, sizeof data) == 0; }
};

}  // namespace


TEST_F(Gate, EachArgumentSizeSelectsItsForm)
{
    struct Case {
        int16_t       size;
        DriverEntryFn entry;
        int           args;
        bool          shortArg;
    } cases[] = {
        {DRVR_ARGS_2, FIX_entry(entry2), 2, false},
        {DRVR_ARGS_2S, FIX_entry(entry2s), 2, true},
        {DRVR_ARGS_3, FIX_entry(entry3), 3, false},
        {DRVR_ARGS_3S, FIX_entry(entry3s), 3, true},
        {DRVR_ARGS_4, FIX_entry(entry4), 4, false},
    };
    // Each form also as a packed call, which must answer alike.
    for (int packed = 0; packed < 2; packed++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.size) + (packed ? " packed" : ""));
            std::memset(&g_probe, 0, sizeof g_probe);
            g_probe.result = 7;
            DriverCall call = {c.entry, nullptr, {11, 22, 33, 44}, c.size, -5, 1, 0, nullptr};
            int16_t status = packed
                ? DRVR_callGateRun(&gsv, &call, nullptr)
                : DRVR_callGate(&gsv, c.size, c.entry, 11, 22, 33, 44, -5, 1, nullptr);
            EXPECT_EQ(status, 7);
            if (packed) {
                EXPECT_EQ(call.result, 7);
            }
            EXPECT_EQ(g_probe.calls, 1);
            uintptr_t want[4] = {11, 22, c.args >= 3 ? 33u : 0u, c.args >= 4 ? 44u : 0u};
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(g_probe.args[i], want[i]) << "argument " << i + 1;
            if (c.shortArg) {
                EXPECT_EQ(g_probe.shortArg, -5);   // widened with its sign
            }
            EXPECT_EQ(g_probe.depthSeen, 1);
            EXPECT_EQ(gsv.driverDepth, 0);
        }
    }
}


TEST_F(Gate, ResultIsTheLow16BitsTakenSigned)
{
    g_probe.result = 0x12345;
    EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, FIX_entry(entry2), 0, 0, 0, 0, 0, 1, nullptr), 0x2345);
    g_probe.result = 0x1FFFF;
    EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, FIX_entry(entry2), 0, 0, 0, 0, 0, 1, nullptr), -1);
}


// A size the gate has no form for must not read as success.
TEST_F(Gate, UnusableSizeCallsNothingAndFails)
{
    for (int16_t size : {0, 9, 11, 13, 15, 18}) {
        SCOPED_TRACE(size);
        data.word[3] = 0xBEEF;
        before = data;
        EXPECT_EQ(DRVR_callGate(&gsv, size, FIX_entry(entry4), 1, 2, 3, 4, 0, 0, nullptr), TS_FAIL);
        DriverCall call = {FIX_entry(entry4), nullptr, {1, 2, 3, 4}, size, 0, 0, 0, nullptr};
        EXPECT_EQ(DRVR_callGateRun(&gsv, &call, nullptr), TS_FAIL);
        EXPECT_EQ(g_probe.calls, 0);
        EXPECT_EQ(gsv.driverDepth, 0);
        EXPECT_TRUE(dataKept());
    }
}


TEST_F(Gate, ChangesToTheTaskDataAreUndone)
{
    Locale other{};
    g_probe.scribble = &data;
    data.locale = nullptr;
    before = data;
    g_probe.result = 0;
    EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, FIX_entry(entry2), 0, 0, 0, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(g_probe.calls, 1);
    EXPECT_TRUE(dataKept());
    EXPECT_EQ(data.locale, nullptr);
    (void)other;
}


// Threaded calls whose task gate was never set up keep to the unthreaded
// form: the TaskData the context points at is saved and restored.
TEST_F(Gate, ThreadedContextWithoutTaskGateSavesTheTaskData)
{
    gsv.multithreading = GSV_MT_GATED;
    gsv.taskGate.kind = SEMA_KIND_NONE;
    g_probe.scribble = &data;
    EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, FIX_entry(entry2), 0, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(dataKept());
    EXPECT_EQ(gsv.driverDepth, 0);
}


TEST_F(Gate, NoContextMeansNoBookkeeping)
{
    g_gsv = nullptr;
    g_probe.result = 3;
    EXPECT_EQ(DRVR_callGate(nullptr, DRVR_ARGS_3, FIX_entry(entry3), 1, 2, 3, 0, 0, 1, nullptr), 3);
    EXPECT_EQ(g_probe.calls, 1);
}


// The fault guard sits around the entry alone: a faulting or throwing
// entry answers -2, and depth and TaskData are restored all the same.
TEST_F(Gate, FaultingEntryIsContainedAndEverythingRestored)
{
    struct Case {
        const char*   what;
        DriverEntryFn entry;
    } cases[] = {
        {"bad address", FIX_entry(entryFaults)},
        {"exception", FIX_entry(entryThrows)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&g_probe, 0, sizeof g_probe);
        g_probe.scribble = &data;
        EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, c.entry, 0, 0, 0, 0, 0, 1, nullptr), TS_FAIL);
        EXPECT_EQ(g_probe.calls, 1);
        EXPECT_EQ(gsv.driverDepth, 0);
        EXPECT_TRUE(dataKept());
    }
}


TEST_F(Gate, FaultedInstanceIsRefusedAfterwards)
{
    Driver driver{};
    driver.flags = DRVR_SERIALISED;
    DriverInstance inst{};
    inst.driver = &driver;
    EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, FIX_entry(entryFaults), 0, 0, 0, 0, 0, 1, &inst), TS_FAIL);
    EXPECT_TRUE(inst.flags & DRVR_INST_FAULTED);

    std::memset(&g_probe, 0, sizeof g_probe);
    EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, FIX_entry(entry2), 0, 0, 0, 0, 0, 1, &inst), TS_FAIL);
    EXPECT_EQ(g_probe.calls, 0);
    EXPECT_EQ(gsv.driverDepth, 0);
}


TEST_F(Gate, WorkingBitsOfTheModeAreTheGatesOwn)
{
    // A caller that leaves 0x20 or 0x40 set in the mode changes nothing.
    g_probe.scribble = &data;
    EXPECT_EQ(DRVR_callGate(&gsv, DRVR_ARGS_2, FIX_entry(entry2), 0, 0, 0, 0, 0,
                            ENTRY_GATE_RELEASED | ENTRY_CONTEXT_SAVED | ENTRY_KEEP_GATE, nullptr), 0);
    EXPECT_TRUE(dataKept());
}


// Threaded, with the task gate set up: a slot whose mode keeps the gate
// holds it through the call; any other releases it and takes it back.
TEST(GateThreaded, TaskGateIsReleasedUnlessTheModeKeepsIt)
{
    TestContext ctx(true);
    GSV* gsv = &ctx.gsv;
    ASSERT_EQ(SEMA_startThreads(gsv), 0);
    gsv->multithreading = GSV_MT_GATED;
    ASSERT_EQ(SEMA_init(gsv, &gsv->taskGate, 0, 0), 0);
    ASSERT_EQ(gsv->taskGate.kind, SEMA_KIND_SEMA);
    g_gsv = gsv;
    struct Case {
        uint8_t mode;
        int16_t countInside;
    } cases[] = {
        {0, 1},
        {ENTRY_LIB_KIND, 1},
        {ENTRY_KEEP_GATE, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        std::memset(&g_probe, 0, sizeof g_probe);
        EXPECT_EQ(DRVR_callGate(gsv, DRVR_ARGS_2, FIX_entry(entryGateCount), 0, 0, 0, 0, 0, k.mode,
                                nullptr), k.countInside);
        EXPECT_EQ(g_probe.calls, 1);
        EXPECT_EQ(g_probe.depthSeen, 1);
        EXPECT_EQ(SEMA_count(gsv, &gsv->taskGate), 0);   // taken back
        EXPECT_EQ(gsv->driverDepth, 0);
    }
    g_gsv = nullptr;
    SEMA_destroy(gsv, &gsv->taskGate);
}


namespace {

// Whether another thread could take the instance's mutex while the entry
// runs: 1 when it could (and gave it back).
DriverInstance* g_instance;

int32_t entryOtherThreadLocks(uintptr_t, uintptr_t)
{
    g_probe.calls++;
    int16_t got = TS_FAIL;
    std::thread other([&] {
        got = SEMA_mutexTryLock(g_gsv, &g_instance->mutex);
        if (got == TS_OK)
            SEMA_mutexUnlock(g_gsv, &g_instance->mutex);
    });
    other.join();
    return got == TS_OK ? 1 : 0;
}

}  // namespace


// With threads on, an instance that is not free-threaded is held through
// the call, and free again after it; one whose mutex was never made (the
// instance opened while threads were off) is called all the same.
TEST(GateThreaded, SerialisedInstanceIsHeldThroughTheCall)
{
    TestContext ctx(true);
    GSV* gsv = &ctx.gsv;
    ASSERT_EQ(SEMA_startThreads(gsv), 0);
    g_gsv = gsv;
    Driver driver{};
    driver.flags = DRVR_SERIALISED;
    driver.gsv = gsv;
    DriverInstance inst{};
    inst.driver = &driver;
    g_instance = &inst;

    std::memset(&g_probe, 0, sizeof g_probe);
    EXPECT_EQ(DRVR_callGate(gsv, DRVR_ARGS_2, FIX_entry(entry2), 0, 0, 0, 0, 0, 0, &inst), 0);
    EXPECT_EQ(g_probe.calls, 1);

    ASSERT_EQ(SEMA_mutexInit(gsv, &inst.mutex, 0), 0);
    ASSERT_EQ(inst.mutex.kind, SEMA_KIND_MUTEX);
    EXPECT_EQ(DRVR_callGate(gsv, DRVR_ARGS_2, FIX_entry(entryOtherThreadLocks), 0, 0, 0, 0, 0, 0,
                            &inst), 0);
    EXPECT_EQ(g_probe.calls, 2);
    g_probe.calls = 0;
    std::thread after([&] {
        int16_t got = SEMA_mutexTryLock(gsv, &inst.mutex);
        EXPECT_EQ(got, TS_OK);
        if (got == TS_OK)
            SEMA_mutexUnlock(gsv, &inst.mutex);
    });
    after.join();

    // Free-threaded: nothing is held.
    driver.flags = DRVR_FREE_THREADED;
    EXPECT_EQ(DRVR_callGate(gsv, DRVR_ARGS_2, FIX_entry(entryOtherThreadLocks), 0, 0, 0, 0, 0, 0,
                            &inst), 1);
    SEMA_mutexDestroy(gsv, &inst.mutex);
    g_instance = nullptr;
    g_gsv = nullptr;
}


namespace {

// A run of the caller's own for a two-word entry, as a prepared call has.
void runEntry2(void* arg)
{
    DriverCall* c = static_cast<DriverCall*>(arg);
    c->result = DRVR_as<DriverEntry2>(c->entry)(c->args[0], c->args[1]);
}

}  // namespace


// A call given its own run answers as the same call through the form: the
// result, the arguments, the depth inside and the task data after it; a
// fault in it fails the call, leaves the task data and marks the instance,
// which then refuses the run as well. With its own run a call needs no
// form: its size is not read.
TEST_F(Gate, ACallsOwnRunAnswersAsTheForm)
{
    for (int own = 0; own < 2; own++) {
        SCOPED_TRACE(own ? "own run" : "form");
        std::memset(&g_probe, 0, sizeof g_probe);
        g_probe.result = 0x10009;
        g_probe.scribble = &data;
        int16_t size = own ? (int16_t)0 : (int16_t)DRVR_ARGS_2;
        DriverCall call = {FIX_entry(entry2), nullptr, {5, 6, 0, 0}, size, 0, 0, 0,
                           own ? runEntry2 : nullptr};
        EXPECT_EQ(DRVR_callGateRun(&gsv, &call, nullptr), 9);
        EXPECT_EQ(call.result, 0x10009);
        EXPECT_EQ(g_probe.calls, 1);
        EXPECT_EQ(g_probe.args[0], 5u);
        EXPECT_EQ(g_probe.args[1], 6u);
        EXPECT_EQ(g_probe.depthSeen, 1);
        EXPECT_EQ(gsv.driverDepth, 0);
        EXPECT_TRUE(dataKept());

        Driver driver{};
        driver.flags = DRVR_SERIALISED;
        DriverInstance inst{};
        inst.driver = &driver;
        std::memset(&g_probe, 0, sizeof g_probe);
        g_probe.scribble = &data;
        DriverCall faulting = {FIX_entry(entryFaults), nullptr, {0, 0, 0, 0}, size, 0, 0, 0,
                               own ? runEntry2 : nullptr};
        EXPECT_EQ(DRVR_callGateRun(&gsv, &faulting, &inst), TS_FAIL);
        EXPECT_EQ(g_probe.calls, 1);
        EXPECT_TRUE(inst.flags & DRVR_INST_FAULTED);
        EXPECT_EQ(gsv.driverDepth, 0);
        EXPECT_TRUE(dataKept());
        EXPECT_EQ(DRVR_callGateRun(&gsv, &call, &inst), TS_FAIL);
        EXPECT_EQ(g_probe.calls, 1);
    }
}
