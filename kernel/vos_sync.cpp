// OS layer: mutexes and condition variables over pthreads.
//
// The callers keep the OS objects in the sized rooms of kernel/vos.h; the
// asserts below prove the rooms hold this platform's objects. Conditions
// wait on the monotonic clock, so a deadline is not moved by a change of
// the wall clock.
#include "kernel/vos.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

static_assert(sizeof(pthread_mutex_t) <= sizeof(VosMutex), "VosMutex too small");
static_assert(alignof(pthread_mutex_t) <= alignof(VosMutex), "VosMutex misaligned");
static_assert(sizeof(pthread_cond_t) <= sizeof(VosCond), "VosCond too small");
static_assert(alignof(pthread_cond_t) <= alignof(VosCond), "VosCond misaligned");

namespace {

pthread_mutex_t* osOf(VosMutex* m)
{
    return reinterpret_cast<pthread_mutex_t*>(m->room);
}


pthread_cond_t* osOf(VosCond* c)
{
    return reinterpret_cast<pthread_cond_t*>(c->room);
}


// After a lock or try-lock answered r.
int lockAnswer(VosMutex* m, int r)
{
    if (r == 0)
        return 0;
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(osOf(m));
        return VOS_LOCK_ABANDONED;
    }
    if (r == EBUSY)
        return VOS_LOCK_BUSY;
    return -1;
}

} // namespace


int VOS_mutexInit(VosMutex* mutex, int32_t kind)
{
    if (kind != VOS_MUTEX_RECURSIVE)
        return pthread_mutex_init(osOf(mutex), nullptr) == 0 ? 0 : -1;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int r = pthread_mutex_init(osOf(mutex), &attr);
    pthread_mutexattr_destroy(&attr);
    return r == 0 ? 0 : -1;
}


void VOS_mutexDestroy(VosMutex* mutex)
{
    pthread_mutex_destroy(osOf(mutex));
}


int VOS_mutexLock(VosMutex* mutex)
{
    return lockAnswer(mutex, pthread_mutex_lock(osOf(mutex)));
}


int VOS_mutexTryLock(VosMutex* mutex)
{
    return lockAnswer(mutex, pthread_mutex_trylock(osOf(mutex)));
}


int VOS_mutexUnlock(VosMutex* mutex)
{
    return pthread_mutex_unlock(osOf(mutex)) == 0 ? 0 : -1;
}


int VOS_condInit(VosCond* cond)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int r = pthread_cond_init(osOf(cond), &attr);
    pthread_condattr_destroy(&attr);
    return r == 0 ? 0 : -1;
}


void VOS_condDestroy(VosCond* cond)
{
    pthread_cond_destroy(osOf(cond));
}


void VOS_condBroadcast(VosCond* cond)
{
    pthread_cond_broadcast(osOf(cond));
}


int VOS_condWait(VosCond* cond, VosMutex* mutex)
{
    return pthread_cond_wait(osOf(cond), osOf(mutex)) == 0 ? 0 : -1;
}


int VOS_condWaitUntil(VosCond* cond, VosMutex* mutex, uint64_t deadline)
{
    struct timespec at;
    at.tv_sec = (time_t)(deadline / 1000u);
    at.tv_nsec = (long)(deadline % 1000u) * 1000000L;
    int r = pthread_cond_timedwait(osOf(cond), osOf(mutex), &at);
    if (r == ETIMEDOUT)
        return VOS_TIMED_OUT;
    return r == 0 ? 0 : -1;
}


uint64_t VOS_monoMillis(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}
