// Output streams.
//
// provisional: IO_printf writes nothing until output streams land; the
// heap trace is its only caller so far.
#include "kernel/ostream.h"


int16_t IO_printf(GSV*, int16_t, const char*, ...)
{
    return 0;
}
