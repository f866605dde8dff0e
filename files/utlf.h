// The library services for drivers in separately built libraries: one
// table of 28 functions, in a fixed order, that a driver reaches through
// its context (the "GSV" attribute) and never by linking against the
// library. Each entry calls the library function it is named after with
// the same arguments; variable arguments cross as a StrArgList
// (kernel/printf.h).
#pragma once

#include "files/driver.h"
#include "files/vct.h"
#include "kernel/args.h"
#include "kernel/printf.h"

struct HEAP;

extern "C" {

struct UtlFuncTable {
    VctHandle   (*open)(GSV* gsv, const char* name, int16_t mode);
    int16_t     (*close)(GSV* gsv, VctHandle h);
    int32_t     (*read)(GSV* gsv, VctHandle h, void* buffer, int32_t length);
    int32_t     (*write)(GSV* gsv, VctHandle h, const void* buffer, int32_t length);
    int32_t     (*seek)(GSV* gsv, VctHandle h, int32_t offset, int32_t whence);
    int16_t     (*commit)(GSV* gsv, VctHandle h);
    int16_t     (*unlink)(GSV* gsv, const char* path, int16_t missingIsError);
    const char* (*tmpdir)(GSV* gsv);
    int16_t     (*exist)(GSV* gsv, const char* name);
    int16_t     (*rename)(GSV* gsv, const char* from, const char* to);
    int32_t     (*size)(GSV* gsv, VctHandle h);
    void*       (*alloc)(GSV* gsv, uint32_t size);
    void*       (*realloc)(GSV* gsv, void* block, uint32_t size);
    int16_t     (*free)(GSV* gsv, void* block);
    char*       (*strdup)(GSV* gsv, const char* text);
    HEAP*       (*heapCreate)(GSV* gsv, int32_t initialKB, int32_t incrementKB, const char* name);
    int16_t     (*heapDestroy)(GSV* gsv, HEAP* heap);
    void*       (*heapAlloc)(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour);
    void*       (*heapRealloc)(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour);
    int16_t     (*heapFree)(GSV* gsv, HEAP* heap, void* block);
    int16_t     (*msgPost)(GSV* gsv, int16_t cls, int16_t number, const StrArgList* args);
    int32_t     (*sprintf)(GSV* gsv, char* buffer, int32_t size, const char* format,
                           const StrArgList* args);
    int16_t     (*dlopen)(GSV* gsv, const char* file, const DrvrSymbol* symbols, void** out,
                          void* base);
    int16_t     (*dlclose)(GSV* gsv, void* module);
    int16_t     (*dlsym)(GSV* gsv, void* module, const char* name, void** out, uint8_t report);
    int32_t     (*reserved1)(void);
    int32_t     (*reserved2)(void);
    int16_t     (*argParse)(GSV* gsv, int32_t* argc, char*** argv, int32_t n,
                            const ArgOption* table, ArgResult* results);
};

// The one table; start-up keeps its address in the GSV.
const UtlFuncTable* UTLF_table(void);

}  // extern "C"

enum : int32_t {
    UTLF_ENTRIES = 28,
    UTLF_COLOUR  = 0x8000,   // blocks of the main-heap entries
};

TS_SIZE(UtlFuncTable, UTLF_ENTRIES * 4);
TS_OFFSET(UtlFuncTable, size, 10 * 4);
TS_OFFSET(UtlFuncTable, alloc, 11 * 4);
TS_OFFSET(UtlFuncTable, heapCreate, 15 * 4);
TS_OFFSET(UtlFuncTable, msgPost, 20 * 4);
TS_OFFSET(UtlFuncTable, dlopen, 22 * 4);
TS_OFFSET(UtlFuncTable, reserved1, 25 * 4);
TS_OFFSET(UtlFuncTable, argParse, 27 * 4);
