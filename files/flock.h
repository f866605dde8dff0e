// Whole-file locks held by a context, chained newest first from the
// context's lock list. A lock belongs to the open lock file, so two
// contexts (or two processes) exclude each other, and a path the context
// already holds cannot be taken twice.
#pragma once

#include "kernel/base.h"
#include "kernel/vos.h"

extern "C" {

struct FileLock {
    FileLock* next;
    OsLock    os;
    int32_t   word;         // always -1
    int32_t   length;       // locked length, 0: the whole file
    char*     path;         // operating-system form, context heap
};

// wait: tries of 100 ms are twice the wait argument; quiet: no message
// for a failure other than a busy lock. 0 or -2.
int16_t IO_lock(GSV* gsv, const char* path, uintptr_t unused, int32_t wait, int16_t quiet);
int16_t IO_unlock(GSV* gsv, const char* path, uintptr_t unused, int32_t wait, int16_t quiet);
// 0 when the path is locked, by this context or by anyone else; -2 when
// it is free or missing, or when the yield callback asked to give up.
int16_t IO_testlock(GSV* gsv, const char* path, uintptr_t unused);

}  // extern "C"
