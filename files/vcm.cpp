// The page cache: its pages, the file table, write-back and eviction.
//
// Pages live in one block of memory, each found through a hash of its
// file and offset. A write-back collects a file's pages out of the hash,
// sorts them by offset and writes the dirty ones in gather writes of up
// to 1024 pages, so that adjacent pages become few large transfers below.
// A page whose write failed stays dirty in the cache: its data is never
// dropped behind a failure, and the next write-back tries again.
//
// Eviction scores pages by age (touches of the cache and of their file
// since their stamps) and keeps a list of the oldest quarter; a dirty
// victim makes its whole file write back (all but its last page), so that
// most pages leave without further I/O. Collected pages are kept on a
// stack of page pointers, so that a write-back that reaches another
// cached file (a container below its sub-files) collects above the first.
#include "files/vcm.h"

#include <cstring>

#include "files/msgno.h"
#include "files/vct.h"
#include "files/vdev.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/mem.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/sort.h"

namespace {

const int32_t kPage = VCM_PAGE;
const int32_t kMaxPages = 262144;      // 256 MB: page offsets and counts stay in 32 bits
const int32_t kSubFileNeed = 5;
const uint32_t kContainerMask = 0xCF00FFFFu;
const uint32_t kSubFilesMask = 0xFF00FFFFu;
const int32_t kEvictRounds = 64;


int32_t min32(int32_t a, int32_t b)
{
    return a < b ? a : b;
}


uint32_t pageBucket(const VcmFile* f, int32_t offset)
{
    uint32_t h = (uint32_t)f->handle;
    uint32_t o = (uint32_t)offset;
    return ((h >> 16) + h + (o >> 10) + (o >> 1)) & (VCM_PAGE_BUCKETS - 1);
}


uint32_t fileBucket(uint32_t h)
{
    return (h ^ (h >> 16)) & (VCM_FILE_BUCKETS - 1);
}


bool dirty(const VcmPage* p)
{
    return (p->flags & VCM_P_DIRTY) != 0;
}


bool pinned(const VcmPage* p)
{
    return (p->flags & VCM_P_PINNED) != 0;
}


bool subFile(const VcmFile* f)
{
    return ((uint32_t)f->handle & VCT_H_VDIR) != 0;
}


void hashIn(Vcm* c, VcmPage* p)
{
    VcmPage** head = &c->hash[pageBucket(p->file, p->offset)];
    p->next = *head;
    *head = p;
    p->free = 0;
}


bool hashOut(Vcm* c, VcmPage* p)
{
    VcmPage** link = &c->hash[pageBucket(p->file, p->offset)];
    while (*link != nullptr && *link != p)
        link = &(*link)->next;
    if (*link == nullptr)
        return false;
    *link = p->next;
    p->next = nullptr;
    p->free = 1;
    return true;
}


void toFreeList(Vcm* c, VcmPage* p)
{
    p->file = nullptr;
    p->offset = 0;
    p->flags = 0;
    p->score = 0;
    p->free = 1;
    p->next = c->freeList;
    c->freeList = p;
    c->freeCount++;
}


VcmPage* pageTake(GSV* gsv, Vcm* c, VcmFile* file, int32_t offset)
{
    VcmPage* p = c->freeList;
    c->freeList = p->next;
    c->freeCount--;
    p->next = nullptr;
    p->file = file;
    p->offset = offset;
    p->flags = (uint16_t)(file->flags & VCM_P_FILE_BITS);
    p->stamp = ++c->counter;
    p->fileStamp = ++file->counter;
    p->score = 0;
    p->free = 1;
    if (gsv->vct != nullptr)
        gsv->vct->pageLoads++;
    return p;
}


// The bytes of a page that belong to the file: what a write-back writes.
int32_t pageBytes(const VcmPage* p)
{
    int32_t n = p->file->size - p->offset;
    return n < 0 ? 0 : min32(n, kPage);
}


void raiseDisk(VcmFile* f, int32_t end)
{
    if (f->diskSize < end)
        f->diskSize = end;
}


int comparePageOffsets(GSV*, const void* a, const void* b, void*)
{
    const VcmPage* x = *static_cast<VcmPage* const*>(a);
    const VcmPage* y = *static_cast<VcmPage* const*>(b);
    return x->offset < y->offset ? -1 : x->offset > y->offset ? 1 : 0;
}


int compareFileOffsets(GSV* gsv, const void* a, const void* b, void* arg)
{
    const VcmPage* x = *static_cast<VcmPage* const*>(a);
    const VcmPage* y = *static_cast<VcmPage* const*>(b);
    if (x->file->handle != y->file->handle)
        return (uint32_t)x->file->handle < (uint32_t)y->file->handle ? -1 : 1;
    return comparePageOffsets(gsv, a, b, arg);
}


int compareItemOffsets(GSV*, const void* a, const void* b, void*)
{
    const VctIoItem* x = static_cast<const VctIoItem*>(a);
    const VctIoItem* y = static_cast<const VctIoItem*>(b);
    return x->offset < y->offset ? -1 : x->offset > y->offset ? 1 : 0;
}


size_t pagesBytes(int32_t n)
{
    return (size_t)n * sizeof(VcmPage);
}


void releaseMemory(GSV* gsv, Vcm* c)
{
    int32_t p = c->pageCount;
    MEM_free(gsv, c->memory, (uint32_t)p * kPage);
    MEM_free(gsv, c->pages, (uint32_t)pagesBytes(p));
    MEM_free(gsv, c->victims, (uint32_t)((p / 4 > 0 ? p / 4 : 1) * sizeof(VcmPage*)));
    MEM_free(gsv, c->work, (uint32_t)(p * sizeof(VcmPage*)));
    MEM_free(gsv, c->hash, (uint32_t)(VCM_PAGE_BUCKETS * sizeof(VcmPage*)));
}


// A page is a candidate for eviction.
bool evictable(const VcmPage* p)
{
    return p->file != nullptr && !p->free && !pinned(p) && !(p->flags & VCM_F_NEVER)
           && !((p->flags & VCM_P_KEPT) && dirty(p));
}


uint16_t scoreOf(const Vcm* c, const VcmPage* p)
{
    uint16_t d = (uint16_t)(p->file->counter - p->fileStamp);
    if (p->flags & VCM_F_OWN_AGE)
        d = (uint16_t)(d * 4);
    uint16_t e = (uint16_t)((c->counter - p->stamp) >> (p->flags & VCM_F_AGE_SHIFT));
    if (dirty(p) && (p->flags & VCM_F_SLOW_DIRTY))
        e = (uint16_t)(e / 2);
    return (uint16_t)((uint16_t)(e + 2 * d) | 1);
}


// Scores every evictable page; the highest score, 0 when none.
uint16_t scoreAll(Vcm* c)
{
    uint16_t highest = 0;
    for (int32_t i = 0; i < c->pageCount; i++) {
        VcmPage* p = &c->pages[i];
        if (!evictable(p))
            continue;
        p->score = scoreOf(c, p);
        if (p->score > highest)
            highest = p->score;
    }
    return highest;
}


// Takes the victims from the end of the list; the need left, or -2.
int32_t evictVictims(GSV* gsv, Vcm* c, int32_t n)
{
    while (c->victimCount > 0 && n > 0) {
        VcmPage* p = c->victims[--c->victimCount];
        if (p == nullptr || p->score == 0 || !evictable(p))
            continue;
        if (dirty(p)) {
            int32_t before = c->freeCount;
            VcmFile* file = p->file;
            if (subFile(file) && VCM_containerFlush(gsv, (VctHandle)file->handle, 0) < 0)
                return TS_FAIL;
            if (c->freeCount == before && VCM_fileFlush(gsv, file, VCM_KEY_EVICT, 5) != TS_OK)
                return TS_FAIL;
            n -= c->freeCount - before;
            if (n <= 0)
                return 0;
            if (p->file != file || p->free)
                continue;
        }
        if (VCM_pageRelease(gsv, p, 5) != TS_OK)
            return TS_FAIL;
        n--;
    }
    return n;
}


int16_t evictTop(GSV* gsv, Vcm* c, int32_t n)
{
    for (int32_t round = 0; round < kEvictRounds; round++) {
        int32_t left = evictVictims(gsv, c, n);
        if (left < 0)
            return TS_FAIL;
        if (left == 0)
            return TS_OK;
        n = left;
        uint16_t highest = scoreAll(c);
        c->victimCount = 0;
        if (highest == 0)
            return MSG_VCM_NO_VICTIM;
        uint16_t floor = (uint16_t)(highest - highest / 4);
        for (int32_t i = c->pageCount - 1; i >= 0 && c->victimCount < c->victimCapacity; i--) {
            VcmPage* p = &c->pages[i];
            if (evictable(p) && p->score >= floor)
                c->victims[c->victimCount++] = p;
        }
        if (c->victimCount == 0)
            return MSG_VCM_NO_VICTIM;
    }
    return MSG_VCM_NO_VICTIM;
}


// During a write-back: single pages, never a dirty page of a sub-file
// (its blocks may be what the write-back is placing).
int16_t evictNested(GSV* gsv, Vcm* c, int32_t n)
{
    for (; n > 0; n--) {
        scoreAll(c);
        VcmPage* best = nullptr;
        for (int32_t i = c->pageCount - 1; i >= 0; i--) {
            VcmPage* p = &c->pages[i];
            if (!evictable(p) || (dirty(p) && subFile(p->file)))
                continue;
            if (best == nullptr || p->score > best->score)
                best = p;
        }
        if (best == nullptr)
            return MSG_VCM_NO_NESTED;
        int16_t st = VCM_pageRelease(gsv, best, 5);
        if (st != TS_OK)
            return st;
    }
    return TS_OK;
}


// Gathers the dirty pages among list[0..n) in batches; -2 after a failed
// batch (its pages stay dirty).
int16_t gatherDirty(GSV* gsv, VcmFile* f, VcmPage** list, int32_t n)
{
    VctIoItem items[VCM_BATCH];
    VcmPage*  batch[VCM_BATCH];
    int32_t   k = 0;
    for (int32_t i = 0; i <= n; i++) {
        if (i < n) {
            VcmPage* p = list[i];
            if (!dirty(p))
                continue;
            int32_t bytes = pageBytes(p);
            if (bytes == 0) {
                p->flags &= (uint16_t)~VCM_P_DIRTY;
                continue;
            }
            items[k] = VctIoItem{p->offset, bytes, p->memory, nullptr};
            batch[k++] = p;
            if (k < VCM_BATCH)
                continue;
        }
        if (k == 0)
            continue;
        if (VCT_writev(gsv, (VctHandle)f->handle, items, k) != TS_OK)
            return TS_FAIL;
        for (int32_t j = 0; j < k; j++) {
            batch[j]->flags &= (uint16_t)~VCM_P_DIRTY;
            raiseDisk(f, items[j].offset + items[j].length);
        }
        k = 0;
    }
    return TS_OK;
}


// Pages of the file out of the hash onto the work stack from base on.
int32_t collect(Vcm* c, VcmFile* f, int32_t key, int32_t base)
{
    int32_t n = 0;
    for (int32_t i = 0; i < c->pageCount; i++) {
        VcmPage* p = &c->pages[i];
        if (p->file != f || p->free || pinned(p) || p->offset == key)
            continue;
        if (key == VCM_KEY_EVICT && !dirty(p))
            continue;
        hashOut(c, p);
        c->work[base + n++] = p;
    }
    return n;
}

}  // namespace


