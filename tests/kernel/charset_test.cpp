// Character-set access: built-in behaviour without a set or slot, and
// filled slots called through the gate with their failures reported.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cmap.h"
#include "kernel/cursor.h"
#include "kernel/heap.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

// A driver whose entries count their calls and fail on demand.
struct Driver {
    // Raised by status(), which every entry returns through, so a count of 0 proves that no slot
    // was entered at all.
    int  calls;
    bool fail;
    int32_t  length;       // what "strlen"/"charlen" report
    uint16_t factor;       // what "MapExpFactor" reports
    const char* seenInput; // the input "MapString" received
    char seenCopy[32];
    uintptr_t seenWord;
};
Driver g_drv;

// The entries write their output before they come here, so a failing entry still leaves a
// plausible value behind. That lets the tests see that a wrapper drops the value as well as
// reporting the failure.
int32_t status() { g_drv.calls++; return g_drv.fail ? -2 : 0; }

// Entries receive their arguments as machine words and cast the pointers back themselves, so the
// cast has to match what the wrapper passes for that slot; no compiler check covers it.
int32_t drvLength(uintptr_t, uintptr_t, uintptr_t out)
{
    *reinterpret_cast<int32_t*>(out) = g_drv.length;
    return status();
}
int32_t drvCopy(uintptr_t, uintptr_t dst, uintptr_t src)
{
    std::strcpy(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(src));
    return status();
}
int32_t drvCopyN(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return status(); }
// Answers text + 1 whatever code is sought: for "abc" that is "bc" even when 'q' is asked for, a
// result the built-in search could not give.
int32_t drvFind(uintptr_t, uintptr_t text, uintptr_t, uintptr_t found)
{
    *reinterpret_cast<const char**>(found) = reinterpret_cast<const char*>(text) + 1;
    return status();
}
int32_t drvFactor(uintptr_t, uintptr_t, uintptr_t out)
{
    *reinterpret_cast<uint16_t*>(out) = g_drv.factor;
    return status();
}
int32_t drvMapString(uintptr_t, uintptr_t args, uintptr_t)
{
    const MapConvArgs* a = reinterpret_cast<const MapConvArgs*>(args);
    // The address tells whether the caller's text or a copy was passed; the characters are saved
    // too, because a copy need not outlive this call.
    g_drv.seenInput = a->input;
    // At most 31 bytes are copied, and the last byte keeps the zero that SetUp put there, so
    // seenCopy is terminated.
    std::strncpy(g_drv.seenCopy, a->input, sizeof g_drv.seenCopy - 1);
    return status();
}
int32_t drvWord(uintptr_t, uintptr_t word)
{
    g_drv.seenWord = word;
    return status();
}
// Hands out the address of g_drv as the instance, a value the test can recognise when the destroy
// entry is given it back.
int32_t drvInit(uintptr_t, uintptr_t slot)
{
    *reinterpret_cast<void**>(slot) = &g_drv;
    return status();
}


class CharSetAccess : public ::testing::Test {
protected:
    GSV*    gsv = nullptr;
    CharSet cs;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_plainSet(gsv, &cs, CS_TYPE_SINGLE);
        // g_drv is shared by all tests of the process; without this a call count or a set fail
        // flag would carry over into the next test.
        std::memset(&g_drv, 0, sizeof g_drv);
    }
    void TearDown() override { TEST_contextFree(gsv); }
};

}  // namespace


TEST_F(CharSetAccess, WithoutSetOrSlotTheRuntimeFunctionsApply)
{
    char buf[16];
    // The cast gives both list elements the type CharSet*; a bare nullptr beside &cs would leave
    // the loop without a single element type.
    for (CharSet* set : {static_cast<CharSet*>(nullptr), &cs}) {
        EXPECT_EQ(CS_strlen(set, "hello"), 5);
        // The next three calls build on one buffer: "abc", then "abcde", then two characters of
        // "xyz" to make "abcdexy". The second pass starts afresh because this copy overwrites the
        // text.
        EXPECT_STREQ(CS_strcpy(set, buf, "abc"), "abc");
        EXPECT_STREQ(CS_strcat(set, buf, "de"), "abcde");
        EXPECT_STREQ(CS_strncat(set, buf, "xyz", 2), "abcdexy");
        EXPECT_STREQ(CS_strrchr(set, "abcabc", 'b'), "bc");
        EXPECT_EQ(CS_charlen(set, "four"), 4);
    }
}


