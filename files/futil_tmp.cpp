// Temporary file names in the context's I/O record: the temporary
// directory in the first 256 bytes of its buffer, names in other
// directories in the 257 after them.
#include "files/futil.h"

#include <cstring>

#include "files/fname.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/printf.h"
#include "kernel/str.h"
#include "kernel/vos.h"
#include "language/date.h"

namespace {

enum : int32_t {
    kOtherBuffer = 257,
};

static_assert((int32_t)IO_TMPDIR_BUFFER + (int32_t)kOtherBuffer <= (int32_t)IO_TMP_SIZE,
              "temporary-name buffers");


char* otherBuffer(IoContext* io)
{
    return io->tmp + IO_TMPDIR_BUFFER;
}


uint32_t makeStamp(GSV* gsv)
{
    return (((uint32_t)VOS_getpid() * 4) ^ DT_now(gsv)) & 0xFFFF;
}


// The next name after the directory at out (the directory takes the
// first length bytes of a buffer of size bytes).
void nextName(GSV* gsv, IoContext* io, char* out, int32_t length, int32_t size)
{
    if (io->tmpPid == 0)
        io->tmpPid = (int32_t)makeStamp(gsv);
    uint32_t n = (uint32_t)io->tmpCounter;
    char letters[4] = {
        (char)('a' + (n / 676) % 26), (char)('a' + (n / 26) % 26), (char)('a' + n % 26), '\0'
    };
    STR_snprintf(gsv, out + length, size - length, "t%x%s", (uint32_t)io->tmpPid, letters);
    if (++io->tmpCounter >= IO_TMPNAME_ANY) {
        io->tmpCounter = 0;
        io->tmpPid = (int32_t)makeStamp(gsv);
    }
}


// Names after the directory until one is free (no entry of the name,
// a dangling link included) or, with create, until one can be created;
// a whole round of names taken, or a failure other than a taken name,
// gives NULL.
char* makeIn(GSV* gsv, char* out, int32_t length, int32_t size, bool create)
{
    IoContext* io = gsv->io;
    if (io == nullptr)
        return nullptr;
    for (int32_t tries = 0; tries < IO_TMPNAME_ANY; tries++) {
        nextName(gsv, io, out, length, size);
        char native[IO_PATH_BUFFER];
        OsFileInfo info;
        if (FNAME_native(gsv, out, native) == nullptr)
            return nullptr;
        if (VOS_lstat(native, &info) == 0)
            continue;
        if (!create || VOS_createNew(native) == 0)
            return out;
        if (PORT_errno() != PORT_EEXIST)
            return nullptr;
    }
    return nullptr;
}


// The directory (length bytes of text) with a '/' into the other
// buffer; NULL when a name would not fit after it.
char* otherDirectory(GSV* gsv, const char* text, int32_t length, bool create)
{
    char* out = otherBuffer(gsv->io);
    bool slash = length > 0 && text[length - 1] == '/';
    int32_t used = length + (slash ? 0 : 1);
    if (used + IO_TMPNAME_ROOM > kOtherBuffer)
        return nullptr;
    std::memcpy(out, text, (size_t)length);
    if (!slash)
        out[length] = '/';
    out[used] = '\0';
    return makeIn(gsv, out, used, kOtherBuffer, create);
}


char* makeTemporary(GSV* gsv, bool create)
{
    IoContext* io = gsv->io;
    if (io == nullptr)
        return nullptr;
    if (io->tmpDirLength > 0)
        return makeIn(gsv, io->tmp, io->tmpDirLength, IO_TMPDIR_BUFFER, create);
    char* out = otherBuffer(io);
    out[0] = '\0';
    return makeIn(gsv, out, 0, kOtherBuffer, create);
}

}  // namespace


extern "C" int16_t IO_settmpdir(GSV* gsv, const char* directory)
{
    IoContext* io = gsv->io;
    char native[IO_PATH_BUFFER];
    if (directory != nullptr && io != nullptr && FNAME_native(gsv, directory, native) != nullptr
        && IO_isdir(gsv, directory) == 1) {
        int32_t length = (int32_t)std::strlen(directory);
        bool slash = length > 0 && directory[length - 1] == '/';
        int32_t used = length + (slash ? 0 : 1);
        if (used + IO_TMPNAME_ROOM <= IO_TMPDIR_BUFFER) {
            std::memcpy(io->tmp, directory, (size_t)length);
            if (!slash)
                io->tmp[length] = '/';
            io->tmp[used] = '\0';
            io->tmpDirLength = used;
            return TS_OK;
        }
    }
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_TMPDIR_MISSING, directory);
    return TS_FAIL;
}


extern "C" const char* IO_tmpdir(GSV* gsv)
{
    IoContext* io = gsv->io;
    return io != nullptr && io->tmpDirLength > 0 ? io->tmp : nullptr;
}


extern "C" char* IO_tmpname(GSV* gsv)
{
    return makeTemporary(gsv, false);
}


extern "C" char* IO_tmpnameIn(GSV* gsv, const char* path)
{
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    if (gsv->io == nullptr)
        return nullptr;
    if (slash == nullptr) {
        char* out = otherBuffer(gsv->io);
        out[0] = '\0';
        return makeIn(gsv, out, 0, kOtherBuffer, false);
    }
    return otherDirectory(gsv, path, (int32_t)(slash - path + 1), false);
}


extern "C" char* IO_tmpnameInDir(GSV* gsv, const char* directory)
{
    if (directory == nullptr || *directory == '\0')
        return IO_tmpname(gsv);
    if (gsv->io == nullptr)
        return nullptr;
    return otherDirectory(gsv, directory, (int32_t)std::strlen(directory), false);
}


extern "C" char* IO_tmpcreate(GSV* gsv, const char* directory)
{
    if (directory == nullptr || *directory == '\0')
        return makeTemporary(gsv, true);
    if (gsv->io == nullptr)
        return nullptr;
    return otherDirectory(gsv, directory, (int32_t)std::strlen(directory), true);
}
