// Driver binding.
//
// A spec text names a library and an entry; the library is a linked-in
// table or a shared library, the entry yields the DriverTable. A bound
// Driver is shared by every caller that binds the same spec text for the
// same interface and entry names, so its create entry runs once and its
// destroy entry when the last user unbinds. Every call into a driver's
// code passes through drvrCall, which notes on the calling thread whether
// the call released the context's task gate, so that the error callback
// takes back only a gate that was given up on its behalf.
//
// Shared libraries load only from the installation's library directories
// ("_nti40/dll", "lib" and "bin" under the install directory) or from a
// directory the application trusts, after the path is resolved; a bare
// name is never handed to the system's own search.
#include "files/driver.h"

#include <cstring>

#include "files/fname.h"
#include "files/io.h"
#include "kernel/args.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/printf.h"
#include "kernel/task.h"
#include "kernel/version.h"
#include "kernel/vos.h"

namespace {

const char kHeapName[] = "DRVR";
const char kSuffix[] = ".so";
const char kForeignSuffix[] = ".dll";
const char kWantSep = '\n';

// The library kinds, tried in this order as case-blind prefixes.
struct LibKind {
    const char* word;
    int32_t     kind;
};

const LibKind kLibKinds[] = {
    {"LINK", DRVR_KIND_LINK},
    {"DLL", DRVR_KIND_DLL},
    {"ALINK", DRVR_KIND_ALINK},
};

// The directories below the platform directory that hold libraries.
const char* const kLibDirs[] = {"dll", "lib", "bin"};

// Driver-reported errors: type, message class, message number.
struct ErrorClass {
    // Unsigned so that 32768 fits; it reaches DRVR_errFunc as the int16_t -32768 and is cast back
    // before the comparison.
    uint16_t type;
    int16_t  cls;
    int16_t  number;
};

const ErrorClass kErrorClasses[] = {
    {1, MSG_CLASS_FATAL, DRVR_MSG_ERROR},
    {4, MSG_CLASS_WARNING, DRVR_MSG_ERROR},
    {8, 4, DRVR_MSG_REPORTED},
    {16, 5, DRVR_MSG_REPORTED},
    {32, 6, DRVR_MSG_REPORTED},
    {64, MSG_CLASS_DEBUG, DRVR_MSG_ERROR},
    {4096, 8, DRVR_MSG_REPORTED},
    {8192, 8, DRVR_MSG_REPORTED},
    {32768, 8, DRVR_MSG_REPORTED},
    {16384, 9, DRVR_MSG_REPORTED},
};

// A threaded call into driver code in progress on this thread. Calls
// made while the context is not threaded push none: nothing they do can
// have given a task gate up.
struct CallFrame {
    // Frames live on the stack of drvrRun and form a chain, because driver code may call back in
    // and start another driver call on the same thread.
    CallFrame* prev;
    bool       released;    // the call gave up the context's task gate
};

thread_local CallFrame* callFrames = nullptr;

}  // namespace


// ---------------------------------------------------------------------
// The registry and its heap.

static DriverRegistry* drvrRegistry(GSV* gsv, bool make)
{
    if (gsv == nullptr)
        return nullptr;
    // Callers that only look something up pass make as false, so that a lookup never builds a
    // registry.
    if (gsv->drivers == nullptr && make && DRVR_init(gsv) != TS_OK)
        return nullptr;
    return gsv->drivers;
}


static HEAP* drvrHeap(GSV* gsv)
{
    return gsv->drivers->heap;
}


// NULL in gives NULL out, so a caller that must notice lack of memory has to know that its text
// was not NULL.
static char* drvrStrdup(GSV* gsv, const char* text)
{
    return text != nullptr ? HEAP_strdup(gsv, drvrHeap(gsv), text, 0) : nullptr;
}


static void drvrFreeText(GSV* gsv, char* text)
{
    if (text != nullptr)
        HEAP_free(gsv, drvrHeap(gsv), text);
}


// Always answers TS_FAIL, so a caller can post and return in one statement.
static int16_t drvrNoMemory(GSV* gsv)
{
    MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_NO_MEMORY);
    return TS_FAIL;
}


// May be called repeatedly; drvrRegistry calls it on first need. After a failure gsv->drivers is
// still NULL, so a later call tries again from the start.
int16_t DRVR_init(GSV* gsv)
{
    if (gsv == nullptr)
        return TS_FAIL;
    if (gsv->drivers != nullptr)
        return TS_OK;
    // Instances are opened and closed from whichever thread uses them.
    HEAP* heap = HEAP_create(gsv, 0, 0, kHeapName);
    if (heap != nullptr && HEAP_set_thread_safe(gsv, heap, 1) != TS_OK) {
        HEAP_destroy(gsv, heap);
        heap = nullptr;
    }
    if (heap == nullptr)
        return drvrNoMemory(gsv);
    DriverRegistry* reg = (DriverRegistry*)HEAP_alloc(gsv, gsv->heap0, sizeof(DriverRegistry), 0);
    if (reg == nullptr) {
        HEAP_destroy(gsv, heap);
        return drvrNoMemory(gsv);
    }
    // Zeroing makes the driver, kept, library, link and trusted lists empty.
    std::memset(reg, 0, sizeof *reg);
    reg->heap = heap;
    // Published last, so the context never points at a registry without its heap.
    gsv->drivers = reg;
    return TS_OK;
}


// ---------------------------------------------------------------------
// Calls into driver code.

// Threaded driver calls run under the task gate once it is set up; the
// call gate applies the same test.
static bool drvrThreaded(GSV* gsv)
{
    return gsv != nullptr && (gsv->multithreading & GSV_MT_GATED) != 0
        && gsv->taskGate.kind == SEMA_KIND_SEMA;
}


// A packed call through the gate; when threaded, the frame that tells the
// callbacks whether it gave the task gate up kept around it.
static inline int16_t drvrRun(GSV* gsv, DriverCall* call, DriverInstance* instance)
{
    if (!drvrThreaded(gsv))
        return DRVR_callGateRun(gsv, call, instance);
    // The call gives the gate up unless its mode says ENTRY_KEEP_GATE, and the frame records this
    // before the driver runs, since its callbacks read it. A nested call puts its own frame in
    // front, so the newest frame describes the innermost call.
    CallFrame frame = {callFrames, !(call->mode & ENTRY_KEEP_GATE)};
    callFrames = &frame;
    int16_t status = DRVR_callGateRun(gsv, call, instance);
    // The frame is about to leave the stack; without this step callFrames would point at dead
    // memory.
    callFrames = frame.prev;
    return status;
}


// Arguments travel as machine words with shortArg beside them. Without an invoker the gate has
// only argSize to go by; with one, the invoker casts the entry and the words back to their real
// types.
static int16_t drvrCall(GSV* gsv, int16_t argSize, DriverEntryFn entry, uintptr_t a1,
                        uintptr_t a2, uintptr_t a3, uintptr_t a4, int16_t shortArg, uint8_t mode,
                        DriverInstance* instance, DriverInvoker invoke = nullptr)
{
    DriverCall call = {entry, invoke, {a1, a2, a3, a4}, argSize, shortArg, mode, 0, nullptr};
    return drvrRun(gsv, &call, instance);
}


