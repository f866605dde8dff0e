// The META filter through its driver table, linked in and loaded from the
// shared object alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/charset.h"
#include "kernel/vos.h"
#include "module/sieve.h"
#include "support/cs_fixture.h"
#include "support/sieve_harness.h"
#include "support/vos_fault.h"

namespace {

class SieveTest : public ::testing::TestWithParam<ModuleFrom> {
protected:
    void SetUp() override { SIEVE_harnessOpen(&h, GetParam()); }
    void TearDown() override { SIEVE_harnessClose(&h); }

    void reopen(const char* setName)
    {
        SIEVE_harnessClose(&h);
        SIEVE_harnessOpen(&h, GetParam(), setName);
    }

    SieveHarness h;
};

std::string ModuleName(const ::testing::TestParamInfo<ModuleFrom>& info)
{
    return info.param == ModuleFrom::Linked ? "Linked" : "Loaded";
}

INSTANTIATE_TEST_SUITE_P(Module, SieveTest,
                         ::testing::Values(ModuleFrom::Linked, ModuleFrom::Loaded), ModuleName);


TEST_P(SieveTest, HandsOutTheFilterTableWithThreeEntries)
{
    ASSERT_STREQ(h.table[DRVR_TABLE_TYPE].text, "TstrIOFilter");
    const char* names[] = { "TstrNew", "TstrService", "TstrTokenFree" };
    const DriverTable* w = h.table + DRVR_TABLE_PAIRS;
    for (const char* name : names) {
        ASSERT_STREQ(w[0].text, name);
        EXPECT_NE(w[1].fn, nullptr);
        w += 2;
    }
    EXPECT_EQ(w[0].text, nullptr);
    EXPECT_EQ(h.entry[TSTR_ENTRY_INIT], nullptr);
    EXPECT_EQ(h.entry[TSTR_ENTRY_TOKGET], nullptr);
    EXPECT_EQ(h.entry[TSTR_ENTRY_FREE], nullptr);
    EXPECT_EQ(h.entry[TSTR_ENTRY_CAPABILITIES], nullptr);
    EXPECT_EQ(SIEVE_harnessTokenFree(&h, nullptr), 0);
}


struct FieldCase {
    const char* set;
    const char* markup;
    const char* name;    // NULL: no FIELD token
    const char* value;
};

const FieldCase fieldCases[] = {
    // the value's entities decode by the table of the host's set name
    { "850",  "<meta name=\"description\" content=\"Caf&eacute; &amp; Bar\">", "description", "Caf\x82 & Bar" },
    { "8859", "<meta name=\"description\" content=\"Caf&eacute; &amp; Bar\">", "description", "Caf\xE9 & Bar" },
    { "437",  "<meta name=\"description\" content=\"Caf&eacute; &amp; Bar\">", "description", "Caf\xE9 & Bar" },
    { "850",  "<meta name=a content=\"&copy;&reg;&AElig;&aelig;&yuml;\">", "a", "\xB8\xA9\x92\x91\x98" },
    { "8859", "<meta name=a content=\"&copy;&reg;&AElig;&aelig;&yuml;\">", "a", "\xA9\xAE\xC6\xE6\xFF" },
    { "850",  "<meta name=a content=\"&#233;&#0xE9;\">", "a", "\x82\x82" },
    // upper case, VALUE and unquoted values
    { "8859", "<META NAME=author VALUE=x>", "author", "x" },
    { "8859", "<meta name=a content=b>", "a", "b" },
    { "8859", "<Meta  Name = \"a b\"  Content = \"c d\" >", "a b", "c d" },
    // the first NAME and the first value win, in any order
    { "8859", "<meta content=a name=b content=c>", "b", "a" },
    { "8859", "<meta name=a name=b value=c content=d>", "a", "c" },
    // keywords are prefixes at the start of every word, inside quotes too
    { "8859", "<meta content=a content=\"x name=y\">", "y\"", "a" },
    { "8859", "<meta namespace name=a content=b>", "a", "b" },
    // a quote left open runs to the end of the text
    { "8859", "<meta name=a content=\"b c>", "a", "b c>" },
    // no FIELD without both, nor for other tags
    { "8859", "<meta name=\"n\">", nullptr, nullptr },
    { "8859", "<meta content=\"c\">", nullptr, nullptr },
    { "8859", "<meta name content=c>", nullptr, nullptr },
    { "8859", "<metadata name=a content=b>", nullptr, nullptr },
    { "8859", "<meta\tname=a content=b>", nullptr, nullptr },
    { "8859", "<meta\nname=a content=b>", nullptr, nullptr },
    { "8859", "<link name=a content=b>", nullptr, nullptr },
    // nbsp and shy are a blank and a '-' in both tables; names are case-exact
    { "850",  "<meta name=a content=\"x&nbsp;y&shy;z\">", "a", "x y-z" },
    { "8859", "<meta name=a content=\"x&nbsp;y&shy;z\">", "a", "x y-z" },
    { "8859", "<meta name=a content=\"x&NBSP;y\">", "a", "x&NBSP;y" },
    // the name is taken as written
    { "8859", "<meta name=\"a&amp;b\" content=x>", "a&amp;b", "x" },
    // references: terminators, numbers, unknown names, lone ampersands
    { "8859", "<meta name=a content=\"&amp x\">", "a", "& x" },
    { "8859", "<meta name=a content=\"&#65;&#0x41;&65;\">", "a", "AAA" },
    { "8859", "<meta name=a content=\"&#65 x\">", "a", "A x" },
    { "8859", "<meta name=a content=\"&bogus; & b\">", "a", "&bogus; & b" },
    { "8859", "<meta name=a content=\"x&amp\">", "a", "x&" },
    { "8859", "<meta name=a content=\"x&\">", "a", "x&" },
    { "8859", "<meta name=a content=\"&#; &#x41; &copy\">", "a", "&#; &#x41; \xA9" },
    { "8859", "<meta name=a content=\"&eacute,&amp&lt;\">", "a", "\xE9,&&lt;" },
    // a code the set cannot hold stays as written
    { "8859", "<meta name=a content=\"&#321;&#8212;&#0x2014;\">", "a", "&#321;&#8212;&#0x2014;" },
    { "850",  "<meta name=a content=\"&#321;x\">", "a", "&#321;x" },
    { "8859", "<meta name=a content=\"&#99999999999999999999;\">", "a", "&#99999999999999999999;" },
    { "8859", "<meta name=a content=\"&#0;\">", "a", "&#0;" },
};

TEST_P(SieveTest, MetaTagsGiveFieldTokens)
{
    for (const FieldCase& c : fieldCases) {
        SCOPED_TRACE(std::string(c.set) + ": " + c.markup);
        reopen(c.set);
        std::string name, value;
        bool found = SIEVE_harnessField(&h, c.markup, &name, &value);
        ASSERT_EQ(found, c.name != nullptr);
        if (found) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(value, c.value);
        }
        // the markup token itself always passes, last before the END
        ASSERT_GE(h.out.size(), 2u);
        EXPECT_EQ(h.out[h.out.size() - 2], h.upstream[0]);
    }
}


