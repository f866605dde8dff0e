// Token sinks over the channel layer.
#include "streams/tsink.h"

#include <cstring>

#include "files/futil.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"


namespace {

// Temporary names are made until one can be created exclusively.
const int32_t kTempTries = 16;


int16_t drainToNew(GSV* gsv, VctHandle h, Tstr* stream, int32_t* total)
{
    int16_t st = TSNK_toChannel(gsv, h, stream, total);
    // The channel is closed even when the drain failed, and a failed close turns a good drain into
    // a failure.
    if (IO_close(gsv, h) != TS_OK)
        st = TS_FAIL;
    return st;
}

}  // namespace


int16_t TSNK_toChannel(GSV* gsv, VctHandle channel, Tstr* stream, int32_t* total)
{
    int32_t written = 0;
    int16_t result = TS_OK;
    TstrToken* t;
    int16_t st;
    while ((st = TstrRead(stream, &t)) == TS_OK) {
        if (t && t->length > 0 && t->text && result == TS_OK) {
            int32_t n = VCT_write(gsv, channel, -1, t->length, t->text);
            if (n > 0)
                written += n;
            // A short write is a failure, though its bytes still count: 60 written of 100 adds 60
            // to the total and ends the loop.
            if (n != t->length)
                result = TS_FAIL;
        }
        // Released before the loop is left, so that the token whose write failed is given back
        // too.
        TstrTokenRelease(t);
        if (result != TS_OK)
            break;
    }
    if (total)
        *total = written;
    // After a failed write result is already set; otherwise a status other than TS_END means that
    // the read failed.
    if (result == TS_OK && st != TS_END)
        result = TS_FAIL;
    return result;
}


int16_t TSNK_toFile(GSV* gsv, GSV* fileGsv, const char* name, Tstr* stream, int32_t* total)
{
    if (total)
        *total = 0;
    GSV* owner = fileGsv ? fileGsv : gsv;
    VctHandle h = name ? IO_open(owner, name, VCT_ACCESS_CREATE) : 0;
    if (!h)
        return TS_FAIL;
    return drainToNew(owner, h, stream, total);
}


int16_t TSNK_toTemp(GSV* gsv, char** name, Tstr* stream, int32_t* total)
{
    if (total)
        *total = 0;
    char* made = NULL;
    char* buf = *name;
    if (!buf) {
        made = buf = (char*)HEAP_alloc(gsv, gsv->heap0, TSNK_NAME_SIZE, HEAP_COLOUR_ANY);
        if (!buf)
            return TS_FAIL;
    }
    VctHandle h = 0;
    for (int32_t i = 0; i < kTempTries && !h; i++) {
        const char* tmp = IO_tmpname(gsv);
        if (!tmp || std::strlen(tmp) >= TSNK_NAME_SIZE)
            break;
        std::strcpy(buf, tmp);
        // An exclusive open fails on a name already taken; h then stays 0 and the loop tries
        // another name.
        h = IO_open(gsv, buf, VCT_ACCESS_CREATE | VCT_ACCESS_EXCL);
    }
    int16_t st = h ? drainToNew(gsv, h, stream, total) : int16_t(TS_FAIL);
    if (st == TS_OK) {
        *name = buf;
        return TS_OK;
    }
    // Without a channel the name in buf may be that of somebody else's file, so it is deleted only
    // when the open here succeeded.
    if (h)
        IO_unlink(gsv, buf, 0);
    HEAP_free(gsv, gsv->heap0, made);
    *name = NULL;
    return TS_FAIL;
}