// The generic entries and the library's entry point, each called through
// its own type.
static int32_t invokeNew(DriverEntryFn entry, const uintptr_t* a)
{
    // Calling a function through a pointer of another type is undefined in C++, so the entry is
    // cast back to its real type here and each word to the type of its parameter.
    return DRVR_as<DriverNewEntry>(entry)((uintptr_t*)a[0], (int32_t)a[1], (char**)a[2],
                                          (const void* const*)a[3]);
}


static int32_t invokeEnd(DriverEntryFn entry, const uintptr_t* a)
{
    return DRVR_as<DriverEndEntry>(entry)((void*)a[0], (void*)a[1]);
}


static int32_t invokeTable(DriverEntryFn entry, const uintptr_t* a)
{
    return DRVR_as<DriverEntryPoint>(entry)((const DriverTable**)a[0], (void*)a[1]);
}


// A generic entry (create, destroy, unbind).
static int16_t drvrCallGeneric(Driver* d, DriverEntryFn entry, DriverInvoker invoke, uintptr_t a1,
                               uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    // The masked driver flag is used directly as the call mode, so DRVR_KEEP_GATE and
    // ENTRY_KEEP_GATE must be the same bit, within the low eight. No instance exists for these
    // calls, hence the NULL.
    return drvrCall(d->gsv, DRVR_ARGS_4, entry, a1, a2, a3, a4, 0,
                    (uint8_t)(d->flags & DRVR_KEEP_GATE), nullptr, invoke);
}


// ---------------------------------------------------------------------
// Spec texts.

int16_t DRVR_makeSpec(GSV* gsv, const char*, const char* entry, char* out, int32_t size)
{
    // A registered linked-in table wins over a shared library of the same name. For an entry "foo"
    // the result is "LINK:0:foo" or "DLL:foo"; DRVR_libOpen cuts at the first colon and so gets
    // the name "0:foo", which reads as number 0, or "foo".
    DriverLinkEntry* link = nullptr;
    if (DRVR_linkFind(gsv, entry, &link) == TS_OK)
        STR_snprintf(gsv, out, size, "LINK:0:%s", entry);
    else
        STR_snprintf(gsv, out, size, "DLL:%s", entry);
    return TS_OK;
}


// The type and the wanted names, as one text: two binds share a driver
// only when they ask for the same interface and the same entries.
static char* drvrWantKey(GSV* gsv, const char* type, const char* const* wanted, int32_t* count)
{
    // Counts one separator behind the type and behind each name; the final zero is added at the
    // allocation. The separators keep the names "ab", "c" apart from "a", "bc". The order of the
    // names counts too, because callers address entries by their index in wanted.
    size_t  n = std::strlen(type) + 1;
    int32_t k = 0;
    for (; wanted != nullptr && wanted[k] != nullptr; k++)
        n += std::strlen(wanted[k]) + 1;
    *count = k;
    char* key = (char*)HEAP_alloc(gsv, drvrHeap(gsv), (uint32_t)(n + 1), 0);
    if (key == nullptr)
        return nullptr;
    char* p = key;
    size_t t = std::strlen(type);
    std::memcpy(p, type, t);
    p += t;
    *p++ = kWantSep;
    for (int32_t i = 0; i < k; i++) {
        size_t w = std::strlen(wanted[i]);
        std::memcpy(p, wanted[i], w);
        p += w;
        *p++ = kWantSep;
    }
    *p = 0;
    return key;
}


// Both texts are compared byte for byte, so specs that differ only in spacing or letter case give
// separate drivers.
static Driver* drvrFindShared(DriverRegistry* reg, const char* spec, const char* wantKey)
{
    for (Driver* d = reg->drivers; d != nullptr; d = d->next)
        if (std::strcmp(d->shareKey, spec) == 0 && std::strcmp(d->wantKey, wantKey) == 0)
            return d;
    return nullptr;
}


// ---------------------------------------------------------------------
// Releasing a driver.

static void drvrUnlink(Driver** list, Driver* d)
{
    // p points at the link that leads to the record, so the head of the list needs no special
    // case. A driver that is not in the list only has its next cleared.
    for (Driver** p = list; *p != nullptr; p = &(*p)->next)
        if (*p == d) {
            *p = d->next;
            break;
        }
    d->next = nullptr;
}


// Also takes half-built records: they start zeroed, so missing texts are NULL and an unmade gate
// does not have the mutex kind. entryName is not freed because it is no allocation of its own but
// points into a word of the spec, and the entry array is part of the record's block.
static void drvrFreeRecord(GSV* gsv, Driver* d)
{
    drvrFreeText(gsv, d->typeName);
    drvrFreeText(gsv, d->spec);
    drvrFreeText(gsv, d->libSpec);
    drvrFreeText(gsv, d->shareKey);
    drvrFreeText(gsv, d->wantKey);
    if (d->gate.kind == SEMA_KIND_MUTEX)
        SEMA_mutexDestroy(gsv, &d->gate);
    HEAP_free(gsv, drvrHeap(gsv), d);
}


// The end of a driver. The destroy entry runs only for a driver that was
// created; one kept by "Unload" "No" goes to the kept list with its
// library loaded.
static int16_t drvrFree(GSV* gsv, Driver* d)
{
    // Serves DRVR_unbind, DRVR_term and the failure path of DRVR_bind. A failing step is
    // remembered but does not stop the later ones, so the record is released or kept in either
    // case.
    int16_t status = TS_OK;
    if (d->created && d->destroy != nullptr
        && drvrCallGeneric(d, d->destroy, invokeEnd, (uintptr_t)d->appData, 0, 0, 0) != 0)
        status = TS_FAIL;
    // Returns before the unbind entry and the library close. The record stays on the kept list, no
    // longer found by binds, until DRVR_term releases it.
    if (d->created && (d->flags & DRVR_NO_UNLOAD)) {
        d->next = gsv->drivers->kept;
        gsv->drivers->kept = d;
        return status;
    }
    // Must come before the library is closed, since the entry's code lies in that library. Unlike
    // the destroy entry it also runs when creation failed, provided the table had been read.
    if (d->unbind != nullptr
        && drvrCallGeneric(d, d->unbind, invokeEnd, (uintptr_t)d->appData, 0, 0, 0) != 0)
        status = TS_FAIL;
    if (d->lib != nullptr && DRVR_libClose(gsv, d->lib) != TS_OK)
        status = TS_FAIL;
    drvrFreeRecord(gsv, d);
    return status;
}


int16_t DRVR_unbind(GSV* gsv, Driver* driver)
{
    if (driver == nullptr)
        return TS_FAIL;
    if (gsv == nullptr)
        gsv = driver->gsv;
    // Every successful DRVR_bind, shared or new, needs one unbind; only the last goes further.
    if (--driver->refCount > 0)
        return TS_OK;
    // Taken off the list before any driver code runs, so a bind made from the destroy entry cannot
    // find and share the dying driver.
    drvrUnlink(&gsv->drivers->drivers, driver);
    return drvrFree(gsv, driver);
}


