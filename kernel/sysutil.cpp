// System utilities on top of the OS layer.
#include "kernel/sysutil.h"

#include <cstring>

#include "kernel/context.h"
#include "kernel/fileops.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "kernel/thread.h"
#include "kernel/vos.h"

// A negative n is replaced by the context's free-files count; if the result is still not positive,
// the command runs without any reservation.
int16_t UTL_system(GSV* gsv, const char* command, int n)
{
    if (n < 0)
        n = gsv->freeFiles;
    if (n > 0) {
        // Messages are masked only while handles are reserved. A failed reservation is not fatal:
        // n drops to 0, so the command still runs and the release below is skipped.
        int16_t mask = gsv->classMask;
        gsv->classMask = MSG_MASK_QUIET;
        if (FOPS_reserve(gsv, n) != TS_OK)
            n = 0;
        gsv->classMask = mask;
    }
    int status = VOS_system(command);
    if (n > 0)
        FOPS_reserve(gsv, -n);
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
    size_t n = std::strlen(name), e = std::strlen(ext);
    // Callers get an empty out when the name is too long, but the name with its extension after a
    // mismatch.
    out[0] = 0;
    // The name, with the extension added, must fit the buffer whole.
    if (n + e + 2 > (size_t)FOPS_NAME_BUFFER) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_NOT_FOUND, name, ext);
        return MSG_NOT_FOUND;
    }
    std::memcpy(out, name, n + 1);
    FOPS_setExt(gsv, out, ext, 0);
    const char* have = FOPS_extension(gsv, out);
    // A leading dot is dropped on both sides, so ".sql" and "sql" agree.
    const char* want = ext[0] == '.' ? ext + 1 : ext;
    if (have == nullptr || LOC_stricmp(LOC_current(gsv), *have == '.' ? have + 1 : have, want) != 0) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_WRONG_EXT, name, ext);
        return MSG_WRONG_EXT;
    }
    char path[FOPS_NAME_BUFFER];
    std::memcpy(path, out, std::strlen(out) + 1);
    if (FOPS_findData(gsv, path, out) != TS_OK) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_NOT_FOUND, (const char*)out, ext);
        return MSG_NOT_FOUND;
    }
    return TS_OK;
}


int16_t UTL_findExtNorm(GSV* gsv, const char* name, const char* ext, char* out)
{
    // A separate buffer is needed because UTL_findExt empties out before copying the name.
    char own[FOPS_NAME_BUFFER];
    if (FOPS_canonical(gsv, name, own) == nullptr) {
        out[0] = 0;
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_NOT_FOUND, name, ext);
        return MSG_NOT_FOUND;
    }
    return UTL_findExt(gsv, own, ext, out);
}


char* UTL_fnameDup(GSV* gsv, const char* name)
{
    return FOPS_nameDup(gsv, name);
}


uint32_t IO_sleep(GSV* gsv, uint32_t microseconds)
{
    if (gsv->multithreading) {
        // Rounded up: a short sleep still gives the processor away.
        if (THREAD_sleep(gsv, (uint32_t)(((uint64_t)microseconds + 999) / 1000)) == TS_OK)
            return microseconds;
        return IO_osSleep(gsv, microseconds);
    }
    // A nonzero answer skips the sleep altogether.
    if (gsv->yield && UTL_yield(gsv, 0) != 0)
        return 0;
    return IO_osSleep(gsv, microseconds);
}


uint32_t IO_osSleep(GSV*, uint32_t microseconds)
{
    VOS_usleep(microseconds);
    return microseconds;
}
