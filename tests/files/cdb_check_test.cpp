// The schema check: one table of texts against a schema in code with the
// status, the messages posted and the visible tree; then what the table
// cannot show (checks repeated on one tree, whole-file reading, warnings,
// the usage listing).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "files/cdb.h"
#include "cdb_testing.h"
#include "files/cdb_read.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "support/capture_stream.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

// Builds constant schema rows, runs configuration texts through CDB_read and then CDB_check, and
// compares the status, the posted message numbers and the nodes left active. The data is linked
// bottom up: types go into value lists, rows into lists ended by a null pointer, and kMain joins
// rows of different kinds into one top level. The CdbCheck fixture supplies a context, an empty
// tree and a scratch directory to every test except the allocation one, which builds its own.
// Where records are read, the check has to follow, since it activates nodes, retires replaced ones
// and adds defaults.
const CdbEnum kColours[] = { { 1, "red" }, { 2, "green" }, { 0, nullptr } };
// The second member carries the word table's address as an integer, and the table ends at the
// entry whose word is null. Words match without regard to case, so GREEN is accepted.
const CdbType kColour = { CDB_KIND_ENUM, (uintptr_t)kColours, nullptr };
// The third member is the default text. Through kDefaults, "7" and "hello" fill a missing "def"
// record, which gives def=8[7|hello].
const CdbType kSeven = { CDB_KIND_INT, 0, "7" };
const CdbType kHello = { CDB_KIND_STRING, 0, "hello" };

// Types are taken by value position, so a list needs at least as many entries as the row's
// maximum. Three are enough for kTwo, the widest row using this list.
const CdbType* const kStrings[] = { &CDB_typeString, &CDB_typeString, &CDB_typeString };
const CdbType* const kStrInt[] = { &CDB_typeString, &CDB_typeInt };
const CdbType* const kDefaults[] = { &kSeven, &kHello };
const CdbType* const kColours1[] = { &kColour };

#define ROW(kw, key, min, max, types, rows, flags) \
    CdbSchema{ kw, key, min, max, types, rows, flags, -1 }

const CdbSchema kX = ROW("x", 20, 0, 1, kStrings, nullptr, CDB_ROW_ONCE);
const CdbSchema kY = ROW("y", 21, 0, 1, kStrings, nullptr, CDB_ROW_REPEAT);
const CdbSchema* const kInner[] = { &kX, &kY, nullptr };

// With neither the once nor the repeat flag, a later record replaces an earlier one instead of
// failing or standing beside it.
const CdbSchema kLast = ROW("last", 1, 0, 1, kStrings, nullptr, 0);
const CdbSchema kOnce = ROW("once", 2, 0, 1, CDB_types + 3, nullptr, CDB_ROW_ONCE);
const CdbSchema kRep = ROW("rep", 3, 0, 2, kStrInt, nullptr, CDB_ROW_REPEAT);
// Takes two or three values, so "two: a" with its single value falls short and posts -31927.
const CdbSchema kTwo = ROW("two", 4, 2, 3, kStrings, nullptr, CDB_ROW_REPEAT);
const CdbSchema kBlk = ROW("blk", 5, 0, 0, nullptr, kInner, CDB_ROW_REPEAT);
// Has the same children as kBlk, but an unlisted child is tolerated here. That child stays
// inactive and out of the dump, whereas under kAny it becomes active with key 0.
const CdbSchema kOpen = ROW("open", 6, 0, 0, nullptr, kInner, CDB_ROW_UNKNOWN);
const CdbSchema kAny = ROW("any", 7, 0, 0, nullptr, nullptr, CDB_ROW_ANY);
const CdbSchema kDef = ROW("def", 8, 0, 2, kDefaults, nullptr, CDB_ROW_DEFAULTS);
// The minimum is 0 and there is no default text, so the node made for a missing record has no
// values: nodef=9[].
const CdbSchema kNoDef = ROW("nodef", 9, 0, 1, kStrings, nullptr, CDB_ROW_DEFAULTS);
const CdbSchema kColourRow = ROW("colour", 10, 1, 1, kColours1, nullptr, 0);
const CdbSchema kFlag = ROW("flag", 11, 1, 1, CDB_types + 4, nullptr, 0);
const CdbSchema kTree = ROW("tree", 12, 0, 1, kStrings, nullptr, CDB_ROW_REPEAT);
const CdbSchema* const kTail[] = { &kColourRow, &kFlag, &kTree, nullptr };
// A row without a keyword matches no record itself; the check treats the rows of kTail as if they
// stood in kMain, which is why "colour" is found at the top level.
const CdbSchema kLink = ROW(nullptr, 0, 0, 0, nullptr, kTail, 0);
const CdbSchema* const kMain[] = { &kLast, &kOnce, &kRep, &kTwo, &kBlk, &kOpen, &kAny,
                                   &kDef, &kNoDef, &kLink, nullptr };