// ---------------------------------------------------------------------
// Binding.

static void drvrTakeGeneric(GSV* gsv, Driver* d, const char* name, DriverWord value)
{
    if (std::strcmp(name, "DriverNew") == 0 || std::strcmp(name, "CREATE") == 0) {
        d->create = (DriverEntryFn)value.fn;
    } else if (std::strcmp(name, "DriverFree") == 0 || std::strcmp(name, "DESTROY") == 0) {
        d->destroy = (DriverEntryFn)value.fn;
    } else if (std::strcmp(name, "DriverUnbind") == 0) {
        d->unbind = (DriverEntryFn)value.fn;
    } else if (std::strcmp(name, "Multithreading") == 0) {
        // Old bits go first because the record starts out as serialised. Value 2 makes it
        // free-threaded, 1 serialised; any other value leaves both bits clear, and then DRVR_open
        // lets out one instance at a time.
        d->flags &= (uint16_t)~DRVR_THREAD_MASK;
        if (value.value == 2)
            d->flags |= DRVR_FREE_THREADED;
        else if (value.value == 1)
            d->flags |= DRVR_SERIALISED;
    } else if (std::strcmp(name, "AppData") == 0) {
        // Replaces the default, the context pointer, before the create entry is given the address
        // of this field.
        d->appData = value.value;
    } else if (std::strcmp(name, "Unload") == 0) {
        if (value.text != nullptr && LOC_stricmp(LOC_current(gsv), value.text, "No") == 0)
            d->flags |= DRVR_NO_UNLOAD;
    } else if (std::strcmp(name, "UnlockGate") == 0) {
        if (value.text != nullptr && std::strcmp(value.text, "No") == 0)
            d->flags |= DRVR_KEEP_GATE;
    }
}


// Must name exactly the words drvrTakeGeneric handles. A name found here is not offered to the
// wanted entries, so one listed here but not handled there would be dropped silently.
static bool drvrIsGeneric(const char* name)
{
    static const char* const kGeneric[] = {
        "DriverNew", "CREATE", "DriverFree", "DESTROY", "DriverUnbind",
        "Multithreading", "AppData", "Unload", "UnlockGate",
    };
    for (const char* g : kGeneric)
        if (std::strcmp(name, g) == 0)
            return true;
    return false;
}


// Fills the generic and the wanted entries from the table's pairs.
static void drvrTakeEntries(GSV* gsv, Driver* d, const DriverTable* table,
                            const char* const* wanted)
{
    // Behind the table's head come pairs of name and value, ended by a NULL name; hence steps of
    // two words and the value in w[1].
    for (const DriverWord* w = table + DRVR_TABLE_PAIRS; w->text != nullptr; w += 2) {
        if (drvrIsGeneric(w->text)) {
            drvrTakeGeneric(gsv, d, w->text, w[1]);
            continue;
        }
        // No break on a match: a name wanted twice fills both slots, and a later pair of the same
        // name replaces an earlier one. Wanted names the table lacks keep their zero word, which
        // drvrEntryOf treats as no entry.
        for (int32_t i = 0; i < d->wantCount; i++)
            if (std::strcmp(w->text, wanted[i]) == 0)
                d->entry[i] = w[1];
    }
}


// Word 0 of the spec: the library spec and the entry name.
static int16_t drvrSplitWord0(GSV* gsv, Driver* d, char* word0)
{
    // The last colon separates the entry, so "DLL:net/tcp:open" splits into library spec
    // "DLL:net/tcp" and entry "open". A word without a colon is an entry name alone, and
    // DRVR_makeSpec finds the library for it.
    char* colon = std::strrchr(word0, ':');
    if (colon == nullptr) {
        char spec[DRVR_PATH_SIZE + 8];
        DRVR_makeSpec(gsv, d->typeName, word0, spec, (int32_t)sizeof spec);
        d->libSpec = drvrStrdup(gsv, spec);
        d->entryName = word0;
    } else {
        size_t n = (size_t)(colon - word0);
        d->libSpec = (char*)HEAP_alloc(gsv, drvrHeap(gsv), (uint32_t)(n + 1), 0);
        if (d->libSpec != nullptr) {
            std::memcpy(d->libSpec, word0, n);
            d->libSpec[n] = 0;
        }
        // A pointer into word0, not a copy, so it must not be freed and lives only as long as the
        // text of that word.
        d->entryName = colon + 1;
    }
    return d->libSpec != nullptr ? (int16_t)TS_OK : drvrNoMemory(gsv);
}


// On success the record owns wantKey and drvrFreeRecord frees it; on NULL the caller still does.
// The two text copies may have failed, which DRVR_bind checks.
static Driver* drvrNew(GSV* gsv, const char* spec, char* wantKey, int32_t wantCount)
{
    // The entry array follows the record in the same block, one word for each wanted name, so a
    // single free releases both.
    uint32_t size = (uint32_t)(sizeof(Driver) + (size_t)wantCount * sizeof(DriverWord));
    Driver*  d = (Driver*)HEAP_alloc(gsv, drvrHeap(gsv), size, 0);
    if (d == nullptr)
        return nullptr;
    std::memset(d, 0, size);
    d->refCount = 1;
    d->appData = (uintptr_t)gsv;
    d->gsv = gsv;
    // Holds for tables that have no "Multithreading" pair.
    d->flags = DRVR_SERIALISED;
    d->wantKey = wantKey;
    d->wantCount = wantCount;
    d->entry = (DriverWord*)(d + 1);
    // Two copies of one text: this one is handed to ARGV_split to be cut into words, while
    // shareKey stays whole for drvrFindShared and for messages.
    d->spec = drvrStrdup(gsv, spec);
    d->shareKey = drvrStrdup(gsv, spec);
    return d;
}


// The callbacks as a driver receives them: it knows its driver only as
// the argument that comes with them, so they take it untyped.
static int16_t drvrErrCallback(void* driver, int16_t type, int32_t code)
{
    return DRVR_errFunc(static_cast<Driver*>(driver), type, code);
}


static int32_t drvrYieldCallback(void* driver)
{
    return DRVR_yieldFunc(static_cast<Driver*>(driver));
}


// The create entry: (address of the application data, argc, argv,
// attributes).
static int16_t drvrCreate(Driver* d, int32_t argc, char** argv)
{
    // Going through typed variables lets the compiler check the callbacks' signatures, which the
    // casts to const void* below would hide.
    DriverErrCallback   err   = drvrErrCallback;
    DriverYieldCallback yield = drvrYieldCallback;
    // Name and value pairs, ended by a NULL name. The array lives only during the create call, so
    // a driver has to copy the values it wants to keep; d itself stays valid until the driver is
    // freed.
    const void* attrs[] = {
        "GSV",        d->gsv,
        "ERRFUNC",    (const void*)err,
        "ERRARG",     d,
        "YieldFunc",  (const void*)yield,
        "YieldArg",   d,
        "DriverInfo", &d->info,
        nullptr,      nullptr,
    };
    // The address of appData is passed so that the create entry can store its own value there;
    // destroy and unbind later get that value as their first argument.
    return drvrCallGeneric(d, d->create, invokeNew, (uintptr_t)&d->appData, (uintptr_t)argc,
                           (uintptr_t)argv, (uintptr_t)attrs);
}


