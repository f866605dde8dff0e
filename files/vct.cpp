// Channels: the VctState on the main heap, and channels straight over
// the OS layer.
//
// provisional: a handle is the device number in bits 24-27 over the OS
// handle in the low 16 bits; every call goes straight to the OS layer,
// without device classes, page cache or messages. The channel service
// replaces this file.
#include "files/vct.h"

#include <cstring>

#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/vos.h"


int16_t VCT_init(GSV* gsv, int32_t maxFiles, int32_t cachePages)
{
    if (!gsv->vct)
        gsv->vct = (VctState*)HEAP_alloc(gsv, gsv->heap0, sizeof(VctState), 0);
    else
        memset(gsv->vct, 0, sizeof(VctState));
    if (!gsv->vct)
        return TS_FAIL;
    gsv->vct->maxFiles = maxFiles;
    gsv->vct->cachePages = cachePages;
    return TS_OK;
}


void VCT_term(GSV* gsv, void*)
{
    if (!gsv->vct)
        return;
    IO_keepopen(gsv, 0);
    HEAP_free(gsv, gsv->heap0, gsv->vct);
    gsv->vct = NULL;
}


void VCT_setOptions(GSV* gsv, uint32_t selector, uint32_t value)
{
    if (!gsv->vct)
        return;
    if (value == 1)
        value = 95;
    for (int32_t i = 0; i < VCT_OPTION_WORDS; i++)
        if (selector & (1u << i))
            gsv->vct->option[i] = value;
}


namespace {

const uint32_t kFdMask = 0xFFFF;


int fdOf(VctHandle h)
{
    return h != 0 ? (int)(h & kFdMask) : -1;
}

}  // namespace


int16_t VCT_open(GSV*, int32_t kind, VctHandle* out, const char* name, uint16_t access,
                 uint16_t, const VctOption*)
{
    *out = 0;
    uint32_t flags = VOS_O_RDONLY;
    if ((access & 3) == VCT_ACCESS_UPDATE)
        flags = VOS_O_RDWR | VOS_O_CREAT;
    else if ((access & 3) == VCT_ACCESS_CREATE)
        flags = VOS_O_RDWR | VOS_O_CREAT | VOS_O_TRUNC;
    if (access & VCT_ACCESS_EXCL)
        flags = VOS_O_RDWR | VOS_O_CREAT | VOS_O_EXCL;
    int fd = VOS_open(name, flags);
    if (fd < 0)
        return TS_FAIL;
    if ((uint32_t)fd > kFdMask) {
        VOS_close(fd);
        return TS_FAIL;
    }
    uint32_t device = (kind & 0xF) != 0 ? (uint32_t)(kind & 0xF) : 2;
    *out = (device << 24) | (uint32_t)fd;
    return TS_OK;
}


int16_t VCT_close(GSV*, VctHandle h, int32_t)
{
    return VOS_close(fdOf(h)) == 0 ? TS_OK : TS_FAIL;
}


int32_t VCT_write(GSV*, VctHandle h, int32_t offset, int32_t length, const void* buffer)
{
    int fd = fdOf(h);
    if (offset >= 0 && VOS_lseek(fd, offset, 0) < 0)
        return TS_FAIL;
    return VOS_write(fd, buffer, length);
}


int32_t VCT_size(GSV*, VctHandle h)
{
    return VOS_fsize(fdOf(h));
}


int16_t VCT_sync(GSV*, VctHandle h, int32_t)
{
    return VOS_fsync(fdOf(h)) == 0 ? TS_OK : TS_FAIL;
}


int32_t VCT_read(GSV*, VctHandle h, int32_t offset, int32_t length, void* buffer)
{
    int fd = fdOf(h);
    if (offset >= 0 && VOS_lseek(fd, offset, 0) != offset)
        return 0;
    return VOS_read(fd, buffer, length);
}


int32_t VCT_seek(GSV*, VctHandle h, int32_t offset, int32_t whence)
{
    return VOS_lseek(fdOf(h), offset, whence);
}


int16_t VCT_openKind(GSV* gsv, int32_t, int32_t, VctHandle* out, const char* name,
                     uint16_t access, uint16_t flags, const VctOption* options)
{
    return VCT_open(gsv, 2, out, name, access, flags, options);
}


VctHandle IO_open(GSV* gsv, const char* name, int32_t mode)
{
    VctHandle h = 0;
    return VCT_open(gsv, 2, &h, name, (uint16_t)mode, 0, NULL) == TS_OK ? h : 0;
}


int16_t IO_close(GSV* gsv, VctHandle h)
{
    return VCT_close(gsv, h, 0);
}


int32_t IO_read(GSV* gsv, VctHandle h, void* buffer, int32_t length)
{
    return VCT_read(gsv, h, -1, length, buffer);
}


int32_t IO_write(GSV* gsv, VctHandle h, const void* buffer, int32_t length)
{
    return VCT_write(gsv, h, -1, length, buffer);
}


int32_t IO_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence)
{
    return VCT_seek(gsv, h, offset, whence);
}


int16_t IO_commit(GSV* gsv, VctHandle h)
{
    return VCT_sync(gsv, h, VCT_SYNC_COMMIT);
}


int32_t IO_size(GSV* gsv, VctHandle h)
{
    return VCT_size(gsv, h);
}