// A row that nests in itself (listed as <self>).
extern const CdbSchema kSelf;
// Holds the address of kSelf before its definition, which the extern declaration above makes
// possible. Without that declaration the loop could not be closed.
const CdbSchema* const kSelfRows[] = { &kSelf, nullptr };
const CdbSchema kSelf = ROW("self", 13, 0, 1, kStrings, kSelfRows, CDB_ROW_REPEAT);

// Required rows, and defaults that cannot meet a minimum.
const CdbSchema kInnerReq = ROW("inner", 30, 0, 0, nullptr, nullptr, CDB_ROW_REQUIRED);
const CdbSchema* const kReqInner[] = { &kInnerReq, nullptr };
const CdbSchema kReq = ROW("req", 31, 0, 1, kStrings, kReqInner, CDB_ROW_REQUIRED);
const CdbSchema* const kRequired[] = { &kReq, nullptr };
// One value is required but the type has no default text, so making the default node fails with
// -31927 even though the file never mentions "needs".
const CdbSchema kNeedsOne = ROW("needs", 32, 1, 1, kStrings, nullptr, CDB_ROW_DEFAULTS);
const CdbSchema* const kNoDefault[] = { &kNeedsOne, nullptr };

struct CheckCase {
    const char*              what;
    std::string              text;
    const CdbSchema* const*  schema;
    int16_t                  status;
    // Compared as a whole list, so order and repeats count, and an empty list demands that nothing
    // was posted.
    std::vector<int16_t>     posts;
    std::string              tree;     // active nodes: name=key[texts]{children}
};

// H and D are built at start-up in order of definition, so they must stay above kCases, whose
// texts are put together from them.
const std::string H = "$control: 1\n";
// Made nodes come ahead of the file's records, and "nodef" precedes "def" although kMain lists
// them the other way round.
const std::string D = "nodef=9[];def=8[7|hello]";   // the rows that make defaults

// A bad value or child posts its own number and then -31925: in "rep: a 1b" the second type is an
// integer, so 1b gives -31932 first. A repeated once row or a missing required row posts a single
// number.
const CheckCase kCases[] = {
    { "nothing but defaults", H, kMain, 0, {}, D },
    { "last occurrence wins", H + "last: a\nlast: b\n", kMain, 0, {}, D + ";last=1[b]" },
    { "once twice", H + "once: 1\nonce: 2\n", kMain, -2, { -31924 }, "" },
    { "once once", H + "once: 0x10\n", kMain, 0, {}, D + ";once=2[0x10]" },
    { "repeatable", H + "rep: a 1\nrep: b\n", kMain, 0, {}, D + ";rep=3[a|1];rep=3[b]" },
    { "bad int", H + "rep: a 1b\n", kMain, -2, { -31932, -31925 }, "" },
    { "too many values", H + "last: a b\n", kMain, -2, { -31928, -31925 }, "" },
    { "too few values", H + "two: a\n", kMain, -2, { -31927, -31925 }, "" },
    { "unknown at the top is not looked at", H + "zzz: 1\n", kMain, 0, {}, D },
    { "unknown child", H + "blk:\n{\nzzz:\n}\n", kMain, -2, { -31926, -31925 }, "" },
    { "known children", H + "blk:\n/x = 1\n{\ny: 2\ny: 3\n}\n", kMain, 0, {},
      D + ";blk=5[]{x=20[1];y=21[2];y=21[3]}" },
    { "once child twice", H + "blk:\n/x = 1\n/x = 2\n", kMain, -2, { -31924 }, "" },
    { "unknown child allowed", H + "open:\n{\nzzz:\ny:\n}\n", kMain, 0, {},
      D + ";open=6[]{y=21[]}" },
    { "every child accepted", H + "any:\n{\nzzz: 1\n}\n", kMain, 0, {},
      D + ";any=7[]{zzz=0[1]}" },
    { "record replaces defaults", H + "def: 1\n", kMain, 0, {}, "nodef=9[];def=8[1]" },
    { "enumeration", H + "colour: GREEN\n", kMain, 0, {}, D + ";colour=10[GREEN]" },
    { "enumeration unknown", H + "colour: blue\n", kMain, -2, { -31931, -31925 }, "" },
    { "bool", H + "flag: yes\n", kMain, 0, {}, D + ";flag=11[yes]" },
    { "bool unknown", H + "flag: maybe\n", kMain, -2, { -31931, -31925 }, "" },
    { "case-blind keywords", H + "LAST: x\n", kMain, 0, {}, D + ";LAST=1[x]" },
    { "required at the top", H, kRequired, -2, { -31888 }, "" },
    { "required in a node", H + "req: a\n", kRequired, -2, { -31923 }, "" },
    { "required present", H + "req: a\n{\ninner:\n}\n", kRequired, 0, {},
      "req=31[a]{inner=30[]}" },
    { "default type without a default text", H, kNoDefault, -2, { -31927, -31925 }, "" },
};