// Steps 4 to 10 of a bind on a fresh driver; TS_FAIL after a message.
static int16_t drvrBindNew(GSV* gsv, Driver* d, const char* type, const char* const* wanted)
{
    // One slot more than the split may fill, for the NULL that ends argv.
    char*   argv[DRVR_MAX_WORDS + 1];
    int32_t argc = 0;
    ARGV_split(gsv, d->spec, argv, &argc, DRVR_MAX_WORDS);
    if (argc < 1) {
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_EMPTY_SPEC, d->shareKey);
        return TS_FAIL;
    }
    argv[argc] = nullptr;
    if (drvrSplitWord0(gsv, d, argv[0]) != TS_OK)
        return TS_FAIL;

    // The library is stored in d->lib at once, so a failure further down is cleaned up by drvrFree
    // in DRVR_bind.
    const DriverTable* table = nullptr;
    if (DRVR_libOpen(gsv, d->libSpec, &d->lib, d->entryName, 1) != TS_OK
        || DRVR_libEntry(gsv, d->lib, d->entryName, &table) != TS_OK)
        return TS_FAIL;
    // The interface name must match exactly. The test comes before any entry is taken, so a table
    // of another interface has none of its entries called, not even unbind.
    const char* tableType = table[DRVR_TABLE_TYPE].text;
    if (tableType == nullptr || std::strcmp(tableType, type) != 0) {
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_WRONG_TYPE, type, tableType ? tableType : "");
        return TS_FAIL;
    }
    d->typeName = drvrStrdup(gsv, tableType);
    if (d->typeName == nullptr)
        return drvrNoMemory(gsv);
    // Must come before the gate is made and the create entry runs, because the pairs set the
    // thread bits, the gate flag and the create entry itself.
    drvrTakeEntries(gsv, d, table, wanted);

    // Only a driver with neither thread bit needs the gate that admits one instance at a time.
    if (!(d->flags & DRVR_THREAD_MASK) && SEMA_mutexInit(gsv, &d->gate, 0) != TS_OK)
        return drvrNoMemory(gsv);
    // An answer other than 0 leaves created at 0, so the destroy entry is not run for something
    // that never came into being.
    if (d->create != nullptr && drvrCreate(d, argc, argv) != 0)
        return TS_FAIL;
    // Set for a table without a create entry too, so its destroy entry, if it has one, still runs
    // at the end.
    d->created = 1;
    return TS_OK;
}


int16_t DRVR_bind(GSV* gsv, const char* spec, const char* type, const char* const* wanted,
                  Driver** out)
{
    if (out != nullptr)
        *out = nullptr;
    if (gsv == nullptr || spec == nullptr || type == nullptr || out == nullptr)
        return TS_FAIL;
    DriverRegistry* reg = drvrRegistry(gsv, true);
    if (reg == nullptr)
        return TS_FAIL;

    int32_t wantCount = 0;
    char*   wantKey = drvrWantKey(gsv, type, wanted, &wantCount);
    if (wantKey == nullptr)
        return drvrNoMemory(gsv);
    // A match costs only a count: no library is loaded, no driver code runs, and the caller gets
    // the same pointer as the earlier binder.
    Driver* shared = drvrFindShared(reg, spec, wantKey);
    if (shared != nullptr) {
        drvrFreeText(gsv, wantKey);
        shared->refCount++;
        *out = shared;
        return TS_OK;
    }

    Driver* d = drvrNew(gsv, spec, wantKey, wantCount);
    if (d == nullptr) {
        drvrFreeText(gsv, wantKey);
        return drvrNoMemory(gsv);
    }
    // A failed copy of the spec is treated as a failed bind, so the clean-up below serves both
    // cases.
    int16_t status = d->spec != nullptr && d->shareKey != nullptr ? drvrBindNew(gsv, d, type, wanted)
                                                                  : drvrNoMemory(gsv);
    if (status != TS_OK) {
        // Also frees wantKey, which the record owns by now, and closes a library that was already
        // opened.
        drvrFree(gsv, d);
        return TS_FAIL;
    }
    // Listed only once complete, so a bind made from within the create entry cannot pick up the
    // unfinished driver.
    d->next = reg->drivers;
    reg->drivers = d;
    *out = d;
    return TS_OK;
}


// ---------------------------------------------------------------------
// Instances and calls.

int16_t DRVR_open(Driver* driver, DriverInstance** out, uint8_t wait)
{
    if (out != nullptr)
        *out = nullptr;
    if (driver == nullptr || out == nullptr)
        return TS_FAIL;
    GSV* gsv = driver->gsv;
    // The thread bits decide what an open sets up. With neither bit, the driver's gate is held
    // from open to close; a serialised driver gives each instance a mutex of its own; a
    // free-threaded one has neither.
    bool gated = !(driver->flags & DRVR_THREAD_MASK);
    if (gated) {
        // The gate lets one instance out at a time; a thread that already
        // holds it gets no second one without waiting either.
        if (!wait && driver->opened > 0)
            return TS_FAIL;
        // The gate stays locked when this function returns. DRVR_close unlocks it, once for each
        // successful open.
        int16_t got = wait ? SEMA_mutexLock(gsv, &driver->gate) : SEMA_mutexTryLock(gsv, &driver->gate);
        if (got != TS_OK)
            return TS_FAIL;
    }
    DriverInstance* inst = (DriverInstance*)HEAP_alloc(gsv, drvrHeap(gsv), sizeof(DriverInstance), 0);
    if (inst != nullptr) {
        std::memset(inst, 0, sizeof *inst);
        inst->driver = driver;
        // Gated drivers get an instance mutex as well; only free-threaded ones go without.
        if (!(driver->flags & DRVR_FREE_THREADED) && SEMA_mutexInit(gsv, &inst->mutex, 0) != TS_OK) {
            HEAP_free(gsv, drvrHeap(gsv), inst);
            inst = nullptr;
        }
    }
    if (inst == nullptr) {
        // Without this unlock a failed open would shut everyone else out for good, as there is no
        // instance to close.
        if (gated)
            SEMA_mutexUnlock(gsv, &driver->gate);
        return TS_FAIL;
    }
    if (gated)
        driver->opened++;
    *out = inst;
    return TS_OK;
}


// Must come before the unbind that ends the driver, because the flags, gate and context are all
// read from the driver record.
void DRVR_close(DriverInstance* instance)
{
    if (instance == nullptr)
        return;
    Driver* d = instance->driver;
    GSV*    gsv = d->gsv;
    if (!(d->flags & DRVR_FREE_THREADED) && instance->mutex.kind == SEMA_KIND_MUTEX)
        SEMA_mutexDestroy(gsv, &instance->mutex);
    if (!(d->flags & DRVR_THREAD_MASK)) {
        // Counted down while the gate is still held; after the unlock another thread may already
        // be opening.
        d->opened--;
        SEMA_mutexUnlock(gsv, &d->gate);
    }
    HEAP_free(gsv, drvrHeap(gsv), instance);
}


