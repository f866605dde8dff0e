// Configuration trees, start-up part: the value-type table.
//
// provisional: no value kinds are registered yet; the configuration
// services replace this file.
#include "files/cdb.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"


int16_t CDB_typesInit(GSV* gsv)
{
    gsv->cdbTypes = static_cast<CdbTypeTable*>(HEAP0_stateBlock(gsv, gsv->cdbTypes, sizeof(CdbTypeTable)));
    return gsv->cdbTypes ? TS_OK : TS_FAIL;
}


int16_t CDB_setDriverNames(GSV* gsv, char** names, int32_t count)
{
    if (!gsv->cdbTypes && CDB_typesInit(gsv) != TS_OK)
        return TS_FAIL;
    gsv->cdbTypes->driverNames = names;
    gsv->cdbTypes->driverNameCount = count;
    return TS_OK;
}
