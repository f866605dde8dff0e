// Dates and times.
//
// provisional: the tick count alone, until the dates layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

// The operating system's millisecond tick count.
uint32_t DT_ticks(GSV* gsv);

// provisional: the current time as "$Dy $Mon $dd $hh24:$mi:$ss $yyyy" in
// the context's DateContext, NULL without one (so far always).
const char* DATE_nowText(GSV* gsv);

}  // extern "C"
