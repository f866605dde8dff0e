// The sievehost program as a user runs it: its output on the sample page
// and its exit status for each kind of failure; and its host side with a
// module of stand-in entries.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <cstdlib>

#include "module/sieve.h"
#include "support/scratch_dir.h"
#include "support/vos_fault.h"
#include "kernel/vos.h"
#include "tools/host/cli.h"
#include "tools/host/host.h"

namespace {

struct HostRun {
    int         status;
    std::string out;
};

std::string hostCommand(const std::string& args)
{
    return std::string("'") + TS_BINARY_DIR + "/sievehost' " + args;
}


HostRun runHost(const std::string& args)
{
    std::string cmd = hostCommand(args) + " 2>/dev/null";
    HostRun r{ -1, "" };
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string src(const char* name)
{
    return std::string("'") + TS_SOURCE_DIR + "/testdata/" + name + "'";
}

std::string fileText(const char* name)
{
    std::ifstream in(std::string(TS_SOURCE_DIR) + "/testdata/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}


TEST(SieveHost, PrintsTheSamplePagesFieldsInBothSets)
{
    HostRun r = runHost(src("sample.html"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fileText("sample.8859.fields"));
    r = runHost("-c 850 " + src("sample.html"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fileText("sample.850.fields"));
}


TEST(SieveHost, EveryMetaMarkupWithNameAndValueFollowsItsField)
{
    HostRun r = runHost("-a " + src("sample.html"));
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line, prev;
    int metas = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("MARKUP\t<meta name=\"", 0) == 0 && line.find("content=") != std::string::npos) {
            EXPECT_EQ(prev.rfind("FIELD\t", 0), 0u) << line;
            metas++;
        }
        prev = line;
    }
    EXPECT_EQ(metas, 3);
}


struct FailureCase {
    const char* args;
    int         status;
};

TEST(SieveHost, ExitStatusNamesTheFailure)
{
    const std::string mods = std::string("'") + TS_BINARY_DIR + "/testmodules/";
    const FailureCase cases[] = {
        { "", 2 },
        { "-c 1252 x.html", 2 },
        { "no-such-file.html", 3 },
        { "-m /no/such/module.so x.html", 4 },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(runHost(c.args).status, c.status);
    }
    struct { std::string args; int status; } more[] = {
        { "-m " + src("sample.html") + " " + src("sample.html"), 4 },  // not a shared object
        { "-m " + mods + "failing_entry.so' " + src("sample.html"), 4 },
        { "-m " + mods + "wrong_interface.so' " + src("sample.html"), 5 },
        { "-m " + mods + "no_new.so' " + src("sample.html"), 5 },
        { "-m " + mods + "no_service.so' " + src("sample.html"), 5 },
    };
    for (const auto& c : more) {
        SCOPED_TRACE(c.args);
        HostRun r = runHost(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
    }
}


// Stand-in modules: entries of the host stream's own types, called with
// the host's parameter block.
std::vector<TstrToken*> stubFreed;
int                     stubServices;

int16_t stubNew(TstrFilterParams*, void*)
{
    return 0;
}


// Puts the host's embedded token once, then answers -1.
int16_t stubEmbeddedService(TstrFilterParams* params, void*)
{
    if (stubServices++ > 0)
        return TS_END;
    TstrToken* tok = params->callbacks->embedded(params->host);
    tok->type = TSTR_TOK_CHUNK;
    return params->callbacks->put(params->host, tok);
}


// Passes two upstream tokens on, then fails.
int16_t stubTwoPutsService(TstrFilterParams* params, void*)
{
    stubServices++;
    for (int i = 0; i < 2; i++) {
        TstrToken* tok = nullptr;
        if (params->callbacks->read(params->host, &tok) != 0)
            break;
        params->callbacks->put(params->host, tok);
    }
    return -5;
}


// Reads one token and drops it through the free callback, then ends.
int16_t stubDropService(TstrFilterParams* params, void*)
{
    TstrToken* tok = nullptr;
    if (params->callbacks->read(params->host, &tok) != 0)
        return TS_END;
    params->callbacks->free(tok);
    return 0;
}


int16_t stubTokenFree(TstrFilterParams*, TstrToken* token)
{
    stubFreed.push_back(token);
    return 0;
}


template <typename Fn>
HostAnyEntry anyEntry(Fn fn)
{
    return reinterpret_cast<HostAnyEntry>(fn);
}


int countToken(void* arg, const TstrToken*)
{
    ++*static_cast<int*>(arg);
    return 0;
}


struct Seen {
    std::vector<std::string> texts;
    const char*              from = nullptr;   // the document's bytes
    size_t                   size = 0;
    bool                     outside = false;  // a token pointed elsewhere
};

int noteToken(void* arg, const TstrToken* tok)
{
    Seen* s = static_cast<Seen*>(arg);
    if (tok->text != nullptr) {
        if (tok->text < s->from || tok->text + tok->length > s->from + s->size)
            s->outside = true;
        else
            s->texts.emplace_back(tok->text, (size_t)tok->length);
    }
    return 0;
}


class HostStub : public ::testing::Test {
protected:
    void open(HostAnyEntry service, bool withTokenFree = true)
    {
        m = HostModule{};
        HOST_setEntry(&m, TSTR_ENTRY_NEW, anyEntry(stubNew));
        HOST_setEntry(&m, TSTR_ENTRY_SERVICE, service);
        if (withTokenFree)
            HOST_setEntry(&m, TSTR_ENTRY_TOKENFREE, anyEntry(stubTokenFree));
        HOST_contextInit(&ctx, "8859");
        ASSERT_EQ(HOST_streamOpen(&hs, &ctx, &m, "stub"), 0);
        stubFreed.clear();
        stubServices = 0;
        opened = true;
    }
    void TearDown() override
    {
        VOSFAULT_disarm();
        if (opened)
            HOST_streamClose(&hs);
    }

    HostModule  m{};
    HostContext ctx;
    HostStream  hs;
    bool        opened = false;
};


TEST_F(HostStub, EmbeddedTokenGoesToTokenFreeAndMinusOneEndsTheDocument)
{
    for (bool withTokenFree : { true, false }) {
        SCOPED_TRACE(withTokenFree);
        if (opened)
            HOST_streamClose(&hs);
        open(anyEntry(stubEmbeddedService), withTokenFree);
        int tokens = 0;
        EXPECT_EQ(HOST_runDocument(&hs, "", 0, countToken, &tokens), 0);
        EXPECT_EQ(tokens, 1);
        EXPECT_EQ(stubServices, 2);
        EXPECT_EQ(stubFreed, withTokenFree ? std::vector<TstrToken*>{ &hs.embedded }
                                           : std::vector<TstrToken*>{});
        if (!withTokenFree) {
            EXPECT_FALSE(hs.embeddedInUse);
        }
    }
}


// Tokens a failing module left queued point into the document's bytes:
// they go back to their owners, never out with the next document.
TEST_F(HostStub, AFailedDocumentLeavesNoTokenForTheNext)
{
    open(anyEntry(stubTwoPutsService));
    for (const char* text : { "one<b>two", "three<i>four" }) {
        SCOPED_TRACE(text);
        size_t n = std::strlen(text);
        char* doc = static_cast<char*>(std::malloc(n));
        std::memcpy(doc, text, n);
        Seen seen{ {}, doc, n, false };
        EXPECT_EQ(HOST_runDocument(&hs, doc, n, noteToken, &seen), -5);
        EXPECT_EQ(hs.count, 0u);
        EXPECT_FALSE(seen.outside);
        EXPECT_TRUE(seen.texts.empty());
        std::free(doc);
    }
}


TEST_F(HostStub, TokensDroppedThroughTheFreeCallbackGoBackToTheSplitter)
{
    open(anyEntry(stubDropService));
    EXPECT_EQ(HOST_runDocument(&hs, "a<b>c", 5, nullptr, nullptr), 0);
    EXPECT_NE(hs.upstream.spare, nullptr);   // the records came back for reuse
}


struct SplitCase {
    const char*              text;
    std::vector<std::string> tokens;   // "M:" markup, "C:" chunk
};

std::vector<std::string> split(const std::string& text, size_t maxToken, int16_t* last)
{
    // exactly the document's bytes, so that a read past them is caught
    char* doc = static_cast<char*>(std::malloc(text.size() ? text.size() : 1));
    std::memcpy(doc, text.data(), text.size());
    HostSplitter s{};
    s.maxToken = maxToken;
    HOST_splitterInit(&s, doc, text.size());
    std::vector<std::string> out;
    TstrToken* tok = nullptr;
    while ((*last = HOST_splitterNext(&s, &tok)) == TS_OK) {
        out.push_back(std::string(tok->type == TSTR_TOK_MARKUP ? "M:" : "C:") + std::string(tok->text, (size_t)tok->length));
        HOST_splitterRelease(&s, tok);
    }
    HOST_splitterFree(&s);
    std::free(doc);
    return out;
}


TEST(HostSplitter, TagsChunksAndRawText)
{
    const SplitCase cases[] = {
        { "?<script", { "C:?", "M:<script" } },   // ends in the tag name
        { "<style", { "M:<style" } },
        { "<script>a<b></script>c", { "M:<script>", "C:a<b>", "M:</script>", "C:c" } },
        { "<scripts>x", { "M:<scripts>", "C:x" } },
        { "x<!-- a > b -->y", { "C:x", "M:<!-- a > b -->", "C:y" } },
        { "a < b", { "C:a < b" } },
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t last = 0;
        EXPECT_EQ(split(c.text, 0, &last), c.tokens);
        EXPECT_EQ(last, TS_END);
    }
}


// Token lengths are 32 bits: longer text goes out in pieces, a longer tag
// fails the document (here with a small limit in place of 2 GiB).
TEST(HostSplitter, TextLongerThanATokenIsCutAndATagThatLongFails)
{
    int16_t last = 0;
    EXPECT_EQ(split("abcdefghij<b>", 4, &last),
              (std::vector<std::string>{ "C:abcd", "C:efgh", "C:ij", "M:<b>" }));
    EXPECT_EQ(last, TS_END);
    EXPECT_EQ(split("<script>abcdefghij</script>", 9, &last),
              (std::vector<std::string>{ "M:<script>", "C:abcdefghi", "C:j", "M:</script>" }));
    EXPECT_EQ(split("ab<meta name=a content=b>", 8, &last), (std::vector<std::string>{ "C:ab" }));
    EXPECT_EQ(last, HOST_ST_TOO_LONG);
}


// The META filter linked in, bound from its own table.
class HostLinked : public ::testing::Test {
protected:
    void SetUp() override
    {
        const DriverTable* table = nullptr;
        ASSERT_EQ(tagsieve(&table, nullptr), 0);
        ASSERT_EQ(HOST_tableBind(&m, table, "linked"), HOST_OK);
        HOST_contextInit(&ctx, "8859");
        ASSERT_EQ(HOST_streamOpen(&hs, &ctx, &m, "tagsieve"), 0);
    }
    void TearDown() override
    {
        VOSFAULT_disarm();
        HOST_streamClose(&hs);
    }

    HostModule  m{};
    HostContext ctx;
    HostStream  hs;
};


TEST_F(HostLinked, ATagLongerThanATokenFailsAsTheHostsOwn)
{
    hs.upstream.maxToken = 16;
    const char doc[] = "x<meta name=a content=bbbbbbbb>";
    int tokens = 0;
    EXPECT_EQ(HOST_runDocument(&hs, doc, sizeof doc - 1, countToken, &tokens), HOST_DOC_HOST_FAILED);
    EXPECT_EQ(hs.hostStatus, HOST_ST_TOO_LONG);
    EXPECT_EQ(hs.count, 0u);
    hs.upstream.maxToken = INT32_MAX;
    EXPECT_EQ(HOST_runDocument(&hs, doc, sizeof doc - 1, countToken, &tokens), 0);
}


TEST_F(HostLinked, TheHostsOwnAllocationFailuresAreItsOwn)
{
    const char doc[] = "a<meta name=a content=b>c";
    int tokens = 0;
    {
        VosFaultScope fault(0);   // the splitter's first token record
        EXPECT_EQ(HOST_runDocument(&hs, doc, sizeof doc - 1, countToken, &tokens), HOST_DOC_HOST_FAILED);
    }
    EXPECT_EQ(hs.hostStatus, HOST_ST_NO_MEMORY);
    EXPECT_EQ(hs.count, 0u);
    tokens = 0;
    EXPECT_EQ(HOST_runDocument(&hs, doc, sizeof doc - 1, countToken, &tokens), 0);
    EXPECT_EQ(tokens, 4);
}


TEST(HostTable, FailuresNameTheModulesPath)
{
    const std::string mods = std::string(TS_BINARY_DIR) + "/testmodules/";
    for (const char* name : { "wrong_interface.so", "no_new.so", "no_service.so" }) {
        SCOPED_TRACE(name);
        HostModule m;
        std::string path = mods + name;
        EXPECT_EQ(HOST_moduleOpen(&m, path.c_str(), "tagsieve"), HOST_BAD_TABLE);
        EXPECT_NE(std::string(m.error).find(name), std::string::npos) << m.error;
        HOST_moduleClose(&m);
    }
}


TEST(HostReadFile, OutOfMemoryFailsTheFileAndSaysSo)
{
    ScratchDir dir;
    std::string path = dir / "big.html";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(200000, 'x');
    }
    for (int32_t at : { 0, 1, 2 }) {   // the first block, then each growth
        SCOPED_TRACE(at);
        size_t size = 1;
        bool noMemory = false;
        char* data;
        {
            VosFaultScope fault(at);
            data = HOST_readFile(path.c_str(), &size, &noMemory);
        }
        EXPECT_EQ(data, nullptr);
        EXPECT_TRUE(noMemory);
        EXPECT_EQ(size, 0u);
    }
    size_t size = 0;
    bool noMemory = true;
    char* data = HOST_readFile(path.c_str(), &size, &noMemory);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(noMemory);
    EXPECT_EQ(size, 200000u);
    EXPECT_EQ(data[size], 0);
    VOS_free(data);
}


TEST(SieveHost, OutputThatCannotBeWrittenFails)
{
    for (const std::string& args : { src("sample.html"), "-a " + src("sample.html"), std::string("-h") }) {
        SCOPED_TRACE(args);
        int st = std::system((hostCommand(args) + " >/dev/full 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), HOST_NO_OUTPUT);
    }
}


// A module whose service fails with tokens queued, on two files: the
// second file's run never sees the first one's tokens.
TEST(SieveHost, AFailingModuleOnTwoFilesFailsEachCleanly)
{
    const std::string mod = std::string("'") + TS_BINARY_DIR + "/testmodules/two_puts_fail.so'";
    HostRun r = runHost("-a -m " + mod + " " + src("sample.html") + " " + src("sample.html"));
    EXPECT_EQ(r.status, HOST_FILTER_FAILED);
    EXPECT_EQ(r.out.find("MARKUP"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CHUNK"), std::string::npos) << r.out;
}

}  // namespace
