// Container files: sub-files over the three header versions, the packed
// copy, reset, listing, damaged headers and the stored bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/vcm.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "kernel/port.h"
#include "support/channel_context.h"
#include "support/uio_fault.h"

namespace {

// The bytes are lower-case letters and never NUL, so a stale byte is told apart from a zero-filled
// one. With seed 0, byte 0 is 'a' and byte 1024 is 't', since (7168 + 1) % 26 is 19, so
// neighbouring kilobytes differ.
std::string pattern(int32_t n, int32_t seed)
{
    std::string s((size_t)n, '\0');
    for (int32_t i = 0; i < n; i++)
        s[(size_t)i] = (char)('a' + (i * 7 + seed * 13 + i / 1024) % 26);
    return s;
}


class VdirTest : public ChannelTest {
protected:
    VctHandle container(const std::string& name, uint16_t access = VCT_ACCESS_UPDATE)
    {
        return open(name, access);
    }

    // Hands back the raw open status, for tests that expect a refusal; the container travels as an
    // option, and VCT_OPTION_END closes the list.
    int16_t sub(VctHandle k, const char* name, uint16_t access, VctHandle* out,
                bool cached = false)
    {
        VctOption opts[] = {{VCT_OPTION_CONTAINER, (int32_t)k}, {VCT_OPTION_END, 0}};
        int32_t kind = (int32_t)VCT_KIND_VDIR | (cached ? (int32_t)VCT_KIND_CACHED : 0);
        return VCT_open(gsv, kind, out, name, access, 0, opts);
    }

    // A failed open is recorded but does not end the test, as ASSERT cannot be used in a function
    // that returns a value. The caller may then hold handle 0.
    VctHandle subOk(VctHandle k, const char* name, uint16_t access = VCT_ACCESS_UPDATE)
    {
        VctHandle h = 0;
        EXPECT_EQ(sub(k, name, access, &h), 0) << name;
        return h;
    }

    // A failing ASSERT leaves only this helper, and the calling test goes on. Empty data skips the
    // write, so the entry comes from the open alone.
    void writeSub(VctHandle k, const char* name, const std::string& data)
    {
        VctHandle h = subOk(k, name, VCT_ACCESS_CREATE);
        ASSERT_NE(h, 0u);
        if (!data.empty()) {
            ASSERT_EQ(VCT_write(gsv, h, 0, (int32_t)data.size(), data.data()),
                      (int32_t)data.size());
        }
        ASSERT_EQ(VCT_close(gsv, h, 0), 0);
    }

    std::string readSub(VctHandle k, const char* name, int32_t most = INT32_MAX,
                        bool cached = false)
    {
        VctHandle h = 0;
        if (sub(k, name, VCT_ACCESS_READ | VCT_ACCESS_QUIET, &h, cached) != 0)
            return "<none>";
        int32_t n = VCT_size(gsv, h);
        n = n < most ? n : most;
        std::string s(n > 0 ? (size_t)n : 0, '\0');
        int32_t r = n > 0 ? VCT_read(gsv, h, 0, n, s.data()) : 0;
        VCT_close(gsv, h, 0);
        return n < 0 || r != n ? "<fail>" : s;
    }

