// The "VDIR" class: sub-files of a container as channels.
//
// A sub-file handle is its container's handle with bit 28 and the entry
// index in bits 16-23. Every operation gets the header page, checks it,
// and releases it on each path, modified only when the entry changed.
// Data is written before the header that makes it reachable, so a crash
// never leaves a size or a block number pointing at bytes not written.
// An entry that is emptied or removed has its blocks cleared first: the
// blocks stay in its table for the next entry made there, and that entry
// must not read another's old bytes.
#include <cstring>

#include "files/vcm.h"
#include "files/vct_impl.h"
#include "files/vdev.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/mpool.h"
#include "kernel/msg.h"
#include "kernel/port.h"

namespace {

// Byte positions inside an entry, whose first four bytes hold the stored name. SIZE_AT serves
// every version, while OFFSET_AT gives the start of the data only in version 3. In versions 1 and
// 2 the block slots begin at SLOTS_AT; a contiguous entry has VDIR_CONTIGUOUS in the first 16 bits
// there and its first block number in the next 16.
constexpr int32_t SIZE_AT = 4;
constexpr int32_t OFFSET_AT = 8;
constexpr int32_t SLOTS_AT = 12;
constexpr int32_t HEADER_FLAGS = 0x100;

const uint8_t kZeroBlock[VDIR_BLOCK] = {};

// The block access of one live container.
struct Live {
    VdirBlocks io;
    VctHandle  k;               // header and indirect pages
    VctHandle  data;            // data moves without the cache bit
    // Written by liveGet and used by liveRelease. There is room for one token only, so a page got
    // through io must be released before the next one is got; the header page keeps its own token
    // in VdirHeader.
    uintptr_t  token;
};


int16_t liveGet(GSV* gsv, void* state, int32_t block, uint8_t** page)
{
    Live* l = static_cast<Live*>(state);
    void* mem = nullptr;
    int16_t st = VCT_getPage(gsv, l->k, block * VDIR_BLOCK, HEADER_FLAGS, &mem, &l->token);
    *page = static_cast<uint8_t*>(mem);
    return st;
}


int16_t liveRelease(GSV* gsv, void* state, int32_t block, uint8_t* page, bool modified)
{
    Live* l = static_cast<Live*>(state);
    return VCT_releasePage(gsv, l->k, block * VDIR_BLOCK, VDIR_BLOCK,
                           modified ? (int32_t)VCT_PAGE_MODIFIED : HEADER_FLAGS, page, l->token);
}


// A new block at the end of the container. It grows through its own
// handle: a cached container only moves its logical size, and the
// block's bytes reach the file when they are written.
int32_t liveAlloc(GSV* gsv, void* state)
{
    Live* l = static_cast<Live*>(state);
    int32_t s = VCT_size(gsv, l->k);
    if (s < 0)
        return s;
    int32_t b = VDIR_kbs(s);
    // The new block's number equals the count of blocks already there: with 5 blocks, 0 to 4, the
    // new one is 5 and the container must end at 6 * VDIR_BLOCK. The limit is tested before the
    // multiplication and before anything grows.
    if ((b + 1) >= VDIR_LIMIT_KB)
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_TOO_BIG, VDEV_describe(gsv, l->k),
                        (int32_t)VDIR_LIMIT_KB);
    int32_t end = (b + 1) * VDIR_BLOCK;
    // The call is given the growth, not the new size, but its answer is compared with the new
    // size. Any other answer means the block was not gained, and io.blocks then stays as it was.
    if (VCT_setSize(gsv, l->k, end - s, VCM_SIZE_LOGICAL) != end)
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NO_BLOCK, VDEV_describe(gsv, l->k), s);
    l->io.blocks = b + 1;
    return b;
}


// Prepares the block callbacks. io.state points back at this same Live, so the structure must stay
// where it is once initialised; a copy would still work on the original. Without allocating, alloc
// is null, so resolving a block cannot make the container grow.
void liveInit(Live* l, VctHandle k, int32_t size, bool allocating)
{
    l->k = k;
    l->data = k & ~VCT_H_CACHED;
    l->token = 0;
    l->io.state = l;
    l->io.blocks = VDIR_kbs(size);
    l->io.get = liveGet;
    l->io.release = liveRelease;
    l->io.alloc = allocating ? liveAlloc : nullptr;
}


