// Whole-file locks over the OS layer's lock files.
#include "files/futil.h"

#include <cstring>

#include "files/fname.h"
#include "files/vdev.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/sysutil.h"
#include "kernel/task.h"

namespace {

enum : int32_t {
    kPauseMs = 100,
    kWaitSleep = 1,
};


// Inside a task the pause goes through TASK_wait; with no current task IO_sleep is used, which
// gets the time multiplied by 1000, here 100000.
void lockPause(GSV* gsv)
{
    if (TASK_current(gsv) != nullptr)
        TASK_wait(gsv, kWaitSleep, 0, kPauseMs, nullptr);
    else
        IO_sleep(gsv, kPauseMs * 1000);
}


// Compares the native text byte for byte, so callers must convert the path with FNAME_native
// first, and two spellings with different native texts count as different locks.
FileLock* heldLock(GSV* gsv, const char* native)
{
    for (FileLock* l = gsv->fileLocks; l != nullptr; l = l->next)
        if (std::strcmp(l->path, native) == 0)
            return l;
    return nullptr;
}


// Reads the error number of the last OS call, so it must run straight after a failed VOS_lock. A
// reported deadlock counts as busy and is retried too.
bool lockBusy()
{
    int e = PORT_errno();
    return e == PORT_EBUSY || e == PORT_EDEADLK;
}


// Opens the lock file and locks it whole, retrying a busy lock.
int16_t takeLock(GSV* gsv, OsLock* os, const char* native, int32_t tries, bool* busy)
{
    *busy = false;
    // A failed open leaves *busy false, which lets IO_lock tell it from a lock held elsewhere and
    // post a message.
    if (VOS_lockOpen(os, VOS_O_RDWR, native) != 0)
        return TS_FAIL;
    for (;;) {
        if (VOS_lock(os, 0, 0, 0) == 0)
            return TS_OK;
        *busy = lockBusy();
        // The count is tested before each pause: tries 0 gives one attempt and no pause, tries 6
        // gives up to seven attempts with six pauses between them.
        if (!*busy || tries-- <= 0)
            return TS_FAIL;
        lockPause(gsv);
    }
}

}  // namespace


extern "C" int16_t IO_lock(GSV* gsv, const char* path, uintptr_t, int32_t wait, int16_t quiet)
{
    char native[IO_PATH_BUFFER];
    if (IO_fileNative(gsv, path, native) != TS_OK)
        return TS_FAIL;
    if (heldLock(gsv, native) != nullptr) {
        // Without multithreading a path this context already holds fails at once. Otherwise the
        // holder gets up to 2 * wait pauses to release it, and takeLock below may pause as often
        // again: with wait 3, six and then six more.
        if (gsv->multithreading == 0)
            return TS_FAIL;
        for (int32_t n = 2 * wait; n > 0 && heldLock(gsv, native) != nullptr; n--)
            lockPause(gsv);
    }
    // One handle is reserved before the lock file is opened. On success the reservation stays with
    // the record until IO_unlock gives it back; the failure path returns it here.
    if (VDEV_reserve(gsv, 1) != TS_OK)
        return TS_FAIL;
    FileLock* rec = static_cast<FileLock*>(HEAP_alloc(gsv, gsv->heap0, sizeof(FileLock), 0));
    char* copy = rec != nullptr ? HEAP_strdup(gsv, gsv->heap0, native, 0) : nullptr;
    bool busy = false;
    if (copy != nullptr && takeLock(gsv, &rec->os, native, 2 * wait, &busy) == TS_OK) {
        rec->word = -1;
        rec->length = 0;
        rec->path = copy;
        // The record joins the list only once the lock is held and its fields are set, so heldLock
        // never meets an entry without a path.
        rec->next = gsv->fileLocks;
        gsv->fileLocks = rec;
        return TS_OK;
    }
    if (!busy && !quiet)
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_LOCK, 1, path);
    if (rec != nullptr) {
        // Only a lock file that was opened is closed: a record without its
        // path copy holds no descriptor.
        if (copy != nullptr)
            VOS_lockClose(&rec->os);
        HEAP_free(gsv, gsv->heap0, copy);
        HEAP_free(gsv, gsv->heap0, rec);
    }
    VDEV_reserve(gsv, -1);
    return TS_FAIL;
}


// Asks no yield callback, so a refusal by the application cannot keep a lock from being released.
// Only locks in this context's list can be released.
extern "C" int16_t IO_unlock(GSV* gsv, const char* path, uintptr_t, int32_t wait, int16_t quiet)
{
    char native[IO_PATH_BUFFER];
    if (path == nullptr || FNAME_native(gsv, path, native) == nullptr)
        return TS_FAIL;
    FileLock* rec = heldLock(gsv, native);
    if (rec == nullptr)
        return TS_FAIL;
    // Here wait is the number of pauses itself, not doubled as in IO_lock. When the tries run out,
    // the record stays in the list and the lock still counts as held.
    int32_t tries = wait;
    while (VOS_unlock(&rec->os, 0, 0, rec->length) != 0) {
        if (tries-- <= 0) {
            if (!quiet)
                MSG_post(gsv, MSG_CLASS_ERROR, MSG_UNLOCK, 0, path);
            return TS_FAIL;
        }
        lockPause(gsv);
    }
    // The record is unlinked before it is freed, since the list would otherwise point at released
    // memory. Walking the address of each link handles the first record like the others.
    for (FileLock** at = &gsv->fileLocks; *at != nullptr; at = &(*at)->next)
        if (*at == rec) {
            *at = rec->next;
            break;
        }
    VOS_lockClose(&rec->os);
    VDEV_reserve(gsv, -1);
    HEAP_free(gsv, gsv->heap0, rec->path);
    HEAP_free(gsv, gsv->heap0, rec);
    return TS_OK;
}


extern "C" int16_t IO_testlock(GSV* gsv, const char* path, uintptr_t)
{
    char native[IO_PATH_BUFFER];
    if (IO_fileNative(gsv, path, native) != TS_OK)
        return TS_FAIL;
    // A lock of this context is answered from the list, without opening the file.
    if (heldLock(gsv, native) != nullptr)
        return TS_OK;
    if (!IO_statExists(gsv, path) || VDEV_reserve(gsv, 1) != TS_OK)
        return TS_FAIL;
    // Any failure to take the lock counts as held by someone else.
    OsLock os;
    bool busy = false;
    int16_t r = TS_OK;
    // One attempt without a pause. Getting the lock proves the path was free, so it is released at
    // once and the answer is TS_FAIL; the result holds only for that moment.
    if (takeLock(gsv, &os, native, 0, &busy) == TS_OK) {
        VOS_unlock(&os, 0, 0, 0);
        r = TS_FAIL;
    }
    VOS_lockClose(&os);
    VDEV_reserve(gsv, -1);
    return r;
}
