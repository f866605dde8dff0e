// The library context's life: start-up, shut-down, exit handlers and the
// application's yield callback.
//
// provisional: UTL_yield alone until the context Part lands.
#pragma once

#include "kernel/base.h"

extern "C" {

int32_t UTL_yield(GSV* gsv, int32_t reason);

}  // extern "C"
