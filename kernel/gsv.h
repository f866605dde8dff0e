// The context record GSV and the application's start-up record
// UtlInitParams. Drivers and separately built modules read a host's GSV
// through this same layout, so every field keeps its place; "reserved"
// stretches are zero and unused. UTL_init and friends: kernel/context.cpp.
#pragma once

#include "kernel/base.h"
#include "kernel/mem.h"
#include "kernel/msg.h"
#include "kernel/sema.h"
#include "kernel/task.h"

struct CdbTypeTable;
struct DateContext;
struct DriverLink;
struct DriverRegistry;
struct FileLock;
struct HEAP;
struct HeapRegistry;
struct IoContext;
struct Lexer;
struct Locale;
struct LocaleRegistry;
struct OSTREAM;
struct PrefStore;
struct QropState;
struct TaskSystem;
struct Thread;
struct TstrFilter;
struct UtlFuncTable;
struct Vcm;
struct VctState;
struct VdbRegistry;
struct VdevManager;

extern "C" {

enum : int32_t {
    GSV_TAG          = 3,    // a genuine context
    GSV_EXIT_HANDLERS = 32,
    GSV_STD_STREAMS  = 3,
};

// flags
enum : int16_t {
    GSV_POST_INTERNAL = 0x0001,  // internal errors are posted, not fatal
    GSV_QUIET         = 0x0008,  // no banner, "done" or "Fatal error - exiting"
    GSV_HEAP_COLOURS  = 0x4000,
    GSV_HEAP_CHECK    = (int16_t)0x8000,
};

// life
enum : int16_t {
    GSV_LIFE_ENDING   = -1,
    GSV_LIFE_NEW      = 0,
    GSV_LIFE_STARTING = 1,
    GSV_LIFE_READY    = 2,
};

// multithreading: any non-zero value is on.
enum : int16_t {
    GSV_MT_GATED = 0x0004,  // driver calls and host callbacks under the task gate
};

// traceFlags
enum : int32_t {
    GSV_TRACE_HEAP = 2,
};

typedef void    (*ExitHandler)(GSV* gsv, void* arg);
typedef int32_t (*YieldProc)(void* arg, int32_t reason);

struct GSV {
    uintptr_t        reserved0;
    int32_t          tag;             // GSV_TAG
    uint32_t         stamp;           // instance stamp of the library copy
    int16_t          flags;           // GSV_* flag bits
    int16_t          life;            // GSV_LIFE_*
    int16_t          freeFiles;       // handles given up around shell commands
    int16_t          classMask;       // message classes enabled
    int32_t          traceFlags;
    OSTREAM*         stdStream[GSV_STD_STREAMS];  // NULL = console
    uintptr_t        reserved36[2];
    CdbTypeTable*    cdbTypes;
    DriverRegistry*  drivers;
    Lexer*           dateLexer[2];
    uintptr_t        reserved60;
    HeapRegistry*    heaps;
    HEAP*            heap0;
    IoContext*       io;
    uintptr_t        reserved76[3];
    void*            lexRuleParse;    // state of the rule being parsed, or NULL
    PrefStore*       prefs;
    uintptr_t        reserved96[3];
    TaskSystem*      tasks;           // NULL when not multithreaded
    QropState*       qrop;
    uintptr_t        reserved116;
    VctState*        vct;
    Vcm*             pageCache;
    VdevManager*     vdev;
    uintptr_t        reserved132;
    DateContext*     dates;
    VdbRegistry*     vdbs;
    UtlFuncTable*    utlFuncs;
    FileLock*        fileLocks;
    TaskData*        taskData;        // current TaskData
    Thread*          spareThreads;
    int16_t          driverDepth;     // driver-call depth
    int16_t          multithreading;  // 0 off; GSV_MT_GATED bit
    TaskSwitchHook   taskSwitchHook;
    LocaleRegistry*  locales;
    Locale*          locale;          // the context's own Locale
    uintptr_t        reserved176[20];
    YieldProc        yield;
    void*            yieldArg;
    TstrFilter*      filterCache;     // idle filters: NULL, -1 empty, or the first
    uintptr_t        reserved268[21];
    int32_t          exitCount;
    ExitHandler      exitFn[GSV_EXIT_HANDLERS];
    void*            exitArg[GSV_EXIT_HANDLERS];
    MemState         mem;
    uintptr_t        reserved684[92];
    MsgBlock         msg;
    uintptr_t        reserved1600[119];
    HEAP*            cmapHeap;        // "CMap"
    uintptr_t        reserved2080[2];
    const char*      pendingLocale;   // name of the locale being made
    Sema             taskGate;        // used only once its kind reads 1
    uintptr_t        reserved2136[21];
};

struct UtlInitParams {
    int32_t            multithreading;   // wanted; cleared when it cannot start
    uintptr_t          reserved4;
    int32_t            maxFiles;         // MAXFILES, _MAX_FILES
    int32_t            diskCache;        // DISKCACHE pages
    int32_t            maxMemoryKB;      // MAXMEMORY
    int32_t            debugFlags;       // _DEBUG; low 16 bits become GSV flags
    const char*        installDir;       // COMMON or ZUBHOME
    uint8_t            skipPrefArgs;
    uint8_t            warningMode;      // 0 warnings return 0, 1 returned, 2 fail
    uint16_t           reserved30;
    MemAllocFn         alloc;
    MemAllocFn         altAlloc;
    MemFreeFn          free;
    MemReallocFn       realloc;
    MsgHandler         msgHandler;       // NULL = MsgHandlerStdio
    uintptr_t          msgArg;
    const char*        charmap;          // CHARMAP
    uintptr_t          reserved60;
    const MsgOverride* messages;         // ended by number 0
    const char*        dateFormat;       // DATEFMT
    const char*        dateExport;       // DATE_EXPORT
    const char*        appDir;
    const char*        language;         // LANGUAGE, LOCALE
    uintptr_t          reserved84[3];
    uintptr_t          osWord;           // file-system word of the IoContext
    int32_t            driverCount;
    const DriverLink* const* drivers;    // linked-in tables
};

enum : uint8_t {
    UTL_WARN_IGNORE = 0,
    UTL_WARN_RETURN = 1,
    UTL_WARN_FAIL   = 2,
};

}  // extern "C"

