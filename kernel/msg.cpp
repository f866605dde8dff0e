// Messages: posting to the context's sink.
//
// provisional: only the pseudo-numbers that carry their own format (-3,
// -5) and the plain "%$1s" of -4 are formatted, with the host's formatter;
// numbered texts, the error stack and the OS-error capture come with the
// message service itself.
#include "kernel/msg.h"
#include "kernel/gsv.h"

#include <cstdarg>
#include <cstdio>

namespace {

// "%$N" positions become the host formatter's "%N$".
void hostFormat(char* out, size_t size, const char* format, va_list ap)
{
    char   f[MSG_TEXT_SIZE];
    size_t j = 0;
    for (size_t i = 0; format[i] && j + 2 < sizeof f; i++) {
        if (format[i] == '%' && format[i + 1] == '$' && format[i + 2] >= '1' && format[i + 2] <= '9') {
            f[j++] = '%';
            f[j++] = format[i + 2];
            f[j++] = '$';
            i += 2;
        } else {
            f[j++] = format[i];
        }
    }
    f[j] = 0;
    vsnprintf(out, size, f, ap);
}

} // namespace


int16_t MSG_post(GSV* gsv, int16_t cls, int number, ...)
{
    if (!gsv || number == 0 || !gsv->msg.sink || !(gsv->classMask & (1 << (cls & 31))))
        return (int16_t)number;
    char    text[MSG_TEXT_SIZE] = "";
    va_list ap;
    va_start(ap, number);
    if (number == -3 || number == -5) {
        const char* format = va_arg(ap, const char*);
        hostFormat(text, sizeof text, format, ap);
    } else if (number == -4) {
        hostFormat(text, sizeof text, "%$1s", ap);
    }
    va_end(ap);
    gsv->msg.sink(gsv, gsv->msg.sinkArg, cls, (int16_t)number, "", text);
    return (int16_t)number;
}


// provisional: a lookup finds no text until the message database is reached.
extern "C" int16_t MSG_lookup(GSV*, int16_t, char* facility, char* group, char* text)
{
    if (facility)
        facility[0] = 0;
    if (group)
        group[0] = 0;
    if (text)
        text[0] = 0;
    return TS_FAIL;
}


// provisional: numbered texts are empty until the message layer lands.
int16_t MSG_sprintf(GSV*, char* out, int16_t, ...)
{
    out[0] = '\0';
    return 0;
}
