// Lock files: exclusive byte-range locks that never wait.
//
// Locks are open-file-description locks, so they belong to the open file
// rather than to the process: two handles of one process conflict as two
// processes do, and closing an unrelated handle of the same file drops
// nothing. A length of 0 means the file's size at that moment, and at
// least one byte, so that an empty file can still be locked.
#include "kernel/vos.h"
#include "kernel/port.h"
#include "kernel/vos_impl.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum : int32_t { ONE_PLATFORM = 1 };

int setRange(OsLock* lock, short type, int32_t offset, int32_t length)
{
    if (!lock || lock->handle < 0)
        return vosFailCode(PORT_EBADF);
    if (offset < 0 || length < 0)
        return vosFailCode(PORT_EINVAL);
    lock->offset = offset;
    if (length == 0) {
        int32_t size = VOS_fsize(lock->handle);
        if (size < 0)
            return -1;
        length = size > 0 ? size : 1;
    }
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    if (fcntl(lock->handle, F_OFD_SETLK, &fl) == 0)
        return 0;
    if (errno == EAGAIN || errno == EACCES)
        return vosFailCode(PORT_EBUSY);        // held through another open
    if (errno == EBADF)
        return vosFailCode(PORT_EACCES);       // lock file not open for writing
    return vosFail(errno);
}

} // namespace


int VOS_lockOpen(OsLock* lock, uint32_t flags, const char* path)
{
    lock->platform = ONE_PLATFORM;
    lock->offset = 0;
    lock->handle = -1;
    lock->path = nullptr;
    if (!path)
        return 0;
    lock->handle = VOS_open(path, flags);
    int e = errno;
    lock->path = vosStrdup(path);
    if (!lock->path) {
        if (lock->handle >= 0)
            VOS_close(lock->handle);
        lock->handle = -1;
        return vosFailCode(PORT_ENOMEM);
    }
    if (lock->handle < 0) {
        errno = e;
        return -1;
    }
    return 0;
}


int VOS_lock(OsLock* lock, int, int32_t offset, int32_t length)
{
    return setRange(lock, F_WRLCK, offset, length);
}


int VOS_unlock(OsLock* lock, int, int32_t offset, int32_t length)
{
    return setRange(lock, F_UNLCK, offset, length);
}


int VOS_lockClose(OsLock* lock)
{
    if (!lock)
        return 0;
    if (lock->handle < 0) {
        // A failed open still kept its path copy: the record owns it.
        free(lock->path);
        lock->path = nullptr;
        return 0;
    }
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;     // start 0, length 0: the whole file
    fcntl(lock->handle, F_OFD_SETLK, &fl);
    VOS_close(lock->handle);
    lock->handle = -1;
    free(lock->path);
    lock->path = nullptr;
    return 0;
}
