// Cursors and the built-in readers and writers, over byte text, 16-bit
// text, a stateful multibyte set with shift codes and a two-byte set.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/heap.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

// Walks short texts with cursors and checks the result, the code and the position that each call
// leaves behind. A cursor carries its position, its width and shift flags, and a history of the
// widths read, and the tests set these by hand where a case needs a particular state. Some calls
// take the set as an argument, while CS_readStep gets just the context, so tests that depend on
// the context's set install it first through FixContextSet. The later tests write text back,
// checking shift codes, the room for the final NUL and what happens when a buffer is too small.
class Cursor : public ::testing::Test {
protected:
    GSV*    gsv = nullptr;
    CharSet stateful;
    CharSet twoByte;

    void SetUp() override
    {
        // The context has to exist before the two sets are filled, as both fixture calls take it.
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_statefulSet(gsv, &stateful);
        FIX_plainSet(gsv, &twoByte, CS_TYPE_TWOBYTE);
    }
    void TearDown() override { TEST_contextFree(gsv); }
};

// The codes a walk of the text yields under the context's set.
std::vector<uint32_t> walk(GSV* gsv, CharSet* cs, const char* text)
{
    // The set given here fixes the cursor's flags, but the reads below go through the context, so
    // the caller must have installed the same set there.
    CharCursor c;
    CS_cursorOpen(gsv, cs, &c, text, 0);
    std::vector<uint32_t> out;
    uint32_t code;
    // Nothing but 0 ends the walk. A negative result still adds its code to the list.
    while (CS_readStep(gsv, &c, &code) != 0)
        out.push_back(code);
    return out;
}

}  // namespace


TEST_F(Cursor, OpenSetsTheWidthBySetType)
{
    CharSet single, multi, four;
    FIX_plainSet(gsv, &single, CS_TYPE_SINGLE);
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    FIX_plainSet(gsv, &four, CS_TYPE_FOURBYTE);
    // The start state matters just for a set with shift codes: multi is opened with 1 and gets no
    // shifted flag, while stateful does.
    struct Case {
        CharSet* cs;
        int32_t  shifted;
        uint16_t flags;
    } cases[] = {
        {nullptr, 0, CS_CUR_BYTES},
        {&single, 0, CS_CUR_BYTES},
        {&multi, 1, CS_CUR_CHARSET},
        {&stateful, 0, CS_CUR_CHARSET | CS_CUR_SHIFTING},
        {&stateful, 0x100, CS_CUR_CHARSET | CS_CUR_SHIFTING},   // only the low byte counts
        {&stateful, 1, CS_CUR_CHARSET | CS_CUR_SHIFTING | CS_CUR_SHIFTED},
        {&twoByte, 0, CS_CUR_UNITS16},
        {&four, 0, CS_CUR_UNITS32},
    };
    for (const Case& k : cases) {
        CharCursor c;
        ASSERT_EQ(CS_cursorOpen(gsv, k.cs, &c, "x", k.shifted), 0);
        EXPECT_EQ(c.flags, k.flags);
        EXPECT_EQ(c.position, 0u);
        EXPECT_EQ(c.history, 0);
    }
    CharCursor c;
    EXPECT_EQ(CS_cursorOpen(gsv, nullptr, &c, nullptr, 0), TS_FAIL);
}


TEST_F(Cursor, FastStepReads16BitUnits)
{
    const uint16_t units[] = {0x0041, 0x0000};
    CharCursor c;
    CS_cursorOpen(gsv, &twoByte, &c, reinterpret_cast<const char*>(units), 0);
    uint32_t code = 0;
    // The result is the unit's width in bytes, not a count of characters.
    EXPECT_EQ(CS_readStep(gsv, &c, &code), 2);
    EXPECT_EQ(code, 0x41u);
    EXPECT_EQ(CS_readStep(gsv, &c, &code), 0);
    EXPECT_EQ(c.history, 0);   // the fast step keeps no history for units
    // two-byte sets need a driver for the reader itself
    EXPECT_EQ(CS_nextchar(&twoByte, &c, &code), 0);
}