TEST_P(SieveTest, OnlyMarkupTokensWithATextAreTags)
{
    SIEVE_harnessChunk(&h, "<meta name=a content=b>");
    TstrToken* bare = SIEVE_harnessMarkup(&h, "<meta name=a content=b>");
    std::free(bare->text);
    bare->text = nullptr;
    ASSERT_EQ(SIEVE_harnessService(&h), 0);
    ASSERT_EQ(h.out.size(), 3u);
    EXPECT_EQ(h.out[0], h.upstream[0]);
    EXPECT_EQ(h.out[1], bare);
    EXPECT_EQ(h.out[2]->type, TSTR_TOK_END);
}


TEST_P(SieveTest, FieldTokenIsMadeAsTheHostExpects)
{
    TstrToken* markup = SIEVE_harnessMarkup(&h, "<meta name=k content=v>");
    ASSERT_EQ(SIEVE_harnessService(&h), 0);
    ASSERT_EQ(h.out.size(), 3u);
    const TstrToken* f = h.out[0];
    EXPECT_EQ(f->owner, h.params.host);
    EXPECT_EQ(f->sampleGuard, 0u);
    EXPECT_EQ(f->flags, TSTR_FLAG_FIELD);
    EXPECT_EQ(f->text, nullptr);
    EXPECT_EQ(f->length, 0);
    EXPECT_EQ(f->type, TSTR_TOK_FIELD);
    EXPECT_EQ(f->word[1], 0u);
    EXPECT_EQ(f->word[TSTR_FIELD_LENGTH], 0u);
    EXPECT_EQ(h.out[1], markup);
    const TstrToken* end = h.out[2];
    EXPECT_EQ(end->owner, h.params.host);
    EXPECT_EQ(end->type, TSTR_TOK_END);
    EXPECT_EQ(end->text, nullptr);
    EXPECT_EQ(end->flags, 0);
}


