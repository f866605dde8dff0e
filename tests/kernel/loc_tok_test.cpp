// Tokenizers of a locale: finding and selecting a definition by use, and
// the life of an instance for driver and lexer tokenizers.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/loc.h"
#include "kernel/loc_builtin.h"
#include "kernel/locale_rec.h"
#include "kernel/task.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

// Three different made-up words, so a check can tell which of them arrived where. kArray is no
// real address: it may be compared but not followed.
const uintptr_t kBindingData = 0xB1;
const uintptr_t kDriverData = 0xD1;
LocTokenArray* const kArray = reinterpret_cast<LocTokenArray*>(0xA1);

// What the entries were given. calls adds up, while the other fields hold the latest values; an
// entry sets only the fields it receives, so older values can remain. The request is kept as a
// copy and can be read after the call.
struct Seen {
    int       calls;
    uintptr_t self;
    uintptr_t arg[3];
    LocTokenRequest request;
};
Seen g_seen;

// The last argument is an output: the word stored there becomes the instance's driverData, which
// the later entries get back.
int32_t entryTokInit(uintptr_t self, uintptr_t request, uintptr_t driverData)
{
    g_seen.calls++;
    g_seen.self = self;
    g_seen.request = *reinterpret_cast<LocTokenRequest*>(request);
    *reinterpret_cast<uintptr_t*>(driverData) = kDriverData;
    return 0;
}
// Stores its word before it fails, so the test covers a failure that comes with output.
int32_t entryTokInitFails(uintptr_t, uintptr_t, uintptr_t driverData)
{
    g_seen.calls++;
    *reinterpret_cast<uintptr_t*>(driverData) = kDriverData;
    return -2;
}
int32_t entryTokenize(uintptr_t self, uintptr_t request, uintptr_t array)
{
    g_seen.calls++;
    g_seen.self = self;
    g_seen.request = *reinterpret_cast<LocTokenRequest*>(request);
    *reinterpret_cast<LocTokenArray**>(array) = kArray;
    return 0;
}
int32_t entryTokenFree(uintptr_t self, uintptr_t bindingData, uintptr_t driverData,
                       uintptr_t array)
{
    g_seen.calls++;
    g_seen.self = self;
    g_seen.arg[0] = bindingData;
    g_seen.arg[1] = driverData;
    g_seen.arg[2] = array;
    return 0;
}
// Returns 3 and not 0, so that a status passed on by LOC_tokFree can be told from a plain success.
int32_t entryTokFree(uintptr_t self, uintptr_t bindingData, uintptr_t driverData)
{
    g_seen.calls++;
    g_seen.self = self;
    g_seen.arg[0] = bindingData;
    g_seen.arg[1] = driverData;
    return 3;
}


class LocTok : public ::testing::Test {
protected:
    GSV*          gsv = nullptr;
    CharSet       cs;
    Locale        loc{};
    // Shared by the four slots of each driverDef(). As a fixture member it outlives the
    // definitions that point to it.
    LocaleBinding binding{};

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_locale(gsv, &loc, &cs);
        binding.instance = reinterpret_cast<void*>(kBindingData);
        g_seen = Seen{};
    }
    void TearDown() override { TEST_contextFree(gsv); }

    // Returned by value; the copies stay usable because the slots point to the fixture's binding
    // and not into the definition. It serves the index use only and is no default, which the
    // selection tests build on.
    TokenizerDef driverDef()
    {
        TokenizerDef d{};
        d.useMask = LOC_USE_INDEX;
        d.kind = LOC_TOK_DRIVER;
        d.capability = 77;
        // The order has to match the slot numbers, since the loop below stores entry i in slot i,
        // for LOC_TOK_SLOTS entries.
        DriverEntryFn entries[] = {FIX_entry(entryTokInit), FIX_entry(entryTokenize),
                                   FIX_entry(entryTokenFree), FIX_entry(entryTokFree)};
        for (int i = 0; i < LOC_TOK_SLOTS; i++) {
            d.slot[i].mode = 1;
            d.slot[i].entry = entries[i];
            d.slot[i].binding = &binding;
        }
        return d;
    }
};

}  // namespace


