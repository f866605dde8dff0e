// Hash tables and the 16-bit hash.
//
// The hash runs two Pearson byte hashes side by side, one seeded from the
// first byte and one from zero, and joins them into 16 bits. A table keeps
// the hash in each node, so growth re-places nodes without touching keys.
// Tables grow from insertions (unique tables above two entries a bucket)
// and from lookups that meet long chains, by four at a time up to 65536
// buckets. Nodes are carved from blocks sized to the table and recycled
// through a free list; the blocks go back only with the table.
#include "kernel/hash.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/mem.h"
#include "kernel/ostream.h"
#include "kernel/printf.h"
#include "kernel/sema.h"

namespace {

// A fixed permutation of the byte values (tools/gen/hash_permutation.py).
const uint8_t kPermutation[256] = {
    166, 231, 148,  61,  50, 131,   0,  57, 109,  60, 235,   7,  90,   9, 150, 104,
      5,  21, 238, 143,  43,  25, 198, 106,  66, 123, 157, 173, 181, 220, 242, 207,
    222, 243, 179,  99,  65,  33,  29, 183,   3, 116,  56, 163,  82,  96,  86,  68,
    177,   8,  84, 255,  37, 174, 161, 178, 113,  12, 134, 147,  41,  62, 214,  78,
    176, 230,  39,  46, 246, 153,  64, 194,  81,  72,  47,  14,  91,  80, 206, 190,
     76, 165, 175, 252, 226,  63,  19, 254, 185,  67, 156, 209,  49,  73, 127,  97,
    192,  24,  92,  55, 184,  44, 225, 124,  31,  32, 128,  22, 188, 167, 112, 160,
    212, 111, 162, 247, 228, 182, 204, 253, 119, 146, 155, 158, 164, 149,  75, 126,
    233, 133,  23, 197, 118, 135,  38, 199, 216, 217,  83,  10,  88, 141, 187,  77,
    170,  40,  28, 227, 139, 152, 136, 154,  98,  79, 236, 215, 169, 144,   6, 221,
     15, 210, 250, 195,  54,  16,  18, 101, 137,  53, 108, 191, 229, 115, 196, 205,
    241,  58,  59, 193,  45, 219,  36, 151, 248, 180,   4,   2, 120,  20, 145, 240,
     17, 239, 100, 203,  48, 213, 122,  34,  11,  42, 211, 237, 102, 249,  74, 142,
     52, 107, 171,  69,  35, 121, 186, 223,  27,  95, 125, 172, 201,  93,  87, 117,
     13, 234, 130, 251, 129, 224, 103, 244,  71, 218, 189,  89, 114, 105, 202, 245,
     94, 208, 200, 159, 110,  30, 168,  51,  70,  26, 138,  85, 140, 132, 232,   1,
};

constexpr int32_t kBigTable     = 200;   // from here on node blocks hold entries / 2
constexpr int32_t kLoadLimit    = 2;     // entries (or lookups) per bucket before growth
constexpr int32_t kGrowthFactor = 4;
constexpr int32_t kMinGrowth    = 128;


struct HashState {
    uint8_t low;
    uint8_t high;
};


HashState hashStart(uint8_t first)
{
    return HashState{static_cast<uint8_t>(first + 1), 0};
}


void hashByte(HashState* s, uint8_t c)
{
    s->low  = kPermutation[s->low ^ c];
    s->high = kPermutation[s->high ^ c];
}


uint16_t hashValue(HashState s)
{
    return static_cast<uint16_t>(s.high << 8 | s.low);
}


uint16_t hashBytes(const uint8_t* p, size_t n)
{
    HashState s = hashStart(n > 0 ? p[0] : 0);
    for (size_t k = 0; k < n; ++k)
        hashByte(&s, p[k]);
    return hashValue(s);
}


uint8_t foldByte(Locale* loc, uint8_t c)
{
    return static_cast<uint8_t>(LOC_toupper(loc, c));
}


uint16_t hashFolded(Locale* loc, const char* text)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    HashState      s = hashStart(foldByte(loc, p[0]));
    for (uint8_t c; (c = foldByte(loc, *p)) != 0; ++p)
        hashByte(&s, c);
    return hashValue(s);
}


int32_t intOfKey(const void* key)
{
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)));
}


void lockTable(HashTable* t)
{
    if (!(t->flags & HASH_NO_LOCK))
        SEMA_mutexLock(t->gsv, t->lock);
}


