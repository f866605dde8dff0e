// Plain files: the access modes, positions, the OS faults each reaching
// the caller as a status and a message, and the handle limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include "files/msgno.h"
#include "files/uio.h"
#include "kernel/ostream.h"
#include "kernel/port.h"
#include "kernel/vos.h"
#include "support/channel_context.h"
#include "support/uio_fault.h"

namespace {

// Drives the plain-file calls on real files made with put() and checks the returned status or
// count, the messages posted to gsv and the bytes contents() finds afterwards. OS faults come from
// a UioFaultPlan that is filled in and then handed to a UioFaultScope; the scope counts calls from
// its own start, so files opened before it do not use up the call numbers in the plan.
// UIOFAULT_counts() tells how many OS calls were really made.
class Uio : public ChannelTest {};


TEST_F(Uio, MissingFileInReadModeIsReportedWithItsLetter)
{
    // Posting the message may cause failed opens of its own, so their number is taken first: with
    // 2 of them, the counter below must read 3.
    int32_t probes = lookupOpens();
    gsv->vct->uioFailedOpens = 0;
    EXPECT_EQ(open("missing", VCT_ACCESS_READ), 0u);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_OPEN, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(gsv->vct->uioFailedOpens, 1 + probes);

    TEST_clearMessages(gsv);
    EXPECT_EQ(open("missing", VCT_ACCESS_READ | VCT_ACCESS_QUIET), 0u);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_OPEN), 0) << "quiet";
}


TEST_F(Uio, LongNameIsNeverCutToAnotherFile)
{
    std::string longName(250, 'n');
    put(path(longName), "long");
    std::string full = path(longName);
    ASSERT_GT(full.size(), 255u);
    // The path passes 255 characters while its last part, 250 letters, is still a legal file name.
    // This second file bears the first 255 characters of it, so an open that shortened the path
    // would succeed here instead of failing.
    put(full.substr(0, 255), "cut");
    VctHandle h = 0;
    EXPECT_EQ(VCT_open(gsv, 0, &h, full.c_str(), VCT_ACCESS_READ, 0, nullptr), TS_FAIL);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_OPEN), 1);
}


TEST_F(Uio, UpdateKeepsContentsAndCreateEmpties)
{
    struct Case {
        uint16_t    access;
        bool        existing;
        const char* after;
    } cases[] = {
        {VCT_ACCESS_UPDATE, false, ""},
        {VCT_ACCESS_UPDATE, true, "old"},
        {VCT_ACCESS_CREATE, true, ""},
        {VCT_ACCESS_READ, true, "old"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "f" + std::to_string(i++);
        if (c.existing)
            put(path(name), "old");
        VctHandle h = open(name, c.access);
        ASSERT_NE(h, 0u) << name;
        EXPECT_EQ((h & VCT_H_DEVICE) >> VCT_H_DEVICE_SHIFT, 2u);
        EXPECT_EQ(VCT_close(gsv, h, 0), 0);
        EXPECT_EQ(contents(path(name)), c.after) << name;
    }
    EXPECT_EQ(gsv->vct->uioOpens, 4);
}


TEST_F(Uio, ReadsAtOffsetsAndAtTheCurrentPosition)
{
    put(path("data"), std::string(50, 'a') + "0123456789");
    VctHandle h = open("data", VCT_ACCESS_READ);
    ASSERT_NE(h, 0u);
    char buf[16] = {};
    EXPECT_EQ(VCT_read(gsv, h, 100, 10, buf), 0) << "beyond the end";
    EXPECT_EQ(VCT_read(gsv, h, 50, 4, buf), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // The read at offset 50 ended at 54, so 6 of the 16 bytes asked for are left.
    EXPECT_EQ(IO_read(gsv, h, buf, 16), 6) << "on from where the last read ended";
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(VCT_size(gsv, h), 60);
    VCT_close(gsv, h, 0);

    // The option list ends with a zero entry. Position 55 makes the first read start at the digit
    // 5.
    const VctOption at[] = {{VCT_OPTION_POSITION, 55}, {0, 0}};
    ASSERT_EQ(VCT_open(gsv, 2, &h, path("data").c_str(), 0, 0, at), 0);
    EXPECT_EQ(IO_read(gsv, h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "567");
    VCT_close(gsv, h, 0);
    EXPECT_EQ(TEST_messages(gsv).size(), 0u);
}


TEST_F(Uio, FailedSeekIsPosted)
{
    put(path("data"), "abc");
    VctHandle h = open("data", VCT_ACCESS_READ);
    EXPECT_LT(VCT_seek(gsv, h, -5, 0), 0);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_SEEK, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(VCT_seek(gsv, h, -1, 2), 2);
    VCT_close(gsv, h, 0);
}


TEST_F(Uio, OutOfHandlesFailsAfterAskingTheSharedDevices)
{
    int32_t probes = lookupOpens();
    gsv->vct->uioFailedOpens = 0;
    UioFaultPlan plan;
    plan.failOpenAt = 1;
    plan.failOpenError = PORT_EMFILE;
    // Every open from the first on fails, so a retry would fail too and show in the count of
    // opens.
    plan.failOpenSticky = true;
    UioFaultScope faults(plan);
    EXPECT_EQ(open("f", VCT_ACCESS_UPDATE), 0u);
    // The shared devices have no real file to give back yet: one attempt
    // (and the message database looked for while the failure is posted).
    EXPECT_EQ(UIOFAULT_counts().opens, 1 + probes);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_OPEN), 1);
    EXPECT_EQ(gsv->vct->uioFailedOpens, 1 + probes);
}


TEST_F(Uio, DescriptorAboveSixteenBitsIsNeverHandedOut)
{
    UioFaultPlan plan;
    // The OS open itself succeeds, with a number too large to hand out, so the call must close it
    // before failing or the descriptor would leak.
    plan.hugeDescriptorAt = 1;
    UioFaultScope faults(plan);
    EXPECT_EQ(open("f", VCT_ACCESS_UPDATE), 0u);
    EXPECT_EQ(UIOFAULT_counts().closes, 1) << "the descriptor is given back";
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_OPEN), 1);
}


