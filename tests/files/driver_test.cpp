// Driver binding: spec texts, linked-in tables, shared libraries loaded
// from the installation, sharing, the generic entries, instances and calls
// through the gate, the callbacks drivers receive, the service table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/driver.h"
#include "files/utlf.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/sema.h"
#include "support/install_tree.h"
#include "testdata/modules/test_driver.h"

namespace {

// ---------------------------------------------------------------------
// A linked-in driver whose entries count what reaches them.

struct Seen {
    int       create, destroy, unbind, op, err;
    int32_t   argc;
    // Copied as strings, so the tests can compare them after the create call has returned,
    // whatever becomes of argv.
    std::string argv0, argv1;
    const void* gsvAttr;
    const void* errFunc;
    const void* errArg;
    const void* info;
    // Goes the other way from the rest: a test sets it and linkNew answers it. SetUp leaves it 0,
    // which means success.
    int32_t   createResult;
    uint8_t   useKeptMode;
    // The task gate's count before and after the error callback: 1 while the gate is released, 0
    // while it is held.
    int32_t   gateInside, gateAfterErr;
};

// Global because driver entries are plain functions and cannot reach the fixture. SetUp resets it,
// so nothing carries over from one test to the next.
Seen seen;
GSV* seenGsv;

// The list alternates names and values, so the walk steps by two and stops at a null name. A
// missing attribute also gives null.
const void* attr(const void* const* attrs, const char* name)
{
    for (; attrs[0] != nullptr; attrs += 2)
        if (std::strcmp((const char*)attrs[0], name) == 0)
            return attrs[1];
    return nullptr;
}

// The create entry: it records its arguments for the test and stores a marker in appData, which
// the later calls are checked against.
int32_t linkNew(uintptr_t* appData, int32_t argc, char** argv, const void* const* attrs)
{
    seen.create++;
    seen.argc = argc;
    seen.argv0 = argv[0];
    seen.argv1 = argc > 1 ? argv[1] : "";
    seen.gsvAttr = attr(attrs, "GSV");
    seen.errFunc = attr(attrs, "ERRFUNC");
    seen.errArg = attr(attrs, "ERRARG");
    seen.info = attr(attrs, "DriverInfo");
    *appData = 0xABCD;
    return seen.createResult;
}

// The marker must come back unchanged from linkNew, which shows that the destroy entry gets this
// driver's own data.
int32_t linkFree(void* appData, void*)
{
    EXPECT_EQ((uintptr_t)appData, 0xABCDu);
    seen.destroy++;
    return 0;
}

int32_t linkUnbind(void*, void*) { seen.unbind++; return 0; }
// Returning the sum proves that both arguments arrived, and in full.
int32_t linkOp(uintptr_t appData, uintptr_t a2) { seen.op++; return (int32_t)(appData + a2); }
// Sits behind the misspelt name "drivernew" and counts nothing, so seen.create can come only from
// linkNew.
int32_t linkLower(uintptr_t, uintptr_t) { return 0; }

// Reports an error from inside a call, noting the task gate around it.
int32_t linkReports(uintptr_t, uintptr_t driver)
{
    seen.gateInside = SEMA_count(seenGsv, &seenGsv->taskGate);
    DRVR_errFunc((Driver*)driver, 16, 5);
    seen.gateAfterErr = SEMA_count(seenGsv, &seenGsv->taskGate);
    return 0;
}

// Stores any function as the table's generic pointer type. Whoever calls it must cast back to the
// function's real type first.
template <typename F>
DriverWord fn(F f)
{
    DriverWord w;
    w.fn = reinterpret_cast<void (*)(void)>(f);
    return w;
}

// The word holds the pointer and not a copy, so the text has to outlive the table.
DriverWord text(const char* t)
{
    DriverWord w;
    w.text = t;
    return w;
}

DriverWord value(uintptr_t v)
{
    DriverWord w;
    w.value = v;
    return w;
}

// Word 0 is the type name, and each pair after it puts a name at an odd index and its value at the
// next even one. "Op" is at 7, so its function is kDemo[8].
const DriverWord kDemo[] = {
    text("Demo"),
    text("DriverNew"), fn(&linkNew),
    text("DriverFree"), fn(&linkFree),
    text("DriverUnbind"), fn(&linkUnbind),
    text("Op"), fn(&linkOp),
    text("Reports"), fn(&linkReports),
    text(nullptr),
};

// The position in this list is the index that DRVR_call takes: 0 is "Op" and 2 is "Reports". kDemo
// has no "Missing", so index 1 stays without an entry.
const char* const kWanted[] = {"Op", "Missing", "Reports", nullptr};

class Drivers : public ::testing::Test {
protected:
    InstallTree tree;
    GSV*        gsv = nullptr;

    void SetUp() override
    {
        seen = Seen();
        ASSERT_EQ(tree.start(), 0);
        gsv = tree.gsv;
        seenGsv = gsv;
        // Messages from the start-up are dropped, so the counts in a test cover its own calls.
        tree.posted.clear();
    }

