// The filter factory: TstrFltNew turns a command text into a TstrFilter
// stream, taking an idle filter made earlier for the same command, running
// a built-in filter's constructor, or binding an external filter module of
// interface "TstrIOFilter" as a driver and wrapping it in a stream that
// keeps the host side of the module contract. Closing a filter keeps it
// idle for reuse within the context.
#pragma once

#include "kernel/base.h"
#include "kernel/drvgate.h"
#include "streams/tstr.h"
#include "streams/tstr_token.h"

extern "C" {

struct TstrFilter {
    Tstr              base;
    TstrFilter*       idleNext;     // the next idle filter of the context
    uint8_t           cacheable;    // 1 once made: goes idle when closed
    char*             command;      // a constructor that rewrites it replaces it
    uint16_t          commandHash;  // HASH_stringFold of the command
    char*             alias;        // first word before the first rewrite, or NULL
    uint16_t          aliasHash;
    char*             split;        // the command split in place into words
    int32_t           argc;
    char**            argv;         // argc words and a NULL
    void*             priv;         // a built-in's record, or a module's DriverInstance
    int16_t           flags;        // TSTR_FLT_*
    TstrFilterParams* params;       // an external module's block, or NULL
    DriverCall        serviceCall;  // a module's "TstrService", prepared once
};

// Filter flags.
enum : int16_t {
    TSTR_FLT_BY_NAME = 0x1,         // takes the document by file name
    TSTR_FLT_MODULE  = 0x4,         // an external module, its "TstrNew" done
};

// A constructor's answers.
enum : int16_t {
    TSTR_FLT_MADE      = 0,
    TSTR_FLT_NOT_BUILTIN = 1,       // bind an external module after all
    TSTR_FLT_REWRITTEN = 2,         // the command was replaced: start again
    TSTR_FLT_MODULE_BY_WORD = 4,    // bind an external module named by the first word
};

enum : int16_t {
    TSTR_FLT_MISSING_ENTRIES = -69, // a module without its required entries
};

enum : int32_t {
    TSTR_FLT_MAX_WORDS = 64,
    TSTR_FLT_DIR_SIZE  = 257,       // the parameter block's directory texts
    TSTR_FLT_REWRITES  = 16,        // rewrites one command may go through
};

typedef int16_t (*TstrFltConstructor)(TstrFilter* filter);

int16_t TstrFltNew(GSV* gsv, TstrFilter** out, const char* command, int16_t* byName);
int16_t TstrFltService(Tstr* stream, TstrRequest* request);
int16_t TstrFltClose(Tstr* stream);
void    TstrFltIdleCloseAll(GSV* gsv, void* arg);
int16_t TstrFltBuiltin(GSV* gsv, TstrFilter* filter);
int16_t TstrFltBuiltinList(GSV* gsv, char* buffer, int16_t size);
int16_t TstrFltDriverNew(TstrFilter* filter);
int16_t TstrFltCapabilities(TstrFilter* filter, TstrCaps* caps);
int16_t FLT_filtersDir(GSV* gsv, char* out);

// The wrapper of an external module.
int16_t TstrFltDriverService(Tstr* stream, TstrRequest* request);
int16_t TstrFltDriverClose(Tstr* stream);
int16_t TstrFltDriverRead(Tstr* stream, TstrToken** out);
int16_t TstrFltDriverFill(Tstr* stream);
int16_t TstrFltDriverTokenFree(Tstr* stream, TstrToken* token);

// The callbacks handed to modules, and their table.
int16_t    TstrCbTokGet(Tstr* stream, TstrToken** out);
void       TstrCbTokenFree(TstrToken* token);
int16_t    TstrCbTokPut(Tstr* stream, TstrToken* token);
TstrToken* TstrCbTokEmbedded(Tstr* stream);
const TstrCallbacks* TstrFltCallbacks(void);

}  // extern "C"

TS_OFFSET(TstrFilter, base, 0);
