// Zone-filter support: buffers, text operations, entities, attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/cs_builtin.h"
#include "support/fault_alloc.h"
#include "streams/tqueue.h"
#include "streams/zone.h"
#include "tests/streams/zone_fixture.h"

namespace {

using ZoneTextTest = ZoneTest;

// Checks the zone filters' support routines, from growing text buffers through quote, blank and
// header handling to entity decoding and attribute lists. Most tests run small tables of inputs
// and expected results on the shared ZoneTest fixture. A test that installs a character set of its
// own puts cs back before that set goes out of scope. Entities are decoded by walking a table and
// through an index built from it, and both ways must give the same text and the same queued
// tokens. Memory shortage is simulated only around the calls under test.
TEST_F(ZoneTextTest, GrowsAppendsAndDrops)
{
    // A size of 0 asks for the default capacity, not for an empty block.
    ZoneText* b = ZTXT_new(gsv, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 4096);
    EXPECT_EQ(b->length, 0);
    std::string big(5000, 'x');
    // The result is assigned back at every step, because growing can move the buffer and leave the
    // old pointer stale.
    b = ZTXT_appendText(gsv, b, big.c_str());
    EXPECT_EQ(b->length, 5000);
    EXPECT_EQ(b->capacity, 10000);  // twice what was needed
    b = ZTXT_appendBytes(gsv, b, "ab\0c", 4);  // bytes as they are
    EXPECT_EQ(b->length, 5004);
    EXPECT_EQ(b->text[b->length], '\0');
    // Takes the 5000 x's off the front; the four bytes appended after them move up to the start.
    ZTXT_dropHead(gsv, b, 5000);
    EXPECT_EQ(b->length, 4);
    // Five bytes are compared, the four of the text and its terminator. A string comparison would
    // stop at the NUL inside and never see the 'c'.
    EXPECT_EQ(std::memcmp(b->text, "ab\0c", 5), 0);
    b = ZTXT_setBytes(gsv, b, "hello", 3);
    EXPECT_STREQ(b->text, "hel");
    b = ZTXT_appendChar(gsv, b, 0x141);  // a single-byte set keeps the low byte
    EXPECT_STREQ(b->text, "helA");
    ZoneText* o = ZTXT_new(gsv, 16);
    o = ZTXT_setText(gsv, o, "0123456789");
    // The two numbers are a start and an end that is left out: 2 and 5 take the characters at 2, 3
    // and 4.
    b = ZTXT_appendRange(gsv, b, o, 2, 5);
    EXPECT_STREQ(b->text, "helA234");
    b = ZTXT_copy(gsv, b, o);
    EXPECT_STREQ(b->text, "0123456789");
    // The duplicate is a plain heap block apart from the buffer, and the caller frees it.
    char* d = ZTXT_dup(gsv, b);
    EXPECT_STREQ(d, "0123456789");
    HEAP_free_huge(gsv, gsv->heap0, d);
    b = ZTXT_reserve(gsv, b, 30000);
    EXPECT_EQ(b->capacity, 60000);
    // Shrinking a large buffer throws its text away along with the extra room, so it belongs where
    // the contents are no longer needed.
    b = ZTXT_shrink(gsv, b);
    EXPECT_EQ(b->capacity, 24576);
    EXPECT_EQ(b->length, 0);
    o = ZTXT_shrink(gsv, o);  // small buffers keep their text
    EXPECT_STREQ(o->text, "0123456789");
    ZTXT_free(gsv, b);
    ZTXT_free(gsv, o);
}


TEST_F(ZoneTextTest, AnAppendThatCannotGrowLeavesTheBufferAsItWas)
{
    ZoneText* b = ZTXT_new(gsv, 8);
    b = ZTXT_setText(gsv, b, "abc");
    // Armed from the next allocation on. It has to outlast the first failure, since three calls
    // that need to grow follow.
    FAULT_failAt(FAULT_count() + 1, true);
    std::string big(70000, 'y');  // the block must come from the allocator
    ZoneText* after = ZTXT_appendText(gsv, b, big.c_str());
    // The old buffer comes back rather than null, so the usual assignment does not lose it. The
    // returned pointer therefore does not show the failure; the unchanged length does.
    EXPECT_EQ(after, b);
    after = ZTXT_setText(gsv, after, big.c_str());
    after = ZTXT_setBytes(gsv, after, big.c_str(), 69000);
    FAULT_failAt(0, false);
    EXPECT_EQ(after, b);
    EXPECT_EQ(after->length, 3);
    EXPECT_STREQ(after->text, "abc");
    ZTXT_free(gsv, after);
}


// ---------------------------------------------------------------------

using ZoneTextOps = ZoneTest;

// Short copies write the n bytes and nothing on either side of them.
TEST_F(ZoneTextOps, CopiesShortTextsExactly)
{
    char from[80];
    // Neighbouring bytes differ, so a copy that is off by one position cannot pass.
    for (int i = 0; i < 80; i++)
        from[i] = (char)('A' + i % 50);
    // The target has 80 bytes: 4 dots in front, n copied bytes and 76 - n dots behind. At the
    // largest n, 70, there are still 6 dots to catch a write past the end.
    for (int32_t n = 0; n <= 70; n++) {
        char to[80];
        std::memset(to, '.', sizeof to);
        ZTXT_copyShort(to + 4, from + 3, n);
        EXPECT_EQ(std::string(to, 4), "....") << n;
        EXPECT_EQ(std::string(to + 4, (size_t)n), std::string(from + 3, (size_t)n)) << n;
        EXPECT_EQ(std::string(to + 4 + n, (size_t)(76 - n)), std::string((size_t)(76 - n), '.')) << n;
    }
}

// Where a byte is a character the last one is looked at without a walk;
// a multibyte set walks to it, with the same results.
TEST_F(ZoneTextOps, StripsQuotes)
{
    struct Case { const char* in; const char* out; };
    // An opening quote goes whether or not it is matched, but a closing one goes only if it is the
    // same character as the opening one. So '"abc' loses its quote, 'abc"' keeps it, and a mixed
    // pair loses only the first. Just one pair is taken, which leaves one quote of three.
    const Case cases[] = {
        {"\"abc\"", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc\""}, {"'abc\"", "abc\""},
        {"'abc'", "abc"}, {"\"", ""}, {"", ""}, {"\"\"", ""}, {"a'b'", "a'b'"},
        {"'\xE9'", "\xE9"}, {"\"\"\"", "\""},
    };
    CharSet multi;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    for (CharSet* set : {&cs, &multi}) {
        loc.charSet = set;
        for (const Case& c : cases) {
            // The text is edited in place, so each case needs a writable copy.
            char buf[32];
            std::strcpy(buf, c.in);
            // Starts at a value no case expects, so a call that leaves the length unset is
            // noticed.
            int32_t len = -1;
            ZONE_stripQuotes(gsv, buf, &len);
            EXPECT_STREQ(buf, c.out) << c.in;
            EXPECT_EQ(len, (int32_t)std::strlen(c.out)) << c.in;
        }
    }
    loc.charSet = &cs;
}


TEST_F(ZoneTextOps, FoldsWhiteSpace)
{
    struct Case { const char* in; const char* out; };
    // Runs at either end vanish and a run inside becomes one blank, whatever mix of blanks, tabs
    // and line ends it held. Text that is nothing but white space becomes empty.
    const Case cases[] = {
        {"\t a\t\tb \n", "a b"}, {"   ", ""}, {"a\r\nb", "a b"}, {"a  b", "a b"},
        {"a\tb", "a b"}, {"", ""}, {"ab", "ab"}, {" a", "a"}, {"a ", "a"}, {"a \t\n", "a"},
        {"a \x01\x7F b", "a b"},  // control characters after white space join its run
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        ZONE_foldSpace(gsv, buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(ZONE_isBlank(gsv, " \t\n"), 1);
    EXPECT_EQ(ZONE_isBlank(gsv, ""), 1);
    EXPECT_EQ(ZONE_isBlank(gsv, " x "), 0);
}


TEST_F(ZoneTextOps, ReadsHeaderNames)
{
    struct Case { const char* line; const char* name; int32_t after; };
    // The last number is the offset just past the colon: "Subject" is 7 bytes, so 8. An empty name
    // before a colon is accepted, while a blank in front of the name, a blank inside it or a
    // missing colon gives no name.
    const Case cases[] = {
        {"Subject: x", "Subject", 8}, {"X-Mailer_2:y", "X-Mailer_2", 11}, {":x", "", 1},
        {" Subject:", nullptr, 0}, {"Subject x:", nullptr, 0}, {"Subject", nullptr, 0},
    };
    for (const Case& c : cases) {
        int32_t after = -1;
        char* name = ZONE_headerName(gsv, c.line, &after);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.line;
            // Without a name there is nothing to free, and the offset is not looked at.
            continue;
        }
        ASSERT_NE(name, nullptr) << c.line;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(after, c.after);
        HEAP_free_huge(gsv, gsv->heap0, name);
    }
}


TEST_F(ZoneTextOps, FindsRowsByCaseBlindName)
{
    // Zeroed, so the row after the named ones has a null name. The search for "b" has to stop
    // there and give -1.
    ZoneElement elements[3] = {};
    elements[0].name = (char*)"title";
    elements[1].name = (char*)"A";
    ZoneHeader headers[2] = {};
    headers[0].name = (char*)"Subject";
    EXPECT_EQ(ZONE_elementIndex(gsv, elements, "TITLE"), 0);
    EXPECT_EQ(ZONE_elementIndex(gsv, elements, "a"), 1);
    EXPECT_EQ(ZONE_elementIndex(gsv, elements, "b"), -1);
    // A null table is treated as one with no rows.
    EXPECT_EQ(ZONE_elementIndex(gsv, nullptr, "a"), -1);
    EXPECT_EQ(ZONE_headerIndex(gsv, headers, "SUBJECT"), 0);
    EXPECT_EQ(ZONE_headerIndex(gsv, nullptr, "SUBJECT"), -1);
}


// ---------------------------------------------------------------------

using ZoneEntities = ZoneTest;

TEST_F(ZoneEntities, TablesHoldTheSameNamesWithTheirFlags)
{
    for (int i = 0; i < ZONE_ENTITY_ROWS; i++) {
        const ZoneEntity& a = ZONE_entities8859[i];
        const ZoneEntity& b = ZONE_entities850[i];
        ASSERT_NE(a.name, nullptr);
        EXPECT_STREQ(a.name, b.name);
        // The row order carries meaning: the first six rows are the ones that can become tokens
        // and the next two are kept as written. A row added or moved among them has to agree with
        // these positions.
        EXPECT_EQ(a.token, i < 6) << a.name;
        EXPECT_EQ(a.keep, i == 6 || i == 7) << a.name;
        EXPECT_EQ(a.token, b.token);
        EXPECT_EQ(a.keep, b.keep);
        ASSERT_EQ(std::strlen(a.text), 1u) << a.name;
        // Unsigned because it indexes the map below, and a plain char above 0x7F may be negative.
        unsigned char iso = (unsigned char)a.text[0];
        // The 850 table is the 8859 one with its characters mapped, so eacute's 0xE9 becomes 0x82.
        // The first six are the same in both.
        EXPECT_EQ((unsigned char)b.text[0], i < 6 ? iso : CS_map8859To850[iso]) << a.name;
    }
    // Both tables end with a row without a name, one past the counted rows; walks over the table
    // rely on it.
    EXPECT_EQ(ZONE_entities8859[ZONE_ENTITY_ROWS].name, nullptr);
    EXPECT_EQ(ZONE_entities850[ZONE_ENTITY_ROWS].name, nullptr);
    const ZoneEntity* row = nullptr;
    ASSERT_TRUE(ZONE_entityFind(gsv, ZONE_entities8859, "eacute", &row));
    EXPECT_EQ((unsigned char)row->text[0], 0xE9);
    ASSERT_TRUE(ZONE_entityFind(gsv, ZONE_entities850, "eacute", &row));
    EXPECT_EQ((unsigned char)row->text[0], 0x82);
    ASSERT_TRUE(ZONE_entityFind(gsv, ZONE_entities850, "copy", &row));
    EXPECT_EQ((unsigned char)row->text[0], 0xB8);
    // Case has to matter, because Eacute and eacute are separate references, to 0xC9 and 0xE9.
    EXPECT_FALSE(ZONE_entityFind(gsv, ZONE_entities8859, "EACUTE", &row));  // byte for byte
    EXPECT_FALSE(ZONE_entityFind(gsv, nullptr, "amp", &row));
}


// One reference-decoding case. The expected text holds for the 8859 table; set only chooses the
// character set in force while decoding.
struct DecodeCase {
    const char* set;
    const char* in;
    // With 0 a reference flagged as a token leaves the text and is queued: "AT&amp;T" gives "ATT"
    // and the token "&amp;". With 1 its character is written in place, giving "AT&T" and no token.
    int16_t     replaceAll;
    const char* out;
    const char* punct;  // the PUNCT tokens queued, joined by '|'
};

// Numbers may be decimal or, after 0x, hexadecimal, so 65 and 0x41 both give 'A', and the '#' can
// be missing. A semicolon is used up with the reference, while another terminator stays in the
// text unless the reference became a token. Whatever cannot be resolved is left exactly as
// written.
const DecodeCase decodeCases[] = {
    {"8859", "caf&eacute;", 0, "caf\xE9", ""},
    {"8859", "&eacute x", 0, "\xE9 x", ""},  // the blank terminator stays
    {"8859", "&copy;", 1, "&copy;", ""},  // kept as written
    {"8859", "a &unknown; b", 0, "a &unknown; b", ""},
    {"8859", "x &#65; y", 0, "x A y", ""},
    {"8859", "&#0x41;&#65;&65;", 0, "AAA", ""},
    {"8859", "&#65,", 0, "A,", ""},
    {"8859", "AT&amp;T", 0, "ATT", "&amp;"},
    {"8859", "AT&amp;T", 1, "AT&T", ""},
    {"8859", "a&lt;b&gt x", 0, "abx", "&lt;|&gt "},  // the terminator goes with the token
    {"8859", "&amp", 1, "&", ""},  // at the very end, no terminator
    {"8859", "a &", 1, "a &", ""},  // a lone '&' at the end
    {"8859", "& x", 1, "& x", ""},
    {"8859", "&nbsp;&shy;&quot;", 1, " -\"", ""},
    {"8859", "&#8212;", 1, "&#8212;", ""},  // the set cannot hold it
    {"8859", "&#0x2014;", 1, "&#0x2014;", ""},
    // a name of any length is looked up
    {"8859", "&#000000000000000000000000000000000000000000000000000000000000000065;", 1, "A", ""},
    {"850", "&#233;", 1, "\x82", ""},
    {"850", "&eacute;", 1, "\xE9", ""},  // the table given decides, not the set
    {"8859", "&Eacute;&eacute;", 1, "\xC9\xE9", ""},
    {"8859", "no reference at all", 0, "no reference at all", ""},
    {"8859", "", 0, "", ""},
    {"8859", "a long run of text &amp; then more text", 0, "a long run of text  then more text",
     "&amp;"},
};

// A single-byte set whose characters are read through its entry, one
// byte each: the walk a character at a time.
int32_t byteNext(uintptr_t, uintptr_t cursor, uintptr_t code)
{
    CharCursor* c = (CharCursor*)cursor;
    // Read as unsigned, so that a byte such as 0xE9 gives the code 0xE9 and not a sign-extended
    // one.
    uint8_t b = c->text[c->position];
    *(uint32_t*)code = b;
    // At the terminator the position stays put, so asking again gives the end again and never runs
    // past the text.
    if (b == 0)
        return 0;
    c->position++;
    return 1;
}

// A stream whose queue takes the PUNCT tokens decoding makes, each a
// heap token with a heap text.
Tstr* punctStream(GSV* gsv)
{
    Tstr* stream = nullptr;
    if (TstrCreate(gsv, &stream, 1, (int16_t)sizeof(Tstr), "zone") != 0)
        return nullptr;
    stream->TokenFree = [](Tstr* s, TstrToken* t) -> int16_t {
        // The text goes first, because its pointer is read from the token that the next line
        // frees.
        HEAP_free_huge(s->task, s->task->heap0, t->text);
        HEAP_free_huge(s->task, s->task->heap0, t);
        return 0;
    };
    return stream;
}

TEST_F(ZoneEntities, DecodesReferences)
{
    Tstr* stream = punctStream(gsv);
    ASSERT_NE(stream, nullptr);
    // read byte by byte, and through the set's entry a character at a time
    for (int walked = 0; walked < 2; walked++) {
        // An empty slot leaves the byte-by-byte path and a filled one makes decoding call
        // byteNext. Both passes use the same cases, so the two paths must agree.
        FIX_fillSlot(&cs, CS_SLOT_NEXTCHAR, walked ? FIX_entry(byteNext) : nullptr);
        for (const DecodeCase& c : decodeCases) {
            SCOPED_TRACE(c.in);
            useSet(c.set);
            char* out = nullptr;
            ASSERT_EQ(
                ZONE_decodeEntities(gsv, stream, ZONE_entities8859, c.in, &out, c.replaceAll), 0);
            EXPECT_STREQ(out, c.out);
            HEAP_free_huge(gsv, gsv->heap0, out);
            std::string punct;
            TstrToken* t = nullptr;
            // The queue is emptied after every case, so that no token is counted against the next
            // one.
            while (TstrQueuePeek(stream->queue, nullptr) > 0
                   && TstrQueueGet(stream->queue, &t) == 0) {
                EXPECT_EQ(t->type, TSTR_TOK_PUNCT);
                EXPECT_EQ(t->owner, stream);
                EXPECT_EQ(t->length, (int32_t)std::strlen(t->text));
                punct += (punct.empty() ? "" : "|") + std::string(t->text);
                TstrTokenRelease(t);
            }
            EXPECT_EQ(punct, c.punct);
        }
    }
    // The slot is cleared so that cs leaves this test without the entry put into it.
    FIX_fillSlot(&cs, CS_SLOT_NEXTCHAR, nullptr);
    TstrClose(stream);
}


// The index answers as the walk does: every row's name, names that are
// no row's (other case, a prefix, one byte more), the first of two rows
// of one name, an empty name, and a table too big to index.
TEST_F(ZoneEntities, TheIndexFindsWhatTheWalkFinds)
{
    // The two "amp" rows differ only in their text, which shows which of them was found. The empty
    // name is a real row here, unlike the null name that ends the table.
    std::vector<ZoneEntity> twice = {{(char*)"amp", (char*)"1", 0, 0},
                                     {(char*)"", (char*)"e", 0, 0},
                                     {(char*)"amp", (char*)"2", 0, 0},
                                     {(char*)"ampx", (char*)"3", 0, 0},
                                     {nullptr, nullptr, 0, 0}};
    std::vector<std::string> bigNames;
    // Four rows over the limit, with the numbers wrapping after ZONE_ENTITY_INDEXED: the last
    // three rows repeat n0, n1 and n2. The table is thus too big and has doubles as well.
    for (int i = 0; i < ZONE_ENTITY_INDEXED + 4; i++)
        bigNames.push_back("n" + std::to_string(i % (ZONE_ENTITY_INDEXED + 1)));
    std::vector<ZoneEntity> big;
    // The rows point into these strings, so all the names must be in place first; adding another
    // could move them and leave the rows dangling.
    for (std::string& n : bigNames)
        big.push_back({(char*)n.c_str(), (char*)n.c_str(), 0, 0});
    big.push_back({nullptr, nullptr, 0, 0});
    const ZoneEntity* tables[] = {ZONE_entities8859, ZONE_entities850, twice.data(), big.data()};
    std::vector<std::string> names = {"", "EACUTE", "eacut", "eacutee", "am", "ampx", "n0", "n256",
                                      "n257", "x"};
    // Every table is asked for the names of all the tables, so each also gets many names it does
    // not hold.
    for (const ZoneEntity* table : tables)
        for (const ZoneEntity* e = table; e->name != nullptr; e++)
            names.push_back(e->name);
    ZoneEntityIndex* index = new ZoneEntityIndex;
    for (const ZoneEntity* table : tables) {
        // The same index object is rebuilt for each table, so nothing from the previous one may
        // show through.
        ZONE_entityIndex(index, table);
        // Only the oversized table falls back to being walked; the others have to be indexed in
        // fact, or the comparison below would prove little.
        EXPECT_EQ(index->walked != 0, table == big.data());
        for (const std::string& n : names) {
            SCOPED_TRACE(n);
            const ZoneEntity* walked = nullptr;
            // A failed search is turned into null, the answer the index gives for a name it does
            // not find.
            if (!ZONE_entityFind(gsv, table, n.c_str(), &walked))
                walked = nullptr;
            // Pointers are compared, not names: for the doubled "amp" a match on the third row
            // would have the right name and still be wrong.
            EXPECT_EQ(ZONE_entityLookup(gsv, index, n.data(), (int32_t)n.size()), walked);
        }
    }
    // An index built from no table finds nothing, and the rows of the table before it are gone.
    ZONE_entityIndex(index, nullptr);
    EXPECT_EQ(ZONE_entityLookup(gsv, index, "amp", 3), nullptr);
    delete index;
}


// Decoding through the index gives the text and the PUNCT tokens the
// walk over the table gives, appended to what the buffer held.
TEST_F(ZoneEntities, DecodingThroughTheIndexMatchesTheWalk)
{
    Tstr* stream = punctStream(gsv);
    ASSERT_NE(stream, nullptr);
    // Run after each of the two decodings, so that their tokens are collected apart although both
    // use the one queue.
    auto drain = [&]() {
        std::string punct;
        TstrToken* t = nullptr;
        while (TstrQueuePeek(stream->queue, nullptr) > 0 && TstrQueueGet(stream->queue, &t) == 0) {
            punct += std::string(t->text) + "|";
            TstrTokenRelease(t);
        }
        return punct;
    };
    ZoneEntityIndex* index = new ZoneEntityIndex;
    // The cases' own expected texts are not used here: with the 850 table eacute gives 0x82 where
    // they list 0xE9. What the walk produces is the reference instead.
    for (const ZoneEntity* table : {ZONE_entities8859, ZONE_entities850}) {
        ZONE_entityIndex(index, table);
        for (const DecodeCase& c : decodeCases) {
            for (int16_t all = 0; all < 2; all++) {
                SCOPED_TRACE(std::string(c.in) + (all ? " all" : ""));
                useSet(c.set);
                char* walked = nullptr;
                ASSERT_EQ(ZONE_decodeEntities(gsv, stream, table, c.in, &walked, all), 0);
                std::string walkedPunct = drain();
                // Asked for at a small size and passed by address, since decoding may have to
                // replace the buffer to make room.
                ZoneText* out = ZTXT_new(gsv, 4);
                // A byte already in the buffer shows that decoding appends: the result must be
                // this '<' followed by the walked text.
                out = ZTXT_appendBytes(gsv, out, "<", 1);
                ASSERT_TRUE(ZONE_decodeAppend(gsv, stream, table, index, c.in, &out, all));
                EXPECT_EQ(std::string(out->text), "<" + std::string(walked));
                EXPECT_EQ(drain(), walkedPunct);
                ZTXT_free(gsv, out);
                HEAP_free_huge(gsv, gsv->heap0, walked);
            }
        }
    }
    delete index;
    TstrClose(stream);
}


TEST_F(ZoneEntities, FailsWithoutLeavingAnythingWhenMemoryIsShort)
{
    std::string text(9000, 'a');  // blocks big enough to reach the allocator
    text += "&eacute;";
    // Fails the first, second, third and fourth allocation in turn, to reach each point where
    // decoding could be left half done.
    for (int64_t n = 1; n <= 4; n++) {
        FAULT_failAt(FAULT_count() + n, true);
        char* out = nullptr;
        // No stream is given: with everything replaced in the text, this input queues no token.
        int16_t st = ZONE_decodeEntities(gsv, nullptr, ZONE_entities8859, text.c_str(), &out, 1);
        FAULT_failAt(0, false);
        // Decoding may need fewer than n allocations. It then succeeds, and the result is freed
        // like any other.
        if (st == 0) {
            HEAP_free_huge(gsv, gsv->heap0, out);
            continue;
        }
        EXPECT_EQ(st, -2);
        EXPECT_EQ(out, nullptr);
    }
}


// ---------------------------------------------------------------------

using ZoneAttrs = ZoneTest;

// Builds one definition whose texts are heap copies, so that it can be released with its list and
// does not depend on the literals passed in. A null values or dflt stays null and means there is
// none.
ZoneAttrDef* def(GSV* gsv, const char* name, const char* values, const char* dflt)
{
    ZoneAttrDef* d = ZONE_attrDefNew(gsv);
    d->name = HEAP_strdup_huge(gsv, gsv->heap0, name, HEAP_COLOUR_ANY);
    d->values = values ? HEAP_strdup_huge(gsv, gsv->heap0, values, HEAP_COLOUR_ANY) : nullptr;
    d->defaultValue = dflt ? HEAP_strdup_huge(gsv, gsv->heap0, dflt, HEAP_COLOUR_ANY) : nullptr;
    return d;
}


TEST_F(ZoneAttrs, DefinitionsAreFoundByNameValueAndDefault)
{
    ZoneAttrDef* a = def(gsv, "align", "left,right", nullptr);
    ZoneAttrDef* b = def(gsv, "valign", "top, bottom", "top");
    ZoneAttrDef* c = def(gsv, "wrap", nullptr, nullptr);
    a->next = b;
    b->next = c;
    EXPECT_EQ(a->ignore, -1);
    EXPECT_EQ(a->field, -1);
    // The answer is the attribute's name, found from one of its values: the chain is searched in
    // order, ignoring case.
    EXPECT_STREQ(ZONE_attrByValue(gsv, a, "RIGHT"), "align");
    EXPECT_STREQ(ZONE_attrByValue(gsv, a, "top"), "valign");
    EXPECT_EQ(ZONE_attrByValue(gsv, a, "bottom"), nullptr);  // the piece is " bottom"
    EXPECT_STREQ(ZONE_attrByValue(gsv, a, " bottom"), "valign");
    // "wrap" is a definition's name and not a value, and that definition has no values at all. The
    // next check shows that part of a value does not match either.
    EXPECT_EQ(ZONE_attrByValue(gsv, a, "wrap"), nullptr);
    EXPECT_EQ(ZONE_attrByValue(gsv, a, "lef"), nullptr);
    EXPECT_EQ(ZONE_attrDefFind(gsv, a, "VALIGN"), b);
    EXPECT_EQ(ZONE_attrDefFind(gsv, a, "nowrap"), nullptr);
    // Definitions without a default are passed over: from "align" the answer is "valign", and from
    // "wrap" nothing is left.
    EXPECT_EQ(ZONE_attrDefNextDefault(gsv, a), b);
    EXPECT_EQ(ZONE_attrDefNextDefault(gsv, c), nullptr);
    // Frees the whole chain from its head, so b and c are not to be used after this either.
    ZONE_attrDefFreeList(gsv, a);
}


TEST_F(ZoneAttrs, ListKeepsStrippedItemsAndDoubles)
{
    ZoneAttrList list;
    ZONE_attrsInit(gsv, &list);
    EXPECT_EQ(list.capacity, 32);
    ZoneText* lex = ZTXT_new(gsv, 0);
    // Forty items go past the first capacity of 32, so the list doubles once, to 64, and the
    // earlier items have to survive that.
    for (int i = 0; i < 40; i++) {
        lex = ZTXT_setText(gsv, lex, ("'w" + std::to_string(i) + "'").c_str());
        EXPECT_EQ(ZONE_attrsAdd(gsv, &list, lex), i);
    }
    EXPECT_EQ(list.capacity, 64);
    EXPECT_STREQ(list.items[39].name, "w39");
    // A new item has one text that serves as both name and value, until either is set.
    EXPECT_EQ(list.items[39].name, list.items[39].value);
    lex = ZTXT_setText(gsv, lex, "\"a b\"");
    // Setting the value leaves the name "w3" alone, and the item's length becomes that of the new
    // value, quotes not counted.
    EXPECT_EQ(ZONE_attrsSetValue(gsv, &list, 3, lex), 0);
    EXPECT_STREQ(list.items[3].value, "a b");
    EXPECT_EQ(list.items[3].length, 3);
    EXPECT_STREQ(list.items[3].name, "w3");
    // With 40 items the last valid index is 39, so 40 and -1 are both refused.
    EXPECT_EQ(ZONE_attrsSetValue(gsv, &list, 40, lex), -1);
    EXPECT_EQ(ZONE_attrsSetValue(gsv, &list, -1, lex), -1);
    // Taking the name away must not disturb the value, even though both pointed at the same text.
    ZONE_attrsSetName(gsv, &list, 5, nullptr);
    EXPECT_EQ(list.items[5].name, nullptr);
    EXPECT_STREQ(list.items[5].value, "w5");
    ZONE_attrsClear(gsv, &list);
    EXPECT_EQ(list.count, 0);
    // The next tag's items in the blocks the last one left, values set
    // twice, one long enough to need a bigger block.
    std::string big(ZONE_ATTR_KEEP + 10, 'v');
    // The second round meets the blocks the first one left. Within a round the value goes from
    // long to short, so nothing of the long one may remain visible.
    for (int round = 0; round < 2; round++) {
        lex = ZTXT_setText(gsv, lex, "\"b\"");
        EXPECT_EQ(ZONE_attrsAdd(gsv, &list, lex), 0);
        lex = ZTXT_setText(gsv, lex, big.c_str());
        EXPECT_EQ(ZONE_attrsSetValue(gsv, &list, 0, lex), 0);
        lex = ZTXT_setText(gsv, lex, "'c'");
        EXPECT_EQ(ZONE_attrsSetValue(gsv, &list, 0, lex), 0);
        EXPECT_STREQ(list.items[0].name, "b");
        EXPECT_STREQ(list.items[0].value, "c");
        EXPECT_EQ(list.items[0].length, 1);
        // The heap copy is handed over to the list; the test does not free it.
        ZONE_attrsSetName(gsv, &list, 0, HEAP_strdup_huge(gsv, gsv->heap0, "n", 0));
        EXPECT_STREQ(list.items[0].name, "n");
        ZONE_attrsClear(gsv, &list);
    }
    ZONE_attrsFree(gsv, &list);
    EXPECT_EQ(list.capacity, 0);
    ZTXT_free(gsv, lex);
}


// Items whose texts are the caller's: the list frees none of them, but a
// name given later is the item's own; a slot's block outlives such a tag.
TEST_F(ZoneAttrs, KeptItemsLeaveTheirTextsToTheCaller)
{
    ZoneAttrList list;
    ZONE_attrsInit(gsv, &list);
    ZoneText* lex = ZTXT_setText(gsv, ZTXT_new(gsv, 0), "'w'");
    ASSERT_EQ(ZONE_attrsAdd(gsv, &list, lex), 0);
    // Remembered to show later that the slot still has this same block after a tag that did not
    // use it.
    char* block = list.items[0].text;
    ZONE_attrsSetName(gsv, &list, 0, HEAP_strdup_huge(gsv, gsv->heap0, "n", 0));
    ZONE_attrsClear(gsv, &list);
    char texts[] = "a\0b\0c";
    // In texts the strings start at offsets 0, 2 and 4. This item has its own name and value, the
    // next one uses the same string for both.
    EXPECT_EQ(ZONE_attrsAddKept(&list, texts, texts + 2, 1), 0);
    EXPECT_EQ(ZONE_attrsAddKept(&list, texts + 4, texts + 4, 1), 1);
    ZONE_attrsSetName(gsv, &list, 1, HEAP_strdup_huge(gsv, gsv->heap0, "m", 0));
    // The second name replaces one the item already owns, so "m" has to be released at this point.
    // The text in the caller's array must stay untouched.
    ZONE_attrsSetName(gsv, &list, 1, HEAP_strdup_huge(gsv, gsv->heap0, "k", 0));
    EXPECT_STREQ(list.items[0].name, "a");
    EXPECT_STREQ(list.items[0].value, "b");
    EXPECT_STREQ(list.items[1].name, "k");
    EXPECT_STREQ(list.items[1].value, "c");
    ZONE_attrsClear(gsv, &list);
    EXPECT_EQ(list.items[0].text, block);
    EXPECT_STREQ(texts + 4, "c");
    ASSERT_EQ(ZONE_attrsAdd(gsv, &list, lex), 0);
    // The same address as before: the new item was written into the slot's old block, not into a
    // fresh one.
    EXPECT_EQ(list.items[0].name, block);
    // a block grown past what is kept goes with the clear, from bytes too
    std::string big(ZONE_ATTR_KEEP + 1, 'v');
    // One byte over what is kept. The clear then drops the value's block, while the small block
    // holding the name stays with the slot.
    ASSERT_EQ(ZONE_attrsSetValueBytes(gsv, &list, 0, big.data(), (int32_t)big.size()), 0);
    ZONE_attrsClear(gsv, &list);
    EXPECT_EQ(list.items[0].valueText, nullptr);
    EXPECT_EQ(list.items[0].text, block);
    lex = ZTXT_setText(gsv, lex, big.c_str());
    ASSERT_EQ(ZONE_attrsAdd(gsv, &list, lex), 0);
    ZONE_attrsClear(gsv, &list);
    EXPECT_EQ(list.items[0].text, nullptr);
    ZONE_attrsFree(gsv, &list);
    ZTXT_free(gsv, lex);
}


// Items made from bytes where they stand strip their quotes as the items
// made from a lexeme do, in blocks of the same sizes.
TEST_F(ZoneAttrs, ItemsFromBytesAreTheLexemesItems)
{
    const std::string long33(33, 'l');
    // Covers empty texts, lone quotes, mismatched pairs and a backslash before the closing quote,
    // next to ordinary names and values. Each is used both as an item's first text and as its
    // value.
    const std::vector<std::string> texts = {
        "", "a", "\"", "'", "\"\"", "''", "\"a\"", "'a'", "\"a'", "'a\"", "a\"", "\"a\\\"",
        "\"a", "\"" + long33 + "\"", long33, "'" + std::string(40, 'm') + "'", "href", "\"x.css\"",
        "'stylesheet'", "\"#section-one\"", "\"/a/b/c/index.html\"",
    };
    ZoneAttrList lexed;
    ZoneAttrList bytes;
    ZONE_attrsInit(gsv, &lexed);
    ZONE_attrsInit(gsv, &bytes);
    ZoneText* lex = ZTXT_new(gsv, 0);
    for (const std::string& first : texts) {
        for (const std::string& value : texts) {
            SCOPED_TRACE(first + " = " + value);
            lex = ZTXT_setBytes(gsv, lex, first.data(), (int32_t)first.size());
            ASSERT_EQ(ZONE_attrsAdd(gsv, &lexed, lex), 0);
            ASSERT_EQ(ZONE_attrsAddBytes(gsv, &bytes, first.data(), (int32_t)first.size()), 0);
            // The references stay good through the value calls below, because each list holds one
            // item and has no cause to grow.
            const ZoneAttr& l = lexed.items[0];
            const ZoneAttr& b = bytes.items[0];
            EXPECT_EQ(std::string(b.name, (size_t)b.length), std::string(l.name, (size_t)l.length));
            EXPECT_EQ(b.length, l.length);
            // Block sizes must match too, so that the two ways of making an item can share a
            // slot's blocks from one tag to the next.
            EXPECT_EQ(b.textSize, l.textSize);
            lex = ZTXT_setBytes(gsv, lex, value.data(), (int32_t)value.size());
            ASSERT_EQ(ZONE_attrsSetValue(gsv, &lexed, 0, lex), 0);
            ASSERT_EQ(ZONE_attrsSetValueBytes(gsv, &bytes, 0, value.data(), (int32_t)value.size()), 0);
            EXPECT_STREQ(b.value, l.value);
            EXPECT_EQ(b.length, l.length);
            EXPECT_EQ(b.valueSize, l.valueSize);
            ZONE_attrsClear(gsv, &lexed);
            ZONE_attrsClear(gsv, &bytes);
        }
    }
    // The list was cleared at the end of the last round, so even index 0 is out of range.
    EXPECT_EQ(ZONE_attrsSetValueBytes(gsv, &bytes, 0, "x", 1), -1);
    ZONE_attrsFree(gsv, &lexed);
    ZONE_attrsFree(gsv, &bytes);
    ZTXT_free(gsv, lex);
}

}  // namespace

namespace {

// In a set with shift codes, cutting a quote or a blank off the end keeps
// the shift code that ends the double-byte run before it.
TEST_F(ZoneTextOps, CutsAtTheEndKeepShiftCodes)
{
    CharSet shifting;
    FIX_statefulSet(gsv, &shifting);
    loc.charSet = &shifting;
    // Shift-out, one double-byte character and shift-in, with a quote on either side. Only the
    // quotes go, and the length of 4 counts both shift codes.
    char quoted[] = "\"\x0E\x81\x41\x0F\"";
    int32_t len = -1;
    ZONE_stripQuotes(gsv, quoted, &len);
    EXPECT_STREQ(quoted, "\x0E\x81\x41\x0F");
    EXPECT_EQ(len, 4);
    // The blank at the end goes, but the shift-in just before it stays; without it, text added
    // later would be read as double-byte.
    char spaced[] = "a \x0E\x81\x41\x0F ";
    ZONE_foldSpace(gsv, spaced);
    EXPECT_STREQ(spaced, "a \x0E\x81\x41\x0F");
    loc.charSet = &cs;
}

}  // namespace
