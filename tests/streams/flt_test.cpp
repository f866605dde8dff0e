// The filter factory: commands, the idle cache, external modules bound as
// drivers from the installation and wrapped as streams, the parameter
// block, the callbacks, capabilities, and the real module bound by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/driver.h"
#include "files/io.h"
#include "kernel/loc.h"
#include "kernel/sema.h"
#include "kernel/gsv.h"
#include "streams/msgno.h"
#include "streams/tqueue.h"
#include "streams/tstr.h"
#include "streams/tstrflt.h"
#include "support/install_tree.h"
#include "testdata/modules/test_driver.h"

namespace {

// A source of a few markup tokens that counts what comes back to it.
struct Source {
    Tstr      base;
    TstrToken tok[4];
    int       released;
    int*      closes;
};

int16_t sourceEnd(Tstr*) { return TS_END; }
int16_t sourceService(Tstr*, TstrRequest*) { return 0; }   // keeps what was put
int16_t sourceFree(Tstr* s, TstrToken*) { ((Source*)s)->released++; return 0; }
int16_t sourceClose(Tstr* s)
{
    if (((Source*)s)->closes)
        ++*((Source*)s)->closes;
    return TstrCloseDefault(s);
}

Source* newSource(GSV* gsv, const std::vector<const char*>& texts, int* closes)
{
    Tstr* s = nullptr;
    if (TstrCreate(gsv, &s, 1, (int16_t)sizeof(Source), "Source") != 0)
        return nullptr;
    Source* src = (Source*)s;
    s->Fill = sourceEnd;
    s->Service = sourceService;
    s->TokenFree = sourceFree;
    s->Close = sourceClose;
    src->closes = closes;
    for (size_t i = 0; i < texts.size() && i < 4; i++) {
        TstrToken* t = &src->tok[i];
        t->owner = s;
        t->type = TSTR_TOK_MARKUP;
        t->text = const_cast<char*>(texts[i]);
        t->length = (int32_t)std::strlen(texts[i]);
        TstrPut(s, t);
    }
    return src;
}

std::string command(const char* name, TestDriverCounts* counts, const char* more = "",
                    bool upper = false)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, upper ? "%s %lX%s" : "%s %lx%s", name,
                  (unsigned long)(uintptr_t)counts, more);
    return buf;
}

// Reads to the end: the types of the tokens in order, and the end status.
int16_t drain(Tstr* s, std::vector<int16_t>* types)
{
    TstrToken* t = nullptr;
    int16_t st;
    while ((st = TstrRead(s, &t)) == 0 && t != nullptr) {
        types->push_back(t->type);
        TstrTokenRelease(t);
    }
    return st;
}

class Factory : public ::testing::Test {
protected:
    InstallTree tree;
    GSV*        gsv = nullptr;

    void SetUp() override
    {
        for (const char* m : {"flt_both.so", "flt_service.so", "flt_nonew.so", "flt_notoken.so"})
            tree.addLibrary(std::string(TS_TEST_DRIVERS) + "/" + m);
        ASSERT_EQ(tree.start(), 0);
        gsv = tree.gsv;
        tree.posted.clear();
    }

    TstrFilter* make(const std::string& cmd, int16_t* byName = nullptr)
    {
        TstrFilter* f = nullptr;
        EXPECT_EQ(TstrFltNew(gsv, &f, cmd.c_str(), byName), 0) << cmd;
        return f;
    }
};


TEST_F(Factory, UnknownFiltersFailWithTheCommand)
{
    // Built-in names whose filters are not built here answer "not
    // built-in", and no module of the name is installed.
    for (const char* cmd : {"", "   ", "nosuch -x", "markup", "MARKUP", "universal"}) {
        SCOPED_TRACE(cmd);
        tree.posted.clear();
        TstrFilter* f = (TstrFilter*)1;
        EXPECT_EQ(TstrFltNew(gsv, &f, cmd, nullptr), TS_FAIL);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(tree.count(MSG_FLT_UNKNOWN, MSG_CLASS_ERROR), 1);
    }
    EXPECT_EQ(gsv->drivers->drivers, nullptr);
    EXPECT_EQ(gsv->filterCache, nullptr);
}


