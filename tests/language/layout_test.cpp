/*
 * Pins the memory layout of the records for character sets, their bindings, mapping tables and
 * locales. Each test hands the field offsets, in the expected order, to InOrder together with the
 * size of the record. Further checks fix slot counts, places where no padding may appear, and
 * sizes. Moving, adding or resizing a field therefore means changing the lists and numbers here as
 * well.
 */
#include <gtest/gtest.h>

#include "kernel/cmap.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"
#include "support/layout.h"

TEST(LanguageLayout, CharSetKeepsOrderWithItsSlotsLast)
{
    EXPECT_TRUE(InOrder({
        TS_AT(CharSet, name), TS_AT(CharSet, directory), TS_AT(CharSet, base),
        TS_AT(CharSet, heap), TS_AT(CharSet, derived), TS_AT(CharSet, gsv),
        TS_AT(CharSet, majorVersion), TS_AT(CharSet, minorVersion),
        TS_AT(CharSet, bindings), TS_AT(CharSet, type), TS_AT(CharSet, hasShift),
        TS_AT(CharSet, shiftOut), TS_AT(CharSet, shiftIn), TS_AT(CharSet, invalid),
        TS_AT(CharSet, charCount), TS_AT(CharSet, maxBytes), TS_AT(CharSet, flags),
        TS_AT(CharSet, maps), TS_AT(CharSet, nextChar), TS_AT(CharSet, slot)},
        sizeof(CharSet)));
    // The array length is found by dividing sizes. sizeof does not evaluate its operand, so the
    // null pointer is never followed.
    EXPECT_EQ(sizeof(((CharSet*)nullptr)->slot) / sizeof(EntrySlot), 23u);
    // The slots must reach to the last byte of the record, with no field or padding after them.
    EXPECT_EQ(TS_END(CharSet, slot), sizeof(CharSet));
}


TEST(LanguageLayout, CharSetBindingKeepsOrder)
{
    EXPECT_TRUE(InOrder({
        TS_AT(CharSetBinding, next), TS_AT(CharSetBinding, spec),
        TS_AT(CharSetBinding, init), TS_AT(CharSetBinding, destroy),
        TS_AT(CharSetBinding, name), TS_AT(CharSetBinding, copyright),
        TS_AT(CharSetBinding, majorVersion), TS_AT(CharSetBinding, minorVersion),
        TS_AT(CharSetBinding, driver), TS_AT(CharSetBinding, instance),
        TS_AT(CharSetBinding, apiVersion)}, sizeof(CharSetBinding)));
    // destroy must start right where init ends, so the two stay neighbours without a gap.
    EXPECT_EQ(TS_END(CharSetBinding, init), TS_AT(CharSetBinding, destroy));
}


// The row size is checked through the whole table: 9216 bytes are 256 rows of 36.
TEST(LanguageLayout, MapTableKeepsOrderAndItsRowsAre36Bytes)
{
    EXPECT_TRUE(InOrder({
        TS_AT(MapTable, next), TS_AT(MapTable, gsv), TS_AT(MapTable, charSet),
        TS_AT(MapTable, name), TS_AT(MapTable, rows), TS_AT(MapTable, third),
        TS_AT(MapTable, targets8), TS_AT(MapTable, count8), TS_AT(MapTable, targets16),
        TS_AT(MapTable, count16), TS_AT(MapTable, targets32), TS_AT(MapTable, count32),
        TS_AT(MapTable, unused), TS_AT(MapTable, defaultTarget),
        TS_AT(MapTable, defaultKind), TS_AT(MapTable, shift), TS_AT(MapTable, heap)},
        sizeof(MapTable)));

    // a row holds no pointer: the same 36 bytes on every build
    EXPECT_EQ(sizeof(MapRow) * CMAP_ROWS, 9216u);
    EXPECT_EQ(TS_AT(MapRow, flags), 28u);
    // count follows flags after 2 bytes, and reserved can take no more than the last three bytes
    // of the row, 33 to 35.
    EXPECT_EQ(TS_AT(MapRow, count), 30u);
    EXPECT_EQ(TS_AT(MapRow, reserved), 33u);
}


TEST(LanguageLayout, LocaleKeepsOrder)
{
    EXPECT_TRUE(InOrder({
        TS_AT(Locale, name), TS_AT(Locale, id), TS_AT(Locale, directory),
        TS_AT(Locale, foundDir), TS_AT(Locale, templ), TS_AT(Locale, heap),
        TS_AT(Locale, derived), TS_AT(Locale, gsv), TS_AT(Locale, reserved1),
        TS_AT(Locale, bindings), TS_AT(Locale, flags), TS_AT(Locale, charSet),
        TS_AT(Locale, tokenizers), TS_AT(Locale, stemTable), TS_AT(Locale, reserved2),
        TS_AT(Locale, lexer), TS_AT(Locale, wordSlot), TS_AT(Locale, table),
        TS_AT(Locale, map), TS_AT(Locale, format), TS_AT(Locale, decimal),
        TS_AT(Locale, reserved3), TS_AT(Locale, charSlot), TS_AT(Locale, platformDir),
        TS_AT(Locale, platformBin), TS_AT(Locale, osWord), TS_AT(Locale, spare),
        TS_AT(Locale, stemSlot)}, sizeof(Locale)));
    // The slot arrays are part of the record, so another count would move the fields behind them
    // and change the total size.
    EXPECT_EQ(LOC_WORD_SLOTS, 11);
    EXPECT_EQ(LOC_CHAR_SLOTS, 18);
    EXPECT_EQ(LOC_STEM_SLOTS, 3);
    // No padding may follow the last slots. The total checked next is 656 bytes with 4-byte
    // pointers and 1312 with 8-byte ones.
    EXPECT_EQ(TS_END(Locale, stemSlot), sizeof(Locale));
    // the whole record is 164 words of the 32-bit build
    EXPECT_EQ(sizeof(Locale), 164 * sizeof(void*));
}