    // A container of the version: version 2 starts from its magic,
    // version 3 is the packed copy of a version-1 one.
    VctHandle make(const std::string& name, int32_t version,
                   const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // The source is built by a recursive call as name + ".src" and stays on disk beside the
        // packed copy.
        if (version == 3) {
            VctHandle src = make(name + ".src", 1, entries);
            VctHandle k = container(name, VCT_ACCESS_CREATE);
            EXPECT_EQ(VDIR_convert(gsv, k, src), 0);
            VCT_close(gsv, src, 0);
            return k;
        }
        if (version == 2) {
            std::string h(1024, '\0');
            h.replace(0, 4, "tWbd");
            put(path(name), h);
        }
        // Version 2 is opened for update because the header just put in the file has to be kept.
        VctHandle k = container(name, version == 2 ? VCT_ACCESS_UPDATE : VCT_ACCESS_CREATE);
        for (const auto& [n, d] : entries)
            writeSub(k, n.c_str(), d);
        return k;
    }
};


// ---- making and opening ----

TEST_F(VdirTest, WriteOpenInEmptyFileMakesVersionOneContainer)
{
    // The file holds just the 1024-byte header at the end, as an entry without data takes no
    // block. The first entry's name sits at byte 64, padded with NULs to four bytes.
    VctHandle k = container("c");
    VctHandle h = subOk(k, "ab");
    EXPECT_TRUE(h & VCT_H_VDIR);
    EXPECT_EQ(VDIR_index(h), 0);
    EXPECT_EQ(VDIR_container(h), k);
    VCT_close(gsv, h, 0);
    VCT_close(gsv, k, 0);
    std::string bytes = contents(path("c"));
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(bytes.substr(0, 4), "tWbc");
    EXPECT_EQ(bytes.substr(64, 4), std::string("ab\0\0", 4));
}

TEST_F(VdirTest, ReadOpenOfMissingNameFails)
{
    // An empty file answers TS_FAIL to a read open, not VDIR_NOT_CONTAINER, which is for files
    // with other content.
    VctHandle k = container("c");
    VctHandle h = 0;
    EXPECT_EQ(sub(k, "ab", VCT_ACCESS_READ, &h), TS_FAIL);
    EXPECT_EQ(VCT_size(gsv, k), 0);  // reading never makes a container
    writeSub(k, "ab", "x");
    EXPECT_EQ(sub(k, "cd", VCT_ACCESS_READ | VCT_ACCESS_QUIET, &h), TS_FAIL);
    EXPECT_EQ(h, 0u);
}

TEST_F(VdirTest, PlainFileThatIsNoContainerIsNeverOverwritten)
{
    // One text is shorter than a header and the other longer, so both a short file and a wrong
    // magic are met. Even create mode must leave them untouched.
    for (const std::string& text : {std::string("hello"), std::string(2000, 'q')}) {
        put(path("p"), text);
        VctHandle k = container("p");
        VctHandle h = 0;
        for (uint16_t mode : {VCT_ACCESS_READ, VCT_ACCESS_UPDATE, VCT_ACCESS_CREATE})
            EXPECT_EQ(sub(k, "ab", mode, &h), VDIR_NOT_CONTAINER);
        EXPECT_EQ(VDIR_isContainer(gsv, k), 0);
        VCT_close(gsv, k, 0);
        EXPECT_EQ(contents(path("p")), text);
    }
}

TEST_F(VdirTest, NamesFollowOneRule)
{
    VctHandle k = container("c");
    VctHandle h = 0;
    // A name has one to three bytes, since its four-byte field must end in a NUL. The listing
    // below counts one entry, which shows that the refused opens left none behind.
    for (const char* bad : {"abcd", "", "long name"}) {
        EXPECT_EQ(sub(k, bad, VCT_ACCESS_UPDATE | VCT_ACCESS_QUIET, &h), TS_FAIL) << bad;
        EXPECT_EQ(sub(k, bad, VCT_ACCESS_READ | VCT_ACCESS_QUIET, &h), TS_FAIL) << bad;
    }
    writeSub(k, "abc", "three");
    EXPECT_EQ(readSub(k, "abc"), "three");
    EXPECT_EQ(readSub(k, "ab"), "<none>");
    VdirListing* l = nullptr;
    ASSERT_EQ(VDIR_list(gsv, k, &l), 0);
    EXPECT_EQ(l->count, 1);
    VDIR_freeList(gsv, l);
}

TEST_F(VdirTest, SeventeenthNameIsRefused)
{
    // Sixteen names, "0" to "15", fill a version-1 header. The refused seventeenth must not
    // disturb the last one stored.
    VctHandle k = container("c");
    for (int i = 0; i < 16; i++)
        writeSub(k, std::to_string(i).c_str(), "d");
    VctHandle h = 0;
    EXPECT_EQ(sub(k, "xx", VCT_ACCESS_UPDATE, &h), TS_FAIL);
    EXPECT_EQ(readSub(k, "15"), "d");
}


// ---- data ----

TEST_F(VdirTest, RoundTripsOfEverySizeOverEveryVersion)
{
    // The sizes lie at and around one kilobyte and fifteen kilobytes, with an empty entry and one
    // of over four megabytes at the ends. Entry number seed is named "s" plus that number, so "s7"
    // below is the one of 20 * 1024 + 3 bytes.
    const int32_t sizes[] = {0, 1, 1023, 1024, 1025, 15 * 1024, 15 * 1024 + 1, 20 * 1024 + 3,
                             4111 * 1024 + 77};
    for (int32_t version = 1; version <= 3; version++) {
        std::vector<std::pair<std::string, std::string>> entries;
        int seed = 0;
        for (int32_t n : sizes)
            entries.push_back({"s" + std::to_string(seed), pattern(n, seed)}), seed++;
        std::string name = "v" + std::to_string(version);
        VctHandle k = make(name, version, entries);
        // Comparing to a bool keeps a mismatch from printing megabytes of text.
        for (const auto& [n, d] : entries)
            EXPECT_EQ(readSub(k, n.c_str()) == d, true) << version << " " << n << " " << d.size();
        // A range across the direct and the indirect blocks.
        VctHandle h = subOk(k, "s7", VCT_ACCESS_READ);
        // The range covers bytes 14341 to 17340, so it starts and ends inside a block and crosses
        // two block edges.
        std::string part(3000, '\0');
        ASSERT_EQ(VCT_read(gsv, h, 14 * 1024 + 5, 3000, part.data()), 3000);
        EXPECT_EQ(part, entries[7].second.substr(14 * 1024 + 5, 3000));
        // Reading from the exact end answers 0 bytes, not an error status.
        EXPECT_EQ(VCT_read(gsv, h, VCT_size(gsv, h), 10, part.data()), 0);
        VCT_close(gsv, h, 0);
        VCT_close(gsv, k, 0);
    }
}

TEST_F(VdirTest, UnwrittenKilobytesReadAsZeros)
{
    VctHandle k = container("c");
    VctHandle h = subOk(k, "h");
    ASSERT_EQ(VCT_write(gsv, h, 20 * 1024, 3, "end"), 3);
    EXPECT_EQ(VCT_size(gsv, h), 20 * 1024 + 3);
    // The buffer starts as 'x', so the zeros checked below must have come from the read.
    std::string all(20 * 1024 + 3, 'x');
    ASSERT_EQ(VCT_read(gsv, h, 0, (int32_t)all.size(), all.data()), (int32_t)all.size());
    EXPECT_EQ(all, std::string(20 * 1024, '\0') + "end");
    // One block for the data, one for the indirect block.
    EXPECT_EQ(VCT_size(gsv, k), 3 * 1024);
}

TEST_F(VdirTest, CreateModeEmptiesAndClearsTheOldBytes)
{
    // Writing only byte 4999 brings the whole old range back within the size. Any of the first
    // 4999 bytes that was not cleared would show up as a letter.
    VctHandle k = container("c");
    writeSub(k, "a", pattern(5000, 1));
    VctHandle h = subOk(k, "a", VCT_ACCESS_CREATE);
    EXPECT_EQ(VCT_size(gsv, h), 0);
    ASSERT_EQ(VCT_write(gsv, h, 4999, 1, "z"), 1);
    EXPECT_EQ(readSub(k, "a"), std::string(4999, '\0') + "z");
    VCT_close(gsv, h, 0);
}

TEST_F(VdirTest, RemovedEntryLeavesNoBytesForTheNext)
{
    // The 3000 bytes take three blocks, which with the header make 4 * 1024. The new entry takes
    // these over, so the container stays at that size, and the bytes of "old" must read as zeros
    // through "new".
    VctHandle k = container("c");
    writeSub(k, "old", pattern(3000, 2));
    VctHandle h = subOk(k, "old");
    ASSERT_EQ(VCT_close(gsv, h, VCT_SYNC_REMOVE), 0);
    EXPECT_EQ(readSub(k, "old"), "<none>");
    h = subOk(k, "new");
    EXPECT_EQ(VDIR_index(h), 0);  // the freed entry, with its blocks
    ASSERT_EQ(VCT_write(gsv, h, 2999, 1, "!"), 1);
    VCT_close(gsv, h, 0);
    EXPECT_EQ(readSub(k, "new"), std::string(2999, '\0') + "!");
    EXPECT_EQ(VCT_size(gsv, k), 4 * 1024);  // no new block
}

// A packed entry can be overwritten within its size. Five bytes at offset 2 would end at 7 in a
// 3-byte entry, and the write is refused whole: the last read gives "xyz", not "xy1".
TEST_F(VdirTest, PackedEntriesCannotGrowOrGo)
{
    VctHandle k = make("p", 3, {{"a", "abc"}});
    VctHandle h = subOk(k, "a");
    EXPECT_EQ(VCT_write(gsv, h, 0, 3, "xyz"), 3);
    EXPECT_EQ(VCT_write(gsv, h, 2, 5, "12345"), VDIR_CANNOT_GROW);
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_EMPTY), VDIR_PACKED_EMPTY);
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_REMOVE), VDIR_PACKED_REMOVE);
    VCT_close(gsv, h, 0);
    VctHandle n = 0;
    EXPECT_EQ(sub(k, "b", VCT_ACCESS_UPDATE | VCT_ACCESS_QUIET, &n), TS_FAIL);
    EXPECT_EQ(readSub(k, "a"), "xyz");
}