// An open sub-file's header, entry and container for one operation.
struct Op {
    VctHandle  k;
    VdirHeader hdr;
    uint8_t*   entry;
    uint8_t   before[VDIR_ENTRY_V12];
    Live      live;
};


// Opens one operation on a sub-file: header page held, entry located and a copy kept for finish to
// compare. After TS_OK the caller must call finish exactly once, on failures too; after any other
// answer the page is already released and finish must not be called.
int16_t begin(GSV* gsv, VctHandle h, bool modify, Op* op)
{
    op->k = VDIR_container(h);
    int16_t st = VDIR_getHeader(gsv, op->k, modify, &op->hdr);
    if (st != TS_OK)
        return st;
    int32_t index = VDIR_index(h);
    // The index comes from the handle, and the number of entries depends on the version found in
    // the header now, so it is tested before an entry address is formed from it.
    if (index >= VDIR_entries(op->hdr.version)) {
        VDIR_putHeader(gsv, op->k, &op->hdr, false);
        return TS_FAIL;
    }
    op->entry = VDIR_entry(op->hdr.page, op->hdr.version, index);
    std::memcpy(op->before, op->entry, op->hdr.version == 3 ? VDIR_ENTRY_V3 : VDIR_ENTRY_V12);
    liveInit(&op->live, op->k, VCT_size(gsv, op->k), modify);
    return TS_OK;
}


// Releases the header, modified when the entry changed; a failure of
// the operation wins over the release's answer.
int32_t finish(GSV* gsv, Op* op, int32_t result)
{
    bool changed =
        std::memcmp(op->before, op->entry, op->hdr.version == 3 ? VDIR_ENTRY_V3 : VDIR_ENTRY_V12);
    int16_t st = VDIR_putHeader(gsv, op->k, &op->hdr, changed);
    return result < 0 || st == TS_OK ? result : st;
}


int32_t entrySize(const uint8_t* e)
{
    return (int32_t)PORT_get32(e + SIZE_AT);
}


const char* entryName(const uint8_t* e)
{
    return reinterpret_cast<const char*>(e);
}


bool contiguous(const uint8_t* e)
{
    return PORT_get16(e + SLOTS_AT) == VDIR_CONTIGUOUS;
}


// One run of consecutive blocks; false when it moved less than asked.
bool moveRun(GSV* gsv, VctHandle data, int32_t at, int32_t n, char* buf, bool writing,
             int32_t* done)
{
    int32_t r = writing ? VCT_write(gsv, data, at, n, buf) : VCT_read(gsv, data, at, n, buf);
    if (r > 0)
        *done += r;
    return r == n;
}


// A version 1-2 transfer walked in runs of consecutive blocks; the
// bytes moved, or a failure when none moved.
int32_t walk(GSV* gsv, Op* op, int32_t o, int32_t n, char* buf, bool writing)
{
    int32_t done = 0;
    int32_t runAt = -1, runLen = 0, runPos = 0;
    int32_t failure = TS_OK;
    bool stopped = false;
    // For a contiguous entry no table is consulted: with first block 7, file block 2 is container
    // block 9. The value -1 selects the lookup through the slots.
    int32_t first = contiguous(op->entry) ? PORT_get16(op->entry + SLOTS_AT + 2) : -1;
    for (int32_t pos = 0; pos < n && !stopped;) {
        int32_t at = o + pos;
        int32_t kb = at / VDIR_BLOCK;
        int32_t in = at % VDIR_BLOCK;
        // The first piece may begin inside a block and the last may end inside one. Starting 10
        // bytes before a block's end with 30 bytes to move, the first piece is 10 bytes and the
        // next takes the remaining 20 from the start of the following block.
        int32_t piece = VDIR_BLOCK - in < n - pos ? VDIR_BLOCK - in : n - pos;
        int32_t b = first >= 0 ? first + kb : VDIR_resolveBlock(gsv, op->entry, kb, &op->live.io);
        // Block 0 is the header page, so as a data block it means a hole. A read fills holes with
        // zeros, but a write must have a real block. The run gathered before the failure is still
        // moved after the loop, so its bytes count.
        if (b < 0 || (b == 0 && writing)) {
            failure = b < 0 ? b : TS_FAIL;
            break;
        }
        int32_t where = b * VDIR_BLOCK + in;
        if (b != 0 && runLen > 0 && runAt + runLen == where) {
            runLen += piece;
        } else {
            if (runLen > 0 && !moveRun(gsv, op->live.data, runAt, runLen, buf + runPos, writing,
                                       &done))
                stopped = true;
            runLen = 0;
            if (b == 0) {
                // The pending run lies before the hole and has just been moved. If that move fell
                // short, the zeros must not be counted, or done would cover bytes beyond the gap.
                if (!stopped) {
                    std::memset(buf + pos, 0, (size_t)piece);
                    done += piece;
                }
            } else {
                runAt = where;
                runLen = piece;
                runPos = pos;
            }
        }
        pos += piece;
    }
    if (!stopped && runLen > 0)
        moveRun(gsv, op->live.data, runAt, runLen, buf + runPos, writing, &done);
    return done > 0 || failure == TS_OK ? done : failure;
}