TEST_F(Cursor, BuiltinMultibyteReaderFollowsTheCursorState)
{
    CharSet multi;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    // Without this, the start state 1 given below would not mark the cursor as shifted, and the
    // reader would have no state to follow.
    multi.hasShift = 1;
    CharCursor c;
    uint32_t code;
    // Unshifted, so 0x81 is a character of its own although another byte follows it.
    CS_cursorOpen(gsv, &multi, &c, "\x81" "A", 0);
    EXPECT_EQ(CS_biNextchar(&multi, &c, &code), 1);
    EXPECT_EQ(code, 0x81u);

    // Shifted, so two bytes make one code, the first one high: 0x81 and 0x41 give 0x8141.
    // CS_biCurrchar gives the same width without moving the cursor.
    CS_cursorOpen(gsv, &multi, &c, "\x81" "AB", 1);
    EXPECT_EQ(CS_biCurrchar(&multi, &c, &code), 2);
    EXPECT_EQ(c.position, 0u);
    EXPECT_EQ(CS_biNextchar(&multi, &c, &code), 2);
    EXPECT_EQ(code, 0x8141u);
    EXPECT_EQ(CS_biNextchar(&multi, &c, &code), -2);   // a lead byte before the NUL
    EXPECT_EQ(code, 0x42u);
    EXPECT_EQ(c.position, 3u);
    EXPECT_EQ(CS_biNextchar(&multi, &c, &code), 0);
}


TEST_F(Cursor, HistoryStepsBackOverWhatWasRead)
{
    FixContextSet ctx(gsv, &stateful);
    CharCursor c;
    // A non-zero start shows that CS_lastchar clears the code when there is nothing to return.
    uint32_t code = 7;
    CS_cursorOpen(gsv, &stateful, &c, "a\x0E\x81\x82", 0);
    EXPECT_EQ(CS_lastchar(&c, &code), -1);             // nothing read yet
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(CS_nextchar(&stateful, &c, &code), 1);
    // The read passes over the shift code at offset 1 and takes the pair at offsets 2 and 3, yet
    // reports 2, the width of the character alone.
    EXPECT_EQ(CS_nextchar(&stateful, &c, &code), 2);
    EXPECT_EQ(code, 0x8182u);
    EXPECT_EQ(CS_lastchar(&c, &code), 2);
    EXPECT_EQ(code, 0x8182u);
    // Stepping back moves by the recorded width, from 4 to 2, and so stops after the shift code,
    // not before it. The next CS_lastchar takes the one byte before offset 2, which is 0x0E and
    // not the 'a'.
    EXPECT_EQ(CS_ungetc(&c, &code), 2);
    EXPECT_EQ(c.position, 2u);
    EXPECT_EQ(CS_lastchar(&c, &code), 1);              // the shift code sits between
    EXPECT_EQ(code, 0x0Eu);

    // a 4-byte character is kept as count 0
    c.history = 0;
    c.flags = CS_CUR_CHARSET;
    // Each width takes two bits, the newest lowest, so reading 1 and then 2 bytes gives 6. A width
    // of 4 leaves both bits zero and looks the same as no character at all.
    c.history = (uint16_t)((c.history << 2) | (4 & 3));
    EXPECT_EQ(CS_lastchar(&c, &code), -1);
}


TEST_F(Cursor, LastCharOf16BitTextIsTheUnitRead)
{
    const uint16_t units[] = {0x1234, 0x0000};
    CharCursor c;
    CS_cursorOpen(gsv, &twoByte, &c, reinterpret_cast<const char*>(units), 0);
    // Position and history are set by hand because the fast step records no history for units. The
    // 2 in the history sends CS_lastchar back to offset 0.
    c.position = 2;
    c.history = 2;
    uint32_t code;
    EXPECT_EQ(CS_lastchar(&c, &code), 2);
    EXPECT_EQ(code, 0x1234u);
}


TEST_F(Cursor, SkipFindAndCodes)
{
    GSV* g = gsv;
    CharCursor c;
    CS_cursorOpen(g, nullptr, &c, "hello world", 0);
    EXPECT_EQ(CS_skipChars(g, &c, 3), 3);
    // The search starts at the cursor, now on offset 3, and stops on the match at offset 4 without
    // passing it.
    EXPECT_EQ(CS_cursorFind(g, &c, 'o'), 0);
    EXPECT_EQ(c.position, 4u);
    EXPECT_EQ(CS_cursorFind(g, &c, 'q'), TS_FAIL);
    EXPECT_EQ(c.position, 4u);                          // left as it was
    // From offset 4 to the end at 11 there are seven characters, and the result is the number
    // really skipped.
    EXPECT_EQ(CS_skipChars(g, &c, 100), 7);            // stops at the end

    uint32_t codes[8];
    // The count leaves out the closing 0, which is stored at codes[3].
    EXPECT_EQ(CS_toCodes(g, "abc", codes, 8), 3);
    EXPECT_EQ(codes[2], (uint32_t)'c');
    EXPECT_EQ(codes[3], 0u);
    EXPECT_EQ(CS_toCodes(g, "abc", codes, 2), 2);
    EXPECT_EQ(CS_toCodes(g, nullptr, codes, 2), TS_FAIL);
    EXPECT_EQ(CS_firstChar(g, "Zed"), (uint32_t)'Z');
}


