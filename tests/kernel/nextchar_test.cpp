// The next-character trie: completeness of codes, invalid sequences, a
// NUL inside a code, growth past the first 127 rows, and its limit.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/nextchar.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

class Trie : public ::testing::Test {
protected:
    GSV*           gsv = nullptr;
    CharSet        cs;
    NextCharTable* table = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_plainSet(gsv, &cs, CS_TYPE_MULTI);
    }
    void TearDown() override
    {
        CS_trieFree(gsv, table);
        TEST_contextFree(gsv);
    }

    int16_t peek(const char* text, uint32_t* code)
    {
        CharCursor c;
        CS_cursorOpen(gsv, &cs, &c, text, 0);
        return CS_triePeek(gsv, &c, table, code);
    }
};

}  // namespace


// A two-byte code and its own lead byte as a one-byte code: the lead
// byte stops being complete on its own.
TEST_F(Trie, LeadByteOfALongerCodeIsNotComplete)
{
    const uint32_t codes[] = {0x8140, 0x81, 'A'};
    ASSERT_EQ(CS_trieNew(&cs, codes, 3, &table), 0);
    struct Case {
        const char* text;
        int16_t     count;
        uint32_t    code;
    } cases[] = {
        {"\x81\x40", 2, 0x8140},
        {"\x81" "B", -1, 0x81},
        {"\x81", -2, 0x81},
        {"A", 1, 'A'},
        {"Z", -1, 'Z'},
        {"", 0, 0},
    };
    for (const Case& k : cases) {
        uint32_t code = 99;
        EXPECT_EQ(peek(k.text, &code), k.count) << k.text;
        EXPECT_EQ(code, k.code) << k.text;
    }
}


TEST_F(Trie, LongCodesAndNullText)
{
    const uint32_t codes[] = {0x818283, 0x81828384, 0, 'x'};
    ASSERT_EQ(CS_trieNew(&cs, codes, 4, &table), 0);
    uint32_t code;
    EXPECT_EQ(peek("\x81\x82\x83\x84", &code), 4);
    EXPECT_EQ(code, 0x81828384u);
    EXPECT_EQ(peek("\x81\x82\x85", &code), -1);
    CharCursor c{};
    EXPECT_EQ(CS_triePeek(gsv, &c, table, &code), -1);
    EXPECT_EQ(code, 0u);
}


TEST_F(Trie, NextPassesOneByteOfAMalformedCharacter)
{
    const uint32_t codes[] = {0x8140, 'a'};
    ASSERT_EQ(CS_trieNew(&cs, codes, 2, &table), 0);
    cs.nextChar = table;
    CharCursor c;
    CS_cursorOpen(gsv, &cs, &c, "a\x81" "a\x81\x40", 0);
    std::vector<int16_t> counts;
    uint32_t code;
    for (int16_t n; (n = CS_nextchar(&cs, &c, &code)) != 0;)
        counts.push_back(n);
    EXPECT_EQ(counts, (std::vector<int16_t>{1, -1, 1, 2}));
    EXPECT_EQ(c.history & 0xF, (1 << 2) | 2);   // malformed reads push nothing
    EXPECT_EQ(CS_charlen(&cs, "a\x81\x40" "a\x81" "a"), 3);   // stops at the malformed one
    cs.nextChar = nullptr;
}


// 200 lead bytes need 200 continuation rows: the block doubles once the
// row number reaches 127, and every code reads back complete.
TEST_F(Trie, GrowsPastTheFirstBlock)
{
    std::vector<uint32_t> codes;
    for (uint32_t lead = 0x20; codes.size() < 200; lead++)
        codes.push_back(lead << 8 | 0x41);
    ASSERT_EQ(CS_trieNew(&cs, codes.data(), (int32_t)codes.size(), &table), 0);
    EXPECT_GE(table->highest, 127u * 256);
    for (uint32_t want : codes) {
        char text[3] = {(char)(want >> 8), (char)want, 0};
        uint32_t code;
        ASSERT_EQ(peek(text, &code), 2) << std::hex << want;
        EXPECT_EQ(code, want);
    }
}


TEST_F(Trie, MoreRowsThanAByteCanNumberFail)
{
    std::vector<uint32_t> codes;
    for (uint32_t lead = 1; lead < 256; lead++)
        codes.push_back(lead << 8 | 0x41);     // 255 continuation rows
    EXPECT_EQ(CS_trieNew(&cs, codes.data(), (int32_t)codes.size(), &table), TS_FAIL);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(TEST_posted(gsv, -31936), 1);
    codes.pop_back();                          // 254 fit
    EXPECT_EQ(CS_trieNew(&cs, codes.data(), (int32_t)codes.size(), &table), 0);
}
