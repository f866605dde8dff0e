// Lock files: exclusive, never waiting, owned by the open file.
#include "kernel/port.h"
#include "kernel/vos.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const uint32_t LOCK_FLAGS = VOS_O_RDWR | VOS_O_CREAT;

// Holds a lock file open for the length of a scope. The constructor uses EXPECT because gtest's
// fatal assertions cannot be used in constructors. A test may close the lock itself, and the
// destructor then closes it a second time, so VOS_lockClose has to bear being repeated.
struct LockFile {
    OsLock lock;

    explicit LockFile(const std::string& path, uint32_t flags = LOCK_FLAGS)
    {
        EXPECT_EQ(VOS_lockOpen(&lock, flags, path.c_str()), 0);
    }
    ~LockFile() { VOS_lockClose(&lock); }
};


// The size matters to the tests: a lock of length 0 covers the bytes the file has at that moment.
void fill(const std::string& path, int32_t bytes)
{
    int h = VOS_open(path.c_str(), VOS_O_RDWR | VOS_O_CREAT | VOS_O_TRUNC);
    ASSERT_GE(h, 0);
    for (int32_t i = 0; i < bytes; i++)
        VOS_write(h, "x", 1);
    VOS_close(h);
}


// The status of locking the range in a child process: 0 locked, 1 busy,
// 2 other failure; bounded by an alarm in the child.
int lockInChild(const std::string& path, int32_t offset, int32_t length)
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        // The child opens the file anew. Using a handle inherited through fork() would share the
        // parent's open file, and with it the parent's lock, so no conflict would show.
        OsLock l;
        if (VOS_lockOpen(&l, LOCK_FLAGS, path.c_str()) != 0)
            _exit(2);
        int r = VOS_lock(&l, 0, offset, length);
        // _exit skips the exit handlers and destructors the child has copied from the test
        // process. A lock call that waits is ended by the alarm signal, which the parent reports
        // as 3.
        _exit(r == 0 ? 0 : PORT_errno() == PORT_EBUSY ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}


// With 10 bytes in the file, the whole-file lock covers bytes 0 to 9: byte 9 is busy, the range 10
// to 14 is free.
TEST(VosLock, ConflictsBetweenTwoProcesses)
{
    ScratchDir dir;
    std::string path = dir / "lk";
    fill(path, 10);
    LockFile held(path);
    ASSERT_EQ(VOS_lock(&held.lock, 0, 0, 0), 0);
    EXPECT_EQ(lockInChild(path, 0, 0), 1);
    EXPECT_EQ(lockInChild(path, 9, 1), 1) << "length 0 took the whole file";
    EXPECT_EQ(lockInChild(path, 10, 5), 0) << "bytes past the size stay free";
    EXPECT_EQ(VOS_unlock(&held.lock, 0, 0, 0), 0);
    EXPECT_EQ(lockInChild(path, 0, 0), 0);
}


// Classic POSIX record locks belong to the process and would let the second handle through; these
// must conflict here too.
TEST(VosLock, ConflictsBetweenTwoHandlesOfOneProcess)
{
    ScratchDir dir;
    std::string path = dir / "lk";
    fill(path, 4);
    LockFile a(path), b(path);
    ASSERT_EQ(VOS_lock(&a.lock, 0, 0, 0), 0);
    errno = 0;
    EXPECT_NE(VOS_lock(&b.lock, 0, 0, 0), 0);
    EXPECT_EQ(PORT_errno(), PORT_EBUSY);
    errno = 0;
    EXPECT_EQ(PORT_errno(), PORT_EBUSY) << "kept as the last OS failure";
    EXPECT_EQ(VOS_lockClose(&a.lock), 0);
    EXPECT_EQ(VOS_lock(&b.lock, 0, 0, 0), 0) << "closing the lock file released it";
}


TEST(VosLock, AnEmptyFileStillLocksOneByte)
{
    ScratchDir dir;
    std::string path = dir / "empty";
    // Nothing fills the file: opening with the create flag makes it, with size 0. The lock then
    // takes byte 0 and leaves byte 1 free.
    LockFile held(path);
    ASSERT_EQ(VOS_lock(&held.lock, 0, 0, 0), 0);
    EXPECT_EQ(lockInChild(path, 0, 1), 1);
    EXPECT_EQ(lockInChild(path, 1, 1), 0);
}


TEST(VosLock, SurvivesAnUnrelatedCloseOfTheSameFile)
{
    ScratchDir dir;
    std::string path = dir / "lk";
    fill(path, 3);
    LockFile held(path);
    ASSERT_EQ(VOS_lock(&held.lock, 0, 0, 0), 0);
    // With classic POSIX record locks, closing any descriptor of the file drops all locks the
    // process has on it.
    int other = VOS_open(path.c_str(), VOS_O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(VOS_close(other), 0);
    EXPECT_EQ(lockInChild(path, 0, 0), 1);
}


TEST(VosLock, WithoutAHandleNothingIsLocked)
{
    ScratchDir dir;
    OsLock none;
    // A null path is accepted and gives a lock without a handle: opening and closing succeed,
    // locking and unlocking fail.
    EXPECT_EQ(VOS_lockOpen(&none, LOCK_FLAGS, nullptr), 0);
    EXPECT_EQ(none.handle, -1);
    EXPECT_EQ(none.path, nullptr);
    EXPECT_EQ(VOS_lock(&none, 0, 0, 0), -1);
    EXPECT_EQ(VOS_unlock(&none, 0, 0, 0), -1);
    EXPECT_EQ(VOS_lockClose(&none), 0);

    // A failed open keeps the path all the same.
    OsLock missing;
    std::string path = dir / "missing";
    EXPECT_EQ(VOS_lockOpen(&missing, VOS_O_RDWR, path.c_str()), -1);
    EXPECT_EQ(errno, PORT_ENOENT);
    ASSERT_NE(missing.path, nullptr);
    EXPECT_STREQ(missing.path, path.c_str());
    EXPECT_EQ(VOS_lock(&missing, 0, 0, 0), -1);
    EXPECT_EQ(VOS_lockClose(&missing), 0);
    EXPECT_EQ(missing.path, nullptr) << "closing gives the path copy back";
}


TEST(VosLock, AReadOnlyLockFileIsRefusedRatherThanSharedly)
{
    ScratchDir dir;
    std::string path = dir / "ro";
    fill(path, 2);
    LockFile ro(path, VOS_O_RDONLY);
    // The lock is exclusive, which a handle opened only for reading does not get; it is refused
    // with PORT_EACCES, not turned into a shared lock.
    EXPECT_EQ(VOS_lock(&ro.lock, 0, 0, 0), -1);
    EXPECT_EQ(PORT_errno(), PORT_EACCES);
}

} // namespace
