// Thread records: creation, the non-local exit, slots, adoption.
#include "support/threading.h"
#include "support/vos_fault.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// What a created thread saw, filled in by its callbacks.
struct ThreadRun {
    Sema        done;             // posted by the exit function
    Sema        born;             // posted by the init function
    // One letter for each callback that ran, in order. There is no terminating zero, so readers
    // must use logLength.
    char        log[16];
    int         logLength;
    bool        wasSelf;
    uint32_t    flagsInMain;
    uint32_t    flagsInExit;
    int         depthReached;
    // Set only by statements placed behind THREAD_exit, so true means that the exit came back to
    // its caller.
    bool        pastExit;
};

void note(ThreadRun* r, char c)
{
    // No lock is needed: one thread runs these callbacks one after another, and the test reads the
    // log only after waiting on born or done.
    r->log[r->logLength++] = c;
}

void initFn(GSV* gsv, void* arg, Thread* t)
{
    ThreadRun* r = static_cast<ThreadRun*>(arg);
    note(r, 'i');
    r->wasSelf = THREAD_self(gsv) == t;
    // Posted last, so a test woken by born already finds the letter and wasSelf written.
    SEMA_post(gsv, &r->born);
}

void mainFn(GSV*, void* arg, Thread* t)
{
    ThreadRun* r = static_cast<ThreadRun*>(arg);
    note(r, 'm');
    // The flags are copied while main runs, because the record may be gone by the time the test
    // looks.
    r->flagsInMain = t->flags;
}

void exitFn(GSV* gsv, void* arg, Thread* t)
{
    ThreadRun* r = static_cast<ThreadRun*>(arg);
    note(r, 'e');
    r->flagsInExit = t->flags;
    // Must stay the last step: once done is posted, the test reads the results and may tear the
    // fixture down.
    SEMA_post(gsv, &r->done);
}

void postDone(GSV* gsv, void* arg, Thread*)
{
    SEMA_post(gsv, &static_cast<ThreadRun*>(arg)->done);
}

// Leaves from deep inside; nothing after THREAD_exit may run.
void descend(GSV* gsv, ThreadRun* r, int depth)
{
    r->depthReached = depth;
    // Forty frames lie between the exit and deepMain, so the exit has to leave them all in one
    // jump and not by ordinary returns.
    if (depth == 40) {
        THREAD_exit(gsv);
        r->pastExit = true;
        return;
    }
    descend(gsv, r, depth + 1);
    // Reached only if the call below returned normally; each of the outer frames would then report
    // the failure as well.
    r->pastExit = true;
}

void deepMain(GSV* gsv, void* arg, Thread*)
{
    descend(gsv, static_cast<ThreadRun*>(arg), 1);
}


// Runs in a process of its own: the thread layer starts there from nothing.
int checkFailedStartIsUndoneByTerm()
{
    TestContext ctx(true);
    GSV*        gsv = &ctx.gsv;
    // Each step that goes wrong has its own return code. It becomes the exit code of the process,
    // so a failed test names the step.
    if (SEMA_startThreads(gsv) != 0)
        return 1;
    if (THREAD_start(gsv, nullptr) != TS_FAIL)
        return 2;   // no allocator for the caller's record
    // A non-null start value makes the later comparison meaningful: THREAD_create has to clear the
    // pointer itself when it refuses.
    Thread* t = reinterpret_cast<Thread*>(1);
    if (THREAD_create(gsv, &t, &testAllocator().head, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr) != TS_FAIL || t != nullptr)
        return 3;   // a failed layer refuses
    // The term call succeeds even though the start before it failed, and it clears that failure so
    // that the next start is accepted.
    if (THREAD_term(gsv) != 0)
        return 4;
    if (THREAD_start(gsv, &testAllocator().head) != 0 || THREAD_self(gsv) == nullptr)
        return 5;   // set up again: a new start works
    THREAD_term(gsv);
    return 0;
}


TEST(ThreadLayer, TermSetsAFailedLayerBackToSetUp)
{
    // The threadsafe style runs the test binary anew for the child instead of only forking, so the
    // child inherits no started thread layer from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(checkFailedStartIsUndoneByTerm()), ::testing::ExitedWithCode(0), "");
}


class ThreadTest : public Threaded {
protected:
    ThreadRun run;

    void SetUp() override
    {
        // The base is set up first and torn down last, so the semaphores are created and destroyed
        // while the context behind gsv is usable.
        Threaded::SetUp();
        // Clears the log and the flags of the previous use. It must come before SEMA_init, which
        // it would otherwise wipe out.
        memset(&run, 0, sizeof run);
        SEMA_init(gsv, &run.done, SEMA_COUNTING, 0);
        SEMA_init(gsv, &run.born, SEMA_COUNTING, 0);
    }