TEST_F(Cursor, StatefulSetIsWalkedThroughItsDriver)
{
    FixContextSet ctx(gsv, &stateful);
    // Six bytes give three codes: the shift codes change how bytes are grouped but are not
    // returned.
    EXPECT_EQ(walk(gsv, &stateful, "a\x0E\x81\x82\x0F" "b"),
              (std::vector<uint32_t>{'a', 0x8182, 'b'}));
    EXPECT_EQ(CS_charlen(&stateful, "abc"), 3);        // no trie, no entry: bytes
}


// The appended character gets the shift code that its width and the
// state at the end of the text call for.
TEST_F(Cursor, CharcatWritesTheShiftCodeItNeeds)
{
    FixContextSet ctx(gsv, &stateful);
    char buf[16] = "a";
    // Each call gets the start of the buffer, since the shift state at its end follows from the
    // codes before it. The returned pointer is the new end, on the NUL.
    char* end = CS_charcat(&stateful, buf, 0x8182);
    EXPECT_STREQ(buf, "a\x0E\x81\x82");
    EXPECT_EQ(end, buf + 4);
    CS_charcat(&stateful, buf, 0x8384);                // already shifted
    EXPECT_STREQ(buf, "a\x0E\x81\x82\x83\x84");
    CS_charcat(&stateful, buf, 'b');
    EXPECT_STREQ(buf, "a\x0E\x81\x82\x83\x84\x0F" "b");
}


// Each character must fit whole, with its shift code and the NUL.
TEST_F(Cursor, FromCodesWritesOnlyWhatFitsWhole)
{
    FixContextSet ctx(gsv, &stateful);
    const uint32_t codes[] = {'a', 0x8182, 'b', 0};
    struct Case {
        int32_t     size;
        const char* out;
    } cases[] = {
        {1, ""},
        {2, "a"},
        {4, "a"},                          // shift-out + two bytes + NUL need 4 more
        {5, "a\x0E\x81\x82"},
        {6, "a\x0E\x81\x82"},              // 'b' needs its shift-in too
        {7, "a\x0E\x81\x82\x0F" "b"},
        {32, "a\x0E\x81\x82\x0F" "b"},     // stops at the 0 code
    };
    for (const Case& k : cases) {
        char buf[40];
        // The filler makes a write past the given size visible at buf[k.size].
        std::memset(buf, 'z', sizeof buf);
        // The limit of 8 is larger than the array, so the 0 code has to stop the loop. The result
        // counts bytes, shift codes included and the NUL not: size 7 holds 1 + 3 + 2 bytes and the
        // NUL.
        int32_t n = CS_fromCodes(&stateful, codes, 8, buf, k.size);
        EXPECT_STREQ(buf, k.out) << "size " << k.size;
        EXPECT_EQ(n, (int32_t)std::strlen(k.out));
        EXPECT_EQ(buf[k.size], 'z');       // nothing beyond size
    }
    char buf[4];
    // No 0 ends this array, so here the limit of 2 is what stops the writer.
    const uint32_t many[] = {'x', 'y', 'z'};
    EXPECT_EQ(CS_fromCodes(nullptr, many, 2, buf, 4), 2);
    EXPECT_STREQ(buf, "xy");
}


TEST_F(Cursor, MultibyteCountedCopies)
{
    FixContextSet ctx(gsv, &stateful);
    CharSet multi;                         // without shift codes
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(CS_biCharncpy(&multi, buf, "a\x0E\x81\x82" "b", 10), 4);
    EXPECT_STREQ(buf, "a\x81\x82" "b");   // all of them, one NUL, shift codes read by the driver
    EXPECT_EQ(CS_biCharncpy(&multi, buf, "abc", 2), 2);
    EXPECT_STREQ(buf, "ab");
    std::strcpy(buf, "x");
    EXPECT_EQ(CS_biCharncat(&multi, buf, "yz", 1), buf);
    EXPECT_STREQ(buf, "xy");
    // Counts characters: the 'a' and the pair, not the shift code.
    EXPECT_EQ(CS_biCharlen(&stateful, "a\x0E\x81\x82"), 2);

    // A two-byte set is refused by these built-in functions, with 0 or a null pointer as the
    // answer.
    EXPECT_EQ(CS_biCharncpy(&twoByte, buf, "ab", 2), 0);
    EXPECT_EQ(CS_biCharncat(&twoByte, buf, "ab", 2), nullptr);
    EXPECT_EQ(CS_biCharlen(&twoByte, "ab"), 0);
}


