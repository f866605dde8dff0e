// Directory listings, volume facts and temporary names.
//
// A missing directory lists as empty rather than failing; "." and ".."
// are handed out like any other entry. Temporary names only name: the
// caller creates the file exclusively.
#include "kernel/vos.h"
#include "kernel/port.h"
#include "kernel/vos_impl.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Shared by all threads of the process; the atomic fetch_add in VOS_tempnam gives two threads
// asking at once different numbers, hence different names.
std::atomic<uint32_t> nameCounter;

// Null and "" answer false without reaching stat, so a candidate that passes here is never empty.
// A symbolic link to a directory counts, as stat follows it.
bool isDirectory(const char* path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}


// Counts as int32: the block size doubles while the counts do not fit.
void fitBlocks(uint64_t blockSize, uint64_t total, uint64_t freeB, uint64_t avail, OsVolume* vol)
{
    // Only total drives the loop; the three counts are halved together so that they stay in one
    // unit. 3,000,000,000 blocks of 4096 bytes become 1,500,000,000 of 8192. The bound on
    // blockSize keeps the doubling itself within int32.
    while (total > INT32_MAX && blockSize <= (uint64_t)INT32_MAX / 2) {
        blockSize *= 2;
        total /= 2;
        freeB /= 2;
        avail /= 2;
    }
    // Catches what the loop could not bring into range once the block size had reached its limit:
    // such a value is reported as INT32_MAX instead of wrapping negative.
    auto clamp = [](uint64_t v) { return v > INT32_MAX ? INT32_MAX : (int32_t)v; };
    vol->blockSize = clamp(blockSize);
    vol->totalBlocks = clamp(total);
    vol->freeBlocks = clamp(freeB);
    vol->availBlocks = clamp(avail);
}

} // namespace


// Returns a listing the caller releases with VOS_closedir, or null with everything allocated so
// far given back. The result is in one of two states: search set and end 0, or search null and end
// 1 for a missing directory.
static OsDir* openListing(const char* path, bool noFollow)
{
    if (!path) {
        vosFailCode(PORT_EINVAL);
        return nullptr;
    }
    OsDir* dir = static_cast<OsDir*>(calloc(1, sizeof(OsDir)));
    if (!dir) {
        vosFailCode(PORT_ENOMEM);
        return nullptr;
    }
    dir->path = vosStrdup(path);
    if (!dir->path) {
        free(dir);
        return nullptr;
    }
    DIR* d = nullptr;
    if (!noFollow) {
        d = opendir(*path ? path : ".");
    } else {
        // O_NOFOLLOW tests only the last part of the path; links earlier in it are still followed.
        // After fdopendir succeeds the descriptor belongs to the DIR and closedir releases it;
        // when it fails, the descriptor must be closed here.
        int h = open(*path ? path : ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (h >= 0 && !(d = fdopendir(h))) {
            // close may overwrite errno, which the test for ENOENT below still needs.
            int e = errno;
            close(h);
            errno = e;
        }
    }
    if (!d) {
        if (errno != ENOENT) {
            int e = errno;
            free(dir->path);
            free(dir);
            vosFail(e);
            return nullptr;
        }
        // With end set at once, VOS_readdir answers null before it can pass the null search to
        // readdir.
        dir->end = 1;
    }
    dir->search = d;
    return dir;
}


OsDir* VOS_opendir(const char* path)
{
    return openListing(path, false);
}


OsDir* VOS_opendirNoFollow(const char* path)
{
    return openListing(path, true);
}


// The entry lives inside dir, so it is valid until the next read or VOS_closedir. End of listing
// and a read error both answer null, and end then stays set.
OsDirEntry* VOS_readdir(OsDir* dir)
{
    if (!dir || dir->end)
        return nullptr;
    struct dirent* e = readdir(static_cast<DIR*>(dir->search));
    if (!e) {
        dir->end = 1;
        return nullptr;
    }
    // The bound leaves room for the terminating zero: at most 259 characters are copied.
    size_t n = strnlen(e->d_name, sizeof dir->entry.name - 1);
    memcpy(dir->entry.name, e->d_name, n);
    dir->entry.name[n] = 0;
    dir->entry.nameLength = (uint16_t)n;
    dir->entry.ordinal = ++dir->ordinal;
    dir->entry.one = 1;
    return &dir->entry;
}


OsDirEntry* VOS_readdir_r(OsDir* dir, void*)
{
    return VOS_readdir(dir);
}


int VOS_closedir(OsDir* dir)
{
    if (!dir)
        return 0;
    if (dir->search)
        closedir(static_cast<DIR*>(dir->search));
    free(dir->path);
    free(dir);
    return 0;
}


int VOS_statfs(const char* path, OsVolume* vol)
{
    struct statvfs s;
    if (!path || !vol)
        return vosFailCode(PORT_EINVAL);
    if (statvfs(path, &s) != 0)
        return vosFail(errno);
    // The block counts of statvfs are in f_frsize units; f_bsize stands in when the file system
    // reports none.
    uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
    vol->flags = (int32_t)s.f_flag;
    fitBlocks(unit, s.f_blocks, s.f_bfree, s.f_bavail, vol);
    vol->spare1 = -1;
    vol->spare2 = -1;
    vol->serial = (int32_t)(uint32_t)s.f_fsid;
    vol->nameMax = (int32_t)s.f_namemax;
    return 0;
}


// Tries TMPDIR, then dir, then P_tmpdir, then the current directory, taking the first that is a
// directory. The name is allocated and passes to the caller.
char* VOS_tempnam(const char* dir, const char* prefix)
{
    // The environment chooses where data goes: not for a privileged process.
    const char* where = secure_getenv("TMPDIR");
    if (!isDirectory(where))
        where = isDirectory(dir) ? dir : (isDirectory(P_tmpdir) ? P_tmpdir : ".");
    if (!prefix)
        prefix = "";
    // The 32 spare characters cover a separator, two 32-bit numbers of up to 8 hex digits, the
    // underscore and the final zero, 19 in all.
    size_t n = strlen(where) + strlen(prefix) + 32;
    char*  name = static_cast<char*>(malloc(n));
    if (!name) {
        vosFailCode(PORT_ENOMEM);
        return nullptr;
    }
    const char* sep = where[strlen(where) - 1] == '/' ? "" : "/";
    for (int tries = 0; tries < 1000; tries++) {
        // Process 4660 with prefix "ts" and counter 0 in /tmp gets /tmp/ts1234_0. The counter
        // moves on even when the name turns out to be taken.
        snprintf(name, n, "%s%s%s%x_%x", where, sep, prefix, (unsigned)getpid(),
                 (unsigned)nameCounter.fetch_add(1));
        // lstat makes a dangling link count as taken. Only ENOENT proves a name free; another
        // error leads to the next try.
        struct stat st;
        if (lstat(name, &st) != 0 && errno == ENOENT)
            return name;
    }
    free(name);
    vosFailCode(PORT_EEXIST);
    return nullptr;
}
