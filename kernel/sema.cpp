// Semaphores, mutexes and conditions.
//
// provisional: the mutex operations the memory layer and the heaps take,
// until the threads layer lands. Threading never starts here, so every
// operation answers 0 at once without touching the object.
#include "kernel/sema.h"


int16_t SEMA_mutexInit(GSV*, Mutex*, uint16_t)
{
    return 0;
}


int16_t SEMA_mutexDestroy(GSV*, Mutex*)
{
    return 0;
}


int16_t SEMA_mutexLock(GSV*, Mutex*)
{
    return 0;
}


int16_t SEMA_mutexUnlock(GSV*, Mutex*)
{
    return 0;
}