// Without an entry only the low byte of the code is searched for.
TEST_F(CharSetAccess, StrchrWithoutEntryUsesTheLowByte)
{
    const char* text = "xyAz";
    // 0x141 cut to its low byte is 0x41, 'A', at index 2; 0x17A below becomes 0x7A, 'z', at index
    // 3.
    EXPECT_EQ(CS_strchr(&cs, text, 0x141), text + 2);
    EXPECT_EQ(CS_strrchr(nullptr, text, 0x17A), text + 3);
    EXPECT_EQ(CS_strchr(&cs, text, 'q'), nullptr);
}


TEST_F(CharSetAccess, ZeroLengthCopiesDoNothing)
{
    // The four characters fill the array and leave no terminator, so an append that first looked
    // for the end of the text would run past it. For the same reason the check below compares
    // bytes and not strings.
    char buf[4] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(CS_strncpy(&cs, buf, "abc", 0), buf);
    EXPECT_EQ(CS_strncat(&cs, buf, "abc", 0), buf);
    // no byte n-1 to look at: nothing is read or written
    EXPECT_EQ(CS_charncpy(&cs, buf, "abc", 0), 0);
    EXPECT_EQ(std::memcmp(buf, "keep", 4), 0);
}


TEST_F(CharSetAccess, CharncpyFallbackCountsLikeStrncpy)
{
    char buf[8];
    // The filler shows how far a copy reaches: after three characters of "abcdef" the fourth byte
    // must still be 'z', which proves that no terminator was added.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(CS_charncpy(nullptr, buf, "abcdef", 3), 3);   // unterminated, n
    EXPECT_EQ(std::memcmp(buf, "abcz", 4), 0);
    EXPECT_EQ(CS_charncpy(nullptr, buf, "ab", 5), 2);       // its length
    EXPECT_STREQ(buf, "ab");
}


TEST_F(CharSetAccess, EqualityNeverConsultsItsSlots)
{
    // Any entry would do here, since the test rests on the call count staying 0.
    FIX_fillSlot(&cs, CS_SLOT_STREQ, FIX_entry(drvLength));
    FIX_fillSlot(&cs, CS_SLOT_STRNEQ, FIX_entry(drvLength));
    EXPECT_EQ(CS_streq(&cs, "abc", "abc"), 1);
    EXPECT_EQ(CS_streq(&cs, "abc", "abd"), 0);
    EXPECT_EQ(CS_streq(&cs, nullptr, "abc"), 0);
    EXPECT_EQ(CS_strneq(&cs, "abcX", "abcY", 3), 1);
    EXPECT_EQ(CS_strneq(&cs, "abcX", "abcY", 0), 0);   // 0 compares whole texts
    EXPECT_EQ(CS_strneq(&cs, "abc", "abc", 0), 1);
    EXPECT_EQ(g_drv.calls, 0);
}