TEST_F(LocTok, FindTheFirstServingElseTheLastDefault)
{
    // Built from the tail, as each definition needs the address of the next. The list reads first,
    // second, third, with two defaults at its end.
    TokenizerDef third{nullptr, LOC_TOK_DEFAULT, LOC_TOK_HWLEX, 32, {}, nullptr};
    TokenizerDef second{&third, LOC_TOK_DEFAULT, LOC_TOK_HWLEX, 32, {}, nullptr};
    TokenizerDef first{&second, LOC_USE_VIEW | LOC_USE_QUERY, LOC_TOK_HWLEX, 32, {}, nullptr};
    loc.tokenizers = &first;
    TokenizerDef* def = nullptr;
    EXPECT_EQ(LOC_tokenizerFind(&loc, LOC_USE_QUERY, &def), 0);
    EXPECT_EQ(def, &first);
    // No definition serves the index use, so a default is taken, and of the two it is the later
    // one. The query above was served by the first and never fell back.
    EXPECT_EQ(LOC_tokenizerFind(&loc, LOC_USE_INDEX, &def), 0);
    EXPECT_EQ(def, &third);
    // Cutting the list leaves one definition without the wanted use and no default: the search
    // fails and clears def.
    first.next = nullptr;
    EXPECT_EQ(LOC_tokenizerFind(&loc, LOC_USE_INDEX, &def), -2);
    EXPECT_EQ(def, nullptr);
    EXPECT_EQ(LOC_tokenizerFind(nullptr, LOC_USE_INDEX, &def), -2);
}


TEST_F(LocTok, SelectByUseNumber)
{
    // Uses 1 to 7 each have their own mask; 0 and -1 lie outside that range and count as the index
    // use.
    struct Case {
        int32_t  use;
        uint16_t mask;
    } cases[] = {
        {1, LOC_USE_VIEW}, {2, LOC_USE_QUERY}, {3, LOC_USE_SUMMARIZE}, {4, LOC_USE_FTQP},
        {5, LOC_USE_QBE}, {6, LOC_USE_DYNAMICHL}, {7, LOC_USE_INDEX}, {0, LOC_USE_INDEX},
        {-1, LOC_USE_INDEX},
    };
    // One definition for each of seven bits, none with two, so the useMask of the one found shows
    // which bit was looked for.
    TokenizerDef defs[7] = {};
    for (int i = 0; i < 7; i++) {
        defs[i].useMask = (uint16_t)(1 << i);
        defs[i].kind = LOC_TOK_HWLEX;
        defs[i].next = i < 6 ? &defs[i + 1] : nullptr;
    }
    loc.tokenizers = &defs[0];
    gsv->locale = &loc;
    for (const Case& k : cases) {
        TokenizerDef* def = nullptr;
        Locale* from = nullptr;
        EXPECT_EQ(LOC_tokenizerSelect(gsv, k.use, &def, &from), 0);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->useMask, k.mask) << "use " << k.use;
        EXPECT_EQ(from, &loc);
    }
    // The locale belongs to the fixture, so the context gives it up before it is freed.
    gsv->locale = nullptr;
}