TEST_F(VdirTest, FailuresAnswerTheirStatus)
{
    // The magic is overwritten through the container handle while the sub-file stays open. Size,
    // read and write must each notice it, so none may rely on the check made at open.
    VctHandle k = container("c");
    writeSub(k, "a", "data");
    VctHandle h = subOk(k, "a");
    // The container stops being one under the open sub-file.
    ASSERT_EQ(VCT_write(gsv, k, 0, 4, "junk"), 4);
    EXPECT_EQ(VCT_size(gsv, h), VDIR_NOT_CONTAINER);
    char b[4];
    EXPECT_EQ(VCT_read(gsv, h, 0, 4, b), VDIR_NOT_CONTAINER);
    EXPECT_EQ(VCT_write(gsv, h, 0, 4, b), VDIR_NOT_CONTAINER);
    VCT_close(gsv, h, 0);
}


TEST_F(VdirTest, ContiguousVersionTwoEntryReadsInPlaceAndCannotGrow)
{
    // The image is built by hand: the entry's name at 64, its size at 68, the contiguous mark at
    // 76 and its first block at 78. Block 1 starts at byte 1024, right after the header.
    std::string image(3 * 1024, '\0');
    image.replace(0, 4, "tWbd");
    image.replace(64, 4, std::string("ct\0\0", 4));
    PORT_put32(&image[68], 1500);
    PORT_put16(&image[76], VDIR_CONTIGUOUS);
    PORT_put16(&image[78], 1);
    std::string data = pattern(1500, 9);
    image.replace(1024, 1500, data);
    put(path("c"), image);
    VctHandle k = container("c");
    EXPECT_EQ(readSub(k, "ct"), data);
    VctHandle h = subOk(k, "ct");
    // 1400 + 100 ends exactly at the size of 1500 and fits; one byte more would need growth.
    EXPECT_EQ(VCT_write(gsv, h, 1400, 100, data.data()), 100);
    EXPECT_EQ(VCT_write(gsv, h, 1400, 101, data.data()), VDIR_CANNOT_GROW);
    VCT_close(gsv, h, 0);
    VdirListing* l = nullptr;
    ASSERT_EQ(VDIR_list(gsv, k, &l), 0);
    EXPECT_EQ(l->offsets[0], 1024);
    VDIR_freeList(gsv, l);
}

