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

int PORT_vinternalError(GSV* gsv, int level, const char* format, const StrArgList* args)
{
    char text[MSG_TEXT_SIZE];
    STR_sprintf(gsv, text, sizeof text, format, args, nullptr, nullptr);
    if (level >= 0 || (gsv && (gsv->flags & GSV_POST_INTERNAL))) {
        MSG_post(gsv, level < 0 ? MSG_CLASS_FATAL : MSG_CLASS_ERROR, MSG_FORMAT,
                 "Internal error: %$1s", (const char*)text);
        return level;
    }
    IO_print(gsv, "Internal error: %s\a\n", (const char*)text);
    return UTL_exit(gsv, level);
}


int PORT_errorCode(GSV* gsv, int code)
{
    return PORT_internalError(gsv, -1, "error %d", code);
}
