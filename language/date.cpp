// Dates.
//
// provisional: DT_now is the current time as a date, straight from the
// clock in UTC; DATE_initContext makes the record with zone offset 0;
// there is no current-time text yet. The dates service replaces them.
// The date text reader and writer read and write nothing.
#include "language/date.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/vos.h"

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
const int64_t kEpoch1904 = 2082844800;

}  // namespace


uint32_t DT_now(GSV*)
{
    return (uint32_t)(VOS_time() + kEpoch1904);
}


uint32_t DT_fromTime(GSV*, int64_t time)
{
    return (uint32_t)(time + kEpoch1904);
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


int16_t DATE_initContext(GSV* gsv)
{
    gsv->dates = static_cast<DateContext*>(HEAP0_stateBlock(gsv, gsv->dates, sizeof(DateContext)));
    return gsv->dates ? TS_OK : TS_FAIL;
}