// A write ending at end: a packed or contiguous entry cannot pass its
// size, and no entry can reach the container's limit. 0, or the failure
// posted.
int16_t growthRefused(GSV* gsv, const Op* op, int64_t end)
{
    bool fixed = op->hdr.version == 3 || contiguous(op->entry);
    if (fixed && end > entrySize(op->entry))
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_CANNOT_GROW, entryName(op->entry),
                        VDEV_describe(gsv, op->k));
    if (end >= VDIR_LIMIT)
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_RANGE);
    return TS_OK;
}


// The common path of VDIR_read and VDIR_write. A read is cut at the entry's size, a write is
// checked by growthRefused first, and every exit after begin goes through finish.
int32_t transfer(GSV* gsv, VctHandle h, int32_t o, int32_t n, char* buf, bool writing)
{
    if (n <= 0)
        return 0;
    if (o < 0)
        return TS_FAIL;
    Op op;
    int16_t st = begin(gsv, h, writing, &op);
    if (st != TS_OK)
        return st;
    int32_t size = entrySize(op.entry);
    // Formed in 64 bits, so that a large offset plus a large length cannot wrap and slip past the
    // comparisons below.
    int64_t end = (int64_t)o + n;
    if (writing) {
        int16_t refused = growthRefused(gsv, &op, end);
        if (refused != TS_OK)
            return finish(gsv, &op, refused);
    } else {
        if (o >= size)
            return finish(gsv, &op, 0);
        // With size 100, a read of 30 bytes at 90 becomes a read of 10. An offset at or past the
        // size has already been answered with 0 bytes.
        if (end > size)
            n = size - o;
    }
    if (op.hdr.version == 3) {
        int32_t at = (int32_t)PORT_get32(op.entry + OFFSET_AT) + o;
        int32_t r = writing ? VCT_write(gsv, op.live.data, at, n, buf)
                            : VCT_read(gsv, op.live.data, at, n, buf);
        return finish(gsv, &op, r);
    }
    int32_t r = walk(gsv, &op, o, n, buf, writing);
    // The size follows the bytes really written, not those asked for: with size 100, a write of 30
    // at 90 that moves only 20 gives 110. A write ending inside the old size leaves it alone.
    if (writing && r > 0 && o + r > size)
        PORT_put32(op.entry + SIZE_AT, (uint32_t)(o + r));
    return finish(gsv, &op, r);
}


// Called by VDIR_eachBlock for each block of an entry; arg points at the container's data handle.
// A short write counts as a failure, so emptyEntry does not set the size to 0 over a block that
// was only partly cleared.
int16_t zeroBlock(GSV* gsv, void* arg, int32_t block)
{
    VctHandle data = *static_cast<VctHandle*>(arg);
    int32_t r = VCT_write(gsv, data, block * VDIR_BLOCK, VDIR_BLOCK, kZeroBlock);
    return r == VDIR_BLOCK ? (int16_t)TS_OK : (int16_t)(r < 0 ? r : TS_FAIL);
}


// Size 0, with the entry's blocks cleared (they stay in its table).
int16_t emptyEntry(GSV* gsv, Op* op)
{
    int32_t seen = VDIR_eachBlock(gsv, op->entry, &op->live.io, zeroBlock, &op->live.data);
    if (seen < 0)
        return (int16_t)seen;
    PORT_put32(op->entry + SIZE_AT, 0);
    return TS_OK;
}


int16_t notFound(GSV* gsv, VctHandle k, const char* name, uint16_t access)
{
    if (!(access & VCT_ACCESS_QUIET))
        MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NOT_FOUND, name, VDEV_describe(gsv, k));
    return TS_FAIL;
}


