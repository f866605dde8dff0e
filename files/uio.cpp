// Plain files: the "UIO" class over its table of OS callbacks.
//
// A handle keeps only the low 16 bits of the OS descriptor, so a
// descriptor that does not fit is given back at once and reported as
// "no file handle left": the open then asks the shared devices for a
// handle and retries, instead of handing out a handle that names another
// file. Every failed OS call comes back as a negative result with a
// message naming the class and the call; a short write is reported as
// well, with the bytes that did reach the file.
#include "files/uio.h"

#include <atomic>
#include <cstring>

#include "files/fname.h"
#include "files/io.h"
#include "files/msgno.h"
#include "files/vdev.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/vos.h"

namespace {

enum : int32_t {
    YIELD_FILE_CALL = 1,
    OPEN_RETRIES    = 4,
    MAX_FILES_DEFAULT = 16384,
    MAX_FILES_UNKNOWN = 128,
    NATIVE_SIZE     = 256,
};

const char kModeLetters[] = "RUC?";
const char kWhenceLetters[] = "SCE?";

// OS open flags by access mode.
const uint32_t kModeFlags[4] = {
    VOS_O_RDONLY,
    VOS_O_RDWR | VOS_O_CREAT,
    VOS_O_RDWR | VOS_O_CREAT | VOS_O_TRUNC,
    VOS_O_RDONLY,
};

const UioOsCalls kBuiltin = {
    UIO_osOpen, UIO_osClose, UIO_osRead, UIO_osWrite, UIO_osSeek, nullptr, UIO_osSync,
};


const UioOsCalls& osOf(const VctClass* cls)
{
    return reinterpret_cast<const UioClassRecord*>(cls)->os;
}


int fdOf(VctHandle h)
{
    return (int)(h & VCT_H_DESCRIPTOR);
}


int32_t descriptorArg(VctHandle h)
{
    return (int32_t)(h & VCT_H_DESCRIPTOR);
}


bool stopped(GSV* gsv)
{
    return gsv->yield != nullptr && UTL_yield(gsv, YIELD_FILE_CALL) != 0;
}


char whenceLetter(int32_t whence)
{
    return kWhenceLetters[whence >= 0 && whence <= 2 ? whence : 3];
}


int32_t postedSeek(GSV* gsv, const UioOsCalls& os, VctHandle h, int32_t offset,
                   int32_t whence)
{
    int32_t r = os.seek(gsv, fdOf(h), offset, whence);
    if (r < 0)
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_UIO_SEEK, UioClass.vct.name, descriptorArg(h), offset,
                 whenceLetter(whence));
    return r;
}


// One OS open; a descriptor that a handle cannot hold is given back.
int openOnce(GSV* gsv, const UioOsCalls& os, const char* name, uint16_t access)
{
    int fd = os.open(gsv, name, access);
    if (fd >= 0 && (uint32_t)fd > VCT_H_DESCRIPTOR) {
        os.close(gsv, fd);
        PORT_setOsError(PORT_EMFILE);
        return UIO_NO_HANDLES;
    }
    return fd;
}


// The OS open with retries while the process is out of file handles and
// the shared devices can give one back.
int openWithRetries(GSV* gsv, const UioOsCalls& os, const char* name, uint16_t access)
{
    int fd = openOnce(gsv, os, name, access);
    for (int32_t i = 0; i < OPEN_RETRIES && fd == UIO_NO_HANDLES; i++) {
        if (VDEV_shrink(gsv) != TS_OK)
            break;
        fd = openOnce(gsv, os, name, access);
    }
    return fd;
}


std::atomic<int32_t> processMaxFiles{0};


// A positioned transfer first seeks; a seek that fails, or lands
// elsewhere, is a failure and never a transfer of 0 bytes.
int32_t seekTo(int fd, int32_t offset)
{
    int32_t at = VOS_lseek(fd, offset, 0);
    if (at >= 0 && at != offset) {
        PORT_setOsError(PORT_EIO);
        return -1;
    }
    return at;
}

}  // namespace


UioClassRecord UioClass = {
    {
        "UIO",
        UIO_open,
        UIO_close,
        UIO_read,
        UIO_write,
        UIO_read,
        UIO_write,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        UIO_size,
        nullptr,
        UIO_seek,
        nullptr,
        UIO_sync,
        nullptr,
        UIO_touch,
    },
    2,
    kBuiltin,
    0,
};


UioOsCalls UIO_setOsCalls(const UioOsCalls* calls)
{
    UioOsCalls was = UioClass.os;
    UioClass.os = calls != nullptr ? *calls : kBuiltin;
    return was;
}


const UioOsCalls* UIO_builtinOsCalls(void)
{
    return &kBuiltin;
}


// ---- the OS callbacks ----

int UIO_osOpen(GSV* gsv, const char* name, uint16_t access)
{
    uint32_t flags = kModeFlags[access & VCT_ACCESS_MODE];
    if (access & VCT_ACCESS_EXCL)
        flags |= VOS_O_EXCL;
    if (gsv->io != nullptr)
        flags |= (uint32_t)gsv->io->osWord;
    // A name is never cut to fit the native buffer.
    char native[NATIVE_SIZE];
    if (std::strlen(name) >= NATIVE_SIZE) {
        PORT_setOsError(PORT_ENAMETOOLONG);
        return TS_FAIL;
    }
    if (FNAME_native(gsv, name, native) == nullptr)
        return TS_FAIL;
    int fd = VOS_open(native, flags);
    if (fd < 0) {
        int e = PORT_errno();
        return e == PORT_ENFILE || e == PORT_EMFILE ? (int)UIO_NO_HANDLES : (int)TS_FAIL;
    }
    return fd;
}


