// Dates and times.
//
// provisional: the tick count alone, until the dates layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

// The operating system's millisecond tick count.
uint32_t DT_ticks(GSV* gsv);

}  // extern "C"
