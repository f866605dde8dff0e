// System utilities that sit directly on the OS layer: shell commands,
// sleeps, the "nice" and "_free_files" preference hooks and file-name
// helpers.
#pragma once

#include "kernel/base.h"

extern "C" {

// Runs a shell command with n real file handles given up meanwhile
// (negative n: the context's free-files count). 0, or -2 after -32764.
int16_t UTL_system(GSV* gsv, const char* command, int n);
int16_t UTL_setFreeFiles(GSV* gsv, int16_t count);
int16_t UTL_nice(GSV* gsv, const char* value);

// The name with the extension it must have, found on the data path, in
// out (256 bytes): 0, -32754 (other extension) or -32753 (not found).
int16_t UTL_findExt(GSV* gsv, const char* name, const char* ext, char* out);
int16_t UTL_findExtNorm(GSV* gsv, const char* name, const char* ext, char* out);

// A copy of the name in the library's own form on the main heap.
char* UTL_fnameDup(GSV* gsv, const char* name);

// Sleeps, through the thread layer in a multithreaded context, else after
// asking the application's yield callback; the microseconds, or 0 when
// the callback asked to give up.
uint32_t IO_sleep(GSV* gsv, uint32_t microseconds);
uint32_t IO_osSleep(GSV* gsv, uint32_t microseconds);

}
