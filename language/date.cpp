// Dates.
//
// provisional: DT_now answers 0 until dates land. Its caller so far, the
// memory budget's recheck, runs only once a context has a DateContext,
// which nothing makes yet. The date text reader and writer read and
// write nothing.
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


int16_t DATE_import(GSV*, const char*, uint32_t* date)
{
    *date = 0;
    return TS_FAIL;
}


int16_t DATE_export(GSV*, const char*, uint32_t, char* out, int32_t size)
{
    if (size > 0)
        out[0] = '\0';
    return TS_FAIL;
}


const char* DATE_nowText(GSV*)
{
    return nullptr;
}