// The entry of an instance's driver at index, with the mode bits the
// driver adds; NULL when there is none.
static DriverEntryFn drvrEntryOf(DriverInstance* instance, int16_t index, uint8_t* mode)
{
    if (instance == nullptr || instance->driver == nullptr)
        return nullptr;
    Driver* d = instance->driver;
    // The index is the position in the wanted list given to DRVR_bind: after binding with "Read",
    // "Write", index 1 is "Write". An index out of range and a name the table lacked both end
    // here.
    if (index < 0 || index >= d->wantCount || d->entry[index].fn == nullptr)
        return nullptr;
    if (d->flags & DRVR_KEEP_GATE)
        *mode |= ENTRY_KEEP_GATE;
    // Linked-in application tables get this bit just as shared libraries do; only the plain LINK
    // kind goes without.
    if (d->lib != nullptr && d->lib->kind != DRVR_KIND_LINK)
        *mode |= ENTRY_LIB_KIND;
    return (DriverEntryFn)d->entry[index].fn;
}


// A missing entry gives TS_FAIL without a message, and the caller cannot tell this from an entry
// that answered the same value.
static int16_t drvrCallEntry(DriverInstance* instance, int16_t argSize, int16_t index,
                             uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                             int16_t shortArg, uint8_t mode, DriverInvoker invoke)
{
    DriverEntryFn entry = drvrEntryOf(instance, index, &mode);
    if (entry == nullptr)
        return TS_FAIL;
    return drvrCall(instance->driver->gsv, argSize, entry, a1, a2, a3, a4, shortArg, mode,
                    instance, invoke);
}


int16_t DRVR_call(DriverInstance* instance, int16_t argSize, int16_t index, uintptr_t a1,
                  uintptr_t a2, uintptr_t a3, uintptr_t a4, int16_t shortArg, uint8_t mode)
{
    return drvrCallEntry(instance, argSize, index, a1, a2, a3, a4, shortArg, mode, nullptr);
}


// For entries whose signature does not fit the plain word call: the invoker casts the entry to its
// own type. Without one the call is refused.
int16_t DRVR_callInvoke(DriverInstance* instance, DriverInvoker invoke, int16_t index,
                        uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uint8_t mode)
{
    if (invoke == nullptr)
        return TS_FAIL;
    return drvrCallEntry(instance, DRVR_ARGS_4, index, a1, a2, a3, a4, 0, mode, invoke);
}


// Looks the entry up once, so that repeated calls skip the index and flag tests. On failure the
// call is still filled in, with a NULL entry that DRVR_callPrepared refuses. It holds no reference
// to the driver, so it is good only while the driver stays bound.
int16_t DRVR_callPrepare(DriverInstance* instance, DriverInvoker invoke, int16_t index,
                         uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uint8_t mode,
                         DriverCall* call)
{
    DriverEntryFn entry = invoke != nullptr ? drvrEntryOf(instance, index, &mode) : nullptr;
    *call = {entry, invoke, {a1, a2, a3, a4}, DRVR_ARGS_4, 0, mode, 0, nullptr};
    return entry != nullptr ? (int16_t)TS_OK : (int16_t)TS_FAIL;
}


// Reuses the mode worked out when the call was prepared, so the instance must belong to the same
// driver.
int16_t DRVR_callPrepared(DriverInstance* instance, DriverCall* call)
{
    if (instance == nullptr || call->entry == nullptr)
        return TS_FAIL;
    return drvrRun(instance->driver->gsv, call, instance);
}


Driver* DRVR_instanceDriver(DriverInstance* instance)
{
    return instance != nullptr ? instance->driver : nullptr;
}


uint16_t DRVR_flags(Driver* driver)
{
    return driver != nullptr ? driver->flags : 0;
}


// ---------------------------------------------------------------------
// Libraries.

static int32_t drvrKindOf(const char* libSpec)
{
    // Only the start of the spec is compared, so "dll:foo" gives the DLL kind; 0 means no kind
    // fits.
    for (const LibKind& k : kLibKinds)
        if (LOC_strnicmp(nullptr, libSpec, k.word, (int32_t)std::strlen(k.word)) == 0)
            return k.kind;
    return 0;
}


static void drvrUnlinkLib(DriverRegistry* reg, DriverLib* lib)
{
    for (DriverLib** p = &reg->libs; *p != nullptr; p = &(*p)->next)
        if (*p == lib) {
            *p = lib->next;
            break;
        }
}


// Library records and their names come from the context's heap0, not from the registry's heap, and
// must go back there.
static void drvrFreeLib(GSV* gsv, DriverLib* lib)
{
    HEAP_free(gsv, gsv->heap0, lib->name);
    HEAP_free(gsv, gsv->heap0, lib);
}


// Loads the DLL of a library record; TS_FAIL after the loader's messages.
static int16_t drvrLoadDll(GSV* gsv, DriverLib* lib, const char* entry, uint8_t report)
{
    char path[DRVR_PATH_SIZE];
    DRVR_libPath(gsv, lib->name, kSuffix, path);
    // An empty path means the name was too long or could not be turned into a native one.
    // DRVR_dlopen posts its own messages, so its failure adds none here.
    if (path[0] == 0) {
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LOAD, lib->name);
        return TS_FAIL;
    }
    if (DRVR_dlopen(gsv, path, nullptr, &lib->module, nullptr) != TS_OK)
        return TS_FAIL;
    if (report)
        MSG_post(gsv, MSG_CLASS_ANNOUNCE, DRVR_MSG_INSTALL_DLL, entry, path);
    return TS_OK;
}


// A linked-in library: its number must read as 0.
static int16_t drvrOpenLinked(GSV* gsv, DriverLib* lib, const char* entry, uint8_t report)
{
    int32_t number = STR_atoi(lib->name);
    if (number != 0) {
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LINK_NUMBER, number);
        return TS_FAIL;
    }
    // A missing table is no failure here; DRVR_libEntry reports it when the table is asked for. A
    // table registered with appFlag changes the kind to ALINK, which later adds ENTRY_LIB_KIND to
    // calls.
    DriverLinkEntry* link = nullptr;
    if (DRVR_linkFind(gsv, entry, &link) == TS_OK && link->appFlag) {
        lib->kind = DRVR_KIND_ALINK;
        if (report)
            MSG_post(gsv, MSG_CLASS_ANNOUNCE, DRVR_MSG_INSTALL_APP, entry);
    } else if (report) {
        MSG_post(gsv, MSG_CLASS_ANNOUNCE, DRVR_MSG_INSTALL_LINK, entry);
    }
    return TS_OK;
}


