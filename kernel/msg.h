// Message records: the message block of the context (sink, database,
// built-in texts, error stack, message mutex), an error-stack entry, the
// sink's signature and the start-up list of text overrides.
#pragma once

#include "kernel/base.h"
#include "kernel/sema.h"

struct VDB;

extern "C" {

// Result ignored; text is the formatted message (at most 255 bytes).
typedef int16_t (*MsgHandler)(GSV* gsv, uintptr_t arg, int16_t cls,
                              int16_t number, const char* group,
                              const char* text);

enum : int16_t {
    MSG_CLASS_FATAL    = 1,
    MSG_CLASS_ERROR    = 2,
    MSG_CLASS_WARNING  = 3,
    MSG_CLASS_INFO     = 4,
    MSG_CLASS_ANNOUNCE = 5,
    MSG_CLASS_SPARE    = 6,
    MSG_CLASS_DEBUG    = 7,
    MSG_MASK_DEFAULT   = 31,   // classes 0 to 4
    MSG_MASK_QUIET     = 2,    // fatal messages only
};

enum : int32_t {
    MSG_TEXT_SIZE  = 256,
    MSG_BUILTINS   = 30,       // numbers 0 to 29
    MSG_STACK_SIZE = 17,
};

struct MsgStackEntry {
    char*   text;              // owned copy on the main heap
    int16_t number;
    int16_t cls;
};

// One start-up override of a built-in text; a list ends with number 0.
struct MsgOverride {
    int32_t     number;
    const char* text;
};

// The class mask sits apart, in the context's header words.
struct MsgBlock {
    MsgHandler     sink;       // NULL = nothing is posted
    uintptr_t      sinkArg;
    VDB*           database;   // NULL until opened
    char           text[MSG_TEXT_SIZE];
    const char*    builtin[MSG_BUILTINS];
    char*          lastOsError; // owned, main heap
    MsgStackEntry  stack[MSG_STACK_SIZE];   // oldest first
    int32_t        stackCount;
    int32_t        lookupDepth;
    Mutex          mutex;      // only in a multithreaded context
};

// Posts message number to the context's sink when the class is enabled;
// answers the number in every case.
int16_t MSG_post(GSV* gsv, int16_t cls, int number, ...);
int16_t MSG_sprintf(GSV* gsv, char* out, int16_t number, ...);

}  // extern "C"

TS_OFFSET(MsgStackEntry, text, 0);
TS_OFFSET(MsgStackEntry, number, 4);
TS_OFFSET(MsgStackEntry, cls, 6);
TS_SIZE(MsgStackEntry, 8);

TS_OFFSET(MsgOverride, number, 0);
TS_OFFSET(MsgOverride, text, 4);
TS_SIZE(MsgOverride, 8);

TS_OFFSET(MsgBlock, sink, 0);
TS_OFFSET(MsgBlock, sinkArg, 4);
TS_OFFSET(MsgBlock, database, 8);
TS_OFFSET(MsgBlock, text, 12);
TS_OFFSET(MsgBlock, builtin, 268);
TS_OFFSET(MsgBlock, lastOsError, 388);
TS_OFFSET(MsgBlock, stack, 392);
TS_OFFSET(MsgBlock, stackCount, 528);
TS_OFFSET(MsgBlock, lookupDepth, 532);
TS_OFFSET(MsgBlock, mutex, 536);
TS_SIZE(MsgBlock, 548);


extern "C" {

// provisional: the message lookup, until the messages layer lands.
int16_t MSG_lookup(GSV* gsv, int16_t number, char* facility, char* group, char* text);

}  // extern "C"
