// The host's road through the library: start-up against an installation,
// the chain of filters from the factory, one document at a time.
#include "tools/host/host.h"

#include <cstdio>
#include <cstring>

#include "kernel/context.h"
#include "kernel/cs_builtin.h"
#include "kernel/heap.h"
#include "kernel/loc_builtin.h"
#include "language/charset_def.h"
#include "kernel/msg.h"
#include "streams/tsrc.h"
#include "streams/tstr.h"


int16_t HOST_chainParse(HostChain* chain, const char* text)
{
    chain->count = 0;
    const char* p = text;
    for (;;) {
        const char* bar = std::strchr(p, '|');
        size_t n = bar != nullptr ? (size_t)(bar - p) : std::strlen(p);
        while (n > 0 && (*p == ' ' || *p == '\t')) {
            p++;
            n--;
        }
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t'))
            n--;
        if (n == 0 || n >= HOST_STAGE_SIZE || chain->count == HOST_MAX_STAGES)
            return TS_FAIL;
        std::memcpy(chain->stage[chain->count], p, n);
        chain->stage[chain->count][n] = 0;
        chain->count++;
        if (bar == nullptr)
            return TS_OK;
        p = bar + 1;
    }
}


// Every message of the library goes to standard error: standard output
// carries the tokens alone.
static int16_t hostMessage(GSV*, uintptr_t, int16_t cls, int16_t number, const char*,
                           const char* text)
{
    if (cls <= MSG_CLASS_WARNING)
        std::fprintf(stderr, "sievehost: message %d (class %d)%s%s\n", number, cls,
                     text != nullptr && *text ? ": " : "", text != nullptr ? text : "");
    return 0;
}


// provisional: the locale-object service does not make locales yet, so
// the host makes the built-in one itself, on its registered set.
static int16_t hostLocale(HostLibrary* lib, const char* setName)
{
    GSV* gsv = lib->gsv;
    const char* name = std::strcmp(setName, "8859") == 0 ? "swedish" : "english";
    if (CS_builtinNew(gsv, setName, &lib->set, nullptr) != TS_OK)
        return TS_FAIL;
    if (CS_register(gsv, lib->set) != TS_OK) {
        lib->set = nullptr;
        return TS_FAIL;
    }
    if (LOC_builtinNew(gsv, name, &lib->locale, nullptr) != TS_OK)
        return TS_FAIL;
    gsv->locale = lib->locale;
    return TS_OK;
}


int16_t HOST_libraryStart(HostLibrary* lib, const char* installDir, const char* setName)
{
    std::memset(lib, 0, sizeof *lib);
    UtlInitParams params;
    std::memset(&params, 0, sizeof params);
    params.skipPrefArgs = 1;
    params.debugFlags = GSV_QUIET;
    params.msgHandler = hostMessage;
    params.installDir = installDir;
    char* argv[] = {const_cast<char*>("sievehost"), nullptr};
    char** av = argv;
    int argc = 1;
    int16_t st = UTL_init(&lib->gsv, &argc, &av, 0, &params);
    if (st == TS_OK)
        st = hostLocale(lib, setName);
    if (st != TS_OK)
        HOST_libraryEnd(lib);
    return st;
}


void HOST_libraryEnd(HostLibrary* lib)
{
    GSV* gsv = lib->gsv;
    if (gsv == nullptr)
        return;
    // Idle filters hold on to the locale's set: they go first.
    TstrFltIdleCloseAll(gsv, nullptr);
    if (lib->locale != nullptr) {
        if (gsv->locale == lib->locale)
            gsv->locale = nullptr;
        HEAP_destroy(gsv, lib->locale->heap);
    }
    if (lib->set != nullptr)
        CS_unregister(gsv, lib->set);
    UTL_term(gsv, 0);
    std::memset(lib, 0, sizeof *lib);
}