int UIO_osClose(GSV*, int fd)
{
    return VOS_close(fd);
}


int32_t UIO_osRead(GSV*, int fd, void* buffer, int32_t length, int32_t offset)
{
    if (offset >= 0 && seekTo(fd, offset) < 0)
        return -1;
    return VOS_read(fd, buffer, length);
}


int32_t UIO_osWrite(GSV*, int fd, const void* buffer, int32_t length, int32_t offset)
{
    if (offset >= 0 && seekTo(fd, offset) < 0)
        return -1;
    return VOS_write(fd, buffer, length);
}


int32_t UIO_osSeek(GSV*, int fd, int32_t offset, int32_t whence)
{
    return VOS_lseek(fd, offset, whence);
}


int UIO_osSync(GSV*, int fd)
{
    return VOS_fsync(fd);
}


// ---- class operations ----

int16_t UIO_open(GSV* gsv, const VctClass* cls, int32_t device, VctHandle* out,
                 const char* name, uint16_t access, uint16_t, const VctOption* options)
{
    *out = 0;
    if (stopped(gsv))
        return TS_FAIL;
    if ((access & VCT_ACCESS_MODE) == VCT_ACCESS_READ)
        access &= (uint16_t)~0x0008;
    const UioOsCalls& os = osOf(cls);
    int fd = openWithRetries(gsv, os, name, access);
    bool opened = fd >= 0;
    if (!opened && !(access & VCT_ACCESS_QUIET))
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_UIO_OPEN, cls->name, name,
                 kModeLetters[access & VCT_ACCESS_MODE]);
    VctHandle h = ((uint32_t)device << VCT_H_DEVICE_SHIFT) | ((uint32_t)fd & VCT_H_DESCRIPTOR);
    int32_t at = VCT_findOption(options, VCT_OPTION_POSITION);
    if (opened && at >= 0 && options[at].value != 0
        && postedSeek(gsv, os, h, options[at].value, 0) < 0)
        opened = false;
    VctState* s = gsv->vct;
    if (!opened) {
        if (s != nullptr)
            s->uioFailedOpens++;
        if (fd >= 0)
            os.close(gsv, fd);
        return TS_FAIL;
    }
    if (s != nullptr)
        s->uioOpens++;
    *out = h;
    return TS_OK;
}


int16_t UIO_close(GSV* gsv, const VctClass* cls, VctHandle h)
{
    if (stopped(gsv))
        return TS_FAIL;
    if (osOf(cls).close(gsv, fdOf(h)) < 0)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_UIO_CLOSE, cls->name, descriptorArg(h));
    return TS_OK;
}


int32_t UIO_read(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                 void* buffer)
{
    if (stopped(gsv))
        return TS_FAIL;
    int32_t r = osOf(cls).read(gsv, fdOf(h), buffer, length, offset);
    if (r < 0)
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_UIO_READ, cls->name, descriptorArg(h), r, length);
    return r;
}


int32_t UIO_write(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                  const void* buffer)
{
    if (stopped(gsv))
        return TS_FAIL;
    int32_t r = osOf(cls).write(gsv, fdOf(h), buffer, length, offset);
    if (r < length)
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_UIO_WRITE, cls->name, descriptorArg(h), r, length);
    return r;
}


int32_t UIO_size(GSV* gsv, const VctClass* cls, VctHandle h)
{
    if (stopped(gsv))
        return TS_FAIL;
    const UioOsCalls& os = osOf(cls);
    if (os.size != nullptr)
        return os.size(gsv, fdOf(h));
    return postedSeek(gsv, os, h, 0, 2);
}


int32_t UIO_seek(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t whence)
{
    if (stopped(gsv))
        return TS_FAIL;
    return postedSeek(gsv, osOf(cls), h, offset, whence);
}


int16_t UIO_sync(GSV* gsv, const VctClass* cls, VctHandle h, int32_t flags)
{
    if (!(flags & VCT_SYNC_COMMIT))
        return TS_OK;
    // A failed flush loses written data as surely as a failed write.
    if (osOf(cls).sync(gsv, fdOf(h)) != 0) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_UIO_WRITE, cls->name, descriptorArg(h), (int32_t)-1,
                 (int32_t)0);
        return TS_FAIL;
    }
    return TS_OK;
}


int16_t UIO_touch(GSV* gsv, const VctClass*, int32_t, uint32_t*, const char* name)
{
    char native[NATIVE_SIZE];
    if (std::strlen(name) >= NATIVE_SIZE || FNAME_native(gsv, name, native) == nullptr)
        return TS_FAIL;
    return VOS_touch(native) == 0 ? TS_OK : TS_FAIL;
}


int32_t UIO_maxFiles(GSV*, int32_t wanted)
{
    int32_t w = wanted != 0 ? wanted : MAX_FILES_DEFAULT;
    int32_t limit = processMaxFiles.load(std::memory_order_relaxed);
    if (limit == 0) {
        limit = VOS_maxFiles();
        // Handles keep 16 bits of a descriptor.
        if (limit > (int32_t)VCT_H_DESCRIPTOR + 1)
            limit = (int32_t)VCT_H_DESCRIPTOR + 1;
        processMaxFiles.store(limit, std::memory_order_relaxed);
    }
    if (limit < 0)
        limit = MAX_FILES_UNKNOWN;
    return w < limit ? w : limit;
}