// A module with both token entries is read through "TstrTokGet" alone;
// closed, it waits idle with its instance for the same command.
TEST_F(Factory, ModuleIsReadThroughTokGetAndKeptIdle)
{
    TestDriverCounts counts = {};
    int closes = 0;
    TstrFilter* f = make(command("flt_both", &counts));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags, TSTR_FLT_MODULE);
    EXPECT_EQ(f->base.Read, TstrFltDriverRead);
    Source* src = newSource(gsv, {"<a>", "<b>"}, &closes);
    TstrSetInput(&f->base, &src->base);

    TstrRequest req = {};
    req.task = gsv;
    EXPECT_EQ(TstrServiceCall(&f->base, &req), 0);
    std::vector<int16_t> types;
    EXPECT_EQ(drain(&f->base, &types), TS_END);
    EXPECT_EQ(types, (std::vector<int16_t>{TSTR_TOK_MARKUP, TSTR_TOK_MARKUP}));
    EXPECT_EQ(counts.tokGet, 3);
    EXPECT_EQ(counts.service, 0);
    EXPECT_EQ(counts.tokenFree, 1);     // its own END token
    EXPECT_EQ(src->released, 2);

    EXPECT_EQ(TstrClose(&f->base), 0);
    EXPECT_EQ(closes, 1);               // the chain upstream is closed
    EXPECT_EQ(counts.free, 0);
    EXPECT_EQ(gsv->filterCache, f);

    // The same command, letters in another case, takes the idle filter.
    TstrFilter* again = make(command("FLT_BOTH", &counts, "", true));
    EXPECT_EQ(again, f);
    EXPECT_EQ(f->idleNext, nullptr);
    EXPECT_EQ(gsv->filterCache, reinterpret_cast<TstrFilter*>(~(uintptr_t)0));
    EXPECT_EQ(f->base.upstream, nullptr);
    TstrClose(&f->base);

    TstrFltIdleCloseAll(gsv, nullptr);
    EXPECT_EQ(counts.free, 1);
    EXPECT_EQ(gsv->filterCache, nullptr);
    EXPECT_EQ(gsv->drivers->drivers, nullptr);
}


TEST_F(Factory, ServiceFormWithInitAndCapabilities)
{
    for (uint32_t caps : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(caps);
        TestDriverCounts counts = {};
        char more[16];
        std::snprintf(more, sizeof more, " caps=%u", caps);
        TstrFilter* f = make(command("flt_service", &counts, more));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->base.Fill, TstrFltDriverFill);
        Source* src = newSource(gsv, {"<x>"}, nullptr);
        TstrSetInput(&f->base, &src->base);
        TstrRequest req = {};
        req.task = gsv;
        EXPECT_EQ(TstrServiceCall(&f->base, &req), 0);
        EXPECT_EQ(counts.init, 1);
        std::vector<int16_t> types;
        EXPECT_EQ(drain(&f->base, &types), TS_END);
        EXPECT_EQ(types.size(), 1u);
        EXPECT_EQ(counts.service, 2);
        EXPECT_EQ(counts.tokGet, 0);
        TstrCaps answer = {0, 99};
        EXPECT_EQ(TstrFltCapabilities(f, &answer), 0);
        EXPECT_EQ(answer.bits, caps);
        f->cacheable = 0;               // ended for good, not kept idle
        TstrClose(&f->base);
        EXPECT_EQ(counts.free, 1);
    }
    // Without the entry a filter reports 6.
    TestDriverCounts counts = {};
    TstrFilter* f = make(command("flt_both", &counts));
    TstrCaps answer = {0, 99};
    EXPECT_EQ(TstrFltCapabilities(f, &answer), 0);
    EXPECT_EQ(answer.bits, TSTR_CAP_DEFAULT);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);   // before the counts go
}


