// Character-map tables: compiling the direct layout, mapping one- and
// two-byte codes, reverse lookup, and the histogram measure.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/charset_rec.h"
#include "kernel/cmap.h"
#include "kernel/cs_builtin.h"
#include "kernel/heap.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

class Cmap : public ::testing::Test {
protected:
    GSV*         gsv = nullptr;
    CharSet      cs;
    MapTableDef* def = nullptr;
    MapTable*    table = nullptr;
    uint8_t      bytes[256];

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_plainSet(gsv, &cs, CS_TYPE_SINGLE);
        // Each byte maps to its complement: 'A' (0x41) gives 0xBE. Source 255 is the only one with
        // target 0, which makes it the probe for an unmapped byte.
        for (int i = 0; i < 256; i++)
            bytes[i] = (uint8_t)(255 - i);
        ASSERT_EQ(CS_mapTableDefNew(gsv, gsv->heap0, bytes, &def), 0);
        def->name = "target";
        def->defaultTarget = 0x3F;
        def->defaultKind = 1;
    }
    void TearDown() override
    {
        // The definition and the table are released through the context, so it has to go last. In
        // tests that never load a table the pointer passed below is still null.
        CS_mapTableDefFree(gsv, def);
        CMAP_unload(gsv, table);
        TEST_contextFree(gsv);
    }
};

}  // namespace


TEST_F(Cmap, DirectTableMapsBytesAndTreatsZeroAsUnmapped)
{
    ASSERT_EQ(CMAP_load(&cs, def, &table), 0);
    EXPECT_STREQ(table->name, "target");
    EXPECT_EQ(table->charSet, &cs);
    uint32_t t = 0;
    // The result is the kind of the target: 1, 2 and 3 for targets of 8, 16 and 32 bits, as the
    // next test shows, and -1 for a code that cannot be looked up.
    EXPECT_EQ(CMAP_mapChar(table, 'A', 1, &t), 1);
    EXPECT_EQ(t, 255u - 'A');
    EXPECT_EQ(CMAP_mapChar(table, 255, 1, &t), 1);   // target 0: the default
    EXPECT_EQ(t, 0x3Fu);
    EXPECT_EQ(CMAP_mapChar(table, 0x141, 1, &t), 1);  // the low byte is the row
    EXPECT_EQ(t, 255u - 'A');
    // A three-byte code is refused outright: the target is cleared to 0 and the default 0x3F is
    // not used, unlike for a code that is merely unmapped.
    EXPECT_EQ(CMAP_mapChar(table, 0x414243, 3, &t), -1);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(CMAP_mapChar(table, 0x4142, 2, &t), 1); // no second level: the default
    EXPECT_EQ(t, 0x3Fu);
}


TEST_F(Cmap, WidthsPerEntryGiveTheirKinds)
{
    def->layout = CMAP_LAYOUT_DIRECT;
    // The array still holds the entries made in SetUp, but only the first two count; 'c' therefore
    // has no row although an old entry for it remains.
    def->count = 2;
    def->entries[0] = {'a', 0x1234, CMAP_SRC1 | CMAP_TGT16};
    def->entries[1] = {'b', 0x123456, CMAP_SRC1 | CMAP_TGT32};
    ASSERT_EQ(CMAP_load(&cs, def, &table), 0);
    uint32_t t = 0;
    EXPECT_EQ(CMAP_mapChar(table, 'a', 1, &t), 2);
    EXPECT_EQ(t, 0x1234u);
    EXPECT_EQ(CMAP_mapChar(table, 'b', 1, &t), 3);
    EXPECT_EQ(t, 0x123456u);
    EXPECT_EQ(CMAP_mapChar(table, 'c', 1, &t), 1);    // no row: default and its kind
    EXPECT_EQ(t, 0x3Fu);
}


TEST_F(Cmap, CompileFailures)
{
    struct Case {
        const char* what;
        void (*edit)(MapTableDef*);
    } cases[] = {
        {"unknown target width", [](MapTableDef* d) { d->layout = CMAP_LAYOUT_DIRECT; d->entries[0].flags = CMAP_SRC1 | CMAP_TGT64; }},
        {"too many entries", [](MapTableDef* d) { d->count = 257; }},
        {"source beyond the rows", [](MapTableDef* d) { d->entries[3].source = 0x141; }},
        {"refused layout", [](MapTableDef* d) { d->layout = CMAP_LAYOUT_REFUSED | CMAP_WIDTH8; }},
    };
    for (const auto& k : cases) {
        MapTableDef* d = nullptr;
        // Each case edits a fresh definition, so a failure comes from that one edit and not from
        // an earlier one.
        ASSERT_EQ(CS_mapTableDefNew(gsv, gsv->heap0, bytes, &d), 0);
        if (std::strcmp(k.what, "too many entries") == 0)
            d->capacity = d->count = 256;   // count is edited, the array stays 256
        k.edit(d);
        // A non-null start value shows that a failed load clears the caller's pointer and does not
        // just leave it alone.
        MapTable* t = reinterpret_cast<MapTable*>(1);
        EXPECT_EQ(CMAP_load(&cs, d, &t), TS_FAIL) << k.what;
        EXPECT_EQ(t, nullptr) << k.what;
        CS_mapTableDefFree(gsv, d);
    }
}


