// Driver binding, start-up part.
//
// provisional: linked-in tables are checked but not kept, and there is
// no service table for separately loaded drivers yet; the
// driver-binding service replaces this file.
#include "files/driver.h"


int16_t DRVR_linkRegister(GSV*, const DrvrLinkRecord* record)
{
    if (!record || !record->name || !record->table)
        return TS_FAIL;
    return TS_OK;
}


void DRVR_term(GSV*, void*)
{
}


const UtlFuncTable* DRVR_utlFuncTable(void)
{
    return NULL;
}
