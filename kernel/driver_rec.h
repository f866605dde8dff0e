// The DriverTable form that crosses the library boundary, and the entry
// point through which a shared library hands its table over. A table is
// an array of words: the interface name, then {entry name, value} pairs,
// ended by a NULL entry name. Also the bound Driver and DriverInstance as
// far as the call gate (kernel/drvgate.cpp) reads them; binding drivers is
// files/driver.*.
#pragma once

#include "kernel/base.h"
#include "kernel/charset.h"
#include "kernel/sema.h"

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

// The generic entries' own types: "DriverNew" (where to put the
// application data, the spec's words, the attributes), and "DriverFree"
// and "DriverUnbind" (the application data, NULL).
typedef int32_t (*DriverNewEntry)(uintptr_t* appData, int32_t argc, char** argv,
                                  const void* const* attrs);
typedef int32_t (*DriverEndEntry)(void* appData, void* unused);

// The callbacks a driver receives as the attributes "ERRFUNC" and
// "YieldFunc", each called with the attribute that follows it.
typedef int16_t (*DriverErrCallback)(void* driver, int16_t type, int32_t code);
typedef int32_t (*DriverYieldCallback)(void* driver);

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

// ---------------------------------------------------------------------
// A bound driver and an open use of it. The call gate reads the flags,
// the owning context and the instance's mutex; the binder
// (files/driver.cpp) owns the rest.

struct DriverLib;

// Driver flags.
enum : uint16_t {
    DRVR_KEEP_GATE     = 0x01,  // "UnlockGate" "No"
    DRVR_SERIALISED    = 0x04,  // "Multithreading" 1 (set from the start)
    DRVR_FREE_THREADED = 0x08,  // "Multithreading" 2
    DRVR_THREAD_MASK   = 0x0C,
    DRVR_NO_UNLOAD     = 0x10,  // "Unload" "No"
};

// DriverInstance flags.
enum : uint32_t {
    DRVR_INST_FAULTED = 0x1,    // an entry faulted: the instance is unusable
};

struct Driver {
    Driver*     next;
    char*       typeName;
    char*       entryName;      // inside the spec copy
    char*       spec;
    DriverLib*  lib;
    uintptr_t   appData;
    DriverEntryFn create;
    DriverEntryFn destroy;
    DriverEntryFn unbind;
    char*       libSpec;
    GSV*        gsv;            // owning context
    uintptr_t   info;
    char*       shareKey;
    uint16_t    flags;          // DRVR_*
    int16_t     refCount;
    Mutex       gate;           // only when neither 0x4 nor 0x8 is set
    uint8_t     created;        // the create entry answered 0 (or there is none)
    char*       wantKey;        // the type and wanted names it was bound for
    int32_t     wantCount;
    int32_t     opened;         // open instances (gated drivers)
    DriverWord* entry;          // one per wanted name, 0 when the table lacks it
};

struct DriverInstance {
    Driver*   driver;
    Mutex     mutex;            // made unless the driver is free-threaded
    uint32_t  flags;            // DRVR_INST_*
};

TS_OFFSET(DriverInstance, driver, 0);
TS_OFFSET(DriverInstance, mutex, 4);
