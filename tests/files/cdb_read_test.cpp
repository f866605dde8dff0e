// The configuration reader: one table of texts with their flags, the
// status, the first message posted and the tree read; then what the
// table cannot show (origins and lines, the listings, command output,
// converters, the fixtures).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/cdb.h"
#include "files/cdb_read.h"
#include "cdb_testing.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

using namespace cdbcases;

std::string dump(const Cdb* tree)
{
    std::string out;
    dumpNodes(tree->root.child, out);
    return out;
}


class CdbRead : public ::testing::TestWithParam<Case> {
protected:
    GSV*       gsv = nullptr;
    Cdb*       tree = nullptr;
    ScratchDir dir;

    void SetUp() override
    {
        // A fatal assertion inside startContext returns from that function only; this wrapper is
        // what stops SetUp before it uses a context that was not built.
        ASSERT_NO_FATAL_FAILURE(cdbcases::startContext(&gsv, false));
        ASSERT_EQ(CDB_new(gsv, &tree, "main.cfg"), 0);
        writeIncludedFiles(dir.path);
    }

    void TearDown() override
    {
        EXPECT_EQ(CDB_close(gsv, tree), 0);
        TEST_contextFree(gsv);
    }

    // Each call overwrites main.cfg and clears the messages, so posts() tells of the latest read
    // alone. The tree is not renewed: a second read in one test adds to what the first left.
    int16_t read(const std::string& text, uint16_t flags, const char* const* defines = nullptr)
    {
        writeFile(dir / "main.cfg", text);
        TEST_clearMessages(gsv);
        return CDB_read(gsv, tree, (dir / "main.cfg").c_str(), 0, defines, flags);
    }

    std::vector<int16_t> posts() { return postedNumbers(gsv); }

    int16_t firstMessage()
    {
        std::vector<int16_t> m = posts();
        return m.empty() ? 0 : m.front();
    }
};


// A failed read is held to its status and messages but not to its tree, because records read
// before the error stay there.
TEST_P(CdbRead, Case)
{
    const Case& c = GetParam();
    EXPECT_EQ(read(c.text, c.flags), c.status);
    EXPECT_EQ(firstMessage(), c.message);
    std::vector<int16_t> m = posts();
    // The first message gives the cause and -31920 has to end the list. The silent case expects -2
    // with message 0 and so skips this check.
    if (c.status == -2 && c.message != 0) {
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), -31920);
    }
    if (c.status == 0) {
        EXPECT_EQ(dump(tree), c.tree);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CdbRead, ::testing::ValuesIn(kCases),
                         CaseName());


using CdbReadMore = CdbRead;

// The alias gives these tests a suite name apart from the table's. They run without a parameter,
// so GetParam() must not be called in them. Comparing the whole list here also rules out a third
// message.
TEST_F(CdbReadMore, ErrorArguments)
{
    EXPECT_EQ(read(H + "%a:\n", 0), -2);
    EXPECT_EQ(posts(), (std::vector<int16_t>{ -31904, -31920 }));
}


// A main file that cannot be opened posts -31921 alone, without the -31920 that ends the list
// after an error in the text.
TEST_F(CdbReadMore, OpenFailureNamesTheKind)
{
    TEST_clearMessages(gsv);
    EXPECT_EQ(CDB_read(gsv, tree, (dir / "missing.cfg").c_str(), 0, nullptr, 0), -2);
    EXPECT_EQ(posts(), (std::vector<int16_t>{ -31921 }));
}


TEST_F(CdbReadMore, OriginsAndLines)
{
    writeFile(dir / "inc.cfg", "\nb: 1\n");
    ASSERT_EQ(read(H + "a:\n\n$include inc.cfg\n$system 'echo c: > $$'\nd:\n", 0), 0);
    const CdbNode* a = tree->root.child;
    const CdbNode* b = a->next;
    const CdbNode* c = b->next;
    const CdbNode* d = c->next;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a->origin, CDB_ORIGIN_FILE);
    EXPECT_STREQ(a->file, "main.cfg");
    EXPECT_EQ(a->line, 2);
    EXPECT_EQ(b->origin, CDB_ORIGIN_INCLUDE);
    EXPECT_STREQ(b->file, "inc.cfg");
    EXPECT_EQ(b->line, 2);
    EXPECT_EQ(c->origin, CDB_ORIGIN_SYSTEM);
    EXPECT_EQ(std::string(c->file).find("echo c: > '"), 0u) << c->file;
    EXPECT_EQ(d->line, 6);
}