TEST_F(VdirTest, RangesAndGrowthStopAtTheLimit)
{
    VctHandle k = container("c");
    VctHandle h = subOk(k, "a");
    // This write would end exactly at VDIR_LIMIT, so the end of a range has to stay below the
    // limit.
    EXPECT_EQ(VCT_write(gsv, h, VDIR_LIMIT - 1, 1, "x"), VDIR_RANGE);
    // Stretching the container itself leaves no room for another block, without writing gigabytes
    // or any real data. The refused write must then leave the sub-file's size at 0.
    ASSERT_EQ(VCT_setSize(gsv, k, (VDIR_LIMIT_KB - 1) * 1024, VCT_SIZE_ABSOLUTE),
              (VDIR_LIMIT_KB - 1) * 1024);
    EXPECT_EQ(VCT_write(gsv, h, 0, 1, "x"), VDIR_TOO_BIG);
    EXPECT_EQ(VCT_size(gsv, h), 0);
    VCT_close(gsv, h, 0);
}


// The call turns sub-file offsets into container offsets in place, and the caller then does the
// I/O on the container. It answers 1, not an error, for an offset off a kilobyte edge and for an
// empty list.
TEST_F(VdirTest, MapBlocksGivesContainerOffsets)
{
    VctHandle k = container("c");
    VctHandle h = subOk(k, "a");
    char page[1024] = {};
    VctIoItem odd[] = {{5, 10, page, nullptr}};
    EXPECT_EQ(VDIR_mapBlocks(gsv, h, odd, 1), 1);
    EXPECT_EQ(VDIR_mapBlocks(gsv, h, odd, 0), 1);
    // The first item gets block 1 at 1024. The second lies past the direct blocks, so block 2
    // becomes the indirect block and the data lands in block 3. A length of 100 is accepted, as
    // only the offset has to be aligned.
    VctIoItem items[] = {{0, 1024, page, nullptr}, {16 * 1024, 100, page, nullptr}};
    ASSERT_EQ(VDIR_mapBlocks(gsv, h, items, 2), 0);
    EXPECT_EQ(items[0].offset, 1024);
    EXPECT_EQ(items[1].offset, 3 * 1024);  // after the indirect block
    // The mapping has already raised the size, before any byte is written.
    EXPECT_EQ(VCT_size(gsv, h), 16 * 1024 + 100);
    std::memset(page, 'm', sizeof page);
    ASSERT_EQ(VCT_writev(gsv, k, items, 2), 0);
    EXPECT_EQ(readSub(k, "a"), std::string(1024, 'm') + std::string(15 * 1024, '\0') +
                                   std::string(100, 'm'));
    VCT_close(gsv, h, 0);
    VctHandle p = make("p", 3, {{"x", pattern(2048, 1)}});
    // The packed entry starts at 1024, so its offset 1024 maps to 2048. Offset 2048 is the end of
    // the entry, and a read-only sub-file has nothing to map there.
    h = subOk(p, "x", VCT_ACCESS_READ);
    VctIoItem in[] = {{1024, 1024, page, nullptr}};
    ASSERT_EQ(VDIR_mapBlocks(gsv, h, in, 1), 0);
    EXPECT_EQ(in[0].offset, 2048);
    VctIoItem out[] = {{2048, 1, page, nullptr}};
    EXPECT_EQ(VDIR_mapBlocks(gsv, h, out, 1), TS_FAIL);
    VCT_close(gsv, h, 0);
}


