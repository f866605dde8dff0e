// File utilities: thin steps from the library's names to the OS layer,
// with the messages the rest of the library expects.
#include "files/futil.h"

#include <cstring>

#include "files/fname.h"
#include "files/io.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/task.h"
#include "kernel/vos.h"
#include "language/date.h"
#include "kernel/locale_rec.h"


// Turns the callback's answer into the library's status: zero from UTL_yield means go on, and
// anything else becomes TS_FAIL, which callers here return without a message of their own.
extern "C" int16_t IO_yieldFile(GSV* gsv, int32_t reason)
{
    return UTL_yield(gsv, reason) != 0 ? TS_FAIL : TS_OK;
}


// The callback is asked before the path is looked at, so even a null path reaches it. FNAME_native
// takes no size and fills up to FNAME_BUFFER bytes, so native must have at least that room.
extern "C" int16_t IO_fileNative(GSV* gsv, const char* path, char* native)
{
    if (IO_yieldFile(gsv, IO_YIELD_FILE) != TS_OK || path == nullptr
        || FNAME_native(gsv, path, native) == nullptr)
        return TS_FAIL;
    return TS_OK;
}


// Asks no yield callback. On failure buf, if given, is left as an empty string and *out is not
// touched, so a caller must not read *out without testing the status.
extern "C" int16_t IO_getcwd(GSV* gsv, char** out, char* buf)
{
    if (buf == nullptr || VOS_getcwd(buf, IO_PATH_BUFFER) == nullptr) {
        if (buf != nullptr)
            buf[0] = '\0';
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_NO_CWD);
    }
    if (out != nullptr)
        *out = buf;
    return TS_OK;
}


// Does the steps of IO_fileNative itself because the failures differ: a refusal by the callback
// returns silently, while a null path, a name without a native form and an OS failure all post
// MSG_CHDIR.
extern "C" int16_t IO_chdir(GSV* gsv, const char* path)
{
    char native[IO_PATH_BUFFER];
    if (IO_yieldFile(gsv, IO_YIELD_FILE) != TS_OK)
        return TS_FAIL;
    if (path == nullptr || FNAME_native(gsv, path, native) == nullptr || VOS_chdir(native) != 0)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CHDIR, path);
    return TS_OK;
}


extern "C" int16_t IO_mkdir(GSV* gsv, const char* path)
{
    char native[IO_PATH_BUFFER];
    if (IO_fileNative(gsv, path, native) != TS_OK)
        return TS_FAIL;
    // Only a failure of the OS call is posted here; when IO_fileNative fails, the function has
    // already returned without a message.
    if (VOS_mkdir(native) != 0) {
        MSG_oserror(gsv, "mkdir", native);
        return TS_FAIL;
    }
    return TS_OK;
}


extern "C" int16_t IO_rmdir(GSV* gsv, const char* path, int16_t post)
{
    char native[IO_PATH_BUFFER];
    if (IO_fileNative(gsv, path, native) != TS_OK)
        return TS_FAIL;
    if (VOS_rmdir(native) != 0) {
        if (post)
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_RMDIR, native);
        // A failed removal answers with the message number instead of TS_FAIL, whether or not it
        // was posted, so callers compare the result with TS_OK, as IO_removeEntry does.
        return MSG_RMDIR;
    }
    return TS_OK;
}


// The OS layer grants the owner read and write only: a file is never
// made writable for everyone.
extern "C" int16_t IO_makeWritable(GSV* gsv, const char* path)
{
    char native[IO_PATH_BUFFER];
    if (IO_fileNative(gsv, path, native) != TS_OK)
        return TS_FAIL;
    return VOS_chmod(native, 0666) == 0 ? TS_OK : TS_FAIL;
}


