// Channels: the class table, the dispatchers, the open calls and the
// context's VctState.
//
// A handle's bits choose its class: bit 30 the Cache class, else bit 28
// the VDIR class, else the device table. Every dispatcher goes to the
// class's slot, or, for the data operations, to the Compound fallback;
// the rest answer VCT_NOT_SUPPORTED. The table names every class of the
// layer from the start; a class that is not there yet refuses its opens
// in its own file, so that nothing here changes when it arrives.
#include "files/vct.h"

#include <cstring>

#include "files/futil.h"
#include "files/io.h"
#include "files/uio.h"
#include "files/vct_impl.h"
#include "files/vcm.h"
#include "files/vdev.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/mpool.h"
#include "kernel/msg.h"
#include "kernel/port.h"

namespace {

// The index is the device number from a kind or a handle, and lookups check no range, so there
// must be an entry for each value the device bits can hold. Entry 0 is null: a handle with zero
// device bits has no class, and the dispatchers fail it.
const VctClass* const kDevices[VCT_DEVICES] = {
    nullptr, &VdevClass, &UioClass.vct, &UioClass.vct,
};

// Open flags that a kept handle may be handed out under.
const uint16_t kKeptFlags = VCT_OPEN_CACHE | VCT_OPEN_READONLY;

// Sync flags that only the page cache acts on.
const int32_t kCacheOnlySync = VCT_SYNC_DROP | VCT_SYNC_DROP2 | VCT_SYNC_CACHE;


// A kind without device bits means the plain UIO device, not entry 0 of the table.
int32_t deviceOf(int32_t kind)
{
    int32_t d = kind & VCT_KIND_DEVICE;
    return d != 0 ? d : VCT_DEVICE_UIO;
}


// The VDIR bit wins over the device bits. The answer may be null, which VCT_open tests before it
// uses the class.
const VctClass* classOfKind(int32_t kind)
{
    return (kind & VCT_KIND_VDIR) ? &VdirClass : kDevices[deviceOf(kind)];
}


bool keptFits(const VctState* s, const char* name, uint16_t access, uint16_t flags,
              const VctOption* options)
{
    // The kept handle was opened without this caller's wishes, so only a plain read open with no
    // options and no further flags may get it. The names are compared byte for byte, after
    // VCT_open has normalised the new one.
    return (access & VCT_ACCESS_MODE) == VCT_ACCESS_READ && options == nullptr
           && (flags & ~kKeptFlags) == 0 && std::strcmp(s->keptName, name) == 0;
}


void dropKept(GSV* gsv)
{
    VctState* s = gsv->vct;
    VctHandle h = (VctHandle)s->kept;
    // The slot is emptied before the close, so that nothing reached from VCT_close can find this
    // handle and hand it out or close it again.
    s->kept = 0;
    s->keptKind = 0;
    s->keptName[0] = 0;
    if (h != 0)
        VCT_close(gsv, h, 0);
}


// Step 4 of an open: true when the kept handle was handed out.
bool takeKept(GSV* gsv, int32_t device, VctHandle* out, const char* name, uint16_t access,
              uint16_t flags, const VctOption* options)
{
    VctState* s = gsv->vct;
    // A kept handle of another device stays where it is; only an open on the same device can take
    // it or force it out.
    if (s == nullptr || s->kept == 0 || s->keptKind != (uint32_t)device)
        return false;
    if (!keptFits(s, name, access, flags, options)) {
        dropKept(gsv);
        return false;
    }
    *out = (VctHandle)s->kept;
    // The caller owns the handle now. Clearing the slot without a close keeps the next open from
    // getting the same handle a second time.
    s->kept = 0;
    s->keptKind = 0;
    s->keptName[0] = 0;
    return true;
}


bool cacheKnows(GSV* gsv, VctHandle h)
{
    // The file table holds handles with bit 30 clear, so the question must be asked before
    // VCT_open sets that bit.
    VcmFile* file = nullptr;
    return VCM_fileFind(gsv, h, &file) == TS_OK;
}

}  // namespace


// Answers a heap0 block that the caller frees, or null when the name is too long for a small
// block, there is no heap, or the allocation fails.
char* vctNormalisedCopy(GSV* gsv, const char* name)
{
    size_t n = std::strlen(name);
    // IO_normpath works in the buffer itself, so a short name still gets VCT_NAME_SIZE bytes; a
    // longer one gets its length and the closing zero.
    size_t room = n + 1 > (size_t)VCT_NAME_SIZE ? n + 1 : (size_t)VCT_NAME_SIZE;
    if (room > HEAP_MAX_SMALL || gsv->heap0 == nullptr)
        return nullptr;
    char* copy = static_cast<char*>(HEAP_alloc(gsv, gsv->heap0, (uint32_t)room,
                                               HEAP_COLOUR_ANY | HEAP_NO_ZERO));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, name, n + 1);
    // A failed normalisation may leave the copy half changed, so the name is copied afresh and the
    // open goes on with it as given.
    if (IO_normpath(gsv, copy) == nullptr)
        std::memcpy(copy, name, n + 1);
    return copy;
}