    void TearDown() override
    {
        SEMA_destroy(gsv, &run.done);
        SEMA_destroy(gsv, &run.born);
        Threaded::TearDown();
    }
};


TEST_F(ThreadTest, APlatformHeapFailureRefusesTheThread)
{
    Thread* t = nullptr;
    {
        // The inner block confines the fault to this one create call, so the checks and the
        // teardown after it run without it.
        VosFaultScope fault(0, true);
        EXPECT_EQ(THREAD_create(gsv, &t, &testAllocator().head, 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
                  TS_FAIL);
    }
    EXPECT_EQ(t, nullptr);
}


TEST_F(ThreadTest, RunsInitMainAndExitThenFreesItsRecord)
{
    Thread* t = nullptr;
    // The null third argument gives no allocator for the record. All three callbacks share run,
    // each through its own argument.
    ASSERT_EQ(THREAD_create(gsv, &t, nullptr, 0, mainFn, &run, initFn, &run, exitFn, &run), 0);
    ASSERT_NE(t, nullptr);
    // The exit function runs last, so this one wait covers all three callbacks. The thread frees
    // its record by itself, hence the flags are checked below through the copies in run and not
    // through t.
    EXPECT_EQ(SEMA_wait(gsv, &run.done), 0);
    EXPECT_EQ(std::string(run.log, run.logLength), "ime");
    EXPECT_TRUE(run.wasSelf);
    // THREAD_IN_START is set while main runs and is cleared again before the exit function is
    // called.
    EXPECT_TRUE(run.flagsInMain & THREAD_IN_START);
    EXPECT_FALSE(run.flagsInExit & THREAD_IN_START);
}


TEST_F(ThreadTest, ExitFromDeepInsideReturnsToTheStartRoutine)
{
    // The place for the new record may be null when the caller has no use for it.
    ASSERT_EQ(THREAD_create(gsv, nullptr, nullptr, 0, deepMain, &run, nullptr, nullptr, exitFn, &run), 0);
    EXPECT_EQ(SEMA_wait(gsv, &run.done), 0);
    EXPECT_EQ(run.depthReached, 40);
    EXPECT_FALSE(run.pastExit);
    // Only the exit function writes a letter here: no init function was given and deepMain writes
    // none. The exit function therefore ran after the jump.
    EXPECT_EQ(std::string(run.log, run.logLength), "e");
}


TEST_F(ThreadTest, MainWaitsForTheStartSignal)
{
    Thread* t = nullptr;
    ASSERT_EQ(THREAD_create(gsv, &t, nullptr, THREAD_WAIT_START, mainFn, &run, initFn, &run, exitFn,
                            &run),
              0);
    // Born is posted by the init function, which runs before the thread stops for its signal.
    // After this wait the log is steady and t is still valid, because the thread cannot finish
    // yet.
    EXPECT_EQ(SEMA_wait(gsv, &run.born), 0);
    EXPECT_TRUE(t->flags & THREAD_HAS_START);
    EXPECT_EQ(std::string(run.log, run.logLength), "i") << "main has not run before the signal";
    EXPECT_EQ(THREAD_signal(gsv, t), 0);
    EXPECT_EQ(SEMA_wait(gsv, &run.done), 0);
    EXPECT_EQ(std::string(run.log, run.logLength), "ime");
}


TEST_F(ThreadTest, ManyThreadsComeAndGo)
{
    const int n = 32;
    // All 32 threads are created before the first wait, so many can be alive at once. They post
    // one counting semaphore, so the order in which they end does not matter.
    for (int i = 0; i < n; i++)
        ASSERT_EQ(THREAD_create(gsv, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, postDone, &run), 0);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(SEMA_wait(gsv, &run.done), 0);
}


// The test fills in key, mine and mainThread before it creates the thread; the thread writes the
// seen fields and then posts done. That order is what makes the sharing work without a lock.
struct SlotCheck {
    Sema    done;
    int32_t key;
    void*   mine;
    void*   seenOwn;
    void*   seenMain;
    Thread* mainThread;
};

void slotMain(GSV* gsv, void* arg, Thread*)
{
    SlotCheck* s = static_cast<SlotCheck*>(arg);
    s->seenOwn = THREAD_getSpecific(gsv, nullptr, s->key);   // nothing yet
    THREAD_setSpecific(gsv, nullptr, s->key, s->mine);
    // A null record means the calling thread; passing another thread's record reads that thread's
    // slot under the same key.
    s->seenMain = THREAD_getSpecific(gsv, s->mainThread, s->key);
    if (THREAD_getSpecific(gsv, nullptr, s->key) != s->mine)
        s->seenOwn = nullptr;
}

void slotExit(GSV* gsv, void* arg, Thread*)
{
    SEMA_post(gsv, &static_cast<SlotCheck*>(arg)->done);
}


TEST_F(ThreadTest, SlotsArePerThread)
{
    SlotCheck s = {};
    SEMA_init(gsv, &s.done, SEMA_COUNTING, 0);
    s.key = THREAD_keyAlloc(gsv);
    ASSERT_GE(s.key, 0);
    int a, b;
    // The addresses of a and b serve only as two distinct values; nothing reads through them.
    s.mine = &b;
    s.mainThread = THREAD_self(gsv);
    ASSERT_NE(s.mainThread, nullptr);
    ASSERT_EQ(THREAD_setSpecific(gsv, nullptr, s.key, &a), 0);
    ASSERT_EQ(THREAD_create(gsv, nullptr, nullptr, 0, slotMain, &s, nullptr, nullptr, slotExit, &s), 0);
    SEMA_wait(gsv, &s.done);
    EXPECT_EQ(s.seenOwn, nullptr);
    EXPECT_EQ(s.seenMain, &a);
    // The thread stored &b under the same key in the meantime, and this thread still has &a.
    EXPECT_EQ(THREAD_getSpecific(gsv, nullptr, s.key), &a);
    // THREAD_SLOTS is the first number past the end: reading it gives null, while writing it
    // fails.
    EXPECT_EQ(THREAD_getSpecific(gsv, nullptr, THREAD_SLOTS), nullptr);
    EXPECT_EQ(THREAD_setSpecific(gsv, nullptr, THREAD_SLOTS, &a), TS_FAIL);
    // The slot is emptied before its key goes back, so the next holder of this number does not
    // find &a in it.
    THREAD_setSpecific(gsv, nullptr, s.key, nullptr);
    EXPECT_EQ(THREAD_keyFree(gsv, s.key), 0);
    SEMA_destroy(gsv, &s.done);
}


TEST_F(ThreadTest, SlotNumbersRunOutAndComeBackFromTheStart)
{
    std::vector<int32_t> taken;
    // Takes numbers until the first negative answer, which hands out nothing.
    for (int32_t k; (k = THREAD_keyAlloc(gsv)) >= 0;)
        taken.push_back(k);
    ASSERT_EQ(taken.size(), (size_t)THREAD_SLOTS) << "no other test holds a slot";
    EXPECT_EQ(THREAD_keyAlloc(gsv), -1);
    EXPECT_EQ(THREAD_keyFree(gsv, 5), 0);
    EXPECT_EQ(THREAD_keyFree(gsv, 5), TS_FAIL) << "not allocated";
    EXPECT_EQ(THREAD_keyFree(gsv, THREAD_SLOTS), TS_FAIL);
    EXPECT_EQ(THREAD_keyAlloc(gsv), 5) << "the hint is past the end: search from 0";
    EXPECT_EQ(THREAD_keyFree(gsv, 9), 0);
    EXPECT_EQ(THREAD_keyFree(gsv, 3), 0);
    // Handing out 5 moved the hint to 6, and freeing does not move it back. The search from 6
    // upwards meets 9 before it can wrap to 3; the next search starts at 10, finds nothing and
    // wraps.
    EXPECT_EQ(THREAD_keyAlloc(gsv), 9) << "from the hint up first";
    EXPECT_EQ(THREAD_keyAlloc(gsv), 3);
    // The numbers 5, 9 and 3 were taken again above, so every entry is held once more and each
    // free must succeed. This leaves all slots free for other tests.
    for (int32_t k : taken)
        EXPECT_EQ(THREAD_keyFree(gsv, k), 0);
}


TEST_F(ThreadTest, PriorityLevelsAreKeptFromMinusTwoToPlusTwo)
{
    // The kept value is the level minus 3, held within -2 to 2. Level 4 gives 1, level 9 gives 6
    // and is cut to 2, and level 0 gives -3 and is raised to -2.
    struct Row {
        int32_t level, kept;
    } rows[] = {{9, 2}, {5, 2}, {4, 1}, {3, 0}, {1, -2}, {0, -2}, {-7, -2}};
    Thread* self = THREAD_self(gsv);
    ASSERT_NE(self, nullptr);
    for (const Row& r : rows) {
        EXPECT_EQ(THREAD_setPriority(gsv, nullptr, r.level), 0);
        EXPECT_EQ(self->priority, r.kept) << "level " << r.level;
    }
    // Level 3 is kept as 0, which puts the thread back to the middle for later tests.
    THREAD_setPriority(gsv, self, 3);
    std::thread([&] { EXPECT_EQ(THREAD_setPriority(gsv, nullptr, 3), TS_FAIL) << "no record"; }).join();
}


TEST_F(ThreadTest, AnAdoptedThreadStaysUntilItsLastDetach)
{
    Thread* adopted = nullptr;
    // A plain std::thread is unknown to the layer and has no record until it attaches. The join
    // makes adopted readable afterwards.
    std::thread([&] {
        EXPECT_EQ(THREAD_self(gsv), nullptr);
        EXPECT_EQ(THREAD_exit(gsv), TS_FAIL) << "neither created nor adopted";
        EXPECT_EQ(THREAD_waitSignal(gsv), TS_FAIL);
        ASSERT_EQ(THREAD_attach(gsv), 0);
        ASSERT_EQ(THREAD_attach(gsv), 0);
        adopted = THREAD_self(gsv);
        ASSERT_NE(adopted, nullptr);
        EXPECT_TRUE(adopted->flags & THREAD_ADOPTED);
        // Each attach adds one: two attaches give 2, the first detach leaves 1 and the record
        // stays. The exit below takes the last one away.
        EXPECT_EQ(adopted->nesting, 2);
        int32_t key = THREAD_keyAlloc(gsv);
        // The value is left in its slot on purpose: the next thread to get this record must not
        // see it.
        THREAD_setSpecific(gsv, nullptr, key, &key);
        EXPECT_EQ(THREAD_detach(gsv), 0);
        EXPECT_EQ(THREAD_self(gsv), adopted) << "still attached once";
        EXPECT_EQ(THREAD_exit(gsv), 0) << "an adopted thread's exit detaches it";
        EXPECT_EQ(THREAD_self(gsv), nullptr);
        EXPECT_EQ(THREAD_detach(gsv), TS_FAIL);
        THREAD_keyFree(gsv, key);
    }).join();
    EXPECT_EQ(gsv->spareThreads, adopted) << "kept for the next foreign thread";

    std::thread([&] {
        ASSERT_EQ(THREAD_attach(gsv), 0);
        // The second foreign thread gets the very same record back from the spare list, with each
        // of its slots cleared.
        EXPECT_EQ(THREAD_self(gsv), adopted);
        for (int i = 0; i < THREAD_SLOTS; i++)
            EXPECT_EQ(THREAD_getSpecific(gsv, nullptr, i), nullptr);
        EXPECT_EQ(THREAD_detach(gsv), 0);
    }).join();
    // The spare goes back to the allocator with the context's thread layer.
    EXPECT_EQ(gsv->spareThreads, adopted);
    Thread* spare = gsv->spareThreads;
    // Unlinked before it is freed, so the context does not keep a pointer to a released record.
    gsv->spareThreads = nullptr;
    THREAD_freeRecord(gsv, spare);
}


TEST_F(ThreadTest, RecordsCarryTheirMagicAndStartSema)
{
    // This makes a record without a running thread. Asking for THREAD_WAIT_START also adds
    // THREAD_HAS_START, the mark that the start semaphore exists.
    Thread* t = THREAD_newRecord(gsv, nullptr, THREAD_WAIT_START);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->magic, (uint32_t)THREAD_MAGIC);
    // Four bytes are compared, the three letters and their terminating zero, so this fixes the
    // byte order in memory as well as the number.
    EXPECT_EQ(memcmp(&t->magic, "KXW", 4), 0);
    EXPECT_EQ(t->flags, (uint32_t)(THREAD_WAIT_START | THREAD_HAS_START));
    EXPECT_EQ(t->start.kind, SEMA_KIND_SEMA);
    EXPECT_EQ(t->gsv, gsv);
    EXPECT_EQ(THREAD_signal(gsv, t), 0);
    // No thread waits on this record, so the signal stays visible as a count of 1.
    EXPECT_EQ(SEMA_count(gsv, &t->start), 1);
    EXPECT_EQ(THREAD_freeRecord(gsv, t), 0);
    EXPECT_EQ(THREAD_signal(gsv, nullptr), TS_FAIL);
    EXPECT_EQ(THREAD_sleep(gsv, 1), 0);
    EXPECT_EQ(THREAD_yield(gsv), 0);
}

} // namespace
