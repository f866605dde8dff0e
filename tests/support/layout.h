// Checks for shared record layouts that hold on both builds: the offsets
// the 32-bit build asserts to the byte must at least keep their order on
// the 64-bit build, and the last field must end inside the record.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>

// Offsets in the record's order: strictly increasing, all inside size.
inline ::testing::AssertionResult InOrder(std::initializer_list<size_t> offsets,
                                          size_t size)
{
    size_t i = 0, prev = 0;
    for (size_t off : offsets) {
        if (i > 0 && off <= prev)
            return ::testing::AssertionFailure()
                   << "field " << i << " at " << off << " does not follow " << prev;
        if (off >= size)
            return ::testing::AssertionFailure()
                   << "field " << i << " at " << off << " beyond size " << size;
        prev = off;
        ++i;
    }
    return ::testing::AssertionSuccess();
}

#define TS_AT(type, field) offsetof(type, field)
#define TS_END(type, field) (offsetof(type, field) + sizeof(((type*)nullptr)->field))
