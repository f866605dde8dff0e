// Output streams and the context's three standard streams.
//
// An OSTREAM is a header of three operations followed by its kind's own
// fields: a file stream writes through a channel, a console stream
// gathers text in a 256-byte buffer and hands it to standard stream 1.
// Standard streams 1, 2 and 3 are the GSV's stdStream slots; an empty
// slot writes to the console (stream 1 on standard output, the others on
// standard error). Formatted calls carry their arguments as a counted,
// typed list (kernel/printf.h).
#pragma once

#include "kernel/base.h"
#include "kernel/printf.h"

extern "C" {

struct OSTREAM;

typedef int16_t (*OstreamClose)(GSV* gsv, OSTREAM* stream);
typedef int16_t (*OstreamWrite)(GSV* gsv, OSTREAM* stream, const char* bytes, int32_t length);
typedef int16_t (*OstreamFlush)(GSV* gsv, OSTREAM* stream);

enum : int32_t {
    OSTREAM_KIND_FILE    = 0,
    OSTREAM_KIND_CONSOLE = 1,
    OSTREAM_BUFFER       = 256,   // console text pending
    OSTREAM_PREFIX_SIZE  = 128,
};

// Stream flags; OSTREAM_openFile takes OSTREAM_APPEND and the first two.
enum : uint16_t {
    OSTREAM_APPEND         = 1,
    OSTREAM_FLUSH_LINES    = 2,
    OSTREAM_PREFIX_LINES   = 4,
    OSTREAM_PREFIX_PENDING = 8,   // the next write starts a line
};

// The header every stream begins with; close frees the stream.
struct OSTREAM {
    int32_t      kind;            // OSTREAM_KIND_*
    uint16_t     flags;
    OstreamClose close;
    OstreamWrite write;
    OstreamFlush flush;
    uintptr_t    reserved;
};

int16_t display_string(GSV* gsv, const char* text, int stream);
int16_t IO_display(GSV* gsv, const char* text, int stream);
int16_t IO_puts(GSV* gsv, const char* text);
int16_t IO_vprintf(GSV* gsv, int stream, const char* format, const StrArgList* args);
// Standard streams 1 to 3; other numbers are ignored. A console stream
// writes through standard stream 1, so it is refused there (-2).
int16_t IO_setstream(GSV* gsv, int stream, OSTREAM* os);
void    IO_stdclose(GSV* gsv, void* arg);

// flags: OSTREAM_APPEND, OSTREAM_FLUSH_LINES, OSTREAM_PREFIX_LINES. A NULL
// name gives a console stream.
int16_t OSTREAM_openFile(GSV* gsv, OSTREAM** out, const char* name, int32_t flags);
int16_t OSTREAM_openConsole(GSV* gsv, OSTREAM** out);
int16_t OSTREAM_close(GSV* gsv, OSTREAM* os);
int16_t OSTREAM_write(GSV* gsv, OSTREAM* os, const char* bytes, int32_t length);
int16_t OSTREAM_flush(GSV* gsv, OSTREAM* os);
int16_t OSTREAM_puts(GSV* gsv, OSTREAM* os, const char* text);
int16_t OSTREAM_putText(GSV* gsv, OSTREAM* os, const char* text);
int16_t OSTREAM_vprintf(GSV* gsv, OSTREAM* os, const char* format, const StrArgList* args);
int32_t OSTREAM_fileSize(GSV* gsv, OSTREAM* os);

}  // extern "C"

TS_OFFSET(OSTREAM, kind, 0);
TS_OFFSET(OSTREAM, flags, 4);
TS_OFFSET(OSTREAM, close, 8);
TS_OFFSET(OSTREAM, write, 12);
TS_OFFSET(OSTREAM, flush, 16);
TS_SIZE(OSTREAM, 24);


template <typename... T>
inline int16_t IO_printf(GSV* gsv, int stream, const char* format, const T&... v)
{
    const StrArgPack<T...> pack(v...);
    return IO_vprintf(gsv, stream, format, &pack.list);
}


template <typename... T>
inline int16_t IO_print(GSV* gsv, const char* format, const T&... v)
{
    const StrArgPack<T...> pack(v...);
    return IO_vprintf(gsv, 1, format, &pack.list);
}


template <typename... T>
inline int16_t OSTREAM_printf(GSV* gsv, OSTREAM* os, const char* format, const T&... v)
{
    const StrArgPack<T...> pack(v...);
    return OSTREAM_vprintf(gsv, os, format, &pack.list);
}
