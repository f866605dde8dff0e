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