// ---- whole containers ----

TEST_F(VdirTest, ConvertPlacesEntriesContiguously)
{
    // Each entry starts on a kilobyte: "a" at 1024 uses 100 bytes, so "b" starts at 2048. The
    // empty "e" takes no space and lists offset 0. The last entry is not padded, which gives 2048
    // + 3000.
    VctHandle src = make("s", 1, {{"a", pattern(100, 1)}, {"e", ""}, {"b", pattern(3000, 2)}});
    VctHandle k = container("p", VCT_ACCESS_CREATE);
    ASSERT_EQ(VDIR_convert(gsv, k, src), 0);
    EXPECT_EQ(VCT_size(gsv, k), 2048 + 3000);
    VdirListing* l = nullptr;
    ASSERT_EQ(VDIR_list(gsv, k, &l), 0);
    ASSERT_EQ(l->version, 3);
    ASSERT_EQ(l->count, 3);
    EXPECT_STREQ(l->names[0], "a");
    EXPECT_EQ(l->offsets[0], 1024);
    EXPECT_EQ(l->offsets[1], 0);
    EXPECT_EQ(l->offsets[2], 2048);
    EXPECT_EQ(l->sizes[2], 3000);
    // And back: the packed entries copied into a new version-1 container.
    VctHandle back = container("b", VCT_ACCESS_CREATE);
    for (int32_t i = 0; i < l->count; i++)
        writeSub(back, l->names[i], readSub(k, l->names[i]));
    for (const char* n : {"a", "e", "b"})
        EXPECT_EQ(readSub(back, n), readSub(src, n)) << n;
    // The listing owns the names used by the copy loop, so it is freed after that loop.
    VDIR_freeList(gsv, l);
    VctHandle empty = container("e", VCT_ACCESS_CREATE);
    // A source of 0 makes a packed container without entries.
    ASSERT_EQ(VDIR_convert(gsv, empty, 0), 0);
    EXPECT_EQ(VDIR_isContainer(gsv, empty), 1);
}