// Makes an empty file a container; a file that is neither empty nor a
// container is never overwritten.
int16_t makeContainer(GSV* gsv, VctHandle k)
{
    // The bytes after the first four are zero. A zero first name byte is what VDIR_open takes for
    // a free entry, so a new container starts with nothing in it.
    uint8_t header[VDIR_BLOCK] = {'t', 'W', 'b', 'c'};
    if (VCT_write(gsv, k, 0, VDIR_BLOCK, header) != VDIR_BLOCK)
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_CANNOT_MAKE, VDEV_describe(gsv, k));
    return TS_OK;
}


// ---- sub-files in the page cache ----

VcmFile* registered(GSV* gsv, VctHandle sub)
{
    VcmFile* f = nullptr;
    return VCM_fileFind(gsv, sub & ~VCT_H_CACHED, &f) == TS_OK ? f : nullptr;
}


// A record's number in the pool, found by its address: the pool holds
// only the registered sub-files, so the walk stays short.
int32_t poolNumber(GSV* gsv, MPOOL* pool, const void* element)
{
    for (int32_t n = 1;; n++) {
        void* e = MPOOL_element(gsv, pool, n);
        if (e == nullptr)
            return 0;
        if (e == element)
            return n;
    }
}


// Joins a sub-file to the cache, or counts one more open of it. Every
// open of a registered sub-file is counted, cached or not, because
// every close gives one back.
int16_t joinCache(GSV* gsv, VctHandle h, uint16_t flags, int32_t size)
{
    VcmFile* f = registered(gsv, h);
    if (f != nullptr) {
        // The count is refused at its top value rather than allowed to wrap to a negative one,
        // which the next close would take for the last.
        if (f->opens == INT16_MAX)
            return TS_FAIL;
        f->opens++;
        f->diskSize = size;
        return TS_OK;
    }
    if (!(flags & VCT_OPEN_CACHE))
        return TS_OK;
    int32_t number = 0;
    f = gsv->vct != nullptr && gsv->pageCache != nullptr
            ? static_cast<VcmFile*>(MPOOL_alloc(gsv, gsv->vct->cacheFiles, &number))
            : nullptr;
    if (f == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NO_MEMORY);
        return TS_FAIL;
    }
    std::memset(f, 0, sizeof *f);
    f->handle = (int32_t)h;
    f->size = size;
    f->diskSize = size;
    f->flags = flags;
    f->counter = 0;
    f->opens = 1;
    return VCM_fileAdd(gsv, f);
}


// Takes the record out of the cache before it is cleared and given back to the pool, since the
// cache must not reach a record that may be handed out again. f is not valid after this call.
void leaveCache(GSV* gsv, VcmFile* f)
{
    VCM_fileRemove(gsv, f);
    MPOOL* pool = gsv->vct->cacheFiles;
    int32_t number = poolNumber(gsv, pool, f);
    std::memset(f, 0, sizeof *f);
    if (number > 0)
        MPOOL_free(gsv, pool, f, number);
}

}  // namespace


// The initialiser is positional, so the order must follow the members of VctClass. VDIR_read and
// VDIR_write each fill two slots.
extern "C" const VctClass VdirClass = {
    "VDIR",
    VDIR_open,
    VDIR_close,
    VDIR_read,
    VDIR_write,
    VDIR_read,
    VDIR_write,
    nullptr,
    nullptr,
    VDIR_readv,
    VDIR_writev,
    VDIR_size,
    nullptr,
    nullptr,
    VDIR_setFlags,
    VDIR_sync,
    nullptr,
    nullptr,
};


// The reverse of VDIR_subHandle: the sub-file mark and index are removed, and the container's
// cache bit, which travels in a bit of its own, is put back.
VctHandle VDIR_container(VctHandle sub)
{
    VctHandle k = sub & ~(VCT_H_VDIR | VCT_H_SUBFILE | VCT_H_VDIR_CACHED);
    return (sub & VCT_H_VDIR_CACHED) ? k | VCT_H_CACHED : k;
}


int32_t VDIR_index(VctHandle sub)
{
    return (int32_t)((sub & VCT_H_SUBFILE) >> 16);
}