namespace {

void freePages(GSV* gsv, VctState* s)
{
    while (s->pages != nullptr) {
        VctPageBuffer* p = s->pages;
        // The link is read before its record is freed.
        s->pages = p->next;
        HEAP_free(gsv, gsv->heap0, p->memory);
        HEAP_free(gsv, gsv->heap0, p);
    }
}


// Everything the state owns, given back; the record stays.
void releaseState(GSV* gsv, VctState* s)
{
    freePages(gsv, s);
    if (s->cacheFiles != nullptr)
        MPOOL_destroy(gsv, s->cacheFiles);
    s->cacheFiles = nullptr;
    HEAP_free_huge(gsv, gsv->heap0, s->bounce);
    s->bounce = nullptr;
}

// Scatter and gather: every item checked, then the class or Compound.
int16_t vectorCall(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count, bool writing)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    // All items are checked before the first one moves, so one item out of range fails the call
    // with nothing transferred.
    for (int32_t i = 0; i < count; i++)
        if (!vctFits(items[i].offset, items[i].length))
            return vctTooLarge(gsv);
    VctVectorOp own = writing ? cls->writev : cls->readv;
    // The fallback still receives the handle's own class as cls, not CompoundClass, and so can
    // tell whose handle it serves.
    VctVectorOp op = own != nullptr ? own : writing ? CompoundClass.writev : CompoundClass.readv;
    return op(gsv, cls, h, items, count);
}

}  // namespace


int16_t vctTooLarge(GSV* gsv)
{
    return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_TOO_LARGE);
}


const VctClass* VCT_class(VctHandle h)
{
    // Bit 31 is set in every negative status, so a status such as -2 passed by mistake as a handle
    // finds no class.
    if (h == 0 || (h & 0x80000000u))
        return nullptr;
    // Bit 30 is tested first: a cached sub-file has bit 28 as well and must reach the cache, which
    // clears bit 30 and dispatches again to the VDIR class.
    if (h & VCT_H_CACHED)
        return &CacheClass;
    if (h & VCT_H_VDIR)
        return &VdirClass;
    return kDevices[(h & VCT_H_DEVICE) >> VCT_H_DEVICE_SHIFT];
}


// ---- life cycle ----

int16_t VCT_init(GSV* gsv, int32_t maxFiles, int32_t cachePages)
{
    VctState* s = gsv->vct;
    if (s != nullptr) {
        // On a repeated init the kept handle is closed while the state is still whole; then the
        // contents are released and the same record is zeroed and reused.
        if (s->kept != 0)
            dropKept(gsv);
        releaseState(gsv, s);
        std::memset(s, 0, sizeof *s);
    } else {
        s = static_cast<VctState*>(HEAP_alloc(gsv, gsv->heap0, sizeof(VctState), 0));
        if (s == nullptr)
            return TS_FAIL;
        // A failure from here on undoes nothing: the partly built state stays registered in the
        // context.
        gsv->vct = s;
    }
    s->bounceSize = VCT_BOUNCE_SIZE;
    if (MPOOL_create(gsv, &s->cacheFiles, (int32_t)sizeof(VcmFile)) != TS_OK)
        return TS_FAIL;
    if (VCM_init(gsv, cachePages) != TS_OK || VDEV_init(gsv, maxFiles) != TS_OK)
        return TS_FAIL;
    return TS_OK;
}


void VCT_term(GSV* gsv, void*)
{
    VctState* s = gsv->vct;
    if (s == nullptr)
        return;
    s->keepOpen = 0;
    if (s->kept != 0)
        dropKept(gsv);
    // The order matters: writing dirty pages back needs the shared devices, and the cache's file
    // records come from the pool that releaseState destroys.
    VCM_term(gsv);
    VDEV_term(gsv);
    releaseState(gsv, s);
    gsv->vct = nullptr;
    HEAP_free(gsv, gsv->heap0, s);
}


void VCT_setOptions(GSV* gsv, uint32_t selector, uint32_t value)
{
    // Selector bits 1, 2 and 4 choose option words 0, 1 and 2. A value of 1 is stored as 95, so
    // selector 5 with value 1 sets words 0 and 2 to 95 and leaves word 1 alone.
    static const uint32_t bits[VCT_OPTION_WORDS] = {1, 2, 4};
    if (gsv->vct == nullptr)
        return;
    if (value == 1)
        value = 95;
    for (int32_t i = 0; i < VCT_OPTION_WORDS; i++)
        if (selector & bits[i])
            gsv->vct->option[i] = value;
}


