// The library context: UTL_init builds a GSV in two stages and UTL_term
// ends it.
//
// The first stage builds the record on the stack until memory stands,
// then copies it into its own block and sets up the services that need
// nothing but memory; the second reads the start-up options and starts
// the services that need them. Every service registers its shut-down as
// an exit handler, so ending a context, also a half-built one, is one
// walk down the handler stack. A stage that fails before the record has
// its block undoes its own steps, since no handler exists yet.
#include "kernel/context.h"

#include <atomic>
#include <cstring>

#include "files/cdb.h"
#include "files/driver.h"
#include "files/utlf.h"
#include "files/io.h"
#include "files/pref.h"
#include "files/vct.h"
#include "kernel/args.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/mem.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "kernel/ostream.h"
#include "kernel/port.h"
#include "kernel/printf.h"
#include "kernel/sema.h"
#include "kernel/thread.h"
#include "kernel/vcon.h"
#include "kernel/version.h"
#include "kernel/vos.h"
#include "language/cmapconv.h"
#include "language/date.h"
#include "language/locobj.h"
#include "vdb/vdb.h"

namespace {

// The twelve start-up options, in the order of their table.
enum StartOption {
    OPT_LANGUAGE,
    OPT_CHARMAP,
    OPT_DEBUG,
    OPT_MAX_FILES_HIDDEN,
    OPT_MAXMEMORY,
    OPT_COMMON,
    OPT_ZUBHOME,
    OPT_MAXFILES,
    OPT_DISKCACHE,
    OPT_LOCALE,
    OPT_DATEFMT,
    OPT_DATE_EXPORT,
    OPT_COUNT
};

const ArgOption kStartOptions[OPT_COUNT] = {
    {0, "LANGUAGE",    ARG_STR},
    {0, "CHARMAP",     ARG_STR},
    {0, "_DEBUG",      ARG_INT},
    {0, "_MAX_FILES",  ARG_INT},
    {0, "MAXMEMORY",   ARG_LONG},
    {0, "COMMON",      ARG_STR},
    {0, "ZUBHOME",     ARG_STR},
    {0, "MAXFILES",    ARG_INT},
    {0, "DISKCACHE",   ARG_INT},
    {0, "LOCALE",      ARG_STR},
    {0, "DATEFMT",     ARG_STR},
    {0, "DATE_EXPORT", ARG_STR},
};

// Shut-down handlers of the first stage, in the order they are pushed;
// they run in the opposite order.
const ExitHandler kStartHandlers[] = {
    HEAP_term, HEAP0_term, VCT_term, TASK_term, IO_stdclose, IO_term,
    MSG_term, DRVR_term, CMAP_term, LOC_term, PREF_term,
};

const char kUtlFncsName[] = "UtlFncs";
const char kDriverNameFormat[] = "Driver_%s";

// The instance stamp with bit 32 set once it is made, so that a stamp
// of 0 is still a made one.
std::atomic<uint64_t> instanceStamp{0};


const char* progName(GSV* gsv)
{
    IoContext* io = IO_progname(gsv);
    return io ? io->progName : "";
}


const char* firstArg(int* argc, char*** argv)
{
    if (!argv || !*argv || (argc && *argc < 1))
        return NULL;
    return (*argv)[0];
}


uint32_t makeStamp(GSV* gsv)
{
    uint64_t made = instanceStamp.load(std::memory_order_acquire);
    if (made)
        return (uint32_t)made;
    uint32_t stamp = ((uint32_t)IO_getpid(gsv) << 16) ^ DT_now(gsv);
    uint64_t candidate = (1ull << 32) | stamp;
    // Two first start-ups at once: the first to store wins, both use it.
    if (!instanceStamp.compare_exchange_strong(made, candidate, std::memory_order_acq_rel))
        return (uint32_t)made;
    return stamp;
}


// Undoes a first stage that failed before the record was copied into
// its block; g is still the record on the stack.
void unwindTemporary(GSV* g, void* block)
{
    if (g->heaps) {
        HEAP0_term(g, NULL);
        HEAP_term(g, NULL);
    }
    if (block)
        MEM_free(g, block, sizeof(GSV));
    SEMA_mutexDestroy(g, &g->mem.mutex);
    MSG_term(g, NULL);
}


// Threading for a context that wants it; 0, or -2 with the wish cleared.
int16_t startThreading(GSV* g, UtlInitParams* params)
{
    if (!g->multithreading)
        return TS_OK;
    if (THREAD_init(g, 0, 0) == TS_OK && SEMA_startThreads(g) == TS_OK)
        return TS_OK;
    g->multithreading = 0;
    params->multithreading = 0;
    return TS_FAIL;
}


// Memory callbacks, the block of the GSV, the heap registry and HEAP0.
int16_t startMemory(GSV* g, UtlInitParams* params, GSV** block)
{
    *block = NULL;
    if (MEM_init(g, params->alloc, params->altAlloc, params->free, params->realloc) != TS_OK)
        return TS_FAIL;
    *block = (GSV*)MEM_alloc(g, sizeof(GSV), 0);
    if (!*block || HEAP_init(g) != TS_OK || HEAP0_init(g) != TS_OK)
        return TS_FAIL;
    return TS_OK;
}


// Services that need nothing but memory. The first five make themselves
// on first use when they cannot be made now.
int16_t startLocalServices(GSV* gsv)
{
    IO_init(gsv);
    CDB_typesInit(gsv);
    DATE_initContext(gsv);
    LOC_init(gsv);
    CMAP_init(gsv);
    return PREF_init(gsv) == TS_OK ? TS_OK : TS_FAIL;
}


// The first stage. A record that reached its block is handed out in
// *built also when a later step fails, for the caller to shut down.
int16_t newGsv(GSV** built, UtlInitParams* params)
{
    *built = NULL;
    GSV tmp;
    memset(&tmp, 0, sizeof tmp);
    GSV* g = &tmp;

    // The stamp goes in with the tag: a message posted before the record
    // is complete must find it genuine.
    g->tag = GSV_TAG;
    g->stamp = makeStamp(g);
    g->utlFuncs = const_cast<UtlFuncTable*>(UTLF_table());
    VCON_init(g);
    g->multithreading = (int16_t)params->multithreading;
    int16_t threads = startThreading(g, params);

    MSG_init(g, params->messages);
    if (params->msgHandler)
        MSG_sethandler(g, params->msgHandler, params->msgArg);
    else
        MSG_sethandler(g, MsgHandlerStdio, 0);

    if (threads != TS_OK) {
        MSG_post(g, MSG_CLASS_ERROR, MSG_THREAD_INIT);
        MSG_term(g, NULL);
        return TS_FAIL;
    }
    GSV* block;
    if (startMemory(g, params, &block) != TS_OK) {
        MSG_post(g, MSG_CLASS_ERROR, MSG_MEMORY_INIT);
        unwindTemporary(g, block);
        return TS_FAIL;
    }

    // Memory stands: the standard sink keeps errors for later display.
    if (!params->msgHandler)
        MSG_sethandler(g, MsgHandlerStdio, 1);
    memcpy(block, g, sizeof(GSV));
    GSV* gsv = block;
    gsv->life = GSV_LIFE_STARTING;
    gsv->freeFiles = 0;
    *built = gsv;

    int16_t status = startLocalServices(gsv);
    if (gsv->io)
        gsv->io->osWord = (int32_t)params->osWord;
    for (ExitHandler fn : kStartHandlers)
        UTL_atexit(gsv, fn, NULL);
    return status;
}


// The parsed options go into the start-up record; LOCALE overrides
// LANGUAGE and MAXFILES overrides _MAX_FILES. Answers whether COMMON and
// ZUBHOME were both given.
bool takeOptions(UtlInitParams* params, const ArgResult* r)
{
    if (r[OPT_LANGUAGE].given)
        params->language = (const char*)r[OPT_LANGUAGE].value;
    if (r[OPT_LOCALE].given)
        params->language = (const char*)r[OPT_LOCALE].value;
    if (r[OPT_CHARMAP].given)
        params->charmap = (const char*)r[OPT_CHARMAP].value;
    if (r[OPT_DEBUG].given)
        params->debugFlags = (int32_t)r[OPT_DEBUG].value;
    if (r[OPT_MAX_FILES_HIDDEN].given)
        params->maxFiles = (int32_t)r[OPT_MAX_FILES_HIDDEN].value;
    if (r[OPT_MAXFILES].given)
        params->maxFiles = (int32_t)r[OPT_MAXFILES].value;
    if (r[OPT_MAXMEMORY].given)
        params->maxMemoryKB = (int32_t)r[OPT_MAXMEMORY].value;
    if (r[OPT_DISKCACHE].given)
        params->diskCache = (int32_t)r[OPT_DISKCACHE].value;
    if (r[OPT_DATEFMT].given)
        params->dateFormat = (const char*)r[OPT_DATEFMT].value;
    if (r[OPT_DATE_EXPORT].given)
        params->dateExport = (const char*)r[OPT_DATE_EXPORT].value;
    if (r[OPT_COMMON].given && r[OPT_ZUBHOME].given)
        return true;
    if (r[OPT_COMMON].given)
        params->installDir = (const char*)r[OPT_COMMON].value;
    if (r[OPT_ZUBHOME].given)
        params->installDir = (const char*)r[OPT_ZUBHOME].value;
    return false;
}


// The per-task data: the root task's in a multithreaded context, else a
// block of its own.
int16_t startTasks(GSV* gsv, UtlInitParams* params)
{
    if (gsv->multithreading && TASK_init(gsv) != TS_OK) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_THREAD_INIT);
        gsv->multithreading = 0;
        params->multithreading = 0;
    }
    if (gsv->multithreading)
        return TS_OK;
    gsv->taskData = (TaskData*)HEAP_alloc(gsv, gsv->heap0, sizeof(TaskData), 0);
    if (gsv->taskData)
        return TS_OK;
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_OUT_OF_MEMORY);
    return TS_FAIL;
}