TEST_F(Cursor, CopyNFromAShiftedCursor)
{
    CharCursor c;
    // The text has no shift-out of its own; the state comes from the cursor. The copy has to begin
    // with 0x0E so that it can be read from an unshifted start.
    CS_cursorOpen(gsv, &stateful, &c, "\x81\x82\x83\x84tail", 1);
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    ASSERT_EQ(CS_cursorCopyN(gsv, &stateful, &c, 4, buf, sizeof buf), 0);
    EXPECT_EQ(std::memcmp(buf, "\x0E\x81\x82\x83\x84", 5), 0);
    // The rest of the buffer is zeroed, not just the one byte after the text.
    for (size_t i = 5; i < sizeof buf; i++)
        EXPECT_EQ(buf[i], 0) << i;

    // too small for the shift code, the bytes and a NUL: refused untouched
    std::memset(buf, 'z', sizeof buf);
    // One shift code, four bytes and a NUL need 6. The later size of 3 cannot hold even the four
    // bytes.
    EXPECT_EQ(CS_cursorCopyN(gsv, &stateful, &c, 4, buf, 5), TS_FAIL);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(CS_cursorCopyN(gsv, &stateful, &c, 4, buf, 3), TS_FAIL);
}


TEST_F(Cursor, CopyAndDupOfRanges)
{
    const char* text = "one two three";
    CharCursor from, to, other;
    CS_cursorOpen(gsv, nullptr, &from, text, 0);
    CS_cursorOpen(gsv, nullptr, &to, text, 0);
    CS_cursorOpen(gsv, nullptr, &other, "one two three", 0);
    // The end position is excluded: 4 to 7 covers three bytes, which with the NUL exactly fill the
    // buffer of 4.
    from.position = 4;
    to.position = 7;
    char buf[4];
    EXPECT_EQ(CS_cursorCopyRange(gsv, nullptr, &from, &to, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "two");
    EXPECT_EQ(CS_cursorCopyRange(gsv, nullptr, &from, &to, buf, 3), TS_FAIL);   // no room for the NUL
    char* dup = nullptr;
    ASSERT_EQ(CS_cursorDupRange(gsv, nullptr, &from, &to, &dup), 0);
    EXPECT_STREQ(dup, "two");
    // The duplicate belongs to the caller and comes from the context's heap0. It is freed here
    // because the next call overwrites the pointer.
    HEAP_free_huge(gsv, gsv->heap0, dup);
    EXPECT_EQ(CS_cursorDupRange(gsv, nullptr, &from, &other, &dup), TS_FAIL);   // another text
    EXPECT_EQ(dup, nullptr);
    // A range whose end lies before its start is refused.
    EXPECT_EQ(CS_cursorCopyRange(gsv, nullptr, &to, &from, buf, sizeof buf), TS_FAIL);
}


TEST_F(Cursor, BufAppendWritesAtThePosition)
{
    char buf[16] = "abcdef";
    CharCursor c;
    CS_cursorOpen(gsv, &stateful, &c, buf, 1);
    // Writing starts at this offset and replaces what was there: the shift-in, X, Y and the NUL
    // take offsets 2 to 5.
    c.position = 2;
    EXPECT_EQ(CS_bufAppend(0, &stateful, &c, "XY", 3), 0);
    EXPECT_STREQ(buf, "ab\x0FXY");                      // shift-in first, cursor not moved
    EXPECT_EQ(c.position, 2u);
    EXPECT_EQ(CS_bufAppend(0, &twoByte, &c, "XY", 3), TS_FAIL);
}


namespace {
int16_t isLetter(GSV*, uint32_t code, void*) { return code >= 'a' && code <= 'z'; }
}


TEST_F(Cursor, ScanWhileStopsOnTheRefusedCharacter)
{
    CharCursor c, end;
    const char* text = "abc1def";
    CS_cursorOpen(gsv, nullptr, &c, text, 0);
    // The return value is the code that was refused, and the cursor stays on it.
    EXPECT_EQ(CS_scanWhile(gsv, &c, nullptr, isLetter, nullptr), (uint32_t)'1');
    EXPECT_EQ(c.position, 3u);
    end = c;
    // The end is a copy of the cursor, so both refer to the same text. The scan stops before the
    // 'f' at offset 6 although it is a letter, and 0 says that no character was refused.
    end.position = 6;
    c.position = 4;
    EXPECT_EQ(CS_scanWhile(gsv, &c, &end, isLetter, nullptr), 0u);
    EXPECT_EQ(c.position, 6u);
}


TEST_F(Cursor, SpaceAndSetClasses)
{
    EXPECT_EQ(CS_isSpace(gsv, ' '), 1);
    EXPECT_EQ(CS_isSpace(gsv, 'a'), 0);
    // Code 0 counts as not a space, so a loop driven by this test alone would not stop at the end
    // of a text.
    EXPECT_EQ(CS_isNotSpace(gsv, 0), 1);
    EXPECT_EQ(CS_isNotSpace(gsv, '\t'), 0);
    EXPECT_EQ(CS_inSet(gsv, 'b', "abc"), 1);
    EXPECT_EQ(CS_inSet(gsv, 'x', "abc"), 0);
}
