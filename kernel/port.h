// Portability functions: the internal-error report.
#pragma once

#include "kernel/base.h"

extern "C" {

// provisional: internal faults. A negative level ends the process unless
// bit 0 of the context's flags asks for a posted message; other levels
// are posted as errors. The level comes back to the caller.
int PORT_internalError(GSV* gsv, int level, const char* format, ...);

}  // extern "C"
