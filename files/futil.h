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

// provisional: the temporary directory with its '/' (NULL when none is
// set), and renaming a file over any target (-32190 when the source is
// missing or the rename fails, nothing posted).
const char* IO_tmpdir(GSV* gsv);
int16_t     IO_rename(GSV* gsv, const char* from, const char* to);

}  // extern "C"