void unlockTable(HashTable* t)
{
    if (!(t->flags & HASH_NO_LOCK))
        SEMA_mutexUnlock(t->gsv, t->lock);
}


// A key's hash and, for plain text keys, its tag: a third byte lane run
// beside the other two, so that nodes of the same hash are mostly passed
// without reading their keys. Only where equal keys are equal bytes.
struct KeyHash {
    uint16_t hash;
    uint8_t  tag;
};

constexpr uint8_t kTagSeed = 0xA5;


KeyHash textHash(const char* text)
{
    const uint8_t* p    = reinterpret_cast<const uint8_t*>(text);
    HashState      s    = hashStart(p[0]);
    uint8_t        tag  = kTagSeed;
    for (; *p != 0; ++p) {
        hashByte(&s, *p);
        tag = kPermutation[tag ^ *p];
    }
    return KeyHash{hashValue(s), tag};
}


// The hash of an integer key's four bytes, least significant first.
uint16_t intHash(uint32_t v)
{
    HashState s = hashStart(static_cast<uint8_t>(v));
    for (int k = 0; k < 4; ++k, v >>= 8)
        hashByte(&s, static_cast<uint8_t>(v));
    return hashValue(s);
}


bool intKind(HashTable* t)
{
    return (t->hash == HASH_hashInt || t->hash == HASH_hashIntKey)
        && (t->compare == HASH_equalInt || t->compare == HASH_compareInt);
}


KeyHash keyHash(HashTable* t, const void* key)
{
    if (t->hash == HASH_hashString && t->compare == HASH_equalString)
        return textHash(static_cast<const char*>(key));
    if (intKind(t)) {
        uint32_t v = static_cast<uint32_t>(intOfKey(key));
        return KeyHash{intHash(v), static_cast<uint8_t>((v * 0x9E3779B1u) >> 24)};
    }
    return KeyHash{t->hash(t->gsv, t->userData, t->keyLength, key), 0};
}


uint16_t cachedHash(HashTable* t, const void* key)
{
    return t->hash(t->gsv, t->userData, t->keyLength, key);
}


bool keysEqual(HashTable* t, const void* a, const void* b)
{
    return t->compare(t->gsv, t->userData, t->keyLength, a, b) == 0;
}


int32_t bucketOf(HashTable* t, uint16_t hash)
{
    return hash & (t->bucketCount - 1);
}


// The bucket array is followed by a filter of one word a bucket, holding
// bit (tag % 64) of every node in the chain: most lookups of an absent key
// end at that word without walking the chain.
uint64_t* filterOf(HashNode** buckets, int32_t count)
{
    uintptr_t end = reinterpret_cast<uintptr_t>(buckets + count);
    return reinterpret_cast<uint64_t*>((end + 7) & ~uintptr_t(7));
}


uint64_t* filterOf(HashTable* t)
{
    return filterOf(t->buckets, t->bucketCount);
}


uint64_t tagBit(uint8_t tag)
{
    return uint64_t(1) << (tag % 64);
}


uint64_t chainFilter(const HashNode* n)
{
    uint64_t word = 0;
    for (; n != nullptr; n = n->next)
        word |= tagBit(n->tag);
    return word;
}


HashNode** bucketArray(Allocator* a, int32_t count)
{
    // The allocator may hand out blocks aligned to 4 only: room to round up.
    size_t bytes = (sizeof(HashNode*) + sizeof(uint64_t)) * static_cast<size_t>(count) + 8;
    auto*  array = static_cast<HashNode**>(a->alloc(a, static_cast<uint32_t>(bytes)));
    if (array != nullptr)
        std::memset(array, 0, bytes);
    return array;
}


void pushFree(HashTable* t, HashNode* n)
{
    n->key   = nullptr;
    n->value = nullptr;
    n->next  = t->freeNodes;
    t->freeNodes = n;
}


// A node from the free list, or from a new block whose first node links
// the block list and whose others join the free list.
HashNode* takeNode(HashTable* t)
{
    HashNode* n = t->freeNodes;
    if (n != nullptr) {
        t->freeNodes = n->next;
        n->next = nullptr;
        return n;
    }
    int32_t count = t->entryCount >= kBigTable ? t->entryCount / 2 : HASH_BLOCK_NODES;
    auto*   block = static_cast<HashNode*>(
        t->allocator->alloc(t->allocator, static_cast<uint32_t>(sizeof(HashNode) * static_cast<size_t>(count))));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, sizeof(HashNode) * static_cast<size_t>(count));
    // New nodes carry the mark of the last check, as all others do.
    if (t->nodeBlocks != nullptr)
        for (int32_t k = 0; k < count; ++k)
            block[k].mark = t->nodeBlocks->mark;
    block[0].next = t->nodeBlocks;
    t->nodeBlocks = &block[0];
    for (int32_t k = count - 1; k >= 2; --k)
        pushFree(t, &block[k]);
    return &block[1];
}


