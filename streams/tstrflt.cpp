// The filter factory and the wrapper of external filter modules.
//
// A filter is a stream with its own queue. The factory first looks for an
// idle filter of the same command (or of the alias a rewrite left), then
// asks the built-in table, then binds the command as a driver of
// interface "TstrIOFilter". A module's entries are called through the
// driver binder, so every call passes the call gate; the callbacks it
// calls back through take the context's task gate again, but only when
// the call in progress gave it up.
#include "streams/tstrflt.h"

#include <cstring>

#include "files/driver.h"
#include "files/fname.h"
#include "files/io.h"
#include "kernel/args.h"
#include "kernel/context.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/hash.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/printf.h"
#include "kernel/sema.h"
#include "kernel/version.h"
#include "streams/msgno.h"
#include "streams/tqueue.h"
#include "streams/zonefilter.h"

namespace {

const char kFilterName[] = "Filter";
const char kEmptyCommand[] = "EmptyCommand";
const char kFiltersDir[] = "filters";
const int32_t kColour = 0x8000;

// The idle list word of the context: NULL before any filter went idle,
// this marker when the list is registered and empty.
TstrFilter* const kIdleEnd = reinterpret_cast<TstrFilter*>(~(uintptr_t)0);

struct BuiltinFilter {
    const char*        name;
    TstrFltConstructor make;    // NULL: not built, answers "not built-in"
};

// Looked up by the command's first word, case-blind, in this order.
const BuiltinFilter kBuiltins[] = {
    {"nop", nullptr},           // TstrFltNopNew
    {"zone", TstrFltZoneNew},
    {"auto", nullptr},          // TstrFltAutoNew
    {"flt_ganto", nullptr},     // TstrFltGantoNew
    {"markup", nullptr},        // TstrFltMarkupNew
    {"charmap", nullptr},       // TstrFltCmapNew
    {"universal", nullptr},     // TstrFltUniversalNew
    {"strings", nullptr},       // TstrFltStringsNew
};

const TstrCallbacks kCallbacks = {
    (int16_t)sizeof(TstrCallbacks), TSTR_CALLBACKS_VERSION,
    TstrCbTokGet, TstrCbTokenFree, TstrCbTokPut, TstrCbTokEmbedded,
};

}  // namespace


static TstrFilter* fltOf(Tstr* stream)
{
    return reinterpret_cast<TstrFilter*>(stream);
}


static GSV* fltGsv(TstrFilter* f)
{
    return f->base.task;
}


static void fltFree(GSV* gsv, void* block)
{
    if (block != nullptr)
        HEAP_free(gsv, gsv->heap0, block);
}


static char* fltStrdup(GSV* gsv, const char* text)
{
    return HEAP_strdup(gsv, gsv->heap0, text, kColour);
}


// ---------------------------------------------------------------------
// The idle list.

static bool fltMatches(Locale* loc, TstrFilter* f, uint16_t hash, const char* command)
{
    if (f->commandHash == hash && LOC_stricmp(loc, f->command, command) == 0)
        return true;
    return f->alias != nullptr && f->aliasHash == hash && LOC_stricmp(loc, f->alias, command) == 0;
}


// Unlinks and answers the first idle filter of the command, or NULL.
static TstrFilter* fltTakeIdle(GSV* gsv, uint16_t hash, const char* command)
{
    if (gsv->filterCache == nullptr)
        return nullptr;
    Locale* loc = LOC_current(gsv);
    for (TstrFilter** p = &gsv->filterCache; *p != kIdleEnd; p = &(*p)->idleNext) {
        TstrFilter* f = *p;
        if (fltMatches(loc, f, hash, command)) {
            *p = f->idleNext;
            f->idleNext = nullptr;
            return f;
        }
    }
    return nullptr;
}


// Registers the exit handler with the first filter that goes idle.
static bool fltIdleListReady(GSV* gsv)
{
    if (gsv->filterCache != nullptr)
        return true;
    if (UTL_atexit(gsv, TstrFltIdleCloseAll, nullptr) != TS_OK)
        return false;
    gsv->filterCache = kIdleEnd;
    return true;
}


