// The fault guard: a jump point per guarded call, one process-wide handler.
//
// The handlers for SIGSEGV, SIGBUS, SIGFPE and SIGILL are installed once,
// at the first guarded call, remembering what was there before. A handler
// that finds a guard frame on its own thread and a fault the kernel raised
// (si_code > 0) jumps back into that frame; anything else is handed on to
// the previous disposition. The handler runs with SA_NODEFER and an empty
// mask, so the signal mask is the same before and after the jump and the
// frame need not save it: a guarded call costs no system call.
#include "kernel/vos_guard.h"

#include <atomic>

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>

namespace {

const int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
const int kGuardedCount = sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0]);
const size_t kAltStackSize = 64 * 1024;

// The frame's jump needs only the stack and the resume point: the
// handler runs with an unchanged mask, and the compiler's own jump keeps
// the guarded frame's registers in that frame. Sanitizers follow only the
// library's jumps, so their builds use those.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GUARD_LIBRARY_JUMP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GUARD_LIBRARY_JUMP 1
#endif
#endif

#ifdef GUARD_LIBRARY_JUMP
typedef sigjmp_buf GuardJump;
#define GUARD_SET(buf)  sigsetjmp((buf), 0)
#define GUARD_JUMP(buf) siglongjmp((buf), 1)
#else
typedef void* GuardJump[5];
#define GUARD_SET(buf)  __builtin_setjmp(buf)
#define GUARD_JUMP(buf) __builtin_longjmp((buf), 1)
#endif

struct GuardFrame {
    GuardJump     jump;
    volatile int  signo;
    GuardFrame*   outer;
};

struct sigaction  g_previous[kGuardedCount];
pthread_once_t    g_once = PTHREAD_ONCE_INIT;
std::atomic<bool> g_installed{false};   // set once the handlers are in
pthread_key_t     g_stackKey;
bool              g_keyMade;

thread_local GuardFrame* t_frame;
thread_local bool        t_stackChecked;

}  // namespace


static int guardIndex(int sig)
{
    for (int i = 0; i < kGuardedCount; i++)
        if (kGuardedSignals[i] == sig)
            return i;
    return -1;
}


// Hands a signal that is not ours to what was installed before us.
static void guardChain(int sig, siginfo_t* info, void* context)
{
    int i = guardIndex(sig);
    if (i < 0)
        return;
    const struct sigaction& old = g_previous[i];
    bool fault = info != nullptr && info->si_code > 0;

    if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction != nullptr)
            old.sa_sigaction(sig, info, context);
        return;
    }
    if (old.sa_handler == SIG_IGN && !fault)
        return;
    if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) {
        // The kernel does not let a real fault be ignored: the default
        // action applies. On return a fault repeats; a sent signal is
        // raised again.
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        if (!fault)
            raise(sig);
        return;
    }
    old.sa_handler(sig);
}


static void guardHandler(int sig, siginfo_t* info, void* context)
{
    GuardFrame* frame = t_frame;
    if (frame != nullptr && info != nullptr && info->si_code > 0) {
        frame->signo = sig;
        GUARD_JUMP(frame->jump);
    }
    guardChain(sig, info, context);
}


// A thread that ends gives its alternate stack back, unless someone
// replaced it meanwhile.
static void guardFreeStack(void* mem)
{
    stack_t cur;
    if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == mem) {
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    free(mem);
}


static void guardInstall(void)
{
    g_keyMade = pthread_key_create(&g_stackKey, guardFreeStack) == 0;

    struct sigaction ours = {};
    ours.sa_sigaction = guardHandler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    for (int i = 0; i < kGuardedCount; i++)
        sigaction(kGuardedSignals[i], &ours, &g_previous[i]);
    g_installed.store(true, std::memory_order_release);
}


// Gives the calling thread an alternate signal stack when it has none.
static void guardThreadStack(void)
{
    t_stackChecked = true;
    stack_t cur;
    if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE))
        return;
    if (!g_keyMade)
        return;
    void* mem = malloc(kAltStackSize);
    if (mem == nullptr)
        return;
    stack_t st = {};
    st.ss_sp = mem;
    st.ss_size = kAltStackSize;
    if (sigaltstack(&st, nullptr) != 0 || pthread_setspecific(g_stackKey, mem) != 0) {
        guardFreeStack(mem);
        return;
    }
}


int16_t VOS_guardCall(VosGuardedFn fn, void* arg, int32_t* fault)
{
    if (fault != nullptr)
        *fault = 0;
    // Once installed, a guarded call need not pass the once gate.
    if (!g_installed.load(std::memory_order_acquire))
        pthread_once(&g_once, guardInstall);
    if (!t_stackChecked)
        guardThreadStack();

    GuardFrame frame;
    frame.signo = 0;
    frame.outer = t_frame;
    if (GUARD_SET(frame.jump) != 0) {
        t_frame = frame.outer;
        if (fault != nullptr)
            *fault = frame.signo;
        return TS_FAIL;
    }
    t_frame = &frame;
    try {
        fn(arg);
    } catch (...) {
        t_frame = frame.outer;
        if (fault != nullptr)
            *fault = -1;
        return TS_FAIL;
    }
    t_frame = frame.outer;
    return TS_OK;
}