// ---- life cycle ----

int32_t VCM_defaultPages(GSV* gsv)
{
    int32_t m = RAM_headroom(gsv);
    if (m <= 0)
        return VCM_DEFAULT_PAGES;
    int32_t p = (m / 10 + 7) & ~7;
    return p < VCM_MIN_PAGES ? VCM_MIN_PAGES : p > VCM_MAX_PAGES ? VCM_MAX_PAGES : p;
}


int16_t VCM_init(GSV* gsv, int32_t pages)
{
    if (gsv->pageCache != nullptr)
        VCM_term(gsv);
    int32_t p = pages <= 0 ? VCM_defaultPages(gsv) : pages;
    if (p < VCM_MIN_PAGES)
        p = VCM_MIN_PAGES;
    if (p > kMaxPages)
        p = kMaxPages;
    void* memory = nullptr;
    for (; p >= VCM_MIN_PAGES; p /= 2) {
        memory = MEM_alloc(gsv, (uint32_t)p * kPage, MEM_ALTERNATE);
        if (memory != nullptr)
            break;
    }
    if (memory == nullptr)
        return TS_FAIL;
    Vcm* c = static_cast<Vcm*>(HEAP_alloc(gsv, gsv->heap0, sizeof(Vcm), HEAP_COLOUR_ANY));
    if (c == nullptr) {
        MEM_free(gsv, memory, (uint32_t)p * kPage);
        return TS_FAIL;
    }
    c->pageCount = p;
    c->memory = static_cast<char*>(memory);
    c->depth = -1;
    c->victimCapacity = p / 4;
    gsv->pageCache = c;
    c->pages = static_cast<VcmPage*>(MEM_alloc(gsv, (uint32_t)pagesBytes(p), MEM_ZERO));
    c->victims = static_cast<VcmPage**>(
        MEM_alloc(gsv, (uint32_t)((p / 4 > 0 ? p / 4 : 1) * sizeof(VcmPage*)), MEM_ZERO));
    c->work = static_cast<VcmPage**>(MEM_alloc(gsv, (uint32_t)(p * sizeof(VcmPage*)), MEM_ZERO));
    c->hash = static_cast<VcmPage**>(
        MEM_alloc(gsv, (uint32_t)(VCM_PAGE_BUCKETS * sizeof(VcmPage*)), MEM_ZERO));
    if (c->pages == nullptr || c->victims == nullptr || c->work == nullptr || c->hash == nullptr) {
        VCM_term(gsv);
        return TS_FAIL;
    }
    for (int32_t i = p - 1; i >= 0; i--) {
        VcmPage* page = &c->pages[i];
        page->memory = c->memory + (size_t)i * kPage;
        toFreeList(c, page);
    }
    return TS_OK;
}