void TstrFltIdleCloseAll(GSV* gsv, void*)
{
    while (gsv->filterCache != nullptr && gsv->filterCache != kIdleEnd) {
        TstrFilter* f = gsv->filterCache;
        gsv->filterCache = f->idleNext;
        f->idleNext = nullptr;
        f->cacheable = 0;
        TstrClose(&f->base);
    }
    gsv->filterCache = nullptr;
}


// ---------------------------------------------------------------------
// The generic filter.

int16_t TstrFltService(Tstr* stream, TstrRequest* request)
{
    return TstrServiceDefault(stream, request);
}


static void fltFreeWords(GSV* gsv, TstrFilter* f)
{
    fltFree(gsv, f->argv);
    fltFree(gsv, f->split);
    f->argv = nullptr;
    f->split = nullptr;
    f->argc = 0;
}


int16_t TstrFltClose(Tstr* stream)
{
    TstrFilter* f = fltOf(stream);
    GSV* gsv = fltGsv(f);
    if (f->cacheable && fltIdleListReady(gsv)) {
        f->idleNext = gsv->filterCache;
        gsv->filterCache = f;
        TstrQueueFlush(f->base.queue);
        Tstr* upstream = f->base.upstream;
        f->base.upstream = nullptr;
        return upstream != nullptr ? TstrClose(upstream) : (int16_t)TS_OK;
    }
    if (f->cacheable) {
        // It cannot wait idle after all: its own Close kept its state for
        // the idle list, so it runs again to free that state.
        f->cacheable = 0;
        if (stream->Close != TstrFltClose)
            return stream->Close(stream);
    }
    fltFreeWords(gsv, f);
    fltFree(gsv, f->command);
    fltFree(gsv, f->alias);
    return TstrCloseDefault(stream);
}


// Step a of a round: the command split into words, and argv.
static int16_t fltSplit(GSV* gsv, TstrFilter* f)
{
    char* words[TSTR_FLT_MAX_WORDS + 1];
    int32_t n = 0;
    f->split = fltStrdup(gsv, f->command);
    if (f->split == nullptr)
        return TS_FAIL;
    ARGV_split(gsv, f->split, words, &n, TSTR_FLT_MAX_WORDS);
    if (n == 0) {
        words[0] = const_cast<char*>(kEmptyCommand);
        n = 1;
    }
    f->argv = (char**)HEAP_alloc(gsv, gsv->heap0, (uint32_t)((n + 1) * sizeof(char*)), kColour);
    if (f->argv == nullptr)
        return TS_FAIL;
    std::memcpy(f->argv, words, (size_t)n * sizeof(char*));
    f->argv[n] = nullptr;
    f->argc = n;
    return TS_OK;
}


// After a rewrite: the old command's first word stays as the alias.
static void fltRewritten(GSV* gsv, TstrFilter* f)
{
    if (f->alias == nullptr) {
        f->alias = f->split;
        f->aliasHash = HASH_stringFold(gsv, f->alias);
        f->split = nullptr;
    }
    fltFreeWords(gsv, f);
    f->commandHash = HASH_stringFold(gsv, f->command);
}


static int16_t fltMake(GSV* gsv, TstrFilter* f)
{
    for (int32_t round = 0; round < TSTR_FLT_REWRITES; round++) {
        if (fltSplit(gsv, f) != TS_OK)
            return TS_FAIL;
        int16_t r = TstrFltBuiltin(gsv, f);
        if (r == TSTR_FLT_NOT_BUILTIN || r == TSTR_FLT_MODULE_BY_WORD)
            r = TstrFltDriverNew(f);
        if (r == TSTR_FLT_MADE) {
            f->cacheable = 1;
            return TS_OK;
        }
        if (r == TSTR_FLT_NOT_BUILTIN) {
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_FLT_UNKNOWN, f->command);
            return TS_FAIL;
        }
        if (r != TSTR_FLT_REWRITTEN)
            return TS_FAIL;
        fltRewritten(gsv, f);
    }
    return TS_FAIL;
}