int16_t DRVR_libOpen(GSV* gsv, const char* libSpec, DriverLib** out, const char* entry,
                     uint8_t report)
{
    if (out != nullptr)
        *out = nullptr;
    DriverRegistry* reg = drvrRegistry(gsv, true);
    if (reg == nullptr || libSpec == nullptr || out == nullptr)
        return TS_FAIL;
    if (entry == nullptr)
        entry = "";
    // The first colon ends the kind and all behind it is the name, so "LINK:0:foo" gives the name
    // "0:foo". This differs from the spec's first word, which is split at its last colon.
    const char* colon = std::strchr(libSpec, ':');
    if (colon == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_NO_COLON, libSpec);
        return TS_FAIL;
    }
    int32_t kind = drvrKindOf(libSpec);
    if (kind == 0) {
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_BAD_KIND, libSpec);
        return TS_FAIL;
    }
    // Each call makes its own record with one reference; records are not shared, even for the same
    // library.
    DriverLib* lib = (DriverLib*)HEAP_alloc(gsv, gsv->heap0, sizeof(DriverLib), 0);
    if (lib == nullptr)
        return drvrNoMemory(gsv);
    std::memset(lib, 0, sizeof *lib);
    lib->kind = kind;
    lib->refCount = 1;
    lib->name = HEAP_strdup(gsv, gsv->heap0, colon + 1, 0);
    if (lib->name == nullptr) {
        HEAP_free(gsv, gsv->heap0, lib);
        return drvrNoMemory(gsv);
    }
    int16_t status = kind == DRVR_KIND_DLL ? drvrLoadDll(gsv, lib, entry, report)
                                           : drvrOpenLinked(gsv, lib, entry, report);
    if (status != TS_OK) {
        // The record is not in the list and has no module yet, so it is freed directly and not
        // through DRVR_libClose.
        drvrFreeLib(gsv, lib);
        return TS_FAIL;
    }
    lib->next = reg->libs;
    reg->libs = lib;
    *out = lib;
    return TS_OK;
}


// The shared library's entry point, called through the gate.
static int16_t drvrDllTable(GSV* gsv, DriverLib* lib, const char* entry, const DriverTable** out)
{
    void* address = nullptr;
    if (DRVR_dlsym(gsv, lib->module, entry, &address, 1) != TS_OK)
        return TS_FAIL;
    const DriverTable* table = nullptr;
    // The entry point writes its table pointer through the address passed as first argument. The
    // task gate is not kept for this call: the "UnlockGate" setting stands in the very table being
    // fetched, so it cannot be known yet.
    int16_t status = drvrCall(gsv, DRVR_ARGS_2, (DriverEntryFn)address, (uintptr_t)&table, 0, 0, 0,
                              0, ENTRY_LIB_KIND, nullptr, invokeTable);
    if (status != 0) {
        char number[16];
        STR_snprintf(gsv, number, (int32_t)sizeof number, "%d", (int32_t)status);
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LOOKUP_OS, entry, number);
        return TS_FAIL;
    }
    // An entry point that answers 0 without a table has none to give.
    if (table == nullptr || table[DRVR_TABLE_TYPE].text == nullptr)
        return TS_FAIL;
    *out = table;
    return TS_OK;
}


// For a DLL the table belongs to the library and is valid only while that stays open; for a
// linked-in one it is the registry's copy. A failure posts the no-entry message after any more
// specific one.
int16_t DRVR_libEntry(GSV* gsv, DriverLib* lib, const char* entry, const DriverTable** out)
{
    if (out != nullptr)
        *out = nullptr;
    if (gsv == nullptr || lib == nullptr || out == nullptr)
        return TS_FAIL;
    if (entry == nullptr)
        entry = "";
    int16_t status = TS_FAIL;
    if (lib->kind == DRVR_KIND_DLL) {
        status = drvrDllTable(gsv, lib, entry, out);
    } else {
        DriverLinkEntry* link = nullptr;
        if (DRVR_linkFind(gsv, entry, &link) == TS_OK) {
            *out = link->table;
            status = TS_OK;
        }
    }
    if (status != TS_OK)
        MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_NO_ENTRY, entry);
    return status;
}


int16_t DRVR_libClose(GSV* gsv, DriverLib* lib)
{
    if (gsv == nullptr || lib == nullptr)
        return TS_FAIL;
    if (--lib->refCount > 0)
        return TS_OK;
    drvrUnlinkLib(gsv->drivers, lib);
    int16_t status = TS_OK;
    // Linked-in libraries have no module, so for them closing only frees the record.
    if (lib->module != nullptr)
        status = DRVR_dlclose(gsv, lib->module);
    drvrFreeLib(gsv, lib);
    return status;
}


// The library's own form of a name: '/' separators, the platform's
// suffix when the name has no extension, and ".dll" read as it.
static bool drvrLibName(GSV* gsv, const char* name, const char* suffix, char* out, int32_t size)
{
    // A text that reaches the last places of the buffer counts as too long, so a cut-off name is
    // refused and never looked up as a different file.
    int32_t n = STR_snprintf(gsv, out, size, "%s", name);
    if (n < 0 || n >= size - 1)
        return false;
    for (char* p = out; *p; p++)
        if (*p == '\\')
            *p = '/';
    if (suffix == nullptr || suffix[0] == 0)
        return true;
    // Only the last part of the path is searched for a dot. With suffix ".so", "net\tcp.dll"
    // becomes "net/tcp.so", "a.b/tcp" becomes "a.b/tcp.so", and "tcp.so" or "tcp.1" stays as it
    // is.
    const char* base = std::strrchr(out, '/');
    base = base != nullptr ? base + 1 : out;
    char* dot = std::strrchr((char*)base, '.');
    if (dot != nullptr && LOC_stricmp(nullptr, dot, kForeignSuffix) == 0)
        *dot = 0;
    else if (dot != nullptr)
        return true;
    // Checked before strcat, which knows no buffer size.
    if ((int32_t)(std::strlen(out) + std::strlen(suffix)) >= size - 1)
        return false;
    std::strcat(out, suffix);
    return true;
}


void DRVR_libPath(GSV* gsv, const char* name, const char* suffix, char* out)
{
    out[0] = 0;
    if (name == nullptr)
        return;
    char lib[DRVR_PATH_SIZE];
    if (!drvrLibName(gsv, name, suffix, lib, (int32_t)sizeof lib))
        return;
    // When no library directory holds the file, the name itself is passed on, and DRVR_dlopen
    // decides whether the place it resolves to is allowed.
    const char* found = lib;
    char candidate[DRVR_PATH_SIZE * 2];
    const char* install = IO_installdir(gsv);
    // Absolute names are taken as given. Others are tried in "dll", "lib" and "bin" in that order,
    // and the first existing file wins.
    if (lib[0] != '/' && install != nullptr) {
        for (const char* dir : kLibDirs) {
            int32_t n = STR_snprintf(gsv, candidate, (int32_t)sizeof candidate, "%s/%s/%s/%s",
                                     install, TS_PLATFORM_DIR, dir, lib);
            // The caller's buffer has DRVR_PATH_SIZE bytes, so a longer candidate could not be
            // handed out.
            if (n <= 0 || n >= DRVR_PATH_SIZE)
                continue;
            IO_normpath(gsv, candidate);
            if (IO_exist(gsv, candidate)) {
                found = candidate;
                break;
            }
        }
    }
    if (FNAME_native(gsv, found, out) == nullptr)
        out[0] = 0;
}


// ---------------------------------------------------------------------
// The platform loader.

