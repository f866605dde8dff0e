// Channels: typed little-endian transfers, touching files, and the IO_
// convenience calls that other code and separately loaded drivers use.
#include "files/vct.h"

#include <cstring>

#include "files/futil.h"
#include "files/vct_impl.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/sysutil.h"

namespace {

// Values moved per transfer through the stack buffer.
const int32_t kChunk = 256;

// A touch that leaves the time unchanged is repeated this often at most.
const int32_t kTouchTries = 6;
// Handed to IO_sleep before a touch is repeated, to give the file's time a chance to move on.
const uint32_t kTouchPause = 500000;


// Values between memory and their little-endian bytes.
void encode(uint8_t* bytes, const void* values, int32_t first, int32_t count, int32_t width)
{
    // first counts values in the caller's array, while bytes starts at 0 for each chunk: the
    // second chunk of longs puts values[256] into bytes[0..3].
    for (int32_t i = 0; i < count; i++) {
        if (width == 4)
            PORT_put32(bytes + 4 * i, (uint32_t)static_cast<const int32_t*>(values)[first + i]);
        else
            PORT_put16(bytes + 2 * i, static_cast<const uint16_t*>(values)[first + i]);
    }
}


void decode(void* values, const uint8_t* bytes, int32_t first, int32_t count, int32_t width)
{
    for (int32_t i = 0; i < count; i++) {
        if (width == 4)
            static_cast<int32_t*>(values)[first + i] = (int32_t)PORT_get32(bytes + 4 * i);
        else
            static_cast<uint16_t*>(values)[first + i] = PORT_get16(bytes + 2 * i);
    }
}


// n values of width bytes at offset, read or written; answers the whole
// values moved, or a negative status.
int32_t moveValues(GSV* gsv, VctHandle h, int32_t offset, int32_t n, int32_t width,
                   void* values, bool writing)
{
    // The product is taken in 64 bits first, since 600000000 longs would be 2400000000 bytes and
    // overflow int32_t. Only when it fits is n * width evaluated as a plain int for vctFits.
    if ((int64_t)n * width > INT32_MAX || !vctFits(offset, n * width))
        return vctTooLarge(gsv);
    uint8_t bytes[kChunk * 4];
    int32_t done = 0;
    while (done < n) {
        int32_t count = n - done < kChunk ? n - done : kChunk;
        // A negative offset is passed on unchanged, so each chunk continues where the channel
        // stands after the one before. An explicit offset is advanced here: longs at offset 100
        // have their second chunk at 100 + 256 * 4 = 1124.
        int32_t at = offset < 0 ? offset : offset + done * width;
        if (writing)
            encode(bytes, values, done, count, width);
        int32_t moved = writing ? VCT_write(gsv, h, at, count * width, bytes)
                                : VCT_read(gsv, h, at, count * width, bytes);
        // An error in a later chunk hides the values moved by the earlier ones; the caller gets
        // only the negative status.
        if (moved < 0)
            return moved;
        // A partial value at the end is dropped: 10 bytes of longs count as 2 values, and the last
        // 2 bytes are not decoded.
        int32_t whole = moved / width;
        if (!writing)
            decode(values, bytes, done, whole, width);
        done += whole;
        // A short transfer ends the loop; at the current position another chunk would start behind
        // the partial value and shift all that follow.
        if (moved < count * width)
            break;
    }
    return done;
}


// Longs are all or nothing to the caller: a short count and a negative status both become TS_FAIL,
// while n of 0 succeeds with 0 moved.
int16_t allLongs(int32_t moved, int32_t n)
{
    return moved == n ? TS_OK : TS_FAIL;
}


// The file's time, 0 when it cannot be read.
uint32_t fileTime(GSV* gsv, const char* name)
{
    uint32_t t = 0;
    return IO_filetime(gsv, name, &t) == TS_OK ? t : 0;
}


// Touches until the file's time differs from the one read before the first try. copy goes to the
// class, name to the time check.
int16_t touchOnce(GSV* gsv, const VctClass* cls, int32_t device, const char* copy,
                  const char* name)
{
    uint32_t first = fileTime(gsv, name);
    for (int32_t tries = 0; tries < kTouchTries; tries++) {
        uint32_t word = 0;
        if (cls->touch(gsv, cls, device, &word, copy) != TS_OK)
            return TS_FAIL;
        // With no earlier time to compare (0), the first touch that succeeds is enough.
        if (first == 0 || fileTime(gsv, name) != first)
            return TS_OK;
        IO_sleep(gsv, kTouchPause);
    }
    return TS_FAIL;
}

}  // namespace