TEST_F(Uio, ReadFaultsReachTheCaller)
{
    put(path("data"), std::string(100, 'x'));
    VctHandle h = open("data", VCT_ACCESS_READ);
    ASSERT_NE(h, 0u);
    UioFaultPlan plan;
    // Read 1 stops at 7 bytes and read 2 fails. A VCT_read that went on to fill the buffer would
    // run into the second fault inside the first call.
    plan.shortReadAt = 1;
    plan.shortReadBytes = 7;
    plan.failReadAt = 2;
    UioFaultScope faults(plan);
    char buf[100];
    EXPECT_EQ(VCT_read(gsv, h, 0, 100, buf), 7) << "a short read is a count";
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_READ), 0);
    EXPECT_LT(VCT_read(gsv, h, 0, 100, buf), 0) << "a failed read is never 0 bytes";
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_READ, MSG_CLASS_ERROR), 1);
    VCT_close(gsv, h, 0);
}


TEST_F(Uio, WriteFaultsReachTheCallerAndNothingMoreIsWritten)
{
    VctHandle h = open("out", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    UioFaultPlan plan;
    plan.shortWriteAt = 1;
    plan.shortWriteBytes = 3;
    plan.noSpaceAt = 2;
    UioFaultScope faults(plan);
    EXPECT_EQ(VCT_write(gsv, h, 0, 10, "0123456789"), 3);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_WRITE, MSG_CLASS_ERROR), 1) << "a short write is posted";
    // The caller goes on where the short write stopped, with the 7 bytes left, and meets the full
    // disk.
    EXPECT_LT(VCT_write(gsv, h, 3, 7, "3456789"), 0);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_WRITE, MSG_CLASS_ERROR), 2);
    VCT_close(gsv, h, 0);
    EXPECT_EQ(contents(path("out")), "012");
    EXPECT_EQ(UIOFAULT_counts().bytesWritten, 3);
}


TEST_F(Uio, FailedFlushIsAFailureOfSyncAndClose)
{
    VctHandle h = open("out", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    UioFaultPlan plan;
    plan.failSyncAt = 1;
    UioFaultScope faults(plan);
    // This makes no OS flush and so leaves the planned fault for the commit after it.
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_DROP), 0);
    EXPECT_EQ(UIOFAULT_counts().syncs, 0) << "flag 1 alone calls nothing";
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_COMMIT), TS_FAIL);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_WRITE, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(IO_commit(gsv, h), 0) << "the second flush works";
    EXPECT_EQ(UIOFAULT_counts().syncs, 2);
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    EXPECT_EQ(UIOFAULT_counts().closes, 1);
}