void VCM_term(GSV* gsv)
{
    Vcm* c = gsv->pageCache;
    if (c == nullptr)
        return;
    if (c->pages != nullptr && c->hash != nullptr && c->work != nullptr)
        for (int32_t b = 0; b < VCM_FILE_BUCKETS; b++)
            for (VcmFile* f = c->files[b]; f != nullptr; f = f->next)
                VCM_fileFlush(gsv, f, VCM_KEY_NONE, 5);
    releaseMemory(gsv, c);
    gsv->pageCache = nullptr;
    HEAP_free(gsv, gsv->heap0, c);
}


// ---- the file table ----

int16_t VCM_fileAdd(GSV* gsv, VcmFile* file)
{
    Vcm* c = gsv->pageCache;
    if (c == nullptr)
        return TS_FAIL;
    VcmFile** head = &c->files[fileBucket((uint32_t)file->handle)];
    file->next = *head;
    *head = file;
    return TS_OK;
}


int16_t VCM_fileRemove(GSV* gsv, VcmFile* file)
{
    Vcm* c = gsv->pageCache;
    if (c == nullptr)
        return TS_OK;
    VcmFile** link = &c->files[fileBucket((uint32_t)file->handle)];
    while (*link != nullptr && *link != file)
        link = &(*link)->next;
    if (*link == nullptr) {
        PORT_errorCode(gsv, MSG_VCM_NO_FILE);
        return MSG_VCM_NO_FILE;
    }
    *link = file->next;
    file->next = nullptr;
    // No page may outlive its file; what a failed write-back left is gone.
    for (int32_t i = 0; i < c->pageCount; i++) {
        VcmPage* p = &c->pages[i];
        if (p->file != file)
            continue;
        if (!p->free)
            hashOut(c, p);
        toFreeList(c, p);
    }
    return TS_OK;
}


