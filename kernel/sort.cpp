// The kernel's sorts.
//
// The quicksort is the classic 4.3BSD one: median-of-three partitioning
// down to parts of fewer than four elements, the smaller part by recursion
// and the larger by looping, then a sentinel at the front and a straight
// insertion finish. Its scans stop at keys equal to the pivot, which keeps
// inputs with few distinct keys from going quadratic. One template serves the element sort and the value
// sorts; the value sorts compare values and may ask the yield callback.
// The merge sort works on an index so that records never move, and the
// list sort is a selection sort that keeps equal nodes in order.
#include "kernel/sort.h"

#include <cstring>

#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"

namespace {

constexpr int32_t kThresh  = 4;  // parts below this are left to the insertion finish
constexpr int32_t kMedian3 = 6;  // parts of this size or more take a median of three


bool yieldWanted(GSV* gsv)
{
    return gsv != nullptr && gsv->yield != nullptr;
}


// Exchanges n bytes between p and q: eight at a time, then four, then
// single bytes, through memcpy so that any alignment will do.
inline void swapBytes(char* p, char* q, size_t n)
{
    for (; n >= sizeof(uint64_t); n -= sizeof(uint64_t), p += sizeof(uint64_t), q += sizeof(uint64_t)) {
        uint64_t a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, q, sizeof b);
        std::memcpy(p, &b, sizeof b);
        std::memcpy(q, &a, sizeof a);
    }
    if (n >= sizeof(uint32_t)) {
        uint32_t a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, q, sizeof b);
        std::memcpy(p, &b, sizeof b);
        std::memcpy(q, &a, sizeof a);
        n -= sizeof(uint32_t);
        p += sizeof(uint32_t);
        q += sizeof(uint32_t);
    }
    for (; n > 0; --n, ++p, ++q) {
        char t = *p;
        *p = *q;
        *q = t;
    }
}


// Elements addressed by index and exchanged by words. Size is the element
// size when the instance is made for one (4 or 8), else 0 and the size is
// read from the record.
template <size_t Size>
struct ElementOps {
    GSV*          gsv;
    char*         base;
    size_t        size;
    SortCompareFn cmp;
    void*         arg;

    size_t width() const { return Size != 0 ? Size : size; }
    char*  at(int32_t i) { return base + width() * static_cast<size_t>(i); }
    int    compare(int32_t a, int32_t b) { return cmp(gsv, at(a), at(b), arg); }
    void   yield(int) {}
    void   takePivot(int32_t) {}
    int    compareToPivot(int32_t i, int32_t mid) { return compare(i, mid); }
    int    comparePivotTo(int32_t mid, int32_t j) { return compare(mid, j); }

    void swap(int32_t a, int32_t b) { swapBytes(at(a), at(b), width()); }

    // Moves the element at src down to dst, shifting [dst, src) up by one.
    void rotate(int32_t dst, int32_t src)
    {
        char  tmp[256];
        char* from = at(src);
        char* to   = at(dst);
        size_t n   = width();
        if (n <= sizeof tmp) {
            std::memcpy(tmp, from, n);
            std::memmove(to + n, to, static_cast<size_t>(from - to));
            std::memcpy(to, tmp, n);
            return;
        }
        // Large elements: one byte column at a time, no buffer needed.
        for (size_t k = 0; k < n; ++k) {
            char  c = from[k];
            char* p = from + k;
            for (; p > to + k; p -= n)
                *p = *(p - n);
            *p = c;
        }
    }
};


// Built-in value orders and the caller's function.
template <class T> struct UnsignedOf;
template <> struct UnsignedOf<int32_t> { using type = uint32_t; };
template <> struct UnsignedOf<int16_t> { using type = uint16_t; };

