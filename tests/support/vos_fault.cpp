// The wrapped platform heap: counts calls and fails the armed one.
#include "support/vos_fault.h"

#include <cstddef>
#include <mutex>

extern "C" {
void* __real_VOS_malloc(size_t size);
void* __real_VOS_calloc(size_t count, size_t size);
void* __real_VOS_realloc(void* p, size_t size);
void* __wrap_VOS_malloc(size_t size);
void* __wrap_VOS_calloc(size_t count, size_t size);
void* __wrap_VOS_realloc(void* p, size_t size);
}

// Threads of a context allocate at once: every count goes under one lock.
static std::mutex vosLock;
static bool       vosArmed;
static bool       vosSticky;
static int32_t    vosSkip;
static int32_t    vosCalls;


void VOSFAULT_arm(int32_t skip, bool sticky)
{
    std::lock_guard<std::mutex> hold(vosLock);
    vosArmed = true;
    vosSticky = sticky;
    vosSkip = skip;
    vosCalls = 0;
}


void VOSFAULT_disarm()
{
    std::lock_guard<std::mutex> hold(vosLock);
    vosArmed = false;
}


int32_t VOSFAULT_calls()
{
    std::lock_guard<std::mutex> hold(vosLock);
    return vosCalls;
}


// True when this call is to fail.
static bool vosFails()
{
    std::lock_guard<std::mutex> hold(vosLock);
    vosCalls++;
    if (!vosArmed)
        return false;
    if (vosSkip > 0) {
        vosSkip--;
        return false;
    }
    if (!vosSticky)
        vosArmed = false;
    return true;
}


void* __wrap_VOS_malloc(size_t size)
{
    return vosFails() ? nullptr : __real_VOS_malloc(size);
}


void* __wrap_VOS_calloc(size_t count, size_t size)
{
    return vosFails() ? nullptr : __real_VOS_calloc(count, size);
}


void* __wrap_VOS_realloc(void* p, size_t size)
{
    return vosFails() ? nullptr : __real_VOS_realloc(p, size);
}