    // The local record may go away on return because registering copies the table. A failed
    // assertion here ends this helper but not the test that called it.
    void reg(const char* name, const DriverWord* table, uint8_t app = 0)
    {
        DrvrLinkRecord r = {name, table, app};
        ASSERT_EQ(DRVR_linkRegister(gsv, &r), 0);
    }
};


TEST_F(Drivers, LinkedTableBindsByItsBareName)
{
    reg("demo", kDemo);
    Driver* d = nullptr;
    // The first word of the spec names the driver, and all the words become argv. Without a kind
    // the name is found among the linked tables, and the spec is filled out to "LINK:0:demo".
    ASSERT_EQ(DRVR_bind(gsv, "demo one", "Demo", kWanted, &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->libSpec, "LINK:0:demo");
    EXPECT_STREQ(d->entryName, "demo");
    EXPECT_STREQ(d->typeName, "Demo");
    EXPECT_EQ(d->lib->kind, DRVR_KIND_LINK);
    EXPECT_EQ(tree.count(DRVR_MSG_INSTALL_LINK, MSG_CLASS_ANNOUNCE), 1);

    // The create entry: argv from the spec, the attributes in order.
    EXPECT_EQ(seen.create, 1);
    EXPECT_EQ(seen.argc, 2);
    EXPECT_EQ(seen.argv0, "demo");
    EXPECT_EQ(seen.argv1, "one");
    EXPECT_EQ(seen.gsvAttr, gsv);
    EXPECT_EQ(seen.errArg, d);
    // "ERRFUNC" reports through DRVR_errFunc for the driver in "ERRARG".
    ASSERT_NE(seen.errFunc, nullptr);
    EXPECT_EQ(((DriverErrCallback)seen.errFunc)((void*)seen.errArg, 16, 1), DRVR_errFunc(d, 16, 1));
    EXPECT_EQ(seen.info, &d->info);
    EXPECT_EQ(d->appData, 0xABCDu);

    DriverInstance* inst = nullptr;
    ASSERT_EQ(DRVR_open(d, &inst, 1), 0);
    EXPECT_EQ(DRVR_instanceDriver(inst), d);
    // The result is narrowed to 16 bits: 0xABCD + 3 is 0xABD0, or 43984, which comes back as
    // -21552. The expected side is cast the same way.
    EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, 0, 0xABCD, 3, 0, 0, 0, 0), (int16_t)(0xABCD + 3));
    // A wanted entry the table lacks, and an index beyond the list.
    EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, 1, 0, 0, 0, 0, 0, 0), TS_FAIL);
    EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, 7, 0, 0, 0, 0, 0, 0), TS_FAIL);
    EXPECT_EQ(DRVR_call(nullptr, DRVR_ARGS_2, 0, 0, 0, 0, 0, 0, 0), TS_FAIL);
    // Still 1, because the three failing calls above did not reach the entry.
    EXPECT_EQ(seen.op, 1);
    DRVR_close(inst);

    EXPECT_EQ(DRVR_unbind(gsv, d), 0);
    EXPECT_EQ(seen.destroy, 1);
    EXPECT_EQ(seen.unbind, 1);
    // With its last user gone, the driver leaves the context's list, and its library does too.
    EXPECT_EQ(gsv->drivers->drivers, nullptr);
    EXPECT_EQ(gsv->drivers->libs, nullptr);
}


TEST_F(Drivers, TablesTheApplicationHandsInAreItsOwnKind)
{
    DriverLink link = {"appdemo", kDemo};
    const DriverLink* links[] = {&link};
    // Same table as in the test above, but handed in through UTL_linkDrivers, which gives it the
    // kind ALINK and an install message of its own.
    EXPECT_EQ(UTL_linkDrivers(gsv, links, 1), 0);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "appdemo", "Demo", kWanted, &d), 0);
    EXPECT_EQ(d->lib->kind, DRVR_KIND_ALINK);
    EXPECT_EQ(tree.count(DRVR_MSG_INSTALL_APP, MSG_CLASS_ANNOUNCE), 1);
    DRVR_unbind(gsv, d);
}


