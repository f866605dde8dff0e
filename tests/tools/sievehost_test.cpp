// The road a host takes through the library: the sievehost program as a
// user runs it over the build tree's installation (the sample page in
// both sets, every token, another chain, the exit statuses), and the same
// road in-process over an installation in a scratch directory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "streams/tstr_token.h"
#include "support/install_tree.h"
#include "tools/host/cli.h"
#include "tools/host/host.h"

namespace {

// Checks the sievehost program and the host functions against stored field listings. The command
// tests build a shell line, run it through popen or system, and compare its output or exit status.
// The in-process test starts the library, parses the chain and runs a document with a callback
// that gathers the fields. Both are held to the same listings in testdata, so collect and escaped
// together have to reproduce the program's output format.
struct HostRun {
    int         status;
    std::string out;
};

// Only the program's path is quoted here. The arguments reach the shell as they stand, so callers
// quote whatever needs it.
std::string hostCommand(const std::string& args)
{
    return std::string("'") + TS_STAGE_BIN + "/sievehost' " + args;
}


HostRun runHost(const std::string& args)
{
    std::string cmd = hostCommand(args) + " 2>/dev/null";
    // The status stays -1 when the pipe cannot be opened and becomes -1 when the program ends by a
    // signal, so neither can pass for an exit status.
    HostRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    size_t n;
    // Reading to the end before pclose keeps the program from blocking on a full pipe or losing
    // its reader early.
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

std::string fileText(const std::string& name)
{
    // A file that cannot be opened gives an empty string and no error of its own.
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
        // Searching backwards from position 0 makes rfind a plain prefix test. The field comes out
        // directly before its markup, so remembering one previous line is enough.
        if (line.rfind("MARKUP\t<meta name=\"", 0) == 0 && line.find("content=") != std::string::npos) {
            EXPECT_EQ(prev.rfind("FIELD\t", 0), 0u) << line;
            metas++;
        }
        prev = line;
    }
    // Without this count the loop would also pass on output that holds no matching markup.
    EXPECT_EQ(metas, 3);
    // The zone filter's own tokens travel through the module.
    EXPECT_NE(r.out.find("ZONE\tTITLE\n"), std::string::npos);
    // The backslash is doubled because the program prints byte E9 as four characters, a backslash
    // followed by xE9.
    EXPECT_NE(r.out.find("FIELD\tTITLE\tCaf\\xE9 & Bar\n"), std::string::npos);
}


TEST(SieveHost, AnotherChainPrintsItsOwnFields)
{
    HostRun r = runHost("-f 'zone -html' " + src("sample.html"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "TITLE\tCaf\\xE9 & Bar\n");
    // The blanks around the stages must not matter: this spelling has to give the same listing as
    // the default chain does in set 850.
    r = runHost("-c 850 -f ' zone -html | tagsieve ' " + src("sample.html"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fileText("sample.850.fields"));
}


struct FailureCase {
    std::string args;
    int         status;
};

TEST(SieveHost, ExitStatusNamesTheFailure)
{
    // The usage cases expect a bad option to be reported before x.html is looked at. In the last
    // case a missing first file must still decide the status although a good file follows it.
    const FailureCase cases[] = {
        {"", HOST_USAGE},
        {"-c 1252 x.html", HOST_USAGE},
        {"-f '' x.html", HOST_USAGE},
        {"-f 'zone -html||tagsieve' x.html", HOST_USAGE},
        {"no-such-file.html", HOST_NO_INPUT},
        {"-f 'zone -html|no_such_filter' " + src("sample.html"), HOST_NO_CHAIN},
        {"-f 'zone -bogus extra' " + src("sample.html"), HOST_NO_CHAIN},
        {"no-such-file.html " + src("sample.html"), HOST_NO_INPUT},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(runHost(c.args).status, c.status);
    }
}


TEST(SieveHost, WithoutAnInstallationTheLibraryDoesNotStart)
{
    ScratchDir dir;
    std::string copy = dir.path + "/sievehost";
    std::filesystem::copy_file(std::string(TS_BINARY_DIR) + "/sievehost", copy);
    // The copy runs from a scratch directory with both variables unset, so that neither its own
    // location nor the environment leads it to an installation.
    std::string cmd = "env -u ZUB20COMMON -u ZUB20ZUBHOME '" + copy + "' " + src("sample.html")
                    + " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), HOST_NO_LIBRARY);
}


TEST(SieveHost, OutputThatCannotBeWrittenFails)
{
    for (const std::string& args : {src("sample.html"), "-a " + src("sample.html"), std::string("-h")}) {
        SCOPED_TRACE(args);
        // Writes to /dev/full fail with ENOSPC. For short output that is still buffered, such an
        // error can first show at the final flush, so that has to be checked as well.
        int st = std::system((hostCommand(args) + " >/dev/full 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), HOST_NO_OUTPUT);
    }
}


TEST(HostChain, StagesSplitAtBars)
{
    HostChain c;
    // Blanks at the ends of a stage are dropped, while the one inside "zone -html" stays.
    ASSERT_EQ(HOST_chainParse(&c, " zone -html |tagsieve"), 0);
    ASSERT_EQ(c.count, 2);
    EXPECT_STREQ(c.stage[0], "zone -html");
    EXPECT_STREQ(c.stage[1], "tagsieve");
    // Refused in turn are an empty last stage, nine stages, and a stage of HOST_STAGE_SIZE
    // characters, which with its terminating zero would need one byte more than that size.
    EXPECT_EQ(HOST_chainParse(&c, "a|"), TS_FAIL);
    EXPECT_EQ(HOST_chainParse(&c, "a|b|c|d|e|f|g|h|i"), TS_FAIL);
    EXPECT_EQ(HOST_chainParse(&c, std::string(HOST_STAGE_SIZE, 'x').c_str()), TS_FAIL);
}


// ---------------------------------------------------------------------
// In-process.

struct Collected {
    std::string fields;
    int         tokens = 0;
};

int collect(void* arg, const TstrToken* t, bool lastStage)
{
    Collected* c = (Collected*)arg;
    c->tokens++;
    // Fields are taken at the last stage only, so one that passes through several stages is not
    // listed once for each. The name is read from word 0 and the value from word 3, both as
    // zero-terminated text.
    if (lastStage && t->type == TSTR_TOK_FIELD)
        c->fields += std::string((const char*)t->word[0]) + "\t" + (const char*)t->word[3] + "\n";
    // A nonzero answer would stop the document at this token.
    return 0;
}

// The fields as sievehost prints them, bytes outside ASCII escaped.
std::string escaped(const std::string& s)
{
    std::string out;
    // The bytes must be unsigned: as a negative char, E9 would be widened and printed as FFFFFFE9.
    // Doubling a real backslash keeps it distinct from the start of an escape.
    for (unsigned char ch : s) {
        char buf[8];
        if (ch == '\\')
            out += "\\\\";
        else if ((ch >= 0x20 && ch < 0x7F) || ch == '\t' || ch == '\n')
            out += (char)ch;
        else {
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        }
    }
    return out;
}

TEST(Road, SamplePageInProcessFromFileAndBuffer)
{
    InstallTree tree;
    tree.addLibrary(TS_MODULE_PATH);
    for (const char* set : {"8859", "850"}) {
        SCOPED_TRACE(set);
        HostLibrary lib;
        ASSERT_EQ(HOST_libraryStart(&lib, tree.root.c_str(), set), 0);
        GSV* gsv = lib.gsv;
        HostChain chain;
        ASSERT_EQ(HOST_chainParse(&chain, HOST_DEFAULT_CHAIN), 0);
        std::string expected = fileText(std::string("sample.") + set + ".fields");
        std::string path = std::string(TS_SOURCE_DIR) + "/testdata/sample.html";
        // Twice from the file: the second run takes the chain's filters
        // back from the factory's idle list.
        for (int run = 0; run < 2; run++) {
            // Each run needs an empty record, because collect appends to the fields.
            Collected c;
            EXPECT_EQ(HOST_runFile(gsv, &chain, path.c_str(), collect, &c), 0);
            EXPECT_EQ(escaped(c.fields), expected);
        }
        std::string doc = fileText("sample.html");
        Collected b;
        // The same page handed over from memory, with its length, must give the listing the file
        // gave.
        EXPECT_EQ(HOST_runBuffer(gsv, &chain, doc.data(), doc.size(), collect, &b), 0);
        EXPECT_EQ(escaped(b.fields), expected);
        HOST_libraryEnd(&lib);
    }
}

}  // namespace
