// The virtual-database registry of a context.
//
// provisional: the registry record only; opening, creating and closing
// databases come with the database service, which replaces this file.
#pragma once

#include "kernel/base.h"

struct VDB;

extern "C" {

struct VdbRegistry {
    VDB* first;               // open databases
};

int16_t VDB_ctxInit(GSV* gsv);

}  // extern "C"
