// Shared devices: the manager (nodes by name, the budget of real files,
// the close candidates) and the "VDEV" class over it.
//
// A node's real file may be closed at any time to make room for another,
// so nothing the caller sees may depend on it: the channel's position is
// the node's own (a transfer at the current position goes to an explicit
// offset after a reopen), and the node's size is refreshed when another
// node changed a size since it was last true (two names can be one file).
// A real file is closed oldest first by a score that counts the opens
// since the node was last used; reads and writes reset it, so a node in
// use is passed over until the candidate list is built again.
#include "files/vdev.h"

#include <cstring>

#include "files/futil.h"
#include "files/msgno.h"
#include "files/vct_impl.h"
#include "files/uio.h"
#include "files/vcm.h"
#include "kernel/gsv.h"
#include "kernel/hash.h"
#include "kernel/heap.h"
#include "kernel/mpool.h"
#include "kernel/msg.h"
#include "kernel/printf.h"

namespace {

// The device number already shifted to its place in a handle, so a node's handle is this value
// with the pool number in the descriptor bits.
const uint32_t kDevice = (uint32_t)VCT_DEVICE_VDEV << VCT_H_DEVICE_SHIFT;
// Access bits that count only when a file is opened for the first time; openReal strips them when
// it reopens a file the budget had closed.
const uint16_t kFirstOptions = VCT_ACCESS_FIRST;


// Turns a handle into its node, or NULL when there is no manager, the handle belongs to another
// device, or the node is gone.
VdevNode* nodeOf(GSV* gsv, VctHandle h)
{
    VdevManager* m = gsv->vdev;
    if (m == nullptr || (h & VCT_H_DEVICE) != kDevice)
        return nullptr;
    int32_t number = (int32_t)(h & VCT_H_DESCRIPTOR);
    VdevNode* node = static_cast<VdevNode*>(MPOOL_element(gsv, m->nodes, number));
    // freeNode zeroes a node, so a handle kept after the last close finds no name here and is
    // refused. The handle stored in the node must also agree with the number asked for.
    if (node == nullptr || node->name == nullptr || (uint32_t)node->file.handle != (kDevice | (uint32_t)number))
        return nullptr;
    return node;
}


void ringUnlink(VdevNode* node)
{
    // A NULL prev marks a node outside the ring, so unlinking twice does nothing. The ring holds
    // just the nodes whose real file is open.
    if (node->prev == nullptr)
        return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
}


// The ring is circular with m->ring as its head, so no end needs a special case. The most recently
// opened file is head->next.
void ringPushFront(VdevManager* m, VdevNode* node)
{
    VdevNode* head = &m->ring;
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}


// A node leaving (closed or freed) is no candidate any more.
void dropCandidate(VdevManager* m, const VdevNode* node)
{
    for (int32_t i = 0; i < m->candidateCount; i++)
        if (m->candidates[i] == node)
            m->candidates[i] = nullptr;
}


// Message 17 is posted with a positive number; a caller that counts
// bytes must never take it for some.
int16_t failure(int16_t st)
{
    return st < 0 ? st : (int16_t)TS_FAIL;
}


uint16_t advanceUse(VdevManager* m)
{
    // The counter wraps at 65536. Ages are taken as 16-bit differences, so they stay right across
    // a wrap.
    return ++m->useCounter;
}


int16_t closeReal(GSV* gsv, VdevNode* node)
{
    VdevManager* m = gsv->vdev;
    if (node->real == 0)
        return TS_OK;
    VctHandle real = node->real;
    // The node is marked closed and its place in the budget given back before VCT_close runs. A
    // close that fails is therefore reported but not tried again, and openReal still matches the
    // ring.
    node->real = 0;
    node->realPos = -1;
    ringUnlink(node);
    dropCandidate(m, node);
    m->openReal--;
    return VCT_close(gsv, real, 0);
}


// Opens the node's real file unless it is open already, closing another one first when the budget
// is used up. first is true when the options for a first open are to be passed along.
int16_t openReal(GSV* gsv, VdevNode* node, bool first)
{
    VdevManager* m = gsv->vdev;
    if (node->real != 0)
        return TS_OK;
    if (m->openReal >= m->budget) {
        int16_t st = VDEV_closeLru(gsv);
        if (st != TS_OK)
            return failure(st);
    }
    // A reopen behind the caller's back must not replay the first-open options, as the file is
    // already in use by then.
    uint16_t access = first ? node->access : (uint16_t)(node->access & ~kFirstOptions);
    VctHandle real = 0;
    int16_t st = VCT_open(gsv, node->device, &real, node->name, access, node->file.flags, nullptr);
    if (st != TS_OK)
        return st;
    node->real = real;
    // The position of a fresh real file is not relied on: -1 makes the next transfer carry an
    // explicit offset.
    node->realPos = -1;
    ringPushFront(m, node);
    m->openReal++;
    node->lastUse = advanceUse(m);
    return TS_OK;
}


// Every data operation: the real file open, the node young again.
int16_t ready(GSV* gsv, VdevNode* node)
{
    // Age 0 tells VDEV_closeLru that the node was used after the candidate list was built, so its
    // entry there is passed over.
    node->age = 0;
    return openReal(gsv, node, false);
}


// The node of a handle with its real file open, or NULL with the status.
VdevNode* readyNode(GSV* gsv, VctHandle h, int16_t* st)
{
    VdevNode* node = nodeOf(gsv, h);
    *st = node == nullptr ? (int16_t)TS_FAIL : ready(gsv, node);
    return *st == TS_OK ? node : nullptr;
}


// The size changed: every other node's size is suspect from now on.
void sizeChanged(VdevManager* m, VdevNode* node, int32_t size)
{
    node->file.diskSize = size;
    // Both counters now agree for this node alone. With the manager at 7, it and this node go to
    // 8, and a node still at 7 reads its size again in knownSize.
    node->sizeEpoch = ++m->sizeEpoch;
}


int32_t readRealSize(GSV* gsv, VdevNode* node)
{
    int32_t size = VCT_size(gsv, node->real);
    // Asking for the size may move the real file, so its position is taken as unknown afterwards.
    node->realPos = -1;
    return size;
}


// The node's size, read again when another node changed a size since. A
// cached node's size is the cache's to keep.
int32_t knownSize(GSV* gsv, VdevNode* node)
{
    VdevManager* m = gsv->vdev;
    if (node->sizeEpoch == m->sizeEpoch || (node->file.flags & VCT_OPEN_CACHE))
        return node->file.diskSize;
    // The real file may have been closed meanwhile and is reopened for the question, which can
    // close another node's file.
    int16_t st = ready(gsv, node);
    if (st != TS_OK)
        return st;
    int32_t size = readRealSize(gsv, node);
    if (size < 0)
        return size;
    node->file.diskSize = size;
    // The node catches up with the manager's epoch without raising it: the size was only read, so
    // the other nodes need not look again.
    node->sizeEpoch = m->sizeEpoch;
    return size;
}


// The offset a transfer really starts at, and the offset to hand the real
// file: -1 when it already stands there.
int32_t startOf(const VdevNode* node, int32_t offset)
{
    return offset < 0 ? node->position : offset;
}


int32_t realOffset(const VdevNode* node, int32_t at)
{
    // realPos is -1 when unknown and at is a real offset, so an unknown position leads to an
    // explicit offset. With both at 120 the real file simply carries on.
    return at == node->realPos ? -1 : at;
}


// Records a transfer of r bytes that began at at: 20 bytes from 100 leave both positions at 120.
// After an error the channel stays where it was, but the real file's place is no longer known.
void moved(VdevNode* node, int32_t at, int32_t r)
{
    if (r < 0) {
        node->realPos = -1;
        return;
    }
    node->realPos = at + r;
    node->position = at + r;
}


void grewTo(VdevManager* m, VdevNode* node, int32_t end)
{
    node->dirty = 1;
    // A write inside the file leaves the size and the epoch alone, so other nodes are not made to
    // read their sizes again for it.
    if (end > node->file.diskSize)
        sizeChanged(m, node, end);
}


void unhash(VdevManager* m, VdevNode* node)
{
    // The mask picks a bucket only while VDEV_BUCKETS is a power of two; findNode and newNode use
    // the same one.
    VdevNode** link = &m->buckets[node->hash & (VDEV_BUCKETS - 1)];
    // link points at the pointer that leads to the node, so the first node of a bucket is taken
    // out in the same way as a later one.
    while (*link != nullptr && *link != node)
        link = &(*link)->hashNext;
    if (*link != nullptr)
        *link = node->hashNext;
}


// A dirty file's data reaches the disk before its node goes, also when
// the budget had closed its real file.
int16_t commitDirty(GSV* gsv, VdevNode* node)
{
    if (!node->dirty)
        return TS_OK;
    // openReal is called directly because a node about to be freed needs no fresh age.
    int16_t st = openReal(gsv, node, false);
    if (st == TS_OK)
        st = VCT_sync(gsv, node->real, VCT_SYNC_COMMIT);
    if (st == TS_OK)
        node->dirty = 0;
    return st;
}


// Takes a node apart completely, whatever fails on the way, and answers the commit's error before
// the close's. The commit comes first because it needs the real file open.
int16_t freeNode(GSV* gsv, VdevNode* node, bool unregister)
{
    VdevManager* m = gsv->vdev;
    int16_t committed = commitDirty(gsv, node);
    int16_t closed = closeReal(gsv, node);
    unhash(m, node);
    dropCandidate(m, node);
    // newNode passes false when it gives up, since the file has not yet been added to the cache at
    // that point.
    if (unregister && (node->file.flags & VCT_OPEN_CACHE))
        VCM_fileRemove(gsv, &node->file);
    // The pool number is read from the handle before the memset wipes it.
    int32_t number = (int32_t)((uint32_t)node->file.handle & VCT_H_DESCRIPTOR);
    HEAP_free(gsv, gsv->heap0, node->name);
    std::memset(node, 0, sizeof *node);
    MPOOL_free(gsv, m->nodes, node, number);
    return committed != TS_OK ? committed : closed;
}


VdevNode* findNode(VdevManager* m, const char* name, uint16_t hash)
{
    // The stored hash is compared first, so strcmp runs only for names that are very likely equal.
    // Names must match byte for byte; another spelling of the same file gets its own node.
    for (VdevNode* n = m->buckets[hash & (VDEV_BUCKETS - 1)]; n != nullptr; n = n->hashNext)
        if (n->hash == hash && std::strcmp(n->name, name) == 0)
            return n;
    return nullptr;
}


int16_t postFiles(GSV* gsv, int16_t cls, int32_t count)
{
    return MSG_post(gsv, cls, MSG_VDEV_FILES, count, (int32_t)VDEV_MIN_FILES);
}


// A new node with its real file open and its size read; -2 on failure.
int16_t newNode(GSV* gsv, VctHandle* out, const char* name, uint16_t hash, uint16_t access,
                uint16_t flags, const VctOption* options)
{
    VdevManager* m = gsv->vdev;
    int32_t at = VCT_findOption(options, VCT_OPTION_DEVICE);
    int32_t device = at >= 0 ? options[at].value : VCT_DEVICE_UIO;
    // A shared device over a shared device would be its own real file.
    if (device == VCT_DEVICE_VDEV || device < 0 || device >= VCT_DEVICES)
        return TS_FAIL;
    int32_t number = 0;
    VdevNode* node = static_cast<VdevNode*>(MPOOL_alloc(gsv, m->nodes, &number));
    // A number too large for the descriptor bits would spill into the device bits of the handle,
    // so such a node goes straight back to the pool.
    if (node != nullptr && (uint32_t)number > VCT_H_DESCRIPTOR) {
        MPOOL_free(gsv, m->nodes, node, number);
        node = nullptr;
    }
    if (node == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_VDEV_NO_NODE);
        return TS_FAIL;
    }
    // Zero means no real file, not in the ring and not dirty, which is what closeReal, ringUnlink
    // and commitDirty expect of a node that was never opened.
    std::memset(node, 0, sizeof *node);
    node->file.handle = (int32_t)(kDevice | (uint32_t)number);
    node->file.opens = 1;
    node->realPos = -1;
    size_t n = std::strlen(name) + 1;
    node->name = n <= HEAP_MAX_SMALL
                     ? static_cast<char*>(HEAP_alloc(gsv, gsv->heap0, (uint32_t)n,
                                                     HEAP_COLOUR_ANY | HEAP_NO_ZERO))
                     : nullptr;
    // The node is in no bucket yet, so returning it to the pool is all there is to undo.
    if (node->name == nullptr) {
        MPOOL_free(gsv, m->nodes, node, number);
        return TS_FAIL;
    }
    std::memcpy(node->name, name, n);
    node->hash = hash;
    VdevNode** bucket = &m->buckets[hash & (VDEV_BUCKETS - 1)];
    // Linked before the file is opened, so that a failed open can be undone by freeNode like any
    // other node.
    node->hashNext = *bucket;
    *bucket = node;
    node->access = access;
    node->file.flags = flags;
    node->device = (uint8_t)device;
    node->sizeEpoch = m->sizeEpoch;

