// The files layer's answers to the kernel's table of file operations.
#include "files/io.h"

#include "files/fname.h"
#include "files/futil.h"
#include "files/vct.h"
#include "files/vdev.h"
#include "kernel/fileops.h"
#include "kernel/heap.h"
#include "kernel/gsv.h"

// Hands the kernel one constant table through which it reaches the files layer's name, search and
// stream functions. Most entries are files-layer functions used as they are; the small adapters
// here fit the rest to the table's signatures. A stream is a channel handle carried as a plain
// 32-bit number: streamOpen gives it out, and write, flush and close pass it back to the VCT
// calls.
static_assert((int32_t)FOPS_NAME_BUFFER == (int32_t)FNAME_BUFFER, "the kernel's name buffers hold a file name");
static_assert(sizeof(VctHandle) == sizeof(uint32_t), "file streams keep a channel in 32 bits");

namespace {

char* nameDup(GSV* gsv, const char* text)
{
    // The text is copied before the FileName that supplied it is freed; a name without a text form
    // gives NULL.
    FileName* fn = FNAME_import(gsv, text);
    const char* form = FNAME_string(fn);
    char* copy = form != nullptr ? HEAP_strdup_huge(gsv, gsv->heap0, form, 0x8000) : nullptr;
    FNAME_free(fn);
    return copy;
}


int16_t findData(GSV* gsv, const char* name, char* out)
{
    return IO_findfile(gsv, nullptr, name, out, IO_FIND_DATA);
}


const char* progName(GSV* gsv)
{
    const IoContext* io = IO_progname(gsv);
    return io != nullptr ? io->progName : nullptr;
}


// A file stream is a plain file of its own: it shares nothing and is
// never cached, so it is opened on the plain-file device.
int16_t streamOpen(GSV* gsv, const char* name, int16_t append, uint32_t* out, int32_t* size)
{
    // Update keeps the bytes already in the file, while create empties it.
    uint16_t access = append ? VCT_ACCESS_UPDATE : VCT_ACCESS_CREATE;
    VctHandle h = 0;
    if (VCT_open(gsv, VCT_DEVICE_UIO, &h, name, access, 0, nullptr) != TS_OK)
        return TS_FAIL;
    // Only an append reports a size, so *size stays untouched otherwise. If the size cannot be
    // read, the channel is closed here, since the caller never receives the handle.
    if (append) {
        int32_t n = VCT_size(gsv, h);
        if (n < 0) {
            VCT_close(gsv, h, 0);
            return TS_FAIL;
        }
        *size = n;
    }
    *out = h;
    return TS_OK;
}


int32_t streamWrite(GSV* gsv, uint32_t h, int32_t offset, int32_t length, const void* bytes)
{
    return VCT_write(gsv, h, offset, length, bytes);
}


int16_t streamFlush(GSV* gsv, uint32_t h)
{
    return VCT_sync(gsv, h, VCT_SYNC_COMMIT);
}


int16_t streamClose(GSV* gsv, uint32_t h, int16_t commit)
{
    return VCT_close(gsv, h, commit ? VCT_SYNC_COMMIT : 0);
}


// Entries are matched by position, so their order must follow the members of KernelFileOps.
const KernelFileOps kOps = {
    FNAME_native,
    FNAME_canonical,
    nameDup,
    findData,
    IO_exist,
    IO_installdir,
    progName,
    IO_unlink,
    IO_extension,
    IO_setext,
    streamOpen,
    streamWrite,
    streamFlush,
    streamClose,
    VDEV_reserve,
};

}  // namespace


void IO_fillKernelOps(void)
{
    FOPS_register(&kOps);
}
