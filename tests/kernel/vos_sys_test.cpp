// Modules, system facts and the process through the OS layer.
#include "kernel/mem.h"
#include "kernel/port.h"
#include "kernel/vos.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <dlfcn.h>
#include <string>

namespace {

// The path of the loaded library that holds cos(), to load it again.
std::string mathLibraryPath()
{
    Dl_info info;
    // The typed pointer picks the double version among the overloads of cos. dladdr() then answers
    // which loaded object holds that address; an empty string means it could not tell.
    double (*fn)(double) = cos;
    if (!dladdr(reinterpret_cast<void*>(fn), &info) || !info.dli_fname)
        return "";
    return info.dli_fname;
}


TEST(VosModule, LoadsByPathAndFindsEntries)
{
    std::string path = mathLibraryPath();
    ASSERT_FALSE(path.empty());
    void* m = VOS_dlopen(path.c_str());
    ASSERT_NE(m, nullptr);
    auto fn = reinterpret_cast<double (*)(double)>(VOS_dlsym(m, "cos"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(0.0), 1.0);
    // A failed lookup leaves both an errno and a text. The first VOS_dlerror hands out the text
    // and clears it; the second finds none, answers null and sets PORT_ENOSYS.
    EXPECT_EQ(VOS_dlsym(m, "no_such_entry_here"), nullptr);
    EXPECT_EQ(errno, PORT_ENOENT);
    EXPECT_NE(VOS_dlerror(), nullptr) << "the failure's text is kept";
    EXPECT_EQ(VOS_dlerror(), nullptr) << "and handed out once";
    EXPECT_EQ(errno, PORT_ENOSYS);
    EXPECT_EQ(VOS_dlclose(m), 0);
}


TEST(VosModule, ABareNameIsNeverSearchedFor)
{
    // A library every process has loaded, named without a directory.
    errno = 0;
    // dlopen() itself would search for a bare name and find the copy already loaded, so the
    // refusal must come from the layer.
    EXPECT_EQ(VOS_dlopen("libc.so.6"), nullptr);
    EXPECT_EQ(errno, PORT_ENOENT);
}


TEST(VosModule, AFileThatIsNoModuleIsABadFormat)
{
    ScratchDir dir;
    // The path includes a directory, so the open gets past the refusal of bare names and fails on
    // the content instead.
    std::string path = dir / "fake.so";
    int h = VOS_open(path.c_str(), VOS_O_RDWR | VOS_O_CREAT);
    VOS_write(h, "not a module", 12);
    VOS_close(h);
    EXPECT_EQ(VOS_dlopen(path.c_str()), nullptr);
    EXPECT_EQ(errno, PORT_ENOEXEC);
    EXPECT_EQ(VOS_dlclose(nullptr), -1);
}


TEST(VosSystem, FactsAreReadOrMinusOne)
{
    EXPECT_EQ(VOS_meminfo(nullptr), -1);
    OsMemInfo info;
    ASSERT_EQ(VOS_meminfo(&info), 0);
    EXPECT_GE(info.processors, 1);
    EXPECT_EQ(info.pageSize, VOS_pagesize());
    EXPECT_GT(info.physTotalKB, 0);
    EXPECT_GT(info.physAvailKB, 0);
    // Free amounts may not exceed their totals; exact values depend on the machine, so only such
    // relations are checked.
    EXPECT_LE(info.physAvailKB, info.physTotalKB);
    EXPECT_GT(info.virtTotalKB, 0);
    EXPECT_LE(info.virtAvailKB, info.virtTotalKB);

    OsTimes t;
    ASSERT_EQ(VOS_times(&t), 0);
    EXPECT_EQ(t.one, 1);
    EXPECT_EQ(t.zero, 0);
    EXPECT_GT(t.availPages, 0);
}


TEST(VosSystem, ShellCommandsAnswerTheirExitStatus)
{
    EXPECT_EQ(VOS_system("exit 0"), 0);
    // The answer is the exit code itself, not the wait status of system(), which on Linux would be
    // 768 for an exit code of 3.
    EXPECT_EQ(VOS_system("exit 3"), 3);
    EXPECT_NE(VOS_system(nullptr), 0) << "a shell is there";
    EXPECT_EQ(VOS_usleep(999), 0);
}


TEST(VosSystem, ExitEndsWithTheCodeAndOutputFlushed)
{
    // EXPECT_EXIT runs the statement in a child process, so the test program survives. Only the
    // low 8 bits of an exit code reach the parent: -2 becomes 254.
    EXPECT_EXIT(
        {
            fputs("pending", stderr);
            VOS_exit(-2);
        },
        ::testing::ExitedWithCode(254), "pending");
    EXPECT_EXIT(VOS_exit(7), ::testing::ExitedWithCode(7), "");
}


TEST(VosSystem, CallsTheLibraryNeverMakesAreNotImplemented)
{
    int status;
    // Signal 0 only asks whether a process exists, so the kill call would do no harm even if it
    // were carried out.
    for (int r : {VOS_fork(), VOS_kill(1, 0), VOS_waitpid(1, &status, 0)}) {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(errno, PORT_ENOSYS);
    }
}


TEST(VmemOs, AllocatesZeroedMemoryFromTheRunTimeHeap)
{
    Allocator* a = VMEM_osNew("scratch");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "scratch");
    auto* p = static_cast<unsigned char*>(a->alloc(a, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(p[i], 0);
    p = static_cast<unsigned char*>(a->realloc(a, p, 4096));
    ASSERT_NE(p, nullptr);
    // Freeing null is allowed. The release comes last, since the allocator's own functions are
    // called through it until then.
    a->free(a, p);
    a->free(a, nullptr);
    a->release(a);
}

} // namespace