TEST_F(CharSetAccess, FilledSlotsAreCalledAndTheirFailuresReported)
{
    FIX_fillSlot(&cs, CS_SLOT_STRLEN, FIX_entry(drvLength));
    FIX_fillSlot(&cs, CS_SLOT_CHARLEN, FIX_entry(drvLength));
    FIX_fillSlot(&cs, CS_SLOT_STRCPY, FIX_entry(drvCopy));
    FIX_fillSlot(&cs, CS_SLOT_STRNCPY, FIX_entry(drvCopyN));
    FIX_fillSlot(&cs, CS_SLOT_STRCHR, FIX_entry(drvFind));
    FIX_fillSlot(&cs, CS_SLOT_CHARNCPY, FIX_entry(drvCopyN));
    char buf[8] = "";
    // No text used below is 42 long, so this answer can only have come from the entry.
    g_drv.length = 42;

    EXPECT_EQ(CS_strlen(&cs, "x"), 42);
    EXPECT_EQ(CS_charlen(&cs, "x"), 42);
    EXPECT_EQ(CS_strcpy(&cs, buf, "ab"), buf);
    // drvCopyN touches no buffer and returns only a status, so the pointer handed back is the
    // wrapper's own doing.
    EXPECT_EQ(CS_strncpy(&cs, buf, "ab", 2), buf);
    EXPECT_STREQ(CS_strchr(&cs, "abc", 'q'), "bc");   // whatever the entry found
    EXPECT_EQ(CS_charncpy(&cs, buf, "ab", 2), 0);
    EXPECT_EQ(g_drv.calls, 6);

    // From here each function reports the same failure in the terms of its own result: a length
    // becomes 0, a pointer null, and CS_charncpy gives TS_FAIL.
    g_drv.fail = true;
    EXPECT_EQ(CS_strlen(&cs, "x"), 0);                // not a length
    EXPECT_EQ(CS_charlen(&cs, "x"), 0);
    EXPECT_EQ(CS_strcpy(&cs, buf, "ab"), nullptr);
    EXPECT_EQ(CS_strncpy(&cs, buf, "ab", 2), nullptr);
    EXPECT_EQ(CS_strchr(&cs, "abc", 'a'), nullptr);
    EXPECT_EQ(CS_charncpy(&cs, buf, "ab", 2), TS_FAIL); // its status
}


// Unlike the string functions, these calls have nothing built in to fall back on, so an empty slot
// is an error, and so is a missing set. The expansion factor, tested next, is the exception with a
// default.
TEST_F(CharSetAccess, EmptyMappingSlotsAreNotAvailable)
{
    void* p = nullptr;
    MapConvArgs args{};
    MapConvResult res{};
    EXPECT_EQ(CS_mappingNew(&cs, "850", &p), TS_FAIL);
    EXPECT_EQ(CS_mapInit(&cs, p, &p), TS_FAIL);
    EXPECT_EQ(CS_mapString(&cs, &args, &res), TS_FAIL);
    EXPECT_EQ(CS_mapStringFree(&cs, nullptr), TS_FAIL);
    EXPECT_EQ(CS_mapFree(&cs, nullptr), TS_FAIL);
    EXPECT_EQ(CS_mappingDestroy(&cs, nullptr), TS_FAIL);
    EXPECT_EQ(CS_mappingNew(nullptr, "850", &p), TS_FAIL);
}


TEST_F(CharSetAccess, ExpansionFactorDefaultsAndFloor)
{
    uint16_t factor = 0;
    EXPECT_EQ(CS_mapExpFactor(&cs, nullptr, &factor), 0);
    EXPECT_EQ(factor, 2);
    FIX_fillSlot(&cs, CS_SLOT_MAPEXPFACTOR, FIX_entry(drvFactor));
    // An entry's answer of 0 is raised to 1, while 3 further down passes unchanged; the 2 seen
    // above is used only when the slot is empty.
    g_drv.factor = 0;
    EXPECT_EQ(CS_mapExpFactor(&cs, nullptr, &factor), 0);
    EXPECT_EQ(factor, 1);
    g_drv.factor = 3;
    EXPECT_EQ(CS_mapExpFactor(&cs, nullptr, &factor), 0);
    EXPECT_EQ(factor, 3);
}


