// Files by handle and by name.
//
// Every file opens with O_CLOEXEC, and a directory never opens as a file.
// Files opened as temporary are deleted when the last handle this
// process holds on them closes, as the library's callers expect: every
// handle opened here is recorded with the file's identity, so closing
// one of several handles of a temporary file leaves it in place.
// Positions and sizes stay below 2 GB: a seek past that fails.
#include "kernel/vos.h"
#include "kernel/port.h"
#include "kernel/vos_impl.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the layer knows about each handle it opened.
struct OpenFile {
    // Device and inode together identify the file, so two handles match even when they were opened
    // through different paths.
    dev_t dev;
    ino_t ino;
    // False in a slot whose handle was closed or never opened here; dev and ino mean nothing then.
    bool  open;
};

// A temporary file waiting for its last handle to close.
struct DeleteMark {
    dev_t dev;
    ino_t ino;
    char* path;            // absolute
};

// Guards the two tables below with their counts. recordOpen and recordClose take it; growFiles and
// findMark expect it to be held.
pthread_mutex_t filesLock = PTHREAD_MUTEX_INITIALIZER;
OpenFile*       files;     // indexed by handle
int             fileSlots;
// One mark per temporary file, however many handles are open on it. Only the first markCount of
// the markSlots entries are in use, in no particular order.
DeleteMark*     marks;
int             markCount;
int             markSlots;

// Makes files[handle] valid by doubling from 64 slots: handle 200 leads to 256. On failure the old
// table and its size stay as they were. The table never shrinks.
bool growFiles(int handle)
{
    if (handle < fileSlots)
        return true;
    int n = fileSlots ? fileSlots : 64;
    while (n <= handle)
        n *= 2;
    OpenFile* p = static_cast<OpenFile*>(realloc(files, n * sizeof(OpenFile)));
    if (!p)
        return false;
    // realloc leaves the added part undefined; zeroing it marks those slots as not open, which the
    // scan in recordClose relies on.
    memset(p + fileSlots, 0, (n - fileSlots) * sizeof(OpenFile));
    files = p;
    fileSlots = n;
    return true;
}


// The index holds only while the lock is held, since removing a mark moves another one into its
// place.
int findMark(dev_t dev, ino_t ino)
{
    for (int i = 0; i < markCount; i++)
        if (marks[i].dev == dev && marks[i].ino == ino)
            return i;
    return -1;
}


// The path made absolute, so that a later change of directory does not
// send the delete elsewhere.
char* absolutePath(const char* path)
{
    if (path[0] == '/')
        return vosStrdup(path);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return nullptr;
    // Two more for the slash and the terminating zero.
    size_t n = strlen(cwd) + strlen(path) + 2;
    char*  p = static_cast<char*>(malloc(n));
    if (p)
        snprintf(p, n, "%s/%s", cwd, path);
    return p;
}


// Records a handle just opened; a temporary one also marks its file.
bool recordOpen(int handle, const struct stat& st, const char* path, bool temporary)
{
    // Done before the lock is taken, so a failure here leaves both tables untouched.
    char* abs = temporary ? absolutePath(path) : nullptr;
    if (temporary && !abs)
        return false;
    bool ok = false;
    pthread_mutex_lock(&filesLock);
    if (growFiles(handle)) {
        files[handle] = {st.st_dev, st.st_ino, true};
        ok = true;
        // A file already marked keeps its first mark and path; the new absolute path is then freed
        // at the end.
        if (temporary && findMark(st.st_dev, st.st_ino) < 0) {
            ok = false;
            if (markCount == markSlots) {
                int n = markSlots ? markSlots * 2 : 8;
                DeleteMark* p = static_cast<DeleteMark*>(realloc(marks, n * sizeof(DeleteMark)));
                if (p) {
                    marks = p;
                    markSlots = n;
                }
            }
            if (markCount < markSlots) {
                marks[markCount++] = {st.st_dev, st.st_ino, abs};
                // The mark owns the path now; clearing the pointer turns the free below into a
                // no-op.
                abs = nullptr;
                ok = true;
            }
        }
        // Without its mark a temporary file would not be deleted, so the open fails as a whole and
        // the slot is released again.
        if (!ok)
            files[handle].open = false;
    }
    pthread_mutex_unlock(&filesLock);
    free(abs);
    return ok;
}