// Appends the active named children of a node in list order and recurses into each. Nodes below an
// inactive one never show, whatever their own flags.
void dumpActive(const CdbNode* parent, std::string& out)
{
    bool first = true;
    for (const CdbNode* n = parent->child; n; n = n->next) {
        // A replaced node can stay linked with its name cleared, so the name is tested before it
        // is turned into a string.
        if (!(n->flags & CDB_NODE_ACTIVE) || !n->name)
            continue;
        if (!first)
            out += ";";
        // Cleared only after a node has passed the filter, so skipped nodes at the front leave no
        // stray separator.
        first = false;
        out += std::string(n->name) + "=" + std::to_string(n->key) + "[";
        for (int32_t i = 0; i < n->valueCount; i++)
            out += (i ? "|" : "") + std::string(n->values[i].text);
        out += "]";
        if (n->child) {
            std::string inner;
            dumpActive(n, inner);
            // A node whose children are all hidden is written without braces, as if it had none.
            if (!inner.empty())
                out += "{" + inner + "}";
        }
    }
}


class CdbCheck : public ::testing::TestWithParam<CheckCase> {
protected:
    GSV*       gsv = nullptr;
    Cdb*       tree = nullptr;
    ScratchDir dir;

    void SetUp() override
    {
        // A fatal failure inside a helper ends only the helper; this wrapper makes SetUp stop too,
        // so CDB_new does not run on a half-made context.
        ASSERT_NO_FATAL_FAILURE(cdbcases::startContext(&gsv, true));
        ASSERT_EQ(CDB_new(gsv, &tree, "main.cfg"), 0);
    }

    void TearDown() override
    {
        // The tree is closed through the context, so this has to come before the context is freed.
        EXPECT_EQ(CDB_close(gsv, tree), 0);
        TEST_contextFree(gsv);
    }

    std::string file(const std::string& name, const std::string& text)
    {
        cdbcases::writeFile(dir / name, text);
        return dir / name;
    }

    int16_t read(const std::string& text)
    {
        // The temporary path string lives until the whole call has returned, so its c_str() is
        // valid throughout the read.
        return CDB_read(gsv, tree, file("main.cfg", text).c_str(), 0, nullptr, 0);
    }

    std::vector<int16_t> posts() { return cdbcases::postedNumbers(gsv); }

    std::string visible()
    {
        std::string out;
        dumpActive(&tree->root, out);
        return out;
    }
};