// On TS_OK the page is held and must be given back through VDIR_putHeader with the same
// VdirHeader. On failure a message has been posted, out->page is null and nothing is left to
// release. The size is passed to the check because the header is judged against the container's
// real extent.
int16_t VDIR_getHeader(GSV* gsv, VctHandle k, bool modify, VdirHeader* out)
{
    void* mem = nullptr;
    out->page = nullptr;
    int16_t st = VCT_getPage(gsv, k, 0, modify ? (int32_t)VCT_PAGE_MODIFIED : HEADER_FLAGS, &mem,
                             &out->token);
    if (st != TS_OK || mem == nullptr)
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NO_HEADER, VDEV_describe(gsv, k));
    int32_t size = VCT_size(gsv, k);
    int32_t v = size < 0 ? -1 : VDIR_checkHeader(static_cast<uint8_t*>(mem), size);
    if (v <= 0) {
        VCT_releasePage(gsv, k, 0, VDIR_BLOCK, HEADER_FLAGS, mem, out->token);
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NOT_CONTAINER, VDEV_describe(gsv, k));
    }
    out->page = static_cast<uint8_t*>(mem);
    out->version = v;
    return TS_OK;
}


int16_t VDIR_putHeader(GSV* gsv, VctHandle k, const VdirHeader* header, bool modified)
{
    return VCT_releasePage(gsv, k, 0, VDIR_BLOCK,
                           modified ? (int32_t)VCT_PAGE_MODIFIED : HEADER_FLAGS, header->page,
                           header->token);
}


// The index is shifted into bits 16 and up, so index 3 adds 0x30000. The container's cache bit
// moves to VCT_H_VDIR_CACHED, which leaves the ordinary cache bit free to say whether the sub-file
// itself is cached.
VctHandle VDIR_subHandle(VctHandle k, int32_t index)
{
    return (k & ~VCT_H_CACHED) | VCT_H_VDIR | ((VctHandle)index << 16) |
           ((k & VCT_H_CACHED) ? (VctHandle)VCT_H_VDIR_CACHED : 0u);
}


int16_t VDIR_open(GSV* gsv, const VctClass*, int32_t, VctHandle* out, const char* name,
                  uint16_t access, uint16_t flags, const VctOption* options)
{
    *out = 0;
    int32_t i = VCT_findOption(options, VCT_OPTION_CONTAINER);
    if (i < 0)
        return TS_FAIL;
    VctHandle k = (VctHandle)options[i].value;
    // A container must be a channel of its own: a handle that is already a sub-file has its index
    // bits in use, and VDIR_subHandle would merge two indexes into one.
    if (k == 0 || (k & (VCT_H_VDIR | VCT_H_SUBFILE)))
        return TS_FAIL;
    int32_t mode = access & VCT_ACCESS_MODE;
    bool reading = mode == VCT_ACCESS_READ;
    int32_t s = VCT_size(gsv, k);
    if (s < 0)
        return (int16_t)s;
    if (s == 0) {
        if (reading)
            return notFound(gsv, k, name, access);
        int16_t st = makeContainer(gsv, k);
        if (st != TS_OK)
            return st;
    } else if (s < VDIR_BLOCK) {
        return MSG_post(gsv, MSG_CLASS_ERROR, VDIR_NOT_CONTAINER, VDEV_describe(gsv, k));
    }
    uint8_t stored[4];
    if (!VDIR_storeName(name, stored))
        return notFound(gsv, k, name, access);
    Op op;
    op.k = k;
    int16_t st = VDIR_getHeader(gsv, k, !reading, &op.hdr);
    if (st != TS_OK)
        return st;
    int32_t index = VDIR_findEntry(op.hdr.page, op.hdr.version, name);
    // A missing name gets the first free entry, but only for an open that may write and only in
    // versions 1 and 2. Version 3 falls through to the not-found answer. When all entries are
    // taken the open fails without a message.
    if (index < 0 && !reading && op.hdr.version != 3) {
        for (int32_t e = 0; e < VDIR_ENTRIES_V12 && index < 0; e++)
            if (VDIR_entry(op.hdr.page, op.hdr.version, e)[0] == 0)
                index = e;
        if (index < 0) {
            VDIR_putHeader(gsv, k, &op.hdr, false);
            return TS_FAIL;
        }
        op.entry = VDIR_entry(op.hdr.page, op.hdr.version, index);
        std::memcpy(op.before, op.entry, VDIR_ENTRY_V12);
        // Name, size and offset are set, and the block slots are left as they are, because blocks
        // of an entry removed earlier are used again. The copy in before was taken first, so
        // finish sees the new name as a change.
        std::memcpy(op.entry, stored, 4);
        PORT_put32(op.entry + SIZE_AT, 0);
        PORT_put32(op.entry + OFFSET_AT, 0);
    } else if (index < 0) {
        VDIR_putHeader(gsv, k, &op.hdr, false);
        return notFound(gsv, k, name, access);
    } else {
        op.entry = VDIR_entry(op.hdr.page, op.hdr.version, index);
        std::memcpy(op.before, op.entry, op.hdr.version == 3 ? VDIR_ENTRY_V3 : VDIR_ENTRY_V12);
    }
    liveInit(&op.live, k, VCT_size(gsv, k), false);
    VctHandle h = VDIR_subHandle(k, index);
    // A registered sub-file is shared: another open keeps its bytes.
    bool shared = registered(gsv, h) != nullptr;
    int32_t r = TS_OK;
    if (mode == VCT_ACCESS_CREATE && entrySize(op.entry) != 0 && !shared) {
        r = op.hdr.version == 3 ? MSG_post(gsv, MSG_CLASS_ERROR, VDIR_PACKED_EMPTY,
                                           entryName(op.entry), VDEV_describe(gsv, k))
                                : emptyEntry(gsv, &op);
    }
    // Read after a possible emptying and before finish, because the entry lies in the header page
    // that finish releases. The sub-file joins the cache only once that release has succeeded.
    int32_t size = entrySize(op.entry);
    r = finish(gsv, &op, r);
    if (r == TS_OK)
        r = joinCache(gsv, h, flags, size);
    if (r != TS_OK)
        return (int16_t)r;
    *out = h;
    return TS_OK;
}