// Drivers before version 17 get a NUL-terminated copy of an input that
// is not terminated at its length; later ones the input itself.
TEST_F(CharSetAccess, MapStringTerminatesInputForOlderDrivers)
{
    CharSetBinding binding{};
    FIX_fillSlot(&cs, CS_SLOT_MAPSTRING, FIX_entry(drvMapString));
    // The version is taken from the slot's binding at each call, so the test switches behaviour by
    // changing binding.apiVersion alone, without filling the slot again.
    cs.slot[CS_SLOT_MAPSTRING].binding = &binding;
    const char text[] = "abcdef";
    MapConvArgs args{};
    args.input = text;
    // text[3] is 'd', not a terminator, so a version 16 driver has to be given a separate "abc".
    // With length 6, used at the end, text[6] is the literal's own zero and no copy is needed.
    args.length = 3;
    MapConvResult res{};

    binding.apiVersion = 16;
    EXPECT_EQ(CS_mapString(&cs, &args, &res), 0);
    EXPECT_NE(g_drv.seenInput, text);
    EXPECT_STREQ(g_drv.seenCopy, "abc");
    EXPECT_EQ(args.input, text);   // the caller's record is left alone

    binding.apiVersion = 17;
    EXPECT_EQ(CS_mapString(&cs, &args, &res), 0);
    EXPECT_EQ(g_drv.seenInput, text);

    binding.apiVersion = 16;       // terminated at its length: as it is
    args.length = 6;
    EXPECT_EQ(CS_mapString(&cs, &args, &res), 0);
    EXPECT_EQ(g_drv.seenInput, text);
}


TEST_F(CharSetAccess, BindingInitAndDestroy)
{
    CharSetBinding binding{};
    EXPECT_EQ(CS_callInit(&cs, &binding), 0);        // no entry
    EXPECT_EQ(CS_callInit(nullptr, &binding), 0);
    // Init is given the place of the instance and fills it; destroy is given the instance itself.
    // The same address must therefore come out of the first call and arrive in the second.
    binding.init.entry = FIX_entry(drvInit);
    binding.destroy.entry = FIX_entry(drvWord);
    EXPECT_EQ(CS_callInit(&cs, &binding), 0);
    EXPECT_EQ(binding.instance, &g_drv);
    EXPECT_EQ(CS_callDestroy(&cs, &binding), 0);
    EXPECT_EQ(g_drv.seenWord, reinterpret_cast<uintptr_t>(&g_drv));
    g_drv.fail = true;
    EXPECT_EQ(CS_callDestroy(&cs, &binding), TS_FAIL);
}


TEST_F(CharSetAccess, CharBytesByType)
{
    CharSet multi, two, four;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    FIX_plainSet(gsv, &two, CS_TYPE_TWOBYTE);
    FIX_plainSet(gsv, &four, CS_TYPE_FOURBYTE);
    // Only the multi-byte type looks at the code, counting from the low end: 0x8141 has two
    // non-zero bytes, while 0x410041 stops at its second byte and gives 1. The two- and four-byte
    // types answer their fixed width even for 0x41, and a null set counts as single-byte.
    EXPECT_EQ(CS_charBytes(&multi, 0x41), 1);
    EXPECT_EQ(CS_charBytes(&multi, 0x8141), 2);
    EXPECT_EQ(CS_charBytes(&multi, 0x410041), 1);     // counting stops at a zero byte
    EXPECT_EQ(CS_charBytes(&multi, 0x81828384), 4);
    EXPECT_EQ(CS_charBytes(&two, 0x41), 2);
    EXPECT_EQ(CS_charBytes(&four, 0x41), 4);
    EXPECT_EQ(CS_charBytes(&cs, 0x8141), 1);
    EXPECT_EQ(CS_charBytes(nullptr, 0x8141), 1);
}


TEST(PutCode, WritesNonZeroBytesMostSignificantFirst)
{
    // The expected texts are split as "\x81" "A" because A, B and C are hexadecimal digits and
    // would otherwise be read as part of the escape.
    struct Case {
        uint32_t    code;
        const char* bytes;
    } cases[] = {
        {0, ""},
        {0x41, "A"},
        {0x4100, "A"},          // a zero low byte is not written
        {0x8141, "\x81" "A"},
        {0x414243, "ABC"},
        {0x81414243, "\x81" "ABC"},
    };
    for (const Case& c : cases) {
        char buf[8];
        std::memset(buf, 'z', sizeof buf);
        char* end = CS_putCode(buf, c.code);
        EXPECT_STREQ(buf, c.bytes) << std::hex << c.code;
        // The returned pointer stands on the terminator, so a further code can be written from
        // there; for code 0 it is the start of the buffer.
        EXPECT_EQ(end, buf + std::strlen(c.bytes));
    }
}
