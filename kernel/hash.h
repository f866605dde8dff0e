// The library's general hash table and its 16-bit hash.
//
// Keys are texts, case-folded texts, 32-bit integers (held in the key
// word itself) or byte strings of a fixed length; each node caches the
// key's 16-bit hash so that growth never hashes again. Buckets are chains
// whose count is a power of two from 256 to 65536; nodes come from blocks
// taken from the table's Allocator. Unless asked otherwise every operation
// runs under the table's own recursive Mutex.
#pragma once

#include "kernel/base.h"

struct Allocator;
struct Mutex;

extern "C" {

// Hash and compare callbacks; user data is the table's (the Locale for
// folded keys), key length its fixed key length (0 for texts).
typedef uint16_t (*HashFn)(GSV* gsv, void* userData, uint16_t keyLength, const void* key);
typedef int      (*HashCompareFn)(GSV* gsv, void* userData, uint16_t keyLength,
                                  const void* a, const void* b);
// Walk callback: a negative answer stops the walk.
typedef int16_t  (*HashWalkFn)(GSV* gsv, void* arg, const void* key, void* value);

enum : uint16_t {
    HASH_UNIQUE    = 1,  // a key is held once
    HASH_COPY_KEYS = 2,  // keys are copied into the table
    HASH_NO_LOCK   = 4,  // no Mutex
    HASH_OWNS_ALLOCATOR = 8,
};

enum : int32_t {
    HASH_FIRST_BUCKETS = 256,
    HASH_MAX_BUCKETS   = 65536,
    HASH_BLOCK_NODES   = 100,
};

struct HashNode {
    HashNode*   next;
    const void* key;
    void*       value;
    uint16_t    hash;   // cached hash of the key
    uint8_t     mark;   // HASH_check's visit mark
    uint8_t     tag;    // a second hash of a text key (0 for other kinds), to pass nodes without comparing
};

struct HashTable {
    GSV*          gsv;
    Allocator*    allocator;    // the table, buckets, nodes and copied keys
    Mutex*        lock;         // NULL with HASH_NO_LOCK
    void*         userData;
    uint16_t      flags;
    uint16_t      keyLength;    // 0 for text keys
    HashFn        hash;
    HashCompareFn compare;
    int32_t       bucketCount;  // a power of two
    int32_t       emptyBuckets;
    HashNode**    buckets;
    int32_t       entryCount;
    int32_t       lookupCount;  // lookups since the last growth, quartered by it
    HashNode*     freeNodes;
    HashNode*     nodeBlocks;   // blocks chained through their first node
};

uint16_t HASH_string(GSV* gsv, const char* text);
uint16_t HASH_stringFold(GSV* gsv, const char* text);

// The callbacks of the key kinds.
uint16_t HASH_hashString(GSV* gsv, void* userData, uint16_t keyLength, const void* key);
int      HASH_equalString(GSV* gsv, void* userData, uint16_t keyLength, const void* a, const void* b);
uint16_t HASH_hashFolded(GSV* gsv, void* userData, uint16_t keyLength, const void* key);
int      HASH_compareLocale(GSV* gsv, void* userData, uint16_t keyLength, const void* a, const void* b);
uint16_t HASH_hashInt(GSV* gsv, void* userData, uint16_t keyLength, const void* key);
uint16_t HASH_hashIntKey(GSV* gsv, void* userData, uint16_t keyLength, const void* key);
int      HASH_compareInt(GSV* gsv, void* userData, uint16_t keyLength, const void* a, const void* b);
int      HASH_equalInt(GSV* gsv, void* userData, uint16_t keyLength, const void* a, const void* b);
uint16_t HASH_hashBytes(GSV* gsv, void* userData, uint16_t keyLength, const void* key);
int      HASH_equalBytes(GSV* gsv, void* userData, uint16_t keyLength, const void* a, const void* b);

int16_t HASH_create(GSV* gsv, void* userData, uint16_t flags, uint16_t keyLength,
                    HashFn hash, HashCompareFn compare, HashTable** table, Allocator* allocator);
int16_t HASH_createSimple(GSV* gsv, void* userData, uint16_t flags, uint16_t keyLength,
                          HashFn hash, HashCompareFn compare, HashTable** table);
int16_t HASH_destroy(HashTable* table);
int16_t HASH_freeContents(HashTable* table);

int16_t HASH_insert(HashTable* table, const void* key, void* value);
int16_t HASH_delete(HashTable* table, const void* key);
int16_t HASH_find(HashTable* table, const void* key, void** value);
int16_t HASH_walk(HashTable* table, HashWalkFn fn, void* arg);
int32_t HASH_count(HashTable* table);
int16_t HASH_check(HashTable* table, uint8_t verbose);
int16_t HASH_grow(HashTable* table);

}  // extern "C"

// An integer key as the key word that the integer callbacks read.
inline const void* HASH_intKey(int32_t value)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

TS_OFFSET(HashNode, next, 0);
TS_OFFSET(HashNode, key, 4);
TS_OFFSET(HashNode, value, 8);
TS_OFFSET(HashNode, hash, 12);
TS_OFFSET(HashNode, mark, 14);
TS_OFFSET(HashNode, tag, 15);
TS_SIZE(HashNode, 16);

TS_OFFSET(HashTable, gsv, 0);
TS_OFFSET(HashTable, allocator, 4);
TS_OFFSET(HashTable, lock, 8);
TS_OFFSET(HashTable, userData, 12);
TS_OFFSET(HashTable, flags, 16);
TS_OFFSET(HashTable, keyLength, 18);
TS_OFFSET(HashTable, hash, 20);
TS_OFFSET(HashTable, compare, 24);
TS_OFFSET(HashTable, bucketCount, 28);
TS_OFFSET(HashTable, emptyBuckets, 32);
TS_OFFSET(HashTable, buckets, 36);
TS_OFFSET(HashTable, entryCount, 40);
TS_OFFSET(HashTable, lookupCount, 44);
TS_OFFSET(HashTable, freeNodes, 48);
TS_OFFSET(HashTable, nodeBlocks, 52);
TS_SIZE(HashTable, 56);