// Forgets a handle about to close; answers the path to delete when it
// was the last handle of a temporary file (the caller frees it).
char* recordClose(int handle, dev_t* dev, ino_t* ino)
{
    char* doomed = nullptr;
    pthread_mutex_lock(&filesLock);
    if (handle >= 0 && handle < fileSlots && files[handle].open) {
        OpenFile f = files[handle];
        // Cleared before the scan below, which would otherwise find this very handle and take it
        // for another user of the file.
        files[handle].open = false;
        int m = markCount ? findMark(f.dev, f.ino) : -1;
        if (m >= 0) {
            bool others = false;
            // Every recorded handle counts, also one opened without the temporary flag. With
            // handles 5 and 6 on one marked file, closing 5 finds 6 and deletes nothing; closing 6
            // then yields the path.
            for (int i = 0; i < fileSlots && !others; i++)
                others = files[i].open && files[i].dev == f.dev && files[i].ino == f.ino;
            if (!others) {
                doomed = marks[m].path;
                // The last mark fills the gap, and ownership of the path passes to the caller.
                marks[m] = marks[--markCount];
                *dev = f.dev;
                *ino = f.ino;
            }
        }
    }
    pthread_mutex_unlock(&filesLock);
    return doomed;
}


// Read-only is the value 0 and cannot be tested as a bit, so it is what remains. With both other
// bits set, write-only wins.
int accessMode(uint32_t flags)
{
    if (flags & VOS_O_WRONLY)
        return O_WRONLY;
    if (flags & VOS_O_RDWR)
        return O_RDWR;
    return O_RDONLY;
}


// Disposition: the first matching row wins.
int disposition(uint32_t flags)
{
    // Rows with more bits come first, as VOS_O_CREAT alone would match them too. Create, exclusive
    // and truncate together take the first row; a file that must be new has nothing to truncate.
    // VOS_O_EXCL without VOS_O_CREAT matches no row and adds nothing.
    static const struct {
        uint32_t bits;
        int      os;
    } rows[] = {
        {VOS_O_CREAT | VOS_O_EXCL, O_CREAT | O_EXCL},
        {VOS_O_CREAT | VOS_O_TRUNC, O_CREAT | O_TRUNC},
        {VOS_O_CREAT, O_CREAT},
        {VOS_O_TRUNC, O_TRUNC},
    };
    for (const auto& row : rows)
        if ((flags & row.bits) == row.bits)
            return row.os;
    return 0;
}


// Advice only: a refusal is ignored and the open still succeeds. Random wins when both hints are
// given.
void applyHints(int handle, uint32_t flags)
{
    if (flags & VOS_A_RANDOM)
        posix_fadvise(handle, 0, 0, POSIX_FADV_RANDOM);
    else if (flags & VOS_A_SEQUENTIAL)
        posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

} // namespace


// The handle is returned only after the file proved not to be a directory and was recorded,
// because VOS_close decides about deletion from that record. Each failure after the open closes
// the handle again.
int VOS_open(const char* path, uint32_t flags)
{
    if (!path)
        return vosFailCode(PORT_EINVAL);
    int os = accessMode(flags) | disposition(flags) | O_CLOEXEC | O_NOCTTY;
    if (flags & VOS_A_WRITETHROUGH)
        os |= O_DSYNC;
    int h;
    // A signal may interrupt an open that waits, which is no failure of the file. The modes are
    // further reduced by the process umask.
    do
        h = open(path, os, (flags & VOS_O_EXCL) ? 0600 : 0666);
    while (h < 0 && errno == EINTR);
    if (h < 0)
        return errno == EISDIR ? vosFailCode(PORT_EACCES) : vosFail(errno);

    struct stat st;
    if (fstat(h, &st) != 0) {
        int e = errno;
        close(h);
        return vosFail(e);
    }
    // Opening a directory for reading succeeds in the OS, so it is caught here, with the same code
    // that EISDIR gives for writing.
    if (S_ISDIR(st.st_mode)) {
        close(h);
        return vosFailCode(PORT_EACCES);
    }
    bool temporary = (flags & (VOS_O_TEMPORARY | VOS_A_DELETE)) != 0;
    if (!recordOpen(h, st, path, temporary)) {
        // Plain close, as a handle that failed to be recorded has nothing for VOS_close to look
        // up.
        close(h);
        return vosFailCode(PORT_ENOMEM);
    }
    applyHints(h, flags);
    return h;
}