int16_t DRVR_dlok(void)
{
    return 1;
}


const char* DRVR_dlsuffix(GSV*)
{
    return kSuffix;
}


int16_t DRVR_trustDir(GSV* gsv, const char* dir)
{
    DriverRegistry* reg = drvrRegistry(gsv, true);
    if (reg == nullptr || dir == nullptr)
        return TS_FAIL;
    char real[DRVR_PATH_SIZE * 4];
    // The path is resolved once, now, so the stored text can be compared with the resolved paths
    // in drvrTrusted. One byte is held back for the "/" added below.
    if (VOS_realpath(dir, real, (int32_t)sizeof real - 1) == nullptr || !IO_isdir(gsv, real))
        return TS_FAIL;
    std::strcat(real, "/");
    DriverTrustedDir* t = (DriverTrustedDir*)HEAP_alloc(gsv, drvrHeap(gsv), sizeof *t, 0);
    if (t == nullptr)
        return drvrNoMemory(gsv);
    // The entry and its path stay in the registry's heap and go when DRVR_term destroys that heap.
    t->path = drvrStrdup(gsv, real);
    if (t->path == nullptr) {
        HEAP_free(gsv, drvrHeap(gsv), t);
        return drvrNoMemory(gsv);
    }
    t->next = reg->trusted;
    reg->trusted = t;
    return TS_OK;
}


// dir must end in "/". Then "/opt/lib/" covers "/opt/lib/x.so" and "/opt/lib/sub/x.so", but
// neither "/opt/lib2/x.so" nor the directory itself.
static bool drvrUnder(const char* path, const char* dir)
{
    size_t n = std::strlen(dir);
    return n > 0 && std::strncmp(path, dir, n) == 0 && path[n] != 0;
}


// A resolved path lies in one of the installation's library directories
// or in a directory the application trusts.
static bool drvrTrusted(GSV* gsv, const char* real)
{
    const char* install = IO_installdir(gsv);
    if (install != nullptr) {
        for (const char* dir : kLibDirs) {
            char given[DRVR_PATH_SIZE * 2];
            char root[DRVR_PATH_SIZE * 4];
            STR_snprintf(gsv, given, (int32_t)sizeof given, "%s/%s/%s", install, TS_PLATFORM_DIR, dir);
            // The library directory is resolved like the file was; if the installation is reached
            // through a symbolic link, the unresolved text would match nothing. A directory that
            // does not exist is skipped.
            if (VOS_realpath(given, root, (int32_t)sizeof root - 1) == nullptr)
                continue;
            std::strcat(root, "/");
            if (drvrUnder(real, root))
                return true;
        }
    }
    DriverRegistry* reg = drvrRegistry(gsv, false);
    for (DriverTrustedDir* t = reg != nullptr ? reg->trusted : nullptr; t != nullptr; t = t->next)
        if (drvrUnder(real, t->path))
            return true;
    return false;
}


// Posts the reason first and then the file as the caller named it, not in its resolved form.
static int16_t drvrLoadFailed(GSV* gsv, const char* file, const char* why)
{
    MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LOAD_OS, "dlopen", "", why != nullptr ? why : "");
    MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LOAD, file);
    return TS_FAIL;
}


int16_t DRVR_dlopen(GSV* gsv, const char* file, const DrvrSymbol* symbols, void** out, void* base)
{
    if (out != nullptr)
        *out = nullptr;
    if (gsv == nullptr || file == nullptr || out == nullptr)
        return TS_FAIL;
    char real[DRVR_PATH_SIZE * 4];
    // Symbolic links are followed before the test, so a link inside a library directory is judged
    // by its target. The same resolved text is tested and then opened.
    if (VOS_realpath(file, real, (int32_t)sizeof real) == nullptr)
        return drvrLoadFailed(gsv, file, "no such file");
    if (!drvrTrusted(gsv, real))
        return drvrLoadFailed(gsv, file, "not in a library directory of the installation");
    void* module = VOS_dlopen(real);
    if (module == nullptr)
        return drvrLoadFailed(gsv, file, VOS_dlerror());
    // Each symbol's address is stored offset bytes into base; the list ends at a NULL name and may
    // itself be NULL, and then base is not touched. If a symbol is missing, the module is closed
    // and earlier slots keep stale addresses, so base may be used only after TS_OK.
    for (const DrvrSymbol* s = symbols; s != nullptr && s->name != nullptr; s++) {
        void* address = nullptr;
        if (DRVR_dlsym(gsv, module, s->name, &address, 1) != TS_OK) {
            VOS_dlclose(module);
            MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LOAD, file);
            return TS_FAIL;
        }
        // Copied as bytes because the slots have function pointer types of their own.
        std::memcpy((char*)base + s->offset, &address, sizeof address);
    }
    *out = module;
    return TS_OK;
}


int16_t DRVR_dlsym(GSV* gsv, void* module, const char* name, void** out, uint8_t report)
{
    if (out != nullptr)
        *out = nullptr;
    // A NULL module or name takes the same path as a symbol that is not there. Callers that are
    // only probing pass report as 0 to stay silent.
    void* address = module != nullptr && name != nullptr ? VOS_dlsym(module, name) : nullptr;
    if (address == nullptr) {
        if (report) {
            MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LOOKUP_OS, "dlsym", (int32_t)PORT_errno());
            MSG_post(gsv, MSG_CLASS_ERROR, DRVR_MSG_LOOKUP, name != nullptr ? name : "");
        }
        return TS_FAIL;
    }
    if (out != nullptr)
        *out = address;
    return TS_OK;
}


int16_t DRVR_dlclose(GSV*, void* module)
{
    if (module != nullptr)
        VOS_dlclose(module);
    return TS_OK;
}


// ---------------------------------------------------------------------
// Linked-in tables.

int16_t DRVR_linkFind(GSV* gsv, const char* name, DriverLinkEntry** out)
{
    if (out != nullptr)
        *out = nullptr;
    DriverRegistry* reg = drvrRegistry(gsv, false);
    if (reg == nullptr || name == nullptr || out == nullptr)
        return TS_FAIL;
    // Names are compared with letter case. At most one entry can match, since DRVR_linkRegister
    // refuses a second one of the same name.
    for (DriverLinkEntry* e = reg->links; e != nullptr; e = e->next)
        if (std::strcmp(e->name, name) == 0) {
            *out = e;
            return TS_OK;
        }
    return TS_FAIL;
}


// Copies the text with its final zero and moves *at behind it. There is no check for room:
// drvrLinkCopy must have counted every text it packs. NULL takes no space.
static char* drvrPack(char** at, const char* text)
{
    if (text == nullptr)
        return nullptr;
    char*  p = *at;
    size_t n = std::strlen(text) + 1;
    std::memcpy(p, text, n);
    *at += n;
    return p;
}


