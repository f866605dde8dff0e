// Channels: class selection and refusals, the keep-open slot, range
// checks, the Compound fallbacks over plain files (pages, scatter and
// gather through the bounce buffer, size changes), typed transfers
// against their fixture, and the IO_ calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/msgno.h"
#include "files/uio.h"
#include "files/vct.h"
#include "kernel/port.h"
#include "support/channel_context.h"
#include "support/fault_alloc.h"
#include "support/uio_fault.h"

namespace {

// Drives the channel calls on scratch files and checks three things: the value returned, the
// messages posted on gsv, and the bytes on disk. The tests on this fixture work through its gsv,
// whose vct part holds the kept handle, the lent pages, the options and the bounce buffer size. A
// fault scope counts or breaks the OS calls made while it lives, so the place where it is
// constructed decides what its numbers mean. The allocation test at the end does without the
// fixture: it builds and frees a context per run, so that leaks can be counted.
class Vct : public ChannelTest {};


// The top byte of the handle decides. 0x02 and 0x03 both give the plain-file class, 0x12 gives
// VDIR although its 0x02 bit is set too, and with bit 31 set there is no class even over a valid
// 0x02.
TEST_F(Vct, HandleBitsChooseTheClass)
{
    struct Case {
        VctHandle       h;
        const VctClass* cls;
    } cases[] = {
        {0, nullptr},
        {0x02000005u, &UioClass.vct},
        {0x03000005u, &UioClass.vct},
        {0x01000005u, nullptr},   // checked by name below
        {0x04000005u, nullptr},
        {0x80000000u | 0x02000005u, nullptr},
    };
    for (const Case& c : cases) {
        // The nullptr in this row is no expectation. Without the skip the loop would compare the
        // VDEV class with nullptr and fail.
        if (c.h != 0x01000005u) {
            EXPECT_EQ(VCT_class(c.h), c.cls) << std::hex << c.h;
        }
    }
    EXPECT_STREQ(VCT_class(0x01000005u)->name, "VDEV");
    EXPECT_STREQ(VCT_class(0x12000005u)->name, "VDIR");
    EXPECT_STREQ(VCT_class(0x52000005u)->name, "Cache") << "bit 30 wins over bit 28";
}


TEST_F(Vct, KindsWithoutTheirClassAreNotSupported)
{
    // The file exists, so the refusals below come from the kind and not from a missing name.
    put(path("f"), "x");
    const int32_t kinds[] = {4, 15, 0x44};
    for (int32_t kind : kinds) {
        // Starting from 7 proves that a refused open clears the caller's handle instead of leaving
        // it as it was.
        VctHandle h = 7;
        EXPECT_EQ(VCT_open(gsv, kind, &h, path("f").c_str(), 0, 0, nullptr), VCT_NOT_SUPPORTED)
            << kind;
        EXPECT_EQ(h, 0u);
    }
    EXPECT_EQ(TEST_messages(gsv).size(), 0u) << "not posted";
    VctHandle h = 0;
    // A sub-file kind is known but needs a container from the option list. With no list the answer
    // is TS_FAIL, not VCT_NOT_SUPPORTED.
    EXPECT_EQ(VCT_open(gsv, 0x10, &h, "ab", 0, 0, nullptr), TS_FAIL) << "no container";
    ASSERT_EQ(VCT_open(gsv, 0, &h, path("f").c_str(), 0, 0, nullptr), 0);
    EXPECT_EQ(h >> 24, 2u) << "kind 0 is a plain file";
    // Flags and open counts belong to the shared and cached channels; a plain file has neither and
    // says so with a status.
    EXPECT_EQ(VCT_setFlags(gsv, h, -1, 1, 1), VCT_NOT_SUPPORTED);
    EXPECT_EQ(VCT_openCount(gsv, h), VCT_NOT_SUPPORTED);
    VCT_close(gsv, h, 0);
}


TEST_F(Vct, OpenKindChoosesByUsage)
{
    put(path("f"), "x");
    VctHandle h = 0;
    // The 1 asks for caching, but this usage gives a plain file, so the top byte is 2 without the
    // cached bit 0x40.
    EXPECT_EQ(VCT_openKind(gsv, 3, 1, &h, path("f").c_str(), 0, 0, nullptr), 0);
    EXPECT_EQ(h >> 24, 2u) << "plain files are never cached";
    VCT_close(gsv, h, 0);
    EXPECT_EQ(VCT_openKind(gsv, 2, 0, &h, path("f").c_str(), 0, 0, nullptr), 0);
    EXPECT_EQ(h >> 24, 1u) << "a shared device";
    VCT_close(gsv, h, 0);
    // The bad usage is posted as an internal error, yet the call still returns 0 and a working
    // handle that has to be closed.
    EXPECT_EQ(VCT_openKind(gsv, 9, 0, &h, path("f").c_str(), 0, 0, nullptr), 0);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: error -32637");
    EXPECT_EQ(h >> 24, 2u) << "an unknown usage goes on as a plain file";
    VCT_close(gsv, h, 0);
}


TEST_F(Vct, FindOption)
{
    // The list carries no length, so the {0, 0} entry is what stops a search for 5. The result is
    // an index: option 6 is found at 1, and its value 10 is left for the caller to fetch.
    const VctOption list[] = {{4, 2}, {6, 10}, {0, 0}};
    EXPECT_EQ(VCT_findOption(list, 6), 1);
    EXPECT_EQ(VCT_findOption(list, 5), TS_FAIL);
    EXPECT_EQ(VCT_findOption(nullptr, 4), TS_FAIL);
}


TEST_F(Vct, KeptHandleIsHandedToAReadOpenOfItsName)
{
    put(path("kept"), "abc");
    // Constructed before the first open, so that open is the one counted further down; a second OS
    // open would make it 2.
    UioFaultScope faults;
    VctHandle kept = open("kept", VCT_ACCESS_READ);
    // The slot is filled by hand with handle, kind and name, the three things a later open is
    // matched against.
    gsv->vct->kept = (int32_t)kept;
    gsv->vct->keptKind = 2;
    std::strcpy(gsv->vct->keptName, path("kept").c_str());

    VctHandle h = 0;
    // The match hands over the very same handle and zeroes the slot, so from here on the caller
    // owns it and the slot must not close it.
    ASSERT_EQ(VCT_open(gsv, 2, &h, path("kept").c_str(), 0, 0, nullptr), 0);
    EXPECT_EQ(h, kept);
    EXPECT_EQ(UIOFAULT_counts().opens, 1) << "not opened again";
    EXPECT_EQ(gsv->vct->kept, 0);

    // The same handle goes back into the slot. The next open asks for update access, so it cannot
    // take it over, and the kept file is closed first. Only the new handle is left to close.
    gsv->vct->kept = (int32_t)h;
    gsv->vct->keptKind = 2;
    VctHandle other = open("kept", VCT_ACCESS_UPDATE);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(UIOFAULT_counts().closes, 1) << "any other open closes the kept handle";
    EXPECT_EQ(gsv->vct->kept, 0);
    VCT_close(gsv, other, 0);
}


// The end of a transfer must fit in 31 bits. INT32_MAX - 7 plus 16 bytes ends 9 past the limit,
// and the item at INT32_MAX - 100 with 1024 bytes ends 924 past it.
TEST_F(Vct, TransfersPastTwoGigabytesFailWithAStatus)
{
    put(path("f"), std::string(100, 'a'));
    VctHandle h = open("f", VCT_ACCESS_UPDATE);
    UioFaultScope faults;
    EXPECT_EQ(VCT_write(gsv, h, INT32_MAX - 7, 16, "0123456789abcdef"), VCT_TOO_LARGE);
    EXPECT_EQ(TEST_posted(gsv, VCT_TOO_LARGE, MSG_CLASS_ERROR), 1);
    std::vector<char> bytes(1024);
    VctIoItem item = {INT32_MAX - 100, 1024, bytes.data(), nullptr};
    EXPECT_EQ(VCT_writev(gsv, h, &item, 1), VCT_TOO_LARGE);
    // Without VCT_SIZE_ABSOLUTE the size is added to the current 100 bytes, and 100 + INT32_MAX -
    // 99 is one too many.
    EXPECT_EQ(VCT_setSize(gsv, h, INT32_MAX - 99, 0), VCT_TOO_LARGE) << "relative";
    EXPECT_EQ(UIOFAULT_counts().writes, 0);
    EXPECT_EQ(VCT_size(gsv, h), 100);
    VCT_close(gsv, h, 0);
}


// Growth from 100 to 5000 is cut at the 1024-byte page bounds: 924 bytes fill the first page,
// three whole pages reach 4096, and 904 bytes finish the rest, 4900 in all.
TEST_F(Vct, GrowingWithZerosWritesHeadPagesAndTail)
{
    put(path("f"), std::string(100, 'a'));
    VctHandle h = open("f", VCT_ACCESS_UPDATE);
    UioFaultScope faults;
    EXPECT_EQ(VCT_setSize(gsv, h, 5000, VCT_SIZE_ZERO | VCT_SIZE_ABSOLUTE), 5000);
    const UioFaultCounts& n = UIOFAULT_counts();
    ASSERT_EQ(n.writes, 3);
    EXPECT_EQ(n.writeLengths[0], 924);
    EXPECT_EQ(n.writeLengths[1], 3072) << "three pages in one gather write";
    EXPECT_EQ(n.writeLengths[2], 904);
    VCT_close(gsv, h, 0);
    EXPECT_EQ(contents(path("f")), std::string(100, 'a') + std::string(4900, '\0'));
}


// The rows run in order on one file, so each starts from the size the row before left.
// VCT_SIZE_GROW and VCT_SIZE_ABSOLUTE name a target and never go below the present size; flags of
// 0 add, so 150 and 10 make 160.
TEST_F(Vct, SizeChangesNeverShrinkAndGrowByTheirFlags)
{
    put(path("f"), std::string(100, 'a'));
    VctHandle h = open("f", VCT_ACCESS_UPDATE);
    struct Case {
        int32_t size, flags, result;
    } cases[] = {
        {50, VCT_SIZE_ABSOLUTE, 100},
        {50, VCT_SIZE_GROW, 100},
        {150, VCT_SIZE_GROW, 150},
        {10, 0, 160},
        {160, VCT_SIZE_ABSOLUTE, 160},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VCT_setSize(gsv, h, c.size, c.flags), c.result) << c.size << " " << c.flags;
    EXPECT_EQ(VCT_size(gsv, h), 160);

    // The first write inside this scope runs out of space. The zero fill from 160 to 3000 then
    // answers the resize message instead of a size.
    UioFaultPlan plan;
    plan.noSpaceAt = 1;
    UioFaultScope faults(plan);
    EXPECT_EQ(VCT_setSize(gsv, h, 3000, VCT_SIZE_ABSOLUTE | VCT_SIZE_ZERO), MSG_VCT_RESIZE);
    EXPECT_EQ(TEST_posted(gsv, MSG_VCT_RESIZE, MSG_CLASS_ERROR), 1);
    VCT_close(gsv, h, 0);
}


// Page 1024 of a 1500-byte file holds 476 bytes of data, and the remaining 548 must read as zeros
// rather than whatever the buffer held before.
TEST_F(Vct, LastPartialPageIsZeroFilledAndWrittenBackWhole)
{
    put(path("f"), std::string(1500, 'b'));
    VctHandle h = open("f", VCT_ACCESS_UPDATE);
    void*     memory = nullptr;
    uintptr_t token = 0;
    ASSERT_EQ(VCT_getPage(gsv, h, 1024, 0, &memory, &token), 0);
    const char* page = static_cast<const char*>(memory);
    EXPECT_EQ(std::string(page, 476), std::string(476, 'b'));
    EXPECT_EQ(std::string(page + 476, 548), std::string(548, '\0'));

    // A second get of a lent page adds a user to the same buffer. The first release only takes
    // that user off again: nothing is written and the size stays 1500.
    void* again = nullptr;
    ASSERT_EQ(VCT_getPage(gsv, h, 1024, 0, &again, &token), 0);
    EXPECT_EQ(again, memory) << "the same buffer, lent twice";
    EXPECT_EQ(VCT_releasePage(gsv, h, 1024, 0, 0, again, token), 0);
    EXPECT_EQ(VCT_size(gsv, h), 1500) << "still lent out";

    static_cast<char*>(memory)[0] = 'c';
    UioFaultScope faults;
    // The last release writes the page whole, whatever the 1 after the offset says. One changed
    // byte therefore grows the file from 1500 to 2048, and the page list ends up empty.
    EXPECT_EQ(VCT_releasePage(gsv, h, 1024, 1, VCT_PAGE_MODIFIED, memory, token), 0);
    EXPECT_EQ(UIOFAULT_counts().writeLengths[0], 1024);
    EXPECT_EQ(VCT_size(gsv, h), 2048);
    EXPECT_EQ(gsv->vct->pages, nullptr);
    VCT_close(gsv, h, 0);
}


TEST_F(Vct, PageFaultsAreStatuses)
{
    put(path("f"), std::string(3000, 'b'));
    VctHandle h = open("f", VCT_ACCESS_UPDATE);
    void*     memory = nullptr;
    uintptr_t token = 0;
    {
        // The file has 3000 bytes, so page 1024 lies fully inside it. Getting 100 bytes is then a
        // fault and not the end of the file, and no half-filled page may stay on the list.
        UioFaultPlan plan;
        plan.shortReadAt = 1;
        plan.shortReadBytes = 100;
        UioFaultScope faults(plan);
        EXPECT_EQ(VCT_getPage(gsv, h, 1024, 0, &memory, &token), MSG_VCT_PAGE_READ);
        EXPECT_EQ(TEST_posted(gsv, MSG_VCT_PAGE_READ, MSG_CLASS_ERROR), 1);
        EXPECT_EQ(gsv->vct->pages, nullptr);
    }
    // Nothing is lent at this point, so the release finds no page to give back and posts an
    // internal error.
    EXPECT_EQ(VCT_releasePage(gsv, h, 0, 0, 0, nullptr, 0), MSG_VCT_PAGE_WRITE);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: error -32635");

    ASSERT_EQ(VCT_getPage(gsv, h, 0, 0, &memory, &token), 0);
    UioFaultPlan plan;
    plan.shortWriteAt = 1;
    plan.shortWriteBytes = 10;
    UioFaultScope faults(plan);
    EXPECT_EQ(VCT_releasePage(gsv, h, 0, 0, VCT_PAGE_MODIFIED, memory, token), MSG_VCT_PAGE_WRITE);
    EXPECT_EQ(TEST_posted(gsv, MSG_VCT_PAGE_WRITE, MSG_CLASS_ERROR), 1);
    VCT_close(gsv, h, 0);
}


// Steps through the alphabet by 7, which shares no factor with 26, so all 26 letters come before a
// repeat: seed 0 begins "ahov", seed 1 begins "bipw".
std::string pattern(int32_t n, int32_t seed)
{
    std::string s((size_t)n, ' ');
    for (int32_t i = 0; i < n; i++)
        s[(size_t)i] = (char)('a' + (i * 7 + seed) % 26);
    return s;
}


TEST_F(Vct, AdjacentItemsTravelAsOneTransferPerBounceBuffer)
{
    VctHandle h = open("f", VCT_ACCESS_CREATE);
    std::vector<std::string> parts;
    std::vector<VctIoItem>   items;
    // The 80 items join end to end into 81920 bytes. The first 64 fill the 65536-byte bounce
    // buffer and go out as one write, and the other 16 make the second.
    int32_t at = 0;
    for (int32_t i = 0; i < 80; i++) {     // 80 KB: two runs
        parts.push_back(pattern(1024, i));
        // The pointer outlives the growth of parts: a 1024-byte string keeps its bytes on the
        // heap, and moving the string object does not move them.
        items.push_back({at, 1024, nullptr, parts.back().data()});
        at += 1024;
    }
    {
        UioFaultScope faults;
        EXPECT_EQ(VCT_writev(gsv, h, items.data(), 80), 0);
        EXPECT_EQ(UIOFAULT_counts().writes, 2);
        EXPECT_EQ(UIOFAULT_counts().writeLengths[0], 65536);
    }
    std::vector<std::string> back(80, std::string(1024, '?'));
    std::vector<VctIoItem>   reads;
    // Read backwards, no item begins where the one before it ended, so no run forms and the bounce
    // buffer saves nothing.
    for (int32_t i = 79; i >= 0; i--)      // not adjacent in this order
        reads.push_back({i * 1024, 1024, back[(size_t)i].data(), nullptr});
    {
        UioFaultScope faults;
        EXPECT_EQ(VCT_readv(gsv, h, reads.data(), 80), 0);
        EXPECT_EQ(UIOFAULT_counts().reads, 80) << "one read an item";
    }
    EXPECT_EQ(back, parts);
    EXPECT_EQ(gsv->vct->bounceSize, VCT_BOUNCE_SIZE);
    VCT_close(gsv, h, 0);
}


TEST_F(Vct, ShortScatterAndGatherAreReported)
{
    VctHandle h = open("f", VCT_ACCESS_CREATE);
    std::string a = pattern(1024, 1), b = pattern(1024, 2);
    // The bytes hang on the third member with the fourth null. The gather accepts that as its
    // source, which lets the same array serve as the target of the scatter below.
    VctIoItem items[] = {{0, 1024, a.data(), nullptr}, {1024, 1024, b.data(), nullptr}};
    {
        UioFaultPlan plan;
        // Of 2048 bytes 1500 are written: all of a and 476 of b. The call fails, but what reached
        // the file stays there.
        plan.shortWriteAt = 1;
        plan.shortWriteBytes = 1500;
        UioFaultScope faults(plan);
        EXPECT_EQ(VCT_writev(gsv, h, items, 2), MSG_VCT_SHORT_GATHER);
        EXPECT_EQ(TEST_posted(gsv, MSG_VCT_SHORT_GATHER, MSG_CLASS_ERROR), 1);
    }
    EXPECT_EQ(contents(path("f")), a + b.substr(0, 476)) << "what was reported, no more";
    {
        UioFaultPlan plan;
        plan.failReadAt = 1;
        UioFaultScope faults(plan);
        EXPECT_EQ(VCT_readv(gsv, h, items, 2), MSG_VCT_SHORT_SCATTER);
        EXPECT_EQ(TEST_posted(gsv, MSG_VCT_SHORT_SCATTER, MSG_CLASS_ERROR), 1);
    }
    VCT_close(gsv, h, 0);
}


TEST_F(Vct, CompoundReadAndWriteGoThroughThePageForAHead)
{
    put(path("f"), pattern(3000, 0));
    VctHandle h = open("f", VCT_ACCESS_UPDATE);
    // The fallbacks are called directly with the plain-file class passed in, so they run whatever
    // VCT_read and VCT_write would choose for this handle.
    const VctClass* uio = &UioClass.vct;
    char buf[2000];
    // Offset 1000 is 24 bytes short of a page bound, so those 24 come through the page and the
    // other 1976 follow in a transfer of their own.
    EXPECT_EQ(CompoundClass.read(gsv, uio, h, 1000, 2000, buf), 2000);
    EXPECT_EQ(std::string(buf, 2000), pattern(3000, 0).substr(1000, 2000));
    EXPECT_EQ(CompoundClass.read(gsv, uio, h, 2990, 100, buf), 10) << "not past the end";
    // The 8 bytes straddle the bound at 1024, four on either side. The two bytes checked before
    // and after them must survive.
    EXPECT_EQ(CompoundClass.write(gsv, uio, h, 1020, 8, "XXXXXXXX"), 8);
    EXPECT_EQ(contents(path("f")).substr(1018, 12), pattern(3000, 0).substr(1018, 2) + "XXXXXXXX"
                                                        + pattern(3000, 0).substr(1028, 2));
    UioFaultPlan plan;
    // The first read, for the head, succeeds and the second fails. Returning the 24 bytes already
    // copied would hide the error.
    plan.failReadAt = 2;
    UioFaultScope faults(plan);
    EXPECT_LT(CompoundClass.read(gsv, uio, h, 1000, 2000, buf), 0)
        << "a failed rest is a failure, not a count";
    VCT_close(gsv, h, 0);
}


// Two longs, one long and two shorts make up the 16 bytes. The long calls return a status of 0,
// while the short calls return how many units were moved.
TEST_F(Vct, TypedTransfersMatchTheFixture)
{
    const std::string fixture = contents(std::string(TS_SOURCE_DIR) + "/testdata/vct_typed.bin");
    ASSERT_EQ(fixture.size(), 16u);
    VctHandle h = open("typed", VCT_ACCESS_CREATE);
    const int32_t  longs[] = {1, -2};
    const uint16_t shorts[] = {0xABCD, 1};
    EXPECT_EQ(VCT_writeLongs(gsv, h, 0, 2, longs), 0);
    EXPECT_EQ(VCT_writeLong(gsv, h, 8, 0x12345678), 0);
    EXPECT_EQ(VCT_writeShorts(gsv, h, 12, 2, shorts), 2);
    VCT_close(gsv, h, 0);
    EXPECT_EQ(contents(path("typed")), fixture);

    // Reading starts from a copy of the fixture, not from the file just written, so an error made
    // alike in both directions cannot cancel out.
    put(path("in"), fixture);
    h = open("in", VCT_ACCESS_READ);
    int32_t  l[3] = {};
    uint16_t s[3] = {};
    EXPECT_EQ(VCT_readLongs(gsv, h, 0, 3, l), 0);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[1], -2);
    EXPECT_EQ(l[2], 0x12345678);
    // From offset 12 there are 4 bytes left, enough for two of the three shorts asked for.
    EXPECT_EQ(VCT_readShorts(gsv, h, 12, 3, s), 2) << "whole units only";
    EXPECT_EQ(s[0], 0xABCD);
    EXPECT_EQ(VCT_readLong(gsv, h, 14, l), TS_FAIL) << "2 bytes are no long";
    UioFaultScope faults;
    EXPECT_EQ(VCT_writeShorts(gsv, h, 0, 0, shorts), 0);
    EXPECT_EQ(VCT_readShorts(gsv, h, 0, 0, s), 0);
    EXPECT_EQ(UIOFAULT_counts().reads + UIOFAULT_counts().writes, 0);
    VCT_close(gsv, h, 0);
}