TEST_P(SieveTest, ReadsFiveTokensACallAndEndsWithItsOwnEnd)
{
    for (int i = 0; i < 6; i++)
        SIEVE_harnessMarkup(&h, "<meta name=n" + std::to_string(i) + " content=v>");
    ASSERT_EQ(SIEVE_harnessService(&h), 0);
    EXPECT_EQ(h.reads, 5);
    ASSERT_EQ(h.out.size(), 10u);  // the fields do not count toward the five
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(h.out[2 * i]->type, TSTR_TOK_FIELD);
        EXPECT_STREQ(reinterpret_cast<const char*>(h.out[2 * i]->word[TSTR_FIELD_NAME]), ("n" + std::to_string(i)).c_str());
        EXPECT_EQ(h.out[2 * i + 1], h.upstream[i]);
    }
    SIEVE_harnessDrain(&h);

    ASSERT_EQ(SIEVE_harnessService(&h), 0);
    EXPECT_EQ(h.reads, 2);
    ASSERT_EQ(h.out.size(), 3u);
    EXPECT_EQ(h.out[1], h.upstream[5]);
    EXPECT_EQ(h.out[2]->type, TSTR_TOK_END);
    EXPECT_EQ(h.out[2]->owner, h.params.host);
}


TEST_P(SieveTest, EndTokenFromUpstreamEndsTheCall)
{
    SIEVE_harnessChunk(&h, "text");
    TstrToken* end = SIEVE_harnessChunk(&h, "");
    end->type = TSTR_TOK_END;
    SIEVE_harnessChunk(&h, "after");
    ASSERT_EQ(SIEVE_harnessService(&h), 0);
    EXPECT_EQ(h.reads, 2);
    ASSERT_EQ(h.out.size(), 2u);
    EXPECT_EQ(h.out[1], end);
}


TEST_P(SieveTest, ReadFailureBelowMinusOneIsTheResult)
{
    SIEVE_harnessChunk(&h, "a");
    SIEVE_harnessMarkup(&h, "<meta name=a content=b>");
    h.failAt = 2;
    h.failStatus = -7;
    EXPECT_EQ(SIEVE_harnessService(&h), -7);
    EXPECT_EQ(h.out.size(), 3u);  // what was read before is on its way
    EXPECT_EQ(h.reads, 3);
}


TEST_P(SieveTest, LongValuesAndNamesAreKeptWhole)
{
    std::string big(70000, 'x');
    big[65536] = 'y';
    std::string name, value;
    ASSERT_TRUE(SIEVE_harnessField(&h, "<meta name=" + big + " content=\"" + big + "\">", &name, &value));
    EXPECT_EQ(name, big);
    EXPECT_EQ(value, big);
}


TEST_P(SieveTest, MarkupIsReadOnlyWithinItsLength)
{
    // the harness's texts have no NUL after them; a short length hides
    // the rest of the tag
    TstrToken* t = SIEVE_harnessMarkup(&h, "<meta name=a content=b>");
    t->length = 12;
    TstrToken* u = SIEVE_harnessMarkup(&h, "<meta name=a content=b>");
    u->length = 5;
    ASSERT_EQ(SIEVE_harnessService(&h), 0);
    ASSERT_EQ(h.out.size(), 3u);
    EXPECT_EQ(h.out[0], t);
    EXPECT_EQ(h.out[1], u);
}