void freeKey(HashTable* t, HashNode* n)
{
    if ((t->flags & HASH_COPY_KEYS) && n->key != nullptr)
        t->allocator->free(t->allocator, const_cast<void*>(n->key));
}


// Finds the node of the key; *link is the word that points at it. The
// built-in integer and text compares are made in line.
template <class Equal>
HashNode** findLink(HashNode** p, KeyHash h, const void* key, Equal equal)
{
    for (HashNode* n; (n = *p) != nullptr; p = &n->next)
        if (n->hash == h.hash && n->tag == h.tag && equal(n->key, key))
            break;
    return p;
}


HashNode* findNode(HashTable* t, KeyHash h, const void* key, HashNode*** link)
{
    int32_t    b    = bucketOf(t, h.hash);
    HashNode** head = &t->buckets[b];
    HashNode** p;
    if (!(filterOf(t)[b] & tagBit(h.tag))) {
        // Absent: only the chain's tail is wanted, if anything.
        if (link == nullptr)
            return nullptr;
        for (p = head; *p != nullptr; p = &(*p)->next) {
        }
        *link = p;
        return nullptr;
    }
    if (t->compare == HASH_equalInt || t->compare == HASH_compareInt)
        p = findLink(head, h, key, [](const void* a, const void* b) { return intOfKey(a) == intOfKey(b); });
    else if (t->compare == HASH_equalString)
        p = findLink(head, h, key, [](const void* a, const void* b) {
            return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
        });
    else
        p = findLink(head, h, key, [t](const void* a, const void* b) { return keysEqual(t, a, b); });
    if (link != nullptr)
        *link = p;
    return *p;
}


// count / per, in whole numbers, above the load limit (without dividing).
bool overLoad(int64_t count, int64_t per)
{
    return count >= (kLoadLimit + 1) * per;
}


// Places a new node: a unique table first grows when loaded above two a
// bucket and refuses a key it holds (1); others push it at the chain head.
int16_t HASH_growOnInsert(HashTable* t, HashNode* n)
{
    HashNode** slot;
    if (t->flags & HASH_UNIQUE) {
        // A failed growth leaves the table as it was; the entry still goes in.
        if (overLoad(t->entryCount, t->bucketCount))
            HASH_grow(t);
        if (findNode(t, KeyHash{n->hash, n->tag}, n->key, &slot) != nullptr)
            return TS_NOTFOUND;
        n->next = nullptr;
    } else {
        slot = &t->buckets[bucketOf(t, n->hash)];
        n->next = *slot;
    }
    int32_t b = bucketOf(t, n->hash);
    if (t->buckets[b] == nullptr)
        t->emptyBuckets--;
    *slot = n;
    filterOf(t)[b] |= tagBit(n->tag);
    t->entryCount++;
    return TS_OK;
}


// Lookups make a table grow only while its chains are long: above two
// entries a used bucket, and fewer buckets than entries. Lookups alone
// would take a table of one entry to the largest size.
bool lookupsWantGrowth(HashTable* t)
{
    int64_t used = t->bucketCount - t->emptyBuckets;
    return t->bucketCount < t->entryCount
        && overLoad(t->entryCount, used)
        && overLoad(t->lookupCount, used);
}


HashNode* reverseChain(HashNode* n)
{
    HashNode* r = nullptr;
    while (n != nullptr) {
        HashNode* next = n->next;
        n->next = r;
        r = n;
        n = next;
    }
    return r;
}