// The task's locale first, then the context's, then the built-in
// hand-written tokenizer without a locale.
TEST_F(LocTok, SelectTaskThenContextThenBuiltin)
{
    // Both definitions come from driverDef(), so the capability, 77 or 55, is what tells them
    // apart in LOC_tokenizerCap.
    TokenizerDef own = driverDef();
    TokenizerDef tasks = driverDef();
    tasks.capability = 55;
    Locale task = loc;
    task.tokenizers = &tasks;
    loc.tokenizers = &own;
    TokenizerDef* def = nullptr;
    Locale* from = nullptr;
    int32_t cap = 0;

    // With neither a task nor a context locale, the built-in definition answers. It takes every
    // use, has no lexer rules and no entries, and from is null because no locale supplied it.
    EXPECT_EQ(LOC_tokenizerSelect(gsv, 0, &def, &from), 0);
    EXPECT_EQ(from, nullptr);
    EXPECT_EQ(def->useMask, 0xFFFF);
    EXPECT_EQ(def->kind, LOC_TOK_HWLEX);
    EXPECT_EQ(def->capability, 32);
    EXPECT_EQ(def->lexer, nullptr);
    EXPECT_EQ(def->slot[LOC_TOK_TOKENIZE].entry, nullptr);

    gsv->locale = &loc;
    EXPECT_EQ(LOC_tokenizerSelect(gsv, 0, &def, &from), 0);
    EXPECT_EQ(def, &own);
    EXPECT_EQ(from, &loc);
    EXPECT_EQ(LOC_tokenizerCap(gsv, 0, &cap), 0);
    EXPECT_EQ(cap, 77);

    TaskData data{};
    // The context's locale stays set, so the next answers show that the task's is asked ahead of
    // it.
    data.locale = &task;
    gsv->taskData = &data;
    EXPECT_EQ(LOC_tokenizerSelect(gsv, 0, &def, &from), 0);
    EXPECT_EQ(def, &tasks);
    EXPECT_EQ(from, &task);
    EXPECT_EQ(LOC_tokenizerCap(gsv, 0, &cap), 0);
    EXPECT_EQ(cap, 55);
    // Use 2 is the query use. Both lists hold one index definition and no default, so both
    // searches fail and the built-in definition with capability 32 is taken.
    EXPECT_EQ(LOC_tokenizerSelect(gsv, 2, &def, &from), 0);   // neither serves queries
    EXPECT_EQ(from, nullptr);
    EXPECT_EQ(LOC_tokenizerCap(gsv, 2, &cap), 0);
    EXPECT_EQ(cap, 32);
    // data and task are locals of this test, so the context must not keep pointers to them.
    gsv->taskData = nullptr;
    gsv->locale = nullptr;
}


