// The context's value-type table and the driver names it keeps for the
// reader.
#include "files/cdb.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"


// Clearing an existing table empties its slots; the driver names and the
// charmap hooks that start-up stored stay.
int16_t CDB_typesInit(GSV* gsv)
{
    if (gsv->cdbTypes) {
        memset(gsv->cdbTypes->slots, 0, sizeof gsv->cdbTypes->slots);
    } else {
        gsv->cdbTypes = static_cast<CdbTypeTable*>(HEAP0_stateBlock(gsv, nullptr, sizeof(CdbTypeTable)));
        if (!gsv->cdbTypes)
            return TS_FAIL;
    }
    return CDB_typesRegisterBuiltins(gsv);
}


int16_t CDB_setDriverNames(GSV* gsv, char** names, int32_t count)
{
    if (!gsv->cdbTypes && CDB_typesInit(gsv) != TS_OK)
        return TS_FAIL;
    gsv->cdbTypes->driverNames = names;
    gsv->cdbTypes->driverNameCount = count;
    return TS_OK;
}


int16_t CDB_setNowText(GSV* gsv, const char* (*nowText)(GSV* gsv))
{
    if (!gsv->cdbTypes && CDB_typesInit(gsv) != TS_OK)
        return TS_FAIL;
    gsv->cdbTypes->nowText = nowText;
    return TS_OK;
}