// Marks every node reachable from the buckets, the free list and the block
// list; a node met twice ends the walk of its list. The first fault found
// is the answer, and the walks go on after it so that every reachable node
// carries the new mark for the next check.
const char* checkFault(HashTable* t, uint8_t mark, int32_t* longest)
{
    const char* fault = nullptr;
    auto        note  = [&fault](const char* f) {
        if (fault == nullptr)
            fault = f;
    };
    int32_t empties = 0;
    *longest = 0;
    for (int32_t b = 0; b < t->bucketCount; ++b) {
        int32_t length = 0;
        if (t->buckets[b] == nullptr)
            empties++;
        for (HashNode* n = t->buckets[b]; n != nullptr; n = n->next, ++length) {
            if (n->mark == mark) {
                note("Dup bucket in table");
                break;
            }
            n->mark = mark;
            if (bucketOf(t, n->hash) != b)
                note("bad cached hash");
            else if (cachedHash(t, n->key) != n->hash)
                note("Changed hash");
        }
        if (length > *longest)
            *longest = length;
    }
    for (HashNode* n = t->freeNodes; n != nullptr; n = n->next) {
        if (n->mark == mark) {
            note("Dup bucket in freeList");
            break;
        }
        n->mark = mark;
    }
    for (HashNode* n = t->nodeBlocks; n != nullptr; n = n->next) {
        if (n->mark == mark) {
            note("Dup bucket in arrayList");
            break;
        }
        n->mark = mark;
    }
    if (empties != t->emptyBuckets)
        note("bad empties count");
    return fault;
}

}  // namespace


extern "C" uint16_t HASH_string(GSV*, const char* text)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    HashState      s = hashStart(p[0]);
    for (; *p != 0; ++p)
        hashByte(&s, *p);
    return hashValue(s);
}


extern "C" uint16_t HASH_stringFold(GSV* gsv, const char* text)
{
    return hashFolded(LOC_current(gsv), text);
}


extern "C" uint16_t HASH_hashString(GSV* gsv, void*, uint16_t, const void* key)
{
    return HASH_string(gsv, static_cast<const char*>(key));
}


extern "C" int HASH_equalString(GSV*, void*, uint16_t, const void* a, const void* b)
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}


extern "C" uint16_t HASH_hashFolded(GSV*, void* userData, uint16_t, const void* key)
{
    return hashFolded(static_cast<Locale*>(userData), static_cast<const char*>(key));
}


extern "C" int HASH_compareLocale(GSV*, void* userData, uint16_t, const void* a, const void* b)
{
    return LOC_stricmp(static_cast<Locale*>(userData), static_cast<const char*>(a),
                       static_cast<const char*>(b));
}


extern "C" uint16_t HASH_hashInt(GSV*, void*, uint16_t, const void* key)
{
    return intHash(static_cast<uint32_t>(intOfKey(key)));
}


extern "C" uint16_t HASH_hashIntKey(GSV* gsv, void* userData, uint16_t keyLength, const void* key)
{
    return HASH_hashInt(gsv, userData, keyLength, key);
}


