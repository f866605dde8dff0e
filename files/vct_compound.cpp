// The "Compound" class: the data operations that a device class leaves
// empty, built over the class's raw reads and writes of whole pages.
//
// Pages are lent out from a list of 1 KB buffers in the VctState; runs
// of adjacent scatter/gather items go through the context's 64 KB bounce
// buffer as one raw transfer, so that page-sized items of the cache and
// the containers become few large OS calls. A failed raw transfer comes
// back as a status, never as a count of bytes that were not moved.
#include "files/vct.h"

#include <cstring>

#include "files/vct_impl.h"
#include "files/vdev.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/port.h"

namespace {

// Pages lent out by this class start on a multiple of this size, so a page is identified by its
// handle and its aligned offset alone.
const int32_t kPage = VCT_PAGE_SIZE;
const int32_t kHeadFlags = 0x110;
// The write value contains VCT_PAGE_MODIFIED (0x0200) and the read value does not. That bit makes
// the release write the page back.
const int32_t kHeadWriteFlags = 0x210;
const int32_t kZeroBatch = 32;


int32_t min32(int32_t a, int32_t b)
{
    return a < b ? a : b;
}


char* itemData(const VctIoItem& item)
{
    return static_cast<char*>(item.buffer != nullptr ? item.buffer : item.alt);
}


// The get and release slots fall back separately, so a class must fill both or neither.
// compoundReleasePage finds pages only in the list that compoundGetPage fills and would not know a
// page lent by the class itself.
VctGetPageOp getPageOf(const VctClass* k)
{
    return k->getPage != nullptr ? k->getPage : CompoundClass.getPage;
}


VctReleasePageOp releasePageOf(const VctClass* k)
{
    return k->releasePage != nullptr ? k->releasePage : CompoundClass.releasePage;
}


// Answers the address of the link that points to the page, not the page itself, so the caller can
// unlink it without searching for its predecessor. gsv->vct must not be NULL; both callers check
// it first.
VctPageBuffer** findPage(GSV* gsv, VctHandle h, int32_t offset)
{
    VctPageBuffer** link = &gsv->vct->pages;
    while (*link != nullptr && ((*link)->handle != h || (*link)->offset != offset))
        link = &(*link)->next;
    return *link != nullptr ? link : nullptr;
}


// Does not touch the list: the page must be unlinked already, or never linked, as after a failed
// read.
void freePage(GSV* gsv, VctPageBuffer* page)
{
    HEAP_free(gsv, gsv->heap0, page->memory);
    HEAP_free(gsv, gsv->heap0, page);
}


// The context's bounce buffer, made on first use.
char* bounceBuffer(GSV* gsv)
{
    VctState* s = gsv->vct;
    if (s == nullptr)
        return nullptr;
    if (s->bounce == nullptr) {
        // The buffer is not cleared and is shared by all joined transfers of this GSV, so its
        // contents mean something only within one run. After a failed allocation the pointer stays
        // NULL and the next call tries again.
        s->bounce = HEAP_alloc_huge(gsv, gsv->heap0, VCT_BOUNCE_SIZE,
                                    HEAP_COLOUR_ANY | HEAP_NO_ZERO);
        if (s->bounce == nullptr)
            return nullptr;
        s->bounceSize = VCT_BOUNCE_SIZE;
    }
    return static_cast<char*>(s->bounce);
}


// The head of a transfer that starts inside a page, moved through the
// page; answers the bytes moved or a negative status.
int32_t headThroughPage(GSV* gsv, const VctClass* k, VctHandle h, int32_t offset,
                        int32_t length, char* data, bool writing)
{
    // Offset 1500 with length 2000 gives page 1024, in 476 and n = 1024 - 476 = 548. With length
    // 100, n would be 100 and the transfer would end inside the page.
    int32_t page = offset - offset % kPage;
    int32_t in = offset - page;
    int32_t n = min32(kPage - in, length);
    void*     memory = nullptr;
    uintptr_t token = 0;
    int16_t st = getPageOf(k)(gsv, k, h, page, writing ? kHeadWriteFlags : kHeadFlags,
                              &memory, &token);
    if (st < 0)
        return st;
    if (writing) {
        std::memcpy(static_cast<char*>(memory) + in, data, (size_t)n);
    } else {
        // The page is zero-filled past the end of the file; those bytes
        // are not data.
        int32_t size = k->size != nullptr ? k->size(gsv, k, h) : offset + n;
        // With a file size of 1600, a read of 548 bytes at 1500 is cut to 100, and one at or past
        // the end to 0. A failed size call leaves its status in n, to be returned after the page
        // has been released.
        if (size < 0)
            n = size;
        else if (size - offset < n)
            n = size > offset ? size - offset : 0;
        if (n > 0)
            std::memcpy(data, static_cast<char*>(memory) + in, (size_t)n);
    }
    int32_t flags = writing ? kHeadWriteFlags : kHeadFlags;
    // The release comes before either return, so the use count taken by the get is given back even
    // when the size call failed. For a write this is also where the data reaches the file, so its
    // status outranks n.
    int16_t rst = releasePageOf(k)(gsv, k, h, page, writing ? in + n : 0, flags, memory, token);
    if (n < 0)
        return n;
    return rst < 0 ? rst : n;
}


// Moves an unaligned head through a lent page, then hands the rest to the raw operation in a
// single call straight from or to the caller's memory. A negative offset skips the head step and
// is left to the raw operation to judge.
int32_t compoundTransfer(GSV* gsv, const VctClass* k, VctHandle h, int32_t offset,
                         int32_t length, char* data, bool writing)
{
    if (length <= 0)
        return 0;
    if (writing ? k->writeRaw == nullptr : k->readRaw == nullptr)
        return VCT_NOT_SUPPORTED;
    int32_t done = 0;
    if (offset >= 0 && offset % kPage != 0) {
        done = headThroughPage(gsv, k, h, offset, length, data, writing);
        if (done < 0)
            return done;
        int32_t wanted = min32(kPage - offset % kPage, length);
        // A head shorter than wanted means the file ended inside that page, so reading on would be
        // pointless. The short count is the answer.
        if (done < wanted || done == length)
            return done;
        offset += done;
    }
    int32_t rest = length - done;
    int32_t r = writing ? k->writeRaw(gsv, k, h, offset, rest, data + done)
                        : k->readRaw(gsv, k, h, offset, rest, data + done);
    // The status replaces the count, although the head may already have moved. A caller must not
    // conclude from a negative answer that nothing was written.
    if (r < 0)
        return r;
    return done + r;
}


int32_t compoundRead(GSV* gsv, const VctClass* k, VctHandle h, int32_t offset, int32_t length,
                     void* buffer)
{
    return compoundTransfer(gsv, k, h, offset, length, static_cast<char*>(buffer), false);
}


int32_t compoundWrite(GSV* gsv, const VctClass* k, VctHandle h, int32_t offset,
                      int32_t length, const void* buffer)
{
    // The cast only lets reads and writes share one routine; with writing set, data is used as a
    // source and not stored into.
    return compoundTransfer(gsv, k, h, offset, length,
                            const_cast<char*>(static_cast<const char*>(buffer)), true);
}


int16_t compoundGetPage(GSV* gsv, const VctClass* k, VctHandle h, int32_t offset, int32_t,
                        void** memory, uintptr_t* token)
{
    *memory = nullptr;
    if (k->readRaw == nullptr)
        return VCT_NOT_SUPPORTED;
    if (gsv->vct == nullptr || offset < 0 || offset % kPage != 0)
        return TS_FAIL;
    // A page already lent is shared: the second borrower gets the same memory and sees changes not
    // yet written. Each get therefore needs its own release.
    VctPageBuffer** found = findPage(gsv, h, offset);
    if (found != nullptr) {
        (*found)->uses++;
        *memory = (*found)->memory;
        *token = reinterpret_cast<uintptr_t>(*found);
        return TS_OK;
    }
    VctPageBuffer* page = static_cast<VctPageBuffer*>(
        HEAP_alloc(gsv, gsv->heap0, sizeof(VctPageBuffer), HEAP_COLOUR_ANY));
    // The buffer is requested only when the node was obtained, so the one test below covers both
    // failures.
    void* bytes = page != nullptr ? HEAP_alloc(gsv, gsv->heap0, kPage,
                                               HEAP_COLOUR_ANY | HEAP_NO_ZERO)
                                  : nullptr;
    if (bytes == nullptr) {
        HEAP_free(gsv, gsv->heap0, page);
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_NO_MEMORY, (int32_t)kPage);
    }
    page->memory = bytes;
    int32_t got = k->readRaw(gsv, k, h, offset, kPage, bytes);
    if (got < kPage) {
        // A short read is accepted only if the file size explains it. For a 1500-byte file the
        // page at 1024 expects min(1500 - 1024, 1024) = 476 bytes; a page past the end expects 0
        // and comes back all zeros. Without a size operation, a short read cannot be explained and
        // fails.
        int32_t size = k->size != nullptr ? k->size(gsv, k, h) : -1;
        int32_t expected = size < 0 ? kPage : min32(size > offset ? size - offset : 0, kPage);
        if (got < 0 || size < 0 || got < expected) {
            freePage(gsv, page);
            return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_PAGE_READ, VDEV_describe(gsv, h),
                            offset, got, expected);
        }
        std::memset(static_cast<char*>(bytes) + got, 0, (size_t)(kPage - got));
    }
    page->handle = h;
    page->offset = offset;
    page->uses = 1;
    page->flags = 0;
    // The page joins the list only after its contents are complete, so a failed read leaves
    // nothing for findPage to return.
    page->next = gsv->vct->pages;
    gsv->vct->pages = page;
    *memory = bytes;
    *token = reinterpret_cast<uintptr_t>(page);
    return TS_OK;
}


