// The kernel's table of file operations and the calls through it.
#include "kernel/fileops.h"

#include <atomic>

namespace {

// Every filler hands over the same constant record, so a second
// registration from another start-up changes nothing.
std::atomic<const KernelFileOps*> gOps{nullptr};

const KernelFileOps* ops()
{
    // Pairs with the release store in FOPS_register: a thread that sees the pointer also sees the
    // record contents written before it was stored.
    return gOps.load(std::memory_order_acquire);
}

}  // namespace


// Keeps the pointer, not a copy, so the record must outlive every later call. Passing NULL puts
// all calls back to their failure values.
void FOPS_register(const KernelFileOps* table)
{
    gOps.store(table, std::memory_order_release);
}


const KernelFileOps* FOPS_table(void)
{
    // NULL until a table is registered, so callers test it before reaching through it.
    return ops();
}


char* FOPS_native(GSV* gsv, const char* text, char* out)
{
    // Loaded once into a local, so the test and the call use the same pointer even if another
    // thread registers in between.
    const KernelFileOps* t = ops();
    return t != nullptr ? t->native(gsv, text, out) : nullptr;
}


char* FOPS_canonical(GSV* gsv, const char* text, char* out)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->canonical(gsv, text, out) : nullptr;
}


char* FOPS_nameDup(GSV* gsv, const char* text)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->nameDup(gsv, text) : nullptr;
}


int16_t FOPS_findData(GSV* gsv, const char* name, char* out)
{
    const KernelFileOps* t = ops();
    if (t == nullptr) {
        // Leaves an empty string for a caller that reads the buffer without testing the status;
        // out must not be NULL.
        out[0] = 0;
        return TS_FAIL;
    }
    return t->findData(gsv, name, out);
}


int16_t FOPS_exist(GSV* gsv, const char* name)
{
    const KernelFileOps* t = ops();
    // 0 here, not TS_FAIL, which is non-zero and would pass a plain truth test.
    return t != nullptr ? t->exist(gsv, name) : 0;
}


const char* FOPS_installDir(GSV* gsv)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->installDir(gsv) : nullptr;
}


const char* FOPS_progName(GSV* gsv)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->progName(gsv) : nullptr;
}


int16_t FOPS_unlink(GSV* gsv, const char* path, int16_t missingIsError)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->unlink(gsv, path, missingIsError) : (int16_t)TS_FAIL;
}


const char* FOPS_extension(GSV* gsv, const char* text)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->extension(gsv, text) : nullptr;
}


char* FOPS_setExt(GSV* gsv, char* text, const char* ext, int16_t force)
{
    const KernelFileOps* t = ops();
    // With no table text is untouched but the answer is NULL, so assigning it over the only
    // pointer to text loses it.
    return t != nullptr ? t->setExt(gsv, text, ext, force) : nullptr;
}


int16_t FOPS_streamOpen(GSV* gsv, const char* name, int16_t append, uint32_t* out,
                        int32_t* size)
{
    *out = 0;
    *size = 0;
    // Both results are zeroed by now, so a TS_FAIL for want of a table leaves them defined.
    const KernelFileOps* t = ops();
    return t != nullptr ? t->streamOpen(gsv, name, append, out, size) : (int16_t)TS_FAIL;
}


int32_t FOPS_streamWrite(GSV* gsv, uint32_t h, int32_t offset, int32_t length, const void* bytes)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->streamWrite(gsv, h, offset, length, bytes) : -1;
}


int16_t FOPS_streamFlush(GSV* gsv, uint32_t h)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->streamFlush(gsv, h) : (int16_t)TS_FAIL;
}


int16_t FOPS_streamClose(GSV* gsv, uint32_t h, int16_t commit)
{
    const KernelFileOps* t = ops();
    return t != nullptr ? t->streamClose(gsv, h, commit) : (int16_t)TS_FAIL;
}


int16_t FOPS_reserve(GSV* gsv, int n)
{
    const KernelFileOps* t = ops();
    // For example, n = 3 gives up three handles and n = -3 takes them back; with no table neither
    // moves any.
    return t != nullptr ? t->reserve(gsv, n) : (int16_t)TS_FAIL;
}