// One date format brought into the locale's character set; NULL stays
// NULL. False when the conversion failed.
bool convertDateFormat(GSV* gsv, const char* text, char** out)
{
    *out = NULL;
    if (!text)
        return true;
    CMap* display = gsv->locales ? gsv->locales->display : NULL;
    *out = CMAP_convertString(gsv, display, text);
    return *out != NULL;
}


int16_t setDateFormats(GSV* gsv, UtlInitParams* params)
{
    if (!params->dateFormat && !params->dateExport)
        return TS_OK;
    char* input;
    char* output = NULL;
    int16_t status = TS_FAIL;
    if (convertDateFormat(gsv, params->dateFormat, &input)
        && convertDateFormat(gsv, params->dateExport, &output))
        status = LOC_setDateFormats(gsv->locale, input, output) == TS_OK ? TS_OK : TS_FAIL;
    CMAP_freeString(gsv, input);
    CMAP_freeString(gsv, output);
    return status;
}


// The start-up ends in failure: the half-built context is shut down.
int16_t failStart(GSV* gsv, int16_t status)
{
    UTL_term(gsv, TS_FAIL);
    return status;
}


bool namesUtlFncs(GSV* gsv, const char* name)
{
    return name && LOC_stricmp(LOC_current(gsv), name, kUtlFncsName) == 0;
}


