// The "Cache" class: handles with bit 30, served from the page cache over
// the same handle with bit 30 clear.
//
// Reads and writes go through pages; writes longer than 10 KB write the
// file's pages back and go straight below. Every other operation passes
// through. A failure below reaches the caller as a status whenever no
// byte moved, never as 0 bytes or the end of the data. A sync writes the
// dirty pages back before they leave, unless the file itself is being
// emptied or removed, so that a close never loses what one of the
// file's users wrote; a commit reaches the disk below or fails.
#include "files/vcm.h"

#include <cstring>

#include "files/msgno.h"
#include "files/vct_impl.h"
#include "files/vct.h"
#include "files/vdev.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/port.h"

namespace {

const int32_t kPage = VCM_PAGE;
const int32_t kPageMask = VCM_PAGE - 1;
const int32_t kPresizeSlack = 4096;
const int32_t kUpperSync = VCT_SYNC_REOPEN | VCT_SYNC_EMPTY | VCT_SYNC_REMOVE;


int32_t min32(int32_t a, int32_t b)
{
    return a < b ? a : b;
}


VctHandle below(VctHandle h)
{
    return h & ~VCT_H_CACHED;
}


VcmFile* fileOf(GSV* gsv, VctHandle h)
{
    VcmFile* f = nullptr;
    if (VCM_fileFind(gsv, below(h), &f) != TS_OK) {
        PORT_errorCode(gsv, MSG_VCM_NO_FILE);
        return nullptr;
    }
    return f;
}


// A sub-file may not be able to hold bytes past its size (a packed
// entry cannot grow): its container is asked before the cache takes
// them, since their write-back could only fail later. Other files, and
// ends within the size, need no question.
int16_t mayReach(GSV* gsv, const VcmFile* f, int64_t end)
{
    if (end <= f->size || !((uint32_t)f->handle & VCT_H_VDIR))
        return TS_OK;
    return VDIR_canGrow(gsv, (VctHandle)f->handle, end);
}


// The page at a page offset, found or loaded with its contents.
int16_t pageAt(GSV* gsv, VcmFile* f, int32_t page, bool noFill, VcmPage** out)
{
    *out = VCM_pageFind(gsv, f, page);
    if (*out != nullptr)
        return TS_OK;
    return VCM_pageLoad(gsv, 0, f, page, out, noFill ? 1 : 0);
}


// Copies through pages; the bytes moved, the failure when none did.
int32_t throughPages(GSV* gsv, VcmFile* f, int32_t offset, int32_t n, char* data, bool writing)
{
    int32_t done = 0;
    int16_t st = TS_OK;
    while (done < n) {
        int32_t at = offset + done;
        int32_t page = at & ~kPageMask;
        int32_t in = at - page;
        int32_t k = min32(kPage - in, n - done);
        VcmPage* p = nullptr;
        st = pageAt(gsv, f, page, writing && k == kPage, &p);
        if (st != TS_OK)
            break;
        if (writing) {
            std::memcpy(p->memory + in, data + done, (size_t)k);
            p->flags |= VCM_P_DIRTY;
            if (f->size < at + k)
                f->size = at + k;
        } else {
            std::memcpy(data + done, p->memory + in, (size_t)k);
        }
        done += k;
    }
    return done > 0 || st == TS_OK ? done : (int32_t)st;
}


// Writes longer than the direct threshold: the head through the pages,
// then the file's pages back and the whole KBs straight below, then the
// tail through the pages.
int32_t writeDirect(GSV* gsv, VcmFile* f, int32_t offset, int32_t n, const char* data)
{
    int32_t total = 0;
    if (offset & kPageMask) {
        int32_t head = kPage - (offset & kPageMask);
        int32_t w = throughPages(gsv, f, offset, head, const_cast<char*>(data), true);
        if (w < head)
            return w;
        total = w;
    }
    if (VCM_fileFlush(gsv, f, VCM_KEY_NONE, 5) != TS_OK)
        return total > 0 ? total : (int32_t)TS_FAIL;
    int32_t at = offset + total;
    // Bytes below the write that the file never had read back as zeros.
    if (at > f->diskSize
        && VCT_setSize(gsv, (VctHandle)f->handle, at, VCT_SIZE_ABSOLUTE | VCT_SIZE_ZERO) != at)
        return total > 0 ? total : (int32_t)TS_FAIL;
    int32_t whole = (n - total) & ~kPageMask;
    int32_t r = VCT_write(gsv, (VctHandle)f->handle, at, whole, data + total);
    if (r > 0) {
        total += r;
        if (f->size < at + r)
            f->size = at + r;
        if (f->diskSize < at + r)
            f->diskSize = at + r;
    }
    if (r != whole)
        return total > 0 ? total : r < 0 ? r : (int32_t)TS_FAIL;
    if (total < n) {
        int32_t w = throughPages(gsv, f, offset + total, n - total,
                                 const_cast<char*>(data + total), true);
        if (w > 0)
            total += w;
        else if (total == 0)
            return w;
    }
    return total;
}


// The logical size drops: no page keeps bytes past the new end, and bytes
// the file held there never come back into pages.
void shrinkTo(GSV* gsv, VcmFile* f, int32_t t)
{
    Vcm* c = gsv->pageCache;
    for (int32_t i = 0; i < c->pageCount; i++) {
        VcmPage* p = &c->pages[i];
        if (p->file != f || p->offset + kPage <= t)
            continue;
        if (p->offset >= t && !(p->flags & VCM_P_PINNED)) {
            p->flags &= (uint16_t)~VCM_P_DIRTY;
            VCM_pageRelease(gsv, p, VCM_R_FREE);
            continue;
        }
        int32_t from = t > p->offset ? t - p->offset : 0;
        std::memset(p->memory + from, 0, (size_t)(kPage - from));
    }
    if (f->diskSize > t)
        f->diskSize = t;
    f->size = t;
}


int16_t postSyncFailure(GSV* gsv, VcmFile* f, int32_t release)
{
    return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCM_SYNC, VDEV_describe(gsv, (VctHandle)f->handle),
                    (int32_t)(release & ~VCM_R_LOW));
}

}  // namespace


