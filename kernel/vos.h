// The OS portability layer.
//
// provisional: the environment lookup and the file-name copy that the
// option parser needs, until the layer lands.
#pragma once

#include "kernel/base.h"

extern "C" {

const char* VOS_getenv(const char* name);

// A copy of the name in the library's form ('/' separators) on the
// context's main heap.
char* UTL_fnameDup(GSV* gsv, const char* name);

}  // extern "C"
