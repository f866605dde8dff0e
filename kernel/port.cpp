// Portability functions of the kernel.
//
// provisional: an internal-error report that reports nothing, until the
// OS layer lands.
#include "kernel/port.h"


extern "C" int PORT_internalError(GSV*, int level, const char*, ...)
{
    return level;
}