// Finds the page by handle and offset; the memory and token arguments are ignored. The caller must
// therefore pass the same aligned offset as in the get.
int16_t compoundReleasePage(GSV* gsv, const VctClass* k, VctHandle h, int32_t offset,
                            int32_t, int32_t flags, void*, uintptr_t)
{
    VctPageBuffer** found = gsv->vct != nullptr ? findPage(gsv, h, offset) : nullptr;
    // Also reached when a page is released once too often, since the last release removed it from
    // the list.
    if (found == nullptr) {
        PORT_errorCode(gsv, MSG_VCT_PAGE_WRITE);
        return MSG_VCT_PAGE_WRITE;
    }
    VctPageBuffer* page = *found;
    // The mark stays on the page until the last release, so a borrower that only read cannot
    // cancel another's change.
    if (flags & VCT_PAGE_MODIFIED)
        page->flags |= VCT_PAGE_MODIFIED;
    // Nothing is written while others hold the page. A discard at this point is reported but not
    // remembered: if the page is marked modified, the last release still writes it.
    if (--page->uses > 0) {
        if (flags & VCT_PAGE_DISCARD)
            PORT_errorCode(gsv, MSG_VCT_PAGE_WRITE);
        return TS_OK;
    }
    int16_t st = TS_OK;
    // A discard on the last release drops every change made to the page, including those of
    // earlier borrowers.
    if ((page->flags & VCT_PAGE_MODIFIED) && !(flags & VCT_PAGE_DISCARD)) {
        int32_t written = k->writeRaw != nullptr
                              ? k->writeRaw(gsv, k, h, offset, kPage, page->memory)
                              : VCT_NOT_SUPPORTED;
        if (written < kPage)
            st = MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_PAGE_WRITE, VDEV_describe(gsv, h),
                          offset, written, (int32_t)kPage);
    }
    *found = page->next;
    // The page goes away even when the write failed, so its changes cannot be retried from here;
    // the returned status is the caller's only sign.
    freePage(gsv, page);
    return st;
}


