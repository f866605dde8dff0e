// Configuration trees: the context's value-type table and the list of
// linked-in driver names that every configuration read defines.
//
// provisional: the table holds the driver-name list only; value types,
// trees and the reader come with the configuration services, which
// replace this file.
#pragma once

#include "kernel/base.h"

extern "C" {

struct CdbTypeTable {
    char**  driverNames;        // "Driver_%s" texts, one block on the main heap
    int32_t driverNameCount;
};

int16_t CDB_typesInit(GSV* gsv);
int16_t CDB_setDriverNames(GSV* gsv, char** names, int32_t count);

}  // extern "C"