int16_t VDIR_close(GSV* gsv, const VctClass*, VctHandle h)
{
    VcmFile* f = registered(gsv, h);
    // Without a record there is nothing to undo, as the handle itself carries all that is needed.
    // With one, the last close takes it out of the cache.
    if (f != nullptr && --f->opens <= 0)
        leaveCache(gsv, f);
    return TS_OK;
}


int32_t VDIR_read(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t length,
                  void* buffer)
{
    return transfer(gsv, h, offset, length, static_cast<char*>(buffer), false);
}


int32_t VDIR_write(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t length,
                   const void* buffer)
{
    return transfer(gsv, h, offset, length,
                    const_cast<char*>(static_cast<const char*>(buffer)), true);
}


int32_t VDIR_size(GSV* gsv, const VctClass*, VctHandle h)
{
    Op op;
    int16_t st = begin(gsv, h, false, &op);
    if (st != TS_OK)
        return st;
    return finish(gsv, &op, entrySize(op.entry));
}


// The flags are served in a fixed order: empty or remove, then reopen, then commit. A commit asked
// for together with a removal therefore covers the changed header. The first failure ends the
// call.
int16_t VDIR_sync(GSV* gsv, const VctClass*, VctHandle h, int32_t flags)
{
    if (flags & (VCT_SYNC_EMPTY | VCT_SYNC_REMOVE)) {
        Op op;
        int16_t st = begin(gsv, h, true, &op);
        if (st != TS_OK)
            return st;
        int32_t r;
        if (op.hdr.version == 3) {
            r = MSG_post(gsv, MSG_CLASS_ERROR,
                         (flags & VCT_SYNC_REMOVE) ? VDIR_PACKED_REMOVE : VDIR_PACKED_EMPTY,
                         entryName(op.entry), VDEV_describe(gsv, op.k));
        } else {
            r = emptyEntry(gsv, &op);
            if (r == TS_OK && (flags & VCT_SYNC_REMOVE))
                std::memset(op.entry, 0, 4);
        }
        r = finish(gsv, &op, r);
        if (r != TS_OK)
            return (int16_t)r;
    }
    VctHandle k = VDIR_container(h);
    if (flags & VCT_SYNC_REOPEN) {
        VdirHeader hdr;
        int16_t st = VDIR_getHeader(gsv, k, false, &hdr);
        if (st != TS_OK)
            return st;
        // A cached copy is dropped so that the next use reads the file; a
        // copy holding changes not yet written is written first.
        st = VCT_releasePage(gsv, k, 0, VDIR_BLOCK, VCM_R_FREE | VCM_R_WRITE, hdr.page,
                             hdr.token);
        if (st != TS_OK)
            return st;
    }
    // A sub-file's commit is its container's.
    if (flags & VCT_SYNC_COMMIT)
        return VCT_sync(gsv, k, VCT_SYNC_COMMIT);
    return TS_OK;
}


