// File utilities on whole files and directories.
//
// provisional: the temporary directory (copied, '/' appended; it must
// exist), a new temporary name "t%x%s" in it (in the current directory
// when none is set) that no file has yet, valid until the next call, and
// deleting a file (0 when deleted, or missing unless asked; -2 otherwise,
// nothing posted), and a file's modification time in seconds since 1904
// (0, or -2 with 0 when the file cannot be examined).
#pragma once

#include "kernel/base.h"

extern "C" {

int16_t     IO_settmpdir(GSV* gsv, const char* dir);
const char* IO_tmpname(GSV* gsv);
int16_t     IO_unlink(GSV* gsv, const char* path, int16_t missingIsError);
int16_t     IO_filetime(GSV* gsv, const char* path, uint32_t* out);

// provisional: the temporary directory with its '/' (NULL when none is
// set), and renaming a file over any target (-32190 when the source is
// missing or the rename fails, nothing posted).
const char* IO_tmpdir(GSV* gsv);
int16_t     IO_rename(GSV* gsv, const char* from, const char* to);

// provisional: the current directory in buffer (256 bytes) with *out
// pointing at it, 0; -32189 posted and returned when it cannot be read.
int16_t     IO_getcwd(GSV* gsv, char** out, char* buffer);

}  // extern "C"