template <class V>
int order(V a, V b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

template <class T, int Kind>
struct BuiltinOrder {
    using U = typename UnsignedOf<T>::type;
    int operator()(GSV*, T a, T b) const
    {
        if constexpr (Kind == SORT_UNSIGNED_ASC)  return order(static_cast<U>(a), static_cast<U>(b));
        if constexpr (Kind == SORT_UNSIGNED_DESC) return order(static_cast<U>(b), static_cast<U>(a));
        if constexpr (Kind == SORT_SIGNED_ASC)    return order(a, b);
        return order(b, a);
    }
};

template <class T, class Fn>
struct FunctionOrder {
    Fn    fn;
    void* arg;
    int operator()(GSV* gsv, T a, T b) const { return fn(gsv, a, b, arg); }
};


// Values in an array, compared by value.
template <class T, class Order>
struct ValueOps {
    GSV*  gsv;
    T*    base;
    Order ord;
    bool  yields;

    T     pivot;

    int  compare(int32_t a, int32_t b) { return ord(gsv, base[a], base[b]); }
    // The pivot's value stays the same wherever the pivot moves.
    void takePivot(int32_t mid) { pivot = base[mid]; }
    int  compareToPivot(int32_t i, int32_t) { return ord(gsv, base[i], pivot); }
    int  comparePivotTo(int32_t, int32_t j) { return ord(gsv, pivot, base[j]); }
    void yield(int reason)
    {
        if (yields)
            UTL_yield(gsv, reason);
    }
    void swap(int32_t a, int32_t b)
    {
        T t = base[a];
        base[a] = base[b];
        base[b] = t;
    }
    void rotate(int32_t dst, int32_t src)
    {
        T t = base[src];
        std::memmove(base + dst + 1, base + dst, sizeof(T) * static_cast<size_t>(src - dst));
        base[dst] = t;
    }
};


// The median of first, middle and last; ties prefer the middle, then
// the first. greater(x, y) and less(x, y) compare the elements at x and y.
template <class Greater, class Less>
int32_t medianOfThree(int32_t first, int32_t mid, int32_t last, Greater greater, Less less)
{
    int32_t j = greater(first, mid) ? first : mid;
    if (greater(j, last)) {
        j = (j == first) ? mid : first;
        if (less(j, last))
            j = last;
    }
    return j;
}


// After a partition around mid: the smaller part goes to sort (when it
// has kThresh elements or more) and the loop goes on with the larger.
template <class Sort>
void takeLargerPart(int32_t* lo, int32_t* hi, int32_t mid, int32_t* n, Sort sort)
{
    int32_t leftN  = mid - *lo;
    int32_t rightN = *hi - (mid + 1);
    if (leftN <= rightN) {
        if (leftN >= kThresh)
            sort(*lo, mid);
        *lo = mid + 1;
        *n = rightN;
    } else {
        if (rightN >= kThresh)
            sort(mid + 1, *hi);
        *hi = mid;
        *n = leftN;
    }
}


// The exchange after a pair of scans, which stopped at i and at j (found:
// j above the pivot, else j reached it). Sets the element to exchange with
// i, where the left scan goes on, and the pivot's new place when it moves;
// false when the partition is done.
bool exchangeStep(bool found, int32_t i, int32_t* j, int32_t* mid, int32_t* other, int32_t* next)
{
    if (found) {
        *next = i + 1;
        if (i == *mid) {
            // The pivot moves to j.
            *mid = *other = *j;
        } else {
            *other = *j;
            --*j;
        }
        return true;
    }
    if (i == *mid)
        return false;
    // The pivot moves to i.
    *other = *mid;
    *next = *mid = i;
    --*j;
    return true;
}


// Partitions [lo, hi) down to parts of fewer than kThresh elements, each
// of which holds only elements not above those of the parts after it.
template <class Ops>
void partition(Ops& ops, int32_t lo, int32_t hi)
{
    int32_t n = hi - lo;
    do {
        int32_t mid = lo + (n >> 1);
        if (n >= kMedian3) {
            int32_t j = medianOfThree(
                lo, mid, hi - 1, [&ops](int32_t x, int32_t y) { return ops.compare(x, y) > 0; },
                [&ops](int32_t x, int32_t y) { return ops.compare(x, y) < 0; });
            if (j != mid)
                ops.swap(mid, j);
        }

        // Both scans stop at elements equal to the pivot, so that runs of
        // equal keys split evenly instead of peeling off one end.
        ops.takePivot(mid);
        int32_t i = lo;
        int32_t j = hi - 1;
        for (;;) {
            while (i < mid) {
                ops.yield(SORT_YIELD_LEFT);
                if (ops.compareToPivot(i, mid) >= 0)
                    break;
                ++i;
            }
            bool found = false;
            while (j > mid) {
                ops.yield(SORT_YIELD_RIGHT);
                if (ops.comparePivotTo(mid, j) < 0) {
                    --j;
                    continue;
                }
                found = true;
                break;
            }
            int32_t other;
            int32_t next;
            if (!exchangeStep(found, i, &j, &mid, &other, &next))
                break;
            ops.swap(i, other);
            i = next;
        }

        takeLargerPart(&lo, &hi, mid, &n, [&ops](int32_t l, int32_t h) { partition(ops, l, h); });
    } while (n >= kThresh);
}


template <class Ops>
void quicksort(Ops& ops, int32_t count)
{
    if (count < 2)
        return;
    int32_t scan = count;
    if (count >= kThresh) {
        partition(ops, 0, count);
        scan = kThresh;
    }

    // The smallest element lies among the first kThresh: make it the sentinel.
    int32_t least = 0;
    for (int32_t k = 1; k < scan; ++k)
        if (ops.compare(least, k) > 0)
            least = k;
    if (least != 0)
        ops.swap(0, least);

    for (int32_t k = 1; k < count; ++k) {
        int32_t place = k;
        // The sentinel stops a consistent comparator; the bound stops any other.
        while (place > 0) {
            ops.yield(SORT_YIELD_INSERT);
            if (ops.compare(place - 1, k) <= 0)
                break;
            --place;
        }
        if (place != k)
            ops.rotate(place, k);
    }
}


// The value sorts without a yield callback under a built-in order: the
// same partitions and moves, but a comparison has no effect that anyone
// sees, so the pivot and the front sentinel bound the scans instead of
// index checks.
template <class T, class Less>
void partitionPure(T* a, int32_t lo, int32_t hi, Less less)
{
    int32_t n = hi - lo;
    do {
        int32_t mid = lo + (n >> 1);
        if (n >= kMedian3) {
            int32_t j = medianOfThree(
                lo, mid, hi - 1, [a, less](int32_t x, int32_t y) { return less(a[y], a[x]); },
                [a, less](int32_t x, int32_t y) { return less(a[x], a[y]); });
            if (j != mid) {
                T t = a[mid];
                a[mid] = a[j];
                a[j] = t;
            }
        }
        // a[mid] holds the pivot wherever it moves, and stops both scans.
        const T pv = a[mid];
        int32_t i = lo;
        int32_t j = hi - 1;
        for (;;) {
            while (less(a[i], pv))
                ++i;
            while (less(pv, a[j]))
                --j;
            int32_t other;
            int32_t next;
            if (!exchangeStep(j > mid, i, &j, &mid, &other, &next))
                break;
            T t = a[i];
            a[i] = a[other];
            a[other] = t;
            i = next;
        }

        takeLargerPart(&lo, &hi, mid, &n, [a, less](int32_t l, int32_t h) { partitionPure(a, l, h, less); });
    } while (n >= kThresh);
}


template <class T, class Less>
void quicksortPure(T* a, int32_t count, Less less)
{
    if (count < 2)
        return;
    int32_t scan = count;
    if (count >= kThresh) {
        partitionPure(a, 0, count, less);
        scan = kThresh;
    }
    int32_t least = 0;
    for (int32_t k = 1; k < scan; ++k)
        if (less(a[k], a[least]))
            least = k;
    if (least != 0) {
        T t = a[0];
        a[0] = a[least];
        a[least] = t;
    }
    for (int32_t k = 1; k < count; ++k) {
        T       v     = a[k];
        int32_t place = k;
        for (; less(v, a[place - 1]); --place)
            a[place] = a[place - 1];
        a[place] = v;
    }
}


template <class T, int Kind>
struct BuiltinLess {
    using U = typename UnsignedOf<T>::type;
    bool operator()(T a, T b) const
    {
        if constexpr (Kind == SORT_UNSIGNED_ASC)  return static_cast<U>(a) < static_cast<U>(b);
        if constexpr (Kind == SORT_UNSIGNED_DESC) return static_cast<U>(b) < static_cast<U>(a);
        if constexpr (Kind == SORT_SIGNED_ASC)    return a < b;
        return b < a;
    }
};


template <class T, int Kind>
void sortBuiltin(GSV* gsv, T* values, int32_t count)
{
    if (yieldWanted(gsv))
        sortValues(gsv, values, count, BuiltinOrder<T, Kind>{});
    else
        quicksortPure(values, count, BuiltinLess<T, Kind>{});
}


template <class T, class Order>
void sortValues(GSV* gsv, T* values, int32_t count, Order ord)
{
    ValueOps<T, Order> ops{gsv, values, ord, yieldWanted(gsv), T()};
    quicksort(ops, count);
}


template <class T, class Fn>
void sortByKind(GSV* gsv, T* values, int32_t count, Fn kindOrFn, void* arg)
{
    switch (reinterpret_cast<uintptr_t>(kindOrFn)) {
    case SORT_UNSIGNED_ASC:  sortBuiltin<T, SORT_UNSIGNED_ASC>(gsv, values, count);  break;
    case SORT_UNSIGNED_DESC: sortBuiltin<T, SORT_UNSIGNED_DESC>(gsv, values, count); break;
    case SORT_SIGNED_ASC:    sortBuiltin<T, SORT_SIGNED_ASC>(gsv, values, count);    break;
    case SORT_SIGNED_DESC:   sortBuiltin<T, SORT_SIGNED_DESC>(gsv, values, count);   break;
    default:                 sortValues(gsv, values, count, FunctionOrder<T, Fn>{kindOrFn, arg});   break;
    }
}


HEAP* sortHeap(GSV* gsv)
{
    return gsv->heap0;
}


// One bottom-up pass: merges neighbouring runs of length run from src to
// dst. Runs already in order (the left one's last record not after the
// right one's first) are copied after that one comparison.
void mergePass(GSV* gsv, const char* base, size_t size, SortRecordFn cmp,
               const int32_t* src, int32_t* dst, int64_t count, int64_t run)
{
    auto record = [base, size](int32_t k) { return base + size * static_cast<size_t>(k); };
    for (int64_t lo = 0; lo < count; lo += 2 * run) {
        int64_t mid = lo + run < count ? lo + run : count;
        int64_t hi  = mid + run < count ? mid + run : count;
        if (mid == hi || cmp(gsv, record(src[mid - 1]), record(src[mid])) <= 0) {
            std::memcpy(dst + lo, src + lo, sizeof(int32_t) * static_cast<size_t>(hi - lo));
            continue;
        }
        int64_t a = lo;
        int64_t b = mid;
        int64_t out = lo;
        while (a < mid && b < hi) {
            // The right record goes first only when strictly greater: stable.
            int32_t ia = src[a];
            int32_t ib = src[b];
            bool right = cmp(gsv, record(ia), record(ib)) > 0;
            dst[out++] = right ? ib : ia;
            b += right;
            a += !right;
        }
        std::memcpy(dst + out, src + a, sizeof(int32_t) * static_cast<size_t>(mid - a));
        out += mid - a;
        std::memcpy(dst + out, src + b, sizeof(int32_t) * static_cast<size_t>(hi - b));
    }
}

}  // namespace


