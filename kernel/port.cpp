// Portability functions.
//
// provisional: the internal-error report until the OS layer lands. The
// text is formatted with the C library's formatter (the heap's and the
// memory layer's formats need nothing more) and posted as pseudo-message
// -3; a fatal level without bit 0 of the flags ends the process.
#include "kernel/port.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/vos.h"


int PORT_internalError(GSV* gsv, int level, const char* format, ...)
{
    char text[MSG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (level >= 0 || (gsv->flags & GSV_POST_INTERNAL)) {
        MSG_post(gsv, level < 0 ? MSG_CLASS_FATAL : MSG_CLASS_ERROR, -3,
                 "Internal error: %$1s", text);
        return level;
    }
    VOS_exit(level);
}