int16_t TstrFltNew(GSV* gsv, TstrFilter** out, const char* command, int16_t* byName)
{
    if (out != nullptr)
        *out = nullptr;
    if (gsv == nullptr || out == nullptr || command == nullptr)
        return TS_FAIL;
    uint16_t hash = HASH_stringFold(gsv, command);
    TstrFilter* f = fltTakeIdle(gsv, hash, command);
    if (f == nullptr) {
        Tstr* s = nullptr;
        if (TstrCreate(gsv, &s, 1, (int16_t)sizeof(TstrFilter), kFilterName) != TS_OK)
            return TS_FAIL;
        f = fltOf(s);
        f->base.Service = TstrFltService;
        f->base.Close = TstrFltClose;
        f->commandHash = hash;
        f->command = fltStrdup(gsv, command);
        if (f->command == nullptr || fltMake(gsv, f) != TS_OK) {
            f->cacheable = 0;
            TstrClose(&f->base);
            return TS_FAIL;
        }
    }
    *out = f;
    if (byName != nullptr)
        *byName = (int16_t)(f->flags & TSTR_FLT_BY_NAME);
    return TS_OK;
}


int16_t TstrFltBuiltin(GSV* gsv, TstrFilter* filter)
{
    Locale* loc = LOC_current(gsv);
    for (const BuiltinFilter& b : kBuiltins)
        if (LOC_stricmp(loc, filter->argv[0], b.name) == 0)
            return b.make != nullptr ? b.make(filter) : (int16_t)TSTR_FLT_NOT_BUILTIN;
    return TSTR_FLT_NOT_BUILTIN;
}


int16_t TstrFltBuiltinList(GSV* gsv, char* buffer, int16_t size)
{
    if (buffer == nullptr || size < 1)
        return 1;
    buffer[0] = 0;
    int32_t used = 0;
    for (const BuiltinFilter& b : kBuiltins) {
        const char* sep = used > 0 ? ", " : "";
        int32_t need = (int32_t)(std::strlen(sep) + std::strlen(b.name));
        if (used + need >= size)
            return 1;
        used += STR_snprintf(gsv, buffer + used, size - used, "%s%s", sep, b.name);
    }
    return 0;
}


// A module's entries, each called through its own type.
static int32_t invokePlain(DriverEntryFn entry, const uintptr_t* a)
{
    return DRVR_as<TstrPlainEntry>(entry)((TstrFilterParams*)a[0], (void*)a[1]);
}


// The module's service call, made whole under the guard: the one made
// for every few tokens.
static void runService(void* arg)
{
    DriverCall* c = static_cast<DriverCall*>(arg);
    c->result = invokePlain(c->entry, c->args);
}


static int32_t invokeTokGet(DriverEntryFn entry, const uintptr_t* a)
{
    return DRVR_as<TstrTokGetEntry>(entry)((TstrFilterParams*)a[0], (TstrToken**)a[1]);
}


static int32_t invokeTokenFree(DriverEntryFn entry, const uintptr_t* a)
{
    return DRVR_as<TstrTokenFreeEntry>(entry)((TstrFilterParams*)a[0], (TstrToken*)a[1]);
}


static int32_t invokeCaps(DriverEntryFn entry, const uintptr_t* a)
{
    return DRVR_as<TstrCapsEntry>(entry)((TstrFilterParams*)a[0], (TstrCaps*)a[1]);
}


static int16_t fltCall(DriverInstance* inst, int16_t index, uintptr_t params, uintptr_t arg)
{
    DriverInvoker invoke = invokePlain;
    if (index == TSTR_ENTRY_TOKGET)
        invoke = invokeTokGet;
    else if (index == TSTR_ENTRY_TOKENFREE)
        invoke = invokeTokenFree;
    else if (index == TSTR_ENTRY_CAPABILITIES)
        invoke = invokeCaps;
    return DRVR_callInvoke(inst, invoke, index, params, arg, 0, 0, 0);
}


