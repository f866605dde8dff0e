// Dates: seconds since 1904 in 32 bits; the tick count.
#pragma once

#include "kernel/base.h"

extern "C" {

// provisional: the current date of the context's clock.
uint32_t DT_now(GSV* gsv);

// The operating system's millisecond tick count.
uint32_t DT_ticks(GSV* gsv);

}  // extern "C"