    int32_t size = openReal(gsv, node, true) == TS_OK ? readRealSize(gsv, node) : TS_FAIL;
    // A cached open also fails when there is no page cache to register the file with.
    if (size < 0 || ((flags & VCT_OPEN_CACHE) && gsv->pageCache == nullptr)) {
        freeNode(gsv, node, false);
        return TS_FAIL;
    }
    node->file.diskSize = size;
    // A create mode is used once. Left in place, the next reopen after the budget closed the file
    // would create it anew, so it becomes update.
    if ((node->access & VCT_ACCESS_MODE) == VCT_ACCESS_CREATE)
        node->access = (uint16_t)((node->access & ~VCT_ACCESS_MODE) | VCT_ACCESS_UPDATE);
    if (flags & VCT_OPEN_CACHE) {
        node->file.size = size;
        node->file.counter = 0;
        VCM_fileAdd(gsv, &node->file);
    }
    *out = (VctHandle)node->file.handle;
    return TS_OK;
}


// The highest end of the items, in whatever order they come: (0, 100), (500, 20), (200, 50) gives
// 520.
int32_t vectorEnd(const VctIoItem* items, int32_t count)
{
    int32_t end = 0;
    for (int32_t i = 0; i < count; i++)
        if (items[i].offset + items[i].length > end)
            end = items[i].offset + items[i].length;
    return end;
}


