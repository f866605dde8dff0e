// Dates: seconds since 1904 in 32 bits.
#pragma once

#include "kernel/base.h"

extern "C" {

// provisional: the current date of the context's clock.
uint32_t DT_now(GSV* gsv);

}  // extern "C"