// The record, the table copy and every text in one block.
static DriverLinkEntry* drvrLinkCopy(GSV* gsv, const DrvrLinkRecord* record)
{
    const DriverTable* table = record->table;
    const char* type = table[DRVR_TABLE_TYPE].text;
    int32_t pairs = 0;
    size_t  texts = std::strlen(record->name) + 1 + (type != nullptr ? std::strlen(type) + 1 : 0);
    for (const DriverWord* w = table + DRVR_TABLE_PAIRS; w->text != nullptr; w += 2, pairs++)
        texts += std::strlen(w->text) + 1;
    // The table's head, two words for each pair and one closing word; three pairs need
    // DRVR_TABLE_PAIRS + 7 words.
    size_t words = (size_t)(DRVR_TABLE_PAIRS + 2 * pairs + 1);
    size_t size = sizeof(DriverLinkEntry) + words * sizeof(DriverWord) + texts;
    DriverLinkEntry* e = (DriverLinkEntry*)HEAP_alloc(gsv, drvrHeap(gsv), (uint32_t)size, 0);
    if (e == nullptr)
        return nullptr;
    e->table = (DriverWord*)(e + 1);
    // The texts come last because characters need no alignment, while the table words do.
    char* at = (char*)(e->table + words);
    e->name = drvrPack(&at, record->name);
    e->appFlag = record->appFlag;
    e->table[DRVR_TABLE_TYPE].text = drvrPack(&at, type);
    for (int32_t i = 0; i < pairs; i++) {
        const DriverWord* w = table + DRVR_TABLE_PAIRS + 2 * i;
        e->table[DRVR_TABLE_PAIRS + 2 * i].text = drvrPack(&at, w->text);
        // Values are copied as plain words. A value that is a text or a function still points to
        // the registering code's data, which must outlive the registry, whereas the record, its
        // table and the names may go away.
        e->table[DRVR_TABLE_PAIRS + 2 * i + 1] = w[1];
    }
    e->table[words - 1].text = nullptr;
    return e;
}


int16_t DRVR_linkRegister(GSV* gsv, const DrvrLinkRecord* record)
{
    DriverRegistry* reg = drvrRegistry(gsv, true);
    if (reg == nullptr || record == nullptr || record->name == nullptr || record->table == nullptr)
        return TS_FAIL;
    DriverLinkEntry* old = nullptr;
    // The first registration stays in force. The duplicate gets a warning and TS_NOTFOUND, which
    // sets it apart from a real failure.
    if (DRVR_linkFind(gsv, record->name, &old) == TS_OK) {
        const char* type = old->table[DRVR_TABLE_TYPE].text;
        MSG_post(gsv, MSG_CLASS_WARNING, DRVR_MSG_DUPLICATE, type != nullptr ? type : "", old->name);
        return TS_NOTFOUND;
    }
    DriverLinkEntry* e = drvrLinkCopy(gsv, record);
    if (e == nullptr)
        return drvrNoMemory(gsv);
    e->next = reg->links;
    reg->links = e;
    return TS_OK;
}


// Stops at the first record that is not taken, a duplicate included; the records before it stay
// registered.
int16_t DRVR_linkRegisterList(GSV* gsv, const DrvrLinkRecord* records, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (DRVR_linkRegister(gsv, &records[i]) != TS_OK)
            return TS_FAIL;
    return TS_OK;
}


// ---------------------------------------------------------------------
// Callbacks for drivers.

static int16_t drvrPostReported(Driver* d, int16_t type, int32_t code)
{
    int16_t cls = MSG_CLASS_ERROR;
    int16_t number = DRVR_MSG_ERROR;
    // The whole value is compared, not single bits: type 5 is not read as 1 and 4 together, but
    // matches no row and goes out as an ordinary error.
    for (const ErrorClass& e : kErrorClasses)
        if (e.type == (uint16_t)type) {
            cls = e.cls;
            number = e.number;
            break;
        }
    return MSG_post(d->gsv, cls, number, code, d->typeName ? d->typeName : "",
                    d->entryName ? d->entryName : "");
}


int16_t DRVR_gateReleased(GSV* gsv)
{
    // Only the newest frame counts. If an outer call gave the gate up but the inner one kept it,
    // the answer is 0.
    return callFrames != nullptr && callFrames->released && drvrThreaded(gsv) ? 1 : 0;
}


int16_t DRVR_errFunc(Driver* driver, int16_t type, int32_t code)
{
    if (driver == nullptr || driver->gsv == nullptr)
        return TS_OK;
    GSV* gsv = driver->gsv;
    // Only a gate that the call in progress on this thread gave up is
    // taken back: a driver reporting from outside such a call, or from a
    // call that kept the gate, already holds it (or never had it).
    bool take = DRVR_gateReleased(gsv) && !(driver->flags & DRVR_KEEP_GATE);
    Task*    task = nullptr;
    uint16_t taskFlags = 0;
    if (take) {
        // The gate is taken before the task is looked at or a message posted, as both work on the
        // context's state.
        SEMA_wait(gsv, &gsv->taskGate);
        task = TASK_current(gsv);
        if (task != nullptr) {
            taskFlags = task->flags;
            task->flags |= TASK_IN_QUEUES;
        }
    }
    drvrPostReported(driver, type, code);
    if (take) {
        // The flags are put back while the gate is still held. The driver then goes on without the
        // gate, just as it was when it called in.
        if (task != nullptr)
            task->flags = taskFlags;
        SEMA_post(gsv, &gsv->taskGate);
    }
    return TS_OK;
}


int32_t DRVR_yieldFunc(Driver* driver)
{
    if (driver == nullptr)
        return TS_FAIL;
    return TASK_wait(driver->gsv, 0, 0, 0, nullptr);
}


// ---------------------------------------------------------------------
// Shut-down.

void DRVR_term(GSV* gsv, void*)
{
    DriverRegistry* reg = drvrRegistry(gsv, false);
    if (reg == nullptr)
        return;
    while (reg->drivers != nullptr) {
        Driver* d = reg->drivers;
        // Taken off the list first, because drvrFree may reuse next to put the driver on the kept
        // list. Drivers that still have users are ended too.
        reg->drivers = d->next;
        d->refCount = 0;
        drvrFree(gsv, d);
    }
    // Kept drivers keep their libraries loaded for the life of the process.
    while (reg->kept != nullptr) {
        Driver* d = reg->kept;
        reg->kept = d->next;
        // Only the library record is freed; its module is deliberately not closed, so kept code
        // stays loaded. This must come before the loop over the libraries below, which would close
        // it.
        if (d->lib != nullptr && --d->lib->refCount <= 0) {
            drvrUnlinkLib(reg, d->lib);
            drvrFreeLib(gsv, d->lib);
        }
        drvrFreeRecord(gsv, d);
    }
    while (reg->libs != nullptr) {
        DriverLib* lib = reg->libs;
        // Forces the count so that one DRVR_libClose is enough, whoever still holds the library.
        // That call also takes it off the list, which moves the loop on.
        lib->refCount = 1;
        DRVR_libClose(gsv, lib);
    }
    // Read before the registry is freed, since the record holds the only pointer to the heap.
    // Destroying the heap also releases the linked-in tables and the trusted directories, which
    // are not freed one by one.
    HEAP* heap = reg->heap;
    gsv->drivers = nullptr;
    HEAP_free(gsv, gsv->heap0, reg);
    HEAP_destroy(gsv, heap);
}
