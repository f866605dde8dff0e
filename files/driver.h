// Driver binding: drivers found by name at run time, in tables linked
// into the application or in shared libraries loaded from the
// installation, shared by all users of one spec text for one interface,
// and called through the kernel's call gate. The table form and the
// Driver and DriverInstance records are kernel/driver_rec.h.
#pragma once

#include "files/msgno.h"
#include "kernel/base.h"
#include "kernel/driver_rec.h"
#include "kernel/drvgate.h"

struct HEAP;

// Library kinds of a library spec ("LINK:0", "DLL:name", "ALINK:0").
enum : int32_t {
    DRVR_KIND_LINK  = 1,   // linked in, internal to the application
    DRVR_KIND_DLL   = 2,   // a shared library on disk
    DRVR_KIND_ALINK = 7,   // linked in, provided by the application
};

// Limits of the texts the binder handles.
enum : int32_t {
    DRVR_MAX_WORDS = 32,        // words of a spec text
    DRVR_PATH_SIZE = 256,       // DRVR_libPath's buffer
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
// An entry of the interface's own type, called through invoke (see
// DriverInvoker): a host of an interface calls its entries this way.
int16_t     DRVR_callInvoke(DriverInstance* instance, DriverInvoker invoke, int16_t index,
                            uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                            uint8_t mode);
// A call made over and over: DRVR_callPrepare finds the entry once and
// fills the record as DRVR_callInvoke would build it (TS_FAIL, and a
// record that answers TS_FAIL, when there is no entry); DRVR_callPrepared
// then makes the call with the same gate, guard and answers. The record
// serves while the instance is open, one call at a time; its caller may
// give it a run of its own (see DriverCall) once prepared.
int16_t     DRVR_callPrepare(DriverInstance* instance, DriverInvoker invoke, int16_t index,
                             uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                             uint8_t mode, DriverCall* call);
int16_t     DRVR_callPrepared(DriverInstance* instance, DriverCall* call);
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
