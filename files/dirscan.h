// Directory scans: the entries of one directory whose names match a
// wild-card pattern, handed out one path at a time, and the operations
// built on them (removing matching files or a whole tree, an existence
// test that respects letter case).
#pragma once

#include "kernel/base.h"

struct OsDir;

extern "C" {

enum : int32_t {
    IO_SCAN_DIRS     = 0x001,   // directories are handed out too
    IO_SCAN_NOFOLLOW = 0x100,   // the directory itself must not be a link
};

// Flags word of IO_removeEntry.
enum : int32_t {
    IO_RM_POST    = 1,          // post messages
    IO_RM_DESCEND = 2,          // descend into directories
    IO_RM_FAILED  = 4,          // set when anything failed
};

// One listing. It holds one real file handle of the shared-device budget
// while it is open.
struct DirScan {
    OsDir*  listing;
    char*   directory;
    char*   pattern;
    int32_t flags;
};

// Called for each entry of IO_scanDir; a negative answer stops the scan.
typedef int16_t (*DirScanFn)(GSV* gsv, void* arg, const char* path, DirScan* scan);

int16_t IO_opendir(GSV* gsv, DirScan** out, const char* directory, const char* pattern,
                   int32_t flags);
// The next matching entry as "directory/name" in out (256 bytes): 0, -1
// at the end (out empty), -2 on failure.
int16_t IO_readdir(GSV* gsv, DirScan* scan, char* out);
int16_t IO_closedir(GSV* gsv, DirScan* scan);

// The last callback answer when the scan ran to its end or was stopped
// by the callback; -2 when it could not be made.
int16_t IO_scanDir(GSV* gsv, const char* directory, const char* pattern, int32_t flags,
                   DirScanFn callback, void* arg);

// Deletes, without messages, every file of the directory whose full path
// matches the pattern (NULL: every file): 0, or -2.
int16_t IO_removeMatching(GSV* gsv, const char* directory, const char* pattern);
int16_t IO_removeAll(GSV* gsv, const char* directory);

// The IO_scanDir callback that removes a tree; arg is the address of an
// int32_t flags word (IO_RM_*). A symbolic link is removed as a link and
// never followed. Always 0, so the scan goes on.
int16_t IO_removeEntry(GSV* gsv, void* flags, const char* path, DirScan* scan);

// 1 when the path's directory holds an entry whose path equals the path
// byte for byte, else 0.
int16_t IO_existsExact(GSV* gsv, const char* path);

}  // extern "C"
