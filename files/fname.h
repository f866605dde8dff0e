// File names.
//
// provisional: the native form of a name, until the file-name layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

// The name in the operating system's form, in a 256-byte buffer; NULL
// when the name cannot be parsed.
char* FNAME_native(GSV* gsv, const char* text, char* out);

// 1 when the text names a directory, else 0.
//
// provisional: a status test of the text as it is; the file-name layer
// replaces it.
int16_t IO_isdir(GSV* gsv, const char* text);

// The name normalised in place; the text, or NULL when it cannot be
// parsed. The buffer must hold the normalised form.
//
// provisional: "//", "/./" and "dir/../" are folded, nothing else,
// until the file-name layer lands.
char* IO_normpath(GSV* gsv, char* text);

}  // extern "C"
