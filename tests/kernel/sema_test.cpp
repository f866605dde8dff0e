// Semaphores, recursive mutexes and pulse-style conditions, alone and
// under many threads.
#include "support/threading.h"
#include "support/vos_fault.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Runs in a process of its own: nothing may have started threading yet.
int checkSwitchedOff()
{
    // The steps run in a fixed order because each depends on whether threading has started yet.
    // Each failing step returns its own number, and 0 means that all held.
    TestContext single(false);
    Sema        s;
    Mutex       m;
    memset(&s, 0, sizeof s);
    memset(&m, 0, sizeof m);
    // Neither object has been initialised and the post has no object at all, yet both calls
    // succeed: while threading is off they return before looking at their arguments.
    if (SEMA_wait(&single.gsv, &s) != 0 || SEMA_post(nullptr, nullptr) != 0)
        return 1;
    if (SEMA_mutexLock(&single.gsv, &m) != 0 || SEMA_mutexUnlock(&single.gsv, &m) != 0)
        return 2;
    if (SEMA_startThreads(&single.gsv) != TS_FAIL)
        return 3;
    if (SEMA_init(&single.gsv, &s, 0, 1) != 0 || s.kind != SEMA_KIND_NONE)
        return 4;   // a single-threaded context leaves it alone
    if (SEMA_count(&single.gsv, &s) != 0)
        return 5;
    // The context-less init is the turning point. The same call with the single-threaded context
    // left s.kind at SEMA_KIND_NONE, so the checks above must come before it.
    if (SEMA_init(nullptr, &s, 0, 1) != 0 || s.kind != SEMA_KIND_SEMA)
        return 6;   // no context: threading starts here
    if (SEMA_count(nullptr, &s) != 1 || SEMA_wait(nullptr, &s) != 0)
        return 7;
    // m is still all zeros, so seen as a Sema it has no valid kind. The same sort of call returned
    // 0 in the first step.
    if (SEMA_wait(nullptr, reinterpret_cast<Sema*>(&m)) != TS_FAIL)
        return 8;   // from now on an uninitialised object is refused
    if (SEMA_startThreads(&single.gsv) != 0)
        return 9;   // once on, asking again is a no-op
    SEMA_destroy(nullptr, &s);
    return 0;
}


TEST(SemaSwitch, OperationsReturnAtOnceUntilThreadingStarts)
{
    // The threadsafe style runs the binary again for the child instead of only forking, so
    // threading started by other tests in this process cannot leak into the check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code is the number of the failing step, so a failure report shows which one
    // it was.
    EXPECT_EXIT(exit(checkSwitchedOff()), ::testing::ExitedWithCode(0), "");
}


class SemaTest : public Threaded {};

// The OS objects come from the platform heap, so its failures reach them:
// every failing allocation gives a failed init and nothing half made.
TEST_F(SemaTest, PlatformHeapFailuresFailTheInits)
{
    // The first round makes the mutex init fail, the second lets it succeed, so both a never-made
    // and a destroyed Mutex reach the condition init below.
    for (int32_t skip = 0; skip < 2; skip++) {
        Sema  s;
        Mutex m;
        Cond  c;
        memset(&s, 0, sizeof s);
        memset(&m, 0, sizeof m);
        memset(&c, 0, sizeof c);
        {
            // With 0 the first allocation already fails. With 99 the init gets all it asks for
            // under the same kind of scope, which shows that the failure comes from the heap and
            // not from the arguments.
            VosFaultScope fault(skip == 0 ? 0 : 99, true);
            EXPECT_EQ(SEMA_mutexInit(gsv, &m, 0), skip == 0 ? TS_FAIL : TS_OK);
        }
        if (skip == 0)
            EXPECT_NE(m.kind, SEMA_KIND_MUTEX);
        else
            EXPECT_EQ(SEMA_mutexDestroy(gsv, &m), TS_OK);
        {
            VosFaultScope fault(0, true);
            EXPECT_EQ(SEMA_init(gsv, &s, 0, 1), TS_FAIL);
            EXPECT_NE(s.kind, SEMA_KIND_SEMA);
            // m is not a live Mutex in either round, and the failed init must not leave c marked
            // as a condition.
            EXPECT_EQ(SEMA_condInit(gsv, &m, &c, 0), TS_FAIL);
            EXPECT_NE(c.kind, SEMA_KIND_COND);
        }
        // Proves that the inits really went through the platform heap; without such calls the
        // fault scopes would have tested nothing.
        EXPECT_GT(VOSFAULT_calls(), 0);
    }
}