int16_t VDIR_canGrow(GSV* gsv, VctHandle h, int64_t end)
{
    Op op;
    int16_t st = begin(gsv, h, false, &op);
    if (st != TS_OK)
        return st;
    return (int16_t)finish(gsv, &op, growthRefused(gsv, &op, end));
}


// Turns sub-file offsets into container offsets in place, allocating blocks where needed. It
// answers 1, with the items untouched, when they do not each fit one block; 0 when all were
// mapped; TS_FAIL otherwise. After TS_FAIL some items may already hold container offsets, so
// VDIR_writev passes a copy.
int16_t VDIR_mapBlocks(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count)
{
    if (count <= 0)
        return 1;
    for (int32_t i = 0; i < count; i++)
        if (items[i].offset < 0 || items[i].offset % VDIR_BLOCK != 0 ||
            items[i].length > VDIR_BLOCK)
            return 1;
    Op op;
    if (begin(gsv, h, true, &op) != TS_OK)
        return TS_FAIL;
    int32_t size = entrySize(op.entry);
    int32_t result = TS_OK;
    if (op.hdr.version == 3 || contiguous(op.entry)) {
        // The entry's data is one stretch, so a single base serves all items: with first block 7,
        // an item at file block 2 moves to container block 9. These entries cannot grow, so an
        // item passing the size fails.
        int32_t base = op.hdr.version == 3 ? (int32_t)PORT_get32(op.entry + OFFSET_AT)
                                           : PORT_get16(op.entry + SLOTS_AT + 2) * VDIR_BLOCK;
        for (int32_t i = 0; i < count && result == TS_OK; i++) {
            if ((int64_t)items[i].offset + items[i].length > size)
                result = TS_FAIL;
            else
                items[i].offset += base;
        }
        return finish(gsv, &op, result);
    }
    int32_t end = size;
    for (int32_t i = 0; i < count && result == TS_OK; i++) {
        int64_t itemEnd = (int64_t)items[i].offset + items[i].length;
        // The limit is tested first, so an item out of range never causes a block to be allocated.
        int32_t b = itemEnd >= VDIR_LIMIT
                        ? (int32_t)TS_FAIL
                        : VDIR_resolveBlock(gsv, op.entry, items[i].offset / VDIR_BLOCK,
                                            &op.live.io);
        if (b <= 0) {
            result = TS_FAIL;
            break;
        }
        items[i].offset = b * VDIR_BLOCK;
        end = itemEnd > end ? (int32_t)itemEnd : end;
    }
    // The furthest end of all items becomes the size, and only when every item was mapped; a
    // failed call leaves the size as it was.
    if (result == TS_OK && end > size)
        PORT_put32(op.entry + SIZE_AT, (uint32_t)end);
    return finish(gsv, &op, result);
}


// A mask or access of -1 means leave that part alone. Flags belong to the sub-file's cache record,
// so changing them fails for one that has none. Access belongs to the container, and a change
// there reaches its other sub-files too.
int16_t VDIR_setFlags(GSV* gsv, const VctClass*, VctHandle h, int32_t access, int32_t mask,
                      int32_t set)
{
    if (mask != -1) {
        VcmFile* f = registered(gsv, h);
        if (f == nullptr)
            return TS_FAIL;
        f->flags = vctMasked(f->flags, mask, set);
    }
    if (access == -1)
        return TS_OK;
    return VCT_setFlags(gsv, VDIR_container(h), access, mask, set);
}