void clearManager(VdevManager* m)
{
    std::memset(m, 0, sizeof *m);
    // An empty ring is its head pointing at itself; loops over it stop when they are back at the
    // head.
    m->ring.next = m->ring.prev = &m->ring;
}

}  // namespace


// Read and write each fill two slots, so both kinds of call run through the same code here.
extern "C" const VctClass VdevClass = {
    "VDEV",
    VDEV_open,
    VDEV_close,
    VDEV_read,
    VDEV_write,
    VDEV_read,
    VDEV_write,
    VDEV_getPage,
    VDEV_releasePage,
    VDEV_readv,
    VDEV_writev,
    VDEV_size,
    VDEV_setSize,
    VDEV_seek,
    VDEV_setFlags,
    VDEV_sync,
    VDEV_openCount,
    nullptr,
};


// ---- class operations ----

int16_t VDEV_open(GSV* gsv, const VctClass*, int32_t, VctHandle* out, const char* name,
                  uint16_t access, uint16_t flags, const VctOption* options)
{
    *out = 0;
    VdevManager* m = gsv->vdev;
    if (m == nullptr || name == nullptr)
        return TS_FAIL;
    uint16_t hash = HASH_string(gsv, name);
    VdevNode* node = findNode(m, name, hash);
    // access, flags and options matter only for a new node. A later open of the same name joins
    // the existing node with the settings it has.
    if (node == nullptr)
        return newNode(gsv, out, name, hash, access, flags, options);
    // Pages over a file that others write past them would go stale.
    if ((flags & VCT_OPEN_CACHE) && !(node->file.flags & VCT_OPEN_CACHE))
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCM_NO_FILE, node->name);
    // opens is a 16-bit count; one more would overflow it and lose track of the users.
    if (node->file.opens == INT16_MAX)
        return TS_FAIL;
    // Every open of a name gets the same handle, and so shares one position and one size.
    node->file.opens++;
    node->lastUse = advanceUse(m);
    *out = (VctHandle)node->file.handle;
    return TS_OK;
}