extern "C" const VctClass CacheClass = {
    "Cache",
    CACHE_open,
    CACHE_close,
    CACHE_read,
    CACHE_write,
    CACHE_read,
    CACHE_write,
    CACHE_getPage,
    CACHE_releasePage,
    nullptr,
    nullptr,
    CACHE_size,
    CACHE_setSize,
    CACHE_seek,
    CACHE_setFlags,
    CACHE_sync,
    CACHE_openCount,
    nullptr,
};


int16_t CACHE_open(GSV* gsv, const VctClass*, int32_t, VctHandle* out, const char*, uint16_t,
                   uint16_t, const VctOption*)
{
    *out = 0;
    PORT_errorCode(gsv, VCT_REFUSED);
    return VCT_REFUSED;
}


int16_t CACHE_close(GSV* gsv, const VctClass*, VctHandle h)
{
    return VCT_close(gsv, below(h), 0);
}


int32_t CACHE_read(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t length,
                   void* buffer)
{
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    if (offset < 0)
        offset = f->position;
    if (length <= 0 || offset >= f->size)
        return 0;
    length = min32(length, f->size - offset);
    int32_t r;
    if (length > VCM_READ_DIRECT && (f->flags & VCM_F_READONLY))
        r = VCT_read(gsv, (VctHandle)f->handle, offset, length, buffer);
    else
        r = throughPages(gsv, f, offset, length, static_cast<char*>(buffer), false);
    if (r > 0)
        f->position = offset + r;
    return r;
}


int32_t CACHE_write(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t length,
                    const void* buffer)
{
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    if (offset < 0)
        offset = f->position;
    if (length <= 0)
        return 0;
    int16_t refused = mayReach(gsv, f, (int64_t)offset + length);
    if (refused != TS_OK)
        return refused;
    const char* data = static_cast<const char*>(buffer);
    int32_t r = length <= VCM_WRITE_DIRECT
                    ? throughPages(gsv, f, offset, length, const_cast<char*>(data), true)
                    : writeDirect(gsv, f, offset, length, data);
    if (r > 0)
        f->position = offset + r;
    return r;
}


int16_t CACHE_getPage(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t,
                      void** memory, uintptr_t* token)
{
    *memory = nullptr;
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    if (offset < 0 || (offset & kPageMask))
        return TS_FAIL;
    VcmPage* p = nullptr;
    int16_t st = pageAt(gsv, f, offset, false, &p);
    if (st != TS_OK)
        return st;
    if (p->flags & VCM_P_PINNED) {
        p->score++;
    } else {
        p->flags |= VCM_P_PINNED;
        p->score = 1;
    }
    *memory = p->memory;
    *token = reinterpret_cast<uintptr_t>(p);
    return TS_OK;
}


int16_t CACHE_releasePage(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t used,
                          int32_t flags, void*, uintptr_t token)
{
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    Vcm* c = gsv->pageCache;
    VcmPage* p = reinterpret_cast<VcmPage*>(token);
    bool known = p >= c->pages && p < c->pages + c->pageCount && p->file == f
                 && p->offset == offset && (p->flags & VCM_P_PINNED);
    if (!known) {
        PORT_errorCode(gsv, MSG_VCM_PINNED);
        return MSG_VCM_PINNED;
    }
    bool grows = (flags & VCT_PAGE_MODIFIED) && !(flags & VCT_PAGE_DISCARD) && used > 0;
    // Asked while the page is still pinned; refused, the size stays and
    // the bytes past it are never written back.
    int16_t refused =
        grows ? mayReach(gsv, f, (int64_t)offset + min32(used, kPage)) : (int16_t)TS_OK;
    if (--p->score == 0)
        p->flags &= (uint16_t)~VCM_P_PINNED;
    if (flags & VCT_PAGE_MODIFIED) {
        p->flags |= VCM_P_DIRTY;
        if (grows && refused == TS_OK && f->size < offset + min32(used, kPage))
            f->size = offset + min32(used, kPage);
    }
    int16_t st = TS_OK;
    if (flags & VCM_R_LOW)
        st = VCM_pageRelease(gsv, p, flags);
    return refused != TS_OK ? refused : st;
}