TEST_F(Drivers, BadSpecsFailWithTheirMessage)
{
    reg("demo", kDemo);
    struct Case {
        const char* spec;
        int16_t     message;
    } cases[] = {
        {"", DRVR_MSG_EMPTY_SPEC},
        {"   ", DRVR_MSG_EMPTY_SPEC},
        {"LINK:1:demo", DRVR_MSG_LINK_NUMBER},
        {"FOO:0:demo", DRVR_MSG_BAD_KIND},
        {"LINK:0:other", DRVR_MSG_NO_ENTRY},
        {"nosuchdriver", DRVR_MSG_LOAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        tree.posted.clear();
        // Starts as a non-null value, so the null found afterwards shows that the failed bind
        // cleared it.
        Driver* d = (Driver*)1;
        EXPECT_EQ(DRVR_bind(gsv, c.spec, "Demo", kWanted, &d), TS_FAIL);
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(tree.count(c.message), 1);
        // A bind that fails part of the way must not leave a half-made driver or an open library
        // in the context.
        EXPECT_EQ(gsv->drivers->drivers, nullptr);
        EXPECT_EQ(gsv->drivers->libs, nullptr);
    }
    EXPECT_EQ(seen.create, 0);

    char noColon[] = "LINK";
    // Calls DRVR_libOpen directly, since DRVR_bind takes a text without a colon for a bare driver
    // name and would not get to this message.
    DriverLib* lib = nullptr;
    EXPECT_EQ(DRVR_libOpen(gsv, noColon, &lib, "demo", 0), TS_FAIL);
    EXPECT_EQ(tree.count(DRVR_MSG_NO_COLON), 1);
}


TEST_F(Drivers, OneSpecSharesOneDriver)
{
    reg("demo", kDemo);
    Driver* a = nullptr;
    Driver* b = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "LINK:0:demo", "Demo", kWanted, &a), 0);
    ASSERT_EQ(DRVR_bind(gsv, "LINK:0:demo", "Demo", kWanted, &b), 0);
    EXPECT_EQ(a, b);
    // The second bind adds a reference instead of creating again. The first unbind drops the count
    // to 1, and the destroy entry waits for the second.
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(seen.create, 1);
    EXPECT_EQ(DRVR_unbind(gsv, a), 0);
    EXPECT_EQ(seen.destroy, 0);
    EXPECT_EQ(DRVR_unbind(gsv, b), 0);
    EXPECT_EQ(seen.destroy, 1);
}


// A spec bound for one interface and list of entries is not handed to a
// caller that asks for another: that caller would index entries it never
// asked for.
TEST_F(Drivers, SharingNeverHandsOutAnotherInterfacesEntries)
{
    reg("demo", kDemo);
    Driver* a = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "demo", "Demo", kWanted, &a), 0);

    Driver* other = nullptr;
    // The table's first word is "Demo", so asking for "Locale" fails even though the spec is
    // already bound.
    EXPECT_EQ(DRVR_bind(gsv, "demo", "Locale", kWanted, &other), TS_FAIL);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(tree.count(DRVR_MSG_WRONG_TYPE), 1);

    const char* const reversed[] = {"Reports", "Op", nullptr};
    Driver* b = nullptr;
    // The same interface with another list of entries gets a driver of its own. The first one
    // keeps its own index order and its reference count of 1.
    ASSERT_EQ(DRVR_bind(gsv, "demo", "Demo", reversed, &b), 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->entry[1].fn, kDemo[8].fn);   // "Op" at the index b asked for
    EXPECT_EQ(a->refCount, 1);
    DRVR_unbind(gsv, b);
    DRVR_unbind(gsv, a);
}


