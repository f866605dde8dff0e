// The process's console: standard output and standard error. Part of the
// OS layer (kernel/vos_con.cpp); the standard streams write here when no
// stream of the application's is installed.
#pragma once

#include "kernel/base.h"

extern "C" {

// Start hook; does nothing.
void    VCON_init(GSV* gsv);
// Standard error when toStderr is non-zero, else standard output. 0, or
// -2 when fewer bytes were written.
int16_t VCON_write(GSV* gsv, const char* bytes, int32_t length, int toStderr);
// One BEL on standard output.
int16_t VCON_bell(GSV* gsv);

}  // extern "C"