// One raw transfer of a run or an item; a short one is posted.
int16_t rawRun(GSV* gsv, const VctClass* k, VctHandle h, int32_t offset, int32_t length,
               char* data, bool writing)
{
    int32_t moved = writing ? k->writeRaw(gsv, k, h, offset, length, data)
                            : k->readRaw(gsv, k, h, offset, length, data);
    // A negative status from the raw operation fails this test too and appears in the message as
    // the count moved.
    if (moved == length)
        return TS_OK;
    return MSG_post(gsv, MSG_CLASS_ERROR,
                    writing ? MSG_VCT_SHORT_GATHER : MSG_VCT_SHORT_SCATTER,
                    VDEV_describe(gsv, h), offset, moved, length);
}


// One gap or one oversized item disqualifies the whole list, which then goes item by item. Lengths
// must already be known to be non-negative.
bool joinable(const VctIoItem* items, int32_t count)
{
    if (items[0].offset < 0)
        return false;
    for (int32_t i = 0; i < count; i++) {
        // An item larger than the bounce buffer would never fit into a run, and the loop in
        // joinedTransfer would stop advancing.
        if (items[i].length > VCT_BOUNCE_SIZE)
            return false;
        if (i > 0 && items[i].offset != items[i - 1].offset + items[i - 1].length)
            return false;
    }
    return true;
}