TEST_F(Drivers, GenericEntriesSetTheFlags)
{
    // A driver is serialised unless its table says otherwise. "Multithreading" replaces that
    // default: 1 keeps it, 2 means free-threaded, and 0 or 5 leaves no flag. "UnlockGate" counts
    // only when spelt "No", and a create entry named "drivernew" is not recognised.
    struct Case {
        const char* name;
        DriverWord  key, val;
        uint16_t    flags;
        bool        created;
    } cases[] = {
        {"none", text("Other"), value(0), DRVR_SERIALISED, true},
        {"mt0", text("Multithreading"), value(0), 0, true},
        {"mt1", text("Multithreading"), value(1), DRVR_SERIALISED, true},
        {"mt2", text("Multithreading"), value(2), DRVR_FREE_THREADED, true},
        {"mt5", text("Multithreading"), value(5), 0, true},
        {"unload", text("Unload"), text("no"), DRVR_SERIALISED | DRVR_NO_UNLOAD, true},
        {"gate", text("UnlockGate"), text("No"), DRVR_SERIALISED | DRVR_KEEP_GATE, true},
        {"gatelower", text("UnlockGate"), text("no"), DRVR_SERIALISED, true},
        {"lowernew", text("drivernew"), fn(&linkLower), DRVR_SERIALISED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverWord table[] = {
            text("Demo"), c.key, c.val,
            text(std::strcmp(c.name, "lowernew") == 0 ? "Other" : "DriverNew"), fn(&linkNew),
            text(nullptr),
        };
        // Each case registers under its own name, because a name used twice would be refused as a
        // duplicate.
        DrvrLinkRecord r = {c.name, table, 0};
        ASSERT_EQ(DRVR_linkRegister(gsv, &r), 0);
        // Reset for each case, since seen otherwise adds up over the whole test.
        seen.create = 0;
        Driver* d = nullptr;
        ASSERT_EQ(DRVR_bind(gsv, c.name, "Demo", kWanted, &d), 0);
        EXPECT_EQ(DRVR_flags(d), c.flags);
        EXPECT_EQ(seen.create, c.created ? 1 : 0);
        DRVR_unbind(gsv, d);
    }
}


// A failed create leaves nothing to destroy: the destroy entry does not
// run, the library is closed, nothing stays bound.
TEST_F(Drivers, FailedCreateDoesNotRunDestroy)
{
    reg("demo", kDemo);
    // Must come after SetUp, which resets seen, and before the bind, which runs linkNew.
    seen.createResult = -4;
    Driver* d = (Driver*)1;
    EXPECT_EQ(DRVR_bind(gsv, "demo", "Demo", kWanted, &d), TS_FAIL);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(seen.create, 1);
    EXPECT_EQ(seen.destroy, 0);
    // Unlike the destroy entry, the unbind entry still runs after a failed create.
    EXPECT_EQ(seen.unbind, 1);
    EXPECT_EQ(gsv->drivers->drivers, nullptr);
    EXPECT_EQ(gsv->drivers->libs, nullptr);
}


TEST_F(Drivers, RegisteringTwiceWarnsAndListsStop)
{
    reg("demo", kDemo);
    DrvrLinkRecord again = {"demo", kDemo, 0};
    // A duplicate answers 1, which is neither success nor TS_FAIL, and posts a warning.
    EXPECT_EQ(DRVR_linkRegister(gsv, &again), 1);
    EXPECT_EQ(tree.count(DRVR_MSG_DUPLICATE, MSG_CLASS_WARNING), 1);
    DrvrLinkRecord list[] = {{"fresh", kDemo, 0}, {"demo", kDemo, 0}, {"never", kDemo, 0}};
    // The list ends at the duplicate "demo". "fresh" came before it and stays registered, and
    // "never" is not reached.
    EXPECT_EQ(DRVR_linkRegisterList(gsv, list, 3), TS_FAIL);
    DriverLinkEntry* e = nullptr;
    EXPECT_EQ(DRVR_linkFind(gsv, "fresh", &e), 0);
    EXPECT_EQ(DRVR_linkFind(gsv, "never", &e), TS_FAIL);
    DrvrLinkRecord bad = {"x", nullptr, 0};
    EXPECT_EQ(DRVR_linkRegister(gsv, &bad), TS_FAIL);
    EXPECT_EQ(DRVR_linkRegister(gsv, nullptr), TS_FAIL);

    // The copy keeps the texts of its own.
    ASSERT_EQ(DRVR_linkFind(gsv, "demo", &e), 0);
    EXPECT_STREQ(e->table[DRVR_TABLE_TYPE].text, "Demo");
    // Different addresses with equal texts prove the copy. Function pointers are carried over as
    // they are.
    EXPECT_NE(e->table[DRVR_TABLE_TYPE].text, kDemo[0].text);
    EXPECT_EQ(e->table[2].fn, kDemo[2].fn);
}


TEST_F(Drivers, AGatedDriverLetsOneInstanceOut)
{
    // "Multithreading" 0 sets neither the serialised nor the free-threaded flag, and such a driver
    // allows one open instance at a time. Closing it makes room for the next.
    DriverWord table[] = {text("Demo"), text("Multithreading"), value(0), text(nullptr)};
    reg("gated", table);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "gated", "Demo", kWanted, &d), 0);
    DriverInstance* a = nullptr;
    DriverInstance* b = nullptr;
    ASSERT_EQ(DRVR_open(d, &a, 0), 0);
    EXPECT_EQ(DRVR_open(d, &b, 0), TS_FAIL);
    EXPECT_EQ(b, nullptr);
    DRVR_close(a);
    ASSERT_EQ(DRVR_open(d, &b, 0), 0);
    DRVR_close(b);
    DRVR_unbind(gsv, d);
}


TEST_F(Drivers, ReportedErrorsTakeTheirClass)
{
    reg("demo", kDemo);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "demo", "Demo", kWanted, &d), 0);
    // The type picks both the message class and the message number. Types without a class of their
    // own, here 2 and 0, fall to class 2. 0x8000 needs the cast because it does not fit a signed
    // 16-bit integer as a positive number.
    struct Case {
        int16_t type, cls, number;
    } cases[] = {
        {1, 1, DRVR_MSG_ERROR},     {4, 3, DRVR_MSG_ERROR},     {8, 4, DRVR_MSG_REPORTED},
        {16, 5, DRVR_MSG_REPORTED}, {32, 6, DRVR_MSG_REPORTED}, {64, 7, DRVR_MSG_ERROR},
        {4096, 8, DRVR_MSG_REPORTED}, {8192, 8, DRVR_MSG_REPORTED},
        {(int16_t)0x8000, 8, DRVR_MSG_REPORTED}, {16384, 9, DRVR_MSG_REPORTED},
        {2, 2, DRVR_MSG_ERROR},     {0, 2, DRVR_MSG_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        tree.posted.clear();
        EXPECT_EQ(DRVR_errFunc(d, c.type, 7), 0);
        EXPECT_EQ(tree.count(c.number, c.cls), 1);
    }
    DRVR_unbind(gsv, d);
}


int yields;
// The hook is a plain function pointer, so the count lives in a global that the test sets to 0
// first.
void countYield(GSV*) { yields++; }