// ---- typed transfers ----

int16_t VCT_readLong(GSV* gsv, VctHandle h, int32_t offset, int32_t* value)
{
    return VCT_readLongs(gsv, h, offset, 1, value);
}


int16_t VCT_writeLong(GSV* gsv, VctHandle h, int32_t offset, int32_t value)
{
    return VCT_writeLongs(gsv, h, offset, 1, &value);
}


int16_t VCT_readLongs(GSV* gsv, VctHandle h, int32_t offset, int32_t n, int32_t* values)
{
    if (n < 0)
        return TS_FAIL;
    return allLongs(moveValues(gsv, h, offset, n, 4, values, false), n);
}


int16_t VCT_writeLongs(GSV* gsv, VctHandle h, int32_t offset, int32_t n,
                       const int32_t* values)
{
    if (n < 0)
        return TS_FAIL;
    return allLongs(moveValues(gsv, h, offset, n, 4, const_cast<int32_t*>(values), true), n);
}


int32_t VCT_readShorts(GSV* gsv, VctHandle h, int32_t offset, int32_t n, uint16_t* values)
{
    if (n <= 0)
        return 0;
    int32_t moved = moveValues(gsv, h, offset, n, 2, values, false);
    // A negative status becomes 0, so a caller cannot tell an error from a read that found
    // nothing.
    return moved > 0 ? moved : 0;
}


int32_t VCT_writeShorts(GSV* gsv, VctHandle h, int32_t offset, int32_t n,
                        const uint16_t* values)
{
    if (n <= 0)
        return 0;
    int32_t moved = moveValues(gsv, h, offset, n, 2, const_cast<uint16_t*>(values), true);
    return moved > 0 ? moved : 0;
}


// ---- touching ----

int16_t VCT_touch(GSV* gsv, int32_t kind, const char* name)
{
    const VctClass* cls = vctClassOfKind(kind);
    if (cls == nullptr || cls->touch == nullptr)
        return VCT_NOT_SUPPORTED;
    char* copy = name != nullptr ? vctNormalisedCopy(gsv, name) : nullptr;
    int16_t st = copy != nullptr
                     ? touchOnce(gsv, cls, vctDeviceOfKind(kind), copy, name)
                     : (int16_t)TS_FAIL;
    HEAP_free(gsv, gsv->heap0, copy);
    if (st != TS_OK)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_TOUCH, name != nullptr ? name : "");
    return TS_OK;
}


int16_t VCT_touchList(GSV* gsv, int32_t kind, const char* const* names)
{
    bool failed = false;
    for (int32_t i = 0; names != nullptr && names[i] != nullptr; i++) {
        // After the first failure the rest are only reported, not touched: if b fails in a, b, c,
        // then a is touched and c just gets its message.
        if (failed) {
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_VCT_TOUCH, names[i]);
            continue;
        }
        // VCT_touch reports the name that failed.
        if (VCT_touch(gsv, kind, names[i]) != TS_OK)
            failed = true;
    }
    return failed ? TS_FAIL : TS_OK;
}


// ---- convenience calls ----

VctHandle IO_open(GSV* gsv, const char* name, int32_t mode)
{
    int32_t kind = (mode & IO_OPEN_CACHED) ? (int32_t)VCT_DEVICE_VDEV | VCT_KIND_CACHED
                                           : (int32_t)VCT_DEVICE_UIO;
    VctHandle h = 0;
    // The cached bit has already chosen the kind and must not reach VCT_open as an access bit.
    uint16_t access = (uint16_t)(mode & ~IO_OPEN_CACHED);
    if (VCT_open(gsv, kind, &h, name, access, 0, nullptr) != TS_OK)
        return 0;
    return h;
}


int16_t IO_close(GSV* gsv, VctHandle h)
{
    return VCT_close(gsv, h, 0);
}


int32_t IO_read(GSV* gsv, VctHandle h, void* buffer, int32_t length)
{
    return VCT_read(gsv, h, -1, length, buffer);
}


int32_t IO_write(GSV* gsv, VctHandle h, const void* buffer, int32_t length)
{
    return VCT_write(gsv, h, -1, length, buffer);
}


int32_t IO_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence)
{
    return VCT_seek(gsv, h, offset, whence);
}


// A commit that cannot reach the disk is a failure, never a success.
int16_t IO_commit(GSV* gsv, VctHandle h)
{
    return VCT_sync(gsv, h, VCT_SYNC_COMMIT);
}


int32_t IO_size(GSV* gsv, VctHandle h)
{
    return VCT_size(gsv, h);
}
