// The page cache.
//
// provisional: no cache is made, so gsv->pageCache stays NULL and the
// channel layer refuses cached opens with VCT_NOT_SUPPORTED; the class
// record has no operations. The page-cache service replaces this file.
#include "files/vcm.h"


extern "C" const VctClass CacheClass = {
    "Cache", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};


int16_t VCM_init(GSV*, int32_t)
{
    return TS_OK;
}


void VCM_term(GSV*)
{
}