extern "C" int16_t SORT_quickArg(GSV* gsv, void* base, int32_t count, int32_t size,
                                 SortCompareFn cmp, void* arg)
{
    if (size <= 0)
        return TS_OK;
    char* b = static_cast<char*>(base);
    auto  n = static_cast<size_t>(size);
    if (n == 4) {
        ElementOps<4> ops{gsv, b, n, cmp, arg};
        quicksort(ops, count);
    } else if (n == 8) {
        ElementOps<8> ops{gsv, b, n, cmp, arg};
        quicksort(ops, count);
    } else {
        ElementOps<0> ops{gsv, b, n, cmp, arg};
        quicksort(ops, count);
    }
    return TS_OK;
}


extern "C" int16_t SORT_quick(GSV* gsv, void* base, int32_t count, int32_t size, SortCompareFn cmp)
{
    return SORT_quickArg(gsv, base, count, size, cmp, nullptr);
}


extern "C" int16_t SORT_int32(GSV* gsv, int32_t* values, int32_t count, SortValue32Fn kindOrFn, void* arg)
{
    sortByKind(gsv, values, count, kindOrFn, arg);
    return TS_OK;
}


extern "C" int16_t SORT_int32Kind(GSV* gsv, int32_t* values, int32_t count, int kind)
{
    return SORT_int32(gsv, values, count, SORT_KIND32(kind), nullptr);
}