int32_t CACHE_size(GSV* gsv, const VctClass*, VctHandle h)
{
    VcmFile* f = fileOf(gsv, h);
    return f != nullptr ? f->size : (int32_t)MSG_VCM_NO_FILE;
}


int32_t CACHE_setSize(GSV* gsv, const VctClass*, VctHandle h, int32_t size, int32_t flags)
{
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    int64_t t = (flags & VCT_SIZE_GROW)       ? (size > f->size ? size : f->size)
                : (flags & VCT_SIZE_ABSOLUTE) ? (int64_t)size
                                              : (int64_t)f->size + size;
    if (t < 0 || t > INT32_MAX) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_TOO_LARGE);
        return f->size;
    }
    int16_t refused = mayReach(gsv, f, t);
    if (refused != TS_OK)
        return refused;
    if ((flags & VCM_SIZE_LOGICAL) || t < (int64_t)f->size + kPresizeSlack) {
        if (t < f->size)
            shrinkTo(gsv, f, (int32_t)t);
        else
            f->size = (int32_t)t;
        return f->size;
    }
    int32_t r = VCT_setSize(gsv, (VctHandle)f->handle, (int32_t)t,
                            VCT_SIZE_ABSOLUTE | (flags & VCT_SIZE_ZERO));
    if (r > f->diskSize)
        f->diskSize = r;
    if (r > f->size)
        f->size = r;
    return f->size;
}


int32_t CACHE_seek(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t whence)
{
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    int64_t base = whence == 0 ? 0 : whence == 1 ? f->position : whence == 2 ? f->size : -1;
    int64_t to = base + offset;
    if (base < 0 || to < 0 || to > INT32_MAX)
        return -1;
    f->position = (int32_t)to;
    return f->position;
}


int16_t CACHE_setFlags(GSV* gsv, const VctClass*, VctHandle h, int32_t access, int32_t mask,
                       int32_t set)
{
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    f->flags = vctMasked(f->flags, mask, set);
    return VCT_setFlags(gsv, (VctHandle)f->handle, access, -1, set);
}


int16_t CACHE_sync(GSV* gsv, const VctClass*, VctHandle h, int32_t flags)
{
    VcmFile* f = fileOf(gsv, h);
    if (f == nullptr)
        return MSG_VCM_NO_FILE;
    VctHandle under = (VctHandle)f->handle;
    bool commit = (flags & VCT_SYNC_COMMIT) != 0;
    // Unwritten pages may go only with the file: emptied, or removed by
    // its last user.
    bool discard = (flags & VCT_SYNC_EMPTY) || ((flags & VCT_SYNC_REMOVE) && f->opens <= 1);
    int32_t release = flags;
    if (flags & kUpperSync)
        release = commit ? flags | VCM_R_FREE : flags | VCM_R_FREE | VCM_R_FREE2;
    if ((release & (VCM_R_FREE | VCM_R_FREE2)) && !discard)
        release |= VCM_R_WRITE;
    if (discard)
        release &= ~VCM_R_WRITE;
    bool failed = false;
    bool flushFailed = false;
    bool keep = commit && !discard;
    if (keep && f->size > f->diskSize + kPresizeSlack
        && VCT_setSize(gsv, under, f->size, VCT_SIZE_ABSOLUTE) != f->size)
        failed = true;
    if (release & (VCM_R_FREE | VCM_R_FREE2 | VCM_R_WRITE))
        flushFailed = VCM_fileFlush(gsv, f, VCM_KEY_NONE, release & VCM_R_LOW) != TS_OK;
    if (keep) {
        if (f->diskSize < f->size
            && VCT_setSize(gsv, under, f->size, VCT_SIZE_ABSOLUTE | VCT_SIZE_ZERO) != f->size)
            failed = true;
        if (VCT_sync(gsv, under, VCT_SYNC_COMMIT | (flags & VCT_SYNC_QUIET)) != TS_OK)
            failed = true;
    }
    if (release & kUpperSync) {
        if (VCT_sync(gsv, under, release & ~((int32_t)VCM_R_LOW | (int32_t)VCT_SYNC_COMMIT)) != TS_OK)
            failed = true;
        int32_t device = (int32_t)((under & VCT_H_DEVICE) >> VCT_H_DEVICE_SHIFT);
        int32_t size = device == VCT_DEVICE_VDEV && !(under & VCT_H_VDIR) ? f->diskSize
                                                                          : VCT_size(gsv, under);
        if (size >= 0)
            f->size = size;
    }
    if (flushFailed)
        return postSyncFailure(gsv, f, release);
    return failed ? (int16_t)TS_FAIL : (int16_t)TS_OK;
}


int32_t CACHE_openCount(GSV* gsv, const VctClass*, VctHandle h)
{
    VcmFile* f = fileOf(gsv, h);
    return f != nullptr ? f->opens : (int32_t)MSG_VCM_NO_FILE;
}
