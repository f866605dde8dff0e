// File names.
//
// provisional: the native form of a name, until the file-name layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

// The name in the operating system's form, in a 256-byte buffer; NULL
// when the name cannot be parsed.
char* FNAME_native(GSV* gsv, const char* text, char* out);

// provisional: the directory test and a normaliser that folds "//",
// "/./" and "dir/../" in place; the file-name layer replaces them.
int16_t IO_isdir(GSV* gsv, const char* text);
char*   IO_normpath(GSV* gsv, char* text);

}  // extern "C"
