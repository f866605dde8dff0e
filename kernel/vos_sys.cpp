// Modules, the run-time heap, system facts and the process.
//
// Modules load only from a path: a bare name is taken in the current
// directory, never searched for along the system's lists. Memory figures
// come in KB, cut to what an int32 holds. The processor count and page
// size are read once per process.
#include "kernel/vos.h"
#include "kernel/port.h"
#include "kernel/vos_impl.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

std::atomic<int32_t> cachedProcessors;
std::atomic<int32_t> cachedPageSize;

// The text of the last failed module call on this thread.
thread_local char moduleError[256];

// Without the cut, a figure above 2147483647 KB (about 2 TB) would not fit the signed result and
// could come out negative.
int32_t clampKB(uint64_t kb)
{
    return kb > INT32_MAX ? INT32_MAX : (int32_t)kb;
}


// Must run right after the failed call: dlerror forgets its text once read, and a later module
// call may replace it. The copy is cut to 255 bytes.
void keepModuleError()
{
    const char* text = dlerror();
    snprintf(moduleError, sizeof moduleError, "%s", text ? text : "");
}


// A "Key: value kB" figure of a /proc file, or -1.
int64_t procFigure(const char* file, const char* key)
{
    // One read fills the buffer, so a key is found only within the first 4095 bytes of the file.
    char buf[4096];
    int  h = open(file, O_RDONLY | O_CLOEXEC);
    if (h < 0)
        return -1;
    ssize_t n = read(h, buf, sizeof buf - 1);
    close(h);
    if (n <= 0)
        return -1;
    buf[n] = 0;
    size_t keyLength = strlen(key);
    for (char* line = buf; line;) {
        // The colon test keeps a key from matching a longer one that merely begins with it.
        // strtoll skips the blanks after the colon and stops at the unit.
        if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
            return strtoll(line + keyLength + 1, nullptr, 10);
        char* end = strchr(line, '\n');
        line = end ? end + 1 : nullptr;
    }
    return -1;
}


// Available physical memory in KB, or -1.
int64_t availablePhysKB()
{
    int64_t kb = procFigure("/proc/meminfo", "MemAvailable");
    if (kb >= 0)
        return kb;
    // Reached when the kernel gives no MemAvailable line. Free plus buffer memory leaves out the
    // reclaimable page cache, so this figure tends to be lower.
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return -1;
    return (int64_t)((uint64_t)(si.freeram + si.bufferram) * si.mem_unit >> 10);
}

} // namespace


int vosFail(int hostErrno)
{
    return vosFailCode(PORT_fromErrno(hostErrno));
}


// All failures translated by vosFail end here too. errno is written last, so it holds the
// library's code whatever PORT_setOsError does to it.
int vosFailCode(int code)
{
    PORT_setOsError(code);
    errno = code;
    return -1;
}


char* vosStrdup(const char* text)
{
    size_t n = strlen(text) + 1;
    char*  p = static_cast<char*>(malloc(n));
    if (!p) {
        vosFailCode(PORT_ENOMEM);
        return nullptr;
    }
    memcpy(p, text, n);
    return p;
}


void* VOS_dlopen(const char* file)
{
    if (!file || !*file) {
        vosFailCode(PORT_EINVAL);
        return nullptr;
    }
    char local[PATH_MAX];
    const char* path = file;
    // dlopen searches the system's library lists only for a name without a slash, so "mod.so"
    // becomes "./mod.so". A name that has a slash is passed on unchanged.
    if (!strchr(file, '/')) {
        if (snprintf(local, sizeof local, "./%s", file) >= (int)sizeof local) {
            vosFailCode(PORT_ENAMETOOLONG);
            return nullptr;
        }
        path = local;
    }
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // module's symbols from resolving those of modules loaded later.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        keepModuleError();
        // A file that exists but did not load answers PORT_ENOEXEC, which includes one whose own
        // dependencies are missing.
        vosFailCode(access(path, F_OK) == 0 ? PORT_ENOEXEC : PORT_ENOENT);
    }
    return module;
}


void* VOS_dlsym(void* module, const char* name)
{
    if (!module || !name) {
        vosFailCode(PORT_EINVAL);
        return nullptr;
    }
    // Drops any text left from an earlier call, so that what keepModuleError reads belongs to this
    // lookup.
    dlerror();
    void* entry = dlsym(module, name);
    if (!entry) {
        keepModuleError();
        vosFailCode(PORT_ENOENT);
    }
    return entry;
}


int VOS_dlclose(void* module)
{
    if (!module)
        return vosFailCode(PORT_EBADF);
    if (dlclose(module) != 0) {
        keepModuleError();
        return vosFailCode(PORT_EBADF);
    }
    return 0;
}


// Hands out each failure's text once: a second call without a new failure answers NULL. The
// pointer stays valid on this thread, but its text is overwritten by the next call that has one to
// give.
const char* VOS_dlerror(void)
{
    static thread_local char handedOut[sizeof moduleError];
    if (!moduleError[0]) {
        errno = PORT_ENOSYS;
        return nullptr;
    }
    memcpy(handedOut, moduleError, sizeof handedOut);
    moduleError[0] = 0;
    return handedOut;
}