TEST_F(Drivers, YieldCallbackYieldsTheTask)
{
    reg("demo", kDemo);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "demo", "Demo", kWanted, &d), 0);
    gsv->taskSwitchHook = countYield;
    yields = 0;
    EXPECT_EQ(DRVR_yieldFunc(d), 0);
    EXPECT_EQ(yields, 1);
    // Taken out before the unbind, so that later task switches are not counted.
    gsv->taskSwitchHook = nullptr;
    DRVR_unbind(gsv, d);
}


TEST_F(Drivers, ShutDownEndsTheDriversStillBound)
{
    reg("demo", kDemo);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "demo", "Demo", kWanted, &d), 0);
    // Bound twice and not unbound, so two references are open at shutdown. UTL_term must still run
    // destroy and unbind once each.
    ASSERT_EQ(DRVR_bind(gsv, "demo", "Demo", kWanted, &d), 0);
    UTL_term(tree.gsv, 1);
    // The context has ended, so the fixture must not be left holding a pointer to it.
    tree.gsv = nullptr;
    EXPECT_EQ(seen.destroy, 1);
    EXPECT_EQ(seen.unbind, 1);
}


// ---------------------------------------------------------------------
// The error callback and the task gate, in a threaded context.

class DriversThreaded : public ::testing::Test {
protected:
    InstallTree tree;
    GSV*        gsv = nullptr;

    void SetUp() override
    {
        seen = Seen();
        // Set before the start, which creates the context from these parameters.
        tree.params.multithreading = 1;
        ASSERT_EQ(tree.start(), 0);
        gsv = tree.gsv;
        seenGsv = gsv;
        // The gate starts at 0, which means held, as if this task were running. The flag follows
        // once the semaphore exists, because from then on driver calls release and take it.
        ASSERT_EQ(SEMA_init(gsv, &gsv->taskGate, 0, 0), 0);
        gsv->multithreading |= GSV_MT_GATED;
    }

    void TearDown() override
    {
        // Cleared before the semaphore is destroyed, so no later call waits on a gate that is
        // gone. The cast is needed because ~ works on int.
        gsv->multithreading &= (int16_t)~GSV_MT_GATED;
        SEMA_destroy(gsv, &gsv->taskGate);
    }
};


// The callback takes the gate back only when the call in progress gave
// it up: from a call that kept it, or from outside any call, waiting on
// it would never end.
TEST_F(DriversThreaded, ErrorCallbackTakesBackOnlyAReleasedGate)
{
    DrvrLinkRecord r = {"demo", kDemo, 0};
    ASSERT_EQ(DRVR_linkRegister(gsv, &r), 0);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, "demo", "Demo", kWanted, &d), 0);
    DriverInstance* inst = nullptr;
    ASSERT_EQ(DRVR_open(d, &inst, 1), 0);

    struct Case {
        uint8_t mode;
        int32_t inside;
    } cases[] = {{0, 1}, {ENTRY_KEEP_GATE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Index 2 is "Reports". It ignores its first argument and takes the second as the driver
        // to report for.
        EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, 2, 0, (uintptr_t)d, 0, 0, 0, c.mode), 0);
        EXPECT_EQ(seen.gateInside, c.inside);
        EXPECT_EQ(seen.gateAfterErr, c.inside);   // given back as it was
        // Whatever happened inside, the task holds the gate again once the call is over.
        EXPECT_EQ(SEMA_count(gsv, &gsv->taskGate), 0);
    }
    // No call is in progress here, so the callback must report without waiting on the gate.
    EXPECT_EQ(DRVR_errFunc(d, 16, 1), 0);
    EXPECT_EQ(SEMA_count(gsv, &gsv->taskGate), 0);
    DRVR_close(inst);
    DRVR_unbind(gsv, d);
}


// ---------------------------------------------------------------------
// Shared libraries.

std::string driverPath(const char* name)
{
    return std::string(TS_TEST_DRIVERS) + "/" + name;
}

// Writes the address of counts into the spec in hex, so the library can count straight into the
// test's own struct. That struct has to live until the driver is unbound. The extra words bring
// their own leading blank.
std::string countsSpec(const char* spec, TestDriverCounts* counts, const char* more = "")
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %lx%s", spec, (unsigned long)(uintptr_t)counts, more);
    return buf;
}

const char* const kTestWanted[] = {"Count", "Fail", "Fault", "Throw", "Callback", nullptr};
// Must stay in the order of kTestWanted, since these are the indexes handed to DRVR_call.
enum { W_COUNT, W_FAIL, W_FAULT, W_THROW, W_CALLBACK };

class SharedLibraries : public ::testing::Test {
protected:
    InstallTree tree;
    GSV*        gsv = nullptr;

    void SetUp() override
    {
        // Both libraries are added before the start, so they are part of the installation the
        // context comes up with.
        tree.addLibrary(driverPath("testdrv.so"));
        tree.addLibrary(driverPath("notable.so"));
        ASSERT_EQ(tree.start(), 0);
        gsv = tree.gsv;
        tree.posted.clear();
    }
};