TEST_F(SemaTest, BinaryHoldsAtMostOne)
{
    Sema s = {};
    // The starting count of 5 is cut to 1, as are the two posts and the add of 7 further down: the
    // count stays between 0 and 1 whatever is asked.
    ASSERT_EQ(SEMA_init(gsv, &s, SEMA_BINARY, 5), 0);
    EXPECT_EQ(SEMA_count(gsv, &s), 1);
    EXPECT_EQ(SEMA_post(gsv, &s), 0);
    EXPECT_EQ(SEMA_post(gsv, &s), 0);
    EXPECT_EQ(SEMA_count(gsv, &s), 1);
    EXPECT_EQ(SEMA_wait(gsv, &s), 0);
    EXPECT_EQ(SEMA_tryWait(gsv, &s), TS_FAIL) << "the second wait would block";
    EXPECT_EQ(SEMA_add(gsv, &s, 7), 0);
    EXPECT_EQ(SEMA_count(gsv, &s), 1);
    // A negative value is stored as 0 here, unlike in the counting kind, which keeps it.
    EXPECT_EQ(SEMA_set(gsv, &s, -4), 0);
    EXPECT_EQ(SEMA_count(gsv, &s), 0);
    EXPECT_EQ(SEMA_destroy(gsv, &s), 0);
    EXPECT_EQ(SEMA_post(gsv, &s), TS_FAIL) << "destroyed";
}


TEST_F(SemaTest, CountingSetsAddsAndTakes)
{
    Sema s = {};
    ASSERT_EQ(SEMA_init(gsv, &s, SEMA_COUNTING | SEMA_BINARY, 2), 0);
    EXPECT_EQ(s.flags & SEMA_BINARY, 0) << "counting turns binary off";
    EXPECT_EQ(SEMA_add(gsv, &s, 3), 0);
    EXPECT_EQ(SEMA_count(gsv, &s), 5);
    // The count may go below zero and remembers by how much: from -1 the add of 2 gives 1, the
    // tryWait takes that one and 0 is left. Had -1 been cut to 0, the last count would be 1.
    EXPECT_EQ(SEMA_set(gsv, &s, -1), 0);
    EXPECT_EQ(SEMA_tryWait(gsv, &s), TS_FAIL);
    EXPECT_EQ(SEMA_waitHandle(s.event, 10), TS_FAIL) << "event reset below 1";
    EXPECT_EQ(SEMA_add(gsv, &s, 2), 0);
    // Waiting on the bare event takes nothing from the count, so the tryWait that follows still
    // succeeds.
    EXPECT_EQ(SEMA_waitHandle(s.event, 10), 0);
    EXPECT_EQ(SEMA_tryWait(gsv, &s), 0);
    EXPECT_EQ(SEMA_count(gsv, &s), 0);
    EXPECT_EQ(SEMA_destroy(gsv, &s), 0);
}


