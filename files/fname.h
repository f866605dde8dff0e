// File names.
//
// provisional: the native form of a name, until the file-name layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

// The name in the operating system's form, in a 256-byte buffer; NULL
// when the name cannot be parsed.
char* FNAME_native(GSV* gsv, const char* text, char* out);

}  // extern "C"

extern "C" {

// The name normalised in place; the text, or NULL when it cannot be
// parsed. The buffer must hold the normalised form.
//
// provisional: the name is left as it is, until the file-name layer
// lands.
char* IO_normpath(GSV* gsv, char* text);

}  // extern "C"