TEST_F(VdirTest, AppendAddsOnceAndStopsWhenFull)
{
    VctHandle k = container("p", VCT_ACCESS_CREATE);
    ASSERT_EQ(VDIR_convert(gsv, k, 0), 0);
    VctHandle f = container("f", VCT_ACCESS_CREATE);
    ASSERT_EQ(VCT_write(gsv, f, 0, 1500, pattern(1500, 3).data()), 1500);
    ASSERT_EQ(VDIR_append(gsv, k, f, "one"), 0);
    // A name already present answers 1 and adds nothing, as the unchanged size below confirms.
    EXPECT_EQ(VDIR_append(gsv, k, f, "one"), 1);
    EXPECT_EQ(VCT_size(gsv, k), 1024 + 1500);
    ASSERT_EQ(VDIR_append(gsv, k, f, "two"), 0);
    EXPECT_EQ(readSub(k, "two"), pattern(1500, 3));
    EXPECT_EQ(VDIR_append(gsv, k, f, "toolong"), VDIR_NOT_FOUND);
    // "2" to "48" are 47 names, which with "one" and "two" make 49 and fill the packed header. The
    // fiftieth is refused, and the last one stored still reads back.
    for (int i = 2; i < 49; i++)
        ASSERT_EQ(VDIR_append(gsv, k, f, std::to_string(i).c_str()), 0);
    EXPECT_EQ(VDIR_append(gsv, k, f, "x"), VDIR_NO_ENTRY);
    EXPECT_EQ(readSub(k, "48"), pattern(1500, 3));
    VctHandle v1 = make("v1", 1, {{"a", "b"}});
    EXPECT_EQ(VDIR_append(gsv, v1, f, "x"), VDIR_NOT_CONTAINER);
}