int16_t VDEV_close(GSV* gsv, const VctClass*, VctHandle h)
{
    VdevNode* node = nodeOf(gsv, h);
    if (node == nullptr)
        return TS_FAIL;
    if (node->file.opens <= 1)
        return freeNode(gsv, node, true);
    node->file.opens--;
    // The remaining users keep a valid handle; their next transfer opens the real file again.
    return closeReal(gsv, node);
}


int32_t VDEV_read(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t length,
                  void* buffer)
{
    VdevNode* node = nodeOf(gsv, h);
    if (node == nullptr)
        return TS_FAIL;
    int32_t at = startOf(node, offset);
    // The stored size is questioned only when the read starts past it. If the file has not grown
    // that far, the answer is 0 bytes and the position stays; a start exactly at the end goes to
    // the real file.
    if (at > node->file.diskSize) {
        int32_t size = knownSize(gsv, node);
        if (size < 0)
            return size;
        if (at > size)
            return 0;
    }
    int16_t st = ready(gsv, node);
    if (st != TS_OK)
        return st;
    int32_t r = VCT_read(gsv, node->real, realOffset(node, at), length, buffer);
    moved(node, at, r);
    return r;
}


int32_t VDEV_write(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t length,
                   const void* buffer)
{
    int16_t st = TS_OK;
    VdevNode* node = readyNode(gsv, h, &st);
    if (node == nullptr)
        return st;
    int32_t at = startOf(node, offset);
    int32_t r = VCT_write(gsv, node->real, realOffset(node, at), length, buffer);
    moved(node, at, r);
    // Set even when the write failed, since part of the data may have reached the file.
    node->dirty = 1;
    if (r > 0)
        grewTo(gsv->vdev, node, at + r);
    return r;
}


