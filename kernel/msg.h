// Messages and the error stack: the message block of the context (sink,
// database, built-in texts, error stack, message mutex), an error-stack
// entry, the sink's signature, the start-up list of text overrides, and
// the posting, lookup and error-stack calls (kernel/msg.cpp).
//
// A message text is a format from data, so its arguments travel as a
// counted, typed list (kernel/printf.h): MSG_post and MSG_sprintf build
// it from their own arguments and a text can never read one that was not
// passed. Keys: a number's bits 15 (error), 11-14 facility, 6-10 group and
// 0-5 index give "E0-0411" for -32501.
#pragma once

#include "kernel/base.h"
#include "kernel/msgno.h"
#include "kernel/printf.h"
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


enum : int32_t {
    MSG_KEY_SIZE       = 16,
    MSG_NAME_SIZE      = 64,      // facility and group names
    MSG_DB_MIN_VERSION = 7,
    MSG_STACK_COLOUR   = 21,
};

// Data of MSG_errValue: the OS error captured at posting, and whether a
// format asked for it.
struct MsgErrValue {
    uintptr_t error;
    int32_t   used;
};

int16_t     MSG_init(GSV* gsv, const MsgOverride* overrides);
void        MSG_term(GSV* gsv, void* arg);
int16_t     MSG_sethandler(GSV* gsv, MsgHandler sink, uintptr_t arg);
int16_t     MSG_setmask(GSV* gsv, int16_t mask);

// Returns the number whether or not anything was posted.
int16_t     MSG_vpost(GSV* gsv, int16_t cls, int16_t number, const StrArgList* args);

// text: 256 bytes; facility and group: 64 bytes or NULL. 0, -2 (missing:
// text is "Message <key> Missing"), or the database-opening status.
int16_t     MSG_lookup(GSV* gsv, int16_t number, char* facility, char* group, char* text);
// 0, 2 (not found or not opened), 3 (version below the minimum) or -2.
int16_t     MSG_openDatabase(GSV* gsv, const char* name, int32_t minVersion);

char*       MSG_numberText(GSV* gsv, int16_t number, char* out);   // 16 bytes
char*       MSG_text(GSV* gsv, int16_t number);
char*       MSG_textInto(GSV* gsv, int16_t number, char* out);     // 256 bytes
char*       MSG_textDup(GSV* gsv, int16_t number);

// out: 256 bytes. The length written, or -2 for a format that does not
// fit its arguments (out empty).
int32_t     MSG_vsprintf(GSV* gsv, char* out, int16_t number, const StrArgList* args);
int32_t     MSG_format(GSV* gsv, char* out, const char* format, uintptr_t osError,
                       const StrArgList* args);
int16_t     MSG_errValue(GSV* gsv, void* data, int32_t letter, StrArg* out);

int32_t     MSG_errno(GSV* gsv, uintptr_t* out);
int32_t     MSG_errnum(GSV* gsv, uintptr_t captured);
const char* MSG_strerror(GSV* gsv, uintptr_t captured);
void        MSG_setLastText(GSV* gsv, const char* text);
int16_t     MSG_oserror(GSV* gsv, const char* operation, const char* text);

int16_t     MSG_errpush(GSV* gsv, int16_t cls, int16_t number, const char* text);
int16_t     MSG_errnext(GSV* gsv, int32_t* cursor, int16_t* cls, int16_t* number,
                        const char** text);
void        MSG_errclear(GSV* gsv);
void        MSG_errdisplay(GSV* gsv);

// The standard sink: argument 0 writes to the console, any other keeps
// errors and warnings on the error stack and writes the rest to the
// standard streams.
int16_t     MsgHandlerStdio(GSV* gsv, uintptr_t arg, int16_t cls, int16_t number,
                            const char* group, const char* text);

}  // extern "C"


template <typename... T>
inline int16_t MSG_post(GSV* gsv, int16_t cls, int16_t number, const T&... v)
{
    const StrArgPack<T...> pack(v...);
    return MSG_vpost(gsv, cls, number, &pack.list);
}


template <typename... T>
inline int32_t MSG_sprintf(GSV* gsv, char* out, int16_t number, const T&... v)
{
    const StrArgPack<T...> pack(v...);
    return MSG_vsprintf(gsv, out, number, &pack.list);
}
