// System utilities on top of the OS layer.
#include "kernel/sysutil.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "kernel/thread.h"
#include "kernel/vos.h"
#include "files/vdev.h"

int16_t UTL_system(GSV* gsv, const char* command, int n)
{
    if (n < 0)
        n = gsv->freeFiles;
    if (n > 0) {
        int16_t mask = gsv->classMask;
        gsv->classMask = MSG_MASK_QUIET;
        if (VDEV_reserve(gsv, n) != TS_OK)
            n = 0;
        gsv->classMask = mask;
    }
    int status = VOS_system(command);
    if (n > 0)
        VDEV_reserve(gsv, -n);
    if (status != 0) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_SYSTEM_FAILED, "system", status);
        return TS_FAIL;
    }
    return TS_OK;
}


int16_t UTL_setFreeFiles(GSV* gsv, int16_t count)
{
    gsv->freeFiles = count;
    return count;
}


int16_t UTL_nice(GSV* gsv, const char* value)
{
    // The process priority stays as it is; the setting is only reported.
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_NICE, value);
    return TS_OK;
}


int16_t UTL_findExt(GSV* gsv, const char* name, const char* ext, char* out)
{
    // provisional: the data-path search comes with file search; until
    // then nothing is found.
    out[0] = 0;
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_NOT_FOUND, name, ext);
    return MSG_NOT_FOUND;
}


int16_t UTL_findExtNorm(GSV* gsv, const char* name, const char* ext, char* out)
{
    // provisional: names come in the library's own form until file-name
    // import is built.
    return UTL_findExt(gsv, name, ext, out);
}


char* UTL_fnameDup(GSV* gsv, const char* name)
{
    // provisional: '\\' separators become '/'; the rest of the library's
    // own form comes with the file-name layer.
    char* copy = HEAP_strdup_huge(gsv, gsv->heap0, name, 0x8000);
    if (copy != nullptr)
        for (char* p = copy; *p != '\0'; ++p)
            if (*p == '\\')
                *p = '/';
    return copy;
}


uint32_t IO_sleep(GSV* gsv, uint32_t microseconds)
{
    if (gsv->multithreading) {
        // Rounded up: a short sleep still gives the processor away.
        if (THREAD_sleep(gsv, (uint32_t)(((uint64_t)microseconds + 999) / 1000)) == TS_OK)
            return microseconds;
        return IO_osSleep(gsv, microseconds);
    }
    if (gsv->yield && UTL_yield(gsv, 0) != 0)
        return 0;
    return IO_osSleep(gsv, microseconds);
}


uint32_t IO_osSleep(GSV*, uint32_t microseconds)
{
    VOS_usleep(microseconds);
    return microseconds;
}