int16_t VDEV_getPage(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t flags,
                     void** memory, uintptr_t* token)
{
    int16_t st = TS_OK;
    VdevNode* node = readyNode(gsv, h, &st);
    if (node == nullptr)
        return st;
    // A page request may move the real file. The channel's own position is not affected.
    node->realPos = -1;
    return VCT_getPage(gsv, node->real, offset, flags, memory, token);
}


int16_t VDEV_releasePage(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t used,
                         int32_t flags, void* memory, uintptr_t token)
{
    int16_t st = TS_OK;
    VdevNode* node = readyNode(gsv, h, &st);
    if (node == nullptr)
        return st;
    node->realPos = -1;
    st = VCT_releasePage(gsv, node->real, offset, used, flags, memory, token);
    // A modified page makes the node dirty whatever the outcome, but extends the size only if it
    // was released without error and not discarded: 100 bytes used at 8192 put the end at 8292.
    if (flags & VCT_PAGE_MODIFIED) {
        node->dirty = 1;
        if (st == TS_OK && !(flags & VCT_PAGE_DISCARD))
            grewTo(gsv->vdev, node, offset + used);
    }
    return st;
}


namespace {

int16_t vector(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count, bool writing)
{
    // An empty list only checks the handle. From here on count is at least 1, which items[count -
    // 1] below relies on.
    if (count <= 0)
        return nodeOf(gsv, h) != nullptr ? (int16_t)TS_OK : (int16_t)TS_FAIL;
    int16_t st = TS_OK;
    VdevNode* node = readyNode(gsv, h, &st);
    if (node == nullptr)
        return st;
    st = writing ? VCT_writev(gsv, node->real, items, count)
                 : VCT_readv(gsv, node->real, items, count);
    // The real file is taken to stand behind the last item, which need not be the highest one. The
    // channel's position is left alone, as each item has its own offset.
    node->realPos = st == TS_OK ? items[count - 1].offset + items[count - 1].length : -1;
    if (writing) {
        node->dirty = 1;
        if (st == TS_OK)
            grewTo(gsv->vdev, node, vectorEnd(items, count));
    }
    return st;
}

}  // namespace


int16_t VDEV_readv(GSV* gsv, const VctClass*, VctHandle h, VctIoItem* items, int32_t count)
{
    return vector(gsv, h, items, count, false);
}


int16_t VDEV_writev(GSV* gsv, const VctClass*, VctHandle h, VctIoItem* items, int32_t count)
{
    return vector(gsv, h, items, count, true);
}


int32_t VDEV_size(GSV* gsv, const VctClass*, VctHandle h)
{
    VdevNode* node = nodeOf(gsv, h);
    return node != nullptr ? knownSize(gsv, node) : (int32_t)TS_FAIL;
}


int32_t VDEV_setSize(GSV* gsv, const VctClass*, VctHandle h, int32_t size, int32_t flags)
{
    int16_t st = TS_OK;
    VdevNode* node = readyNode(gsv, h, &st);
    if (node == nullptr)
        return st;
    int32_t r = VCT_setSize(gsv, node->real, size, flags);
    node->dirty = 1;
    node->realPos = -1;
    // Other nodes are made to read their sizes again only when the size really changed, up or
    // down.
    if (r >= 0 && r != node->file.diskSize)
        sizeChanged(gsv->vdev, node, r);
    return r;
}


int32_t VDEV_seek(GSV* gsv, const VctClass*, VctHandle h, int32_t offset, int32_t whence)
{
    int16_t st = TS_OK;
    VdevNode* node = readyNode(gsv, h, &st);
    if (node == nullptr)
        return st;
    // From the current position means the channel's, not the real file's.
    if (whence == 1) {
        // Made absolute here because a reopened real file has lost its place: position 300 and
        // offset -100 become a seek to 200.
        offset += node->position;
        whence = 0;
    }
    int32_t r = VCT_seek(gsv, node->real, offset, whence);
    // A failed seek leaves the channel where it was and only forgets the real file's place.
    node->realPos = r >= 0 ? r : -1;
    if (r >= 0)
        node->position = r;
    return r;
}


