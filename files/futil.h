// File utilities on whole files and directories: the current directory,
// making, removing, deleting, renaming and dating files, and the
// context's file-system word.
//
// Names come in the library's own form and go to the OS layer in the
// operating system's (FNAME_native). Every call that touches the file
// system first asks the application's yield callback (reason 3) and
// gives up with -2 when it answers non-zero.
#pragma once

#include "files/msgno.h"
#include "kernel/base.h"

extern "C" {

enum : int32_t {
    IO_PATH_BUFFER = 256,
    IO_YIELD_DIR   = 2,
    IO_YIELD_FILE  = 3,
};

// 0, or -2 when the yield callback asked to give up.
int16_t IO_yieldFile(GSV* gsv, int32_t reason);

// The current directory into buf (IO_PATH_BUFFER bytes), *out = buf.
int16_t IO_getcwd(GSV* gsv, char** out, char* buf);
int16_t IO_chdir(GSV* gsv, const char* path);
// 0, or -2 with the OS error posted as "mkdir".
int16_t IO_mkdir(GSV* gsv, const char* path);
int16_t IO_rmdir(GSV* gsv, const char* path, int16_t post);
// Readable and writable by the owner.
int16_t IO_makeWritable(GSV* gsv, const char* path);
int16_t IO_unlink(GSV* gsv, const char* path, int16_t missingIsError);
// The file takes the new name, replacing a target in one step.
int16_t IO_rename(GSV* gsv, const char* from, const char* to);

// Modification time in seconds since 1904; -2 with 0 when the file cannot
// be examined.
int16_t IO_filetime(GSV* gsv, const char* path, uint32_t* date);
int16_t IO_mtime(GSV* gsv, uintptr_t unused, const char* path, uint32_t* date);
// 1 when the OS can examine the path, else 0.
int16_t IO_statExists(GSV* gsv, const char* path);
// 1 when the OS reports the path (a link followed) as a directory, else 0.
int16_t IO_statDir(GSV* gsv, const char* path);

void      IO_setosword(GSV* gsv, uintptr_t word);
uintptr_t IO_osword(GSV* gsv);

}  // extern "C"
