// Channels, start-up part: the VctState on the main heap.
//
// provisional: no channels, device classes or page cache yet; the
// channel service replaces this file.
#include "files/vct.h"

#include <cstring>

#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"


int16_t VCT_init(GSV* gsv, int32_t maxFiles, int32_t cachePages)
{
    if (!gsv->vct)
        gsv->vct = (VctState*)HEAP_alloc(gsv, gsv->heap0, sizeof(VctState), 0);
    else
        memset(gsv->vct, 0, sizeof(VctState));
    if (!gsv->vct)
        return TS_FAIL;
    gsv->vct->maxFiles = maxFiles;
    gsv->vct->cachePages = cachePages;
    return TS_OK;
}


void VCT_term(GSV* gsv, void*)
{
    if (!gsv->vct)
        return;
    IO_keepopen(gsv, 0);
    HEAP_free(gsv, gsv->heap0, gsv->vct);
    gsv->vct = NULL;
}


void VCT_setOptions(GSV* gsv, uint32_t selector, uint32_t value)
{
    if (!gsv->vct)
        return;
    if (value == 1)
        value = 95;
    for (int32_t i = 0; i < VCT_OPTION_WORDS; i++)
        if (selector & (1u << i))
            gsv->vct->option[i] = value;
}