namespace {

// Items mapped at a time by the vector calls, without allocating.
constexpr int32_t VECTOR_RUN = 64;

// Accepts items that start on a block boundary and are no longer than a block. Each then lies in a
// single block, so one lookup per item is enough.
bool wholeKbs(const VctIoItem* items, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (items[i].offset < 0 || items[i].offset % VDIR_BLOCK != 0 ||
            items[i].length < 0 || items[i].length > VDIR_BLOCK)
            return false;
    return true;
}


void* itemBytes(const VctIoItem& item)
{
    return item.buffer != nullptr ? item.buffer : item.alt;
}


// The read items of one run at their container offsets: packed ones
// moved by the entry's offset, holes zero-filled and left out. The
// number mapped, or -2.
int32_t mapForRead(GSV* gsv, Op* op, const VctIoItem* in, int32_t n, VctIoItem* out)
{
    int32_t size = entrySize(op->entry);
    bool fixed = op->hdr.version == 3 || contiguous(op->entry);
    int32_t base = op->hdr.version == 3 ? (int32_t)PORT_get32(op->entry + OFFSET_AT)
                                        : PORT_get16(op->entry + SLOTS_AT + 2) * VDIR_BLOCK;
    int32_t m = 0;
    for (int32_t i = 0; i < n; i++) {
        if (in[i].length > 0 && itemBytes(in[i]) == nullptr)
            return TS_FAIL;
        if (fixed) {
            // Unlike VDIR_read, which shortens a read at the size, an item reaching past the end
            // of a packed or contiguous entry fails the whole call.
            if ((int64_t)in[i].offset + in[i].length > size)
                return TS_FAIL;
            out[m] = in[i];
            out[m++].offset += base;
            continue;
        }
        int32_t b = VDIR_resolveBlock(gsv, op->entry, in[i].offset / VDIR_BLOCK, &op->live.io);
        if (b < 0)
            return TS_FAIL;
        if (b == 0) {
            std::memset(itemBytes(in[i]), 0, (size_t)in[i].length);
            continue;
        }
        out[m] = in[i];
        out[m++].offset = b * VDIR_BLOCK;
    }
    return m;
}

}  // namespace


int16_t VDIR_readv(GSV* gsv, const VctClass* cls, VctHandle h, VctIoItem* items, int32_t count)
{
    if (count <= 1 || !wholeKbs(items, count))
        return CompoundClass.readv(gsv, cls, h, items, count);
    VctIoItem mapped[VECTOR_RUN];
    for (int32_t at = 0; at < count; at += VECTOR_RUN) {
        // With 150 items the runs are 64, 64 and 22. Each run gets and releases the header anew,
        // and a failure in a later run does not undo the earlier ones.
        int32_t n = count - at < VECTOR_RUN ? count - at : VECTOR_RUN;
        Op op;
        if (begin(gsv, h, false, &op) != TS_OK)
            return TS_FAIL;
        int32_t m = mapForRead(gsv, &op, items + at, n, mapped);
        int32_t st = m;
        // When every item was a hole, the buffers are already filled and there is nothing to read,
        // so no transfer is issued.
        if (m >= 0)
            st = m == 0 ? (int32_t)TS_OK : (int32_t)VCT_readv(gsv, op.live.data, mapped, m);
        if (finish(gsv, &op, st) != TS_OK)
            return TS_FAIL;
    }
    return TS_OK;
}


int16_t VDIR_writev(GSV* gsv, const VctClass* cls, VctHandle h, VctIoItem* items, int32_t count)
{
    if (count <= 0)
        return TS_OK;
    if (!wholeKbs(items, count))
        return CompoundClass.writev(gsv, cls, h, items, count);
    // The callers' items keep their sub-file offsets.
    VctIoItem mapped[VECTOR_RUN];
    VctHandle data = VDIR_container(h) & ~VCT_H_CACHED;
    for (int32_t at = 0; at < count; at += VECTOR_RUN) {
        int32_t n = count - at < VECTOR_RUN ? count - at : VECTOR_RUN;
        for (int32_t i = 0; i < n; i++) {
            if (items[at + i].length > 0 && itemBytes(items[at + i]) == nullptr)
                return TS_FAIL;
            mapped[i] = items[at + i];
        }
        int16_t st = VDIR_mapBlocks(gsv, h, mapped, n);
        // Only 0 lets the write go ahead. Any other answer from the mapping, the positive one
        // included, ends the call as TS_FAIL.
        if (st == 0)
            st = VCT_writev(gsv, data, mapped, n);
        if (st != TS_OK)
            return TS_FAIL;
    }
    return TS_OK;
}


// Looks only at the first four bytes, so 1 means the mark is known, not that the entries passed
// the check VDIR_getHeader makes. A channel that yields fewer than four bytes, or fails to read,
// gives 0.
int32_t VDIR_isContainer(GSV* gsv, VctHandle h)
{
    uint8_t magic[4];
    return VCT_read(gsv, h, 0, 4, magic) == 4 && VDIR_version(magic) != 0 ? 1 : 0;
}
