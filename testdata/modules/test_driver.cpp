// Test drivers built apart from the library, one per TD_ macro. They reach
// the library only through what binding hands them: the attributes of
// their create entry (the context, whose service table they call, and the
// error and yield callbacks) and, for filter modules, the parameter block.
//
//   TD_GENERIC      "TestDrv" driver "testdrv": entries that count, fail,
//                   fault, throw and call back through the service table
//   TD_NO_TABLE     entry point that answers 0 without a table
//   TD_FLT_BOTH     filter module with "TstrTokGet" and "TstrService"
//   TD_FLT_SERVICE  filter module read through "TstrService", with
//                   "TstrInit" and "TstrCapabilities"
//   TD_FLT_NO_NEW   filter module without "TstrNew"
//   TD_FLT_NO_TOKEN filter module with neither token entry
//
// Words of the argument (after the name): a hexadecimal address of a
// TestDriverCounts record, then flags: "failcreate", "byname", "caps=N",
// "failnew".
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "files/utlf.h"
#include "kernel/gsv.h"
#include "streams/tstr_token.h"
#include "testdata/modules/test_driver.h"

// Each variant uses a subset of the entries below.
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-variable"

#define TD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestDriverCounts scratch;
TestDriverCounts* lastCounts = &scratch;

// The counts record at the address a word gives.
TestDriverCounts* countsAt(const char* word)
{
    uintptr_t address = (uintptr_t)std::strtoull(word, nullptr, 16);
    return address != 0 ? reinterpret_cast<TestDriverCounts*>(address) : &scratch;
}


// The counts record named by a text's second word.
TestDriverCounts* countsOf(const char* text)
{
    const char* p = text != nullptr ? std::strchr(text, ' ') : nullptr;
    return p != nullptr ? countsAt(p + 1) : &scratch;
}


bool hasWord(const char* text, const char* word)
{
    return text != nullptr && std::strstr(text, word) != nullptr;
}


// Texts and functions are stored in a word as they are.
template <typename T>
DriverWord W(T v)
{
    DriverWord w;
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
        w.fn = reinterpret_cast<void (*)(void)>(v);
    else if constexpr (std::is_pointer_v<T>)
        w.ptr = v;
    else
        w.value = (uintptr_t)v;
    return w;
}

}  // namespace


#if defined(TD_GENERIC)

namespace {

typedef DriverErrCallback ErrFn;
typedef DriverYieldCallback YieldFn;

struct State {
    TestDriverCounts* counts;
    GSV*              gsv;
    ErrFn             err;
    void*             errArg;
    YieldFn           yield;
    void*             yieldArg;
};

const void* attribute(const void* const* attrs, const char* name)
{
    for (; attrs[0] != nullptr; attrs += 2)
        if (std::strcmp((const char*)attrs[0], name) == 0)
            return attrs[1];
    return nullptr;
}


int32_t driverNew(uintptr_t* appData, int32_t argc, char** argv, const void* const* attrs)
{
    TestDriverCounts* counts = argc > 1 ? countsAt(argv[1]) : &scratch;
    lastCounts = counts;
    counts->create++;
    for (int32_t i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "failcreate") == 0)
            return -5;
    GSV* gsv = (GSV*)attribute(attrs, "GSV");
    State* s = (State*)gsv->utlFuncs->alloc(gsv, sizeof(State));
    if (s == nullptr)
        return -2;
    s->counts = counts;
    s->gsv = gsv;
    s->err = (ErrFn)attribute(attrs, "ERRFUNC");
    s->errArg = (void*)attribute(attrs, "ERRARG");
    s->yield = (YieldFn)attribute(attrs, "YieldFunc");
    s->yieldArg = (void*)attribute(attrs, "YieldArg");
    *(uintptr_t*)attribute(attrs, "DriverInfo") = 0x1234;
    *appData = (uintptr_t)s;
    return 0;
}


int32_t driverFree(void* appData, void*)
{
    State* s = (State*)appData;
    s->counts->destroy++;
    s->gsv->utlFuncs->free(s->gsv, s);
    return 0;
}


int32_t driverUnbind(void*, void*)
{
    lastCounts->unbind++;
    return 0;
}


int32_t count(uintptr_t state, uintptr_t)
{
    State* s = (State*)state;
    return ++s->counts->calls;
}


int32_t fail(uintptr_t, uintptr_t)
{
    return -7;
}


volatile uintptr_t badAddress = 8;

int32_t fault(uintptr_t, uintptr_t)
{
    return *reinterpret_cast<volatile int32_t*>(badAddress);
}