TEST_P(SieveTest, RefusedPutsReleaseTheirTokens)
{
    // a refused FIELD is freed by the module, the markup still passes and
    // the call fails: the document lost a field
    SIEVE_harnessMarkup(&h, "<meta name=a content=b>");
    SIEVE_harnessChunk(&h, "after");
    h.refuseAt = 0;
    EXPECT_EQ(SIEVE_harnessService(&h), TS_FAIL);
    ASSERT_EQ(h.out.size(), 1u);
    EXPECT_EQ(h.out[0], h.upstream[0]);
    SIEVE_harnessDrain(&h);
    ASSERT_EQ(SIEVE_harnessService(&h), 0);   // the rest of the document still reads
    ASSERT_EQ(h.out.size(), 2u);
    EXPECT_EQ(h.out[0], h.upstream[1]);
    SIEVE_harnessDrain(&h);

    // a refused upstream token goes back through the free callback and
    // the call fails
    TstrToken* chunk = SIEVE_harnessChunk(&h, "x");
    h.refuseAt = h.puts;
    EXPECT_EQ(SIEVE_harnessService(&h), TS_FAIL);
    ASSERT_EQ(h.freed.size(), 1u);
    EXPECT_EQ(h.freed[0], chunk);
    EXPECT_TRUE(h.out.empty());
}


// The platform heap of a loaded module is its own; faults are injected
// into the linked-in copy.
class SieveLinkedTest : public ::testing::Test {
protected:
    void SetUp() override { SIEVE_harnessOpen(&h, ModuleFrom::Linked); }
    void TearDown() override
    {
        VOSFAULT_disarm();
        SIEVE_harnessClose(&h);
    }
    SieveHarness h;
};


TEST_F(SieveLinkedTest, NoMemoryForTheEndTokenFails)
{
    SIEVE_harnessChunk(&h, "a");
    VosFaultScope fault(0);
    EXPECT_EQ(SIEVE_harnessService(&h), TS_FAIL);
    ASSERT_EQ(h.out.size(), 1u);
    EXPECT_EQ(h.out[0], h.upstream[0]);
}


// Running out of memory anywhere in a tag passes the markup on and fails
// the call, so the host does not take the document as done.
TEST_F(SieveLinkedTest, NoMemoryAnywhereInATagFailsTheCall)
{
    const std::string tag = "<meta name=\"n\" content=\"Caf&eacute; &#65; &amp;\">";
    // count the allocations a whole tag takes, then fail each in turn
    SIEVE_harnessMarkup(&h, tag);
    VOSFAULT_arm(1 << 30);
    ASSERT_EQ(SIEVE_harnessService(&h), 0);
    int32_t calls = VOSFAULT_calls() - 1;  // the END token
    VOSFAULT_disarm();
    ASSERT_GT(calls, 3);
    for (int32_t k = 0; k < calls; k++) {
        SCOPED_TRACE(k);
        SIEVE_harnessClose(&h);
        SIEVE_harnessOpen(&h, ModuleFrom::Linked);
        SIEVE_harnessMarkup(&h, tag);
        {
            VosFaultScope fault(k);
            ASSERT_EQ(SIEVE_harnessService(&h), TS_FAIL);
        }
        ASSERT_EQ(h.out.size(), 1u);
        EXPECT_EQ(h.out[0], h.upstream[0]);
    }
}


TEST_F(SieveLinkedTest, MultibyteSetWritesWideCharacters)
{
    h.charSet.type = CS_TYPE_MULTI;
    h.charSet.maxBytes = 2;
    std::string name, value;
    ASSERT_TRUE(SIEVE_harnessField(&h, "<meta name=a content=\"x&#0x8140;y&#0x818283;&eacute;\">", &name, &value));
    EXPECT_EQ(value, "x\x81\x40y&#0x818283;\xE9");
}