TS_OFFSET(GSV, reserved0, 0);
TS_OFFSET(GSV, tag, 4);
TS_OFFSET(GSV, stamp, 8);
TS_OFFSET(GSV, flags, 12);
TS_OFFSET(GSV, life, 14);
TS_OFFSET(GSV, freeFiles, 16);
TS_OFFSET(GSV, classMask, 18);
TS_OFFSET(GSV, traceFlags, 20);
TS_OFFSET(GSV, stdStream, 24);
TS_OFFSET(GSV, reserved36, 36);
TS_OFFSET(GSV, cdbTypes, 44);
TS_OFFSET(GSV, drivers, 48);
TS_OFFSET(GSV, dateLexer, 52);
TS_OFFSET(GSV, reserved60, 60);
TS_OFFSET(GSV, heaps, 64);
TS_OFFSET(GSV, heap0, 68);
TS_OFFSET(GSV, io, 72);
TS_OFFSET(GSV, reserved76, 76);
TS_OFFSET(GSV, lexRuleParse, 88);
TS_OFFSET(GSV, prefs, 92);
TS_OFFSET(GSV, reserved96, 96);
TS_OFFSET(GSV, tasks, 108);
TS_OFFSET(GSV, qrop, 112);
TS_OFFSET(GSV, reserved116, 116);
TS_OFFSET(GSV, vct, 120);
TS_OFFSET(GSV, pageCache, 124);
TS_OFFSET(GSV, vdev, 128);
TS_OFFSET(GSV, reserved132, 132);
TS_OFFSET(GSV, dates, 136);
TS_OFFSET(GSV, vdbs, 140);
TS_OFFSET(GSV, utlFuncs, 144);
TS_OFFSET(GSV, fileLocks, 148);
TS_OFFSET(GSV, taskData, 152);
TS_OFFSET(GSV, spareThreads, 156);
TS_OFFSET(GSV, driverDepth, 160);
TS_OFFSET(GSV, multithreading, 162);
TS_OFFSET(GSV, taskSwitchHook, 164);
TS_OFFSET(GSV, locales, 168);
TS_OFFSET(GSV, locale, 172);
TS_OFFSET(GSV, reserved176, 176);
TS_OFFSET(GSV, yield, 256);
TS_OFFSET(GSV, yieldArg, 260);
TS_OFFSET(GSV, filterCache, 264);
TS_OFFSET(GSV, reserved268, 268);
TS_OFFSET(GSV, exitCount, 352);
TS_OFFSET(GSV, exitFn, 356);
TS_OFFSET(GSV, exitArg, 484);
TS_OFFSET(GSV, mem, 612);
TS_OFFSET(GSV, mem.mutex, 656);
TS_OFFSET(GSV, reserved684, 684);
TS_OFFSET(GSV, msg, 1052);
TS_OFFSET(GSV, msg.mutex, 1588);
TS_OFFSET(GSV, reserved1600, 1600);
TS_OFFSET(GSV, cmapHeap, 2076);
TS_OFFSET(GSV, reserved2080, 2080);
TS_OFFSET(GSV, pendingLocale, 2088);
TS_OFFSET(GSV, taskGate, 2092);
TS_OFFSET(GSV, taskGate.kind, 2092);
TS_OFFSET(GSV, reserved2136, 2136);
TS_SIZE(GSV, 2220);

TS_OFFSET(UtlInitParams, multithreading, 0);
TS_OFFSET(UtlInitParams, reserved4, 4);
TS_OFFSET(UtlInitParams, maxFiles, 8);
TS_OFFSET(UtlInitParams, diskCache, 12);
TS_OFFSET(UtlInitParams, maxMemoryKB, 16);
TS_OFFSET(UtlInitParams, debugFlags, 20);
TS_OFFSET(UtlInitParams, installDir, 24);
TS_OFFSET(UtlInitParams, skipPrefArgs, 28);
TS_OFFSET(UtlInitParams, warningMode, 29);
TS_OFFSET(UtlInitParams, reserved30, 30);
TS_OFFSET(UtlInitParams, alloc, 32);
TS_OFFSET(UtlInitParams, altAlloc, 36);
TS_OFFSET(UtlInitParams, free, 40);
TS_OFFSET(UtlInitParams, realloc, 44);
TS_OFFSET(UtlInitParams, msgHandler, 48);
TS_OFFSET(UtlInitParams, msgArg, 52);
TS_OFFSET(UtlInitParams, charmap, 56);
TS_OFFSET(UtlInitParams, reserved60, 60);
TS_OFFSET(UtlInitParams, messages, 64);
TS_OFFSET(UtlInitParams, dateFormat, 68);
TS_OFFSET(UtlInitParams, dateExport, 72);
TS_OFFSET(UtlInitParams, appDir, 76);
TS_OFFSET(UtlInitParams, language, 80);
TS_OFFSET(UtlInitParams, reserved84, 84);
TS_OFFSET(UtlInitParams, osWord, 96);
TS_OFFSET(UtlInitParams, driverCount, 100);
TS_OFFSET(UtlInitParams, drivers, 104);
TS_SIZE(UtlInitParams, 108);