extern "C" int16_t SORT_int16(GSV* gsv, int16_t* values, int32_t count, SortValue16Fn kindOrFn, void* arg)
{
    sortByKind(gsv, values, count, kindOrFn, arg);
    return TS_OK;
}


extern "C" int16_t SORT_int16Kind(GSV* gsv, int16_t* values, int32_t count, int kind)
{
    return SORT_int16(gsv, values, count, SORT_KIND16(kind), nullptr);
}


extern "C" int16_t SORT_int32Fn(GSV* gsv, int32_t* values, int32_t count, SortValue32Fn fn, void* arg)
{
    sortValues(gsv, values, count, FunctionOrder<int32_t, SortValue32Fn>{fn, arg});
    return TS_OK;
}


extern "C" int16_t SORT_int32FnEntry(GSV* gsv, int32_t* values, int32_t count, SortValue32Fn fn)
{
    return SORT_int32Fn(gsv, values, count, fn, nullptr);
}


extern "C" int16_t SORT_indexMerge(GSV* gsv, const void* base, int32_t count, int32_t size,
                                   SortRecordFn cmp, int32_t** index)
{
    *index = nullptr;
    int32_t n = count > 0 ? count : 0;
    if (static_cast<uint64_t>(n) > UINT32_MAX / sizeof(int32_t))
        return TS_FAIL;
    // An empty sort still hands out an array, so that success is never NULL.
    uint32_t bytes = static_cast<uint32_t>(sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 1));
    HEAP*    heap  = sortHeap(gsv);

    int32_t* idx = static_cast<int32_t*>(HEAP_alloc_huge(gsv, heap, bytes, SORT_INDEX_COLOUR));
    if (idx == nullptr)
        return TS_FAIL;
    int32_t* tmp = static_cast<int32_t*>(HEAP_alloc_huge(gsv, heap, bytes, SORT_INDEX_COLOUR));
    if (tmp == nullptr) {
        HEAP_free_huge(gsv, heap, idx);
        return TS_FAIL;
    }

    for (int32_t k = 0; k < n; ++k)
        idx[k] = k;
    const char* records = static_cast<const char*>(base);
    int32_t*    src = idx;
    int32_t*    dst = tmp;
    for (int64_t run = 1; run < n; run *= 2) {
        mergePass(gsv, records, static_cast<size_t>(size), cmp, src, dst, n, run);
        int32_t* t = src;
        src = dst;
        dst = t;
    }
    if (src != idx)
        std::memcpy(idx, src, sizeof(int32_t) * static_cast<size_t>(n));
    HEAP_free_huge(gsv, heap, tmp);
    *index = idx;
    return TS_OK;
}


