// The context's value-type table and the driver names it keeps for the
// reader.
//
// provisional: CDB_typesInit registers no value kinds yet; the value
// types complete it.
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