int16_t TstrFltCapabilities(TstrFilter* filter, TstrCaps* caps)
{
    DriverInstance* inst = (filter->flags & TSTR_FLT_MODULE) ? (DriverInstance*)filter->priv : nullptr;
    if (inst != nullptr && inst->driver->entry[TSTR_ENTRY_CAPABILITIES].fn != nullptr)
        return fltCall(inst, TSTR_ENTRY_CAPABILITIES, (uintptr_t)filter->params, (uintptr_t)caps);
    caps->bits = TSTR_CAP_DEFAULT;
    return TS_OK;
}


// ---------------------------------------------------------------------
// Directories handed to modules.

int16_t FLT_filtersDir(GSV* gsv, char* out)
{
    PathNode* cursor = IO_getsearchpath(gsv);
    char dir[256];
    while (PATH_next(gsv, &cursor, nullptr, dir) == TS_OK) {
        char found[512];
        STR_snprintf(gsv, found, (int32_t)sizeof found, "%s/../%s", dir, kFiltersDir);
        IO_normpath(gsv, found);
        if (!IO_isdir(gsv, found)) {
            STR_snprintf(gsv, found, (int32_t)sizeof found, "%s/../%s/%s", dir, TS_PLATFORM_DIR,
                         kFiltersDir);
            IO_normpath(gsv, found);
            if (!IO_isdir(gsv, found))
                continue;
        }
        size_t n = std::strlen(found);
        if (n + 2 > 256)
            continue;
        std::memcpy(out, found, n);
        out[n] = '/';
        out[n + 1] = 0;
        return TS_OK;
    }
    return TS_FAIL;
}


// A directory in the operating system's form, in a block of its own, when
// it exists; NULL otherwise. TS_FAIL only when the block cannot be had.
static int16_t fltDirCopy(GSV* gsv, const char* dir, const char** out)
{
    *out = nullptr;
    if (dir == nullptr || !IO_isdir(gsv, dir))
        return TS_OK;
    char* block = (char*)HEAP_alloc(gsv, gsv->heap0, TSTR_FLT_DIR_SIZE, kColour);
    if (block == nullptr)
        return TS_FAIL;
    if (FNAME_native(gsv, dir, block) == nullptr) {
        fltFree(gsv, block);
        return TS_OK;
    }
    *out = block;
    return TS_OK;
}


// Normalising folds "//" but also drops the closing separator that a
// module joins names onto.
static char* withSlash(char* dir, size_t room)
{
    if (dir == nullptr)
        return nullptr;
    size_t n = std::strlen(dir);
    if (n > 0 && dir[n - 1] != '/') {
        if (n + 2 > room)
            return nullptr;
        dir[n] = '/';
        dir[n + 1] = 0;
    }
    return dir;
}


static int16_t fltDirs(GSV* gsv, TstrFilterParams* p)
{
    char filters[256];
    char platform[512];
    char bin[512];
    const char* install = IO_installdir(gsv);
    const char* f = FLT_filtersDir(gsv, filters) == TS_OK ? filters : nullptr;
    const char* pl = nullptr;
    const char* b = nullptr;
    if (install != nullptr) {
        STR_snprintf(gsv, platform, (int32_t)sizeof platform, "%s/%s/", install, TS_PLATFORM_DIR);
        STR_snprintf(gsv, bin, (int32_t)sizeof bin, "%s/%s/bin/", install, TS_PLATFORM_DIR);
        pl = withSlash(IO_normpath(gsv, platform), sizeof platform);
        b = withSlash(IO_normpath(gsv, bin), sizeof bin);
    }
    if (fltDirCopy(gsv, f, &p->filtersDir) != TS_OK || fltDirCopy(gsv, pl, &p->platformDir) != TS_OK
        || fltDirCopy(gsv, b, &p->binDir) != TS_OK)
        return TS_FAIL;
    return TS_OK;
}


// ---------------------------------------------------------------------
// Binding an external module.

static bool fltHas(DriverInstance* inst, int16_t index)
{
    return inst->driver->entry[index].fn != nullptr;
}


static int16_t fltModuleCall(TstrFilter* f, int16_t index, uintptr_t arg)
{
    return fltCall((DriverInstance*)f->priv, index, (uintptr_t)f->params, arg);
}


