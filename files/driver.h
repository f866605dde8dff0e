// Driver binding: drivers found by name at run time, in tables linked
// into the application or in shared libraries loaded from the
// installation, shared by all users of one spec text, and called through
// the kernel's call gate.
//
// A DriverTable crosses the library boundary: an array of words, the
// interface name, then {entry name, value} pairs, ended by a NULL entry
// name. A shared library exports a function named after its entry that
// stores its table's address and answers 0.
#pragma once

#include "kernel/base.h"
#include "kernel/charset.h"
#include "kernel/sema.h"

struct HEAP;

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

// ---------------------------------------------------------------------

// Library kinds of a library spec ("LINK:0", "DLL:name", "ALINK:0").
enum : int32_t {
    DRVR_KIND_LINK  = 1,   // linked in, internal to the application
    DRVR_KIND_DLL   = 2,   // a shared library on disk
    DRVR_KIND_ALINK = 7,   // linked in, provided by the application
};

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

// Limits of the texts the binder handles.
enum : int32_t {
    DRVR_MAX_WORDS = 32,        // words of a spec text
    DRVR_PATH_SIZE = 256,       // DRVR_libPath's buffer
};

// Message numbers (group 15).
enum : int16_t {
    DRVR_MSG_INSTALL_DLL  = 27,      // "Installing shared-library driver %$1s from %$2v"
    DRVR_MSG_INSTALL_LINK = 28,      // "Installing internally linked-in driver %$1s"
    DRVR_MSG_INSTALL_APP  = 29,      // "Installing app-provided linked-in driver %$1s"
    DRVR_MSG_NO_MEMORY    = -31808,
    DRVR_MSG_EMPTY_SPEC   = -31807,
    DRVR_MSG_NO_ENTRY     = -31806,
    DRVR_MSG_NO_COLON     = -31805,
    DRVR_MSG_BAD_KIND     = -31804,
    DRVR_MSG_LINK_NUMBER  = -31803,
    DRVR_MSG_WRONG_TYPE   = -31802,
    DRVR_MSG_REPORTED     = -31801,
    DRVR_MSG_LOAD_OS      = -31799,
    DRVR_MSG_LOAD         = -31798,
    DRVR_MSG_LOOKUP_OS    = -31797,
    DRVR_MSG_LOOKUP       = -31796,
    DRVR_MSG_DUPLICATE    = -31795,
    DRVR_MSG_ERROR        = -31794,
};

// An open library: a linked-in table or a loaded shared library.
struct DriverLib {
    DriverLib* next;
    int32_t    kind;            // DRVR_KIND_*
    char*      name;            // the library spec after its first ":"
    int32_t    refCount;
    void*      module;          // the OS module (DLL only)
};

// A registered linked-in table; the table copy and its texts live in the
// same block.
struct DriverLinkEntry {
    DriverLinkEntry* next;
    char*            name;
    uint8_t          appFlag;   // 1: handed in by the application
    DriverWord*      table;
};

// A directory from which the application lets shared libraries load,
// besides the installation's own.
struct DriverTrustedDir {
    DriverTrustedDir* next;
    char*             path;     // resolved, with a trailing '/'
};

// One per context, made on first use.
struct DriverRegistry {
    DriverLib*        libs;
    struct Driver*    drivers;
    DriverLinkEntry*  links;
    HEAP*             heap;     // "DRVR"
    DriverTrustedDir* trusted;
    struct Driver*    kept;     // released with "Unload" "No": never unloaded
};

struct Driver {
    Driver*       next;
    char*         typeName;
    char*         entryName;    // inside the spec copy
    char*         spec;         // split in place into the argument words
    DriverLib*    lib;
    uintptr_t     appData;
    DriverEntryFn create;
    DriverEntryFn destroy;
    DriverEntryFn unbind;
    char*         libSpec;
    GSV*          gsv;          // owning context
    uintptr_t     info;         // "DriverInfo"
    char*         shareKey;
    uint16_t      flags;        // DRVR_*
    int16_t       refCount;
    Mutex         gate;         // only when neither 0x4 nor 0x8 is set
    uint8_t       created;      // the create entry answered 0 (or there is none)
    char*         wantKey;      // the type and wanted names it was bound for
    int32_t       wantCount;
    int32_t       opened;       // open instances (gated drivers)
    DriverWord*   entry;        // one per wanted name, 0 when the table lacks it
};

struct DriverInstance {
    Driver*   driver;
    Mutex     mutex;            // made unless the driver is free-threaded
    uint32_t  flags;            // DRVR_INST_*
};

TS_OFFSET(DriverInstance, driver, 0);
TS_OFFSET(DriverInstance, mutex, 4);

// A linked-in table to register; appFlag is 1 for the application's own.
struct DrvrLinkRecord {
    const char*        name;
    const DriverTable* table;
    uint8_t            appFlag;
};

// A row of DRVR_dlopen's symbol table: the symbol's address goes into the
// word at base + offset. A NULL name ends the table.
struct DrvrSymbol {
    const char* name;
    int32_t     offset;
};

extern "C" {

int16_t     DRVR_init(GSV* gsv);
void        DRVR_term(GSV* gsv, void* arg);

int16_t     DRVR_bind(GSV* gsv, const char* spec, const char* type, const char* const* wanted,
                      Driver** out);
int16_t     DRVR_unbind(GSV* gsv, Driver* driver);
int16_t     DRVR_open(Driver* driver, DriverInstance** out, uint8_t wait);
void        DRVR_close(DriverInstance* instance);
int16_t     DRVR_call(DriverInstance* instance, int16_t argSize, int16_t index,
                      uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      int16_t shortArg, uint8_t mode);
Driver*     DRVR_instanceDriver(DriverInstance* instance);
uint16_t    DRVR_flags(Driver* driver);
int16_t     DRVR_makeSpec(GSV* gsv, const char* type, const char* entry, char* out, int32_t size);

int16_t     DRVR_libOpen(GSV* gsv, const char* libSpec, DriverLib** out, const char* entry,
                         uint8_t report);
int16_t     DRVR_libEntry(GSV* gsv, DriverLib* lib, const char* entry, const DriverTable** out);
int16_t     DRVR_libClose(GSV* gsv, DriverLib* lib);
void        DRVR_libPath(GSV* gsv, const char* name, const char* suffix, char* out);

int16_t     DRVR_linkRegister(GSV* gsv, const DrvrLinkRecord* record);
int16_t     DRVR_linkRegisterList(GSV* gsv, const DrvrLinkRecord* records, int32_t count);
int16_t     DRVR_linkFind(GSV* gsv, const char* name, DriverLinkEntry** out);

// Lets shared libraries load from dir too (resolved when trusted).
int16_t     DRVR_trustDir(GSV* gsv, const char* dir);

int16_t     DRVR_dlok(void);
int16_t     DRVR_dlopen(GSV* gsv, const char* file, const DrvrSymbol* symbols, void** out,
                        void* base);
int16_t     DRVR_dlsym(GSV* gsv, void* module, const char* name, void** out, uint8_t report);
int16_t     DRVR_dlclose(GSV* gsv, void* module);
const char* DRVR_dlsuffix(GSV* gsv);

// 1 when the driver call in progress on this thread gave up the
// context's task gate, so that a callback may take it back; 0 outside
// any call and inside one that kept it.
int16_t     DRVR_gateReleased(GSV* gsv);

// The callbacks drivers receive as "ERRFUNC" and "YieldFunc".
int16_t     DRVR_errFunc(Driver* driver, int16_t type, int32_t code);
int32_t     DRVR_yieldFunc(Driver* driver);

}  // extern "C"