int16_t VCM_fileFind(GSV* gsv, VctHandle h, VcmFile** out)
{
    *out = nullptr;
    Vcm* c = gsv->pageCache;
    if (c == nullptr)
        return MSG_VCM_NO_FILE;
    VcmFile** head = &c->files[fileBucket(h)];
    for (VcmFile** link = head; *link != nullptr; link = &(*link)->next) {
        VcmFile* f = *link;
        if ((uint32_t)f->handle != h)
            continue;
        *link = f->next;
        f->next = *head;
        *head = f;
        *out = f;
        return TS_OK;
    }
    return MSG_VCM_NO_FILE;
}


// ---- pages ----

VcmPage* VCM_pageFind(GSV* gsv, VcmFile* file, int32_t offset)
{
    Vcm* c = gsv->pageCache;
    for (VcmPage* p = c->hash[pageBucket(file, offset)]; p != nullptr; p = p->next) {
        if (p->file != file || p->offset != offset)
            continue;
        if (c->counter - p->stamp > 4)
            p->stamp = ++c->counter;
        if ((uint16_t)(file->counter - p->fileStamp) > 1)
            p->fileStamp = ++file->counter;
        if (!pinned(p))
            p->score = 0;
        return p;
    }
    return nullptr;
}


int16_t VCM_pageLoad(GSV* gsv, int32_t noRead, VcmFile* file, int32_t offset, VcmPage** out,
                     int32_t noFill)
{
    *out = nullptr;
    Vcm* c = gsv->pageCache;
    int32_t need = subFile(file) ? kSubFileNeed : 1;
    if (c->freeCount < need) {
        int16_t st = VCM_evict(gsv, need - c->freeCount);
        if (st != TS_OK)
            return st;
        VcmPage* there = VCM_pageFind(gsv, file, offset);
        if (there != nullptr) {
            *out = there;
            return TS_OK;
        }
    }
    if (c->freeCount == 0)
        return MSG_VCM_NO_VICTIM;
    VcmPage* p = pageTake(gsv, c, file, offset);
    if (!noFill) {
        if (offset < file->diskSize) {
            int32_t d = min32(file->diskSize - offset, kPage);
            p->flags |= VCM_P_PINNED;
            std::memset(p->memory + d, 0, (size_t)(kPage - d));
            int32_t got = noRead ? d : VCT_read(gsv, (VctHandle)file->handle, offset, d, p->memory);
            p->flags &= (uint16_t)~VCM_P_PINNED;
            if (got != d) {
                toFreeList(c, p);
                return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCM_PAGE_READ,
                                VDEV_describe(gsv, (VctHandle)file->handle), offset, got, d);
            }
        } else {
            std::memset(p->memory, 0, kPage);
        }
    }
    hashIn(c, p);
    *out = p;
    return TS_OK;
}