TEST_F(VdirTest, ResetKeepsNamesAndTheHeaderFile)
{
    // A reset keeps both names but empties "t1" and cuts "$$$" from 600 bytes to its first 256.
    // Packed containers refuse it.
    VctHandle k = make("c", 1, {{"t1", pattern(5000, 1)}, {"$$$", pattern(600, 2)}});
    ASSERT_EQ(VDIR_reset(gsv, k), 0);
    VdirListing* l = nullptr;
    ASSERT_EQ(VDIR_list(gsv, k, &l), 0);
    ASSERT_EQ(l->count, 2);
    EXPECT_EQ(l->sizes[0], 0);
    EXPECT_EQ(l->sizes[1], 256);
    VDIR_freeList(gsv, l);
    EXPECT_EQ(readSub(k, "$$$"), pattern(256, 2));
    EXPECT_EQ(readSub(k, "t1"), "");
    VctHandle p = make("p", 3, {{"a", "b"}});
    EXPECT_EQ(VDIR_reset(gsv, p), VDIR_RESET_VERSION);
}

// Every write of a reset failing in turn leaves the old container or
// the new one, never a "$$$" that lost its bytes.
TEST_F(VdirTest, ResetFailingAtEachWriteLeavesOldOrNew)
{
    // Each pass fails the at-th sync or the at-th write. The status of the reset is not checked,
    // because either outcome is allowed as long as the container is whole.
    for (int32_t at = 1; at <= 4; at++) {
        for (bool sync : {false, true}) {
            std::string name = "c" + std::to_string(at) + (sync ? "s" : "w");
            VctHandle k = make(name, 1, {{"t1", pattern(5000, 1)}, {"$$$", pattern(600, 2)}});
            {
                UioFaultPlan plan;
                (sync ? plan.failSyncAt : plan.noSpaceAt) = at;
                // The faults end with this block, so the reads below run undisturbed.
                UioFaultScope faults(plan);
                VDIR_reset(gsv, k);
            }
            std::string hdr = readSub(k, "$$$");
            std::string t1 = readSub(k, "t1");
            // Both sub-files must belong to the same state; a cut "$$$" beside a full "t1" matches
            // neither.
            bool old = hdr == pattern(600, 2) && t1 == pattern(5000, 1);
            bool fresh = hdr == pattern(256, 2) && t1 == "";
            EXPECT_TRUE(old || fresh) << name << " " << hdr.size() << " " << t1.size();
            VCT_close(gsv, k, 0);
        }
    }
}


// ---- damage ----

// Each header byte changed in turn: every open and read, plain or
// through the page cache, either fails with a status or answers bytes,
// nothing reads outside the file, and no page outlives the sub-files.
TEST_F(VdirTest, DamagedHeaderFailsCleanly)
{
    // Runs 0 to 2 read plainly and 3 to 5 through the cache, each set going through versions 1 to
    // 3; run 4 is version 2, cached.
    for (int32_t run = 0; run < 6; run++) {
        int32_t version = run % 3 + 1;
        bool cached = run >= 3;
        std::string name = "d" + std::to_string(run);
        VctHandle k = make(name, version,
                           {{"a", pattern(100, 1)}, {"b", pattern(17 * 1024, 2)}, {"c", ""}});
        const std::string good = contents(path(name));
        int32_t opened = 0, refused = 0;
        for (int32_t i = 0; i < 1024; i++) {
            uint8_t was = (uint8_t)good[(size_t)i];
            // Odd offsets have all bits flipped and even ones just the top bit, so the byte always
            // changes: 't' (0x74) at offset 0 becomes 0xF4.
            uint8_t bad = (uint8_t)(was ^ (i % 2 ? 0xFF : 0x80));
            ASSERT_EQ(VCT_write(gsv, k, i, 1, &bad), 1);
            for (const char* n : {"a", "b", "c"}) {
                std::string got = readSub(k, n, 64 * 1024, cached);
                (got == "<none>" || got == "<fail>" ? refused : opened)++;
            }
            // The byte is put back before the next one is damaged, so each pass tests a single
            // fault.
            ASSERT_EQ(VCT_write(gsv, k, i, 1, &was), 1);
            ASSERT_EQ(gsv->pageCache->freeCount, gsv->pageCache->pageCount) << i;
        }
        VCT_close(gsv, k, 0);
        // Opening and reading a damaged container must not have written to it.
        EXPECT_EQ(contents(path(name)), good);
        // Both outcomes have to occur, or the loop would prove nothing about one of them.
        EXPECT_GT(opened, 0);
        EXPECT_GT(refused, 0);
    }
}

