// Start-up and shut-down of a library context: UTL_init builds the GSV in
// two stages, UTL_term and UTL_exit end it through its exit handlers.
// The records themselves are in kernel/gsv.h.
#pragma once

#include "kernel/driver_rec.h"
#include "kernel/gsv.h"

extern "C" {

// Start-up warnings; in warning mode 2 the first one fails the start-up.
enum : int16_t {
    UTL_WARN_CHARMAP = 5,   // the display character map could not be set
    UTL_WARN_PREFS   = 6,   // the preference arguments failed
};

// Start-up failures.
enum : int16_t {
    UTL_NO_INSTALL_DIR = -3,
};

int16_t UTL_init(GSV** out, int* argc, char*** argv, uintptr_t word,
                 UtlInitParams* params);
int16_t UTL_newGsv(GSV** out, UtlInitParams* params);
int16_t UTL_configure(GSV* gsv, int* argc, char*** argv, uintptr_t word,
                      UtlInitParams* params);
int16_t UTL_prefArgs(GSV* gsv, int* argc, char*** argv, UtlInitParams* params);
int16_t UTL_checkJmpBuf(void);

void    UTL_term(GSV* gsv, int code);
int     UTL_exit(GSV* gsv, int code);
int16_t UTL_atexit(GSV* gsv, ExitHandler fn, void* arg);
int16_t UTL_assert(GSV* gsv, const char* file, int line, const char* expr);
int32_t UTL_yield(GSV* gsv, int32_t reason);

int16_t UTL_linkDrivers(GSV* gsv, const DriverLink* const* tables, int32_t count);
int16_t UTL_setUtlFncs(GSV* gsv, const DriverTable* table);

// The instance stamp of this copy of the library, made at its first use;
// a GSV is genuine when its tag is GSV_TAG and its stamp equals this.
uint32_t UTL_instanceStamp(void);
int      UTL_isGenuine(const GSV* gsv);

int32_t IO_getpid(GSV* gsv);

}  // extern "C"