int16_t joinedTransfer(GSV* gsv, const VctClass* k, VctHandle h, VctIoItem* items,
                       int32_t count, bool writing)
{
    char* bounce = bounceBuffer(gsv);
    if (bounce == nullptr)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_NO_MEMORY);
    for (int32_t i = 0; i < count;) {
        int32_t end = i;
        int32_t bytes = 0;
        // Takes as many whole items as fit. With 100 items of 1024 bytes, the first run takes 64
        // (65536 bytes) and the second the remaining 36 (36864 bytes).
        while (end < count && bytes + items[end].length <= VCT_BOUNCE_SIZE)
            bytes += items[end++].length;
        if (writing)
            for (int32_t j = i, at = 0; j < end; at += items[j++].length)
                std::memcpy(bounce + at, itemData(items[j]), (size_t)items[j].length);
        int16_t st = rawRun(gsv, k, h, items[i].offset, bytes, bounce, writing);
        if (st != TS_OK)
            return st;
        // Items receive data only after their run has arrived in full. If a later run fails, the
        // items of earlier runs stay filled.
        if (!writing)
            for (int32_t j = i, at = 0; j < end; at += items[j++].length)
                std::memcpy(itemData(items[j]), bounce + at, (size_t)items[j].length);
        i = end;
    }
    return TS_OK;
}


int16_t compoundVector(GSV* gsv, const VctClass* k, VctHandle h, VctIoItem* items,
                       int32_t count, bool writing)
{
    if (count <= 0)
        return TS_OK;
    if (writing ? k->writeRaw == nullptr : k->readRaw == nullptr)
        return VCT_NOT_SUPPORTED;
    // The whole list is checked before the first transfer, so a bad item moves nothing. An item of
    // length 0 may have no memory.
    for (int32_t i = 0; i < count; i++)
        if (items[i].length < 0 || (items[i].length > 0 && itemData(items[i]) == nullptr))
            return TS_FAIL;
    if (joinable(items, count))
        return joinedTransfer(gsv, k, h, items, count, writing);
    // Items go directly between their own memory and the raw operation, in list order. The first
    // failure stops the loop, and earlier items remain transferred.
    for (int32_t i = 0; i < count; i++) {
        int16_t st = rawRun(gsv, k, h, items[i].offset, items[i].length, itemData(items[i]),
                            writing);
        if (st != TS_OK)
            return st;
    }
    return TS_OK;
}


int16_t compoundReadv(GSV* gsv, const VctClass* k, VctHandle h, VctIoItem* items,
                      int32_t count)
{
    return compoundVector(gsv, k, h, items, count, false);
}


int16_t compoundWritev(GSV* gsv, const VctClass* k, VctHandle h, VctIoItem* items,
                       int32_t count)
{
    return compoundVector(gsv, k, h, items, count, true);
}


// The growth from c to t filled with zeros: the head to the next page
// boundary, whole pages in gathers of kZeroBatch, then the tail.
bool zeroFill(GSV* gsv, VctHandle h, int32_t c, int32_t t, const char* zero)
{
    int32_t at = c;
    int32_t boundary = (int32_t)(((int64_t)c + kPage - 1) / kPage * kPage);
    // Growing from 1500 to 5000 writes a head of 548 up to 2048, two pages up to 4096 and a tail
    // of 904. Growing from 1500 to 1600 ends before the boundary, so the head is 100 and nothing
    // follows.
    int32_t head = min32(boundary - c, t - c);
    if (head > 0 && VCT_write(gsv, h, at, head, zero) != head)
        return false;
    at += head;
    VctIoItem items[kZeroBatch];
    while (t - at >= kPage) {
        int32_t n = 0;
        // Every item points to the same zero page, so a gather of 32 KB needs only 1 KB of memory.
        // The items are adjacent and fit in one bounce run if compoundWritev serves them.
        for (; n < kZeroBatch && t - at >= kPage; n++, at += kPage)
            items[n] = {at, kPage, const_cast<char*>(zero), nullptr};
        if (VCT_writev(gsv, h, items, n) != TS_OK)
            return false;
    }
    return t == at || VCT_write(gsv, h, at, t - at, zero) == t - at;
}