// The stream's operations from the entries the module supplies.
static int16_t fltTakeEntries(TstrFilter* f, DriverInstance* inst)
{
    f->base.Service = TstrFltDriverService;
    if (!fltHas(inst, TSTR_ENTRY_NEW))
        return TSTR_FLT_MISSING_ENTRIES;
    if (fltHas(inst, TSTR_ENTRY_TOKENFREE))
        f->base.TokenFree = TstrFltDriverTokenFree;
    if (fltHas(inst, TSTR_ENTRY_TOKGET))
        f->base.Read = TstrFltDriverRead;
    else if (DRVR_callPrepare(inst, invokePlain, TSTR_ENTRY_SERVICE, (uintptr_t)f->params, 0, 0, 0,
                              0, &f->serviceCall) == TS_OK) {
        f->serviceCall.run = runService;
        f->base.Fill = TstrFltDriverFill;
    } else
        return TSTR_FLT_MISSING_ENTRIES;
    return TS_OK;
}


int16_t TstrFltDriverNew(TstrFilter* filter)
{
    TstrFilter* f = filter;
    GSV* gsv = fltGsv(f);
    // From here on the wrapper's Close gives back whatever was made.
    f->base.Close = TstrFltDriverClose;
    if (f->params == nullptr) {
        f->params = (TstrFilterParams*)HEAP_alloc(gsv, gsv->heap0, sizeof(TstrFilterParams), kColour);
        if (f->params == nullptr)
            return TS_FAIL;
        std::memset(f->params, 0, sizeof *f->params);
    }
    Driver* driver = nullptr;
    if (DRVR_bind(gsv, f->command, TSTR_INTERFACE, TSTR_ENTRY_NAMES, &driver) != TS_OK)
        return TSTR_FLT_NOT_BUILTIN;
    DriverInstance* inst = nullptr;
    if (DRVR_open(driver, &inst, 1) != TS_OK) {
        DRVR_unbind(gsv, driver);
        return TS_FAIL;
    }
    f->priv = inst;
    int16_t status = fltTakeEntries(f, inst);
    if (status != TS_OK)
        return status;

    TstrFilterParams* p = f->params;
    if (fltDirs(gsv, p) != TS_OK)
        return TS_FAIL;
    p->magic = TSTR_PARAMS_MAGIC;
    p->version = TSTR_PARAMS_VERSION;
    p->instance = inst;
    p->moduleWord = 0;
    p->callbacks = &kCallbacks;
    p->host = &f->base;
    p->command = fltStrdup(gsv, f->command);
    p->appData = (void*)driver->appData;
    p->locale = LOC_current(gsv);
    if (p->command == nullptr)
        return TS_FAIL;

    status = fltModuleCall(f, TSTR_ENTRY_NEW, 0);
    if (status < 0)
        return TS_FAIL;
    if (status == 1)
        f->flags |= TSTR_FLT_BY_NAME;
    f->flags |= TSTR_FLT_MODULE;
    return TS_OK;
}


int16_t TstrFltDriverService(Tstr* stream, TstrRequest* request)
{
    TstrFilter* f = fltOf(stream);
    DriverInstance* inst = (DriverInstance*)f->priv;
    if (inst != nullptr && fltHas(inst, TSTR_ENTRY_INIT)) {
        int16_t status = fltModuleCall(f, TSTR_ENTRY_INIT, (uintptr_t)request);
        if (status != 0)
            return status;
    }
    return TstrFltService(stream, request);
}


int16_t TstrFltDriverRead(Tstr* stream, TstrToken** out)
{
    return fltModuleCall(fltOf(stream), TSTR_ENTRY_TOKGET, (uintptr_t)out);
}


// Called once for every few tokens: the call prepared when the module
// was bound.
int16_t TstrFltDriverFill(Tstr* stream)
{
    TstrFilter* f = fltOf(stream);
    return DRVR_callPrepared((DriverInstance*)f->priv, &f->serviceCall);
}


