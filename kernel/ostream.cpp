// Output streams.
//
// provisional: IO_print writes to the process's standard output with the
// host's formatter, IO_display to standard output or error, until
// installed streams and the library's formatter are built.
#include "kernel/ostream.h"
#include "kernel/vos.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int16_t IO_print(GSV*, const char* format, ...)
{
    char    text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    int32_t n = (int32_t)strlen(text);
    return VOS_write(1, text, n) == n ? TS_OK : TS_FAIL;
}


int16_t IO_display(GSV*, const char* text, int stream)
{
    int32_t n = (int32_t)strlen(text);
    return VOS_write(stream == 1 ? 1 : 2, text, n) == n ? TS_OK : TS_FAIL;
}


int16_t IO_printf(GSV*, int16_t, const char*, ...)
{
    return 0;
}
