// The writer and the usage listing. Round trip: a tree read, written and
// read again is the same tree, over the reader's fixtures, every text of
// its case table that reads, and random trees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_testing.h"
#include "files/cdb.h"
#include "files/cdb_read.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "support/capture_stream.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

std::string lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}


// A schema that accepts a given tree: one repeatable row of strings per
// name met at each place, in the order first met.
struct TreeSchema {
    std::deque<CdbSchema>                     rows;
    std::deque<std::vector<const CdbSchema*>> lists;
    std::deque<std::string>                   names;
    const CdbType*                            strings[CDB_MAX_VALUES];

    TreeSchema()
    {
        for (const CdbType*& t : strings)
            t = &CDB_typeString;
    }

    const CdbSchema* const* build(const std::vector<const CdbNode*>& parents)
    {
        std::vector<std::string> order;
        for (const CdbNode* p : parents)
            for (const CdbNode* c = p->child; c; c = c->next)
                if (c->name && std::find(order.begin(), order.end(), lower(c->name)) == order.end())
                    order.push_back(lower(c->name));
        if (order.empty())
            return nullptr;
        lists.emplace_back();
        std::vector<const CdbSchema*>& list = lists.back();
        for (const std::string& name : order) {
            std::vector<const CdbNode*> same;
            for (const CdbNode* p : parents)
                for (const CdbNode* c = p->child; c; c = c->next)
                    if (c->name && lower(c->name) == name)
                        same.push_back(c);
            names.push_back(name);
            rows.push_back(CdbSchema{ names.back().c_str(), 1, 0, CDB_MAX_VALUES, strings,
                                      build(same), CDB_ROW_REPEAT, -1 });
            list.push_back(&rows.back());
        }
        list.push_back(nullptr);
        return list.data();
    }
};


// The same in the order the writer uses: by row, then in child order.
void dumpInRowOrder(GSV* gsv, const CdbNode* parent, const CdbSchema* const* rows,
                    std::string& out, bool& first)
{
    for (const CdbSchema* const* r = rows; r && *r; r++)
        for (const CdbNode* c = parent->child; c; c = c->next) {
            if (!c->name || lower(c->name) != lower((*r)->keyword))
                continue;
            if (!first)
                out += ";";
            first = false;
            CdbNode copy = *c;
            copy.next = nullptr;
            copy.child = nullptr;
            std::string self;
            cdbcases::dumpNodes(&copy, self);
            out += self;
            if (c->child) {
                out += "{";
                bool inner = true;
                dumpInRowOrder(gsv, c, (*r)->rows, out, inner);
                out += "}";
            }
        }
}


class CdbWrite : public ::testing::Test {
protected:
    GSV*       gsv = nullptr;
    ScratchDir dir;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(cdbcases::startContext(&gsv, true));
        cdbcases::writeIncludedFiles(dir.path);
    }

    void TearDown() override { TEST_contextFree(gsv); }

    std::string posted()
    {
        std::string out;
        for (const TestMessage& m : TEST_messages(gsv))
            out += " " + std::to_string(m.number) + " " + m.text;
        return out;
    }

    std::string write(Cdb* tree, const CdbSchema* const* schema)
    {
        CaptureStream out;
        EXPECT_EQ(CDB_write(gsv, tree, schema, &out.head), 0);
        return out.text;
    }

    // Checks the tree against a schema made from it, writes it, reads the
    // text back and compares.
    void roundTrip(Cdb* a, uint16_t listFlag, const std::string& what)
    {
        TreeSchema                   s;
        std::vector<const CdbNode*>  top{ &a->root };
        const CdbSchema* const*      schema = s.build(top);
        static const CdbSchema* const none[] = { nullptr };
        if (!schema)
            schema = none;
        ASSERT_EQ(CDB_check(gsv, a, schema), 0) << what;
        std::string expected;
        bool        first = true;
        dumpInRowOrder(gsv, &a->root, schema, expected, first);

        std::string text = write(a, schema);
        cdbcases::writeFile(dir / "back.cfg", text);
        Cdb* b = nullptr;
        ASSERT_EQ(CDB_new(gsv, &b, "back.cfg"), 0);
        TEST_clearMessages(gsv);
        ASSERT_EQ(CDB_read(gsv, b, (dir / "back.cfg").c_str(), 0, nullptr, listFlag), 0)
            << what << posted() << "\n" << text;
        std::string got;
        cdbcases::dumpNodes(b->root.child, got);
        EXPECT_EQ(got, expected) << what << "\n" << text;
        ASSERT_EQ(CDB_check(gsv, b, schema), 0) << what;
        EXPECT_EQ(write(b, schema), text) << what;
        EXPECT_EQ(CDB_close(gsv, b), 0);
    }
};