TEST_F(Uio, CloseWithCommitReportsTheFlushAndStillCloses)
{
    VctHandle h = open("out", VCT_ACCESS_CREATE);
    UioFaultPlan plan;
    plan.failSyncAt = 1;
    UioFaultScope faults(plan);
    // The descriptor is closed although the call failed, so the caller has nothing left to close.
    EXPECT_EQ(VCT_close(gsv, h, VCT_SYNC_COMMIT), TS_FAIL);
    EXPECT_EQ(UIOFAULT_counts().closes, 1);
}


TEST_F(Uio, FileStreamFaultsAreFailuresWithAMessage)
{
    OSTREAM* os = nullptr;
    ASSERT_EQ(OSTREAM_openFile(gsv, &os, path("log").c_str(), 0), 0);
    // Written before the plan is in force, so these 5 bytes are all the file holds at the end.
    EXPECT_EQ(OSTREAM_write(gsv, os, "kept ", 5), 0);
    UioFaultPlan plan;
    plan.noSpaceAt = 1;
    plan.failSyncAt = 1;
    UioFaultScope faults(plan);
    EXPECT_EQ(OSTREAM_write(gsv, os, "lost", 4), TS_FAIL);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_WRITE, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(OSTREAM_flush(gsv, os), TS_FAIL);
    EXPECT_EQ(OSTREAM_fileSize(gsv, os), 5);
    EXPECT_EQ(OSTREAM_close(gsv, os), 0);
    EXPECT_EQ(contents(path("log")), "kept ");
}


int32_t stopEverything(void*, int32_t reason)
{
    // A non-zero answer makes the file call give up before it reaches the OS; other reasons are
    // let through.
    return reason == 1 ? 1 : 0;
}


TEST_F(Uio, YieldCallbackStopsEveryFileCall)
{
    put(path("data"), "abc");
    VctHandle h = open("data", VCT_ACCESS_READ);
    UioFaultScope faults;
    gsv->yield = stopEverything;
    char buf[4];
    EXPECT_EQ(VCT_read(gsv, h, 0, 3, buf), TS_FAIL);
    EXPECT_EQ(open("data", VCT_ACCESS_READ), 0u);
    EXPECT_EQ(VCT_close(gsv, h, 0), TS_FAIL);
    EXPECT_EQ(UIOFAULT_counts().reads + UIOFAULT_counts().opens + UIOFAULT_counts().closes, 0);
    gsv->yield = nullptr;
    // The refused close left the handle open, so it is closed once the callback is gone.
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
}


TEST_F(Uio, MaxFilesIsBoundedByWantedAndByTheProcess)
{
    int32_t limit = std::min(VOS_maxFiles(), 65536);
    ASSERT_GT(limit, 0);
    // Zero asks for the default of 16384. With a process limit of 1024 the three answers are 1024,
    // 3 and 1024; a limit above 65536 counts as 65536.
    EXPECT_EQ(UIO_maxFiles(gsv, 0), std::min(16384, limit));
    EXPECT_EQ(UIO_maxFiles(gsv, 3), std::min(3, limit));
    EXPECT_EQ(UIO_maxFiles(gsv, 100000), limit);
}


TEST_F(Uio, TouchSetsTheModificationTime)
{
    put(path("old"), "x");
    OsFileInfo st;
    struct timespec past[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("old").c_str(), past, 0), 0);
    EXPECT_EQ(VCT_touch(gsv, 0, path("old").c_str()), 0);
    ASSERT_EQ(VOS_stat(path("old").c_str(), &st), 0);
    EXPECT_GT(st.modified, 1000);

    // The list holds pointers into these strings, so they must live as long as it does; a null
    // ends it.
    std::string old = path("old"), missing = path("missing");
    const char* names[] = {old.c_str(), missing.c_str(), old.c_str(), nullptr};
    EXPECT_EQ(VCT_touchList(gsv, 0, names), TS_FAIL);
    // The third name exists, yet it counts as failed along with the missing second one.
    EXPECT_EQ(TEST_posted(gsv, MSG_VCT_TOUCH), 2) << "the failed name and every one after it";
}

}  // namespace
