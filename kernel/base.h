// Types and helpers that every file of the library includes.
//
// Functions take the context first and answer a 16-bit status: 0 success,
// -1 end of data, -2 failure, small positive values soft outcomes.
// Records that cross a module boundary are laid out for the 32-bit build
// to the byte; TS_LAYOUT_ASSERT states those offsets and sizes, which
// hold only there, while the 64-bit build keeps the same field order.
#pragma once

#include <cstddef>
#include <cstdint>

struct GSV;

enum : int16_t {
    TS_OK      = 0,
    TS_END     = -1,
    TS_FAIL    = -2,
    TS_NOTFOUND = 1,
};

#if UINTPTR_MAX == 0xFFFFFFFFu
#define TS_ILP32 1
#define TS_LAYOUT_ASSERT(cond) static_assert(cond, #cond)
#else
#define TS_ILP32 0
#define TS_LAYOUT_ASSERT(cond) static_assert(true, "")
#endif

// Offset and size checks for a record laid out for the 32-bit build.
#define TS_OFFSET(type, field, off) TS_LAYOUT_ASSERT(offsetof(type, field) == (off))
#define TS_SIZE(type, size)         TS_LAYOUT_ASSERT(sizeof(type) == (size))