// The stages from the source on; on a failure the ones made are closed
// with the source.
static int16_t hostConnect(GSV* gsv, const HostChain* chain, Tstr* source, Tstr** last)
{
    Tstr* up = source;
    for (int32_t i = 0; i < chain->count; i++) {
        TstrFilter* f = nullptr;
        if (TstrFltNew(gsv, &f, chain->stage[i], nullptr) != TS_OK) {
            TstrClose(up);
            return HOST_DOC_NO_CHAIN;
        }
        TstrSetInput(&f->base, up);
        up = &f->base;
    }
    *last = up;
    return TS_OK;
}


// A token taken from the last stage handed to the token function and given
// back; false when the function failed. The answer is acted on before
// the release, so that the loop keeps nothing of it across the owner's
// call (it was a spill and a reload on every token).
static inline bool hostHand(TstrToken* t, Tstr* last, HostTokenFn fn, void* arg)
{
    if (fn != nullptr && fn(arg, t, t->owner == last) != 0) {
        TstrTokenReleaseInline(t);
        return false;
    }
    TstrTokenReleaseInline(t);
    return true;
}


// The tokens queued in the first block of the last stage's queue, taken
// in one pass up to an END or an empty slot (left queued for the read
// that answers them). The head moves past each token before it is handed
// on, so the queue is as a read token by token leaves it whenever the
// loop stops.
static int16_t hostTakeRun(TstrQueue* q, Tstr* last, HostTokenFn fn, void* arg)
{
    int32_t end = q->tail;
    for (int32_t at = q->head; at < end; at++) {
        TstrToken* t = q->first[at];
        if (t == nullptr || t->type == TSTR_TOK_END)
            return TS_OK;
        TstrQueueAdvance(q);
        if (!hostHand(t, last, fn, arg))
            return HOST_DOC_OUTPUT_FAILED;
    }
    return TS_OK;
}


int16_t HOST_runSource(GSV* gsv, const HostChain* chain, Tstr* source, HostTokenFn fn,
                       void* arg)
{
    Tstr* last = nullptr;
    int16_t st = hostConnect(gsv, chain, source, &last);
    if (st != TS_OK)
        return st;
    TstrRequest req;
    std::memset(&req, 0, sizeof req);
    req.task = gsv;
    st = TstrServiceCall(last, &req);
    // A stream keeps its queue for its life: looked up once.
    TstrQueue* q = last->queue;
    while (st == TS_OK) {
        if (q != nullptr && q->head < q->tail && q->tail <= TSTR_QUEUE_BLOCK) {
            TstrToken* head = q->first[q->head];
            if (head != nullptr && head->type != TSTR_TOK_END) {
                st = hostTakeRun(q, last, fn, arg);
                continue;
            }
        }
        // An empty queue of the default read is filled as that read fills
        // it, and what the fill queued is taken as a run.
        if (q != nullptr && q->head >= q->tail && last->Read == TstrReadDefault) {
            st = last->Fill(last);
            continue;
        }
        TstrToken* t = nullptr;
        if ((st = TstrReadInline(last, &t)) != TS_OK || t == nullptr)
            break;
        if (!hostHand(t, last, fn, arg))
            st = HOST_DOC_OUTPUT_FAILED;
    }
    TstrClose(last);
    return st == TS_END ? (int16_t)TS_OK : st;
}


int16_t HOST_runFile(GSV* gsv, const HostChain* chain, const char* path, HostTokenFn fn,
                     void* arg)
{
    Tstr* src = nullptr;
    if (TSU_fileNew(gsv, &src, path, TSU_FILE_BLOCKS | TSU_FILE_CLOSE, 0, (int32_t)TSU_WHOLE)
        != TS_OK)
        return HOST_DOC_NO_SOURCE;
    return HOST_runSource(gsv, chain, src, fn, arg);
}


int16_t HOST_runBuffer(GSV* gsv, const HostChain* chain, const char* data, size_t size,
                       HostTokenFn fn, void* arg)
{
    Tstr* src = nullptr;
    if (size > UINT32_MAX - 1 || TSU_bufNew(gsv, &src, data, (uint32_t)size, 0) != TS_OK)
        return HOST_DOC_NO_SOURCE;
    return HOST_runSource(gsv, chain, src, fn, arg);
}
