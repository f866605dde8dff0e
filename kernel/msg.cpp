// Messages.
//
// provisional: posting seams until the message layer lands. A post reaches
// the context's sink when its class is enabled, as the real one does; the
// texts of numbered messages live in the message database, so they arrive
// empty here, and the pseudo-numbers -3, -4 and -5 carry their own text,
// formatted with the C library's formatter in place of STR_sprintf.
#include "kernel/msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/gsv.h"

namespace {

// "%$1s" and the like, with the positions dropped: every caller here
// passes its arguments in order.
void plainFormat(char* out, size_t size, const char* format)
{
    size_t n = 0;
    for (const char* p = format; *p && n + 1 < size; p++) {
        out[n++] = *p;
        if (*p == '%' && p[1] == '$' && p[2] >= '0' && p[2] <= '9')
            p += 2;
    }
    out[n] = '\0';
}

}  // namespace


int16_t MSG_post(GSV* gsv, int16_t cls, int16_t number, ...)
{
    if (number == 0 || !gsv->msg.sink || !(gsv->classMask & (1 << (cls & 31))))
        return number;
    char text[MSG_TEXT_SIZE] = "";
    va_list args;
    va_start(args, number);
    if (number == -3 || number == -4 || number == -5) {
        const char* first = va_arg(args, const char*);
        if (number == -4) {
            std::snprintf(text, sizeof text, "%s", first);
        } else {
            char format[MSG_TEXT_SIZE];
            plainFormat(format, sizeof format, first);
            std::vsnprintf(text, sizeof text, format, args);
        }
    }
    va_end(args);
    gsv->msg.sink(gsv, gsv->msg.sinkArg, cls, number, "", text);
    return number;
}


int16_t MSG_sprintf(GSV*, char* out, int16_t, ...)
{
    out[0] = '\0';
    return 0;
}
