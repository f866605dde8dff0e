// OS layer: threads, their ids and priorities, sleeping and yielding.
//
// Threads are detached pthreads; the library waits for them through its
// own records, never by joining. Priorities are nice values of the one
// thread, applied best-effort: raising one needs rights a process may lack.
#include "kernel/vos.h"
#include "kernel/vos_jump.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>


int VOS_threadStart(VosThreadFn fn, void* arg, uintptr_t* handle)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int r = pthread_create(&t, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    if (r != 0)
        return -1;
    if (handle)
        *handle = (uintptr_t)t;
    return 0;
}


uintptr_t VOS_threadSelf(void)
{
    return (uintptr_t)pthread_self();
}


int32_t VOS_threadId(void)
{
    return (int32_t)gettid();
}


void VOS_yield(void)
{
    sched_yield();
}


void VOS_sleep(uint32_t milliseconds)
{
    struct timespec left = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}


int32_t VOS_niceGet(void)
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    return (nice == -1 && errno) ? 0 : nice;
}


void VOS_niceSet(int32_t threadId, int32_t nice)
{
    setpriority(PRIO_PROCESS, (id_t)threadId, nice);
}


void VOS_longJump(VosJumpBuf buf, int value)
{
    siglongjmp(buf, value);
}
