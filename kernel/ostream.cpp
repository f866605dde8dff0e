// Output streams.
//
// provisional: stream 1 is standard output, the others standard error;
// installed streams and display charmaps come with the stream layer. The
// formats are the library's, whose "%l" reads 32 bits: the length letter
// is dropped before the C formatter sees them.
#include "kernel/ostream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>


extern "C" int16_t IO_display(GSV*, const char* text, int stream)
{
    FILE*  out = stream == 1 ? stdout : stderr;
    size_t n   = std::strlen(text);
    bool   ok  = std::fwrite(text, 1, n, out) == n;
    std::fflush(out);
    return ok ? TS_OK : TS_FAIL;
}


extern "C" int16_t IO_printf(GSV* gsv, int stream, const char* format, ...)
{
    char   plain[256];
    size_t k = 0;
    bool   inSpec = false;
    for (const char* p = format; *p != '\0' && k + 1 < sizeof plain; ++p) {
        if (inSpec && *p == 'l')
            continue;
        if (*p == '%')
            inSpec = !inSpec;
        else if (inSpec && std::strchr("cdiouxXsp", *p) != nullptr)
            inSpec = false;
        plain[k++] = *p;
    }
    plain[k] = '\0';

    char    text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, plain, ap);
    va_end(ap);
    return IO_display(gsv, text, stream);
}
