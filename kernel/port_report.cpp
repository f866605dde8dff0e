// The internal-error report.
//
// A fault of the library itself, not of its input: posted as a message
// when the level is 0 or more or the context asks for it (flag bit 0),
// else printed on standard stream 1 before the process ends.
#include "kernel/port.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"

#include <cstdarg>
#include <cstdio>

int PORT_internalError(GSV* gsv, int level, const char* format, ...)
{
    char    text[256];
    va_list ap;
    va_start(ap, format);
    // provisional: the host's formatter until STR_sprintf is built; the
    // reports in use take only %s and %d.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (level >= 0 || (gsv && (gsv->flags & GSV_POST_INTERNAL))) {
        MSG_post(gsv, level < 0 ? MSG_CLASS_FATAL : MSG_CLASS_ERROR, -3, "Internal error: %$1s", text);
        return level;
    }
    IO_print(gsv, "Internal error: %s\a\n", text);
    return UTL_exit(gsv, level);
}


int PORT_errorCode(GSV* gsv, int code)
{
    return PORT_internalError(gsv, -1, "error %d", code);
}
