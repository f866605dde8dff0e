// Library context operations: start-up, shut-down and the services of
// the context record itself (kernel/gsv.h).
#pragma once

#include "kernel/base.h"

extern "C" {

// Shuts the context down and ends the process with the code; answers the
// code only when the context is already shutting down.
int UTL_exit(GSV* gsv, int code);

// A context made by this copy of the library: tag GSV_TAG and the
// library's instance stamp. provisional: the tag alone until start-up
// makes the stamp.
int UTL_isGenuine(const GSV* gsv);

// Asks the application's yield callback; 0 without one.
int UTL_yield(GSV* gsv, int reason);

}
