// Output streams and the context's three standard streams.
//
// provisional: writing to the standard streams alone, until the stream
// layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

int16_t IO_display(GSV* gsv, const char* text, int stream);
int16_t IO_printf(GSV* gsv, int stream, const char* format, ...);

}  // extern "C"
