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

#include "tools/sievehost.h"

namespace {

struct HostRun {
    int         status;
    std::string out;
};

HostRun runHost(const std::string& args)
{
    std::string cmd = std::string("'") + TS_BINARY_DIR + "/sievehost' " + args + " 2>/dev/null";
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


// A module that puts the host's embedded token once, then answers -1 from
// its service entry, and notes every token handed to its TstrTokenFree.
std::vector<TstrToken*> stubFreed;
int                     stubServices;

int16_t stubNew(TstrFilterParams*, void*)
{
    return 0;
}


int16_t stubService(TstrFilterParams* params, void*)
{
    if (stubServices++ > 0)
        return TS_END;
    TstrToken* tok = params->callbacks->embedded(params->host);
    tok->type = TSTR_TOK_CHUNK;
    return params->callbacks->put(params->host, tok);
}


int16_t stubTokenFree(TstrFilterParams*, void* token)
{
    stubFreed.push_back(static_cast<TstrToken*>(token));
    return 0;
}


void countToken(void* arg, const TstrToken*)
{
    ++*static_cast<int*>(arg);
}


TEST(SieveHost, EmbeddedTokenGoesToTokenFreeAndMinusOneEndsTheDocument)
{
    for (bool withTokenFree : { true, false }) {
        SCOPED_TRACE(withTokenFree);
        HostModule m{};
        m.entry[TSTR_ENTRY_NEW] = stubNew;
        m.entry[TSTR_ENTRY_SERVICE] = stubService;
        if (withTokenFree)
            m.entry[TSTR_ENTRY_TOKENFREE] = stubTokenFree;
        HostContext ctx;
        HOST_contextInit(&ctx, "8859");
        HostStream hs;
        ASSERT_EQ(HOST_streamOpen(&hs, &ctx, &m, "stub"), 0);
        stubFreed.clear();
        stubServices = 0;
        int tokens = 0;
        EXPECT_EQ(HOST_runDocument(&hs, "", 0, countToken, &tokens), 0);
        EXPECT_EQ(tokens, 1);
        EXPECT_EQ(stubServices, 2);
        EXPECT_EQ(stubFreed, withTokenFree ? std::vector<TstrToken*>{ &hs.embedded }
                                           : std::vector<TstrToken*>{});
        if (!withTokenFree) {
            EXPECT_FALSE(hs.embeddedInUse);
        }
        HOST_streamClose(&hs);
    }
}

}  // namespace
