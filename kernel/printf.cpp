/*
** Formatted printing.
**
** provisional: the run-time's formatter for the common conversions; the
** library's own conversions and multibyte walk come with the formatter.
*/
#include "kernel/printf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>


int32_t STR_snprintf(GSV* /*gsv*/, char* dst, int32_t size, const char* format, ...)
{
    if (size < 1)
        return 0;
    va_list ap;
    va_start(ap, format);
    int r = std::vsnprintf(dst, size_t(size), format, ap);
    va_end(ap);
    if (r < 0)
        return TS_FAIL;
    return int32_t(std::strlen(dst));
}
