// Shared devices.
//
// provisional: there are no shared devices yet: a device-1 open answers
// VCT_NOT_SUPPORTED, there is no budget of real files (a reservation
// takes nothing, a shrink has nothing to give back), and a channel is
// described by its handle in hexadecimal. The shared-device service
// replaces this file.
#include "files/vdev.h"

#include "kernel/printf.h"

namespace {

enum : int32_t {
    DESCRIBE_SIZE = 160,
};


int16_t refuseOpen(GSV*, const VctClass*, int32_t, VctHandle* out, const char*, uint16_t,
                   uint16_t, const VctOption*)
{
    *out = 0;
    return VCT_NOT_SUPPORTED;
}

}  // namespace


extern "C" const VctClass VdevClass = {
    "VDEV", refuseOpen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};


int16_t VDEV_init(GSV*, int32_t)
{
    return TS_OK;
}


int16_t VDEV_term(GSV*)
{
    return TS_OK;
}


int16_t VDEV_reserve(GSV*, int)
{
    return TS_OK;
}


int16_t VDEV_shrink(GSV*)
{
    return TS_FAIL;
}


int16_t VDEV_releaseOs(GSV*, VctHandle)
{
    return TS_OK;
}


const char* VDEV_describe(GSV* gsv, VctHandle h)
{
    static thread_local char text[DESCRIBE_SIZE];
    STR_snprintf(gsv, text, DESCRIBE_SIZE, "0x%lX", (uint32_t)h);
    return text;
}
