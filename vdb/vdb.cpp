// The virtual-database registry of a context.
//
// provisional: the registry is made and nothing is kept in it; the
// database service replaces this file.
#include "vdb/vdb.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"


int16_t VDB_ctxInit(GSV* gsv)
{
    if (gsv->vdbs) {
        memset(gsv->vdbs, 0, sizeof(VdbRegistry));
        return TS_OK;
    }
    gsv->vdbs = (VdbRegistry*)HEAP_alloc(gsv, gsv->heap0, sizeof(VdbRegistry), 0);
    return gsv->vdbs ? TS_OK : TS_FAIL;
}
