// Dates and times.
//
// provisional: a tick count that stands still, until the dates layer and
// the OS layer's clock land.
#include "language/dt.h"


extern "C" uint32_t DT_ticks(GSV*)
{
    return 0;
}