TEST_F(CdbReadMore, LoopLinesRestartAtTheFor)
{
    ASSERT_EQ(read(H + "$for w 'a b'\nv:\n$done\n", 0), 0);
    const CdbNode* v1 = tree->root.child;
    ASSERT_NE(v1->next, nullptr);
    EXPECT_EQ(v1->line, 3);
    EXPECT_EQ(v1->next->line, 3);
}


TEST_F(CdbReadMore, SystemOutputIsPrivateAndRemoved)
{
    std::string seen = dir / "mode";
    // The command runs stat on its output file before writing to it, so the file must already
    // exist with mode 600 when the command starts.
    ASSERT_EQ(read(H + "$system 'stat -c %a $$ > " + seen + "; echo a: > $$'\n", 0), 0);
    EXPECT_EQ(readFile(seen), "600\n");
    // The command saw the temporary name; it is gone once read.
    EXPECT_EQ(dump(tree), "a[]");
}


TEST_F(CdbReadMore, ListModeKeepsQuoteCharacters)
{
    ASSERT_EQ(read("x 'y' \"z\"\n", CDB_READ_LIST), 0);
    const CdbNode* n = tree->root.child;
    ASSERT_EQ(n->valueCount, 3);
    // In list mode length is not a size: it holds the quote character the value was written in, or
    // 0 for a bare value.
    EXPECT_EQ(n->values[0].length, 0);
    EXPECT_EQ(n->values[1].length, '\'');
    EXPECT_EQ(n->values[2].length, '"');
}


TEST_F(CdbReadMore, ValuesKeepTheirLength)
{
    // The doubled backslash puts the escape \0 into the file, which becomes a NUL inside the
    // value: x, NUL, y, length 3. Four bytes are compared to include the terminator. dump() could
    // not show this, since it stops at the first NUL.
    ASSERT_EQ(read(H + "a: \"x\\0y\" abc\n", 0), 0);
    const CdbNode* n = tree->root.child;
    EXPECT_EQ(n->values[0].length, 3);
    EXPECT_EQ(std::memcmp(n->values[0].text, "x\0y", 4), 0);
    EXPECT_EQ(n->values[1].length, 3);
}


TEST_F(CdbReadMore, DefinesFromTheCallerAndTheDriverNames)
{
    char  d1[] = "Driver_UTLFNCS";
    char* names[] = { d1 };
    ASSERT_EQ(CDB_setDriverNames(gsv, names, 1), 0);
    // TWO=2=3 is split at its first equals sign, giving 2=3. The text asks for one and
    // driver_utlfncs in lower case, so the match ignores case.
    const char* defines[] = { "ONE", "TWO=2=3", nullptr };
    ASSERT_EQ(read(H + "$ifdef driver_utlfncs\na: $TWO\n$endif\n$ifdef one\nb: $QR_PROG\n$endif\n",
                   CDB_READ_SUBST, defines),
              0);
    EXPECT_EQ(dump(tree), "a[2=3];b[prog]");
    CDB_setDriverNames(gsv, nullptr, 0);
}


TEST_F(CdbReadMore, SeveralFilesIntoOneTree)
{
    ASSERT_EQ(read(H + "a:\n", 0), 0);
    ASSERT_EQ(read(H + "b:\n", 0), 0);
    EXPECT_EQ(dump(tree), "a[];b[]");
}


TEST_F(CdbReadMore, RecordsBeforeAnErrorStay)
{
    // c has no colon, yet its node is expected: it joins the tree before the missing colon ends
    // the read.
    EXPECT_EQ(read(H + "a: 1\nb: 2\nc\n", 0), -2);
    EXPECT_EQ(dump(tree), "a[1];b[2];c[]");
}


