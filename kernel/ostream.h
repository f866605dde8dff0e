// Output streams: the three standard streams of a context.
#pragma once

#include "kernel/base.h"

extern "C" {

// provisional: writes the text on standard stream 1 (standard output) or
// 2 and 3 (standard error); installed streams and the display charmap
// come with the stream layer.
int16_t IO_display(GSV* gsv, const char* text, int stream);

// Formats into 256 bytes and writes the text on standard stream 1.
int16_t IO_print(GSV* gsv, const char* format, ...);

// provisional: formatted output on a standard stream (1, 2, 3).
int16_t IO_printf(GSV* gsv, int16_t stream, const char* format, ...);

}