TEST_F(SharedLibraries, BindByNameFromThePlatformDirectory)
{
    TestDriverCounts counts = {};
    std::string spec = countsSpec("testdrv", &counts);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, spec.c_str(), "TestDrv", kTestWanted, &d), 0);
    // No linked table has this name, so the bare name falls through to a shared library.
    EXPECT_STREQ(d->libSpec, "DLL:testdrv");
    EXPECT_EQ(d->lib->kind, DRVR_KIND_DLL);
    EXPECT_EQ(counts.create, 1);
    EXPECT_EQ(d->info, 0x1234u);
    ASSERT_EQ(tree.count(DRVR_MSG_INSTALL_DLL, MSG_CLASS_ANNOUNCE), 1);

    DriverInstance* inst = nullptr;
    ASSERT_EQ(DRVR_open(d, &inst, 1), 0);
    EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, W_COUNT, d->appData, 0, 0, 0, 0, 0), 1);
    // The driver's count goes on from the call before, so its state lives on between calls,
    // reached through appData.
    EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, W_COUNT, d->appData, 0, 0, 0, 0, 0), 2);
    // A negative answer from the entry itself comes through unchanged and is not turned into
    // TS_FAIL.
    EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, W_FAIL, d->appData, 0, 0, 0, 0, 0), -7);

    // The driver fills this in with what each callback answered when called from inside the
    // library.
    TestDriverEcho echo = {};
    tree.posted.clear();
    EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, W_CALLBACK, d->appData, (uintptr_t)&echo, 0, 0, 0, 0), 0);
    EXPECT_STREQ(echo.text, "driver 42");
    EXPECT_EQ(echo.allocOk, 1);
    EXPECT_EQ(echo.posted, -4);
    EXPECT_EQ(echo.errFunc, 0);
    EXPECT_EQ(echo.yield, 0);
    // The driver's single use of the error callback shows up here as one message of class 5.
    EXPECT_EQ(tree.count(DRVR_MSG_REPORTED, 5), 1);
    DRVR_close(inst);

    EXPECT_EQ(DRVR_unbind(gsv, d), 0);
    EXPECT_EQ(counts.destroy, 1);
    EXPECT_EQ(counts.unbind, 1);
    EXPECT_EQ(gsv->drivers->libs, nullptr);
}


TEST_F(SharedLibraries, FaultsAndExceptionsAnswerMinusTwo)
{
    TestDriverCounts counts = {};
    std::string spec = countsSpec("DLL:testdrv:testdrv", &counts);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, spec.c_str(), "TestDrv", kTestWanted, &d), 0);
    for (int entry : {W_THROW, W_FAULT}) {
        SCOPED_TRACE(entry);
        DriverInstance* inst = nullptr;
        ASSERT_EQ(DRVR_open(d, &inst, 1), 0);
        EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, (int16_t)entry, d->appData, 0, 0, 0, 0, 0), TS_FAIL);
        // The instance is unusable from then on; a fresh one works.
        EXPECT_EQ(DRVR_call(inst, DRVR_ARGS_2, W_COUNT, d->appData, 0, 0, 0, 0, 0), TS_FAIL);
        DRVR_close(inst);
        ASSERT_EQ(DRVR_open(d, &inst, 1), 0);
        // Compared with 0 and not an exact number, because the driver's count runs on through both
        // rounds of the loop.
        EXPECT_GT(DRVR_call(inst, DRVR_ARGS_2, W_COUNT, d->appData, 0, 0, 0, 0, 0), 0);
        DRVR_close(inst);
    }
    DRVR_unbind(gsv, d);
}


// Gives the generic entry its two-argument type back and passes the first two of the collected
// arguments.
int32_t invokeTwo(DriverEntryFn entry, const uintptr_t* a)
{
    return DRVR_as<DriverEntry2>(entry)(a[0], a[1]);
}