// Under a set with shift codes the decoder writes what the built-in
// character append gives on the whole text.
TEST_F(SieveLinkedTest, ShiftCodesAreWrittenAsTheBuiltInAppendWrites)
{
    FIX_statefulSet(&h.gsv, &h.charSet);
    h.charSet.name = const_cast<char*>("jis");
    const uint32_t codes[] = { 'a', 0x8140, 0x8141, 'b', 0x8142, 'c', 'd' };
    char want[64] = "";
    for (uint32_t c : codes)
        CS_charcat(&h.charSet, want, c);
    char* decoded = nullptr;
    ASSERT_EQ(SIEVE_decodeEntities(&h.gsv, "jis", "a&#0x8140;&#0x8141;b&#0x8142;cd", &decoded), 0);
    EXPECT_STREQ(decoded, want);
    EXPECT_EQ(std::string(decoded), "a\x0E\x81\x40\x81\x41\x0F" "b\x0E\x81\x42\x0F" "cd");
    VOS_free(decoded);
}


// An append starts from the kept length and state: the text already held
// is not walked again (which made long values cost their length squared).
TEST_F(SieveLinkedTest, AppendsDoNotWalkTheTextHeld)
{
    FIX_statefulSet(&h.gsv, &h.charSet);
    SieveBuf* buf = SIEVE_bufNew(&h.gsv, 0);
    ASSERT_NE(buf, nullptr);
    buf = SIEVE_bufAppendChar(&h.gsv, buf, 'a');
    ASSERT_NE(buf, nullptr);
    // a walk from the start would now read a shift code and write one back
    SIEVE_bufText(buf)[0] = (char)FIX_SHIFT_OUT;
    buf = SIEVE_bufAppendChar(&h.gsv, buf, 'b');
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(SIEVE_bufText(buf), "\x0E" "b");
    EXPECT_EQ(buf->length, 2);
    buf = SIEVE_bufAppendChar(&h.gsv, buf, 0x8140);
    buf = SIEVE_bufAppendBytes(&h.gsv, buf, "\x0F", 1);   // a shift code among raw bytes is followed
    buf = SIEVE_bufAppendChar(&h.gsv, buf, 'c');
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(SIEVE_bufText(buf), "\x0E" "b\x0E\x81\x40\x0F" "c");
    EXPECT_EQ(buf->length, 7);
    EXPECT_EQ(buf->shifted, 0);
    VOS_free(buf);
}


// The first-bytes test ahead of the case-blind compare answers as the
// compare alone would: every pair of first bytes, with tails that match
// "<meta " and tails that do not, and texts too short to hold it.
TEST(SieveMetaTest, FirstBytesAnswerAsTheCompare)
{
    const char* tails[] = {"eta ", "ETA ", "eta\t", "etal", "et"};
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            for (const char* tail : tails) {
                std::string text = {(char)a, (char)b};
                text += tail;
                int32_t len = (int32_t)text.size();
                bool slow = len >= 6 && SIEVE_strnicmp(text.c_str(), "<meta ", 6) == 0;
                ASSERT_EQ(SIEVE_isMetaText(text.c_str(), len), slow) << a << " " << b << tail;
            }
    EXPECT_TRUE(SIEVE_isMetaText("<MeTa x", 6));
    EXPECT_FALSE(SIEVE_isMetaText("<meta ", 5));
    EXPECT_FALSE(SIEVE_isMetaText(nullptr, 6));
}


TEST(SieveEntryPoints, TableAndHookAsTheLoaderWouldSeeThem)
{
    const SieveEntryPoint* e = SIEVE_entryPoints();
    EXPECT_STREQ(e[0].name, "tagsieve");
    EXPECT_EQ(e[0].entry, &tagsieve);
    EXPECT_EQ(e[1].name, nullptr);
    EXPECT_EQ(e[1].entry, nullptr);
    EXPECT_EQ(SIEVE_libraryHook(nullptr, 1, nullptr), 1);
}

}  // namespace
