// General-purpose sorts: an in-place quicksort over fixed-size elements,
// value sorts of 32-bit and 16-bit integers, a stable merge sort that
// yields an index permutation, and a selection sort of singly linked lists.
//
// Comparators answer negative, 0 or positive; positive means that a sorts
// after b. The value sorts, the merge sort and the list sort let the
// application's yield callback run while they work.
#pragma once

#include "kernel/base.h"

// Element comparator of the quicksort: the elements' addresses.
typedef int (*SortCompareFn)(GSV* gsv, const void* a, const void* b, void* arg);

// Value comparators of the value sorts: the values themselves.
typedef int (*SortValue32Fn)(GSV* gsv, int32_t a, int32_t b, void* arg);
typedef int (*SortValue16Fn)(GSV* gsv, int16_t a, int16_t b, void* arg);

// Record comparator of the merge sort and node comparator of the list sort.
typedef int (*SortRecordFn)(GSV* gsv, const void* a, const void* b);

// Built-in comparator kinds of the value sorts. Any other value passed in
// their comparator argument is a comparator function.
enum : int {
    SORT_UNSIGNED_ASC  = 1,
    SORT_UNSIGNED_DESC = 2,
    SORT_SIGNED_ASC    = 3,
    SORT_SIGNED_DESC   = 4,
};
#define SORT_KIND32(kind) (reinterpret_cast<SortValue32Fn>(static_cast<uintptr_t>(kind)))
#define SORT_KIND16(kind) (reinterpret_cast<SortValue16Fn>(static_cast<uintptr_t>(kind)))

// A node of a list to sort: its next link, then a second link word that
// the sort may use as scratch when asked to. The caller's data follows.
struct SortListNode {
    SortListNode* next;
    SortListNode* link2;
};

// Yield reasons of the sorts.
enum : int {
    SORT_YIELD_INSERT = 702,
    SORT_YIELD_LEFT   = 704,
    SORT_YIELD_RIGHT  = 705,
    SORT_YIELD_ROUND  = 709,
    SORT_YIELD_COMPARE = 710,
};

// Heap colour of the index arrays of SORT_indexMerge.
enum : uint32_t { SORT_INDEX_COLOUR = 33 };

extern "C" {

int16_t SORT_quickArg(GSV* gsv, void* base, int32_t count, int32_t size,
                      SortCompareFn cmp, void* arg);
int16_t SORT_quick(GSV* gsv, void* base, int32_t count, int32_t size, SortCompareFn cmp);

int16_t SORT_int32(GSV* gsv, int32_t* values, int32_t count, SortValue32Fn kindOrFn, void* arg);
int16_t SORT_int32Kind(GSV* gsv, int32_t* values, int32_t count, int kind);
int16_t SORT_int16(GSV* gsv, int16_t* values, int32_t count, SortValue16Fn kindOrFn, void* arg);
int16_t SORT_int16Kind(GSV* gsv, int16_t* values, int32_t count, int kind);
int16_t SORT_int32Fn(GSV* gsv, int32_t* values, int32_t count, SortValue32Fn fn, void* arg);
int16_t SORT_int32FnEntry(GSV* gsv, int32_t* values, int32_t count, SortValue32Fn fn);

int16_t SORT_indexMerge(GSV* gsv, const void* base, int32_t count, int32_t size,
                        SortRecordFn cmp, int32_t** index);
int16_t SORT_indexFree(GSV* gsv, int32_t* index);

int16_t SORT_list(GSV* gsv, SortListNode** head, SortRecordFn cmp, int useSecondLink);

}