// The check answers 1 for a good header, 0 for a file without the magic and -1 for a damaged
// container. The second argument is the size of the whole container, against which block numbers
// are tested.
TEST_F(VdirTest, HeaderChecks)
{
    uint8_t h[1024] = {'t', 'W', 'b', 'c'};
    EXPECT_EQ(VDIR_checkHeader(h, 1024), 1);
    EXPECT_EQ(VDIR_checkHeader(h, 1000), -1);
    uint8_t* e = VDIR_entry(h, 1, 3);
    std::memcpy(e, "abcd", 4);  // no NUL
    EXPECT_EQ(VDIR_checkHeader(h, 1024), -1);
    std::memcpy(e, "abc", 4);
    // Block 2 covers bytes 2048 to 3071, so it lies outside a container of 2048 bytes and just
    // inside one of 3072.
    PORT_put16(e + 12, 2);      // block 2 of a 2-block container
    EXPECT_EQ(VDIR_checkHeader(h, 2048), -1);
    EXPECT_EQ(VDIR_checkHeader(h, 3072), 1);
    PORT_put32(e + 4, (uint32_t)VDIR_LIMIT);
    EXPECT_EQ(VDIR_checkHeader(h, 3072), -1);
    // The size goes back to 0, so that the next failure comes from the contiguous mark with first
    // block 0 and not from the size.
    PORT_put32(e + 4, 0);
    PORT_put16(e + 12, VDIR_CONTIGUOUS);
    PORT_put16(e + 14, 0);
    EXPECT_EQ(VDIR_checkHeader(h, 3072), -1);
    // The entry is still bad here, yet the answer is 0: without the magic, damage in the entries
    // does not count.
    h[0] = 'x';
    EXPECT_EQ(VDIR_checkHeader(h, 3072), 0);
}


// ---- the stored bytes ----

struct Fixture {
    int32_t version;
    const char* file;
};

const Fixture kFixtures[] = {{1, "v1.bin"}, {2, "v2.bin"}, {3, "v3.bin"}};

// The files must match byte for byte, so a change in block order, padding or header layout fails
// here even if the data would still read back.
TEST_F(VdirTest, FixturesAreWhatEachBuildWritesAndReads)
{
    // "tab" fits in the direct blocks, while "big" goes past fifteen kilobytes.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"$$$", "3.00\nfixture"}, {"tab", pattern(1500, 4)}, {"big", pattern(15 * 1024 + 9, 5)}};
    for (const Fixture& f : kFixtures) {
        std::string name = std::string("made") + f.file;
        VctHandle k = make(name, f.version, entries);
        VCT_close(gsv, k, 0);
        std::string fixture = std::string(TS_SOURCE_DIR) + "/testdata/vdir/" + f.file;
        // With this variable set the stored file is replaced first, so the comparison below passes
        // by itself. Set it only when the stored format is meant to change.
        if (std::getenv("TS_WRITE_FIXTURES") != nullptr)
            put(fixture, contents(path(name)));
        EXPECT_EQ(contents(path(name)) == contents(fixture), true) << f.file;
        // The reads work on a copy, so the fixture in the source tree is never opened as a
        // container.
        put(path("read"), contents(fixture));
        k = container("read", VCT_ACCESS_READ);
        for (const auto& [n, d] : entries)
            EXPECT_EQ(readSub(k, n.c_str()) == d, true) << f.file << " " << n;
        VCT_close(gsv, k, 0);
    }
}

}  // namespace