// The "Driver_%s" texts of the linked-in tables, in one block on the
// main heap: the pointer array, then the texts.
int16_t publishDriverNames(GSV* gsv, const DriverLink* const* tables, int32_t count)
{
    int32_t n = 0;
    uint32_t room = 0;
    for (int32_t i = 0; i < count; i++) {
        if (!tables[i])
            continue;
        n++;
        room += (uint32_t)(sizeof(kDriverNameFormat) + strlen(tables[i]->name));
    }
    if (n == 0)
        return TS_OK;
    room += (uint32_t)(n * sizeof(char*));
    char** names = (char**)HEAP_alloc_huge(gsv, gsv->heap0, room, 0x8000);
    if (!names)
        return TS_FAIL;
    char* text = (char*)(names + n);
    char* end = (char*)names + room;
    int32_t k = 0;
    for (int32_t i = 0; i < count; i++) {
        if (!tables[i])
            continue;
        names[k++] = text;
        text += STR_snprintf(gsv, text, (int32_t)(end - text), kDriverNameFormat,
                             tables[i]->name) + 1;
    }
    if (CDB_setDriverNames(gsv, names, n) != TS_OK) {
        HEAP_free_huge(gsv, gsv->heap0, names);
        return TS_FAIL;
    }
    return TS_OK;
}

}  // namespace


int16_t UTL_newGsv(GSV** out, UtlInitParams* params)
{
    UtlInitParams none = {};
    if (!params)
        params = &none;
    GSV* built;
    int16_t status = newGsv(&built, params);
    if (status != TS_OK) {
        UTL_term(built, TS_FAIL);
        built = NULL;
    }
    *out = built;
    return status;
}


