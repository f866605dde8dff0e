// File utilities: deleting, renaming, dating, the current directory,
// directory scans, tree removal, exact-case existence, whole-file locks
// between processes and temporary names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/futil.h"
#include "kernel/heap.h"
#include "kernel/gsv.h"
#include "kernel/vos.h"
#include "support/fault_alloc.h"
#include "support/io_fixture.h"

namespace {

// The stream is a temporary, so the text is flushed and the file closed before the call returns.
// An existing file is cut to nothing first, and a path that cannot be opened goes unreported.
void touch(const std::string& path, const char* text = "x")
{
    std::ofstream(path) << text;
}


// lstat looks at the link itself, so a dangling link counts as existing where stat would say it is
// missing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}


class FileTest : public IoFixture {
protected:
    // The entries a scan hands out, sorted: listings come in the file
    // system's order.
    std::vector<std::string> scan(const std::string& where, const char* pattern, int32_t flags)
    {
        std::vector<std::string> seen;
        DirScan* s = nullptr;
        EXPECT_EQ(IO_opendir(gsv, &s, where.c_str(), pattern, flags), 0);
        char path[256];
        int16_t r;
        // The first answer other than 0 ends the loop; the checks below hold that it was the
        // normal end, -1 with an emptied path, and not an error.
        while ((r = IO_readdir(gsv, s, path)) == 0)
            seen.push_back(path);
        EXPECT_EQ(r, -1);
        EXPECT_STREQ(path, "");
        EXPECT_EQ(IO_closedir(gsv, s), 0);
        // Byte order puts capitals before small letters, so expected lists name B.TXT ahead of
        // a.txt.
        std::sort(seen.begin(), seen.end());
        return seen;
    }
};


TEST_F(FileTest, UnlinkMissingIsQuietUnlessAsked)
{
    std::string f = dir / "f";
    touch(f);
    EXPECT_EQ(IO_unlink(gsv, f.c_str(), 1), 0);
    EXPECT_FALSE(exists(f));
    // The last argument decides about a missing file: 0 takes it as success without a message, 1
    // returns and posts MSG_UNLINK_MISSING.
    EXPECT_EQ(IO_unlink(gsv, f.c_str(), 0), 0);
    EXPECT_EQ(TEST_messages(gsv).size(), 0u);
    EXPECT_EQ(IO_unlink(gsv, f.c_str(), 1), MSG_UNLINK_MISSING);
    EXPECT_EQ(TEST_posted(gsv, MSG_UNLINK_MISSING), 1);
    EXPECT_EQ(IO_unlink(gsv, dir.path.c_str(), 0), MSG_UNLINK);
}


TEST_F(FileTest, RenameReplacesTheTarget)
{
    std::string a = dir / "a", b = dir / "b";
    touch(a, "new");
    touch(b, "old");
    EXPECT_EQ(IO_rename(gsv, a.c_str(), b.c_str()), 0);
    EXPECT_FALSE(exists(a));
    std::string text;
    std::ifstream(b) >> text;
    EXPECT_EQ(text, "new");
    EXPECT_EQ(IO_rename(gsv, a.c_str(), b.c_str()), MSG_RENAME);
    EXPECT_TRUE(exists(b));
}


TEST_F(FileTest, YieldAnswerAbandonsTheCall)
{
    std::string f = dir / "f";
    touch(f);
    // The hook answers 1 for reason 3 alone, the one IO_unlink asks with here; that answer makes
    // the call return -2 with the file still in place.
    gsv->yield = [](void*, int32_t reason) -> int32_t { return reason == 3 ? 1 : 0; };
    EXPECT_EQ(IO_unlink(gsv, f.c_str(), 0), -2);
    EXPECT_TRUE(exists(f));
    gsv->yield = [](void*, int32_t reason) -> int32_t { return reason == 2 ? 1 : 0; };
    DirScan* scan = reinterpret_cast<DirScan*>(1);
    EXPECT_EQ(IO_opendir(gsv, &scan, dir.path.c_str(), "*", 0), -2);
    EXPECT_EQ(scan, nullptr);
    gsv->yield = nullptr;
    EXPECT_EQ(TEST_posted(gsv, MSG_OS_ERROR_TEXT), 0);
}


TEST_F(FileTest, DirectoriesTimesAndWritable)
{
    std::string d = dir / "sub";
    EXPECT_EQ(IO_mkdir(gsv, d.c_str()), 0);
    EXPECT_EQ(IO_statDir(gsv, d.c_str()), 1);
    EXPECT_EQ(IO_rmdir(gsv, d.c_str(), 1), 0);
    EXPECT_EQ(IO_rmdir(gsv, d.c_str(), 0), MSG_RMDIR);
    EXPECT_EQ(TEST_posted(gsv, MSG_RMDIR), 0);
    EXPECT_EQ(IO_rmdir(gsv, d.c_str(), 1), MSG_RMDIR);
    EXPECT_EQ(TEST_posted(gsv, MSG_RMDIR), 1);

    std::string f = dir / "f";
    touch(f);
    chmod(f.c_str(), 0400);
    EXPECT_EQ(IO_makeWritable(gsv, f.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    uint32_t date = 1;
    EXPECT_EQ(IO_filetime(gsv, f.c_str(), &date), 0);
    // File dates are the Unix time plus 2082844800, kept in 32 bits. An st_mtime of 1000 gives
    // 2082845800, and at 2212122496 the sum wraps round to 0.
    EXPECT_EQ(date, (uint32_t)(st.st_mtime + 2082844800));
    EXPECT_EQ(IO_mtime(gsv, 0, (dir / "none").c_str(), &date), -2);
    EXPECT_EQ(date, 0u);
    EXPECT_EQ(IO_statExists(gsv, f.c_str()), 1);
    EXPECT_EQ(IO_statExists(gsv, (dir / "none").c_str()), 0);
}


TEST_F(FileTest, CurrentDirectory)
{
    char buf[256], *out = nullptr;
    ASSERT_EQ(IO_getcwd(gsv, &out, buf), 0);
    // The current directory belongs to the whole process, so it is noted here and restored at the
    // end, before the scratch directory goes away and for the tests that follow.
    std::string before = buf;
    ASSERT_EQ(IO_chdir(gsv, dir.path.c_str()), 0);
    ASSERT_EQ(IO_getcwd(gsv, &out, buf), 0);
    EXPECT_EQ(out, buf);
    char real[4096];
    // The system reports the directory with its links resolved, so the scratch path must go
    // through realpath before the two can be compared.
    ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
    EXPECT_STREQ(buf, real);
    EXPECT_EQ(IO_chdir(gsv, (dir / "none").c_str()), MSG_CHDIR);
    EXPECT_EQ(IO_getcwd(gsv, &out, nullptr), MSG_NO_CWD);
    ASSERT_EQ(IO_chdir(gsv, before.c_str()), 0);
}


TEST_F(FileTest, ScansMatchCaseBlindAndSkipDirectories)
{
    touch(dir / "a.txt");
    touch(dir / "B.TXT");
    touch(dir / "c.dat");
    ASSERT_EQ(mkdir((dir / "d.txt").c_str(), 0700), 0);
    EXPECT_EQ(scan(dir.path, "*.txt", 0),
              (std::vector<std::string>{ dir / "B.TXT", dir / "a.txt" }));
    EXPECT_EQ(scan(dir.path, "*.txt", IO_SCAN_DIRS),
              (std::vector<std::string>{ dir / "B.TXT", dir / "a.txt", dir / "d.txt" }));
    EXPECT_EQ(scan(dir.path, "", 0).size(), 3u);
    // A missing directory scans like an empty one: scan() also expects IO_opendir to answer 0 and
    // the first read to answer -1.
    EXPECT_TRUE(scan(dir / "missing", "*", 0).empty());
}


// Counts its calls through arg and answers -5 on the second, 1 otherwise, so a scan that went on
// after the negative answer would show a count above 2.
int16_t countEntries(GSV*, void* arg, const char*, DirScan*)
{
    int* n = static_cast<int*>(arg);
    return ++*n == 2 ? -5 : 1;
}


TEST_F(FileTest, ScanDirStopsOnANegativeAnswer)
{
    touch(dir / "a");
    touch(dir / "b");
    touch(dir / "c");
    int n = 0;
    EXPECT_EQ(IO_scanDir(gsv, dir.path.c_str(), "*", 0, countEntries, &n), -5);
    EXPECT_EQ(n, 2);
    n = 0;
    EXPECT_EQ(IO_scanDir(gsv, dir.path.c_str(), "a", 0, countEntries, &n), 1);
}


TEST_F(FileTest, RemoveMatchingAndAll)
{
    touch(dir / "x1.tmp");
    touch(dir / "x2.tmp");
    touch(dir / "keep.dat");
    std::string pattern = dir / "*.tmp";
    EXPECT_EQ(IO_removeMatching(gsv, dir.path.c_str(), pattern.c_str()), 0);
    EXPECT_EQ(scan(dir.path, "*", 0), (std::vector<std::string>{ dir / "keep.dat" }));
    EXPECT_EQ(IO_removeAll(gsv, dir.path.c_str()), 0);
    EXPECT_TRUE(scan(dir.path, "*", 0).empty());
}


// The tree holds a link to a directory outside it and a link to a file
// outside it: both links go, what they point at stays.
TEST_F(FileTest, TreeRemovalNeverFollowsALinkOut)
{
    ScratchDir outside;
    touch(outside / "precious");
    ASSERT_EQ(mkdir((outside / "sub").c_str(), 0700), 0);
    touch(outside / "sub" + "/deep");

    std::string tree = dir / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/inner").c_str(), 0700), 0);
    touch(tree + "/inner/file");
    touch(tree + "/.hidden");
    ASSERT_EQ(symlink(outside.path.c_str(), (tree + "/inner/out").c_str()), 0);
    ASSERT_EQ(symlink((outside / "precious").c_str(), (tree + "/file-link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (tree + "/dangling").c_str()), 0);

    // The flags go in and out: IO_removeEntry reports trouble by setting IO_RM_FAILED in them
    // while it returns 0, as the missing path below shows, so the return value alone is not
    // enough.
    int32_t flags = IO_RM_POST | IO_RM_DESCEND;
    EXPECT_EQ(IO_removeEntry(gsv, &flags, tree.c_str(), nullptr), 0);
    EXPECT_EQ(flags & IO_RM_FAILED, 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(exists(outside / "precious"));
    EXPECT_TRUE(exists(outside / "sub/deep"));

    // Without descending a directory stays; a missing path is reported.
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    flags = IO_RM_POST;
    EXPECT_EQ(IO_removeEntry(gsv, &flags, tree.c_str(), nullptr), 0);
    EXPECT_TRUE(exists(tree));
    EXPECT_EQ(IO_removeEntry(gsv, &flags, (dir / "none").c_str(), nullptr), 0);
    EXPECT_EQ(flags & IO_RM_FAILED, IO_RM_FAILED);
    EXPECT_EQ(TEST_posted(gsv, MSG_RM_KIND), 1);
}


TEST_F(FileTest, ExistsExactComparesCase)
{
    touch(dir / "Mixed.Txt");
    // Brackets have a meaning in shell patterns, where [1] stands for the single character 1. The
    // name must be compared as plain text or this file would not be found.
    touch(dir / "star[1].txt");
    EXPECT_EQ(IO_existsExact(gsv, (dir / "Mixed.Txt").c_str()), 1);
    EXPECT_EQ(IO_existsExact(gsv, (dir / "mixed.txt").c_str()), 0);
    EXPECT_EQ(IO_existsExact(gsv, (dir / "star[1].txt").c_str()), 1);
    EXPECT_EQ(IO_existsExact(gsv, (dir / "none").c_str()), 0);
    EXPECT_EQ(TEST_messages(gsv).size(), 0u);

    char buf[256], *cwd;
    ASSERT_EQ(IO_getcwd(gsv, &cwd, buf), 0);
    std::string before = buf;
    ASSERT_EQ(IO_chdir(gsv, dir.path.c_str()), 0);
    EXPECT_EQ(IO_existsExact(gsv, "Mixed.Txt"), 1);
    EXPECT_EQ(IO_existsExact(gsv, "MIXED.TXT"), 0);
    ASSERT_EQ(IO_chdir(gsv, before.c_str()), 0);
}


// The child's answer as its exit status: 0 locked by someone, 2 free.
int testlockInChild(const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        // A child stuck waiting for a lock is killed after ten seconds; it then has no exit status
        // and the function returns 99.
        alarm(10);
        GSV* child = nullptr;
        if (TEST_contextNew(&child) != 0)
            _exit(9);
        int r = IO_testlock(child, path.c_str(), 0);
        // _exit ends the child without running the parent's exit handlers or flushing its copied
        // output buffers, and keeps it from returning into the test. 8 means an unexpected answer,
        // 9 that no context could be made.
        _exit(r == 0 ? 0 : r == -2 ? 2 : 8);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}


TEST_F(FileTest, LocksBetweenTwoProcesses)
{
    std::string f = dir / "locked";
    touch(f);
    EXPECT_EQ(IO_testlock(gsv, f.c_str(), 0), -2);
    EXPECT_EQ(IO_testlock(gsv, (dir / "none").c_str(), 0), -2);
    EXPECT_EQ(testlockInChild(f), 2);

    ASSERT_EQ(IO_lock(gsv, f.c_str(), 0, 0, 0), 0);
    EXPECT_EQ(IO_testlock(gsv, f.c_str(), 0), 0);
    EXPECT_EQ(testlockInChild(f), 0);
    // Held by this context, without threading: refused at once.
    EXPECT_EQ(IO_lock(gsv, f.c_str(), 0, 5, 0), -2);

    // Another context of the process is refused silently after its tries.
    GSV* other = nullptr;
    ASSERT_EQ(TEST_contextNew(&other), 0);
    EXPECT_EQ(IO_lock(other, f.c_str(), 0, 1, 0), -2);
    EXPECT_TRUE(TEST_messages(other).empty());

    EXPECT_EQ(IO_unlock(gsv, f.c_str(), 0, 0, 0), 0);
    // Releasing the last lock takes its record off the context, so the second unlock finds nothing
    // and answers -2.
    EXPECT_EQ(gsv->fileLocks, nullptr);
    EXPECT_EQ(IO_unlock(gsv, f.c_str(), 0, 0, 0), -2);
    EXPECT_EQ(testlockInChild(f), 2);
    EXPECT_EQ(IO_lock(other, f.c_str(), 0, 0, 0), 0);
    EXPECT_EQ(IO_unlock(other, f.c_str(), 0, 0, 0), 0);
    TEST_contextFree(other);

    EXPECT_EQ(IO_lock(gsv, (dir / "none").c_str(), 0, 0, 0), -2);
    EXPECT_EQ(TEST_posted(gsv, MSG_LOCK), 1);
    EXPECT_EQ(IO_lock(gsv, (dir / "none").c_str(), 0, 0, 1), -2);
    EXPECT_EQ(TEST_posted(gsv, MSG_LOCK), 1);
}


// A lock whose record was made but whose path copy was not leaves every
// descriptor of the process alone.
TEST_F(FileTest, LockWithoutMemoryForItsPathClosesNothing)
{
    // 150 bytes of name make the path copy too large for the one block that is given back to the
    // full heap below.
    std::string f = dir / std::string(150, 'p');
    touch(f);
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // The heap filled with blocks of a lock record, then one given back:
    // the record fits, its path copy does not.
    FAULT_failAt(FAULT_count() + 1, true);
    std::vector<void*> blocks;
    while (void* b = HEAP_alloc(gsv, gsv->heap0, sizeof(FileLock), 0))
        blocks.push_back(b);
    ASSERT_FALSE(blocks.empty());
    HEAP_free(gsv, gsv->heap0, blocks.back());
    blocks.pop_back();

    EXPECT_EQ(IO_lock(gsv, f.c_str(), 0, 0, 1), -2);
    // Noted here but checked only after the faults are off and descriptor 0 is restored, so that a
    // failure does not leave the remaining tests without it.
    bool stdinOpen = fcntl(0, F_GETFD) != -1;
    FAULT_failAt(0, false);
    dup2(saved, 0);
    close(saved);
    EXPECT_TRUE(stdinOpen);
    EXPECT_EQ(gsv->fileLocks, nullptr);
    for (void* b : blocks)
        HEAP_free(gsv, gsv->heap0, b);
}


TEST_F(FileTest, TemporaryNamesCountAndWrap)
{
    ASSERT_EQ(IO_settmpdir(gsv, dir.path.c_str()), 0);
    EXPECT_EQ(std::string(IO_tmpdir(gsv)), dir.path + "/");
    IoContext* io = gsv->io;
    io->tmpPid = 0xabc;
    io->tmpCounter = 0;
    // The name is t, tmpPid in hex and the counter as three letters in base 26: counter 0 gives
    // aaa, 1 gives aab. The name is handed out without making the file.
    EXPECT_EQ(IO_tmpname(gsv), dir / "tabcaaa");
    EXPECT_EQ(IO_tmpname(gsv), dir / "tabcaab");
    EXPECT_FALSE(exists(dir / "tabcaaa"));

    // A name someone else holds is passed over, a dangling link included.
    ASSERT_EQ(symlink("/nonexistent", (dir / "tabcaac").c_str()), 0);
    touch(dir / "tabcaad");
    EXPECT_EQ(IO_tmpname(gsv), dir / "tabcaae");

    // Made exclusively, for the owner alone.
    std::string made = IO_tmpcreate(gsv, nullptr);
    EXPECT_EQ(made, dir / "tabcaaf");
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // zzz is 25*676 + 25*26 + 25 = 17575, the last three-letter value, so the second call below
    // has to wrap.
    io->tmpCounter = IO_TMPNAME_ANY - 1;
    // After the wrap the number comes from the process id times 4 XOR the time, cut to 16 bits:
    // 0x400 with a time ending in 0x1234 gives t1634aaa. A second may pass during the call, so the
    // times before and after give two accepted names.
    uint32_t before = (uint32_t)(time(nullptr) + 2082844800);
    EXPECT_EQ(IO_tmpname(gsv), dir / "tabczzz");
    std::string wrapped = IO_tmpname(gsv);
    uint32_t after = (uint32_t)(time(nullptr) + 2082844800);
    uint32_t pid4 = (uint32_t)getpid() * 4;
    char expect1[16], expect2[16];
    snprintf(expect1, sizeof expect1, "t%xaaa", (pid4 ^ before) & 0xFFFF);
    snprintf(expect2, sizeof expect2, "t%xaaa", (pid4 ^ after) & 0xFFFF);
    EXPECT_TRUE(wrapped == dir / expect1 || wrapped == dir / expect2) << wrapped;
    EXPECT_EQ(io->tmpCounter, 1);
}


TEST_F(FileTest, TemporaryNamesInOtherDirectories)
{
    gsv->io->tmpPid = 0x12;
    std::string in = IO_tmpnameIn(gsv, (dir / "some.file").c_str());
    EXPECT_EQ(in, dir / "t12aaa");
    // One counter serves the different calls: names run from aaa to aad whichever function hands
    // them out.
    EXPECT_EQ(IO_tmpnameInDir(gsv, dir.path.c_str()), dir / "t12aab");
    EXPECT_EQ(IO_tmpnameInDir(gsv, (dir.path + "/").c_str()), dir / "t12aac");
    EXPECT_EQ(IO_tmpcreate(gsv, dir.path.c_str()), dir / "t12aad");
    EXPECT_TRUE(exists(dir / "t12aad"));
    EXPECT_EQ(IO_tmpcreate(gsv, (dir / "missing").c_str()), nullptr);
    EXPECT_EQ(IO_tmpdir(gsv), nullptr);

    EXPECT_EQ(IO_settmpdir(gsv, (dir / "missing").c_str()), -2);
    EXPECT_EQ(TEST_posted(gsv, MSG_TMPDIR_MISSING), 1);
    // 230 bytes are allowed as one file name, so mkdir works, but the whole path is too long to
    // take a temporary name. It is refused, with -2 or null, and not cut.
    std::string deep = dir.path + "/" + std::string(230, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    EXPECT_EQ(IO_settmpdir(gsv, deep.c_str()), -2);
    EXPECT_EQ(IO_tmpnameInDir(gsv, deep.c_str()), nullptr);
}

}  // namespace