// A module lacking its required entries, or whose "TstrNew" fails, is
// refused without the unknown-filter message, and its "TstrFree" is not
// called for an instance it never made.
TEST_F(Factory, ModulesWithoutRequiredEntriesAreRefused)
{
    struct Case {
        const char* name;
        const char* more;
    } cases[] = {
        {"flt_nonew", ""},
        {"flt_notoken", ""},
        {"flt_service", " failnew"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.posted.clear();
        TestDriverCounts counts = {};
        TstrFilter* f = (TstrFilter*)1;
        std::string cmd = command(c.name, &counts, c.more);
        EXPECT_EQ(TstrFltNew(gsv, &f, cmd.c_str(), nullptr), TS_FAIL);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(tree.count(MSG_FLT_UNKNOWN), 0);
        EXPECT_EQ(counts.free, 0);
        EXPECT_EQ(gsv->drivers->drivers, nullptr);
        EXPECT_EQ(gsv->drivers->libs, nullptr);
    }
}


TEST_F(Factory, ModuleAskingForTheFileName)
{
    TestDriverCounts counts = {};
    int16_t byName = 0;
    TstrFilter* f = make(command("flt_service", &counts, " byname"), &byName);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(byName, TSTR_FLT_BY_NAME);
    EXPECT_EQ(f->flags, TSTR_FLT_BY_NAME | TSTR_FLT_MODULE);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


TEST_F(Factory, ParameterBlockNamesTheInstallation)
{
    std::filesystem::create_directories(tree.root + "/filters");
    std::string common = tree.root + "/common/";
    ASSERT_EQ(PATH_push(gsv, &gsv->io->common, common.c_str()), 0);
    TestDriverCounts counts = {};
    std::string cmd = command("flt_both", &counts);
    TstrFilter* f = make(cmd);
    ASSERT_NE(f, nullptr);
    const TstrFilterParams* p = f->params;
    std::string root = std::filesystem::path(tree.root).lexically_normal().string();
    EXPECT_EQ(p->magic, 4);
    EXPECT_EQ(p->version, 2);
    EXPECT_STREQ(p->binDir, (root + "/_nti40/bin/").c_str());
    EXPECT_STREQ(p->platformDir, (root + "/_nti40/").c_str());
    EXPECT_STREQ(p->filtersDir, (root + "/filters/").c_str());
    EXPECT_EQ(p->instance, f->priv);
    EXPECT_EQ(p->moduleWord, 0u);
    EXPECT_EQ(p->callbacks, TstrFltCallbacks());
    EXPECT_EQ(p->host, &f->base);
    EXPECT_STREQ(p->command, cmd.c_str());
    EXPECT_NE(p->command, f->command);
    EXPECT_EQ(p->appData, (void*)gsv);   // no "AppData", no create entry
    EXPECT_EQ(p->locale, LOC_current(gsv));
    f->cacheable = 0;
    TstrClose(&f->base);
    PATH_free(gsv, &gsv->io->common);
}


TEST_F(Factory, FiltersDirectoryAlongTheCommonList)
{
    char out[256];
    EXPECT_EQ(FLT_filtersDir(gsv, out), TS_FAIL);   // an empty list
    std::string a = tree.root + "/a/common/";
    std::string b = tree.root + "/b/common/";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(tree.root + "/b/_nti40/filters");
    PathList list = nullptr;
    ASSERT_EQ(PATH_push(gsv, &list, b.c_str()), 0);
    ASSERT_EQ(PATH_push(gsv, &list, a.c_str()), 0);
    gsv->io->common = list;
    EXPECT_EQ(FLT_filtersDir(gsv, out), 0);
    EXPECT_EQ(std::string(out), tree.root + "/b/_nti40/filters/");
    std::filesystem::create_directories(tree.root + "/a/filters");
    EXPECT_EQ(FLT_filtersDir(gsv, out), 0);
    EXPECT_EQ(std::string(out), tree.root + "/a/filters/");
    PATH_free(gsv, &gsv->io->common);
}


TEST_F(Factory, ClosingAFilterClosesTheChainAboveIt)
{
    TestDriverCounts c1 = {}, c2 = {};
    int closes = 0;
    TstrFilter* f1 = make(command("flt_both", &c1));
    TstrFilter* f2 = make(command("flt_service", &c2));
    Source* src = newSource(gsv, {"<p>"}, &closes);
    TstrSetInput(&f1->base, &src->base);
    TstrSetInput(&f2->base, &f1->base);
    std::vector<int16_t> types;
    EXPECT_EQ(drain(&f2->base, &types), TS_END);
    EXPECT_EQ(types.size(), 1u);
    EXPECT_EQ(TstrClose(&f2->base), 0);
    EXPECT_EQ(closes, 1);
    // Both went idle, newest first.
    EXPECT_EQ(gsv->filterCache, f1);
    EXPECT_EQ(f1->idleNext, f2);
    TstrFltIdleCloseAll(gsv, nullptr);
    EXPECT_EQ(c1.free, 1);
    EXPECT_EQ(c2.free, 1);
}


TEST_F(Factory, ShutDownClosesTheIdleFilters)
{
    TestDriverCounts counts = {};
    TstrFilter* f = make(command("flt_both", &counts));
    TstrClose(&f->base);
    EXPECT_EQ(counts.free, 0);
    UTL_term(tree.gsv, 1);
    tree.gsv = nullptr;
    EXPECT_EQ(counts.free, 1);
}


TEST_F(Factory, CallbacksAnswerForMissingStreams)
{
    const TstrCallbacks* cb = TstrFltCallbacks();
    EXPECT_EQ(cb->size, (int16_t)sizeof(TstrCallbacks));
    EXPECT_EQ(cb->version, 2);
    TstrToken* t = (TstrToken*)1;
    EXPECT_EQ(TstrCbTokGet(nullptr, &t), TS_END);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(TstrCbTokPut(nullptr, nullptr), TS_FAIL);
    TstrToken lonely = {};
    TstrCbTokenFree(&lonely);
    TstrCbTokenFree(nullptr);
    EXPECT_EQ(TstrCbTokEmbedded(nullptr), nullptr);

    // A stream without upstream ends at once.
    Tstr* s = nullptr;
    ASSERT_EQ(TstrCreate(gsv, &s, 0, (int16_t)sizeof(Tstr), "Bare"), 0);
    EXPECT_EQ(TstrCbTokGet(s, &t), TS_END);
    EXPECT_EQ(TstrCbTokPut(s, &lonely), TS_FAIL);   // no queue
    TstrClose(s);
}


// Put and read take their common cases themselves: a run of tokens past
// the first blocks and the first table growth goes through put and read in
// order as through TstrQueuePut and TstrRead, and the END behind it reads
// as the end.
TEST_F(Factory, CallbacksCarryTokensAsTheQueueDoes)
{
    const int kCount = 300;
    std::vector<TstrToken> toks(kCount + 1);
    Tstr* up = nullptr;
    Tstr* host = nullptr;
    Tstr* peer = nullptr;
    ASSERT_EQ(TstrCreate(gsv, &up, 1, (int16_t)sizeof(Tstr), "Up"), 0);
    ASSERT_EQ(TstrCreate(gsv, &host, 1, (int16_t)sizeof(Tstr), "Host"), 0);
    ASSERT_EQ(TstrCreate(gsv, &peer, 1, (int16_t)sizeof(Tstr), "Peer"), 0);
    TstrSetInput(host, up);
    for (int i = 0; i <= kCount; i++) {
        toks[i].type = i < kCount ? (int16_t)TSTR_TOK_CHUNK : (int16_t)TSTR_TOK_END;
        toks[i].length = i;
        ASSERT_EQ(TstrPut(up, &toks[i]), 0);
    }
    TstrToken* t = nullptr;
    int16_t st;
    int read = 0;
    while ((st = TstrCbTokGet(host, &t)) == 0) {
        ASSERT_EQ(t, &toks[read]);
        read++;
        ASSERT_EQ(TstrCbTokPut(host, t), 0);
        ASSERT_EQ(TstrQueuePut(peer->queue, t), 0);
    }
    EXPECT_EQ(st, TS_END);
    EXPECT_EQ(read, kCount);
    EXPECT_EQ(host->queue->tail, peer->queue->tail);
    EXPECT_EQ(host->queue->capacity, peer->queue->capacity);
    for (int i = 0; i < kCount; i++) {
        TstrToken* a = nullptr;
        TstrToken* b = nullptr;
        ASSERT_EQ(TstrRead(host, &a), 0);
        ASSERT_EQ(TstrRead(peer, &b), 0);
        ASSERT_EQ(a, b);
        ASSERT_EQ(a, &toks[i]);
    }
    TstrSetInput(host, nullptr);
    TstrClose(up);
    TstrClose(host);
    TstrClose(peer);
}


TEST_F(Factory, BuiltinListNamesTheTable)
{
    char buf[128];
    EXPECT_EQ(TstrFltBuiltinList(gsv, buf, (int16_t)sizeof buf), 0);
    EXPECT_STREQ(buf, "nop, zone, auto, flt_ganto, markup, charmap, universal, strings");
    char small[12];
    EXPECT_EQ(TstrFltBuiltinList(gsv, small, (int16_t)sizeof small), 1);
    EXPECT_STREQ(small, "nop, zone");
}


// With threaded driver calls, the module's entries run with the task gate
// given up and its callbacks take it back while they touch the library;
// read, put and free all pass through that.
TEST(FactoryThreaded, CallbacksTakeTheGateBackAroundTheirWork)
{
    InstallTree tree;
    tree.addLibrary(std::string(TS_TEST_DRIVERS) + "/flt_service.so");
    tree.params.multithreading = 1;
    ASSERT_EQ(tree.start(), 0);
    GSV* gsv = tree.gsv;
    ASSERT_EQ(SEMA_init(gsv, &gsv->taskGate, 0, 0), 0);
    gsv->multithreading |= GSV_MT_GATED;

    TestDriverCounts counts = {};
    TstrFilter* f = nullptr;
    ASSERT_EQ(TstrFltNew(gsv, &f, command("flt_service", &counts).c_str(), nullptr), 0);
    Source* src = newSource(gsv, {"<a>", "<b>"}, nullptr);
    TstrSetInput(&f->base, &src->base);
    std::vector<int16_t> types;
    EXPECT_EQ(drain(&f->base, &types), TS_END);
    EXPECT_EQ(types.size(), 2u);
    EXPECT_EQ(counts.service, 3);
    EXPECT_EQ(SEMA_count(gsv, &gsv->taskGate), 0);   // held again by the reader
    f->cacheable = 0;
    TstrClose(&f->base);
    EXPECT_EQ(counts.free, 1);

    gsv->multithreading &= (int16_t)~GSV_MT_GATED;
    SEMA_destroy(gsv, &gsv->taskGate);
}


// The real module, installed in the platform directory, binds by its name
// through the factory and puts a FIELD token ahead of a META tag.
TEST(FactoryModule, TagsieveBindsByNameFromTheInstallation)
{
    InstallTree tree;
    tree.addLibrary(TS_MODULE_PATH);
    ASSERT_EQ(tree.start(), 0);
    GSV* gsv = tree.gsv;
    TstrFilter* f = nullptr;
    ASSERT_EQ(TstrFltNew(gsv, &f, "tagsieve", nullptr), 0);
    EXPECT_EQ(f->base.Fill, TstrFltDriverFill);
    EXPECT_EQ(f->base.TokenFree, TstrFltDriverTokenFree);
    EXPECT_EQ(tree.count(DRVR_MSG_INSTALL_DLL), 1);

    Source* src = newSource(gsv, {"<meta name=\"author\" content=\"Jane &amp; Joe\">", "<p>"},
                            nullptr);
    TstrSetInput(&f->base, &src->base);
    TstrRequest req = {};
    req.task = gsv;
    EXPECT_EQ(TstrServiceCall(&f->base, &req), 0);
    std::vector<std::string> seen;
    TstrToken* t = nullptr;
    int16_t st;
    while ((st = TstrRead(&f->base, &t)) == 0 && t != nullptr) {
        if (t->type == TSTR_TOK_FIELD)
            seen.push_back(std::string((const char*)t->word[0]) + "=" + (const char*)t->word[3]);
        else
            seen.push_back(std::string(t->text, (size_t)t->length));
        TstrTokenRelease(t);
    }
    EXPECT_EQ(st, TS_END);
    EXPECT_EQ(seen, (std::vector<std::string>{"author=Jane & Joe",
                                              "<meta name=\"author\" content=\"Jane &amp; Joe\">",
                                              "<p>"}));
    EXPECT_EQ(src->released, 2);
    TstrClose(&f->base);
}

}  // namespace