TEST_F(SemaTest, AWaiterSleepsUntilAPostAndCanBeSeen)
{
    Sema* s = nullptr;
    ASSERT_EQ(SEMA_create(gsv, &testAllocator().head, &s, SEMA_WAITERS, 0), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->flags & SEMA_ALLOCATED);
    // Starts at -1, a value that is not the expected result 0, so the check before the post can
    // tell a sleeping waiter from one that has returned.
    std::atomic<int> got{-1};
    std::thread      waiter([&] { got = SEMA_wait(gsv, s); });
    // Waits until the thread is registered as a waiter. Posting earlier could let it through
    // without ever sleeping, and the test would miss the wake-up.
    ASSERT_TRUE(waitUntil([&] { return SEMA_hasWaiters(gsv, s) != 0; }));
    EXPECT_EQ(got.load(), -1);
    EXPECT_EQ(SEMA_post(gsv, s), 0);
    waiter.join();
    EXPECT_EQ(got.load(), 0);
    EXPECT_EQ(SEMA_hasWaiters(gsv, s), 0);
    EXPECT_EQ(SEMA_destroy(gsv, s), 0);
}


TEST_F(SemaTest, DestroyReleasesItsWaitersWithAFailure)
{
    Sema* s = nullptr;
    ASSERT_EQ(SEMA_create(gsv, &testAllocator().head, &s, SEMA_WAITERS, 0), 0);
    std::atomic<int>         failed{0};
    std::vector<std::thread> waiters;
    // Each waiter adds 1 if its wait failed, so the total at the end is the number of waiters
    // released with a failure.
    for (int i = 0; i < 3; i++)
        waiters.emplace_back([&] { failed += SEMA_wait(gsv, s) == TS_FAIL; });
    // All three must be inside the wait before the destroy, since a thread arriving later would
    // use an object that is already gone. The waiters field is read under the semaphore's own lock
    // because the waiting threads change it.
    ASSERT_TRUE(waitUntil([&] {
        VOS_mutexLock(&s->critical);
        int n = s->waiters;
        VOS_mutexUnlock(&s->critical);
        return n == 3;
    }));
    EXPECT_EQ(SEMA_destroy(gsv, s), 0);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(failed.load(), 3);
}


TEST_F(SemaTest, ManyThreadsThroughOneSemaLoseNoPost)
{
    Sema s = {};
    ASSERT_EQ(SEMA_init(gsv, &s, SEMA_COUNTING, 0), 0);
    // The waits must match the posts exactly: 4 * 3000 posts shared by 4 consumers make 3000 waits
    // each. Changed numbers must still divide evenly.
    const int                producers = 4, consumers = 4, each = 3000;
    std::atomic<int>         taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < consumers; i++)
        threads.emplace_back([&] {
            for (int k = 0; k < producers * each / consumers; k++)
                if (SEMA_wait(gsv, &s) == 0)
                    taken++;
        });
    for (int i = 0; i < producers; i++)
        threads.emplace_back([&] {
            for (int k = 0; k < each; k++)
                SEMA_post(gsv, &s);
        });
    // A lost post would leave a consumer asleep and this join would hang; a surplus one would show
    // in the count below.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), producers * each);
    EXPECT_EQ(SEMA_count(gsv, &s), 0);
    EXPECT_EQ(SEMA_destroy(gsv, &s), 0);
}


TEST_F(SemaTest, UninitialisedObjectsAreRefusedOnceThreadingIsOn)
{
    Sema  s = {};
    Mutex m = {};
    Cond  c = {};
    EXPECT_EQ(SEMA_wait(gsv, &s), TS_FAIL);
    EXPECT_EQ(SEMA_post(gsv, nullptr), TS_FAIL);
    EXPECT_EQ(SEMA_mutexLock(gsv, &m), TS_FAIL);
    EXPECT_EQ(SEMA_condSignal(gsv, &c), TS_FAIL);
    // The count has no failure code here: an uninitialised semaphore just reads as 0.
    EXPECT_EQ(SEMA_count(gsv, &s), 0);
    // A non-null start value shows that a failed create clears the caller's pointer instead of
    // leaving it as it was.
    Sema* none = reinterpret_cast<Sema*>(1);
    EXPECT_EQ(SEMA_create(gsv, nullptr, &none, 0, 0), TS_FAIL);
    EXPECT_EQ(none, nullptr);
}


