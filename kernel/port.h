// Portability functions of the kernel.
//
// provisional: the internal-error report alone, until the OS layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

int PORT_internalError(GSV* gsv, int level, const char* format, ...);

}  // extern "C"
