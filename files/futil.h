// File utilities on whole files and directories: the current directory,
// making, removing, deleting, renaming and dating files, and the
// context's file-system word.
//
// Names come in the library's own form and go to the OS layer in the
// operating system's (FNAME_native). Every call that touches the file
// system first asks the application's yield callback (reason 3) and
// gives up with -2 when it answers non-zero.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int16_t {
    IO_E_TMPDIR        = -32184,  // E0-0908: the directory
    IO_E_LISTFILE      = -32185,  // E0-0907: the name
    IO_E_RMDIR         = -32186,  // E0-0906: the native path
    IO_E_CHDIR         = -32188,  // E0-0904: the path
    IO_E_GETCWD        = -32189,  // E0-0903
    IO_E_RENAME        = -32190,  // E0-0902: from, to
    IO_E_MISSING       = -32191,  // E0-0901: the native path
    IO_E_UNLINK        = -32192,  // E0-0900: the native path
    IO_E_ENTRY_UNLINK  = -32180,  // E0-0912: the path
    IO_E_ENTRY_KIND    = -32181,  // E0-0911: the path
    IO_E_ENTRY_RMDIR   = -32182,  // E0-0910: the path
    IO_E_LOCK          = -32256,  // E0-0800: 1, the path
    IO_E_UNLOCK        = -32255,  // E0-0801: (unused), the path
};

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