// These calls work at the channel's own position: after the seek to 6, a read of 8 finds the 5
// bytes left. The zeroed buffer is what ends the string for the comparison.
TEST_F(Vct, ConvenienceCallsRoundTrip)
{
    VctHandle h = IO_open(gsv, path("io").c_str(), VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(IO_write(gsv, h, "hello world", 11), 11);
    EXPECT_EQ(IO_commit(gsv, h), 0);
    EXPECT_EQ(IO_seek(gsv, h, 6, 0), 6);
    char buf[8] = {};
    EXPECT_EQ(IO_read(gsv, h, buf, 8), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(IO_size(gsv, h), 11);
    EXPECT_EQ(IO_close(gsv, h), 0);
    h = IO_open(gsv, path("io").c_str(), IO_OPEN_CACHED);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h >> 24, 0x41u) << "a cached shared device";
    EXPECT_EQ(IO_read(gsv, h, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(IO_close(gsv, h), 0);
    EXPECT_EQ(IO_open(gsv, path("none").c_str(), VCT_ACCESS_READ | VCT_ACCESS_QUIET), 0u);
}


TEST_F(Vct, InitAgainClearsTheState)
{
    VctHandle h = open("f", VCT_ACCESS_CREATE);
    void*     memory = nullptr;
    uintptr_t token = 0;
    // The page is still lent when VCT_init runs, so init has to drop it itself; no release
    // follows.
    ASSERT_EQ(VCT_getPage(gsv, h, 0, 0, &memory, &token), 0);
    // The mask 1 | 4 selects slots 0 and 2, so slot 1 has to stay 0.
    VCT_setOptions(gsv, 1 | 4, 1);
    EXPECT_EQ(gsv->vct->option[0], 95u);
    EXPECT_EQ(gsv->vct->option[1], 0u);
    EXPECT_EQ(gsv->vct->option[2], 95u);
    ASSERT_EQ(VCT_init(gsv, 0, 0), 0);
    EXPECT_EQ(gsv->vct->pages, nullptr);
    EXPECT_EQ(gsv->vct->option[0], 0u);
    VCT_close(gsv, h, 0);
}

}  // namespace


namespace {

// Every allocation of the channel paths can fail: nothing crashes, no
// call fails without one, and nothing is left allocated.
TEST(VctAllocFaults, EachFailureIsAStatusAndLeavesNothing)
{
    ScratchDir dir;
    const std::string file = dir / "f";
    // Shared by the three steps through capture by reference: the first fills it, the second uses
    // it, the third frees it.
    GSV* gsv = nullptr;
    int runs = FAULT_eachFailure(
        false,
        [&] {
            FAULT_reset();
            ASSERT_EQ(TEST_contextNew(&gsv), 0);
        },
        [&] {
            // Failures are judged by the difference, so those counted before this step do not
            // excuse an error in it.
            int64_t before = FAULT_failures();
            // Once ok is false, none of the later steps runs, so no call is made with a handle or
            // page that an earlier one failed to deliver.
            bool ok = VCT_init(gsv, 0, 0) == 0;
            VctHandle h = 0;
            ok = ok && VCT_open(gsv, 0, &h, file.c_str(), VCT_ACCESS_CREATE, 0, nullptr) == 0;
            void*     memory = nullptr;
            uintptr_t token = 0;
            ok = ok && VCT_getPage(gsv, h, 0, 0, &memory, &token) == 0;
            ok = ok && VCT_releasePage(gsv, h, 0, 10, VCT_PAGE_MODIFIED, memory, token) == 0;
            std::vector<char> a(1024, 'a'), b(1024, 'b');
            VctIoItem items[] = {{0, 1024, a.data(), nullptr}, {1024, 1024, b.data(), nullptr}};
            ok = ok && VCT_writev(gsv, h, items, 2) == 0;
            ok = ok && VCT_setSize(gsv, h, 5000, VCT_SIZE_ABSOLUTE | VCT_SIZE_ZERO) == 5000;
            // Outside the chain on purpose: a failure after the open must still give the channel
            // back, or the live count below would not reach 0.
            if (h != 0)
                VCT_close(gsv, h, 0);
            // The main heap's reserve may absorb a failure; nothing else does.
            EXPECT_TRUE(ok || FAULT_failures() > before);
        },
        [&] {
            // The channel state goes before the context that it was allocated from, and only then
            // must the live count be 0.
            VCT_term(gsv, nullptr);
            TEST_contextFree(gsv);
            EXPECT_EQ(FAULT_live(), 0);
        });
    // Guards against a sweep that ends at once without having failed any allocation.
    EXPECT_GE(runs, 3);
}

}  // namespace