int32_t compoundSetSize(GSV* gsv, const VctClass* k, VctHandle h, int32_t size, int32_t flags)
{
    if (k->size == nullptr)
        return VCT_NOT_SUPPORTED;
    int32_t c = k->size(gsv, k, h);
    if (c < 0)
        return c;
    // VCT_SIZE_GROW is tested first and wins over VCT_SIZE_ABSOLUTE; with neither, size is added
    // to the current size. At 3000 bytes, a size of 500 means 3500 when relative. The sum is taken
    // in 64 bits so that it can be checked before it is narrowed.
    int64_t t = (flags & VCT_SIZE_GROW)       ? (size > c ? size : c)
                : (flags & VCT_SIZE_ABSOLUTE) ? size
                                              : (int64_t)c + size;
    if (t > INT32_MAX)
        return vctTooLarge(gsv);
    // This fallback never shrinks a file: a smaller or equal target answers the current size
    // without writing.
    if (t <= c)
        return c;
    bool ok;
    if (flags & VCT_SIZE_ZERO) {
        // Allocated without HEAP_NO_ZERO, because the contents are what zeroFill writes to the
        // file.
        char* zero = static_cast<char*>(HEAP_alloc(gsv, gsv->heap0, kPage, 0));
        ok = zero != nullptr && zeroFill(gsv, h, c, (int32_t)t, zero);
        HEAP_free(gsv, gsv->heap0, zero);
    } else {
        const char zero = 0;
        // Writing the last byte of the new size extends the file. Since t is greater than c, that
        // byte lies past the old end and overwrites no data; the bytes between are not written
        // here.
        ok = VCT_write(gsv, h, (int32_t)t - 1, 1, &zero) == 1;
    }
    // Growth already written before the failure is not undone.
    if (!ok)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_RESIZE, VDEV_describe(gsv, h),
                        (int32_t)t);
    return (int32_t)t;
}


// The slots the Compound class refuses outright.
int16_t refuse(GSV* gsv)
{
    PORT_errorCode(gsv, VCT_REFUSED);
    return VCT_REFUSED;
}


// Clears the handle before refusing, so the caller is left with 0, which is never valid.
int16_t refuseOpen(GSV* gsv, const VctClass*, int32_t, VctHandle* out, const char*, uint16_t,
                   uint16_t, const VctOption*)
{
    *out = 0;
    return refuse(gsv);
}


int16_t refuseHandle(GSV* gsv, const VctClass*, VctHandle)
{
    return refuse(gsv);
}


int32_t refuseRawRead(GSV* gsv, const VctClass*, VctHandle, int32_t, int32_t, void*)
{
    return refuse(gsv);
}


int32_t refuseRawWrite(GSV* gsv, const VctClass*, VctHandle, int32_t, int32_t, const void*)
{
    return refuse(gsv);
}


// Fills both the size and the openCount slot, whose signatures are the same.
int32_t refuseSize(GSV* gsv, const VctClass*, VctHandle)
{
    return refuse(gsv);
}


int32_t refuseSeek(GSV* gsv, const VctClass*, VctHandle, int32_t, int32_t)
{
    return refuse(gsv);
}


int16_t refuseSetFlags(GSV* gsv, const VctClass*, VctHandle, int32_t, int32_t, int32_t)
{
    return refuse(gsv);
}


int16_t refuseSync(GSV* gsv, const VctClass*, VctHandle, int32_t)
{
    return refuse(gsv);
}


int16_t refuseTouch(GSV* gsv, const VctClass*, int32_t, uint32_t*, const char*)
{
    return refuse(gsv);
}

}  // namespace


// The initialisers are positional and must follow the field order of VctClass. The raw slots
// refuse because the data operations here call those of the class passed to them, not their own.
extern "C" const VctClass CompoundClass = {
    "Compound",
    refuseOpen,
    refuseHandle,
    compoundRead,
    compoundWrite,
    refuseRawRead,
    refuseRawWrite,
    compoundGetPage,
    compoundReleasePage,
    compoundReadv,
    compoundWritev,
    refuseSize,
    compoundSetSize,
    refuseSeek,
    refuseSetFlags,
    refuseSync,
    refuseSize,
    refuseTouch,
};