int32_t throwing(uintptr_t, uintptr_t)
{
    throw 17;
}


// Calls back through the service table and both callbacks.
int32_t callback(uintptr_t state, uintptr_t echoWord)
{
    State*          s    = (State*)state;
    TestDriverEcho* echo = (TestDriverEcho*)echoWord;
    const UtlFuncTable* f = s->gsv->utlFuncs;
    char* copy = f->strdup(s->gsv, "hello");
    void* block = f->alloc(s->gsv, 100);
    block = f->realloc(s->gsv, block, 2000);
    echo->allocOk = copy != nullptr && block != nullptr && std::strcmp(copy, "hello") == 0;
    f->free(s->gsv, copy);
    f->free(s->gsv, block);
    StrArg args[2] = {{(uintptr_t)"driver", STR_ARG_TEXT}, {(uintptr_t)42, STR_ARG_INT}};
    StrArgList list = {args, 2};
    f->sprintf(s->gsv, echo->text, (int32_t)sizeof echo->text, "%s %d", &list);
    echo->posted = f->msgPost(s->gsv, 4, -4, &list);
    echo->errFunc = s->err(s->errArg, 16, 99);
    echo->yield = s->yield(s->yieldArg);
    return 0;
}


const DriverWord table[] = {
    W("TestDrv"),
    W("DriverNew"), W(&driverNew),
    W("DriverFree"), W(&driverFree),
    W("DriverUnbind"), W(&driverUnbind),
    W("Count"), W(&count),
    W("Fail"), W(&fail),
    W("Fault"), W(&fault),
    W("Throw"), W(&throwing),
    W("Callback"), W(&callback),
    W(nullptr),
};

}  // namespace

TD_EXPORT int32_t testdrv(const DriverWord** out, void*)
{
    *out = table;
    return 0;
}

#elif defined(TD_NO_TABLE)

TD_EXPORT int32_t notable(const DriverWord**, void*)
{
    return 0;
}

#else   // the filter modules

namespace {

TestDriverCounts* counts(TstrFilterParams* p)
{
    return countsOf(p->command);
}


int16_t tstrNew(TstrFilterParams* p, void*)
{
    if (hasWord(p->command, "failnew"))
        return -3;
    return hasWord(p->command, "byname") ? 1 : 0;
}


int16_t tstrInit(TstrFilterParams* p, void*)
{
    counts(p)->init++;
    return 0;
}


// The next upstream token, or an END token of the module's own.
TstrToken* nextToken(TstrFilterParams* p)
{
    TstrToken* tok = nullptr;
    if (p->callbacks->read(p->host, &tok) != 0 || tok == nullptr) {
        tok = p->callbacks->embedded(p->host);
        tok->type = TSTR_TOK_END;
    }
    return tok;
}


int16_t tstrTokGet(TstrFilterParams* p, TstrToken** out)
{
    counts(p)->tokGet++;
    *out = nextToken(p);
    return 0;
}


int16_t tstrService(TstrFilterParams* p, void*)
{
    counts(p)->service++;
    return p->callbacks->put(p->host, nextToken(p));
}


int16_t tstrTokenFree(TstrFilterParams* p, TstrToken*)
{
    counts(p)->tokenFree++;
    return 0;
}


int16_t tstrFree(TstrFilterParams* p, void*)
{
    counts(p)->free++;
    return 0;
}


int16_t tstrCaps(TstrFilterParams* p, TstrCaps* caps)
{
    counts(p)->caps++;
    const char* at = p->command != nullptr ? std::strstr(p->command, "caps=") : nullptr;
    caps->bits = at != nullptr ? (uint32_t)std::atoi(at + 5) : 3;
    return 0;
}


const DriverWord table[] = {
    W(TSTR_INTERFACE),
#if !defined(TD_FLT_NO_NEW)
    W("TstrNew"), W(&tstrNew),
#endif
#if defined(TD_FLT_BOTH)
    W("TstrTokGet"), W(&tstrTokGet),
#endif
#if defined(TD_FLT_BOTH) || defined(TD_FLT_SERVICE) || defined(TD_FLT_NO_NEW)
    W("TstrService"), W(&tstrService),
#endif
#if defined(TD_FLT_SERVICE)
    W("TstrInit"), W(&tstrInit),
    W("TstrCapabilities"), W(&tstrCaps),
#endif
    W("TstrTokenFree"), W(&tstrTokenFree),
    W("TstrFree"), W(&tstrFree),
    W(nullptr),
};

}  // namespace

TD_EXPORT int32_t TD_ENTRY(const DriverWord** out, void*)
{
    *out = table;
    return 0;
}

#endif