// May deliver fewer bytes than asked for; 0 means end of file when count is above 0.
int32_t VOS_read(int handle, void* buffer, int32_t count)
{
    if (count < 0)
        return vosFailCode(PORT_EINVAL);
    ssize_t n;
    do
        n = read(handle, buffer, (size_t)count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return vosFail(errno);
    return (int32_t)n;
}


// Repeats until all bytes are written or no progress is made, so callers compare the result with
// count to detect a short write.
int32_t VOS_write(int handle, const void* buffer, int32_t count)
{
    if (count < 0)
        return vosFailCode(PORT_EINVAL);
    const char* p = static_cast<const char*>(buffer);
    int32_t     done = 0;
    while (done < count) {
        ssize_t n = write(handle, p + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Bytes already written must be reported: if 60 of 100 went out before the error, the
            // answer is 60 and the error code is not set by this call.
            if (done > 0)
                break;
            return vosFail(errno);
        }
        if (n == 0)
            break;
        done += (int32_t)n;
    }
    return done;
}


int32_t VOS_lseek(int handle, int32_t distance, int origin)
{
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2)
        return vosFailCode(PORT_EINVAL);
    // Needed only for origins 1 and 2. From the start of the file, a 32-bit distance cannot lead
    // past INT32_MAX.
    off_t before = 0;
    if (origin != 0 && (before = lseek(handle, 0, SEEK_CUR)) < 0)
        return vosFail(errno);
    off_t at = lseek(handle, distance, whence[origin]);
    if (at < 0)
        return vosFail(errno);
    // From position 2,147,483,000 a step of 1000 lands at 2,147,484,000, above the limit of
    // 2,147,483,647; the old position is restored so that the failed call moves nothing.
    if (at > INT32_MAX) {
        lseek(handle, before, SEEK_SET);
        return vosFailCode(PORT_EFBIG);
    }
    return (int32_t)at;
}


int VOS_truncate(int handle, int32_t length)
{
    if (length < 0)
        return vosFailCode(PORT_EINVAL);
    // ftruncate leaves the position alone, so it is set first: after success it stands at the new
    // end of the file. The seek has already set the error code when it fails.
    if (VOS_lseek(handle, length, 0) < 0)
        return -1;
    if (ftruncate(handle, length) != 0)
        return vosFail(errno);
    return 0;
}


int VOS_close(int handle)
{
    dev_t dev = 0;
    ino_t ino = 0;
    // The record goes before the handle does. Once closed, the number can be handed to an open on
    // another thread, whose fresh record would then be wiped.
    char* doomed = recordClose(handle, &dev, &ino);
    // A close interrupted by a signal has still released the handle.
    int r = close(handle);
    // Saved because the deletion below makes calls that can change errno.
    int e = errno;
    if (doomed) {
        struct stat st;
        // The path may have been removed or reused since the open; only a file with the recorded
        // identity is deleted.
        if (stat(doomed, &st) == 0 && st.st_dev == dev && st.st_ino == ino)
            unlink(doomed);
        free(doomed);
    }
    if (r != 0 && e != EINTR)
        return vosFail(e);
    return 0;
}


int32_t VOS_fsize(int handle)
{
    struct stat st;
    if (fstat(handle, &st) != 0)
        return vosFail(errno);
    if (st.st_size > INT32_MAX)
        return vosFailCode(PORT_EFBIG);
    return (int32_t)st.st_size;
}


int VOS_fsync(int handle)
{
    int r = fsync(handle);
    // Kept for the answer, as futimens may overwrite errno; its own result is not reported.
    int e = errno;
    // The write time is stamped whether or not the flush worked.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    futimens(handle, times);
    if (r != 0)
        return vosFail(e);
    return 0;
}


// Sets access and write time to now. The file must exist and be writable: nothing is created,
// since the open has no O_CREAT.
int VOS_touch(const char* path)
{
    struct stat st;
    if (!path)
        return vosFailCode(PORT_EINVAL);
    if (stat(path, &st) != 0)
        return vosFail(errno);
    int h = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (h < 0)
        return errno == EISDIR ? vosFailCode(PORT_EACCES) : vosFail(errno);
    int r = futimens(h, nullptr);
    int e = errno;
    close(h);
    if (r != 0)
        return vosFail(e);
    return 0;
}


namespace {

void fileInfoOf(const struct stat& st, OsFileInfo* info)
{
    info->size = (int64_t)st.st_size;
    info->modified = (int64_t)st.st_mtime;
    info->accessed = (int64_t)st.st_atime;
    // Drops the file type bits: 0100644 becomes 0644. The type is reported through directory and
    // link instead.
    info->mode = (uint32_t)(st.st_mode & 07777);
    info->directory = S_ISDIR(st.st_mode) ? 1 : 0;
    info->link = S_ISLNK(st.st_mode) ? 1 : 0;
    info->device = (uint64_t)st.st_dev;
    info->inode = (uint64_t)st.st_ino;
}

} // namespace