// A driver tokenizer: each entry gets the binding's instance data and the
// driver's own word, through the request or as arguments.
TEST_F(LocTok, DriverTokenizerLife)
{
    TokenizerDef def = driverDef();
    LocTokenRequest request{};
    request.text = "some text";
    request.length = 9;
    LocTokInstance* t = nullptr;
    ASSERT_EQ(LOC_tokInit(gsv, &loc, &request, &def, &t), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(g_seen.self, reinterpret_cast<uintptr_t>(&loc));
    // There is no driver word yet at init, so this field carries the binding's data. From
    // tokenizing on it holds the driver's word, and bindingData has a field of its own.
    EXPECT_EQ(g_seen.request.driverData, kBindingData);      // offset 12 at init
    EXPECT_EQ(t->loc, &loc);
    EXPECT_EQ(t->def, &def);
    EXPECT_EQ(t->driverData, kDriverData);
    EXPECT_EQ(t->heap, loc.heap);

    LocTokenArray* array = nullptr;
    EXPECT_EQ(LOC_tokTokenize(gsv, t, &request, &array), 0);
    EXPECT_EQ(array, kArray);
    EXPECT_EQ(g_seen.request.text, request.text);
    EXPECT_EQ(g_seen.request.length, 9u);
    EXPECT_EQ(g_seen.request.driverData, kDriverData);
    EXPECT_EQ(g_seen.request.bindingData, kBindingData);

    EXPECT_EQ(LOC_tokTokenFree(gsv, t, array), 0);
    EXPECT_EQ(g_seen.arg[0], kBindingData);
    EXPECT_EQ(g_seen.arg[1], kDriverData);
    EXPECT_EQ(g_seen.arg[2], reinterpret_cast<uintptr_t>(kArray));

    // The token free left the same two words here. Without clearing them, the checks after
    // LOC_tokFree would pass even if that entry got nothing.
    g_seen.arg[0] = g_seen.arg[1] = 0;
    EXPECT_EQ(LOC_tokFree(gsv, t), 3);                        // the entry's status
    EXPECT_EQ(g_seen.arg[0], kBindingData);
    EXPECT_EQ(g_seen.arg[1], kDriverData);
    // Init, tokenize, token free and free, once each.
    EXPECT_EQ(g_seen.calls, 4);
}


TEST_F(LocTok, DriverWithoutInitOrFreeAndAFailingInit)
{
    TokenizerDef def = driverDef();
    // Init and free are optional: without them the instance is still made, its driver word is 0,
    // and freeing it returns 0.
    def.slot[LOC_TOK_INIT].entry = nullptr;
    def.slot[LOC_TOK_FREE].entry = nullptr;
    LocTokenRequest request{};
    LocTokInstance* t = nullptr;
    ASSERT_EQ(LOC_tokInit(gsv, &loc, &request, &def, &t), 0);
    EXPECT_EQ(t->driverData, 0u);
    EXPECT_EQ(LOC_tokFree(gsv, t), 0);
    EXPECT_EQ(g_seen.calls, 0);

    def.slot[LOC_TOK_INIT].entry = FIX_entry(entryTokInitFails);
    // Starts as a value that is not null, so the check shows that a failed init clears the
    // pointer.
    t = reinterpret_cast<LocTokInstance*>(1);
    EXPECT_EQ(LOC_tokInit(gsv, &loc, &request, &def, &t), -2);
    EXPECT_EQ(t, nullptr);
}


// Opened by use number without any locale: the built-in hand-written
// tokenizer on the context's main heap.
TEST_F(LocTok, HandWrittenTokenizerFromTheContextsHeap)
{
    LocTokenRequest request{};
    // At open time the text field carries the use number as a pointer value and is not read as
    // text. The real text has to be put in before tokenizing.
    request.text = reinterpret_cast<const char*>(uintptr_t{1});   // use 1 at open time
    LocTokInstance* t = nullptr;
    ASSERT_EQ(LOC_tokOpen(gsv, &request, &t), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->loc, nullptr);
    EXPECT_EQ(t->heap, gsv->heap0);
    EXPECT_EQ(t->def->kind, LOC_TOK_HWLEX);
    EXPECT_NE(t->lexer, nullptr);

    // An empty text still gives an array, with count 0, and it has to be freed like any other,
    // before its tokenizer.
    request.text = "";
    request.length = 0;
    LocTokenArray* array = nullptr;
    ASSERT_EQ(LOC_tokTokenize(gsv, t, &request, &array), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count, 0);
    EXPECT_EQ(LOC_tokTokenFree(gsv, t, array), 0);
    EXPECT_EQ(LOC_tokFree(gsv, t), 0);
}


TEST_F(LocTok, OtherKindsAreRefused)
{
    TokenizerDef def{nullptr, LOC_USE_INDEX, 8, 32, {}, nullptr};
    LocTokenRequest request{};
    LocTokInstance* t = reinterpret_cast<LocTokInstance*>(1);
    EXPECT_EQ(LOC_tokInit(gsv, &loc, &request, &def, &t), -2);
    EXPECT_EQ(t, nullptr);
    // Put together by hand, since LOC_tokInit refuses this kind. It lives on the stack, so
    // LOC_tokFree has to turn it away before it releases anything.
    LocTokInstance odd{&loc, &def, 0, nullptr, loc.heap};
    LocTokenArray* array = nullptr;
    EXPECT_EQ(LOC_tokTokenize(gsv, &odd, &request, &array), -2);
    EXPECT_EQ(LOC_tokTokenFree(gsv, &odd, array), -2);
    EXPECT_EQ(LOC_tokFree(gsv, &odd), -2);                    // and nothing freed
    // A known kind can be refused too: this one needs lexer rules, and its lexer pointer is null.
    TokenizerDef lex{nullptr, LOC_USE_INDEX, LOC_TOK_LEX, 32, {}, nullptr};
    EXPECT_EQ(LOC_tokInit(gsv, &loc, &request, &lex, &t), -2);   // no rules to copy
    EXPECT_EQ(t, nullptr);
}
