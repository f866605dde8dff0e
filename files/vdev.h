// Shared devices: many open files over a bounded number of real ones.
#pragma once

#include "kernel/base.h"

extern "C" {

// Takes n real file handles out of the budget for use outside the shared
// devices; a negative n gives handles back. 0 or -2.
int16_t VDEV_reserve(GSV* gsv, int n);

}