TEST_F(CdbReadMore, CppCopy)
{
    std::string out = dir / "copy.txt";
    ASSERT_EQ(read(H + "$cpp " + out + "\n$define X\na: 1 'p q'\n/t = 2\n{\nb:\n}\n", 0), 0);
    std::string text = readFile(out);
    EXPECT_EQ(text.find("# cpp for main.cfg - written by prog - "), 0u) << text;
    // The first line is checked only up to the program name, so the exact comparison starts after
    // its newline. There $define has become a comment, $cpp itself is absent, and the attribute
    // and the child are indented by two blanks.
    std::string body = text.substr(text.find('\n') + 1);
    EXPECT_EQ(body, "$control: 1\n#$define: X\na: 1 'p q'\n  /t = 2\n{\n  b:\n}\n$$\n");
}


TEST_F(CdbReadMore, CppDefaultName)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Without a name, $CPP writes cpp.cfg to the current directory, hence the move into the
    // scratch directory. The result checks wait until the old directory is restored.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    writeFile(dir / "x.CFG", H + "$CPP\na:\n");
    TEST_clearMessages(gsv);
    int16_t status = CDB_read(gsv, tree, (dir / "x.CFG").c_str(), 0, nullptr, 0);
    std::string text = readFile(dir / "cpp.cfg");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("a:\n$$\n"), std::string::npos);
}


TEST_F(CdbReadMore, UsageOutputBelongsToTheTree)
{
    std::string out = dir / "usage.txt";
    ASSERT_EQ(read(H + "$_usage " + out + "\n", 0), 0);
    ASSERT_NE(tree->usage, nullptr);
    EXPECT_EQ(tree->hidden, 1);
    // The tree keeps the usage output past the read, so it is closed before the file is looked at.
    // The new tree gives TearDown something to close.
    ASSERT_EQ(CDB_close(gsv, tree), 0);
    ASSERT_EQ(CDB_new(gsv, &tree, "main.cfg"), 0);
    std::string text = readFile(out);
    EXPECT_EQ(text.find("# _usage for main.cfg - written by prog - "), 0u) << text;
    EXPECT_NE(text.find("\n$control: 1\n$$\n"), std::string::npos) << text;
}


// A converter that upper-cases the text's letters.
void* upperOpen(GSV*, const char* name)
{
    // Only the address counts, as a handle that is not null. A null return makes the read fail, as
    // the name "other" shows.
    static int token;
    return std::strcmp(name, "upper") == 0 ? &token : nullptr;
}

int32_t upperConvert(GSV*, void*, const char* in, int32_t n, char* out, int32_t room)
{
    // The text needs n bytes and a terminating NUL, so 8 bytes do not fit a room of 8.
    if (n >= room)
        return -2;
    for (int32_t i = 0; i < n; i++)
        out[i] = (char)std::toupper((unsigned char)in[i]);
    out[n] = '\0';
    return n;
}

int upperClosed = 0;
void upperClose(GSV*, void*)
{
    upperClosed++;
}


TEST_F(CdbReadMore, CharmapConvertsTheLinesAfterIt)
{
    static const CdbCharmapHooks hooks = { upperOpen, upperConvert, upperClose };
    ASSERT_EQ(CDB_setCharmapHooks(gsv, &hooks), 0);
    upperClosed = 0;
    ASSERT_EQ(read(H + "a: x\n$charmap upper\nb: y\n", 0), 0);
    EXPECT_EQ(dump(tree), "a[x];B[Y]");
    EXPECT_EQ(upperClosed, 1);
    EXPECT_EQ(read(H + "$charmap other\n", 0), -2);
    CDB_setCharmapHooks(gsv, nullptr);
}


// Digits one up: converting twice would show.
void* digitOpen(GSV*, const char*)
{
    static int token;
    return &token;
}

