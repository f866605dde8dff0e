// Semaphores, mutexes and conditions.
//
// provisional: only the mutex calls that the hash tables make, doing what
// the layer does while threading is off: nothing, status 0.
#include "kernel/sema.h"


extern "C" int16_t SEMA_mutexCreate(GSV*, Allocator*, Mutex**, uint16_t)
{
    return TS_OK;
}


extern "C" int16_t SEMA_mutexDestroy(GSV*, Mutex*)
{
    return TS_OK;
}


extern "C" int16_t SEMA_mutexLock(GSV*, Mutex*)
{
    return TS_OK;
}


extern "C" int16_t SEMA_mutexUnlock(GSV*, Mutex*)
{
    return TS_OK;
}
