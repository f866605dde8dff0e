// File utilities on whole files and directories.
//
// provisional: the temporary directory (copied, '/' appended; it must
// exist), a new temporary name "t%x%s" in it (in the current directory
// when none is set) that no file has yet, valid until the next call, and
// deleting a file (0 when deleted, or missing unless asked; -2 otherwise,
// nothing posted).
#pragma once

#include "kernel/base.h"

extern "C" {

int16_t     IO_settmpdir(GSV* gsv, const char* dir);
const char* IO_tmpname(GSV* gsv);
int16_t     IO_unlink(GSV* gsv, const char* path, int16_t missingIsError);

// provisional: the current directory in buffer (256 bytes) with *out
// pointing at it, 0; -32189 posted and returned when it cannot be read.
int16_t     IO_getcwd(GSV* gsv, char** out, char* buffer);

}  // extern "C"
