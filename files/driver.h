// Driver binding over the driver records of kernel/driver_rec.h.
#pragma once

#include "kernel/base.h"
#include "kernel/driver_rec.h"

// Driver binding.
// provisional: the start-up part only (registering the application's
// linked-in tables, the exit handler, the service table for drivers);
// the driver-binding service completes it.
extern "C" {

struct UtlFuncTable;

// A linked-in table to register; appFlag is 1 for the application's own.
struct DrvrLinkRecord {
    const char*        name;
    const DriverTable* table;
    uint8_t            appFlag;
};

int16_t             DRVR_linkRegister(GSV* gsv, const DrvrLinkRecord* record);
void                DRVR_term(GSV* gsv, void* arg);
const UtlFuncTable* DRVR_utlFuncTable(void);

}  // extern "C"
