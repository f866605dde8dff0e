// Shared devices: many open files over a bounded number of real ones.
#pragma once

#include "kernel/base.h"

extern "C" {

// Takes n real file handles out of the budget for use outside the shared
// devices; a negative n gives handles back. 0 or -2.
int16_t VDEV_reserve(GSV* gsv, int n);

// After the OS refused a file for lack of handles: gives one real file
// back and shrinks the budget; 0, or a failure when none can be given.
// provisional: nothing is kept open yet, so nothing can be given back.
int16_t VDEV_shrink(GSV* gsv);

}