int32_t digitConvert(GSV*, void*, const char* in, int32_t n, char* out, int32_t room)
{
    if (n >= room)
        return -2;
    // A 9 stays a 9, so the length never changes.
    for (int32_t i = 0; i < n; i++)
        out[i] = in[i] >= '0' && in[i] < '9' ? (char)(in[i] + 1) : in[i];
    out[n] = '\0';
    return n;
}


TEST_F(CdbReadMore, LoopBodiesAreConvertedOnce)
{
    static const CdbCharmapHooks hooks = { digitOpen, digitConvert, upperClose };
    ASSERT_EQ(CDB_setCharmapHooks(gsv, &hooks), 0);
    // v: 1 becomes v: 2 in both passes. A body converted when collected and again when replayed
    // would give 3.
    ASSERT_EQ(read(H + "$charmap next\n$for w 'a b'\nv: 1\n$done\n", 0), 0);
    EXPECT_EQ(dump(tree), "v[2];v[2]");
    CDB_setCharmapHooks(gsv, nullptr);
}


TEST_F(CdbReadMore, DeepBracesCostNoStack)
{
    // Reading 20000 nested blocks, or closing their tree in TearDown, with one call per level
    // would risk the stack. The tree is not dumped here because dumpNodes does recurse per level.
    ASSERT_EQ(read(H + repeat("a:\n{\n", 20000) + repeat("}\n", 20000), 0), 0) << firstMessage();
}


TEST_F(CdbReadMore, Fixtures)
{
    std::string data = std::string(TS_SOURCE_DIR) + "/testdata/cdb/";
    EXPECT_EQ(CDB_read(gsv, tree, (data + "sample.cfg").c_str(), 0, nullptr, CDB_READ_DATA), 0);
    std::string expected = readFile(data + "sample.tree");
    EXPECT_EQ(dump(tree) + "\n", expected);
}


int openHandles()
{
    // Listing the directory opens a descriptor that is counted too; this cancels out because two
    // results are compared with each other. If the directory cannot be opened, the result is 0.
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         it != std::filesystem::directory_iterator(); ++it)
        n++;
    return n;
}


// Every allocation of a read failed in turn: the read ends with -2 (or
// gets through), and leaves no memory, no open file and no output file.
TEST(CdbReadFaults, EachAllocationFailed)
{
    ScratchDir dir;
    std::string data = std::string(TS_SOURCE_DIR) + "/testdata/cdb/";
    std::string main = dir / "main.cfg";
    writeFile(main, readFile(data + "sample.cfg"));
    writeFile(dir / "parts.inc", readFile(data + "parts.inc"));
    GSV* gsv = nullptr;
    int handles = openHandles();
    int runs = FAULT_eachFailure(
        false,
        [&] {
            FAULT_reset();
            ASSERT_EQ(TEST_contextNew(&gsv), 0);
            FAULT_reset();
        },
        [&] {
            Cdb* tree = nullptr;
            // CDB_new may itself be what failed, and then there is no tree to read into or close.
            if (CDB_new(gsv, &tree, main.c_str()) != 0)
                return;
            int16_t status = CDB_read(gsv, tree, main.c_str(), 0, nullptr, 0);
            EXPECT_TRUE(status == 0 || status == -2) << status;
            // Counted before CDB_close, so the read itself must have closed what it opened,
            // whether it succeeded or not.
            EXPECT_EQ(openHandles(), handles);
            CDB_close(gsv, tree);
        },
        [&] {
            TEST_contextFree(gsv);
            EXPECT_EQ(FAULT_live(), 0);
        });
    EXPECT_GE(runs, 3);
}