int16_t VCM_pageRelease(GSV* gsv, VcmPage* p, int32_t flags)
{
    Vcm* c = gsv->pageCache;
    if (pinned(p)) {
        PORT_errorCode(gsv, MSG_VCM_PINNED);
        return MSG_VCM_PINNED;
    }
    VcmFile* f = p->file;
    int16_t st = TS_OK;
    if ((flags & VCM_R_WRITE) && dirty(p)) {
        int32_t wanted = pageBytes(p);
        int32_t written = wanted > 0 ? VCT_write(gsv, (VctHandle)f->handle, p->offset, wanted,
                                                 p->memory)
                                     : 0;
        if (written > 0)
            raiseDisk(f, p->offset + written);
        if (written == wanted)
            p->flags &= (uint16_t)~VCM_P_DIRTY;
        else
            st = MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCM_PAGE_WRITE,
                          VDEV_describe(gsv, (VctHandle)f->handle), p->offset, written, wanted);
    }
    if ((flags & (VCM_R_FREE | VCM_R_FREE2)) && !(st != TS_OK && dirty(p))) {
        if (!p->free && !hashOut(c, p)) {
            PORT_errorCode(gsv, MSG_VCM_PAGE_WRITE);
            return MSG_VCM_PAGE_WRITE;
        }
        toFreeList(c, p);
        return st;
    }
    if (p->free)
        hashIn(c, p);
    if (flags & VCM_R_KEEP)
        p->flags |= VCM_P_KEPT;
    if (flags & VCM_R_UNKEEP)
        p->flags &= (uint16_t)~VCM_P_KEPT;
    return st;
}


int16_t VCM_evict(GSV* gsv, int32_t n)
{
    Vcm* c = gsv->pageCache;
    c->depth++;
    int16_t st = c->depth == 0 ? evictTop(gsv, c, n) : evictNested(gsv, c, n);
    c->depth--;
    return st;
}


// ---- write-back ----

int16_t VCM_fileFlush(GSV* gsv, VcmFile* file, int32_t key, int32_t flags)
{
    Vcm* c = gsv->pageCache;
    int32_t base = 0;
    while (base < c->pageCount && c->work[base] != nullptr)
        base++;
    int32_t n = collect(c, file, key, base);
    VcmPage** list = c->work + base;
    SORT_quick(gsv, list, n, (int32_t)sizeof(VcmPage*), comparePageOffsets);
    if (key == VCM_KEY_EVICT && n > 0) {
        hashIn(c, list[--n]);
        list[n] = nullptr;
    }
    int32_t dirtyCount = 0;
    for (int32_t i = 0; i < n && dirtyCount <= VCM_BATCH; i++)
        if (dirty(list[i]))
            dirtyCount++;
    int16_t result = TS_OK;
    if ((flags & VCM_R_WRITE) && dirtyCount > 1)
        result = gatherDirty(gsv, file, list, n);
    for (int32_t i = 0; i < n; i++)
        if (VCM_pageRelease(gsv, list[i], flags) != TS_OK)
            result = TS_FAIL;
    for (int32_t i = 0; i < n; i++)
        list[i] = nullptr;
    return result;
}