// ---- opening ----

int16_t VCT_open(GSV* gsv, int32_t kind, VctHandle* out, const char* name, uint16_t access,
                 uint16_t flags, const VctOption* options)
{
    *out = 0;
    const VctClass* cls = classOfKind(kind);
    bool cached = (kind & VCT_KIND_CACHED) != 0;
    // A cached open without a page cache is refused here, before anything is allocated or opened.
    if (cls == nullptr || cls->open == nullptr || (cached && gsv->pageCache == nullptr))
        return VCT_NOT_SUPPORTED;
    if (name == nullptr)
        return TS_FAIL;
    char* copy = vctNormalisedCopy(gsv, name);
    if (copy == nullptr)
        return TS_FAIL;
    int32_t device = deviceOf(kind);
    // This flag asks the class to register its file with the page cache; the check after the open
    // depends on it.
    if (cached)
        flags |= VCT_OPEN_CACHE;
    // Tried before READONLY is added below. A kept handle is passed on as stored, without calling
    // the class's open.
    if (takeKept(gsv, device, out, copy, access, flags, options)) {
        HEAP_free(gsv, gsv->heap0, copy);
        return TS_OK;
    }
    if ((access & VCT_ACCESS_MODE) == VCT_ACCESS_READ)
        flags |= VCT_OPEN_READONLY;
    // The VDIR class gets the whole kind but for the cache bit; the others get only the device
    // number.
    int32_t classDevice = (kind & VCT_KIND_VDIR) ? (kind & ~VCT_KIND_CACHED) : device;
    int16_t st = cls->open(gsv, cls, classDevice, out, copy, access, flags, options);
    HEAP_free(gsv, gsv->heap0, copy);
    if (st != TS_OK) {
        *out = 0;
        return st;
    }
    if (cached && !cacheKnows(gsv, *out)) {
        // The class keeps no cache record: fail the open, not later calls.
        VCT_close(gsv, *out, 0);
        *out = 0;
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCM_NO_FILE, name);
    }
    // Set last: from here on the caller's calls go to CacheClass, while the class below keeps
    // knowing the handle without the bit.
    if (cached)
        *out |= VCT_H_CACHED;
    return TS_OK;
}


// Turns a usage number into a kind. The cached argument counts only for usages 1, 2, 4 and 5;
// usages 3 and 6 open plain UIO files uncached. An unknown usage records an error code but is
// still opened as a UIO file.
int16_t VCT_openKind(GSV* gsv, int32_t usage, int32_t cached, VctHandle* out,
                     const char* name, uint16_t access, uint16_t flags,
                     const VctOption* options)
{
    int32_t shared = VCT_DEVICE_VDEV | (cached ? VCT_KIND_CACHED : 0);
    int32_t kind;
    switch (usage) {
    case 1:
        // Only a missing or empty name is replaced; a temporary file may also carry the caller's
        // own name.
        if (name == nullptr || name[0] == 0)
            name = IO_tmpname(gsv);
        flags |= VCT_OPEN_TEMPORARY;
        kind = shared;
        break;
    case 2:
    case 4:
    case 5:
        kind = shared;
        break;
    case 3:
    case 6:
        kind = VCT_DEVICE_UIO;
        break;
    default:
        PORT_errorCode(gsv, MSG_VCT_BAD_USAGE);
        kind = VCT_DEVICE_UIO;
        break;
    }
    if (name == nullptr) {
        *out = 0;
        return TS_FAIL;
    }
    return VCT_open(gsv, kind, out, name, access, flags, options);
}


// Answers the index of the first entry with the key, not its value. Index 0 is a valid find, so
// callers must compare with TS_FAIL, which stands for an absent key or a null list.
int32_t VCT_findOption(const VctOption* options, int32_t key)
{
    if (options == nullptr)
        return TS_FAIL;
    for (int32_t i = 0; options[i].key != VCT_OPTION_END; i++)
        if (options[i].key == key)
            return i;
    return TS_FAIL;
}


// ---- dispatch ----

int16_t VCT_close(GSV* gsv, VctHandle h, int32_t flags)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr || cls->close == nullptr)
        return TS_FAIL;
    // The slot is called directly because VCT_sync would swallow a lone DROP for classes other
    // than the cache. The close runs even after a failed sync, so the handle is not leaked, and
    // the sync's failure is the one reported. For a cached handle, CACHE_close comes back here for
    // the handle below.
    int16_t synced = cls->sync != nullptr ? cls->sync(gsv, cls, h, flags | VCT_SYNC_DROP) : 0;
    int16_t closed = cls->close(gsv, cls, h);
    return synced != 0 ? synced : closed;
}