int VOS_stat(const char* path, OsFileInfo* info)
{
    struct stat st;
    if (!path || !info)
        return vosFailCode(PORT_EINVAL);
    if (stat(path, &st) != 0)
        return vosFail(errno);
    fileInfoOf(st, info);
    return 0;
}


int VOS_lstat(const char* path, OsFileInfo* info)
{
    struct stat st;
    if (!path || !info)
        return vosFailCode(PORT_EINVAL);
    if (lstat(path, &st) != 0)
        return vosFail(errno);
    fileInfoOf(st, info);
    return 0;
}


// Not entered in the handle table, because the handle is closed again before returning; the plain
// close matches that.
int VOS_createNew(const char* path)
{
    if (!path)
        return vosFailCode(PORT_EINVAL);
    int h;
    do
        h = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    while (h < 0 && errno == EINTR);
    if (h < 0)
        return vosFail(errno);
    close(h);
    return 0;
}


int VOS_fstat(int handle, OsFileInfo* info)
{
    struct stat st;
    if (!info)
        return vosFailCode(PORT_EINVAL);
    if (fstat(handle, &st) != 0)
        return vosFail(errno);
    fileInfoOf(st, info);
    return 0;
}


char* VOS_realpath(const char* path, char* buffer, int32_t size)
{
    if (!path || !buffer || size < 1) {
        vosFailCode(PORT_EINVAL);
        return nullptr;
    }
    // Resolved into memory of its own first, so buffer is untouched when the path fails or is too
    // long.
    char* resolved = realpath(path, nullptr);
    if (!resolved) {
        vosFail(errno);
        return nullptr;
    }
    size_t n = strlen(resolved);
    // The terminating zero must fit too: a size of 10 takes at most 9 characters.
    if (n >= (size_t)size) {
        free(resolved);
        vosFailCode(PORT_ENAMETOOLONG);
        return nullptr;
    }
    memcpy(buffer, resolved, n + 1);
    free(resolved);
    return buffer;
}


int VOS_access(const char* path, int mode)
{
    // Bit 1 asks for execute permission and is masked out, so mode 1 becomes 0, a plain test for
    // existence, and mode 7 becomes 6, read and write.
    if (access(path, mode & ~1) != 0)
        return vosFail(errno);
    return 0;
}


// Affects the whole process. Pending deletes of temporary files are not disturbed, as their marks
// hold absolute paths.
int VOS_chdir(const char* path)
{
    if (chdir(path) != 0)
        return vosFail(errno);
    return 0;
}


// The umask takes its bits from 0777; a mask of 022 gives 0755.
int VOS_mkdir(const char* path)
{
    if (mkdir(path, 0777) != 0)
        return vosFail(errno);
    return 0;
}


int VOS_rmdir(const char* path)
{
    if (rmdir(path) != 0)
        return vosFail(errno);
    return 0;
}


// A mark on the file stays until its last handle closes; VOS_close then finds the path missing, or
// another file there, and deletes nothing.
int VOS_unlink(const char* path)
{
    if (unlink(path) != 0)
        return vosFail(errno);
    return 0;
}


// An existing file at the target name is replaced in one step, as POSIX rename does; names on
// different file systems fail.
int VOS_rename(const char* from, const char* to)
{
    if (rename(from, to) != 0)
        return vosFail(errno);
    return 0;
}


// size counts the terminating zero; a buffer too short fails rather than receiving a cut path.
char* VOS_getcwd(char* buffer, int32_t size)
{
    if (!buffer || size <= 0) {
        vosFailCode(PORT_EINVAL);
        return nullptr;
    }
    if (!getcwd(buffer, (size_t)size)) {
        vosFail(errno);
        return nullptr;
    }
    return buffer;
}


// Answers the previous mask and cannot fail. The mask belongs to the process, so it also shapes
// files other threads create.
int VOS_umask(int mask)
{
    return (int)umask((mode_t)mask);
}


// The mask 0x180 is octal 0600: mode 0644 is applied as 0600 and 0444 as 0400, so group and others
// lose whatever access they had.
int VOS_chmod(const char* path, int mode)
{
    // Only owner read and write carry over, as on the reference platform.
    if (chmod(path, (mode_t)(mode & 0x180)) != 0)
        return vosFail(errno);
    return 0;
}