int16_t UTL_configure(GSV* gsv, int* argc, char*** argv, uintptr_t, UtlInitParams* params)
{
    if (UTL_checkJmpBuf() != TS_OK)
        return TS_FAIL;

    ArgResult results[OPT_COUNT];
    if (ARG_parse(gsv, argc, argv, OPT_COUNT, kStartOptions, results) != TS_OK) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_BAD_ARGS);
        return TS_FAIL;
    }
    bool bothHomes = takeOptions(params, results);
    gsv->flags = (int16_t)(params->debugFlags & 0xFFFF);

    RAM_setLimit(gsv, params->maxMemoryKB);
    UTL_atexit(gsv, RAM_term, NULL);

    if (bothHomes) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_BAD_ARGS);
        return TS_FAIL;
    }
    if (params->driverCount > 0 && params->drivers
        && UTL_linkDrivers(gsv, params->drivers, params->driverCount) != TS_OK)
        return TS_FAIL;

    const char* arg0 = firstArg(argc, argv);
    LOC_setPending(gsv, params->language);
    IO_setprogname(gsv, arg0);
    if (!(gsv->flags & GSV_QUIET))
        MSG_post(gsv, MSG_CLASS_INFO, MSG_BANNER, progName(gsv), TS_versionText(),
                 TS_PLATFORM_DIR, TS_BUILD_DATE);

    if (VCT_init(gsv, params->maxFiles, params->diskCache) != TS_OK
        || VDB_ctxInit(gsv) != TS_OK) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_IO_INIT);
        return TS_FAIL;
    }
    IO_keepopen(gsv, 1);
    VCT_setOptions(gsv, 1, 0);

    if (startTasks(gsv, params) != TS_OK)
        return TS_FAIL;
    // The program's own directory comes from the running executable's
    // real path, not from argv[0], which its caller may set to anything.
    char exe[IO_FIND_SIZE];
    const char* program = VOS_exePath(exe, (int32_t)sizeof exe) > 0 ? exe : NULL;
    if (IO_findinstalldir(gsv, params->appDir, program, params->installDir) != TS_OK)
        return UTL_NO_INSTALL_DIR;

    LOC_preload(gsv);
    if (LOC_set(gsv, params->language) != TS_OK)
        return TS_FAIL;
    int16_t result = TS_OK;
    if (params->charmap && params->charmap[0] && LOC_setCharmap(gsv, params->charmap) != TS_OK) {
        result = UTL_WARN_CHARMAP;
        if (params->warningMode == UTL_WARN_FAIL)
            return result;
    }
    if (setDateFormats(gsv, params) != TS_OK)
        return TS_FAIL;

    gsv->life = GSV_LIFE_READY;
    return result;
}


int16_t UTL_prefArgs(GSV* gsv, int* argc, char*** argv, UtlInitParams*)
{
    int16_t status = PREF_fromArgs(gsv, argc, argv);
    if (status > 0)
        return UTL_WARN_PREFS;
    return status < 0 ? TS_FAIL : TS_OK;
}


int16_t UTL_init(GSV** out, int* argc, char*** argv, uintptr_t word, UtlInitParams* params)
{
    if (!out)
        return TS_FAIL;
    *out = NULL;
    UtlInitParams none = {};
    if (!params)
        params = &none;
    GSV* gsv;
    int16_t status = UTL_newGsv(&gsv, params);
    if (status != TS_OK)
        return status;

    bool failOnWarning = params->warningMode == UTL_WARN_FAIL;
    int16_t result = UTL_configure(gsv, argc, argv, word, params);
    if (result < 0 || (result > 0 && failOnWarning))
        return failStart(gsv, result);

    if (!params->skipPrefArgs) {
        status = UTL_prefArgs(gsv, argc, argv, params);
        if (status < 0)
            return failStart(gsv, TS_FAIL);
        if (status > 0 && failOnWarning)
            return failStart(gsv, status);
        if (result == TS_OK)
            result = status;
    }

    IO_keepopen(gsv, 0);
    RAM_recheck(gsv);
    if (result != TS_OK)
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_WARN_INIT);
    *out = gsv;
    return params->warningMode == UTL_WARN_RETURN ? result : (int16_t)TS_OK;
}


