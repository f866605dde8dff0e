/*
 * Checks the order and size of the request records, and the place of the context in a stream, so
 * that a field moved or added shows up as a failed test.
 */
#include <gtest/gtest.h>

#include "streams/tstr.h"
#include "support/layout.h"

TEST(RequestLayout, RecordsKeepOrder)
{
    EXPECT_TRUE(InOrder({
        TS_AT(TstrRequest, first), TS_AT(TstrRequest, task), TS_AT(TstrRequest, skipHidden),
        TS_AT(TstrRequest, raw), TS_AT(TstrRequest, word16), TS_AT(TstrRequest, database),
        TS_AT(TstrRequest, record), TS_AT(TstrRequest, styleDir), TS_AT(TstrRequest, text),
        TS_AT(TstrRequest, docFile), TS_AT(TstrRequest, words40), TS_AT(TstrRequest, entries),
        TS_AT(TstrRequest, words64)},
        sizeof(TstrRequest)));
    // Nothing may follow the last field, not even padding.
    EXPECT_EQ(TS_END(TstrRequest, words64), sizeof(TstrRequest));

    EXPECT_TRUE(InOrder({
        TS_AT(TstrRequestEntry, next), TS_AT(TstrRequestEntry, group),
        TS_AT(TstrRequestEntry, key), TS_AT(TstrRequestEntry, value)},
        sizeof(TstrRequestEntry)));
    // Four pointer-sized fields, with no gaps between them.
    EXPECT_EQ(sizeof(TstrRequestEntry), 4 * sizeof(void*));

    // external modules read the context from the host stream's first word
    EXPECT_EQ(TS_AT(Tstr, task), 0u);
}
