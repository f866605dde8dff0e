// The OS layer: the one place of the library that talks to the operating
// system. Everything above it uses these calls, never the OS itself.
//
// A failing call answers -1 (or NULL) and leaves the library's error code
// (kernel/port.h) in errno; PORT_errno reads it. Nothing here posts a
// message. Handles are file descriptors, -1 meaning none; positions and
// sizes are 32-bit, so files reach at most 2 GB - 1 through this layer.
#pragma once

#include <cstddef>

#include "kernel/base.h"

extern "C" {

// Open flags, in the library's own numbering.
enum : uint32_t {
    VOS_O_RDONLY    = 0x0000,
    VOS_O_WRONLY    = 0x0001,
    VOS_O_RDWR      = 0x0002,
    VOS_O_TEMPORARY = 0x0040,  // deleted when its last handle closes
    VOS_O_CREAT     = 0x0100,
    VOS_O_TRUNC     = 0x0200,
    VOS_O_EXCL      = 0x0400,  // with VOS_O_CREAT: a new file only its owner may read

    // Attribute and hint bits passed through to the OS.
    VOS_A_POSIX         = 0x01000000u,
    VOS_A_BACKUP        = 0x02000000u,
    VOS_A_DELETE        = 0x04000000u,  // same as VOS_O_TEMPORARY
    VOS_A_SEQUENTIAL    = 0x08000000u,
    VOS_A_RANDOM        = 0x10000000u,
    VOS_A_NOBUFFER      = 0x20000000u,
    VOS_A_OVERLAPPED    = 0x40000000u,
    VOS_A_WRITETHROUGH  = 0x80000000u,
};

// The entry a directory listing hands out; overwritten by the next read.
struct OsDirEntry {
    int32_t  one;          // always 1
    int32_t  ordinal;      // counting from 1
    uint16_t nameLength;
    char     name[260];
};

// A directory listing.
struct OsDir {
    void*      search;     // the OS listing, NULL when the directory is missing
    int16_t    ordinal;    // entries handed out so far
    int16_t    end;        // 1: no more entries
    char*      path;       // the directory as given (owned)
    OsDirEntry entry;
};

// A lock file. The range start of the last lock call is kept in offset.
struct OsLock {
    int32_t platform;      // the OS kind; one kind on this platform
    int32_t offset;
    int     handle;        // -1: none
    char*   path;          // owned, NULL: none
};

// System facts; -1 in a word that could not be read.
struct OsMemInfo {
    int32_t processors;
    int32_t pageSize;
    int32_t physTotalKB;
    int32_t physAvailKB;
    int32_t virtTotalKB;
    int32_t virtAvailKB;
};

// Volume facts, filled by VOS_statfs.
struct OsVolume {
    int32_t flags;
    int32_t blockSize;
    int32_t totalBlocks;
    int32_t freeBlocks;
    int32_t availBlocks;
    int32_t spare1;        // always -1
    int32_t spare2;        // always -1
    int32_t serial;
    int32_t nameMax;
};

// File facts, filled by VOS_stat and VOS_fstat; times in seconds since
// 1970.
struct OsFileInfo {
    int64_t  size;
    int64_t  modified;
    int64_t  accessed;
    uint32_t mode;         // permission bits
    int32_t  directory;    // 1 for a directory
    int32_t  link;         // 1 for a symbolic link (from VOS_lstat only)
    uint64_t device;       // with inode, the file's identity
    uint64_t inode;
};

// Room for an OS mutex and an OS condition variable, sized for this
// platform (kernel/vos_sync.cpp checks the fit), so that records above
// the layer hold them without seeing an OS type.
enum : int32_t {
    VOS_MUTEX_WORDS = sizeof(void*) == 4 ? 6 : 5,
    VOS_COND_BYTES  = 48,
};

struct VosMutex {
    uintptr_t room[VOS_MUTEX_WORDS];
};

struct VosCond {
    alignas(8) uint8_t room[VOS_COND_BYTES];
};

// Mutex kinds.
enum : int32_t {
    VOS_MUTEX_PLAIN     = 0,
    VOS_MUTEX_RECURSIVE = 1,   // recursive and robust: an owner that ends abandons it
};

// Lock answers besides 0 and -1.
enum : int32_t {
    VOS_LOCK_ABANDONED = 1,    // taken over from an owner that ended
    VOS_LOCK_BUSY      = 2,    // try-lock only: held by another thread
    VOS_TIMED_OUT      = 3,    // a timed wait's deadline passed
};

// A thread's body.
typedef void* (*VosThreadFn)(void* arg);

// Process times in 100-nanosecond units.
struct OsTimes {
    uint64_t user;
    uint64_t kernel;
    int32_t  availPages;
    int32_t  one;          // always 1
    int32_t  zero;         // always 0
};

// Files by handle.
int     VOS_open(const char* path, uint32_t flags);
int32_t VOS_read(int handle, void* buffer, int32_t count);
int32_t VOS_write(int handle, const void* buffer, int32_t count);
int32_t VOS_lseek(int handle, int32_t distance, int origin);
int     VOS_truncate(int handle, int32_t length);
int     VOS_close(int handle);
int32_t VOS_fsize(int handle);
int     VOS_fsync(int handle);

// Files by name.
int   VOS_touch(const char* path);
int   VOS_stat(const char* path, OsFileInfo* info);
int   VOS_fstat(int handle, OsFileInfo* info);
int   VOS_access(const char* path, int mode);
int   VOS_chdir(const char* path);
int   VOS_mkdir(const char* path);
int   VOS_rmdir(const char* path);
int   VOS_unlink(const char* path);
int   VOS_rename(const char* from, const char* to);
char* VOS_getcwd(char* buffer, int32_t size);
// The absolute path with every link, "." and ".." resolved, in buffer;
// NULL when the path does not exist or the result does not fit.
char* VOS_realpath(const char* path, char* buffer, int32_t size);
int   VOS_umask(int mask);
int   VOS_chmod(const char* path, int mode);
char* VOS_tempnam(const char* dir, const char* prefix);

// Directories and volumes.
OsDir*      VOS_opendir(const char* path);
// As VOS_opendir, but a path whose last part is a symbolic link fails.
OsDir*      VOS_opendirNoFollow(const char* path);
OsDirEntry* VOS_readdir(OsDir* dir);
OsDirEntry* VOS_readdir_r(OsDir* dir, void* unused);
int         VOS_closedir(OsDir* dir);
int         VOS_statfs(const char* path, OsVolume* vol);

// Lock files. A lock is exclusive, never waits, and belongs to the open
// file: closing another handle of the same file leaves it in place. The
// lock file must be opened for writing.
int VOS_lockOpen(OsLock* lock, uint32_t flags, const char* path);
int VOS_lock(OsLock* lock, int mode, int32_t offset, int32_t length);
int VOS_unlock(OsLock* lock, int mode, int32_t offset, int32_t length);
int VOS_lockClose(OsLock* lock);

// Names that must not be followed or taken twice. VOS_lstat reports a
// symbolic link itself; VOS_createNew makes an empty file only where no
// entry of the name exists (a link included), readable and writable by
// the owner alone, and closes it: 0, or -1 with PORT_EEXIST when taken.
int VOS_lstat(const char* path, OsFileInfo* info);
int VOS_createNew(const char* path);

// Loadable modules.
void*       VOS_dlopen(const char* file);
void*       VOS_dlsym(void* module, const char* name);
int         VOS_dlclose(void* module);
const char* VOS_dlerror(void);

// The run-time library heap.
void* VOS_malloc(size_t size);
void* VOS_calloc(size_t count, size_t size);
void* VOS_realloc(void* p, size_t size);
void  VOS_free(void* p);

// System facts and the process.
int     VOS_usleep(uint32_t microseconds);
int     VOS_meminfo(OsMemInfo* info);
int32_t VOS_pagesize(void);
// How many files the process may hold open (its soft limit), at most
// INT32_MAX; -1 when it cannot be read.
int32_t VOS_maxFiles(void);
int     VOS_times(OsTimes* times);

// The value of an environment variable, or NULL (none for a program
// running with raised privileges).
const char* VOS_getenv(const char* name);

// Milliseconds of the monotonic clock, cut to 32 bits so that it wraps.
uint32_t VOS_ticks(void);
int     VOS_system(const char* command);
[[noreturn]] void VOS_exit(int code);
int     VOS_init(void);
int32_t VOS_getpid(void);
// The current time in seconds since 1970 (UTC).
int64_t VOS_time(void);

// Mutexes and condition variables (kernel/vos_sync.cpp). Conditions run
// on the monotonic clock; a deadline is a VOS_monoMillis value.
int      VOS_mutexInit(VosMutex* mutex, int32_t kind);
void     VOS_mutexDestroy(VosMutex* mutex);
int      VOS_mutexLock(VosMutex* mutex);
int      VOS_mutexTryLock(VosMutex* mutex);
int      VOS_mutexUnlock(VosMutex* mutex);
int      VOS_condInit(VosCond* cond);
void     VOS_condDestroy(VosCond* cond);
void     VOS_condBroadcast(VosCond* cond);
int      VOS_condWait(VosCond* cond, VosMutex* mutex);
int      VOS_condWaitUntil(VosCond* cond, VosMutex* mutex, uint64_t deadline);
// Milliseconds of the monotonic clock, not cut.
uint64_t VOS_monoMillis(void);

// Threads (kernel/vos_thread.cpp). A started thread is detached; handle
// receives its OS handle. Priorities are nice values, applied best-effort.
int       VOS_threadStart(VosThreadFn fn, void* arg, uintptr_t* handle);
uintptr_t VOS_threadSelf(void);
int32_t   VOS_threadId(void);
void      VOS_yield(void);
void      VOS_sleep(uint32_t milliseconds);
int32_t   VOS_niceGet(void);
void      VOS_niceSet(int32_t threadId, int32_t nice);

// Process calls the library never makes: errno PORT_ENOSYS and -1.
int VOS_fork(void);
int VOS_kill(int pid, int signal);
int VOS_waitpid(int pid, int* status, int options);

}

extern "C" {

// How names look to the OS. The library hands the OS layer names that
// FNAME_native made in this form: '/' on this platform; the Windows form
// ('\' separators, "\\server") is there for tests of the export.
enum : int {
    VOS_FORM_POSIX   = 0,
    VOS_FORM_WINDOWS = 1,
};
int VOS_nameForm(void);
int VOS_setNameForm(int form);           // the previous form

// Drives and servers mapped onto local directories. A name with an
// unmapped drive reaches the OS unchanged; one with an unmapped server is
// refused. root NULL removes a mapping; -1 when the table is full or a
// text too long. VOS_rootOf: 1 with the root in out, 0 when unmapped, -1
// when out is too small.
enum : int {
    VOS_ROOT_DRIVE  = 1,
    VOS_ROOT_SERVER = 2,
};
int VOS_mapRoot(int kind, const char* name, const char* root);
int VOS_rootOf(int kind, const char* name, char* out, int32_t size);

// The real path of the running executable; its length, or -1 when it
// cannot be read or does not fit.
int32_t VOS_exePath(char* out, int32_t size);

}