int16_t UTL_checkJmpBuf(void)
{
    // The room is the Thread's own jump buffer, sized for this platform.
    return sizeof(VosJumpBuf) <= sizeof(((Thread*)0)->jump) ? TS_OK : TS_FAIL;
}


void UTL_term(GSV* gsv, int code)
{
    if (!gsv || gsv->life <= GSV_LIFE_NEW)
        return;
    gsv->life = GSV_LIFE_ENDING;
    if (!UTL_isGenuine(gsv))
        PORT_internalError(gsv, -2, "GSV Instance Mismatch");

    bool quiet = (gsv->flags & GSV_QUIET) != 0;
    if (code < 0) {
        if (!quiet)
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_FATAL_EXIT);
        MSG_errdisplay(gsv);
    }
    if (code <= 0 && !quiet)
        MSG_post(gsv, MSG_CLASS_INFO, MSG_DONE, progName(gsv));

    HEAP0_check(gsv, 0);
    if (gsv->vct)
        IO_keepopen(gsv, 0);
    if (gsv->locale) {
        LOC_free(gsv, gsv->locale);
        gsv->locale = NULL;
    }
    while (gsv->exitCount > 0) {
        int32_t i = --gsv->exitCount;
        gsv->exitFn[i](gsv, gsv->exitArg[i]);
    }
    MEM_term(gsv);
    SEMA_term(NULL);   // the record is gone
}


int UTL_exit(GSV* gsv, int code)
{
    if (gsv && gsv->life < GSV_LIFE_NEW)
        return code;
    UTL_term(gsv, code);
    VOS_exit(code);
}


int16_t UTL_atexit(GSV* gsv, ExitHandler fn, void* arg)
{
    // A full stack refuses: the next fields of the GSV are not ours.
    if (!gsv || !fn || gsv->exitCount < 0 || gsv->exitCount >= GSV_EXIT_HANDLERS)
        return TS_FAIL;
    int32_t i = gsv->exitCount;
    gsv->exitFn[i] = fn;
    gsv->exitArg[i] = arg;
    gsv->exitCount = i + 1;
    return TS_OK;
}


int16_t UTL_assert(GSV* gsv, const char* file, int line, const char* expr)
{
    MSG_post(gsv, MSG_CLASS_FATAL, MSG_ASSERT, expr ? expr : "", line,
             file ? file : "Unknown-File");
    return TS_FAIL;
}


int32_t UTL_yield(GSV* gsv, int32_t reason)
{
    if (!gsv || !gsv->yield)
        return 0;
    int32_t answer = gsv->yield(gsv->yieldArg, reason);
    if (answer && reason)
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_YIELD_STOP, answer);
    return answer;
}


int16_t UTL_linkDrivers(GSV* gsv, const DriverLink* const* tables, int32_t count)
{
    if (!tables)
        return count > 0 ? TS_FAIL : TS_OK;
    for (int32_t i = 0; i < count; i++) {
        const DriverLink* link = tables[i];
        if (!link)
            continue;
        int16_t status;
        if (namesUtlFncs(gsv, link->name)) {
            status = UTL_setUtlFncs(gsv, link->table);
        } else {
            DrvrLinkRecord record = {link->name, link->table, 1};
            status = DRVR_linkRegister(gsv, &record);
        }
        if (status < 0)
            return TS_FAIL;
    }
    return publishDriverNames(gsv, tables, count);
}


int16_t UTL_setUtlFncs(GSV* gsv, const DriverTable* table)
{
    if (!table)
        return TS_FAIL;
    Locale* loc = LOC_current(gsv);
    for (const DriverWord* w = table + DRVR_TABLE_PAIRS; w->text; w += 2) {
        if (LOC_stricmp(loc, w->text, "YieldFnc") == 0)
            gsv->yield = (YieldProc)w[1].fn;
        else if (LOC_stricmp(loc, w->text, "YieldArg") == 0)
            gsv->yieldArg = (void*)w[1].ptr;
        else
            return TS_FAIL;
    }
    return TS_OK;
}


uint32_t UTL_instanceStamp(void)
{
    return (uint32_t)instanceStamp.load(std::memory_order_acquire);
}


// Before any start-up the library's stamp reads 0.
int UTL_isGenuine(const GSV* gsv)
{
    return gsv && gsv->tag == GSV_TAG && gsv->stamp == UTL_instanceStamp();
}


int32_t IO_getpid(GSV*)
{
    return VOS_getpid();
}
