/*
 * Checks the sorts against the standard library: the element sort, the 16- and 32-bit value sorts,
 * the index merge and the list sort. Most tests build an input, compute the wanted result with
 * std::sort or std::stable_sort and compare the two. Others count calls through the comparator's
 * argument or through the context's yield callback, or read back a fill pattern to see that
 * elements moved whole. The random generators have fixed seeds, so the order in which a test draws
 * from its generator is part of its input. The counts in g_reasons are shared state and are
 * cleared before each use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "kernel/sort.h"
#include "support/test_context.h"

namespace {

// Compares instead of subtracting, because the difference of two arbitrary 32-bit values can
// overflow: INT32_MIN - 1 has no int result. The copies through memcpy make no demand on the
// alignment of the elements.
int cmpInt32(GSV*, const void* a, const void* b, void*)
{
    int32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : (x > y ? 1 : 0);
}


// Records larger than the insertion buffer, keyed by their first word.
struct BigRecord {
    int32_t key;
    // The record's place in the input. The comparator ignores it; the test uses it to work out
    // what the fill must hold.
    int32_t serial;
    char    fill[300];
};

// Looks at the key alone, so records with equal keys may come out in any order.
int cmpBig(GSV*, const void* a, const void* b, void*)
{
    int32_t x = static_cast<const BigRecord*>(a)->key;
    int32_t y = static_cast<const BigRecord*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}


// Odd-sized elements: three bytes, keyed by the middle one.
int cmpMiddle(GSV*, const void* a, const void* b, void*)
{
    // Both bytes are widened to int first, so the difference lies between -255 and 255 and cannot
    // overflow.
    return static_cast<const uint8_t*>(a)[1] - static_cast<const uint8_t*>(b)[1];
}


// Receives the values themselves and not pointers to them. The user argument is a counter, which
// proves that it is passed through; larger values come first.
int descByArg(GSV*, int32_t a, int32_t b, void* arg)
{
    ++*static_cast<int*>(arg);
    return a > b ? -1 : (a < b ? 1 : 0);
}


// Gives six inputs of length n: random, rising, falling, few distinct values, rising then falling,
// and all equal. For n = 0 all six are empty.
std::vector<std::vector<int32_t>> patterns(std::mt19937& rng, size_t n)
{
    std::vector<int32_t> random(n), sorted(n), reversed(n), few(n);
    for (size_t k = 0; k < n; ++k) {
        random[k]   = static_cast<int32_t>(rng());
        sorted[k]   = static_cast<int32_t>(k);
        reversed[k] = static_cast<int32_t>(n - k);
        // Only the values -2 to 1 occur, which gives many repeats and both signs.
        few[k]      = static_cast<int32_t>(rng() % 4) - 2;
    }
    std::vector<int32_t> organ(n);
    // Rises to the middle and falls again: n = 6 gives 0, 1, 2, 3, 2, 1.
    for (size_t k = 0; k < n; ++k)
        organ[k] = static_cast<int32_t>(k < n / 2 ? k : n - k);
    return {random, sorted, reversed, few, organ, std::vector<int32_t>(n, 7)};
}

}  // namespace


// Every arrangement of up to seven elements, distinct and with repeats.
TEST(Sort, QuickSortsEveryPermutationUpToSeven)
{
    ScopedContext ctx;
    for (int n = 0; n <= 7; ++n) {
        // The first choice makes all values different, the second leaves only 0 and 1: n = 5 with
        // 2 gives 0, 0, 0, 1, 1 once sorted.
        for (int distinct : {n, 2}) {
            std::vector<int32_t> want(n);
            for (int k = 0; k < n; ++k)
                want[k] = k % std::max(distinct, 1);
            std::sort(want.begin(), want.end());
            std::vector<int32_t> desc(want.rbegin(), want.rend());
            // next_permutation visits every arrangement only when it starts from the ascending
            // one, so perm begins as the sorted vector. Equal values are not told apart: 0, 0, 0,
            // 1, 1 has 10 arrangements, seven distinct values have 5040. With n = 0 the body still
            // runs once, on an empty array.
            std::vector<int32_t> perm = want;
            do {
                std::vector<int32_t> a = perm;
                SORT_quick(ctx.get(), a.data(), n, sizeof(int32_t), cmpInt32);
                ASSERT_EQ(a, want) << "n=" << n;

                std::vector<int32_t> v = perm;
                SORT_int32Kind(ctx.get(), v.data(), n, SORT_SIGNED_DESC);
                ASSERT_EQ(v, desc);

                // The values are below 7, so nothing is lost in the narrower type.
                std::vector<int16_t> h(perm.begin(), perm.end());
                SORT_int16Kind(ctx.get(), h.data(), n, SORT_SIGNED_ASC);
                ASSERT_EQ(std::vector<int32_t>(h.begin(), h.end()), want);
            } while (std::next_permutation(perm.begin(), perm.end()));
        }
    }
}


TEST(Sort, QuickMatchesStdSortOnPatterns)
{
    ScopedContext ctx;
    std::mt19937 rng(7);
    for (size_t n : {5u, 6u, 17u, 1000u, 20011u}) {
        // Equal integers cannot be told apart, so there is only one right result and comparing
        // with std::sort checks it completely, stable or not.
        for (const auto& input : patterns(rng, n)) {
            std::vector<int32_t> want = input;
            std::sort(want.begin(), want.end());

            std::vector<int32_t> a = input;
            SORT_quick(ctx.get(), a.data(), static_cast<int32_t>(n), sizeof(int32_t), cmpInt32);
            ASSERT_EQ(a, want);

            std::vector<int32_t> b = input;
            SORT_int32Kind(ctx.get(), b.data(), static_cast<int32_t>(n), SORT_SIGNED_ASC);
            ASSERT_EQ(b, want);
        }
    }
}


TEST(Sort, ValueKindsOrderSignedAndUnsigned)
{
    ScopedContext ctx;
    struct Case {
        int                  kind;
        std::vector<int32_t> want;
    };
    // The values lie on both sides of the sign bit. Read as unsigned, -1 is the largest value and
    // INT32_MIN comes just after INT32_MAX, so each of the four kinds gives a different order.
    const std::vector<int32_t> input = {3, -1, 0, INT32_MIN, 7, -1, INT32_MAX};
    const Case cases[] = {
        {SORT_UNSIGNED_ASC,  {0, 3, 7, INT32_MAX, INT32_MIN, -1, -1}},
        {SORT_UNSIGNED_DESC, {-1, -1, INT32_MIN, INT32_MAX, 7, 3, 0}},
        {SORT_SIGNED_ASC,    {INT32_MIN, -1, -1, 0, 3, 7, INT32_MAX}},
        {SORT_SIGNED_DESC,   {INT32_MAX, 7, 3, 0, -1, -1, INT32_MIN}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> v = input;
        // SORT_KIND32 puts a built-in kind where a comparison function would otherwise be passed;
        // such an order needs no user argument.
        SORT_int32(ctx.get(), v.data(), static_cast<int32_t>(v.size()), SORT_KIND32(c.kind), nullptr);
        EXPECT_EQ(v, c.want) << "kind " << c.kind;

        std::vector<int16_t> h = {3, -1, 0, INT16_MIN, 7, INT16_MAX};
        SORT_int16Kind(ctx.get(), h.data(), static_cast<int32_t>(h.size()), c.kind);
        // w starts from the sorted result, and its six values are all different, so the two are
        // equal exactly when h is already in the order the kind asks for.
        std::vector<int16_t> w = h;
        std::sort(w.begin(), w.end(), [&](int16_t x, int16_t y) {
            uint16_t ux = static_cast<uint16_t>(x), uy = static_cast<uint16_t>(y);
            switch (c.kind) {
            case SORT_UNSIGNED_ASC:  return ux < uy;
            case SORT_UNSIGNED_DESC: return ux > uy;
            case SORT_SIGNED_ASC:    return x < y;
            default:                 return x > y;
            }
        });
        EXPECT_EQ(h, w) << "16-bit kind " << c.kind;
    }
}


TEST(Sort, ValueFunctionGetsValuesAndUserArgument)
{
    ScopedContext ctx;
    std::vector<int32_t> v = {5, 1, 9, 3, 3, 8, 0, 2};
    int calls = 0;
    SORT_int32Fn(ctx.get(), v.data(), static_cast<int32_t>(v.size()), descByArg, &calls);
    EXPECT_EQ(v, (std::vector<int32_t>{9, 8, 5, 3, 3, 2, 1, 0}));
    EXPECT_GT(calls, 0);

    // The general entry point takes an ordinary function in the place where the kinds test passes
    // a built-in one. The counter is reset so that the second check stands on its own.
    std::vector<int32_t> w = {4, 6, 1};
    calls = 0;
    SORT_int32(ctx.get(), w.data(), 3, descByArg, &calls);
    EXPECT_EQ(w, (std::vector<int32_t>{6, 4, 1}));
    EXPECT_GT(calls, 0);
}


TEST(Sort, QuickHandlesLargeAndOddSizedElements)
{
    ScopedContext ctx;
    std::mt19937 rng(3);
    std::vector<BigRecord> recs(300);
    for (size_t k = 0; k < recs.size(); ++k) {
        // With 50 possible keys for 300 records there are many ties. The sort promises no order
        // among them, so only the keys are compared and the serials serve to check the contents.
        recs[k].key = static_cast<int32_t>(rng() % 50);
        recs[k].serial = static_cast<int32_t>(k);
        // Seven bits keep the fill value within the range of a signed char: serial 200 gives 72.
        std::memset(recs[k].fill, static_cast<int>(k & 0x7F), sizeof recs[k].fill);
    }
    SORT_quick(ctx.get(), recs.data(), static_cast<int32_t>(recs.size()), sizeof(BigRecord), cmpBig);
    for (size_t k = 0; k < recs.size(); ++k) {
        if (k > 0) {
            ASSERT_LE(recs[k - 1].key, recs[k].key);
        }
        // Records move whole.
        ASSERT_EQ(recs[k].fill[0], static_cast<char>(recs[k].serial & 0x7F));
        // First and last fill byte are both checked against the serial, so a record of which only
        // a part was moved would show.
        ASSERT_EQ(recs[k].fill[299], static_cast<char>(recs[k].serial & 0x7F));
    }

    std::vector<uint8_t> triples(3 * 500);
    for (size_t k = 0; k < 500; ++k) {
        triples[3 * k] = static_cast<uint8_t>(k);
        triples[3 * k + 1] = static_cast<uint8_t>(rng());
        // The third byte ties the other two together, so a triple mixed from two elements can be
        // recognised after the sort.
        triples[3 * k + 2] = static_cast<uint8_t>(triples[3 * k] ^ triples[3 * k + 1]);
    }
    SORT_quick(ctx.get(), triples.data(), 500, 3, cmpMiddle);
    for (size_t k = 0; k < 500; ++k) {
        if (k > 0) {
            // The key is the middle byte, so 3 * k - 2 is the key of the triple before: for k = 1
            // bytes 1 and 4 are compared.
            ASSERT_LE(triples[3 * k - 2], triples[3 * k + 1]);
        }
        ASSERT_EQ(triples[3 * k + 2], triples[3 * k] ^ triples[3 * k + 1]);
    }
}


namespace {

struct KeyedRecord {
    int16_t key;
    int16_t serial;
};

// Has no user argument, unlike the comparators of the element sort. The 16-bit keys are widened to
// int, so the subtraction cannot overflow.
int cmpKeyed(GSV*, const void* a, const void* b)
{
    return static_cast<const KeyedRecord*>(a)->key - static_cast<const KeyedRecord*>(b)->key;
}

}  // namespace


TEST(Sort, IndexMergeMatchesStableSortExactly)
{
    ScopedContext ctx;
    std::mt19937 rng(11);
    for (int32_t n : {0, 1, 2, 3, 7, 8, 9, 64, 1000, 4097}) {
        // A range of 1 makes all keys equal, and the wanted index is then simply 0 to n - 1; 1000
        // leaves few ties in the short inputs.
        for (int range : {1, 3, 1000}) {
            std::vector<KeyedRecord> recs(static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k)
                recs[k] = {static_cast<int16_t>(rng() % range), static_cast<int16_t>(k)};
            std::vector<int32_t> want(static_cast<size_t>(n));
            std::iota(want.begin(), want.end(), 0);
            // Sorts positions by the key they refer to. Ties keep their input order, so there is
            // exactly one right index to compare with.
            std::stable_sort(want.begin(), want.end(),
                             [&](int32_t a, int32_t b) { return recs[a].key < recs[b].key; });

            int32_t* index = nullptr;
            ASSERT_EQ(SORT_indexMerge(ctx.get(), recs.data(), n, sizeof(KeyedRecord), cmpKeyed, &index), TS_OK);
            // Holds for n = 0 too: an empty input still yields an index that is not null and has
            // to be freed.
            ASSERT_NE(index, nullptr);
            ASSERT_EQ(std::vector<int32_t>(index, index + n), want) << "n=" << n << " range=" << range;
            SORT_indexFree(ctx.get(), index);
        }
    }
    SORT_indexFree(ctx.get(), nullptr);
}


namespace {

struct ListItem {
    // Has to stay the first member: the comparator and the walk over the result cast a node
    // pointer straight to the item around it.
    SortListNode link;
    int          key;
    int          serial;
};

int cmpItems(GSV*, const void* a, const void* b)
{
    return static_cast<const ListItem*>(a)->key - static_cast<const ListItem*>(b)->key;
}

}  // namespace


TEST(Sort, ListSortIsStableWithAndWithoutSecondLink)
{
    ScopedContext ctx;
    std::mt19937 rng(5);
    for (int n : {0, 1, 2, 5, 40, 300}) {
        for (int range : {1, 4, 1000}) {
            for (int second : {0, 1}) {
                std::vector<ListItem> items(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) {
                    items[k].key = static_cast<int>(rng() % range);
                    items[k].serial = k;
                    // Chains the items in vector order. The vector must not grow afterwards, since
                    // the links point into its storage.
                    items[k].link.next = k + 1 < n ? &items[k + 1].link : nullptr;
                    // The second link starts as a non-null pointer that is no node, so a sort that
                    // followed it before setting it would go astray.
                    items[k].link.link2 = reinterpret_cast<SortListNode*>(&items);  // scratch garbage
                }
                std::vector<std::pair<int, int>> want;
                for (const ListItem& it : items)
                    want.push_back({it.key, it.serial});
                std::stable_sort(want.begin(), want.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });

                SortListNode* head = n > 0 ? &items[0].link : nullptr;
                SORT_list(ctx.get(), &head, cmpItems, second);
                std::vector<std::pair<int, int>> got;
                // The size test stops the walk after one item too many, so a list that was closed
                // into a ring fails the comparison instead of looping for ever.
                for (SortListNode* p = head; p != nullptr && got.size() <= items.size(); p = p->next) {
                    auto* it = reinterpret_cast<ListItem*>(p);
                    got.push_back({it->key, it->serial});
                }
                ASSERT_EQ(got, want) << "n=" << n << " range=" << range << " second=" << second;
            }
        }
    }
}


namespace {

// Calls per reason code. Looking up a missing reason with [] adds it with a count of 0, so the map
// has to be cleared before a test for emptiness.
std::map<int32_t, int> g_reasons;

int32_t countReason(void*, int32_t reason)
{
    ++g_reasons[reason];
    return 1;  // asks to give up: the sorts go on all the same
}

}  // namespace


TEST(Sort, LongSortsAskTheYieldCallback)
{
    ScopedContext ctx;
    ctx.get()->yield = countReason;

    g_reasons.clear();
    std::vector<int32_t> v = {9, 2, 7, 4, 5, 6, 3, 8, 1, 0, 11, 10};
    SORT_int32Kind(ctx.get(), v.data(), static_cast<int32_t>(v.size()), SORT_SIGNED_ASC);
    // The callback answered 1 each time, so this also shows that a sort is finished whatever the
    // answer is.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_GT(g_reasons[SORT_YIELD_INSERT], 0);
    EXPECT_GT(g_reasons[SORT_YIELD_LEFT], 0);
    EXPECT_GT(g_reasons[SORT_YIELD_RIGHT], 0);

    // The element sort does not yield.
    g_reasons.clear();
    SORT_quick(ctx.get(), v.data(), static_cast<int32_t>(v.size()), sizeof(int32_t), cmpInt32);
    EXPECT_TRUE(g_reasons.empty());

    // The list sort: one 709 per round, one 710 per comparison.
    g_reasons.clear();
    std::vector<ListItem> items(4);
    for (int k = 0; k < 4; ++k) {
        // Keys 4, 3, 2, 1: the list starts fully reversed.
        items[k].key = 4 - k;
        items[k].link.next = k + 1 < 4 ? &items[k + 1].link : nullptr;
    }
    SortListNode* head = &items[0].link;
    SORT_list(ctx.get(), &head, cmpItems, 0);
    EXPECT_EQ(g_reasons[SORT_YIELD_ROUND], 4);
    // Six comparisons, as many as four items have pairs. The exact number is tied to the way the
    // list sort works, so a change of its method changes it too.
    EXPECT_EQ(g_reasons[SORT_YIELD_COMPARE], 3 + 2 + 1);
    EXPECT_EQ(reinterpret_cast<ListItem*>(head)->key, 1);
}


namespace {

int countedCompare(GSV*, const void* a, const void* b, void* arg)
{
    ++*static_cast<int64_t*>(arg);
    // cmpInt32 uses neither its context nor its argument, so both can be null here.
    return cmpInt32(nullptr, a, b, nullptr);
}

}  // namespace


// Runs of equal keys must split evenly: a partition that only peels the
// equal tail off one end makes few-distinct inputs quadratic.
TEST(Sort, FewDistinctKeysStayNearNLogN)
{
    ScopedContext ctx;
    std::mt19937 rng(21);
    const int32_t n = 50000;
    for (int distinct : {1, 2, 3, 8}) {
        std::vector<int32_t> v(n);
        for (int32_t& x : v)
            x = static_cast<int32_t>(rng() % distinct);
        int64_t compares = 0;
        SORT_quickArg(ctx.get(), v.data(), n, sizeof(int32_t), countedCompare, &compares);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        // The limit is 4 * 50000 * 16 = 3.2 million comparisons. A quadratic run over equal keys
        // would need about n * n / 2, or 1.25 billion, so the bound leaves ample room without
        // letting that pass.
        EXPECT_LT(compares, int64_t{4} * n * 16) << distinct << " distinct keys";   // 16 ~ log2(n)
    }
}


namespace {

// Elements of any size: a key byte with many repeats, a serial, and a
// fill that tells whether the element moved whole.
int cmpKeyByte(GSV*, const void* a, const void* b, void*)
{
    return static_cast<const uint8_t*>(a)[0] - static_cast<const uint8_t*>(b)[0];
}


// Lays the elements end to end. Byte 0 is the key and byte b holds k * 7 + b cut to 8 bits: with
// size 3, element 2 is its key followed by 15 and 16.
std::vector<uint8_t> elements(const std::vector<uint8_t>& keys, size_t size)
{
    std::vector<uint8_t> e(keys.size() * size);
    for (size_t k = 0; k < keys.size(); ++k) {
        uint8_t* p = &e[k * size];
        p[0] = keys[k];
        for (size_t b = 1; b < size; ++b)
            p[b] = static_cast<uint8_t>(k * 7 + b);
    }
    return e;
}


// Which input element each place holds, read from the fill; every byte
// of the element must still be its own.
std::vector<int> serials(const uint8_t* e, size_t count, size_t size, const std::vector<uint8_t>& keys)
{
    std::vector<int> out;
    // Marks the input elements already given to a place, so a duplicated element cannot be counted
    // twice. The fill repeats after 256 elements; if two such elements also share a key they are
    // identical at every size, and the lower number is given out first, so results for different
    // sizes stay comparable.
    std::vector<bool> seen(count);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* p = e + k * size;
        int found = -1;
        for (size_t s = 0; s < count && found < 0; ++s) {
            if (seen[s] || keys[s] != p[0])
                continue;
            bool same = true;
            for (size_t b = 1; b < size && same; ++b)
                same = p[b] == static_cast<uint8_t>(s * 7 + b);
            if (same)
                found = static_cast<int>(s);
        }
        if (found >= 0)
            seen[static_cast<size_t>(found)] = true;
        // Is -1 when no unused input element matches in every byte, which means that the element
        // was damaged or duplicated.
        out.push_back(found);
    }
    return out;
}

}  // namespace


// Elements are exchanged by words, by halves and by bytes as the size
// allows, at any alignment: the order the sort leaves must not depend on
// either, since it depends only on the comparisons.
TEST(Sort, QuickGivesTheSameOrderAtEveryElementSizeAndAlignment)
{
    ScopedContext ctx;
    std::mt19937 rng(21);
    for (size_t count : {5, 37, 300}) {
        std::vector<uint8_t> keys(count);
        // Nine possible keys give many ties. Their final order is not prescribed, but it has to be
        // the same in every run below.
        for (uint8_t& k : keys)
            k = static_cast<uint8_t>(rng() % 9);
        std::vector<int> reference;
        for (size_t size : {2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 24, 33}) {
            for (size_t offset = 0; offset < 8; ++offset) {
                std::vector<uint8_t> e = elements(keys, size);
                // The offset shifts the first element by 0 to 7 bytes from the start of the
                // buffer, which covers each alignment relative to an 8-byte word.
                std::vector<uint8_t> area(offset + e.size());
                std::memcpy(area.data() + offset, e.data(), e.size());
                SORT_quick(ctx.get(), area.data() + offset, static_cast<int32_t>(count),
                           static_cast<int32_t>(size), cmpKeyByte);
                std::vector<int> got = serials(area.data() + offset, count, size, keys);
                for (size_t k = 0; k < count; ++k) {
                    // Must come before the key comparison, which uses got[k] as an index and would
                    // go out of range with -1.
                    ASSERT_GE(got[k], 0) << "size " << size << " offset " << offset << " place " << k;
                    if (k > 0) {
                        ASSERT_LE(keys[static_cast<size_t>(got[k - 1])], keys[static_cast<size_t>(got[k])]);
                    }
                }
                // The first run, with size 2 and offset 0, sets the order that all other sizes and
                // offsets must repeat for the same keys.
                if (reference.empty())
                    reference = got;
                ASSERT_EQ(got, reference) << "size " << size << " offset " << offset;
            }
        }
    }
}


// Does nothing but be there: having a callback at all is what makes the sorts take the yielding
// path.
int32_t ignoreReason(void*, int32_t)
{
    return 0;
}


// Without a yield callback the built-in orders take their own loops; the
// values must come out as with the callback, and as the order says.
TEST(Sort, BuiltinValueOrdersGiveTheSameValuesWithAndWithoutYielding)
{
    ScopedContext plain;
    ScopedContext yielding;
    yielding.get()->yield = ignoreReason;
    std::mt19937 rng(5);
    for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 33, 500}) {
        for (std::vector<int32_t> input : patterns(rng, n)) {
            // Counts through the kinds from first to last, so the constants have to stay
            // consecutive; one added outside these two ends would not be tested.
            for (int kind = SORT_UNSIGNED_ASC; kind <= SORT_SIGNED_DESC; ++kind) {
                std::vector<int32_t> a = input, b = input;
                SORT_int32Kind(plain.get(), a.data(), static_cast<int32_t>(n), kind);
                SORT_int32Kind(yielding.get(), b.data(), static_cast<int32_t>(n), kind);
                ASSERT_EQ(a, b) << "n " << n << " kind " << kind;
                std::vector<int32_t> want = input;
                std::sort(want.begin(), want.end(), [kind](int32_t x, int32_t y) {
                    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
                    switch (kind) {
                    case SORT_UNSIGNED_ASC:  return ux < uy;
                    case SORT_UNSIGNED_DESC: return ux > uy;
                    case SORT_SIGNED_ASC:    return x < y;
                    default:                 return x > y;
                    }
                });
                ASSERT_EQ(a, want) << "n " << n << " kind " << kind;

                std::vector<int16_t> h(n), g(n);
                // Takes bits 8 to 23 of each value. Random input keeps its spread this way, while
                // small values collapse to 0, 1 or -1 and test long runs of ties.
                for (size_t k = 0; k < n; ++k)
                    h[k] = g[k] = static_cast<int16_t>(input[k] >> 8);
                SORT_int16Kind(plain.get(), h.data(), static_cast<int32_t>(n), kind);
                SORT_int16Kind(yielding.get(), g.data(), static_cast<int32_t>(n), kind);
                ASSERT_EQ(h, g) << "16-bit n " << n << " kind " << kind;
            }
        }
    }
}
