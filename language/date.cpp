// Dates.
//
// provisional: DT_now answers 0 until dates land. Its caller so far, the
// memory budget's recheck, runs only once a context has a DateContext,
// which nothing makes yet.
#include "language/date.h"
#include "kernel/vos.h"


uint32_t DT_now(GSV*)
{
    return 0;
}


uint32_t DT_ticks(GSV*)
{
    return VOS_ticks();
}
