// Library context operations: start-up, shut-down and the services of
// the context record itself (kernel/gsv.h).
#pragma once

#include "kernel/base.h"

extern "C" {

// Shuts the context down and ends the process with the code; answers the
// code only when the context is already shutting down.
int UTL_exit(GSV* gsv, int code);

// Asks the application's yield callback; 0 without one.
int UTL_yield(GSV* gsv, int reason);

}