namespace {

// A sub-file of the container of h (h a sub-file; whole: or the container).
bool containerMatch(const VcmFile* f, uint32_t h, int32_t whole)
{
    uint32_t fh = (uint32_t)f->handle;
    if (whole)
        return subFile(f) && (fh & kContainerMask) == (h & kContainerMask);
    return (fh & kSubFilesMask) == (h & kSubFilesMask);
}


// One run of pages sorted by (file, offset): their container offsets,
// then one gather write to the container. Each item holds the bytes of
// the page that belong to its file, so that a sub-file's size in its
// entry ends where its data does (and a packed entry, which cannot
// grow, is never asked to).
int16_t writeRun(GSV* gsv, VctHandle container, VcmPage** run, int32_t n, VctIoItem* items)
{
    for (int32_t i = 0; i < n; i++)
        items[i] = VctIoItem{run[i]->offset, pageBytes(run[i]), run[i]->memory, nullptr};
    for (int32_t i = 0; i < n;) {
        int32_t j = i;
        while (j < n && run[j]->file == run[i]->file)
            j++;
        VcmFile* f = run[i]->file;
        if (subFile(f)) {
            if (VDIR_mapBlocks(gsv, (VctHandle)f->handle, items + i, j - i) < 0)
                return TS_FAIL;
            raiseDisk(f, run[j - 1]->offset + items[j - 1].length);
        }
        i = j;
    }
    SORT_quickArg(gsv, items, n, (int32_t)sizeof(VctIoItem), compareItemOffsets, nullptr);
    if (VCT_writev(gsv, container, items, n) != TS_OK)
        return TS_FAIL;
    VcmFile* cached = nullptr;
    if (VCM_fileFind(gsv, container, &cached) == TS_OK)
        raiseDisk(cached, items[n - 1].offset + items[n - 1].length);
    return TS_OK;
}


// The dirty pages of the container's sub-files, written in runs; 0, 1
// when every file had only its last page, -2 after a failure.
int16_t flushSubFiles(GSV* gsv, Vcm* c, VctHandle h, int32_t whole)
{
    int32_t base = 0;
    while (base < c->pageCount && c->work[base] != nullptr)
        base++;
    VcmPage** list = c->work + base;
    int32_t n = 0;
    for (int32_t i = 0; i < c->pageCount; i++) {
        VcmPage* p = &c->pages[i];
        if (p->file == nullptr || p->free || pinned(p) || !dirty(p)
            || !containerMatch(p->file, h, whole))
            continue;
        if (pageBytes(p) == 0) {
            p->flags &= (uint16_t)~VCM_P_DIRTY;
            continue;
        }
        hashOut(c, p);
        list[n++] = p;
    }
    if (n == 0)
        return TS_OK;
    SORT_quickArg(gsv, list, n, (int32_t)sizeof(VcmPage*), compareFileOffsets, nullptr);
    if (!whole) {
        int32_t kept = 0;
        for (int32_t i = 0; i < n; i++) {
            if (i + 1 < n && list[i + 1]->file == list[i]->file)
                list[kept++] = list[i];
            else
                hashIn(c, list[i]);
        }
        for (int32_t i = kept; i < n; i++)
            list[i] = nullptr;
        n = kept;
        if (n == 0)
            return 1;
    }
    VctHandle container = h & kContainerMask;
    VctIoItem items[VCM_BATCH];
    int16_t   result = TS_OK;
    int32_t   done = 0;
    for (; done < n; done += VCM_BATCH) {
        int32_t k = min32(n - done, VCM_BATCH);
        if (writeRun(gsv, container, list + done, k, items) != TS_OK) {
            result = TS_FAIL;
            break;
        }
    }
    // Written pages leave; a failed run and the ones after it stay dirty.
    for (int32_t i = 0; i < n; i++) {
        if (i < done)
            toFreeList(c, list[i]);
        else
            hashIn(c, list[i]);
        list[i] = nullptr;
    }
    return result;
}

}  // namespace


// The sub-files' pages go first and the container's own pages (its
// header and indirect blocks) after them: the blocks the sub-files get
// are recorded in those pages, and a header never reaches the file
// before the data it names.
int16_t VCM_containerFlush(GSV* gsv, VctHandle h, int32_t whole)
{
    Vcm* c = gsv->pageCache;
    if (c == nullptr)
        return TS_FAIL;
    h &= ~VCT_H_CACHED;
    int16_t result = flushSubFiles(gsv, c, h, whole);
    VcmFile* container = nullptr;
    if (whole && result >= 0 && VCM_fileFind(gsv, h & kContainerMask, &container) == TS_OK
        && VCM_fileFlush(gsv, container, VCM_KEY_NONE, VCM_R_FREE | VCM_R_WRITE) != TS_OK)
        result = TS_FAIL;
    return whole && result > 0 ? (int16_t)TS_OK : result;
}
