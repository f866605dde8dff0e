// Container files.
//
// provisional: there are no containers yet, so a sub-file open answers
// VCT_NOT_SUPPORTED. The container service replaces this file.
#include "files/vdir.h"

namespace {

int16_t refuseOpen(GSV*, const VctClass*, int32_t, VctHandle* out, const char*, uint16_t,
                   uint16_t, const VctOption*)
{
    *out = 0;
    return VCT_NOT_SUPPORTED;
}

}  // namespace


extern "C" const VctClass VdirClass = {
    "VDIR", refuseOpen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};


// provisional: no sub-file has container space to map into.
int16_t VDIR_mapBlocks(GSV*, VctHandle, VctIoItem* items, int32_t count)
{
    if (count <= 0)
        return 1;
    for (int32_t i = 0; i < count; i++)
        if (items[i].offset % VCT_PAGE_SIZE != 0 || items[i].length > VCT_PAGE_SIZE)
            return 1;
    return TS_FAIL;
}