class MutexTest : public Threaded {};

TEST_F(MutexTest, RecursiveLockingBelongsToItsOwner)
{
    Mutex m = {};
    ASSERT_EQ(SEMA_mutexInit(gsv, &m, 0), 0);
    EXPECT_EQ(SEMA_mutexLock(gsv, &m), 0);
    EXPECT_EQ(SEMA_mutexLock(gsv, &m), 0);
    EXPECT_EQ(SEMA_mutexTryLock(gsv, &m), 0);
    // Joined at once, so the other thread's attempts fall entirely within the time this thread
    // holds the mutex.
    std::thread([&] {
        EXPECT_EQ(SEMA_mutexTryLock(gsv, &m), TS_FAIL) << "held by another thread";
        EXPECT_EQ(SEMA_mutexUnlock(gsv, &m), TS_FAIL) << "not the owner";
    }).join();
    // Two locks and one successful tryLock make three holds, so it takes three unlocks to free the
    // mutex and a fourth is refused.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(SEMA_mutexUnlock(gsv, &m), 0);
    EXPECT_EQ(SEMA_mutexUnlock(gsv, &m), TS_FAIL);
    std::thread([&] {
        EXPECT_EQ(SEMA_mutexTryLock(gsv, &m), 0) << "free after as many unlocks";
        EXPECT_EQ(SEMA_mutexUnlock(gsv, &m), 0);
    }).join();
    EXPECT_EQ(SEMA_mutexDestroy(gsv, &m), 0);
    EXPECT_EQ(SEMA_mutexLock(gsv, &m), TS_FAIL);
}


TEST_F(MutexTest, ManyThreadsCountExactlyUnderIt)
{
    Mutex* m = nullptr;
    ASSERT_EQ(SEMA_mutexCreate(gsv, &testAllocator().head, &m, 0), 0);
    // A plain long on purpose: only the mutex keeps the eight threads from losing increments. It
    // is read after the joins.
    long                     counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&] {
            for (int k = 0; k < 5000; k++) {
                SEMA_mutexLock(gsv, m);
                SEMA_mutexLock(gsv, m);
                counter++;
                SEMA_mutexUnlock(gsv, m);
                SEMA_mutexUnlock(gsv, m);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8 * 5000);
    EXPECT_EQ(SEMA_mutexDestroy(gsv, m), 0);
}


TEST_F(MutexTest, AnAbandonedMutexCountsAsAcquired)
{
    Mutex m = {};
    ASSERT_EQ(SEMA_mutexInit(gsv, &m, 0), 0);
    // The thread ends while still holding the mutex. The next lock takes it over and reports plain
    // success, and a single unlock then suffices.
    std::thread([&] { EXPECT_EQ(SEMA_mutexLock(gsv, &m), 0); }).join();
    EXPECT_EQ(SEMA_mutexLock(gsv, &m), 0);
    EXPECT_EQ(SEMA_mutexUnlock(gsv, &m), 0);
    EXPECT_EQ(SEMA_mutexDestroy(gsv, &m), 0);
}


class CondTest : public Threaded {};