TEST_F(CdbWrite, ReaderCasesReadBackTheSame)
{
    int tried = 0;
    for (const cdbcases::Case& c : cdbcases::kCases) {
        // A name that begins with '$' can only stand after stars; written
        // inside a block it would be a directive. A named record in list
        // mode comes from an attribute line, which the writer does not
        // write.
        if (c.status != 0 || c.tree.find("$") != std::string::npos ||
            ((c.flags & CDB_READ_LIST) && c.tree[0] != '['))
            continue;
        cdbcases::writeFile(dir / "main.cfg", c.text);
        Cdb* a = nullptr;
        ASSERT_EQ(CDB_new(gsv, &a, "main.cfg"), 0);
        ASSERT_EQ(CDB_read(gsv, a, (dir / "main.cfg").c_str(), 0, nullptr, c.flags), 0) << c.what;
        roundTrip(a, c.flags & CDB_READ_LIST, c.what);
        EXPECT_EQ(CDB_close(gsv, a), 0);
        tried++;
    }
    EXPECT_GT(tried, 50);
}


TEST_F(CdbWrite, FixturesReadBackTheSame)
{
    std::string data = std::string(TS_SOURCE_DIR) + "/testdata/cdb/";
    const struct {
        const char* file;
        uint16_t    flags;
    } fixtures[] = { { "sample.cfg", CDB_READ_DATA }, { "parts.inc", CDB_READ_NOHEADER } };
    for (const auto& f : fixtures) {
        Cdb* a = nullptr;
        ASSERT_EQ(CDB_new(gsv, &a, f.file), 0);
        ASSERT_EQ(CDB_read(gsv, a, (data + f.file).c_str(), 0, nullptr, f.flags), 0) << f.file;
        roundTrip(a, 0, f.file);
        EXPECT_EQ(CDB_close(gsv, a), 0);
    }
}


// Random names, values of any byte but NUL and of any length up to past
// two pieces, up to 15 values, three levels.
void randomChildren(GSV* gsv, Cdb* tree, CdbNode* parent, std::mt19937& rng, int depth)
{
    static const char nameChars[] = "abcdefghijklmnopqrstuvwxyzABC0123456789-_";
    int        count = (int)(rng() % 5);
    CdbNode**  place = &parent->child;
    while (*place)
        place = &(*place)->next;
    for (int k = 0; k < count; k++) {
        std::string name(1, nameChars[rng() % 29]);
        for (int n = (int)(rng() % 4); n > 0; n--)
            name += nameChars[rng() % (sizeof nameChars - 1)];
        CdbNode* node = CDB_newNode(gsv, tree, parent, place, name.c_str(), 0);
        ASSERT_NE(node, nullptr);
        place = &node->next;
        int values = (int)(rng() % 16);
        // A count of 1 would make the node active before its check.
        if (values) {
            ASSERT_EQ(CDB_setValueCount(gsv, tree, node, values + 1), 0);
        }
        for (int i = 1; i <= values; i++) {
            int         length = (rng() % 4 == 0) ? (int)(rng() % 700) : (int)(rng() % 12);
            std::string text;
            for (int j = 0; j < length; j++)
                text += (char)(1 + rng() % 255);
            ASSERT_EQ(CDB_setRawValue(gsv, tree, node, i, CDB_strdup(gsv, tree, text.c_str()),
                                      (int16_t)length), 0);
        }
        if (depth < 3)
            randomChildren(gsv, tree, node, rng, depth + 1);
    }
}


TEST_F(CdbWrite, RandomTreesReadBackTheSame)
{
    std::mt19937 rng(20261227);
    for (int round = 0; round < 40; round++) {
        Cdb* a = nullptr;
        ASSERT_EQ(CDB_new(gsv, &a, "random"), 0);
        randomChildren(gsv, a, &a->root, rng, 0);
        roundTrip(a, 0, "random tree " + std::to_string(round));
        EXPECT_EQ(CDB_close(gsv, a), 0);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace


namespace {

TEST_F(CdbWrite, LongLinesOfManyValuesReadBack)
{
    // Fifteen values of 100 bytes make one line of over 1500 bytes, and
    // short values after long ones move the line's 1024-byte pieces around.
    for (int shift = 0; shift < 12; shift++) {
        Cdb* a = nullptr;
        ASSERT_EQ(CDB_new(gsv, &a, "long"), 0);
        CdbNode* node = CDB_newNode(gsv, a, &a->root, nullptr, "n", 0);
        ASSERT_EQ(CDB_setValueCount(gsv, a, node, 16), 0);
        for (int i = 1; i <= 15; i++) {
            std::string text = i == 1 ? std::string((size_t)shift, 's') : std::string(100, 'a' + i);
            ASSERT_EQ(CDB_setRawValue(gsv, a, node, i, CDB_strdup(gsv, a, text.c_str()),
                                      (int16_t)text.size()), 0);
        }
        roundTrip(a, 0, "shift " + std::to_string(shift));
        EXPECT_EQ(CDB_close(gsv, a), 0);
    }
}

}  // namespace