int16_t VDEV_setFlags(GSV* gsv, const VctClass*, VctHandle h, int32_t access, int32_t mask,
                      int32_t set)
{
    VdevNode* node = nodeOf(gsv, h);
    if (node == nullptr)
        return TS_FAIL;
    // The new flags are handed over the next time the real file is opened; one that stays open is
    // not reopened for them.
    node->file.flags = vctMasked(node->file.flags, mask, set);
    int16_t st = TS_OK;
    // An access of -1 keeps the present one. Only a different mode needs the real file closed and
    // opened again; other access bits alone do not.
    if (access != -1 && ((access ^ node->access) & VCT_ACCESS_MODE) != 0) {
        uint16_t old = node->access;
        st = closeReal(gsv, node);
        if (st == TS_OK) {
            node->access = (uint16_t)access;
            st = openReal(gsv, node, true);
            // The old access returns so that a later operation can still reopen the file as
            // before.
            if (st != TS_OK)
                node->access = old;
        }
    }
    // As in newNode, neither a create mode nor the first-open options may be left for a later
    // reopen.
    if ((node->access & VCT_ACCESS_MODE) == VCT_ACCESS_CREATE)
        node->access = (uint16_t)((node->access & ~VCT_ACCESS_MODE) | VCT_ACCESS_UPDATE);
    node->access &= (uint16_t)~kFirstOptions;
    return st;
}


namespace {

int16_t syncReopen(GSV* gsv, VdevNode* node)
{
    int16_t st = closeReal(gsv, node);
    if (st == TS_OK)
        st = openReal(gsv, node, false);
    if (st != TS_OK)
        return st;
    // Another program may have changed the file, so the size is read afresh and the node brought
    // up to the current epoch.
    int32_t size = readRealSize(gsv, node);
    if (size < 0)
        return (int16_t)size;
    node->file.diskSize = size;
    node->sizeEpoch = gsv->vdev->sizeEpoch;
    return TS_OK;
}


int16_t unlinkNode(GSV* gsv, VdevNode* node, int32_t flags)
{
    int16_t st = IO_unlink(gsv, node->name, (flags & VCT_SYNC_QUIET) ? 0 : 1);
    // The size becomes 0 and the other nodes' sizes suspect, since one of them may name the same
    // file.
    sizeChanged(gsv->vdev, node, 0);
    // Without this, freeing the node would reopen the file just removed in order to commit it.
    node->dirty = 0;
    return st;
}


int16_t syncRemove(GSV* gsv, VdevNode* node, int32_t flags)
{
    int16_t closed = closeReal(gsv, node);
    if (closed != TS_OK) {
        unlinkNode(gsv, node, flags);
        return closed;
    }
    // While others still have the node open the file stays, and only the real handle is given up.
    if (node->file.opens > 1)
        return TS_OK;
    return unlinkNode(gsv, node, flags);
}


// Empties a file by removing it and opening it again under the same node, so the callers' handles
// stay valid.
int16_t syncEmpty(GSV* gsv, VdevNode* node, int32_t flags)
{
    int16_t st = ready(gsv, node);
    if (st != TS_OK)
        return st;
    st = VCT_sync(gsv, node->real, flags);
    // The real class need not offer a sync of its own; the steps below do the emptying.
    if (st != TS_OK && st != VCT_NOT_SUPPORTED)
        return st;
    st = closeReal(gsv, node);
    if (st != TS_OK) {
        unlinkNode(gsv, node, flags);
        return st;
    }
    st = unlinkNode(gsv, node, flags);
    if (st != TS_OK)
        return st;
    node->access = (uint16_t)((node->access & ~VCT_ACCESS_MODE) | VCT_ACCESS_UPDATE);
    return openReal(gsv, node, true);
}


// A commit reaches the disk or fails: a class without a sync cannot
// commit, and says so.
int16_t syncCommit(GSV* gsv, VdevNode* node, int32_t flags)
{
    int16_t st = ready(gsv, node);
    if (st != TS_OK)
        return st;
    st = VCT_sync(gsv, node->real, flags);
    // After a failure the node stays dirty, so freeNode tries the commit once more.
    if (st == TS_OK)
        node->dirty = 0;
    return st;
}

}  // namespace


int16_t VDEV_sync(GSV* gsv, const VctClass*, VctHandle h, int32_t flags)
{
    VdevNode* node = nodeOf(gsv, h);
    if (node == nullptr)
        return TS_FAIL;
    node->realPos = -1;
    // One request is served per call, in this order: reopen, remove, empty, commit. Emptying a
    // file of size 0 falls through, so empty and commit together then just commit.
    if (flags & VCT_SYNC_REOPEN)
        return syncReopen(gsv, node);
    if (flags & VCT_SYNC_REMOVE)
        return syncRemove(gsv, node, flags);
    if ((flags & VCT_SYNC_EMPTY) && node->file.diskSize != 0)
        return syncEmpty(gsv, node, flags);
    if (flags & VCT_SYNC_COMMIT)
        return syncCommit(gsv, node, flags);
    return TS_OK;
}


