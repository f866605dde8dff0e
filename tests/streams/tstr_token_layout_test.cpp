/*
 * Pins the memory layout of the stream records, so that a field moved, resized or padded
 * differently fails here and not in code that relies on its place. Offsets and sizes are checked
 * first, then the mapping from 32-bit offsets to token words, then values written and read back
 * through the token accessors. The last test checks the entry and interface names. The tests share
 * no state, and expected sizes are given in pointer words so that they hold on 32-bit and 64-bit
 * builds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "streams/tstr_token.h"
#include "support/layout.h"

TEST(TokenLayout, RecordsKeepOrder)
{
    EXPECT_TRUE(InOrder({
        TS_AT(TstrToken, owner), TS_AT(TstrToken, sampleGuard), TS_AT(TstrToken, text),
        TS_AT(TstrToken, length), TS_AT(TstrToken, reserved), TS_AT(TstrToken, flags),
        TS_AT(TstrToken, reserved2), TS_AT(TstrToken, type), TS_AT(TstrToken, word)},
        sizeof(TstrToken)));
    // flags, reserved byte and type share one word
    EXPECT_EQ(TS_AT(TstrToken, type), TS_AT(TstrToken, flags) + 2);
    // The payload starts one pointer after flags: 4 bytes on a 32-bit build, 8 on a 64-bit one,
    // where padding follows type.
    EXPECT_EQ(TS_AT(TstrToken, word), TS_AT(TstrToken, flags) + sizeof(void*));
    EXPECT_EQ(TS_END(TstrToken, word), sizeof(TstrToken));

    EXPECT_TRUE(InOrder({
        TS_AT(TstrCallbacks, size), TS_AT(TstrCallbacks, version), TS_AT(TstrCallbacks, read),
        TS_AT(TstrCallbacks, free), TS_AT(TstrCallbacks, put), TS_AT(TstrCallbacks, embedded)},
        sizeof(TstrCallbacks)));
    // Six members in five pointer words: this holds only while two of them share a word.
    EXPECT_EQ(sizeof(TstrCallbacks), 5 * sizeof(void*));

    EXPECT_TRUE(InOrder({
        TS_AT(TstrFilterParams, magic), TS_AT(TstrFilterParams, version),
        TS_AT(TstrFilterParams, binDir), TS_AT(TstrFilterParams, instance),
        TS_AT(TstrFilterParams, moduleWord), TS_AT(TstrFilterParams, callbacks),
        TS_AT(TstrFilterParams, host), TS_AT(TstrFilterParams, command),
        TS_AT(TstrFilterParams, appData), TS_AT(TstrFilterParams, filtersDir),
        TS_AT(TstrFilterParams, platformDir), TS_AT(TstrFilterParams, locale)},
        sizeof(TstrFilterParams)));
    EXPECT_EQ(sizeof(TstrFilterParams), 11 * sizeof(void*));

    // the capability bits are the second 32-bit word on every build
    EXPECT_EQ(TS_AT(TstrCaps, bits), 4u);
}


// Fields inside a word are named by their 32-bit offset and stay in that
// word on the 64-bit build.
TEST(TokenLayout, FieldsInsideWordsStayInTheirWord)
{
    struct Case { int offset; size_t word; size_t byte; };
    // An offset maps to word (offset - 24) / 4 and byte offset % 4. So 30 is word 1, byte 2, which
    // lies 10 bytes into the payload when words are 8 bytes wide.
    const Case cases[] = {
        {24, 0, 0}, {26, 0, 2}, {28, 1, 0}, {29, 1, 1}, {30, 1, 2},
        {31, 1, 3}, {32, 2, 0}, {33, 2, 1}, {34, 2, 2}, {35, 2, 3},
    };
    TstrToken tok{};
    auto* base = reinterpret_cast<unsigned char*>(&tok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        size_t at = static_cast<size_t>(TSTR_tokAt(&tok, c.offset) - base);
        EXPECT_EQ(at, TS_AT(TstrToken, word) + c.word * sizeof(uintptr_t) + c.byte);
        if (TS_ILP32) {
            EXPECT_EQ(at, static_cast<size_t>(c.offset));
        }
    }
}


TEST(TokenLayout, PositionAndLayoutFieldsDoNotOverlap)
{
    TstrToken pos{};
    pos.type = TSTR_TOK_POSITION;
    TSTR_tokSetHalf(&pos, 24, 7);
    // A negative half between two others shows that the sign survives the read and does not spill
    // into offset 28.
    TSTR_tokSetHalf(&pos, 26, -3);
    TSTR_tokSetHalf(&pos, 28, 1);
    TSTR_tokSetHalf(&pos, 30, 2);
    EXPECT_EQ(TSTR_tokHalf(&pos, 24), 7);
    EXPECT_EQ(TSTR_tokHalf(&pos, 26), -3);
    EXPECT_EQ(TSTR_tokHalf(&pos, 28), 1);
    EXPECT_EQ(TSTR_tokHalf(&pos, 30), 2);
    EXPECT_EQ(pos.word[2], 0u);

    // LAYOUT: word 0 is a whole int32, bytes 28..33 sit in words 1 and 2
    TstrToken lay{};
    lay.word[0] = static_cast<uintptr_t>(static_cast<intptr_t>(int32_t{3}));
    // Each byte holds its own offset, so a write that lands in the wrong place reads back as the
    // wrong number.
    for (int off = 28; off <= 33; ++off)
        TSTR_tokSetByte(&lay, off, static_cast<uint8_t>(off));
    EXPECT_EQ(static_cast<int32_t>(lay.word[0]), 3);
    for (int off = 28; off <= 33; ++off)
        EXPECT_EQ(TSTR_tokByte(&lay, off), off);
    // Still zero from the initialiser: the write at 33 stayed one byte wide.
    EXPECT_EQ(TSTR_tokByte(&lay, 34), 0);
    EXPECT_EQ(TSTR_tokByte(&lay, 35), 0);
    EXPECT_EQ(lay.word[3], 0u);
}


TEST(TokenLayout, EntryNamesInIndexOrder)
{
    EXPECT_STREQ(TSTR_ENTRY_NAMES[TSTR_ENTRY_NEW], "TstrNew");
    EXPECT_STREQ(TSTR_ENTRY_NAMES[TSTR_ENTRY_SERVICE], "TstrService");
    EXPECT_STREQ(TSTR_ENTRY_NAMES[TSTR_ENTRY_CAPABILITIES], "TstrCapabilities");
    // The slot after the last name is null, so a walk over the table can stop there without the
    // count.
    EXPECT_EQ(TSTR_ENTRY_NAMES[TSTR_ENTRIES], nullptr);
    EXPECT_STREQ(TSTR_INTERFACE, "TstrIOFilter");
}
