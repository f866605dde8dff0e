// Stored byte order, overlapping copies and the library's error numbers.
#include "kernel/port.h"
#include "kernel/vos.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Pins down the portability layer with tables of inputs and expected results: little-endian loads
// and stores, overlapping copies, and the library's own error numbers. PORT_errno combines two
// pieces of state, the C errno and a recorded OS error, so those tests set both before asking.
TEST(PortByteOrder, ReadsAndWritesLittleEndianAtAnyAlignment)
{
    const uint8_t bytes[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    struct Row {
        int      at;
        uint16_t u16;
        uint32_t u24;
        uint32_t u32;
    } rows[] = {
        {0, 0x1100, 0x221100, 0x33221100},
        {1, 0x2211, 0x332211, 0x44332211},   // odd addresses
        {2, 0x3322, 0x443322, 0x55443322},
    };
    // At offset 1 the bytes 11 22 33 44 give 0x2211, 0x332211 and 0x44332211, lowest byte first.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(PORT_get16(bytes + r.at), r.u16);
        EXPECT_EQ(PORT_get24(bytes + r.at), r.u24);
        EXPECT_EQ(PORT_get32(bytes + r.at), r.u32);
    }
}


TEST(PortByteOrder, StoresOnlyTheLowBytesAndAnswersThem)
{
    struct Row {
        int      width;
        uint32_t value;
        uint32_t answer;
        uint8_t  stored[4];
    } rows[] = {
        {16, 0xABCD1234, 0x1234, {0x34, 0x12, 0xEE, 0xEE}},
        {24, 0xABCD1234, 0xCD1234, {0x34, 0x12, 0xCD, 0xEE}},
        {24, 0x00FFFFFF, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0xEE}},
        {32, 0xABCD1234, 0xABCD1234, {0x34, 0x12, 0xCD, 0xAB}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        uint8_t buf[6];
        // The 0xEE filler exposes stray writes. Storing 0xABCD1234 with width 24 leaves 34 12 CD,
        // and the fourth byte must still be EE.
        memset(buf, 0xEE, sizeof buf);
        // Starting at buf + 1 leaves a guard byte in front of the stored value.
        uint32_t answer = r.width == 16   ? PORT_put16(buf + 1, r.value)
                          : r.width == 24 ? PORT_put24(buf + 1, r.value)
                                          : PORT_put32(buf + 1, r.value);
        EXPECT_EQ(answer, r.answer);
        EXPECT_EQ(buf[0], 0xEE);
        // Compares four bytes for every width, so the bytes past a narrow store are checked too.
        EXPECT_EQ(0, memcmp(buf + 1, r.stored, 4));
    }
}


TEST(PortByteOrder, SwapsLeaveValuesAsStoredOnThisHost)
{
    // The swaps change nothing here because the host already has the stored order; a big-endian
    // host would fail this test.
    EXPECT_EQ(PORT_swap16(0x1234), 0x1234);
    EXPECT_EQ(PORT_swap32(0x12345678u), 0x12345678u);
    uint8_t buf[4];
    PORT_put32(buf, 0x01020304u);
    uint32_t host;
    memcpy(&host, buf, 4);
    EXPECT_EQ(PORT_swap32(host), 0x01020304u);
}


TEST(PortMemmove, CopiesOverlapsInBothDirectionsAndNothingForCountsBelowOne)
{
    struct Row {
        int         dst, src, n;
        const char* expect;
    } rows[] = {
        {0, 2, 6, "cdefghgh"},   // destination below the source
        {2, 0, 6, "ababcdef"},   // destination above: copied from the end
        {3, 3, 4, "abcdefgh"},
        {0, 4, 0, "abcdefgh"},
        {0, 4, -3, "abcdefgh"},
    };
    for (const Row& r : rows) {
        // Each row starts from a new copy. For destination 2 and source 0, copying upwards would
        // reread bytes already overwritten and give "abababab".
        char buf[9] = "abcdefgh";
        PORT_memmove(buf + r.dst, buf + r.src, r.n);
        EXPECT_STREQ(buf, r.expect) << r.dst << " <- " << r.src << " x" << r.n;
    }
}


TEST(PortErrno, TranslatesHostErrnoIntoTheLibraryNumbering)
{
    struct Row {
        int host;
        int code;
    } rows[] = {
        {ENOENT, 2},  {ENXIO, 6},   {ENOEXEC, 8},  {EBADF, 9},    {ENOMEM, 12},
        {EACCES, 13}, {EBUSY, 16},  {EEXIST, 17},  {EXDEV, 18},   {ENODEV, 19},
        {ENFILE, 23}, {EMFILE, 24}, {ENOTTY, 25},  {ESPIPE, 29},  {EROFS, 30},
        {EDEADLK, 36}, {ENAMETOOLONG, 38}, {ENOLCK, 39}, {ENOSYS, 40},
        {ENOTEMPTY, 41}, {EILSEQ, 42}, {ETXTBSY, 16}, {EOVERFLOW, 27},
        {0, 0},
    };
    // The mapping is not one to one: ETXTBSY shares 16 with EBUSY.
    for (const Row& r : rows)
        EXPECT_EQ(PORT_fromErrno(r.host), r.code) << "host errno " << r.host;
    // Nothing without a library number reads as one of them.
    EXPECT_GT(PORT_fromErrno(ELOOP), PORT_ELAST);
    // A number above the last one has no text, so the caller gets null.
    EXPECT_EQ(PORT_strerror(PORT_fromErrno(ELOOP)), nullptr);
}


TEST(PortErrno, AnswersErrnoUnlessItIsZeroOrNotFound)
{
    // A lock held through another open is recorded as busy by the OS layer.
    PORT_setOsError(PORT_EBUSY);
    // A specific errno wins over the recorded busy error. Zero and not-found, tried next, give way
    // to it.
    errno = PORT_EACCES;
    EXPECT_EQ(PORT_errno(), PORT_EACCES);
    errno = 0;
    EXPECT_EQ(PORT_errno(), PORT_EBUSY);
    errno = PORT_ENOENT;
    EXPECT_EQ(PORT_errno(), PORT_EBUSY);

    // A recorded failure outside the numbering leaves errno as it is.
    PORT_setOsError(PORT_EOTHER + ELOOP);
    errno = PORT_ENOENT;
    EXPECT_EQ(PORT_errno(), PORT_ENOENT);
}


TEST(PortErrno, LayerFailuresLeaveTheLibraryCodeInErrno)
{
    // The layer translates errno itself, so its callers compare with library numbers and not host
    // ones.
    EXPECT_EQ(VOS_open("/nonexistent-dir/none", VOS_O_RDONLY), -1);
    EXPECT_EQ(errno, PORT_ENOENT);
    EXPECT_EQ(PORT_errno(), PORT_ENOENT);
    EXPECT_EQ(VOS_close(-5), -1);
    EXPECT_EQ(PORT_errno(), PORT_EBADF);
}


TEST(PortErrno, HasItsOwnTextForEveryNumberUpToTheLast)
{
    EXPECT_STREQ(PORT_strerror(PORT_ENOENT), "No such file or directory");
    EXPECT_STREQ(PORT_strerror(PORT_EDEADLK), "Resource deadlock avoided");
    // Zero counts as a number with a text too; only values outside 0 to PORT_ELAST answer null.
    for (int i = 0; i <= PORT_ELAST; i++)
        EXPECT_NE(PORT_strerror(i), nullptr) << i;
    EXPECT_EQ(PORT_strerror(-1), nullptr);
    EXPECT_EQ(PORT_strerror(PORT_ELAST + 1), nullptr);
}

} // namespace