int32_t VDEV_openCount(GSV* gsv, const VctClass*, VctHandle h)
{
    VdevNode* node = nodeOf(gsv, h);
    return node != nullptr ? node->file.opens : (int32_t)TS_FAIL;
}


// ---- the manager ----

int16_t VDEV_init(GSV* gsv, int32_t wanted)
{
    VdevManager* m = gsv->vdev;
    // A second init starts over: the old manager is torn down, and handles from it no longer find
    // a node.
    if (m != nullptr)
        VDEV_term(gsv);
    m = static_cast<VdevManager*>(HEAP_alloc(gsv, gsv->heap0, sizeof(VdevManager), HEAP_COLOUR_ANY));
    if (m == nullptr)
        return TS_FAIL;
    // The ring must be valid before the first VDEV_term below, which walks it.
    clearManager(m);
    m->buckets = static_cast<VdevNode**>(
        HEAP_alloc(gsv, gsv->heap0, VDEV_BUCKETS * sizeof(VdevNode*), HEAP_COLOUR_ANY));
    // Stored before the check, since VDEV_term finds the half-built manager through gsv.
    gsv->vdev = m;
    if (m->buckets == nullptr) {
        VDEV_term(gsv);
        return TS_FAIL;
    }
    // A number given by the caller is final: VDEV_setMaxFiles then answers 1 and changes nothing.
    m->fixed = wanted != 0 ? 1 : 0;
    if (wanted >= 1 && wanted < VDEV_MIN_FILES) {
        postFiles(gsv, MSG_CLASS_FATAL, wanted);
        VDEV_term(gsv);
        return TS_FAIL;
    }
    int32_t n = UIO_maxFiles(gsv, wanted);
    if (n < 0) {
        VDEV_term(gsv);
        return TS_FAIL;
    }
    if (n > VDEV_MAX_BUDGET)
        n = VDEV_MAX_BUDGET;
    if (n == 0)
        n = VDEV_DEFAULT_BUDGET;
    // The wanted number can lower the limit but not raise it: with n at 200, 50 gives 50, while
    // 300 or 0 gives 200.
    m->budget = wanted != 0 && wanted < n ? wanted : n;
    if (MPOOL_create(gsv, &m->nodes, (int32_t)sizeof(VdevNode)) != TS_OK) {
        VDEV_term(gsv);
        return TS_FAIL;
    }
    return TS_OK;
}


int16_t VDEV_term(GSV* gsv)
{
    VdevManager* m = gsv->vdev;
    if (m == nullptr)
        return TS_OK;
    int16_t result = TS_OK;
    // closeReal takes the node out of the ring even when the close fails, so the loop comes to an
    // end.
    while (m->ring.next != &m->ring && m->ring.next != nullptr)
        if (closeReal(gsv, m->ring.next) != TS_OK)
            result = TS_FAIL;
    if (m->buckets != nullptr) {
        // The names come from the heap and are freed one by one. The nodes belong to the pool,
        // which must outlive this walk because hashNext is read from them.
        for (int32_t b = 0; b < VDEV_BUCKETS; b++)
            for (VdevNode* n = m->buckets[b]; n != nullptr; n = n->hashNext)
                HEAP_free(gsv, gsv->heap0, n->name);
        HEAP_free(gsv, gsv->heap0, m->buckets);
    }
    if (m->nodes != nullptr)
        MPOOL_destroy(gsv, m->nodes);
    gsv->vdev = nullptr;
    HEAP_free(gsv, gsv->heap0, m);
    return result;
}


int16_t VDEV_setMaxFiles(GSV* gsv, int32_t n)
{
    VdevManager* m = gsv->vdev;
    if (m == nullptr)
        return TS_FAIL;
    if (m->fixed)
        return 1;
    if (n < VDEV_MIN_FILES) {
        postFiles(gsv, MSG_CLASS_FATAL, n);
        return TS_FAIL;
    }
    // The budget can only be lowered here: from 100 to 60 reserves 40, while a number equal to the
    // budget or above it fails.
    if (n < m->budget)
        return VDEV_reserve(gsv, m->budget - n);
    return TS_FAIL;
}


