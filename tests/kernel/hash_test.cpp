/*
 * Checks the hash table against standard containers and fixed expectations. Random inserts, finds
 * and deletes run on a table and on a model side by side, and after a batch of them the table's
 * own check and its count must agree with the model. Other tests pin down growth, walking, fault
 * reports, failing allocations and use from several threads. Values are small integers packed into
 * pointers, so they need no storage. A table made without HASH_COPY_KEYS keeps the caller's key
 * pointers, so the strings behind them have to stay put until it is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel/hash.h"
#include "kernel/mem.h"
#include "support/test_context.h"
#include "support/threading.h"

namespace {

// The result is a number in pointer form and must not be dereferenced; the tests compare it or
// cast it back.
void* valueOf(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}


// An allocator over the C heap that can be told to fail from the Nth
// allocation on, and counts what is still live.
struct FailingAllocator {
    // Has to stay the first member: the callbacks receive a pointer to it and cast that back to
    // the whole FailingAllocator.
    Allocator head;
    // Counts the allocations granted. Refused ones are not counted and frees do not lower it, so
    // once failFrom is reached the allocator goes on refusing.
    int       allocations = 0;
    int       failFrom    = -1;   // -1: never
    int       live        = 0;
};

// Allocations are numbered from zero: with failFrom 2 the first two succeed and the third, finding
// allocations at 2, is refused along with those after it.
void* failAlloc(Allocator* self, uint32_t size)
{
    auto* a = reinterpret_cast<FailingAllocator*>(self);
    if (a->failFrom >= 0 && a->allocations >= a->failFrom)
        return nullptr;
    a->allocations++;
    void* p = std::calloc(1, size);
    if (p != nullptr)
        a->live++;
    return p;
}

// Refuses whatever failFrom says, so no test can pass by relying on a block being resized.
void* failRealloc(Allocator*, void*, uint32_t)
{
    return nullptr;
}

// A null pointer leaves the live count alone, as it was not counted when handed out.
void failFree(Allocator* self, void* p)
{
    if (p != nullptr)
        reinterpret_cast<FailingAllocator*>(self)->live--;
    std::free(p);
}

void failRelease(Allocator*) {}

// The allocator is returned by value and tables are given the address of its head, so the caller's
// copy must stay in place until the table is destroyed.
FailingAllocator makeFailing(int failFrom)
{
    FailingAllocator a;
    a.head     = Allocator{failAlloc, failRealloc, failFree, failRelease, "failing"};
    a.failFrom = failFrom;
    return a;
}


// Collects every entry of a table.
int16_t collect(GSV*, void* arg, const void* key, void* value)
{
    // The key is read as a C string, so this suits text tables alone. Returning 0 lets the walk go
    // on and leaves its result at 0.
    auto* out = static_cast<std::multimap<std::string, intptr_t>*>(arg);
    out->insert({static_cast<const char*>(key), reinterpret_cast<intptr_t>(value)});
    return 0;
}

// Folds ASCII letters alone, which is enough for the generated keys, and gives the model one
// spelling for keys that a folded table treats as equal.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}


// Random inserts, finds and deletes on text keys, matched against a
// multimap; for each key the values in insertion order, newest last.
void runTextModel(uint16_t flags, bool folded, uint32_t seed)
{
    ScopedContext ctx;
    HashTable*  t = nullptr;
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, flags, 0,
                                folded ? HASH_hashFolded : nullptr,
                                folded ? HASH_compareLocale : nullptr, &t),
              TS_OK);
    std::mt19937 rng(seed);
    std::vector<std::string> keys;
    // 100003 is prime and larger than 3000, so the multiplication scatters the numbers without
    // repeating one: k = 1 gives key7919 and k = 13 gives key2944.
    for (int k = 0; k < 3000; ++k)
        keys.push_back("key" + std::to_string(k * 7919 % 100003));

    std::unordered_multimap<std::string, intptr_t>            model;
    // Per canonical key, the values still in the table, oldest first. The back is the one that a
    // find must return and a delete must remove.
    std::unordered_map<std::string, std::vector<intptr_t>>    order;
    const bool unique = flags & HASH_UNIQUE;
    const bool copies = flags & HASH_COPY_KEYS;
    char       scratch[64];
    intptr_t   next = 1;

    for (int batch = 0; batch < 40; ++batch) {
        for (int op = 0; op < 500; ++op) {
            // The first 20 batches draw from all 3000 keys, the later 20 from the first 1000,
            // which makes hits and duplicates more frequent.
            std::string key = keys[rng() % (batch < 20 ? keys.size() : keys.size() / 3)];
            std::string spelled = key;
            if (folded && (rng() & 1))
                spelled = upper(key);
            std::string canon = folded ? upper(key) : key;
            // Keys the table does not copy must outlive it.
            const char* arg = spelled.c_str();
            if (copies) {
                std::strcpy(scratch, spelled.c_str());
                arg = scratch;
            } else {
                // Points at the string inside the vector, which is not changed after it is filled.
                // The local copies end with this operation and would leave the table with a
                // dangling key.
                auto& stable = keys[std::find(keys.begin(), keys.end(), key) - keys.begin()];
                arg = (folded && spelled != key) ? nullptr : stable.c_str();
                if (arg == nullptr) {
                    spelled = key;
                    arg = stable.c_str();
                }
            }
            // Of ten equally likely numbers, 0 to 4 insert, 5 to 7 find and 8 to 9 delete, so
            // inserts outnumber deletes.
            unsigned what = rng() % 10;
            if (what < 5) {
                int16_t r = HASH_insert(t, arg, valueOf(next));
                // A unique table answers 1 to a key it already holds and keeps the old value, so
                // the model is left unchanged here.
                if (unique && model.count(canon) > 0) {
                    ASSERT_EQ(r, 1);
                } else {
                    ASSERT_EQ(r, TS_OK);
                    model.insert({canon, next});
                    order[canon].push_back(next);
                }
                // Moves on even after a refused insert, so no value is used twice and one stored
                // by mistake would show up in the comparison.
                ++next;
                // Overwrites the caller's buffer straight after the insert. A table that kept the
                // pointer rather than a copy would lose its keys here and fail later finds.
                if (copies)
                    std::memset(scratch, 'z', sizeof scratch - 1);
            } else if (what < 8) {
                void* v = nullptr;
                int16_t r = HASH_find(t, arg, &v);
                if (model.count(canon) == 0) {
                    ASSERT_EQ(r, TS_FAIL);
                } else {
                    ASSERT_EQ(r, TS_OK);
                    ASSERT_EQ(reinterpret_cast<intptr_t>(v), order[canon].back());
                }
            } else {
                int16_t r = HASH_delete(t, arg);
                if (model.count(canon) == 0) {
                    ASSERT_EQ(r, TS_FAIL);
                } else {
                    ASSERT_EQ(r, TS_OK);
                    intptr_t newest = order[canon].back();
                    order[canon].pop_back();
                    // The model may hold several pairs under one key in no useful order, so the
                    // pair with the newest value is looked for. The loop must stop after the
                    // erase, which invalidates the iterator.
                    auto range = model.equal_range(canon);
                    for (auto it = range.first; it != range.second; ++it)
                        if (it->second == newest) {
                            model.erase(it);
                            break;
                        }
                }
            }
        }
        ASSERT_EQ(HASH_check(t, 0), TS_OK) << "batch " << batch;
        ASSERT_EQ(HASH_count(t), static_cast<int32_t>(model.size()));
        std::multimap<std::string, intptr_t> seen;
        ASSERT_EQ(HASH_walk(t, collect, &seen), 0);
        std::multimap<std::string, intptr_t> want;
        for (const auto& kv : model)
            want.insert(kv);
        // A folded table hands back keys as they were spelled on insertion, while the model holds
        // upper case, so the walked keys are folded before comparing.
        if (folded) {
            std::multimap<std::string, intptr_t> canonSeen;
            for (const auto& kv : seen)
                canonSeen.insert({upper(kv.first), kv.second});
            seen.swap(canonSeen);
        }
        // A multimap keeps equal keys in the order they were inserted, which differs between the
        // walk and the model. Sorting whole pairs removes that difference.
        std::vector<std::pair<std::string, intptr_t>> a(seen.begin(), seen.end()), b(want.begin(), want.end());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b);
    }
    // Asked of unique tables alone, since inserting into the others does not make them grow; those
    // wait for lookups on long chains.
    if (unique) {
        EXPECT_GT(t->bucketCount, HASH_FIRST_BUCKETS);  // it had to grow
    }
    EXPECT_EQ(HASH_destroy(t), TS_OK);
}

}  // namespace


TEST(Hash, StringHashEdgeValues)
{
    ScopedContext ctx;
    EXPECT_EQ(HASH_string(ctx.get(), ""), 1);
    // Starting from low 0 and high 0, byte 255 meets the permutation's last entry, 1.
    EXPECT_EQ(HASH_string(ctx.get(), "\xff"), 0x0101);
    // Folding hashes a key as its upper case spelling, so spellings that differ in case land in
    // the same chain.
    EXPECT_EQ(HASH_stringFold(ctx.get(), "Mixed Case"), HASH_string(ctx.get(), "MIXED CASE"));
    EXPECT_NE(HASH_string(ctx.get(), "ab"), HASH_string(ctx.get(), "ba"));
    EXPECT_EQ(HASH_hashString(ctx.get(), nullptr, 0, "abc"), HASH_string(ctx.get(), "abc"));
    // The integer is hashed as its four bytes from the lowest up: 0x04030201 must hash like the
    // bytes 1, 2, 3, 4.
    EXPECT_EQ(HASH_hashInt(ctx.get(), nullptr, 0, HASH_intKey(0x04030201)),
              HASH_hashBytes(ctx.get(), nullptr, 4, "\x01\x02\x03\x04"));
    EXPECT_EQ(HASH_hashIntKey(ctx.get(), nullptr, 0, HASH_intKey(-5)),
              HASH_hashInt(ctx.get(), nullptr, 0, HASH_intKey(-5)));
}


TEST(Hash, CompareCallbacks)
{
    ScopedContext ctx;
    GSV* g = ctx.get();
    EXPECT_EQ(HASH_equalString(g, nullptr, 0, "a", "a"), 0);
    EXPECT_NE(HASH_equalString(g, nullptr, 0, "a", "b"), 0);
    EXPECT_EQ(HASH_compareLocale(g, nullptr, 0, "Abc", "aBC"), 0);
    // Subtracting would give the wrong sign here: INT32_MIN - 1 does not fit in 32 bits and would
    // wrap to a positive number. The next line tries the opposite end.
    EXPECT_EQ(HASH_compareInt(g, nullptr, 0, HASH_intKey(INT32_MIN), HASH_intKey(1)) < 0, true);
    EXPECT_EQ(HASH_compareInt(g, nullptr, 0, HASH_intKey(INT32_MAX), HASH_intKey(-1)) > 0, true);
    EXPECT_EQ(HASH_compareInt(g, nullptr, 0, HASH_intKey(9), HASH_intKey(9)), 0);
    EXPECT_EQ(HASH_equalInt(g, nullptr, 0, HASH_intKey(9), HASH_intKey(9)), 0);
    // The equality callback answers just equal or not, so its sign says nothing about order,
    // unlike HASH_compareInt.
    EXPECT_EQ(HASH_equalInt(g, nullptr, 0, HASH_intKey(9), HASH_intKey(8)), 1);
    // The key size bounds the comparison: with 2 the differing third byte is not looked at, with 3
    // it is.
    EXPECT_EQ(HASH_equalBytes(g, nullptr, 2, "abX", "abY"), 0);
    EXPECT_EQ(HASH_equalBytes(g, nullptr, 3, "abc", "abd"), TS_FAIL);
}


TEST(Hash, RandomTextOperationsMatchAMultimap)
{
    struct Case {
        uint16_t flags;
        bool     folded;
    };
    // Covers unique and repeated keys, copied and borrowed ones, a table without a lock, and
    // folding. Both folded cases copy their keys, so mixed spellings can come from the scratch
    // buffer.
    const Case cases[] = {
        {HASH_UNIQUE, false},
        {HASH_UNIQUE | HASH_COPY_KEYS, false},
        {0, false},
        {HASH_COPY_KEYS | HASH_NO_LOCK, false},
        {HASH_UNIQUE | HASH_COPY_KEYS, true},
        {HASH_COPY_KEYS, true},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " folded " << c.folded);
        // A fixed seed per case, 1 to 6, makes a failure repeatable. A failed ASSERT inside the
        // helper leaves the helper alone, so the remaining cases still run.
        runTextModel(c.flags, c.folded, seed++);
    }
}


TEST(Hash, RandomIntegerAndFixedKeysMatchAMultimap)
{
    ScopedContext ctx;
    HashTable* ints = nullptr;
    HashTable* bytes = nullptr;
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, HASH_UNIQUE, 0, HASH_hashInt, HASH_equalInt, &ints), TS_OK);
    // The key size of 6 makes this a table of fixed-length keys, which may hold zero bytes. It
    // copies them because the raw buffer is rebuilt for each operation.
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, HASH_COPY_KEYS, 6, HASH_hashBytes, HASH_equalBytes, &bytes), TS_OK);
    std::mt19937 rng(99);
    std::unordered_map<int32_t, intptr_t> intModel;
    std::unordered_map<std::string, std::vector<intptr_t>> byteModel;
    size_t byteCount = 0;
    for (int batch = 0; batch < 30; ++batch) {
        for (int op = 0; op < 2000; ++op) {
            // Gives -2500 to 2499, so negative keys are covered and 5000 possible keys meet 60000
            // operations, which brings plenty of repeats.
            int32_t key = static_cast<int32_t>(rng() % 5000) - 2500;
            char    raw[6];
            std::memcpy(raw, &key, 4);
            raw[4] = '\0';   // a zero byte inside the key counts
            raw[5] = static_cast<char>(key & 3);
            // The length is passed explicitly, as the string would otherwise end at the first zero
            // byte and different keys would merge in the model.
            std::string bkey(raw, 6);
            intptr_t v = op + 1;
            void*    out = nullptr;
            switch (rng() % 3) {
            case 0:
                ASSERT_EQ(HASH_insert(ints, HASH_intKey(key), valueOf(v)), intModel.count(key) ? 1 : 0);
                // Leaves an existing entry untouched, just as the unique table keeps its first
                // value when it refuses a duplicate.
                intModel.emplace(key, v);
                ASSERT_EQ(HASH_insert(bytes, raw, valueOf(v)), TS_OK);
                byteModel[bkey].push_back(v);
                ++byteCount;
                break;
            case 1:
                if (intModel.count(key)) {
                    ASSERT_EQ(HASH_find(ints, HASH_intKey(key), &out), TS_OK);
                    ASSERT_EQ(reinterpret_cast<intptr_t>(out), intModel[key]);
                } else {
                    ASSERT_EQ(HASH_find(ints, HASH_intKey(key), &out), TS_FAIL);
                }
                // Indexing creates an empty list for an unknown key, so absence is told by an
                // empty list and not by a missing one.
                if (!byteModel[bkey].empty()) {
                    ASSERT_EQ(HASH_find(bytes, raw, &out), TS_OK);
                    ASSERT_EQ(reinterpret_cast<intptr_t>(out), byteModel[bkey].back());
                }
                break;
            default:
                // The erase returns 1 or 0, so it updates the model and picks the expected result
                // in one step.
                ASSERT_EQ(HASH_delete(ints, HASH_intKey(key)), intModel.erase(key) ? TS_OK : TS_FAIL);
                if (!byteModel[bkey].empty()) {
                    ASSERT_EQ(HASH_delete(bytes, raw), TS_OK);
                    byteModel[bkey].pop_back();
                    --byteCount;
                } else {
                    ASSERT_EQ(HASH_delete(bytes, raw), TS_FAIL);
                }
                break;
            }
        }
        ASSERT_EQ(HASH_check(ints, 0), TS_OK);
        ASSERT_EQ(HASH_check(bytes, 0), TS_OK);
        ASSERT_EQ(HASH_count(ints), static_cast<int32_t>(intModel.size()));
        ASSERT_EQ(HASH_count(bytes), static_cast<int32_t>(byteCount));
    }
    EXPECT_GT(bytes->bucketCount, HASH_FIRST_BUCKETS);  // lookups on long chains grew it
    EXPECT_EQ(HASH_destroy(ints), TS_OK);
    EXPECT_EQ(HASH_destroy(bytes), TS_OK);
}


TEST(Hash, UniqueAndNonUniqueTablesHoldDuplicates)
{
    ScopedContext ctx;
    HashTable* u = nullptr;
    HashTable* m = nullptr;
    // With key size 0 and no callbacks the table takes its keys as text.
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, HASH_UNIQUE, 0, nullptr, nullptr, &u), TS_OK);
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, 0, 0, nullptr, nullptr, &m), TS_OK);
    void* v = nullptr;
    EXPECT_EQ(HASH_insert(u, "k", valueOf(1)), TS_OK);
    EXPECT_EQ(HASH_insert(u, "k", valueOf(2)), 1);
    EXPECT_EQ(HASH_count(u), 1);
    EXPECT_EQ(HASH_find(u, "k", &v), TS_OK);
    EXPECT_EQ(v, valueOf(1));

    EXPECT_EQ(HASH_insert(m, "k", valueOf(1)), TS_OK);
    EXPECT_EQ(HASH_insert(m, "k", valueOf(2)), TS_OK);
    EXPECT_EQ(HASH_count(m), 2);
    EXPECT_EQ(HASH_find(m, "k", &v), TS_OK);
    EXPECT_EQ(v, valueOf(2));
    // The newer stays first through growth.
    EXPECT_EQ(HASH_grow(m), TS_OK);
    // Growing multiplies the buckets by four: 256 becomes 1024.
    EXPECT_EQ(m->bucketCount, 1024);
    EXPECT_EQ(HASH_find(m, "k", &v), TS_OK);
    EXPECT_EQ(v, valueOf(2));
    // Takes away the newer entry, 2, so the finds below reach the older one, 1, which it had been
    // covering.
    EXPECT_EQ(HASH_delete(m, "k"), TS_OK);
    EXPECT_EQ(HASH_find(m, "k", nullptr), TS_OK);
    EXPECT_EQ(HASH_find(m, "k", &v), TS_OK);
    EXPECT_EQ(v, valueOf(1));
    EXPECT_EQ(HASH_check(m, 0), TS_OK);
    HASH_destroy(u);
    HASH_destroy(m);
}


TEST(Hash, UniqueTableGrowsAtTheInsertionPastThreeQuartersOfAThousand)
{
    ScopedContext ctx;
    HashTable* t = nullptr;
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, HASH_UNIQUE, 0, HASH_hashInt, HASH_equalInt, &t), TS_OK);
    // Keys 0 to 767 make 768 entries, three per bucket on average in 256 buckets, which is still
    // allowed. The insertion after the loop is the 769th and brings the growth.
    for (int32_t k = 0; k < 768; ++k)
        ASSERT_EQ(HASH_insert(t, HASH_intKey(k), valueOf(k)), TS_OK);
    EXPECT_EQ(t->bucketCount, 256);
    ASSERT_EQ(HASH_insert(t, HASH_intKey(768), valueOf(768)), TS_OK);
    EXPECT_EQ(t->bucketCount, 1024);
    EXPECT_EQ(HASH_check(t, 0), TS_OK);
    HASH_destroy(t);
}


TEST(Hash, LookupsDoNotGrowATableOfShortChains)
{
    ScopedContext ctx;
    HashTable* t = nullptr;
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, 0, 0, nullptr, nullptr, &t), TS_OK);
    // Finding on an empty table answers at once and counts nothing.
    EXPECT_EQ(HASH_find(t, "x", nullptr), TS_FAIL);
    EXPECT_EQ(t->lookupCount, 0);

    ASSERT_EQ(HASH_insert(t, "only", valueOf(1)), TS_OK);
    // However many lookups are made, a chain of one entry gives no reason to grow.
    for (int k = 0; k < 100000; ++k)
        ASSERT_EQ(HASH_find(t, "only", nullptr), TS_OK);
    EXPECT_EQ(t->bucketCount, 256);

    // Long chains do make it grow.
    std::vector<std::string> keys;
    // The vector is filled completely before the first insert. The table borrows the pointers, and
    // a vector that grew later would move its strings and leave them dangling.
    for (int k = 0; k < 5000; ++k)
        keys.push_back("n" + std::to_string(k));
    for (const std::string& k : keys)
        ASSERT_EQ(HASH_insert(t, k.c_str(), valueOf(2)), TS_OK);
    // 5001 entries now sit in 256 buckets, nearly 20 to a bucket, because inserts into a table
    // that is not unique do not grow it.
    EXPECT_EQ(t->bucketCount, 256);
    for (const std::string& k : keys)
        ASSERT_EQ(HASH_find(t, k.c_str(), nullptr), TS_OK);
    // At least two growths by four are expected, 256 to 1024 to 4096. The upper bound of 20004
    // leaves room for 16384 but not for 65536.
    EXPECT_GE(t->bucketCount, 4096);
    EXPECT_LE(t->bucketCount, 4 * 5001);
    EXPECT_EQ(HASH_check(t, 0), TS_OK);
    HASH_destroy(t);
}


TEST(Hash, FoldedTableFindsAnyCase)
{
    ScopedContext ctx;
    HashTable* t = nullptr;
    // The two callbacks have to agree: keys that compare equal must hash alike, or a find would
    // search the wrong chain. That is why the folding hash goes with the locale comparison.
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, HASH_UNIQUE, 0, HASH_hashFolded, HASH_compareLocale, &t), TS_OK);
    ASSERT_EQ(HASH_insert(t, "abc", valueOf(7)), TS_OK);
    void* v = nullptr;
    EXPECT_EQ(HASH_find(t, "ABC", &v), TS_OK);
    EXPECT_EQ(v, valueOf(7));
    EXPECT_EQ(HASH_insert(t, "aBc", valueOf(8)), 1);
    EXPECT_EQ(HASH_find(t, "abd", &v), TS_FAIL);
    HASH_destroy(t);
}


namespace {

struct WalkState {
    HashTable* table;
    int        visits;
    // Visit number at which stopper returns its negative result. A value above the number of
    // entries, such as 100 for ten, lets the walk run to the end.
    int        stopAt;
};

// Returns 3 on the second visit and 4 on the third, so the test can tell whether the first or the
// last positive result is kept. The stopping visit is tested first and gives -5.
int16_t stopper(GSV*, void* arg, const void*, void*)
{
    auto* s = static_cast<WalkState*>(arg);
    ++s->visits;
    if (s->visits == s->stopAt)
        return -5;
    return s->visits == 2 ? 3 : (s->visits == 3 ? 4 : 0);
}

// Deleting by key removes the newest entry of that key. With equal keys this is the entry being
// visited because newer ones stand first in their chain.
int16_t deleteCurrent(GSV*, void* arg, const void* key, void*)
{
    auto* s = static_cast<WalkState*>(arg);
    ++s->visits;
    return HASH_delete(s->table, key) == TS_OK ? 0 : -1;
}

}  // namespace


TEST(Hash, WalkStopsAtNegativeAndKeepsFirstPositive)
{
    ScopedContext ctx;
    HashTable* t = nullptr;
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, HASH_UNIQUE, 0, HASH_hashInt, HASH_equalInt, &t), TS_OK);
    for (int32_t k = 0; k < 10; ++k)
        HASH_insert(t, HASH_intKey(k), nullptr);
    // By the sixth visit the walk has already met 3 and 4, so the result of -5 shows that a
    // negative answer ends it at once and replaces the positive one kept so far.
    WalkState s{t, 0, 6};
    EXPECT_EQ(HASH_walk(t, stopper, &s), -5);
    EXPECT_EQ(s.visits, 6);
    s = {t, 0, 100};
    EXPECT_EQ(HASH_walk(t, stopper, &s), 3);
    EXPECT_EQ(s.visits, 10);

    // With no argument the callback gets the table's user data.
    t->userData = &s;
    s = {t, 0, 100};
    EXPECT_EQ(HASH_walk(t, stopper, nullptr), 3);
    EXPECT_EQ(s.visits, 10);
    HASH_destroy(t);
}


TEST(Hash, WalkSurvivesACallbackThatDeletesTheCurrentEntry)
{
    ScopedContext ctx;
    for (uint16_t flags : {uint16_t(0), uint16_t(HASH_COPY_KEYS)}) {
        HashTable* t = nullptr;
        ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, flags, 0, nullptr, nullptr, &t), TS_OK);
        std::vector<std::string> keys;
        // Numbers 0 to 1499 come round twice. Visiting exactly 3000 entries shows that none of a
        // pair is skipped or seen again when its neighbour is deleted.
        for (int k = 0; k < 3000; ++k)
            keys.push_back("w" + std::to_string(k % 1500));   // pairs of equal keys
        for (const std::string& k : keys)
            ASSERT_EQ(HASH_insert(t, k.c_str(), nullptr), TS_OK);
        WalkState s{t, 0, 0};
        EXPECT_EQ(HASH_walk(t, deleteCurrent, &s), 0);
        EXPECT_EQ(s.visits, 3000);
        EXPECT_EQ(HASH_count(t), 0);
        EXPECT_EQ(HASH_check(t, 0), TS_OK);
        HASH_destroy(t);
    }
}


namespace {

// The list must not be empty, as its first node is read without a test. After one insert into a
// new table there are still 97 of the first 98 nodes left.
HashNode* lastFree(HashTable* t)
{
    HashNode* p = t->freeNodes;
    while (p->next != nullptr)
        p = p->next;
    return p;
}

}  // namespace


TEST(Hash, CheckReportsFaultsAndStatistics)
{
    ScopedContext ctx;
    HashTable* t = nullptr;
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, HASH_UNIQUE, 0, nullptr, nullptr, &t), TS_OK);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HASH_check(t, 1), TS_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "256 slots (256 empty), 0 longest chain, 0 avg chain\n");

    HashNode* n = nullptr;
    ASSERT_EQ(HASH_insert(t, "a", nullptr), TS_OK);
    // Searches for the one entry's node, so the test does not depend on which bucket the key
    // hashes to.
    for (int32_t b = 0; b < t->bucketCount && n == nullptr; ++b)
        n = t->buckets[b];
    ASSERT_NE(n, nullptr);

    // One way to damage a table and its exact reversal. They are plain function pointers, so the
    // lambdas can capture nothing and get the table and node as arguments.
    struct Fault {
        const char* text;
        void (*apply)(HashTable*, HashNode*);
        void (*undo)(HashTable*, HashNode*);
    };
    // With 256 buckets the low eight bits of the hash choose the bucket. Flipping 1 makes the
    // stored hash disagree with the bucket it is in, while flipping 0x100 leaves the bucket right
    // and can be noticed only by hashing the key again. The node linked to itself would be an
    // endless chain for a check that did not notice repeats.
    const Fault faults[] = {
        {"bad cached hash", [](HashTable*, HashNode* x) { x->hash ^= 1; }, [](HashTable*, HashNode* x) { x->hash ^= 1; }},
        {"Changed hash", [](HashTable*, HashNode* x) { x->hash ^= 0x100; }, [](HashTable*, HashNode* x) { x->hash ^= 0x100; }},
        {"bad empties count", [](HashTable* h, HashNode*) { h->emptyBuckets++; }, [](HashTable* h, HashNode*) { h->emptyBuckets--; }},
        {"Dup bucket in table", [](HashTable*, HashNode* x) { x->next = x; }, [](HashTable*, HashNode* x) { x->next = nullptr; }},
        {"Dup bucket in freeList",
         [](HashTable* h, HashNode* x) { lastFree(h)->next = x; },
         [](HashTable* h, HashNode* x) {
             // lastFree would not do here: the free list now runs on into the table's node x, so
             // it would return x itself. The search stops at the node before x and cuts the link
             // there.
             HashNode* p = h->freeNodes;
             while (p->next != x)
                 p = p->next;
             p->next = nullptr;
         }},
    };
    for (const Fault& f : faults) {
        f.apply(t, n);
        testing::internal::CaptureStdout();
        EXPECT_EQ(HASH_check(t, 1), TS_FAIL);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Failed check: ") + f.text + "\n");
        f.undo(t, n);
        // Shows that the damage is fully reversed, so the next fault starts from a whole table and
        // its message cannot come from the previous one.
        EXPECT_EQ(HASH_check(t, 0), TS_OK) << "after " << f.text;
    }

    std::vector<std::string> keys;
    // Together with "a" this makes 601 entries, below the 769 that would make the table grow, so
    // the report must still begin with 256 slots.
    for (int k = 0; k < 600; ++k)
        keys.push_back("s" + std::to_string(k));
    for (const std::string& k : keys)
        HASH_insert(t, k.c_str(), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HASH_check(t, 1), TS_OK);
    std::string stats = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stats.rfind("256 slots (", 0), 0u) << stats;
    EXPECT_NE(stats.find(" avg chain\n"), std::string::npos);
    HASH_destroy(t);

    // Exact figures: "same" and "other" fall in different buckets, so five
    // and one entries in two used buckets average three.
    ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, 0, 0, nullptr, nullptr, &t), TS_OK);
    // The figures below hold only if the two keys use different buckets. Should the hash change,
    // this fails first and says why.
    ASSERT_NE(HASH_string(ctx.get(), "same") & 255, HASH_string(ctx.get(), "other") & 255);
    for (int k = 0; k < 5; ++k)
        HASH_insert(t, "same", nullptr);
    HASH_insert(t, "other", nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HASH_check(t, 1), TS_OK);
    // Two used buckets leave 254 empty, the longest chain is the five equal keys, and the average
    // counts used buckets only: 6 / 2 = 3.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "256 slots (254 empty), 5 longest chain, 3 avg chain\n");
    HASH_destroy(t);
}


TEST(Hash, CreateRefusesMissingCallbacksAndCleansUpOnFailure)
{
    ScopedContext ctx;
    // A junk pointer that is not null, so the check below shows that a refused creation clears the
    // output.
    HashTable* t = reinterpret_cast<HashTable*>(1);
    // A hash callback without its comparison is refused; the next call has nowhere to put the
    // table.
    EXPECT_EQ(HASH_create(ctx.get(), nullptr, 0, 4, HASH_hashBytes, nullptr, &t, nullptr), TS_FAIL);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(HASH_create(ctx.get(), nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr), TS_FAIL);
    EXPECT_EQ(HASH_destroy(nullptr), TS_FAIL);

    // Each of the table, the bucket array and the first node block failing.
    for (int failFrom = 0; failFrom < 3; ++failFrom) {
        FailingAllocator a = makeFailing(failFrom);
        t = reinterpret_cast<HashTable*>(1);
        EXPECT_EQ(HASH_create(ctx.get(), nullptr, HASH_NO_LOCK, 0, nullptr, nullptr, &t, &a.head), TS_FAIL);
        EXPECT_EQ(t, nullptr);
        // What was obtained before the failure must be given back: with failFrom 2 that is both
        // the table and its buckets.
        EXPECT_EQ(a.live, 0);
    }
}


TEST(Hash, MemoryFailuresLeaveTheTableWhole)
{
    ScopedContext ctx;
    FailingAllocator a = makeFailing(-1);
    HashTable*       t = nullptr;
    ASSERT_EQ(HASH_create(ctx.get(), nullptr, HASH_UNIQUE | HASH_COPY_KEYS, 0, nullptr, nullptr, &t, &a.head), TS_OK);
    std::vector<std::string> keys;
    for (int k = 0; k < 99; ++k)
        keys.push_back("m" + std::to_string(k));
    // The first block holds 98 free nodes: all inserts until then need only key copies.
    for (int k = 0; k < 98; ++k)
        ASSERT_EQ(HASH_insert(t, keys[k].c_str(), nullptr), TS_OK);

    // Sets the limit to the number already granted, so the next request is refused. The deletes
    // below do not lower that number and give no new room.
    a.failFrom = a.allocations;   // from now on nothing can be had
    EXPECT_EQ(HASH_insert(t, keys[98].c_str(), nullptr), TS_FAIL);   // no node block
    EXPECT_EQ(HASH_count(t), 98);
    // Growing needs a new bucket array. When that is refused the table has to carry on with its
    // 256 buckets.
    EXPECT_EQ(HASH_grow(t), TS_FAIL);
    EXPECT_EQ(t->bucketCount, 256);
    // Puts one node back on the free list, so the following insert gets past the node and fails at
    // the key copy instead.
    EXPECT_EQ(HASH_delete(t, keys[0].c_str()), TS_OK);
    EXPECT_EQ(HASH_insert(t, keys[98].c_str(), nullptr), TS_FAIL);   // node there, key copy fails
    // 98 less the deleted one. The failed insert must not be counted, and the check after it shows
    // that no half-made entry stayed behind.
    EXPECT_EQ(HASH_count(t), 97);
    EXPECT_EQ(HASH_check(t, 0), TS_OK);
    EXPECT_EQ(HASH_find(t, keys[1].c_str(), nullptr), TS_OK);

    EXPECT_EQ(HASH_destroy(t), TS_OK);
    EXPECT_EQ(a.live, 0);
}


// The table's own Mutex: threads inserting, finding and deleting at once
// leave a whole table (run under ThreadSanitizer too).
class MutexHashTable : public Threaded {};

TEST_F(MutexHashTable, ConcurrentUseKeepsTheTableWhole)
{
    HashTable* t = nullptr;
    ASSERT_EQ(HASH_create(gsv, nullptr, HASH_UNIQUE | HASH_COPY_KEYS, 0, nullptr, nullptr, &t,
                          &testAllocator().head),
              TS_OK);
    // Without HASH_NO_LOCK the table makes its own lock in a threaded context; the workers below
    // rely on it and take none themselves.
    ASSERT_NE(t->lock, nullptr);
    const int kThreads = 4;
    const int kKeys = 3000;
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int w = 0; w < kThreads; ++w) {
        // The worker number is captured by value because the loop goes on changing it. The rest is
        // shared by reference and stays alive until the joins.
        workers.emplace_back([&, w] {
            char key[32];
            for (int k = 0; k < kKeys; ++k) {
                std::snprintf(key, sizeof key, "t%d-%d", w, k);
                if (HASH_insert(t, key, valueOf(k + 1)) != TS_OK)
                    ++wrong;
                std::snprintf(key, sizeof key, "t%d-%d", (w + 1) % kThreads, k / 2);
                // Looks for a key of the next worker, which may or may not be there yet, so the
                // result is ignored. The call is made for the overlap between threads.
                HASH_find(t, key, nullptr);
            }
            // Removes the worker's own even keys, which no other worker touches, so each delete
            // must succeed whatever the timing.
            for (int k = 0; k < kKeys; k += 2) {
                std::snprintf(key, sizeof key, "t%d-%d", w, k);
                if (HASH_delete(t, key) != TS_OK)
                    ++wrong;
            }
        });
    }
    for (std::thread& th : workers)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each of the 4 workers keeps its 1500 odd keys, 6000 in all. Key t2-7 is one of them and was
    // stored with value 7 + 1 = 8.
    EXPECT_EQ(HASH_count(t), kThreads * kKeys / 2);
    EXPECT_EQ(HASH_check(t, 0), TS_OK);
    void* v = nullptr;
    EXPECT_EQ(HASH_find(t, "t2-7", &v), TS_OK);
    EXPECT_EQ(v, valueOf(8));
    EXPECT_EQ(HASH_destroy(t), TS_OK);
}


// Keys of one 16-bit hash share a chain whatever the table's size; the
// tags and the per-bucket filter that pass most of them by must never
// hide one that is there, nor survive the deletion of the last with a bit.
TEST(Hash, KeysOfOneHashAreFoundAmongEachOther)
{
    ScopedContext ctx;
    std::vector<std::string> texts;
    // One 16-bit value turns up about once in 65536 keys, so 12 matches are expected after some
    // 800000 tries. The limit ends the search if they do not come.
    for (int k = 0; texts.size() < 12 && k < 4000000; ++k) {
        std::string key = "key/" + std::to_string(k);
        if (HASH_string(ctx.get(), key.c_str()) == 1)
            texts.push_back(key);
    }
    std::vector<int32_t> ints;
    for (uint32_t k = 0; ints.size() < 12 && k < 4000000; ++k) {
        // Multiplying by an odd number modulo 2 to the 32nd is one-to-one, so the keys spread over
        // the whole range without repeating. The product is unsigned, where wrapping is well
        // defined.
        int32_t key = static_cast<int32_t>(k * 2654435761u);
        if (HASH_hashInt(ctx.get(), nullptr, 0, HASH_intKey(key)) == 7)
            ints.push_back(key);
    }
    ASSERT_EQ(texts.size(), 12u);
    ASSERT_EQ(ints.size(), 12u);
    for (uint16_t flags : {uint16_t(HASH_UNIQUE), uint16_t(0)}) {
        HashTable* t = nullptr;
        HashTable* n = nullptr;
        ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, flags, 0, nullptr, nullptr, &t), TS_OK);
        ASSERT_EQ(HASH_createSimple(ctx.get(), nullptr, flags, 0, HASH_hashInt, HASH_equalInt, &n), TS_OK);
        // The first eight go in; the others are absent keys of the same hash.
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(HASH_insert(t, texts[k].c_str(), valueOf(k + 1)), TS_OK);
            ASSERT_EQ(HASH_insert(n, HASH_intKey(ints[k]), valueOf(k + 1)), TS_OK);
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < 12; ++k) {
                // On the first pass keys 0 to 7 are present; on the second 0, 3 and 7 have been
                // deleted, leaving 1, 2, 4, 5 and 6. Keys 8 to 11 are absent both times.
                bool  there = k < 8 && !(pass == 1 && (k == 0 || k == 3 || k == 7));
                void* v     = nullptr;
                ASSERT_EQ(HASH_find(t, texts[k].c_str(), &v), there ? TS_OK : TS_FAIL) << texts[k];
                if (there) {
                    EXPECT_EQ(v, valueOf(k + 1));
                }
                ASSERT_EQ(HASH_find(n, HASH_intKey(ints[k]), &v), there ? TS_OK : TS_FAIL) << ints[k];
                if (there) {
                    EXPECT_EQ(v, valueOf(k + 1));
                }
            }
            // As newer entries stand first, 7 is the head of the chain, 0 its tail and 3 lies
            // inside, so unlinking is tried at both ends and in the middle. On the second pass the
            // same deletes must find nothing.
            for (int k : {0, 3, 7}) {
                ASSERT_EQ(HASH_delete(t, texts[k].c_str()), pass == 0 ? TS_OK : TS_FAIL);
                ASSERT_EQ(HASH_delete(n, HASH_intKey(ints[k])), pass == 0 ? TS_OK : TS_FAIL);
            }
        }
        // Emptied, the chain takes its keys back.
        for (int k : {1, 2, 4, 5, 6}) {
            ASSERT_EQ(HASH_delete(t, texts[k].c_str()), TS_OK);
            ASSERT_EQ(HASH_delete(n, HASH_intKey(ints[k])), TS_OK);
        }
        // This key was looked up in vain while the chain was full. Now it must be found, while a
        // deleted key of the same hash must not be mistaken for it.
        ASSERT_EQ(HASH_insert(t, texts[9].c_str(), valueOf(10)), TS_OK);
        void* v = nullptr;
        ASSERT_EQ(HASH_find(t, texts[9].c_str(), &v), TS_OK);
        ASSERT_EQ(HASH_find(t, texts[1].c_str(), &v), TS_FAIL);
        EXPECT_EQ(HASH_check(t, 0), TS_OK);
        EXPECT_EQ(HASH_check(n, 0), TS_OK);
        EXPECT_EQ(HASH_destroy(t), TS_OK);
        EXPECT_EQ(HASH_destroy(n), TS_OK);
    }
}
