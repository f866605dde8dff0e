// File utilities on whole files and directories: the current directory,
// making, removing, deleting, renaming and dating files, directory scans
// and what is built on them, whole-file locks, temporary names, and the
// context's file-system word.
//
// Names come in the library's own form and go to the OS layer in the
// operating system's (FNAME_native). Every call that touches the file
// system first asks the application's yield callback (reason 3, or 2 for
// a directory listing) and gives up with -2 when it answers non-zero.
//
// Sources: files/futil.cpp (files and directories), futil_scan.cpp
// (scans), futil_lock.cpp (locks), futil_tmp.cpp (temporary names).
#pragma once

#include "files/msgno.h"
#include "kernel/base.h"
#include "kernel/vos.h"

extern "C" {

enum : int32_t {
    IO_PATH_BUFFER = 256,
    IO_YIELD_DIR   = 2,
    IO_YIELD_FILE  = 3,
};

// 0, or -2 when the yield callback asked to give up.
int16_t IO_yieldFile(GSV* gsv, int32_t reason);
// The yield callback asked (reason 3), then the path's native form into
// native (IO_PATH_BUFFER bytes): 0, or -2.
int16_t IO_fileNative(GSV* gsv, const char* path, char* native);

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

// ---------------------------------------------------------------------
// Directory scans: the entries of one directory whose names match a
// wild-card pattern (case-blind), handed out one path at a time.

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

// ---------------------------------------------------------------------
// Whole-file locks held by a context, chained newest first from the
// context's lock list. A lock belongs to the open lock file, so two
// contexts (or two processes) exclude each other, and a path the context
// already holds cannot be taken twice.

struct FileLock {
    FileLock* next;
    OsLock    os;
    int32_t   word;         // always -1
    int32_t   length;       // locked length, 0: the whole file
    char*     path;         // operating-system form, context heap
};

// wait: tries of 100 ms are twice the wait argument; quiet: no message
// for a failure other than a busy lock. 0 or -2.
int16_t IO_lock(GSV* gsv, const char* path, uintptr_t unused, int32_t wait, int16_t quiet);
int16_t IO_unlock(GSV* gsv, const char* path, uintptr_t unused, int32_t wait, int16_t quiet);
// 0 when the path is locked, by this context or by anyone else; -2 when
// it is free or missing, or when the yield callback asked to give up.
int16_t IO_testlock(GSV* gsv, const char* path, uintptr_t unused);

// ---------------------------------------------------------------------
// Temporary names: "t%x%s", a 16-bit stamp in hexadecimal and three
// letters counting from "aaa" to "zzz", after which the stamp is made
// anew; the stamp is the process id times 4, exclusive-or the current
// date, cut to 16 bits. A name only names: a caller that makes the file
// creates it exclusively (O_EXCL, owner only) and asks again when it was
// taken meanwhile, or has IO_tmpcreate do both. Names are built in the
// context's I/O record and stay valid until the next one is made.

enum : int32_t {
    IO_TMPDIR_BUFFER = 256,     // the temporary directory and a name after it
    IO_TMPNAME_ROOM  = 32,      // kept free after a directory for the name
    IO_TMPNAME_ANY   = 17576,   // "aaa" to "zzz"
};

// 0; -2 with -32184 posted when the directory does not exist or leaves
// no room for a name after it.
int16_t     IO_settmpdir(GSV* gsv, const char* directory);
// The temporary directory with its '/', or NULL when none is set.
const char* IO_tmpdir(GSV* gsv);

// A new name, of no existing entry, in the temporary directory, or in
// the current directory when none is set; NULL when none could be made.
char* IO_tmpname(GSV* gsv);
// In the directory of the path (up to its last '/'), else the current one.
char* IO_tmpnameIn(GSV* gsv, const char* path);
// In the directory; IO_tmpname for NULL or "".
char* IO_tmpnameInDir(GSV* gsv, const char* directory);
// As IO_tmpnameInDir, with the file created empty, exclusively and for
// the owner alone, passing over names taken meanwhile.
char* IO_tmpcreate(GSV* gsv, const char* directory);

}  // extern "C"