extern "C" int16_t SORT_indexFree(GSV* gsv, int32_t* index)
{
    if (index != nullptr)
        HEAP_free_huge(gsv, sortHeap(gsv), index);
    return TS_OK;
}


extern "C" int16_t SORT_list(GSV* gsv, SortListNode** head, SortRecordFn cmp, int useSecondLink)
{
    bool yields = yieldWanted(gsv);
    if (useSecondLink)
        for (SortListNode* n = *head; n != nullptr; n = n->next)
            n->link2 = nullptr;

    SortListNode* result = nullptr;
    // With the second link, each round resumes at the candidate before the
    // last round's greatest: every node before it is not greater than it.
    // resumePred is that candidate's predecessor (NULL: the list head).
    SortListNode* resumePred = nullptr;
    while (*head != nullptr) {
        if (yields)
            UTL_yield(gsv, SORT_YIELD_ROUND);
        SortListNode* candPred = useSecondLink ? resumePred : nullptr;
        SortListNode* cand     = candPred != nullptr ? candPred->next : *head;
        SortListNode* prev     = cand;
        for (SortListNode* n = cand->next; n != nullptr; prev = n, n = n->next) {
            if (yields)
                UTL_yield(gsv, SORT_YIELD_COMPARE);
            // Among equal nodes the last becomes the greatest.
            if (cmp(gsv, cand, n) > 0)
                continue;
            if (useSecondLink)
                n->link2 = candPred;
            cand = n;
            candPred = prev;
        }
        if (candPred != nullptr)
            candPred->next = cand->next;
        else
            *head = cand->next;
        if (useSecondLink)
            resumePred = cand->link2;
        cand->next = result;
        result = cand;
    }
    *head = result;
    return TS_OK;
}
