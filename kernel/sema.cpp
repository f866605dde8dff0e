// Semaphores and mutexes.
// provisional: with threading off every operation answers 0 at once,
// which is all the call gate needs until the thread layer lands.
#include "kernel/sema.h"


int16_t SEMA_post(GSV* gsv, Sema* sema)
{
    (void)gsv;
    (void)sema;
    return TS_OK;
}


int16_t SEMA_wait(GSV* gsv, Sema* sema)
{
    (void)gsv;
    (void)sema;
    return TS_OK;
}


int16_t SEMA_mutexLock(GSV* gsv, Mutex* mutex)
{
    (void)gsv;
    (void)mutex;
    return TS_OK;
}


int16_t SEMA_mutexUnlock(GSV* gsv, Mutex* mutex)
{
    (void)gsv;
    (void)mutex;
    return TS_OK;
}