int16_t TstrFltDriverTokenFree(Tstr* stream, TstrToken* token)
{
    return fltModuleCall(fltOf(stream), TSTR_ENTRY_TOKENFREE, (uintptr_t)token);
}


// "TstrFree" ends only an instance that "TstrNew" made.
int16_t TstrFltDriverClose(Tstr* stream)
{
    TstrFilter* f = fltOf(stream);
    GSV* gsv = fltGsv(f);
    if (!f->cacheable) {
        DriverInstance* inst = (DriverInstance*)f->priv;
        if (inst != nullptr) {
            if (f->flags & TSTR_FLT_MODULE)
                fltModuleCall(f, TSTR_ENTRY_FREE, 0);
            Driver* driver = DRVR_instanceDriver(inst);
            DRVR_close(inst);
            DRVR_unbind(gsv, driver);
            f->priv = nullptr;
        }
        f->flags &= (int16_t)~TSTR_FLT_MODULE;
        if (f->params != nullptr) {
            fltFree(gsv, (void*)f->params->binDir);
            fltFree(gsv, (void*)f->params->filtersDir);
            fltFree(gsv, (void*)f->params->platformDir);
            fltFree(gsv, (void*)f->params->command);
            fltFree(gsv, f->params);
            f->params = nullptr;
        }
    }
    return TstrFltClose(stream);
}


// ---------------------------------------------------------------------
// Callbacks. While the library runs threaded drivers they hold the task
// gate around their work; the gate is taken only when the module's call
// gave it up, so a module that keeps it cannot wait on itself.

// The context's flag is looked at first: unless driver calls run gated no
// call can have given the task gate up, and the binder need not be asked.
static inline bool fltGated(GSV* gsv)
{
    return gsv != nullptr && (gsv->multithreading & GSV_MT_GATED) != 0;
}


static inline bool fltGateTake(GSV* gsv)
{
    if (!fltGated(gsv) || !DRVR_gateReleased(gsv))
        return false;
    SEMA_wait(gsv, &gsv->taskGate);
    return true;
}


static inline void fltGateGive(GSV* gsv, bool taken)
{
    if (taken)
        SEMA_post(gsv, &gsv->taskGate);
}


// The callbacks' work under gated driver calls, apart from the common
// case so that the latter saves no registers for it.
[[gnu::noinline]] static int16_t fltGatedRead(Tstr* stream, TstrToken** out)
{
    bool taken = fltGateTake(stream->task);
    int16_t status = TstrRead(stream->upstream, out);
    fltGateGive(stream->task, taken);
    return status;
}


[[gnu::noinline]] static int16_t fltGatedPut(Tstr* stream, TstrToken* token)
{
    bool taken = fltGateTake(stream->task);
    int16_t status = TstrQueuePut(stream->queue, token);
    fltGateGive(stream->task, taken);
    return status;
}


int16_t TstrCbTokGet(Tstr* stream, TstrToken** out)
{
    if (out == nullptr)
        return TS_END;
    Tstr* up = stream != nullptr ? stream->upstream : nullptr;
    if (up == nullptr) {
        *out = nullptr;
        return TS_END;
    }
    if (fltGated(stream->task))
        return fltGatedRead(stream, out);
    return TstrReadInline(up, out);
}


void TstrCbTokenFree(TstrToken* token)
{
    if (token == nullptr || token->owner == nullptr)
        return;
    GSV* gsv = token->owner->task;
    bool taken = fltGateTake(gsv);
    TstrTokenRelease(token);
    fltGateGive(gsv, taken);
}


int16_t TstrCbTokPut(Tstr* stream, TstrToken* token)
{
    if (stream == nullptr || stream->queue == nullptr)
        return TS_FAIL;
    if (fltGated(stream->task))
        return fltGatedPut(stream, token);
    return TstrQueuePutInline(stream->queue, token);
}


TstrToken* TstrCbTokEmbedded(Tstr* stream)
{
    return stream != nullptr ? TstrTokenEmbedded(stream) : nullptr;
}


const TstrCallbacks* TstrFltCallbacks(void)
{
    return &kCallbacks;
}
