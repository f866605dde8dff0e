// The process's id and the wall clock, for the instance stamp of a
// context and for dates.
#include "kernel/vos.h"

#include <time.h>
#include <unistd.h>


int32_t VOS_getpid(void)
{
    return (int32_t)getpid();
}


int64_t VOS_time(void)
{
    return (int64_t)time(nullptr);
}
