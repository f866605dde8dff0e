// File utilities.
//
// provisional: temporary names in the temporary directory, deleting a
// file and its modification time, with no yield callback, messages or native-name conversion, until
// the file-utility service lands and replaces this file.
#include "files/futil.h"

#include <cstring>

#include "files/fname.h"
#include "files/io.h"
#include "files/msgno.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/printf.h"
#include "kernel/vos.h"


int16_t IO_settmpdir(GSV* gsv, const char* dir)
{
    IoContext* io = gsv->io;
    int32_t n = dir ? (int32_t)std::strlen(dir) : 0;
    if (!io || n == 0 || n > 255)
        return TS_FAIL;
    OsDir* d = VOS_opendir(dir);
    if (!d)
        return TS_FAIL;
    VOS_closedir(d);
    std::memcpy(io->tmp, dir, (size_t)n);
    if (io->tmp[n - 1] != '/')
        io->tmp[n++] = '/';
    io->tmp[n] = 0;
    io->tmpDirLength = n;
    return TS_OK;
}


const char* IO_tmpname(GSV* gsv)
{
    IoContext* io = gsv->io;
    if (!io)
        return NULL;
    const int32_t kNames = 26 * 26 * 26;
    for (int32_t tries = 0; tries < kNames; tries++) {
        if (io->tmpPid == 0)
            io->tmpPid = (int32_t)(((uint32_t)VOS_getpid() * 4 ^ (uint32_t)VOS_time()) & 0xFFFF);
        int32_t n = io->tmpCounter;
        char letters[4] = {(char)('a' + n / 676 % 26), (char)('a' + n / 26 % 26),
                           (char)('a' + n % 26), 0};
        if (++io->tmpCounter >= kNames) {
            io->tmpCounter = 0;
            io->tmpPid = 0;
        }
        STR_snprintf(gsv, io->tmp + io->tmpDirLength, 32, "t%x%s", io->tmpPid, letters);
        if (!IO_exist(gsv, io->tmp))
            return io->tmp;
    }
    return NULL;
}


int16_t IO_unlink(GSV*, const char* path, int16_t missingIsError)
{
    if (!path)
        return TS_FAIL;
    if (VOS_unlink(path) == 0)
        return TS_OK;
    return (!missingIsError && !IO_exist(NULL, path)) ? int16_t(TS_OK) : int16_t(TS_FAIL);
}


int16_t IO_filetime(GSV*, const char* path, uint32_t* out)
{
    const int64_t kFrom1904 = 2082844800;
    OsFileInfo info;
    *out = 0;
    if (path == nullptr || VOS_stat(path, &info) != 0)
        return TS_FAIL;
    *out = (uint32_t)(info.modified + kFrom1904);
    return TS_OK;
}


const char* IO_tmpdir(GSV* gsv)
{
    IoContext* io = IO_progname(gsv);
    return io != nullptr && io->tmpDirLength > 0 ? io->tmp : nullptr;
}


int16_t IO_rename(GSV* gsv, const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || !IO_exist(gsv, from))
        return MSG_IO_RENAME;
    VOS_unlink(to);
    return VOS_rename(from, to) == 0 ? (int16_t)TS_OK : (int16_t)MSG_IO_RENAME;
}

int16_t IO_getcwd(GSV* gsv, char** out, char* buffer)
{
    if (buffer == nullptr || VOS_getcwd(buffer, FNAME_BUFFER) == nullptr) {
        if (buffer != nullptr)
            buffer[0] = 0;
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_NO_CWD);
    }
    if (out != nullptr)
        *out = buffer;
    return TS_OK;
}
