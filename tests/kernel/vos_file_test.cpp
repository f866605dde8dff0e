// Files by handle and by name through the OS layer.
#include "kernel/port.h"
#include "kernel/vos.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}


// The byte count passed on leaves out the terminating zero, so "hello" makes a file of 5 bytes. A
// fatal assertion ends only this helper and not the test that called it, so a failed write shows
// up again in the checks that follow there.
void writeFile(const std::string& path, const char* text)
{
    int h = VOS_open(path.c_str(), VOS_O_WRONLY | VOS_O_CREAT | VOS_O_TRUNC);
    ASSERT_GE(h, 0);
    ASSERT_EQ(VOS_write(h, text, (int32_t)strlen(text)), (int32_t)strlen(text));
    ASSERT_EQ(VOS_close(h), 0);
}


// Each row opens a path of its own, first creating "hello" (5 bytes) there if fileThere is set,
// and then compares the result, errno and the size left behind. A size of 5 after the open means
// the old content was kept, 0 that it was cut or newly made.
TEST(VosOpen, DispositionsOnExistingAndMissingFiles)
{
    ScratchDir dir;
    struct Row {
        uint32_t flags;
        bool     fileThere;
        int      errnoWanted;   // 0: opens
        int32_t  sizeAfter;     // -1: no file after
    } rows[] = {
        {VOS_O_RDWR | VOS_O_CREAT | VOS_O_EXCL, true, PORT_EEXIST, 5},
        {VOS_O_RDWR | VOS_O_CREAT | VOS_O_EXCL, false, 0, 0},
        {VOS_O_RDWR | VOS_O_CREAT | VOS_O_TRUNC, true, 0, 0},
        {VOS_O_RDWR | VOS_O_CREAT | VOS_O_TRUNC, false, 0, 0},
        {VOS_O_RDWR | VOS_O_CREAT, true, 0, 5},
        {VOS_O_RDWR | VOS_O_CREAT, false, 0, 0},
        {VOS_O_RDWR | VOS_O_TRUNC, true, 0, 0},
        {VOS_O_RDWR | VOS_O_TRUNC, false, PORT_ENOENT, -1},
        {VOS_O_RDONLY, true, 0, 5},
        {VOS_O_RDONLY, false, PORT_ENOENT, -1},
    };
    int n = 0;
    for (const Row& r : rows) {
        // A new name per row (f0, f1 and so on) keeps the rows apart; with a shared name, a file
        // made by one row would be there for the next row that wants it missing.
        std::string path = dir / ("f" + std::to_string(n++));
        if (r.fileThere)
            writeFile(path, "hello");
        SCOPED_TRACE(testing::Message() << std::hex << r.flags << (r.fileThere ? " existing" : " missing"));
        errno = 0;
        int h = VOS_open(path.c_str(), r.flags);
        if (r.errnoWanted) {
            EXPECT_EQ(h, -1);
            EXPECT_EQ(errno, r.errnoWanted);
        } else {
            ASSERT_GE(h, 0);
            EXPECT_EQ(VOS_fsize(h), r.sizeAfter);
            EXPECT_EQ(VOS_close(h), 0);
        }
        // Looked up again by name after the close, for refused opens too: the exclusive create
        // must leave the existing 5 bytes alone, and an open without the create flag must not
        // leave a new file behind.
        struct stat st;
        if (r.sizeAfter < 0) {
            EXPECT_FALSE(exists(path));
        } else {
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_size, r.sizeAfter);
        }
    }
}


// The three opens share one file, so the last one sees what the second wrote: "x" at position 0
// over "abc" gives "xbc". That also shows that a write-only open without the truncate flag keeps
// the rest of the content.
TEST(VosOpen, AccessModesAreHonoured)
{
    ScratchDir dir;
    std::string path = dir / "a";
    writeFile(path, "abc");
    char buf[4];
    int  h = VOS_open(path.c_str(), VOS_O_RDONLY);
    EXPECT_EQ(VOS_write(h, "x", 1), -1);
    EXPECT_EQ(errno, PORT_EBADF);
    VOS_close(h);
    h = VOS_open(path.c_str(), VOS_O_WRONLY);
    EXPECT_EQ(VOS_read(h, buf, 1), -1);
    EXPECT_EQ(VOS_write(h, "x", 1), 1);
    VOS_close(h);
    h = VOS_open(path.c_str(), VOS_O_RDWR);
    EXPECT_EQ(VOS_read(h, buf, 3), 3);
    EXPECT_EQ(0, memcmp(buf, "xbc", 3));
    VOS_close(h);
}


TEST(VosOpen, HandlesDoNotSurviveExec)
{
    ScratchDir dir;
    int h = VOS_open((dir / "c").c_str(), VOS_O_RDWR | VOS_O_CREAT);
    ASSERT_GE(h, 0);
    // The handle is used directly as a descriptor here, so fcntl() can read its flags. Without
    // close-on-exec, a program started by this process would inherit the open file.
    EXPECT_TRUE(fcntl(h, F_GETFD) & FD_CLOEXEC);
    VOS_close(h);
}