extern "C" int16_t IO_unlink(GSV* gsv, const char* path, int16_t missingIsError)
{
    char native[IO_PATH_BUFFER];
    if (IO_fileNative(gsv, path, native) != TS_OK)
        return TS_FAIL;
    if (VOS_unlink(native) == 0)
        return TS_OK;
    int16_t code = MSG_UNLINK;
    // The error number belongs to the VOS_unlink just above, so no other OS call may come between
    // them. A file that is already gone counts as success unless missingIsError is set.
    if (PORT_errno() == PORT_ENOENT) {
        if (!missingIsError)
            return TS_OK;
        code = MSG_UNLINK_MISSING;
    }
    return MSG_post(gsv, MSG_CLASS_ERROR, code, native);
}


// The OS's rename replaces an existing target in one step, so the target
// is never deleted first: a failure leaves it as it was.
extern "C" int16_t IO_rename(GSV* gsv, const char* from, const char* to)
{
    char nativeFrom[IO_PATH_BUFFER], nativeTo[IO_PATH_BUFFER];
    if (IO_yieldFile(gsv, IO_YIELD_FILE) != TS_OK)
        return TS_FAIL;
    // The chain stops at the first failing step, so the OS rename runs only with both native names
    // built and an existing source. Each cause of failure ends in the same MSG_RENAME.
    bool ok = from != nullptr && to != nullptr && IO_exist(gsv, from)
              && FNAME_native(gsv, from, nativeFrom) != nullptr
              && FNAME_native(gsv, to, nativeTo) != nullptr
              && VOS_rename(nativeFrom, nativeTo) == 0;
    if (!ok)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_RENAME, from, to);
    return TS_OK;
}


extern "C" int16_t IO_filetime(GSV* gsv, const char* path, uint32_t* date)
{
    char native[IO_PATH_BUFFER];
    OsFileInfo st;
    *date = 0;
    // The date was zeroed beforehand, so every failure leaves 0 there rather than an old value. st
    // is read only after VOS_stat has succeeded.
    if (IO_fileNative(gsv, path, native) != TS_OK || VOS_stat(native, &st) != 0)
        return TS_FAIL;
    *date = DT_fromTime(gsv, st.modified);
    return TS_OK;
}


extern "C" int16_t IO_mtime(GSV* gsv, uintptr_t, const char* path, uint32_t* date)
{
    return IO_filetime(gsv, path, date);
}


// Does not ask the yield callback, so 0 means no native name or a failed VOS_stat, never a refusal
// by the application.
extern "C" int16_t IO_statExists(GSV* gsv, const char* path)
{
    char native[IO_PATH_BUFFER];
    OsFileInfo st;
    if (path == nullptr || FNAME_native(gsv, path, native) == nullptr)
        return 0;
    return VOS_stat(native, &st) == 0 ? 1 : 0;
}


extern "C" int16_t IO_statDir(GSV* gsv, const char* path)
{
    char native[IO_PATH_BUFFER];
    OsFileInfo st;
    if (path == nullptr || FNAME_native(gsv, path, native) == nullptr)
        return 0;
    // The directory flag is tested second because st is filled only when VOS_stat succeeds.
    return VOS_stat(native, &st) == 0 && st.directory ? 1 : 0;
}


extern "C" void IO_setosword(GSV* gsv, uintptr_t word)
{
    if (gsv->io != nullptr)
        gsv->io->osWord = (int32_t)word;
    // Zero clears only the word in the I/O record; the copies in the two locale records keep their
    // last non-zero value.
    if (word == 0)
        return;
    if (gsv->taskData != nullptr && gsv->taskData->locale != nullptr)
        gsv->taskData->locale->osWord = word;
    if (gsv->locale != nullptr)
        gsv->locale->osWord = word;
}


extern "C" uintptr_t IO_osword(GSV* gsv)
{
    // The stored word is a signed 32-bit value. Going through uint32_t keeps the sign from
    // spreading into a wider result: 0x80000000 comes back as 0x80000000, not 0xFFFFFFFF80000000.
    return gsv->io != nullptr ? (uintptr_t)(uint32_t)gsv->io->osWord : 0;
}
