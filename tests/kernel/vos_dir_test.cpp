// Directory listings and volume facts through the OS layer.
#include "kernel/port.h"
#include "kernel/vos.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

std::vector<std::string> listing(const std::string& path)
{
    std::vector<std::string> names;
    OsDir* d = VOS_opendir(path.c_str());
    EXPECT_NE(d, nullptr);
    if (!d)
        return names;
    int32_t expect = 1;
    while (OsDirEntry* e = VOS_readdir(d)) {
        EXPECT_EQ(e->one, 1);
        // Ordinals start at 1 and rise by one without gaps.
        EXPECT_EQ(e->ordinal, expect++);
        EXPECT_EQ(e->nameLength, strlen(e->name));
        names.push_back(e->name);
    }
    EXPECT_EQ(VOS_readdir(d), nullptr) << "the end stays the end";
    EXPECT_EQ(VOS_closedir(d), 0);
    // The system gives entries in no fixed order, so they are sorted before a comparison.
    std::sort(names.begin(), names.end());
    return names;
}


TEST(VosDir, ListsEveryEntryNumberedFromOneWithItsLength)
{
    ScratchDir dir;
    for (const char* name : {"a", "bb", "ccc.txt"}) {
        int h = VOS_open((dir / name).c_str(), VOS_O_RDWR | VOS_O_CREAT);
        VOS_close(h);
    }
    // A subdirectory must be listed like a file, and the dot entries are not filtered out either.
    VOS_mkdir((dir / "sub").c_str());
    std::vector<std::string> want = {".", "..", "a", "bb", "ccc.txt", "sub"};
    EXPECT_EQ(listing(dir.path), want);
    EXPECT_EQ(listing(dir.path + "/"), want) << "a trailing slash lists the same";
}


TEST(VosDir, AMissingDirectoryListsAsEmpty)
{
    ScratchDir dir;
    OsDir* d = VOS_opendir((dir / "missing").c_str());
    // A missing directory still yields a handle, which reads as ended from the start and has to be
    // closed like any other.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(VOS_readdir(d), nullptr);
    EXPECT_EQ(VOS_readdir_r(d, nullptr), nullptr);
    EXPECT_EQ(VOS_closedir(d), 0);
}


TEST(VosDir, OtherFailuresGiveNoListing)
{
    ScratchDir dir;
    std::string file = dir / "plain";
    VOS_close(VOS_open(file.c_str(), VOS_O_RDWR | VOS_O_CREAT));
    // Cleared first, so that an old error cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(VOS_opendir(file.c_str()), nullptr);
    EXPECT_EQ(errno, PORT_ENOTDIR);
    // A null handle reads as an ended listing and closes with success, so a caller may run the
    // same loop after a failed open.
    EXPECT_EQ(VOS_readdir(nullptr), nullptr);
    EXPECT_EQ(VOS_closedir(nullptr), 0);
}


TEST(VosDir, VolumeFactsAreFilled)
{
    ScratchDir dir;
    OsVolume vol;
    ASSERT_EQ(VOS_statfs(dir.path.c_str(), &vol), 0);
    EXPECT_GT(vol.blockSize, 0);
    EXPECT_GT(vol.totalBlocks, 0);
    // Available blocks are part of the free ones, and these are part of the total, so the three
    // can only fall in this order.
    EXPECT_GE(vol.totalBlocks, vol.freeBlocks);
    EXPECT_GE(vol.freeBlocks, vol.availBlocks);
    // The spare fields are filled with -1 and not left as they were.
    EXPECT_EQ(vol.spare1, -1);
    EXPECT_EQ(vol.spare2, -1);
    EXPECT_GT(vol.nameMax, 0);
    EXPECT_EQ(VOS_statfs((dir / "missing").c_str(), &vol), -1);
    EXPECT_EQ(errno, PORT_ENOENT);
}

} // namespace
