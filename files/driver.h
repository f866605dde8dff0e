// The DriverTable form that crosses the library boundary, and the entry
// point through which a shared library hands its table over. A table is
// an array of words: the interface name, then {entry name, value} pairs,
// ended by a NULL entry name.
#pragma once

#include "kernel/base.h"

extern "C" {

// One word of a driver table: a text, an integer, a pointer or a
// function address.
union DriverWord {
    const char* text;
    uintptr_t   value;
    const void* ptr;
    void      (*fn)(void);
};

// A table is designated by its first word.
typedef DriverWord DriverTable;

// Word 0 of a table; the first pair starts at word 1.
enum : int32_t {
    DRVR_TABLE_TYPE  = 0,
    DRVR_TABLE_PAIRS = 1,
};

// Exported under the driver's ENTRY name: stores the table's address in
// *table (the second argument is NULL) and answers 0.
typedef int32_t (*DriverEntryPoint)(const DriverTable** table, void* reserved);

// An application's linked-in table, as listed in the start-up record.
struct DriverLink {
    const char*        name;
    const DriverTable* table;
};

}  // extern "C"

TS_SIZE(DriverWord, 4);
TS_OFFSET(DriverLink, name, 0);
TS_OFFSET(DriverLink, table, 4);
TS_SIZE(DriverLink, 8);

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