TEST_P(CdbCheck, Case)
{
    const CheckCase& c = GetParam();
    ASSERT_EQ(read(c.text), 0);
    // Drops whatever reading posted, so that the list compared below comes from the check alone.
    TEST_clearMessages(gsv);
    EXPECT_EQ(CDB_check(gsv, tree, c.schema), c.status);
    EXPECT_EQ(posts(), c.posts);
    // After a failed check the tree is not compared; the empty tree text in those cases is a
    // filler, not an expectation.
    if (c.status == 0) {
        EXPECT_EQ(visible(), c.tree);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CdbCheck, ::testing::ValuesIn(kCases),
                         cdbcases::CaseName());


using CdbCheckMore = CdbCheck;

// The alias gives these tests a suite name of their own, as one suite cannot mix TEST_F and
// TEST_P. They have no parameter, so GetParam must not be called in them.
TEST_F(CdbCheckMore, HiddenNodesAndWalking)
{
    ASSERT_EQ(read(H + "last: a\nlast: b\nrep: x\nrep: y 2\n"), 0);
    ASSERT_EQ(CDB_check(gsv, tree, kMain), 0);
    CdbNode* root = CDB_root(gsv, tree);
    EXPECT_EQ(CDB_countByName(gsv, root, "LAST"), 1);
    EXPECT_STREQ(CDB_valueText(gsv, CDB_childByName(gsv, root, "last", 0), 1), "b");
    // Value positions count from 1 but occurrences count from 0: the child with key 3 and index 1
    // is "rep: y 2", and its value 2 is the number 2.
    EXPECT_EQ(CDB_countChildren(gsv, root, 3), 2);
    CdbNode* second = CDB_child(gsv, root, 3, 1);
    EXPECT_EQ(CDB_value(gsv, second, 2), 2u);
    EXPECT_EQ(CDB_nextChild(gsv, root, second, 3), nullptr);
    // A null starting node means begin at the first match. Below, a null name and a key of 0 both
    // stand for any child.
    EXPECT_EQ(CDB_nextChild(gsv, root, nullptr, 3), CDB_child(gsv, root, 3, 0));
    // The first "last" lost its name and is seen by nobody.
    EXPECT_EQ(CDB_countByName(gsv, root, nullptr), CDB_countChildren(gsv, root, 0));
}


TEST_F(CdbCheckMore, LaterRecordReplacesTheDefaultNode)
{
    ASSERT_EQ(read(H), 0);
    ASSERT_EQ(CDB_check(gsv, tree, kMain), 0);
    // The pointer is kept across the second read and check to show that the replaced default node
    // loses its name but remains readable in the tree.
    CdbNode* made = CDB_childByName(gsv, &tree->root, "def", 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->flags, CDB_NODE_DEFAULT | CDB_NODE_ACTIVE | CDB_NODE_CHANGED);
    EXPECT_EQ(CDB_value(gsv, made, 1), 7u);
    ASSERT_EQ(CDB_read(gsv, tree, file("more.cfg", H + "def: 3\n").c_str(), 0, nullptr, 0), 0);
    ASSERT_EQ(CDB_check(gsv, tree, kMain), 0);
    EXPECT_EQ(made->name, nullptr);
    EXPECT_EQ(CDB_countByName(gsv, &tree->root, "def"), 1);
    EXPECT_EQ(CDB_value(gsv, CDB_childByName(gsv, &tree->root, "def", 0), 1), 3u);
}


TEST_F(CdbCheckMore, FirstActiveWins)
{
    static const CdbSchema kPref = ROW("pref", 40, 1, 1, kStrings, nullptr, CDB_ROW_FIRST);
    static const CdbSchema* const kPrefs[] = { &kPref, nullptr };
    ASSERT_EQ(read(H + "pref: one\n"), 0);
    ASSERT_EQ(CDB_check(gsv, tree, kPrefs), 0);
    CdbNode* root = &tree->root;
    // Walks the links rather than the nodes, ending on the null link after the last child, where
    // the new node is to be hooked in.
    CdbNode** tail = &root->child;
    while (*tail)
        tail = &(*tail)->next;
    CdbNode* later = CDB_newNode(gsv, tree, root, tail, "pref", 0);
    ASSERT_EQ(CDB_setValueCount(gsv, tree, later, 2), 0);
    ASSERT_EQ(CDB_setRawValue(gsv, tree, later, 1, "two", 3), 0);
    ASSERT_EQ(CDB_check(gsv, tree, kPrefs), 0);
    EXPECT_TRUE(later->flags & CDB_NODE_SUPERSEDED);
    CdbNode* earlier = CDB_newNode(gsv, tree, root, nullptr, "pref", 0);
    ASSERT_EQ(CDB_setValueCount(gsv, tree, earlier, 2), 0);
    ASSERT_EQ(CDB_setRawValue(gsv, tree, earlier, 1, "zero", 4), 0);
    // "one" was active from the first check and stays so, while both nodes added afterwards are
    // marked superseded.
    ASSERT_EQ(CDB_check(gsv, tree, kPrefs), 0);
    EXPECT_EQ(CDB_countByName(gsv, root, "pref"), 1);
    EXPECT_STREQ(CDB_valueText(gsv, CDB_childByName(gsv, root, "pref", 0), 1), "one");
    EXPECT_TRUE(later->flags & CDB_NODE_SUPERSEDED);
    EXPECT_TRUE(earlier->flags & CDB_NODE_SUPERSEDED);
    TEST_clearMessages(gsv);
    // Superseded nodes are inactive but do not count as unused, so nothing is warned about.
    EXPECT_EQ(CDB_warnUnused(gsv, root), 0);
}


TEST_F(CdbCheckMore, WarnUnused)
{
    ASSERT_EQ(read(H + "zzz: 1\nlast: a\n"), 0);
    ASSERT_EQ(CDB_check(gsv, tree, kMain), 0);
    TEST_clearMessages(gsv);
    // The answer is the number of unused records: "zzz" matches no row and counts, "last" was
    // activated and does not.
    EXPECT_EQ(CDB_warnUnused(gsv, &tree->root), 1);
    EXPECT_EQ(posts(), std::vector<int16_t>{ -31887 });
    EXPECT_TRUE(TEST_posted(gsv, -31887, 3));
}


TEST_F(CdbCheckMore, ReadFileFindsTheRoot)
{
    std::string path = file("f.cfg", H + "colour: red\ntree: a\n");
    Cdb*        got = nullptr;
    CdbNode*    root = nullptr;
    // The root name is matched without regard to case, and value 1 of "red" is its number in
    // kColours, 1.
    ASSERT_EQ(CDB_readFile(gsv, &got, path.c_str(), 0, kMain, &root, "Colour"), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(CDB_value(gsv, root, 1), 1u);
    EXPECT_EQ(CDB_close(gsv, got), 0);

    TEST_clearMessages(gsv);
    // The schema knows "flag" but the file has no such record, so the call fails. root still holds
    // the node from the first call, so finding null shows that failure clears it.
    EXPECT_EQ(CDB_readFile(gsv, &got, path.c_str(), 0, kMain, &root, "flag"), -2);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(posts(), std::vector<int16_t>{ -31893 });

    std::string bad = file("bad.cfg", H + "colour: blue\n");
    EXPECT_EQ(CDB_readFile(gsv, &got, bad.c_str(), 0, kMain, nullptr, nullptr), -2);
    EXPECT_EQ(got, nullptr);

    std::string bare = file("bare.cfg", "colour: red\n");
    TEST_clearMessages(gsv);
    // The file lacks the "$control" line. With the skip flag that is a failure without any
    // message; with the no-header flag below, the same file is read normally.
    EXPECT_EQ(CDB_readFileFlags(gsv, &got, bare.c_str(), 0, kMain, nullptr, nullptr,
                                CDB_READ_SKIP), -2);
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(posts().empty());
    ASSERT_EQ(CDB_readFileFlags(gsv, &got, bare.c_str(), 0, kMain, nullptr, nullptr,
                                CDB_READ_NOHEADER), 0);
    EXPECT_EQ(CDB_close(gsv, got), 0);
}


// Every allocation of reading and checking failed in turn: the call fails
// and leaves nothing, or succeeds whole.
TEST(CdbCheckFaults, EachAllocationFailed)
{
    static const CdbSchema kFile = ROW("file", 50, 1, 1, CDB_types + 1, nullptr, CDB_ROW_REPEAT);
    static const CdbSchema* const kRows[] = { &kFile, &kDef, &kRep, nullptr };
    ScratchDir  dir;
    std::string path = dir / "f.cfg";
    cdbcases::writeFile(path, "$control: 1\nfile: a/b.txt\nrep: x 1\nfile: c\n");
    GSV* gsv = nullptr;
    int  runs = FAULT_eachFailure(
        false,
        [&] {
            // Turns off any failure still armed, so that building the context cannot be hit. The
            // reset at the end makes the run start afresh, after the set-up's own allocations.
            FAULT_reset();
            ASSERT_EQ(TEST_contextNew(&gsv), 0);
            ASSERT_EQ(IO_init(gsv), 0);
            ASSERT_EQ(CDB_typesInit(gsv), 0);
            FAULT_reset();
        },
        [&] {
            Cdb*     tree = nullptr;
            CdbNode* root = nullptr;
            int16_t  status = CDB_readFile(gsv, &tree, path.c_str(), 0, kRows, &root, "rep");
            EXPECT_TRUE(status == 0 || status == -2) << status;
            // A tree is handed out exactly when the status is 0; a failed call may not leave a
            // partial one behind.
            EXPECT_EQ(tree == nullptr, status != 0);
            if (tree) {
                EXPECT_EQ(CDB_countByName(gsv, &tree->root, "file"), 2);
                EXPECT_EQ(CDB_close(gsv, tree), 0);
            }
        },
        [&] {
            TEST_contextFree(gsv);
            // Counted after the context is gone, so anything still live was leaked by the read,
            // the check or the close.
            EXPECT_EQ(FAULT_live(), 0);
        });
    // Guards against the loop ending early without having failed any real allocation.
    EXPECT_GE(runs, 5);
}


TEST_F(CdbCheckMore, WriterFollowsTheRows)
{
    ASSERT_EQ(read(H + "tree: b\nblk:\n/x = 1\n{\ny: 2\n}\nlast: z\ncolour: green\n"), 0);
    ASSERT_EQ(CDB_check(gsv, tree, kMain), 0);
    CaptureStream out;
    // Output follows the order of kMain, not of the file: "last" precedes "blk" although it was
    // read later, and the made defaults are written too. The "/x = 1" line comes back as an
    // ordinary child inside the braces.
    ASSERT_EQ(CDB_write(gsv, tree, kMain, &out.head), 0);
    // Link rows are not followed, so colour and tree are not written.
    EXPECT_EQ(out.text, "$control: 1\nlast: \"z\"\nblk:\n{\n  x: \"1\"\n  y: \"2\"\n}\n"
                        "def: 7 \"hello\"\nnodef:\n$$\n");
    CaptureStream node;
    // Here the row is passed directly, so the node can be written although it is reachable only
    // through the link row.
    ASSERT_EQ(CDB_writeNode(gsv, tree, CDB_childByName(gsv, &tree->root, "colour", 0),
                            &kColourRow, &node.head, 4, 1), 0);
    EXPECT_EQ(node.text, "    colour: green\t# prog ()\n");
}


// Values up to a row's minimum are listed plainly and the rest after "Optional:", so kPair with 1
// and 2 shows one of each. Enumerations are numbered as they first appear and spelled out at the
// end; repeatable rows are followed by "...", and "_hid" is left out.
TEST_F(CdbCheckMore, UsageListing)
{
    static const CdbType* const kBools[] = { &CDB_typeBool, &kColour };
    static const CdbSchema kPair = ROW("pair", 0, 1, 2, kBools, nullptr, CDB_ROW_DEFAULTS);
    static const CdbSchema kAttr = ROW("a", 0, 0, 1, CDB_types + 1, nullptr, CDB_ROW_ONCE);
    static const CdbSchema kHid = ROW("_hid", 0, 0, 0, nullptr, nullptr, 0);
    static const CdbSchema* const kKids[] = { &kAttr, &kTree, &kHid, nullptr };
    static const CdbSchema kTop = ROW("top", 0, 0, 1, CDB_types + 2, kKids, CDB_ROW_REPEAT);
    static const CdbSchema* const kRows[] = { &kPair, &kTop, &kSelf, nullptr };
    CaptureStream out;
    tree->usage = &out.head;
    ASSERT_EQ(CDB_usage(gsv, tree, kRows), 0);
    EXPECT_EQ(out.text,
              "#\n"
              "pair: <enum1> Optional: <enum2>\n"
              "top: Optional: <pstr>\n"
              "  /a Optional: = <fname>\n"
              "{\n"
              "  tree: Optional: <str>\n"
              "  ...\n"
              "}\n"
              "...\n"
              "self: Optional: <str>\n"
              "{\n"
              "  <self>\n"
              "  ...\n"
              "}\n"
              "...\n"
              "# <enum1>: NO YES FALSE TRUE 0 1\n"
              "# <enum2>: red green\n");
    // The stream is a local that dies with this body, before TearDown closes the tree, so the tree
    // must not keep its address.
    tree->usage = nullptr;
}


TEST_F(CdbCheckMore, SeventeenthEnumerationHasNoNumber)
{
    static CdbType types[17];
    static const CdbType* ptrs[17];
    for (int i = 0; i < 17; i++) {
        // The values 1 to 17 are no real word tables; they only make the types differ, so these
        // may be numbered but not listed.
        types[i] = CdbType{ CDB_KIND_ENUM, (uintptr_t)i + 1, nullptr };   // 17 distinct
        ptrs[i] = &types[i];
    }
    CdbUsage usage{};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(CDB_usageEnum(gsv, &usage, ptrs[i]), i + 1);
    // Sixteen numbers are given out, 1 to 16, and 0 means none was left. Types already numbered
    // keep theirs: index 3 still answers 4.
    EXPECT_EQ(CDB_usageEnum(gsv, &usage, ptrs[16]), 0);
    EXPECT_EQ(CDB_usageEnum(gsv, &usage, ptrs[3]), 4);
}

}  // namespace