// A prepared call answers as DRVR_callInvoke does: results, missing and
// out-of-range entries, a missing invoker, and faults that leave the
// instance unusable for the next call.
TEST_F(SharedLibraries, PreparedCallsAnswerAsInvokedCalls)
{
    TestDriverCounts counts = {};
    std::string spec = countsSpec("DLL:testdrv:testdrv", &counts);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, spec.c_str(), "TestDrv", kTestWanted, &d), 0);
    // kTestWanted has five names, so the valid indexes are 0 to 4, and both 5 and -1 fall outside.
    // The last case has a valid index but no invoker.
    struct Case {
        int16_t       index;
        DriverInvoker invoke;
    } cases[] = {
        {W_COUNT, invokeTwo}, {W_FAIL, invokeTwo}, {W_FAULT, invokeTwo}, {W_THROW, invokeTwo},
        {5, invokeTwo}, {-1, invokeTwo}, {W_COUNT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::string seenBy[2];
        // Way 0 invokes directly and way 1 prepares first. Each opens its own instance, because a
        // fault in one would spoil the other.
        for (int way = 0; way < 2; way++) {
            DriverInstance* inst = nullptr;
            ASSERT_EQ(DRVR_open(d, &inst, 1), 0);
            // Both ways must count from the same start. For W_COUNT each then gives "1/2".
            counts.calls = 0;
            int depth = gsv->driverDepth;
            int16_t first, again;
            if (way == 0) {
                first = DRVR_callInvoke(inst, c.invoke, c.index, d->appData, 0, 0, 0, 0);
                // A second call on the same instance shows whether the first left it usable: it
                // counts after a bad index but fails after a fault.
                again = DRVR_callInvoke(inst, invokeTwo, W_COUNT, d->appData, 0, 0, 0, 0);
            } else {
                DriverCall call, count;
                int16_t made = DRVR_callPrepare(inst, c.invoke, c.index, d->appData, 0, 0, 0, 0,
                                                &call);
                // A prepared call has an entry exactly when preparing succeeded. DRVR_callPrepared
                // is then run on the failed ones too and must answer as the direct call does.
                EXPECT_EQ(made == TS_OK, call.entry != nullptr);
                // Prepared before the first call runs, while the instance is still good. A fault
                // in between must therefore be noticed when the call is made.
                ASSERT_EQ(DRVR_callPrepare(inst, invokeTwo, W_COUNT, d->appData, 0, 0, 0, 0, &count),
                          0);
                first = DRVR_callPrepared(inst, &call);
                again = DRVR_callPrepared(inst, &count);
            }
            // The depth must be back where it was, even when the entry threw or faulted and did
            // not return normally.
            EXPECT_EQ(gsv->driverDepth, depth);
            seenBy[way] = std::to_string(first) + "/" + std::to_string(again);
            DRVR_close(inst);
        }
        EXPECT_EQ(seenBy[1], seenBy[0]);
    }
    DriverCall none;
    EXPECT_EQ(DRVR_callPrepare(nullptr, invokeTwo, W_COUNT, 0, 0, 0, 0, 0, &none), TS_FAIL);
    EXPECT_EQ(DRVR_callPrepared(nullptr, &none), TS_FAIL);
    DRVR_unbind(gsv, d);
}


TEST_F(SharedLibraries, FailedCreateInALibraryUnloadsIt)
{
    TestDriverCounts counts = {};
    // The extra word makes the library's create entry fail. The count of 1 below shows that the
    // library was loaded and its create entry did run.
    std::string spec = countsSpec("testdrv", &counts, " failcreate");
    Driver* d = nullptr;
    EXPECT_EQ(DRVR_bind(gsv, spec.c_str(), "TestDrv", kTestWanted, &d), TS_FAIL);
    EXPECT_EQ(counts.create, 1);
    EXPECT_EQ(counts.destroy, 0);
    EXPECT_EQ(gsv->drivers->libs, nullptr);
}


// An entry point that answers 0 but hands out no table fails the bind
// instead of being read.
TEST_F(SharedLibraries, EntryWithoutATableFailsCleanly)
{
    Driver* d = (Driver*)1;
    EXPECT_EQ(DRVR_bind(gsv, "notable", "TestDrv", kTestWanted, &d), TS_FAIL);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(tree.count(DRVR_MSG_NO_ENTRY), 1);
    EXPECT_EQ(gsv->drivers->libs, nullptr);

    // The other way round: the library loads, but it has no symbol of that name, so the message is
    // about the lookup.
    EXPECT_EQ(DRVR_bind(gsv, "DLL:testdrv:nosuchentry", "TestDrv", kTestWanted, &d), TS_FAIL);
    EXPECT_EQ(tree.count(DRVR_MSG_LOOKUP), 1);
}


// Libraries load only from the installation's library directories or a
// directory the application trusts, whatever the spec text names: an absolute
// path elsewhere, a link out of the platform directory, a bare name.
TEST_F(SharedLibraries, LibrariesLoadOnlyFromTrustedDirectories)
{
    std::string outside = driverPath("testdrv.so");
    // The link sits in the platform's bin directory, but its target lies outside, and it is the
    // target's place that decides.
    std::filesystem::create_symlink(outside, tree.bin + "/linked.so");
    struct Case {
        std::string spec;
    } cases[] = {
        {"DLL:" + outside + ":testdrv"},
        {"DLL:linked:testdrv"},
        {"DLL:" + tree.root + "/" TS_PLATFORM_DIR "/bin/../../outside.so:testdrv"},
    };
    // The third spec begins inside the installation and climbs out with "..". A real library has
    // to be waiting there, or the bind would fail just because the file is missing.
    std::filesystem::copy_file(outside, tree.root + "/outside.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        tree.posted.clear();
        Driver* d = nullptr;
        EXPECT_EQ(DRVR_bind(gsv, c.spec.c_str(), "TestDrv", kTestWanted, &d), TS_FAIL);
        EXPECT_EQ(tree.count(DRVR_MSG_LOAD_OS), 1);
        EXPECT_EQ(tree.count(DRVR_MSG_LOAD), 1);
    }
    // Named by the application, the build directory is trusted.
    ASSERT_EQ(DRVR_trustDir(gsv, TS_TEST_DRIVERS), 0);
    Driver* d = nullptr;
    ASSERT_EQ(DRVR_bind(gsv, cases[0].spec.c_str(), "TestDrv", kTestWanted, &d), 0);
    DRVR_unbind(gsv, d);
    EXPECT_EQ(DRVR_trustDir(gsv, "/no/such/dir"), TS_FAIL);
}