// Takes n handles out of the budget for other uses, closing real files until the smaller budget
// holds. A negative n closes nothing and raises the budget by that much.
int16_t VDEV_reserve(GSV* gsv, int n)
{
    VdevManager* m = gsv->vdev;
    // Without shared devices there is no budget to take handles from.
    if (m == nullptr)
        return TS_OK;
    // At least one handle stays in the budget. With a budget of 20, n of 5 closes files until 14
    // or fewer are open, leaving room for one more under the new budget of 15.
    int32_t k = m->budget - 1 < n ? m->budget - 1 : n;
    if (k > 0)
        while (m->openReal >= m->budget - k) {
            int16_t st = VDEV_closeLru(gsv);
            if (st != TS_OK)
                return failure(st);
        }
    // Asking for too much fails after closing what it could, with the budget unchanged.
    if (k != n)
        return TS_FAIL;
    m->budget -= n;
    return TS_OK;
}


namespace {

// Scores the open files and lists those at least half as old as the oldest.
void listCandidates(VdevManager* m)
{
    uint16_t highest = 0;
    for (VdevNode* n = m->ring.next; n != &m->ring; n = n->next) {
        int shift = (n->file.flags & VDEV_OPEN_KEEP) ? 1 : 0;
        // A keep flag halves the score, and the | 3 keeps it above 0, which means "used since". At
        // counter 105 a node last used at 5 scores 100 | 3 = 103, or 50 | 3 = 51 with the flag.
        n->age = (uint16_t)((uint16_t)((uint16_t)(m->useCounter - n->lastUse) >> shift) | 3);
        if (n->age > highest)
            highest = n->age;
    }
    m->candidateCount = 0;
    for (VdevNode* n = m->ring.next; n != &m->ring && m->candidateCount < VDEV_CANDIDATES;
         n = n->next)
        if (n->age >= highest / 2)
            m->candidates[m->candidateCount++] = n;
}

}  // namespace


int16_t VDEV_closeLru(GSV* gsv)
{
    VdevManager* m = gsv->vdev;
    if (m == nullptr)
        return TS_FAIL;
    // The first round uses up what is left of the old list and builds a new one if nothing there
    // fits; the second closes from that new list.
    for (int32_t round = 0; round < 2; round++) {
        while (m->candidateCount > 0) {
            // Taken from the end: the ring starts with the latest opened file, so the listed file
            // opened longest ago goes first.
            VdevNode* n = m->candidates[--m->candidateCount];
            if (n != nullptr && n->age != 0 && n->real != 0) {
                n->age = 0;
                return closeReal(gsv, n);
            }
        }
        listCandidates(m);
        // No candidates in a new list means that no real file is open at all.
        if (m->candidateCount == 0)
            return postFiles(gsv, MSG_CLASS_ERROR, 0);
    }
    return postFiles(gsv, MSG_CLASS_ERROR, 0);
}


int16_t VDEV_shrink(GSV* gsv)
{
    VdevManager* m = gsv->vdev;
    if (m == nullptr)
        return TS_FAIL;
    // Sets the budget to one less than the files open now and closes one to match: 30 open files
    // become a budget of 29. Too few left is an error and changes nothing.
    int32_t left = m->openReal - 1;
    if (left <= VDEV_MIN_FILES)
        return postFiles(gsv, MSG_CLASS_ERROR, left);
    m->budget = left;
    return VDEV_closeLru(gsv);
}


int16_t VDEV_releaseOs(GSV* gsv, VctHandle h)
{
    VdevNode* node = nodeOf(gsv, h);
    // Gives up the real file but keeps the node and its position, so the next transfer reopens it.
    return node != nullptr ? closeReal(gsv, node) : (int16_t)TS_FAIL;
}


const char* VDEV_describe(GSV* gsv, VctHandle h)
{
    // The text lives in the manager, or per thread without one, and the next call writes over it,
    // so a caller that keeps it must copy it.
    static thread_local char spare[VDEV_DESCRIBE_SIZE];
    VdevManager* m = gsv->vdev;
    char* text = m != nullptr ? m->text : spare;
    // nodeOf needs the bare device and descriptor, so the extra bits are taken off for the lookup.
    // They still shape the text: subfile 3 of a node named data is shown as data[3].
    VctHandle plain = h & ~(VCT_H_CACHED | VCT_H_VDIR | VCT_H_VDIR_CACHED | VCT_H_SUBFILE);
    VdevNode* node = nodeOf(gsv, plain);
    if (node == nullptr)
        STR_snprintf(gsv, text, VDEV_DESCRIBE_SIZE, "0x%lX", (uint32_t)h);
    else if (h & VCT_H_VDIR)
        STR_snprintf(gsv, text, VDEV_DESCRIBE_SIZE, "%s[%d]", node->name,
                     (int32_t)((h & VCT_H_SUBFILE) >> 16));
    else
        STR_snprintf(gsv, text, VDEV_DESCRIBE_SIZE, "%s", node->name);
    return text;
}