TEST_F(CondTest, ASignalWithoutWaitersLeavesNothingBehind)
{
    Mutex m = {};
    Cond  c = {};
    // m is not initialised, so the condition makes it and owns it. That ownership decides what
    // each destroy below does to the mutex.
    ASSERT_EQ(SEMA_condInit(gsv, &m, &c, 0), 0);
    EXPECT_TRUE(c.flags & COND_OWNS_MUTEX);
    EXPECT_EQ(SEMA_condSignal(gsv, &c), 0);
    EXPECT_EQ(SEMA_waitHandle(c.event, 20), TS_FAIL) << "a pulse is not kept";
    EXPECT_EQ(SEMA_condWait(gsv, &c), TS_FAIL) << "waiting without holding the Mutex";

    Cond other = {};
    // m is live by now: flag 1 refuses to share it, while flag 0 accepts it without taking
    // ownership.
    EXPECT_EQ(SEMA_condInit(gsv, &m, &other, 1), TS_FAIL) << "flag 1 wants a Mutex of its own";
    EXPECT_EQ(SEMA_condInit(gsv, &m, &other, 0), 0);
    EXPECT_FALSE(other.flags & COND_OWNS_MUTEX);
    EXPECT_EQ(SEMA_condDestroy(gsv, &other), 0);
    EXPECT_EQ(SEMA_mutexLock(gsv, &m), 0) << "a Mutex it does not own stays";
    SEMA_mutexUnlock(gsv, &m);
    // The owner has to go last, since its mutex is destroyed with it and other was using the same
    // one.
    EXPECT_EQ(SEMA_condDestroy(gsv, &c), 0);
    EXPECT_EQ(SEMA_mutexLock(gsv, &m), TS_FAIL) << "an owned Mutex goes with it";
}


TEST_F(CondTest, PingPongLosesNoWakeUp)
{
    Mutex* m = nullptr;
    Cond*  c = nullptr;
    // Both pointers start null, so the call makes the mutex as well as the condition.
    ASSERT_EQ(SEMA_condCreate(gsv, &testAllocator().head, &m, &c, 0), 0);
    ASSERT_NE(m, nullptr);
    int  turn = 0;
    auto player = [&](int me) {
        for (int round = 0; round < 2000; round++) {
            SEMA_mutexLock(gsv, m);
            // Being woken does not prove that it is this player's turn, so turn is tested again
            // under the mutex. The wait has to give up the mutex while it sleeps, or the other
            // player could never move.
            while (turn != me)
                SEMA_condWait(gsv, c);
            turn = 1 - me;
            // A pulse is not kept, so it is sent while the mutex is held: the other player cannot
            // be between its test of turn and its sleep.
            SEMA_condSignal(gsv, c);
            SEMA_mutexUnlock(gsv, m);
        }
    };
    std::thread a(player, 0), b(player, 1);
    a.join();
    b.join();
    // Player 0 moves first and player 1 last, and that last move sets turn back to 0. A lost
    // wake-up would hang the joins instead.
    EXPECT_EQ(turn, 0);
    EXPECT_EQ(SEMA_condDestroy(gsv, c), 0);
}


TEST_F(CondTest, ManyProducersAndConsumersThroughOneCond)
{
    Mutex m = {};
    Cond  c = {};
    ASSERT_EQ(SEMA_condInit(gsv, &m, &c, 0), 0);
    const int                producers = 4, consumers = 4, each = 2000;
    int                      queued = 0, consumed = 0;
    bool                     done = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < consumers; i++)
        threads.emplace_back([&] {
            SEMA_mutexLock(gsv, &m);
            for (;;) {
                // A consumer leaves only when the queue is empty and done is set, so items still
                // queued when the producers finish are consumed first.
                while (queued == 0 && !done)
                    SEMA_condWait(gsv, &c);
                if (queued == 0)
                    break;
                queued--;
                consumed++;
            }
            SEMA_mutexUnlock(gsv, &m);
        });
    std::vector<std::thread> makers;
    for (int i = 0; i < producers; i++)
        makers.emplace_back([&] {
            for (int k = 0; k < each; k++) {
                SEMA_mutexLock(gsv, &m);
                queued++;
                SEMA_condSignal(gsv, &c);
                SEMA_mutexUnlock(gsv, &m);
            }
        });
    for (auto& t : makers)
        t.join();
    // The flag is set under the mutex, so no consumer can miss it between its test and its sleep.
    // This one signal has to release every consumer still waiting, or the joins would hang.
    SEMA_mutexLock(gsv, &m);
    done = true;
    SEMA_condSignal(gsv, &c);
    SEMA_mutexUnlock(gsv, &m);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(consumed, producers * each);
    EXPECT_EQ(SEMA_condDestroy(gsv, &c), 0);
}

} // namespace