TEST_F(SharedLibraries, LibraryPathCandidates)
{
    std::filesystem::create_directories(tree.root + "/" TS_PLATFORM_DIR "/dll");
    std::filesystem::create_directories(tree.root + "/" TS_PLATFORM_DIR "/lib");
    // The same file name goes into both bin and lib, to show which one is preferred. The case
    // "both" expects the one in lib.
    tree.addLibrary(driverPath("testdrv.so"), "both.so");
    std::filesystem::copy_file(driverPath("testdrv.so"), tree.root + "/" TS_PLATFORM_DIR "/lib/both.so");
    std::string plat = tree.root + "/" TS_PLATFORM_DIR;
    // A .dll ending in either case is replaced by the suffix, while another extension stays as it
    // is. A name found in no directory comes back bare, with the suffix if it had no extension.
    // Backslashes become slashes.
    struct Case {
        const char* name;
        const char* suffix;
        std::string path;
    } cases[] = {
        {"testdrv", ".so", plat + "/bin/testdrv.so"},
        {"testdrv.dll", ".so", plat + "/bin/testdrv.so"},
        {"testdrv.DLL", ".so", plat + "/bin/testdrv.so"},
        {"both", ".so", plat + "/lib/both.so"},
        {"absent", ".so", "absent.so"},
        {"absent.ext", ".so", "absent.ext"},
        {"testdrv", "", "testdrv"},
        {"/abs/x", ".so", "/abs/x.so"},
        {"sub\\testdrv", ".so", "sub/testdrv.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[DRVR_PATH_SIZE];
        DRVR_libPath(gsv, c.name, c.suffix, out);
        // Both sides are normalised, so two spellings of one path compare as equal.
        EXPECT_EQ(std::filesystem::path(out).lexically_normal(),
                  std::filesystem::path(c.path).lexically_normal());
    }
    // A name that does not fit leaves the buffer empty rather than cut.
    std::string longName(300, 'x');
    char out[DRVR_PATH_SIZE];
    DRVR_libPath(gsv, longName.c_str(), ".so", out);
    EXPECT_STREQ(out, "");
}


TEST_F(SharedLibraries, LoaderBindsASymbolTable)
{
    struct Bound {
        void* entry;
        void* other;
    } bound = {};
    // The number is the byte offset in Bound where the symbol's address goes: 0 fills entry, and
    // sizeof(void*) would fill other. A null name ends the list.
    const DrvrSymbol symbols[] = {{"testdrv", 0}, {nullptr, 0}};
    std::string path = tree.bin + "/testdrv.so";
    void* module = nullptr;
    ASSERT_EQ(DRVR_dlopen(gsv, path.c_str(), symbols, &module, &bound), 0);
    EXPECT_NE(bound.entry, nullptr);
    DRVR_dlclose(gsv, module);

    const DrvrSymbol missing[] = {{"testdrv", 0}, {"absent", (int32_t)sizeof(void*)}, {nullptr, 0}};
    tree.posted.clear();
    // One missing symbol fails the whole load, even though "testdrv" was found.
    EXPECT_EQ(DRVR_dlopen(gsv, path.c_str(), missing, &module, &bound), TS_FAIL);
    // The variable still held the handle closed above, so the null shows that the failed load
    // cleared it.
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(tree.count(DRVR_MSG_LOOKUP), 1);
    EXPECT_EQ(tree.count(DRVR_MSG_LOAD), 1);
    EXPECT_EQ(DRVR_dlok(), 1);
    EXPECT_STREQ(DRVR_dlsuffix(gsv), ".so");
}


TEST(UtlFuncTable, TwentyEightServicesInTheContext)
{
    InstallTree tree;
    ASSERT_EQ(tree.start(), 0);
    const UtlFuncTable* t = UTLF_table();
    EXPECT_EQ(tree.gsv->utlFuncs, t);
    // Reads the table as an array of pointers, so a slot left empty is found by its index without
    // naming the services one by one.
    const void* const* words = reinterpret_cast<const void* const*>(t);
    for (int i = 0; i < UTLF_ENTRIES; i++)
        EXPECT_NE(words[i], nullptr) << i;
    EXPECT_EQ(t->reserved1(), 0);
    EXPECT_EQ(t->reserved2(), 0);
    std::string rsd = tree.root + "/common/english/zub20.rsd";
    // Calls one service through the table on a file of the installation, which shows that the slot
    // leads to a working function.
    EXPECT_EQ(t->exist(tree.gsv, rsd.c_str()), 1);
}

}  // namespace