// Walking sees only active nodes.
TEST(CdbTree, WalkingAndBuilding)
{
    GSV* gsv = nullptr;
    ASSERT_EQ(TEST_contextNew(&gsv), 0);
    Cdb* tree = nullptr;
    ASSERT_EQ(CDB_new(gsv, &tree, "/x/y/file.cfg"), 0);
    CdbNode* root = CDB_root(gsv, tree);
    // A null position puts the node first, and &b->next puts it right after b, so the order
    // becomes A, b, a with the values 1, 2, 1.
    CdbNode* b = CDB_newNode(gsv, tree, root, nullptr, "b", 2);
    CdbNode* a = CDB_newNode(gsv, tree, root, nullptr, "A", 1);
    CdbNode* c = CDB_newNode(gsv, tree, root, &b->next, "a", 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(root->child, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(a->origin, CDB_ORIGIN_MEMORY);
    EXPECT_EQ(CDB_countChildren(gsv, root, 0), 0);
    a->flags = b->flags = c->flags = CDB_NODE_ACTIVE;
    EXPECT_EQ(CDB_countChildren(gsv, root, 0), 3);
    // A value of 0 counts every active child, while 1 fits A and a only. Indexes start at 0, so
    // index 1 is c and index 2 is past the end.
    EXPECT_EQ(CDB_countChildren(gsv, root, 1), 2);
    EXPECT_EQ(CDB_child(gsv, root, 1, 1), c);
    EXPECT_EQ(CDB_child(gsv, root, 1, 2), nullptr);
    EXPECT_EQ(CDB_nextChild(gsv, root, nullptr, 2), b);
    EXPECT_EQ(CDB_nextChild(gsv, root, a, 1), c);
    EXPECT_EQ(CDB_childByName(gsv, root, "a", 1), c);
    EXPECT_EQ(CDB_countByName(gsv, root, "A"), 2);
    EXPECT_EQ(CDB_countByName(gsv, root, nullptr), 3);
    EXPECT_EQ(CDB_valueCount(gsv, a), 1);
    EXPECT_EQ(CDB_value(gsv, a, -1), 1u);
    EXPECT_STREQ(CDB_valueText(gsv, a, 0), "A");
    EXPECT_EQ(CDB_valueText(gsv, a, 1), nullptr);
    EXPECT_EQ(CDB_value(gsv, a, 1), 0u);
    // Clearing the flags hides c from lookups but leaves it linked, so the first unlink still
    // finds it and the second returns -2.
    c->flags = 0;
    EXPECT_EQ(CDB_childByName(gsv, root, "a", 1), nullptr);
    EXPECT_EQ(CDB_valueCount(gsv, c), 0);
    EXPECT_EQ(CDB_unlinkChild(gsv, tree, root, c), 0);
    EXPECT_EQ(CDB_unlinkChild(gsv, tree, root, c), -2);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(CDB_close(gsv, tree), 0);
    TEST_contextFree(gsv);
}

}  // namespace


TEST_F(CdbReadMore, IncludeReadsBackslashesAsSeparators)
{
    std::string data = dir / "sub/data.cfg";
    // The path leads from sub up to the shared inc.cfg, whose $$ stops it after b.
    writeFile(data, H + "$include ..\\inc.cfg\n");
    TEST_clearMessages(gsv);
    EXPECT_EQ(CDB_read(gsv, tree, data.c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(dump(tree), "b[1]");
    // A data-like read stays below its own directory, whatever the separator.
    TEST_clearMessages(gsv);
    EXPECT_EQ(CDB_read(gsv, tree, data.c_str(), 0, nullptr, CDB_READ_DATA), -2);
    EXPECT_EQ(firstMessage(), -31910);
}


TEST_F(CdbReadMore, IncludeLooksAlongTheLanguageListNext)
{
    mkdir((dir / "lang").c_str(), 0700);
    writeFile(dir / "lang/only.cfg", "l: 1\n");
    writeFile(dir / "lang/inc.cfg", "x: 1\n");
    // inc.cfg is in both places with different records, so the dump tells which was taken, while
    // only.cfg can be found through the list alone. With CDB_READ_DATA that list does not help and
    // the include fails.
    ASSERT_EQ(PATH_append(gsv, &gsv->io->language, (dir / "lang/").c_str()), 0);
    EXPECT_EQ(read(H + "$include inc.cfg\n$include only.cfg\n", 0), 0);
    EXPECT_EQ(dump(tree), "b[1];l[1]");   // beside the file first
    EXPECT_EQ(read(H + "$include only.cfg\n", CDB_READ_DATA), -2);
    EXPECT_EQ(firstMessage(), -31910);
}