// The read-only case needs a check in the layer: POSIX open() accepts a directory for reading. All
// three flag sets must give the same error, PORT_EACCES, with or without the create flag.
TEST(VosOpen, ADirectoryNeverOpensAsAFile)
{
    ScratchDir dir;
    for (uint32_t flags : {(uint32_t)VOS_O_RDONLY, (uint32_t)VOS_O_RDWR, (uint32_t)(VOS_O_RDWR | VOS_O_CREAT)}) {
        errno = 0;
        EXPECT_EQ(VOS_open(dir.path.c_str(), flags), -1) << flags;
        EXPECT_EQ(errno, PORT_EACCES);
    }
}


// The file is marked for deletion by one handle but must stay until the last handle in this
// process is closed, whichever that is. First the marking handle closes before the plain one, then
// after it.
TEST(VosOpen, TemporaryFileGoesWithItsLastHandle)
{
    ScratchDir dir;
    std::string path = dir / "tmp";
    int t = VOS_open(path.c_str(), VOS_O_RDWR | VOS_O_CREAT | VOS_O_TEMPORARY);
    ASSERT_GE(t, 0);
    int other = VOS_open(path.c_str(), VOS_O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(VOS_close(t), 0);
    EXPECT_TRUE(exists(path)) << "another handle is still open";
    EXPECT_EQ(VOS_close(other), 0);
    EXPECT_FALSE(exists(path));

    // The same through the attribute bit, closing the temporary handle last.
    int plain = VOS_open(path.c_str(), VOS_O_RDWR | VOS_O_CREAT);
    // Opened without the create flag: the mark is put on a file that already exists and that
    // another handle made.
    int del = VOS_open(path.c_str(), VOS_O_RDWR | VOS_A_DELETE);
    ASSERT_GE(del, 0);
    EXPECT_EQ(VOS_close(plain), 0);
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(VOS_close(del), 0);
    EXPECT_FALSE(exists(path));

    // A file that took the name meanwhile is left alone.
    t = VOS_open(path.c_str(), VOS_O_RDWR | VOS_O_CREAT | VOS_O_TEMPORARY);
    // After the unlink, t still holds the old file, which has no name any more, while the path
    // belongs to the new one. A close that deleted by path alone would take away the wrong file.
    ASSERT_EQ(VOS_unlink(path.c_str()), 0);
    writeFile(path, "new");
    EXPECT_EQ(VOS_close(t), 0);
    EXPECT_TRUE(exists(path));
}


// The third argument of VOS_lseek is the origin: 0 the start, 1 the current position, 2 the end.
// With 10 bytes written, -3 from the end gives 7, 1 further gives 8, and 2 from the start gives 2.
// A target before the start and an unknown origin both give -1.
TEST(VosFile, SeekTruncateAndSizeStayWithin32Bits)
{
    ScratchDir dir;
    int h = VOS_open((dir / "s").c_str(), VOS_O_RDWR | VOS_O_CREAT);
    ASSERT_GE(h, 0);
    EXPECT_EQ(VOS_write(h, "0123456789", 10), 10);
    EXPECT_EQ(VOS_lseek(h, -3, 2), 7);
    EXPECT_EQ(VOS_lseek(h, 1, 1), 8);
    EXPECT_EQ(VOS_lseek(h, 2, 0), 2);
    EXPECT_EQ(VOS_lseek(h, -5, 0), -1);
    EXPECT_EQ(VOS_lseek(h, 0, 3), -1);
    EXPECT_EQ(errno, PORT_EINVAL);

    // The position was 2 before this call and is 4 after it, so the layer moves it; POSIX
    // ftruncate() alone would leave it where it was.
    EXPECT_EQ(VOS_truncate(h, 4), 0);
    EXPECT_EQ(VOS_fsize(h), 4);
    EXPECT_EQ(VOS_lseek(h, 0, 1), 4) << "truncate leaves the position at the new end";

    // Beyond what a 32-bit position reaches: refused, position unchanged.
    EXPECT_EQ(VOS_lseek(h, INT32_MAX, 0), INT32_MAX);
    EXPECT_EQ(VOS_lseek(h, 1, 1), -1);
    EXPECT_EQ(errno, PORT_EFBIG);
    EXPECT_EQ(VOS_lseek(h, 0, 1), INT32_MAX);
    EXPECT_EQ(VOS_close(h), 0);
    EXPECT_EQ(VOS_fsize(h), -1);
    EXPECT_EQ(errno, PORT_EBADF);
}


TEST(VosFile, TouchAndSyncStampTheTimes)
{
    ScratchDir dir;
    std::string path = dir / "t";
    // Touching a missing file fails and does not create it, unlike the shell command of that name.
    EXPECT_EQ(VOS_touch(path.c_str()), -1);
    EXPECT_EQ(errno, PORT_ENOENT);
    writeFile(path, "x");
    // Both times are set back to second 1000, so that a stamp with the present time is certain to
    // be greater, without waiting for the clock to move on.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    EXPECT_EQ(VOS_touch(path.c_str()), 0);
    OsFileInfo st;
    ASSERT_EQ(VOS_stat(path.c_str(), &st), 0);
    EXPECT_GT(st.modified, 1000);
    EXPECT_GT(st.accessed, 1000);
    EXPECT_EQ(st.size, 1);
    EXPECT_EQ(st.directory, 0);

    // Set back once more, since the touch above has changed both times. This time only the sync
    // may stamp the file, and only its modification time.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    int h = VOS_open(path.c_str(), VOS_O_RDWR);
    EXPECT_EQ(VOS_fsync(h), 0);
    ASSERT_EQ(VOS_fstat(h, &st), 0);
    EXPECT_GT(st.modified, 1000);
    EXPECT_EQ(st.accessed, 1000) << "only the write time is stamped";
    VOS_close(h);
}


TEST(VosFile, ChmodKeepsOnlyOwnerReadAndWrite)
{
    ScratchDir dir;
    std::string path = dir / "m";
    writeFile(path, "x");
    // Of the 0777 asked for, only 0600 arrives: the bits for group, others and execution are
    // dropped without an error.
    EXPECT_EQ(VOS_chmod(path.c_str(), 0777), 0);
    OsFileInfo st;
    ASSERT_EQ(VOS_stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.mode & 0777, 0600u);
    ASSERT_EQ(VOS_stat(dir.path.c_str(), &st), 0);
    EXPECT_EQ(st.directory, 1);
    EXPECT_EQ(VOS_chmod((dir / "none").c_str(), 0600), -1);
    EXPECT_EQ(errno, PORT_ENOENT);
}


TEST(VosFile, NamesAreMadeRemovedAndTested)
{
    ScratchDir dir;
    std::string sub = dir / "sub";
    EXPECT_EQ(VOS_mkdir(sub.c_str()), 0);
    EXPECT_EQ(VOS_mkdir(sub.c_str()), -1);
    EXPECT_EQ(errno, PORT_EEXIST);
    std::string file = sub + "/f";
    writeFile(file, "x");
    EXPECT_EQ(VOS_rmdir(sub.c_str()), -1);
    EXPECT_EQ(errno, PORT_ENOTEMPTY);
    EXPECT_EQ(VOS_access(file.c_str(), 6), 0);
    EXPECT_EQ(VOS_access(file.c_str(), 1), 0) << "the execute bit is not asked";
    // Moving the file out of "sub" also empties that directory, which is what lets the VOS_rmdir
    // at the end of this block succeed after the earlier one was refused.
    EXPECT_EQ(VOS_rename(file.c_str(), (dir / "g").c_str()), 0);
    EXPECT_EQ(VOS_access(file.c_str(), 0), -1);
    EXPECT_EQ(errno, PORT_ENOENT);
    EXPECT_EQ(VOS_unlink((dir / "g").c_str()), 0);
    EXPECT_EQ(VOS_rmdir(sub.c_str()), 0);

    // The working directory belongs to the whole process, so it is saved here and put back in the
    // last line. The checks in between are not fatal ones, so a failure still reaches the way
    // back.
    char cwd[4096];
    ASSERT_NE(VOS_getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(VOS_chdir(dir.path.c_str()), 0);
    char here[4096];
    // Compared with the canonical path because getcwd() reports the directory with symbolic links
    // resolved, while the scratch path may contain some.
    EXPECT_STREQ(VOS_getcwd(here, sizeof here), std::filesystem::canonical(dir.path).c_str());
    EXPECT_EQ(VOS_getcwd(here, 2), nullptr);
    EXPECT_EQ(VOS_chdir(cwd), 0);
}


TEST(VosFile, TemporaryNamesAreFreshAndInTheAskedDirectory)
{
    ScratchDir dir;
    // The C library's tempnam() prefers TMPDIR to the directory argument; with the variable gone,
    // the argument decides.
    unsetenv("TMPDIR");
    char* a = VOS_tempnam(dir.path.c_str(), "tsx");
    // Asked again with the same arguments before any file is made under the first name, so the
    // difference cannot come from finding that name taken. The caller owns both strings and
    // returns them with VOS_free.
    char* b = VOS_tempnam(dir.path.c_str(), "tsx");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(std::string(a).rfind(dir / "tsx", 0), 0u) << a;
    EXPECT_FALSE(exists(a));
    VOS_free(a);
    VOS_free(b);
    // A directory that does not exist is no failure: the name is then placed somewhere else. A
    // null prefix is accepted as well.
    char* c = VOS_tempnam((dir / "missing").c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c).find(dir / "missing"), std::string::npos);
    VOS_free(c);
}

} // namespace
