/*
 * Pins down the memory layout that drivers rely on: a type name, then pairs of name and value up
 * to a null name, in pointer-wide words. The table is fetched through an entry point and walked as
 * a reader would.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "files/driver.h"

namespace {

int32_t Answer(void) { return 42; }

const DriverTable kTable[] = {
    {.text = "Demo"},
    {.text = "DriverNew"}, {.fn = reinterpret_cast<void (*)(void)>(&Answer)},
    {.text = "Multithreading"}, {.value = 2},
    {.text = nullptr},
};

int32_t Entry(const DriverTable** table, void*)
{
    *table = kTable;
    return 0;
}

}  // namespace

TEST(DriverLayout, TableIsAnArrayOfPointerWideWords)
{
    EXPECT_EQ(sizeof(DriverWord), sizeof(void*));
    // One type name, two pairs and the closing null make 1 + 2 * 2 + 1 = 6 words.
    EXPECT_EQ(sizeof(kTable), 6 * sizeof(void*));

    DriverEntryPoint ep = &Entry;
    const DriverTable* t = nullptr;
    ASSERT_EQ(ep(&t, nullptr), 0);
    EXPECT_STREQ(t[DRVR_TABLE_TYPE].text, "Demo");

    // walk the pairs up to the NULL name
    int pairs = 0;
    for (const DriverWord* w = t + DRVR_TABLE_PAIRS; w[0].text; w += 2)
        ++pairs;
    EXPECT_EQ(pairs, 2);
    auto fn = reinterpret_cast<int32_t (*)(void)>(t[2].fn);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(t[4].value, 2u);
}


TEST(DriverLayout, LinkIsNameThenTable)
{
    EXPECT_EQ(offsetof(DriverLink, table), sizeof(void*));
    EXPECT_EQ(sizeof(DriverLink), 2 * sizeof(void*));
}