void* VOS_malloc(size_t size)
{
    return malloc(size);
}


void* VOS_calloc(size_t count, size_t size)
{
    return calloc(count, size);
}


void* VOS_realloc(void* p, size_t size)
{
    return realloc(p, size);
}


void VOS_free(void* p)
{
    free(p);
}


// Rounds down to whole milliseconds: 2700 sleeps for 2 ms, while anything below 1000 only yields
// the processor.
int VOS_usleep(uint32_t microseconds)
{
    uint32_t ms = microseconds / 1000;
    if (ms == 0) {
        sched_yield();
        return 0;
    }
    VOS_sleep(ms);
    return 0;
}


int VOS_meminfo(OsMemInfo* info)
{
    if (!info)
        return -1;
    // Every figure starts at -1, so one that cannot be obtained stays marked as unknown while the
    // call still answers 0.
    info->processors = info->pageSize = -1;
    info->physTotalKB = info->physAvailKB = -1;
    info->virtTotalKB = info->virtAvailKB = -1;

    // A page size of 0 means not read yet. Threads that get here together may each ask the system,
    // and store the same page size.
    if (cachedPageSize.load(std::memory_order_relaxed) == 0) {
        cachedProcessors.store((int32_t)sysconf(_SC_NPROCESSORS_ONLN), std::memory_order_relaxed);
        cachedPageSize.store((int32_t)sysconf(_SC_PAGESIZE), std::memory_order_relaxed);
    }
    info->processors = cachedProcessors.load(std::memory_order_relaxed);
    info->pageSize = cachedPageSize.load(std::memory_order_relaxed);

    struct sysinfo si;
    if (sysinfo(&si) == 0)
        info->physTotalKB = clampKB((uint64_t)si.totalram * si.mem_unit >> 10);
    int64_t avail = availablePhysKB();
    if (avail >= 0)
        info->physAvailKB = clampKB((uint64_t)avail);

    // The address space a process of this build has, unless limited.
    uint64_t space = sizeof(void*) == 4 ? (uint64_t)4 << 30 : (uint64_t)1 << 47;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < space)
        space = rl.rlim_cur;
    // Without a limit, a 64-bit build has 2^47 bytes, which is 2^37 KB, so the figure reported is
    // INT32_MAX.
    info->virtTotalKB = clampKB(space >> 10);
    int64_t used = procFigure("/proc/self/status", "VmSize");
    // The subtraction is done on the uncut figure, and a process already using more than the limit
    // reports 0 rather than wrapping around.
    if (used >= 0)
        info->virtAvailKB = clampKB((space >> 10) > (uint64_t)used ? (space >> 10) - used : 0);
    return 0;
}


int32_t VOS_pagesize(void)
{
    return (int32_t)sysconf(_SC_PAGESIZE);
}


// The soft limit, which is the one open() is held to; no limit, or one beyond int32, answers
// INT32_MAX.
int32_t VOS_maxFiles(void)
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return vosFail(errno);
    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > (rlim_t)INT32_MAX)
        return INT32_MAX;
    return (int32_t)rl.rlim_cur;
}


int VOS_times(OsTimes* times)
{
    struct rusage ru;
    memset(times, 0, sizeof *times);
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        // Seconds and microseconds are joined in units of 100 ns: 1 s and 500000 us give 10000000
        // + 5000000 = 15000000.
        times->user = (uint64_t)ru.ru_utime.tv_sec * 10000000u + (uint64_t)ru.ru_utime.tv_usec * 10u;
        times->kernel = (uint64_t)ru.ru_stime.tv_sec * 10000000u + (uint64_t)ru.ru_stime.tv_usec * 10u;
    }
    int64_t avail = availablePhysKB();
    long    page = sysconf(_SC_PAGESIZE);
    // KB are turned into bytes before dividing by the page size: 8 KB with pages of 4096 gives
    // 8192 / 4096 = 2. The page test also prevents a division by zero.
    times->availPages = avail >= 0 && page > 0 ? clampKB((uint64_t)avail * 1024 / page) : -1;
    times->one = 1;
    times->zero = 0;
    return 0;
}


int VOS_system(const char* command)
{
    int status = system(command);
    // For a null command, system() only tells whether a shell is available, so its answer is no
    // wait status and must not be decoded.
    if (!command)
        return status;
    if (status == -1)
        return vosFail(errno);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Follows the shell's convention: a command ended by signal 9 answers 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return status;
}


void VOS_exit(int code)
{
    // Buffered output goes out; nothing else of the process runs on, since
    // other threads may still be using what exit handlers would tear down.
    fflush(nullptr);
    _exit(code);
}


int VOS_init(void)
{
    return 0;
}


int VOS_fork(void)
{
    return vosFailCode(PORT_ENOSYS);
}


int VOS_kill(int, int)
{
    return vosFailCode(PORT_ENOSYS);
}


int VOS_waitpid(int, int*, int)
{
    return vosFailCode(PORT_ENOSYS);
}


// Keeps the low 32 bits, so the count wraps to 0 about every 49.7 days. Unsigned subtraction of
// two readings still gives the right interval if it is shorter than that.
uint32_t VOS_ticks(void)
{
    return (uint32_t)VOS_monoMillis();
}