TEST_F(Cmap, ReverseFindsTheFirstSourceOrTheDefault)
{
    // Source 55 maps to 200 as well (255 - 55), so three sources share the target and the lowest,
    // 10, has to win.
    bytes[10] = bytes[20] = 200;
    CS_mapTableDefFree(gsv, def);
    ASSERT_EQ(CS_mapTableDefNew(gsv, gsv->heap0, bytes, &def), 0);
    def->defaultTarget = 7;
    def->defaultKind = 1;
    ASSERT_EQ(CMAP_load(&cs, def, &table), 0);
    uint32_t s = 0;
    EXPECT_EQ(CMAP_reverse(table, 200, &s), 1);
    EXPECT_EQ(s, 10u);
    // The low byte 0xFF is the target of source 0, so cutting the code to a byte would have
    // answered 0. Compared as 16 bits it matches nothing, and the default 7 comes back.
    EXPECT_EQ(CMAP_reverse(table, 0x1FF, &s), 1);     // taken as 16 bits, found nowhere
    EXPECT_EQ(s, 7u);
}


// Second-level lookups, on a table laid out by hand: row 0x81 holds a
// 16-bit target for low byte 0x40 and an 8-bit one for 0x41.
TEST_F(Cmap, TwoByteCodesGoThroughTheSecondLevel)
{
    ASSERT_EQ(CMAP_load(&cs, def, &table), 0);
    // 0x42 elements make 0x41 the last valid index, in step with the row counts set below; a low
    // byte of 0x42 must be stopped by the count before it reaches either array.
    uint8_t t8[0x42] = {};
    uint16_t t16[0x42] = {};
    t16[0x40] = 0x2222;
    t8[0x41] = 0x11;
    table->targets8 = t8;
    table->count8 = sizeof t8;
    table->targets16 = t16;
    table->count16 = 0x42;
    MapRow& row = table->rows[0x81];
    row.flags |= CMAP_ROW_SECOND8 | CMAP_ROW_SECOND16;
    row.count[0] = 0x42;
    row.count[1] = 0x42;
    uint32_t t = 0;
    // Both arrays cover 0x40 and 0x41, but each has a zero where the other has a target. A zero in
    // one therefore has to lead on to the other, and the kind follows the array that supplied the
    // value.
    EXPECT_EQ(CMAP_mapChar(table, 0x8140, 2, &t), 2);
    EXPECT_EQ(t, 0x2222u);
    EXPECT_EQ(CMAP_mapChar(table, 0x8141, 2, &t), 1);
    EXPECT_EQ(t, 0x11u);
    EXPECT_EQ(CMAP_mapChar(table, 0x8142, 2, &t), 1); // low byte = count: the default
    EXPECT_EQ(t, 0x3Fu);

    row.flags = (uint16_t)((row.flags & ~CMAP_ROW_SECOND8));   // 16-bit only
    EXPECT_EQ(CMAP_mapChar(table, 0x8141, 2, &t), 1);           // found 0: the default
    EXPECT_EQ(t, 0x3Fu);
    // Both arrays live on this stack frame, so they are detached before TearDown unloads the
    // table.
    table->targets8 = nullptr;
    table->targets16 = nullptr;
}


TEST_F(Cmap, HistogramBestPicksTheFirstOfEqualScores)
{
    ByteHistogram* h = BYTEHIST_new(gsv);
    ASSERT_NE(h, nullptr);
    BYTEHIST_count(h, "\x90\x90\x91");
    EXPECT_EQ(h->count[0x90], 2u);
    // Normalising scales the largest count to 1000000 and the rest in proportion: counts of 2 and
    // 1 become 1000000 and 500000.
    BYTEHIST_normalise(h);
    EXPECT_EQ(h->count[0x90], 1000000u);
    EXPECT_EQ(h->count[0x91], 500000u);
    uint32_t none[256] = {}, some[256] = {};
    some[0x91] = 10;
    const uint32_t* refs[3] = {none, none, none};
    // Starts at a value no candidate has, so that the 0 expected below must have been written by
    // the call.
    int32_t best = 9;
    EXPECT_EQ(BYTEHIST_best(gsv, h, 3, refs, &best), 0);
    EXPECT_EQ(best, 0);                      // every score 0
    // Candidates 1 and 2 share one reference with weight on 0x91, which the text contains, so they
    // tie above candidate 0; the lower index wins.
    const uint32_t* refs2[3] = {none, some, some};
    EXPECT_EQ(BYTEHIST_best(gsv, h, 3, refs2, &best), 0);
    EXPECT_EQ(best, 1);                      // ties: the first
    BYTEHIST_free(gsv, h);
}