int32_t VCT_read(GSV* gsv, VctHandle h, int32_t offset, int32_t length, void* buffer)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    if (!vctFits(offset, length))
        return vctTooLarge(gsv);
    VctReadOp op = cls->read != nullptr ? cls->read : CompoundClass.read;
    return op(gsv, cls, h, offset, length, buffer);
}


int32_t VCT_write(GSV* gsv, VctHandle h, int32_t offset, int32_t length, const void* buffer)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    if (!vctFits(offset, length))
        return vctTooLarge(gsv);
    VctWriteOp op = cls->write != nullptr ? cls->write : CompoundClass.write;
    return op(gsv, cls, h, offset, length, buffer);
}


int16_t VCT_getPage(GSV* gsv, VctHandle h, int32_t offset, int32_t flags, void** memory,
                    uintptr_t* token)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    // The token must go back to VCT_releasePage with the same handle and offset; the cache refuses
    // a release where they do not match a pinned page.
    VctGetPageOp op = cls->getPage != nullptr ? cls->getPage : CompoundClass.getPage;
    return op(gsv, cls, h, offset, flags, memory, token);
}


int16_t VCT_releasePage(GSV* gsv, VctHandle h, int32_t offset, int32_t used, int32_t flags,
                        void* memory, uintptr_t token)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    VctReleasePageOp op =
        cls->releasePage != nullptr ? cls->releasePage : CompoundClass.releasePage;
    return op(gsv, cls, h, offset, used, flags, memory, token);
}


int16_t VCT_readv(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count)
{
    return vectorCall(gsv, h, items, count, false);
}


int16_t VCT_writev(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count)
{
    return vectorCall(gsv, h, items, count, true);
}


int32_t VCT_size(GSV* gsv, VctHandle h)
{
    const VctClass* cls = VCT_class(h);
    // A bad handle and a class that has no size operation give different answers.
    if (cls == nullptr || cls->size == nullptr)
        return cls == nullptr ? (int32_t)TS_FAIL : (int32_t)VCT_NOT_SUPPORTED;
    return cls->size(gsv, cls, h);
}


int32_t VCT_setSize(GSV* gsv, VctHandle h, int32_t size, int32_t flags)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    VctSetSizeOp op = cls->setSize != nullptr ? cls->setSize : CompoundClass.setSize;
    // The answer is a size, not a status: callers such as writeDirect compare it with the size
    // they asked for.
    return op(gsv, cls, h, size, flags);
}


int32_t VCT_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    if (cls->seek == nullptr)
        return VCT_NOT_SUPPORTED;
    return cls->seek(gsv, cls, h, offset, whence);
}


int16_t VCT_setFlags(GSV* gsv, VctHandle h, int32_t access, int32_t mask, int32_t set)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    if (cls->setFlags == nullptr)
        return VCT_NOT_SUPPORTED;
    return cls->setFlags(gsv, cls, h, access, mask, set);
}


int16_t VCT_sync(GSV* gsv, VctHandle h, int32_t flags)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    // Flags that concern only the cache, or no flags at all, succeed at once for other classes,
    // even one without a sync slot.
    if (cls != &CacheClass && (flags & ~kCacheOnlySync) == 0)
        return TS_OK;
    if (cls->sync == nullptr)
        return VCT_NOT_SUPPORTED;
    return cls->sync(gsv, cls, h, flags);
}


int32_t VCT_openCount(GSV* gsv, VctHandle h)
{
    const VctClass* cls = VCT_class(h);
    if (cls == nullptr)
        return TS_FAIL;
    if (cls->openCount == nullptr)
        return VCT_NOT_SUPPORTED;
    return cls->openCount(gsv, cls, h);
}


int16_t VCT_releaseOs(GSV* gsv, VctHandle h)
{
    bool shared = (h & VCT_H_DEVICE) >> VCT_H_DEVICE_SHIFT == (uint32_t)VCT_DEVICE_VDEV;
    // Only shared-device files that are not sub-files have something to release here; for other
    // handles this is a successful no-op.
    if (h == 0 || !shared || (h & VCT_H_VDIR))
        return TS_OK;
    // The device layer knows the handle only with bit 30 clear.
    return VDEV_releaseOs(gsv, h & ~VCT_H_CACHED);
}


const VctClass* vctClassOfKind(int32_t kind)
{
    // Answers the class beneath the cache, never CacheClass itself.
    return classOfKind(kind & ~VCT_KIND_CACHED);
}


int32_t vctDeviceOfKind(int32_t kind)
{
    return deviceOf(kind);
}