extern "C" int HASH_compareInt(GSV*, void*, uint16_t, const void* a, const void* b)
{
    // The difference, taken without overflow; only its sign and zero matter.
    int32_t x = intOfKey(a);
    int32_t y = intOfKey(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}


extern "C" int HASH_equalInt(GSV*, void*, uint16_t, const void* a, const void* b)
{
    return intOfKey(a) == intOfKey(b) ? 0 : 1;
}


extern "C" uint16_t HASH_hashBytes(GSV*, void*, uint16_t keyLength, const void* key)
{
    return hashBytes(static_cast<const uint8_t*>(key), keyLength);
}


extern "C" int HASH_equalBytes(GSV*, void*, uint16_t keyLength, const void* a, const void* b)
{
    return std::memcmp(a, b, keyLength) == 0 ? 0 : TS_FAIL;
}


extern "C" int16_t HASH_create(GSV* gsv, void* userData, uint16_t flags, uint16_t keyLength,
                               HashFn hash, HashCompareFn compare, HashTable** table, Allocator* allocator)
{
    if (table == nullptr)
        return TS_FAIL;
    *table = nullptr;
    if (keyLength != 0 && (hash == nullptr || compare == nullptr))
        return TS_FAIL;
    if (allocator == nullptr) {
        allocator = VMEM_heapNew(gsv, "HashTable");
        if (allocator == nullptr)
            return TS_FAIL;
        flags |= HASH_OWNS_ALLOCATOR;
    }

    auto* t = static_cast<HashTable*>(allocator->alloc(allocator, sizeof(HashTable)));
    if (t != nullptr) {
        std::memset(t, 0, sizeof *t);
        t->gsv          = gsv;
        t->allocator    = allocator;
        t->userData     = userData;
        t->flags        = flags;
        t->keyLength    = keyLength;
        t->hash         = hash != nullptr ? hash : HASH_hashString;
        t->compare      = compare != nullptr ? compare : HASH_equalString;
        t->bucketCount  = HASH_FIRST_BUCKETS;
        t->emptyBuckets = HASH_FIRST_BUCKETS;
        t->buckets      = bucketArray(allocator, HASH_FIRST_BUCKETS);
    }
    bool ok = t != nullptr && t->buckets != nullptr;
    if (ok && !(flags & HASH_NO_LOCK))
        ok = SEMA_mutexCreate(gsv, allocator, &t->lock, 0) == TS_OK;
    if (ok) {
        // Fill the node pool with its first block.
        HashNode* n = takeNode(t);
        ok = n != nullptr;
        if (ok)
            pushFree(t, n);
    }
    if (!ok) {
        if (t != nullptr) {
            if (t->lock != nullptr)
                SEMA_mutexDestroy(gsv, t->lock);
            if (t->buckets != nullptr)
                allocator->free(allocator, t->buckets);
            allocator->free(allocator, t);
        }
        if (flags & HASH_OWNS_ALLOCATOR)
            allocator->release(allocator);
        return TS_FAIL;
    }
    *table = t;
    return TS_OK;
}


extern "C" int16_t HASH_createSimple(GSV* gsv, void* userData, uint16_t flags, uint16_t keyLength,
                                     HashFn hash, HashCompareFn compare, HashTable** table)
{
    return HASH_create(gsv, userData, flags, keyLength, hash, compare, table, nullptr);
}


extern "C" int16_t HASH_destroy(HashTable* table)
{
    if (table == nullptr)
        return TS_FAIL;
    if (!(table->flags & HASH_OWNS_ALLOCATOR))
        return HASH_freeContents(table);
    // Everything lives on the allocator's own heap, which goes with it.
    if (!(table->flags & HASH_NO_LOCK) && table->lock != nullptr)
        SEMA_mutexDestroy(table->gsv, table->lock);
    table->allocator->release(table->allocator);
    return TS_OK;
}


extern "C" int16_t HASH_freeContents(HashTable* table)
{
    if (table == nullptr)
        return TS_FAIL;
    Allocator* a = table->allocator;
    lockTable(table);
    for (int32_t b = 0; b < table->bucketCount; ++b)
        for (HashNode* n = table->buckets[b]; n != nullptr; n = n->next)
            freeKey(table, n);
    for (HashNode* block = table->nodeBlocks; block != nullptr;) {
        HashNode* next = block->next;
        a->free(a, block);
        block = next;
    }
    a->free(a, table->buckets);
    unlockTable(table);
    if (!(table->flags & HASH_NO_LOCK) && table->lock != nullptr)
        SEMA_mutexDestroy(table->gsv, table->lock);
    a->free(a, table);
    return TS_OK;
}


extern "C" int16_t HASH_grow(HashTable* table)
{
    lockTable(table);
    if (table->bucketCount >= HASH_MAX_BUCKETS - 1) {
        unlockTable(table);
        return TS_OK;
    }
    int32_t fit = kMinGrowth;
    while (fit <= table->entryCount / 2)
        fit *= 2;
    int32_t count = table->bucketCount * kGrowthFactor;
    if (count < fit)
        count = fit;
    if (count > HASH_MAX_BUCKETS)
        count = HASH_MAX_BUCKETS;

    HashNode** array = bucketArray(table->allocator, count);
    if (array == nullptr) {
        unlockTable(table);
        return TS_FAIL;
    }
    HashNode** old      = table->buckets;
    int32_t    oldCount = table->bucketCount;
    table->buckets      = array;
    table->bucketCount  = count;
    table->emptyBuckets = count;
    table->lookupCount /= 4;
    // Each new bucket draws from one old chain; going through that chain
    // backwards and pushing at the heads keeps equal keys in their order.
    for (int32_t b = 0; b < oldCount; ++b) {
        for (HashNode* n = reverseChain(old[b]); n != nullptr;) {
            HashNode*  next = n->next;
            int32_t    nb   = bucketOf(table, n->hash);
            HashNode** slot = &array[nb];
            if (*slot == nullptr)
                table->emptyBuckets--;
            filterOf(array, count)[nb] |= tagBit(n->tag);
            n->next = *slot;
            *slot = n;
            n = next;
        }
    }
    table->allocator->free(table->allocator, old);
    unlockTable(table);
    return TS_OK;
}


extern "C" int16_t HASH_insert(HashTable* table, const void* key, void* value)
{
    if (table == nullptr)
        return TS_FAIL;
    KeyHash hash = keyHash(table, key);
    lockTable(table);
    HashNode* n = takeNode(table);
    if (n == nullptr) {
        unlockTable(table);
        return TS_FAIL;
    }
    if (table->flags & HASH_COPY_KEYS) {
        size_t length = table->keyLength != 0 ? table->keyLength : std::strlen(static_cast<const char*>(key)) + 1;
        void*  copy   = table->allocator->alloc(table->allocator, static_cast<uint32_t>(length));
        if (copy == nullptr) {
            pushFree(table, n);
            unlockTable(table);
            return TS_FAIL;
        }
        std::memcpy(copy, key, length);
        key = copy;
    }
    n->key   = key;
    n->value = value;
    n->hash  = hash.hash;
    n->tag   = hash.tag;
    int16_t status = HASH_growOnInsert(table, n);
    if (status != TS_OK) {
        freeKey(table, n);
        pushFree(table, n);
    }
    unlockTable(table);
    return status;
}


extern "C" int16_t HASH_delete(HashTable* table, const void* key)
{
    if (table == nullptr)
        return TS_FAIL;
    KeyHash hash = keyHash(table, key);
    lockTable(table);
    HashNode** link;
    HashNode*  n = findNode(table, hash, key, &link);
    if (n == nullptr) {
        unlockTable(table);
        return TS_FAIL;
    }
    *link = n->next;
    int32_t b = bucketOf(table, hash.hash);
    if (table->buckets[b] == nullptr)
        table->emptyBuckets++;
    filterOf(table)[b] = chainFilter(table->buckets[b]);
    freeKey(table, n);
    pushFree(table, n);
    table->entryCount--;
    unlockTable(table);
    return TS_OK;
}


extern "C" int16_t HASH_find(HashTable* table, const void* key, void** value)
{
    if (table == nullptr)
        return TS_FAIL;
    KeyHash hash = keyHash(table, key);
    lockTable(table);
    if (table->emptyBuckets == table->bucketCount) {
        unlockTable(table);
        return TS_FAIL;
    }
    table->lookupCount++;
    if (lookupsWantGrowth(table))
        HASH_grow(table);
    HashNode* n = findNode(table, hash, key, nullptr);
    if (n != nullptr && value != nullptr)
        *value = n->value;
    unlockTable(table);
    return n != nullptr ? TS_OK : TS_FAIL;
}


extern "C" int16_t HASH_walk(HashTable* table, HashWalkFn fn, void* arg)
{
    if (table == nullptr)
        return TS_FAIL;
    void*   passed = arg != nullptr ? arg : table->userData;
    int16_t result = 0;
    lockTable(table);
    for (int32_t b = 0; b < table->bucketCount; ++b) {
        for (HashNode* n = table->buckets[b]; n != nullptr;) {
            // Taken first: the callback may delete the entry it is given.
            HashNode* next = n->next;
            int16_t   r    = fn(table->gsv, passed, n->key, n->value);
            if (r < 0) {
                unlockTable(table);
                return r;
            }
            if (r > 0 && result == 0)
                result = r;
            n = next;
        }
    }
    unlockTable(table);
    return result;
}


extern "C" int32_t HASH_count(HashTable* table)
{
    return table != nullptr ? table->entryCount : 0;
}


extern "C" int16_t HASH_check(HashTable* table, uint8_t verbose)
{
    if (table == nullptr)
        return TS_FAIL;
    lockTable(table);
    uint8_t     mark = table->nodeBlocks != nullptr ? !table->nodeBlocks->mark : 1;
    int32_t     longest;
    const char* fault = checkFault(table, mark, &longest);
    if (verbose) {
        char line[128];
        if (fault != nullptr) {
            STR_snprintf(table->gsv, line, sizeof line, "Failed check: %s\n", fault);
        } else {
            int32_t used    = table->bucketCount - table->emptyBuckets;
            int32_t average = used > 0 ? table->entryCount / used : 0;
            STR_snprintf(table->gsv, line, sizeof line, "%lu slots (%lu empty), %lu longest chain, %lu avg chain\n",
                         static_cast<uint32_t>(table->bucketCount), static_cast<uint32_t>(table->emptyBuckets),
                         static_cast<uint32_t>(longest), static_cast<uint32_t>(average));
        }
        IO_display(table->gsv, line, 1);
    }
    unlockTable(table);
    return fault != nullptr ? TS_FAIL : TS_OK;
}
