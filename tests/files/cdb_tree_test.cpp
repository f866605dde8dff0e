// Value types (one table of texts against each standard type), the type
// table's registration, and the calls that change nodes in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdb_testing.h"
#include "files/cdb.h"
#include "kernel/gsv.h"
#include "support/test_context.h"

namespace {

// Two names share the value 2. Either parses to it, without regard to case, but writing 2 gives
// "green", the first match. The null name ends the list.
const CdbEnum kColours[] = { { 1, "red" }, { 2, "green" }, { 2, "GRUEN" }, { 0, nullptr } };
const CdbType kColour = { CDB_KIND_ENUM, (uintptr_t)kColours, nullptr };

struct TypeCase {
    const char*    what;
    const CdbType* type;
    std::string    text;
    int16_t        status;
    int16_t        message;   // first posted, 0 none
    int32_t        value;     // the parsed integer, or the pstr's length
};

// Rows with a non-zero status expect the same number as the posted message, and their last column
// is not looked at. Decimal texts must fit a signed 32-bit integer, so 2147483648 fails, while hex
// may fill all 32 bits, so 0xFFFFFFFF reads as -1.
const TypeCase kTypeCases[] = {
    { "int minus twelve", &CDB_typeInt, "-12", 0, 0, -12 },
    { "int 0x1f", &CDB_typeInt, "0x1f", 0, 0, 31 },
    { "int x1F", &CDB_typeInt, "x1F", 0, 0, 31 },
    { "int X10", &CDB_typeInt, "X10", 0, 0, 16 },
    { "int empty", &CDB_typeInt, "", 0, 0, 0 },
    { "int lone minus", &CDB_typeInt, "-", 0, 0, 0 },
    { "int largest", &CDB_typeInt, "2147483647", 0, 0, 2147483647 },
    { "int smallest", &CDB_typeInt, "-2147483648", 0, 0, (int32_t)0x80000000u },
    { "int hex of 32 bits", &CDB_typeInt, "0xFFFFFFFF", 0, 0, -1 },
    { "int digits then a letter", &CDB_typeInt, "12a", -31932, -31932, 0 },
    { "int plus sign", &CDB_typeInt, "+1", -31932, -31932, 0 },
    { "int blank inside", &CDB_typeInt, "1 2", -31932, -31932, 0 },
    { "int bad hex digit", &CDB_typeInt, "0x1g", -31932, -31932, 0 },
    { "int hex without digits", &CDB_typeInt, "0x", -31932, -31932, 0 },
    { "int overflow", &CDB_typeInt, "2147483648", -31932, -31932, 0 },
    { "int negative overflow", &CDB_typeInt, "-2147483649", -31932, -31932, 0 },
    { "int long overflow", &CDB_typeInt, "99999999999999999999", -31932, -31932, 0 },
    { "int hex overflow", &CDB_typeInt, "0x100000000", -31932, -31932, 0 },
    { "bool yEs", &CDB_typeBool, "yEs", 0, 0, 1 },
    { "bool True", &CDB_typeBool, "True", 0, 0, 1 },
    { "bool 1", &CDB_typeBool, "1", 0, 0, 1 },
    { "bool no", &CDB_typeBool, "no", 0, 0, 0 },
    { "bool FALSE", &CDB_typeBool, "FALSE", 0, 0, 0 },
    { "bool 0", &CDB_typeBool, "0", 0, 0, 0 },
    { "bool maybe", &CDB_typeBool, "maybe", -31931, -31931, 0 },
    { "enum shared value", &kColour, "gruen", 0, 0, 2 },
    { "pstr 255", &CDB_typePstr, std::string(255, 'p'), 0, 0, 255 },
    { "pstr 256", &CDB_typePstr, std::string(256, 'p'), -31929, -31929, 0 },
    { "pstr with NUL", &CDB_typePstr, std::string("a\0b", 3), 0, 0, 3 },
};


// Gives each test a fresh context, type table and tree. The messages are cleared last in SetUp, so
// firstMessage sees what the test itself caused.
class CdbTypes : public ::testing::TestWithParam<TypeCase> {
protected:
    GSV* gsv = nullptr;
    Cdb* tree = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        ASSERT_EQ(CDB_typesInit(gsv), 0);
        ASSERT_EQ(CDB_new(gsv, &tree, "types"), 0);
        TEST_clearMessages(gsv);
    }

    // The tree is closed while its context still exists, because CDB_close needs that context.
    void TearDown() override
    {
        EXPECT_EQ(CDB_close(gsv, tree), 0);
        TEST_contextFree(gsv);
    }

    // Answers 0 when nothing was posted, which matches the "none" of TypeCase::message.
    int16_t firstMessage()
    {
        std::vector<int16_t> m = cdbcases::postedNumbers(gsv);
        return m.empty() ? 0 : m.front();
    }
};


TEST_P(CdbTypes, Parse)
{
    const TypeCase& c = GetParam();
    // CdbValue takes a writable pointer and the table row is const, so the parser gets a copy. The
    // length goes along with it, which lets "a\0b" count as 3 bytes instead of ending at the NUL.
    std::string     text = c.text;
    CdbValue        value{ text.data(), (int16_t)text.size(), 0 };
    EXPECT_EQ(CDB_typeParse(gsv, tree, &value, c.type), c.status);
    EXPECT_EQ(firstMessage(), c.message);
    if (c.status != 0)
        return;
    // The parsed value is the address of a block with a length byte followed by the text. One byte
    // counts to 255 at most, which is why the table's text of 256 is refused.
    if (c.type->kind == CDB_KIND_PSTR) {
        const uint8_t* block = (const uint8_t*)value.parsed;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], c.value);
        EXPECT_EQ(std::string((const char*)block + 1, block[0]), c.text);
    } else {
        // Narrowing to 32 bits before comparing lets negative results match, such as -12 or the
        // smallest integer.
        EXPECT_EQ((int32_t)value.parsed, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CdbTypes, ::testing::ValuesIn(kTypeCases),
                         cdbcases::CaseName());


using CdbTypesMore = CdbTypes;

// Appends to the string passed through arg, so a text that arrives in several pieces still ends up
// whole. The 0 it answers reports success to the writer.
int16_t collect(GSV*, void* arg, const char* text)
{
    *(std::string*)arg += text;
    return 0;
}


// The writes share one output string, so the expected text is their results joined: -7, YES,
// green, then the two quoted texts.
TEST_F(CdbTypesMore, WritersGiveTheTextForm)
{
    std::string out;
    EXPECT_EQ(CDB_typeWrite(gsv, (uintptr_t)(intptr_t)-7, &CDB_typeInt, collect, &out), 0);
    EXPECT_EQ(CDB_typeWrite(gsv, 1, &CDB_typeBool, collect, &out), 0);
    EXPECT_EQ(CDB_typeWrite(gsv, 2, &kColour, collect, &out), 0);
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and the "1" would become part of it.
    EXPECT_EQ(CDB_typeWrite(gsv, (uintptr_t)"a\"b\\\t\x01" "1\xFF", &CDB_typeString, collect, &out), 0);
    // Length byte 2, then 'A' and a zero byte. A pstr is written wholly in hex, so even the
    // printable 'A' comes out as \x41.
    static const uint8_t pstr[] = { 2, 'A', 0 };
    EXPECT_EQ(CDB_typeWrite(gsv, (uintptr_t)pstr, &CDB_typePstr, collect, &out), 0);
    EXPECT_EQ(out, "-7YESgreen\"a\\\"b\\\\\\t\\x011\\xFF\"\"\\x41\\x00\"");
    // No row of kColours has the value 9, so there is no name to write.
    EXPECT_EQ(CDB_typeWrite(gsv, 9, &kColour, collect, &out), -31930);
}


TEST_F(CdbTypesMore, LongTextsFoldBetweenWholeEscapes)
{
    // 255 plain bytes and then a tab: the escape does not fit in the
    // first piece and goes whole into the second.
    std::string text = std::string(255, 'a') + "\t" + std::string(300, 'b');
    std::string out;
    EXPECT_EQ(CDB_typeWrite(gsv, (uintptr_t)text.c_str(), &CDB_typeString, collect, &out), 0);
    // The second piece holds the two characters of \t and 254 of the b's, 256 in all. The other 46
    // make the third, and a backslash with a newline joins the pieces.
    EXPECT_EQ(out, "\"" + std::string(255, 'a') + "\\\n\\t" + std::string(254, 'b') + "\\\n" +
                       std::string(46, 'b') + "\"");
}


TEST_F(CdbTypesMore, SlotsAndRegistration)
{
    // Kind 17 lies beyond the table, while 5 is a slot within it that nothing fills yet. The two
    // cases answer different numbers.
    CdbType beyond = { 17, 0, nullptr };
    CdbType empty = { 5, 0, nullptr };
    CdbValue value{ (char*)"x", 1, 0 };
    EXPECT_EQ(CDB_typeParse(gsv, tree, &value, &beyond), -31935);
    EXPECT_EQ(CDB_typeParse(gsv, tree, &value, &empty), -31933);
    std::string out;
    EXPECT_EQ(CDB_typeWrite(gsv, 0, &empty, collect, &out), -31933);
    // Stores 42 whatever the text is, so reading 42 back proves that the registered function ran.
    // Without captures the lambda converts to a plain function pointer.
    auto parse = [](GSV*, Cdb*, uintptr_t, const char*, int16_t, uintptr_t* p) -> int16_t {
        *p = 42;
        return 0;
    };
    EXPECT_EQ(CDB_typeRegister(gsv, 17, parse, nullptr, nullptr, nullptr), -31935);
    // Slot 2 is already taken, and registering does not replace what is there.
    EXPECT_EQ(CDB_typeRegister(gsv, 2, parse, nullptr, nullptr, nullptr), -31934);
    EXPECT_EQ(CDB_typeRegister(gsv, 5, parse, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(CDB_typeParse(gsv, tree, &value, &empty), 0);
    EXPECT_EQ(value.parsed, 42u);
    // Made again: the application's slot is empty, the built-in ones are back.
    EXPECT_EQ(CDB_typesInit(gsv), 0);
    EXPECT_EQ(CDB_typeParse(gsv, tree, &value, &empty), -31933);
    EXPECT_EQ(CDB_typeParse(gsv, tree, &value, &CDB_typeString), 0);
}


TEST_F(CdbTypesMore, TypesInitKeepsTheDriverNames)
{
    static char  name[] = "Driver_x";
    static char* names[] = { name };
    ASSERT_EQ(CDB_setDriverNames(gsv, names, 1), 0);
    // This is the second run on this context, after the one in SetUp. It rebuilds the type slots
    // but must leave the driver names alone.
    ASSERT_EQ(CDB_typesInit(gsv), 0);
    EXPECT_EQ(gsv->cdbTypes->driverNameCount, 1);
    CDB_setDriverNames(gsv, nullptr, 0);
}


// ---------------------------------------------------------------------
// Changing nodes.

const CdbType* const kInts[] = { &CDB_typeInt, &CDB_typeInt };
// A "num" row takes one or two integers. Its 5 is what CDB_value gives for index -1 once a node
// has been checked against the row.
const CdbSchema      kNumRow = { "num", 5, 1, 2, kInts, nullptr, 0, -1 };
const CdbSchema* const kNumRows[] = { &kNumRow, nullptr };

TEST_F(CdbTypesMore, SetValuesAndText)
{
    CdbNode* root = CDB_root(gsv, tree);
    CdbNode* node = CDB_newNode(gsv, tree, root, nullptr, "num", 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->origin, CDB_ORIGIN_MEMORY);
    EXPECT_EQ(CDB_valueCount(gsv, node), 0);          // not active yet
    EXPECT_EQ(CDB_setValueCount(gsv, tree, node, 0), -2);
    EXPECT_EQ(CDB_setValueCount(gsv, tree, nullptr, 2), -2);
    // The count includes the name, so 3 makes room for two values. That is why node->valueCount is
    // 2 and index 3 is refused below.
    ASSERT_EQ(CDB_setValueCount(gsv, tree, node, 3), 0);
    EXPECT_EQ(node->valueCount, 2);
    EXPECT_EQ(CDB_setRawValue(gsv, tree, node, 3, "1", 1), -2);
    ASSERT_EQ(CDB_setRawValue(gsv, tree, node, 1, "1", 1), 0);
    ASSERT_EQ(CDB_setText(gsv, tree, node, 2, "7", nullptr), 0);
    ASSERT_EQ(CDB_checkOne(gsv, tree, node, kNumRows), 0);
    EXPECT_EQ(CDB_valueCount(gsv, node), 3);
    // Index -1 reads the row's number, 0 the name, and 1 upward the values. An index past the end
    // gives 0, or a null text.
    EXPECT_EQ(CDB_value(gsv, node, -1), 5u);
    EXPECT_STREQ((const char*)CDB_value(gsv, node, 0), "num");
    EXPECT_EQ(CDB_value(gsv, node, 2), 7u);
    EXPECT_EQ(CDB_value(gsv, node, 3), 0u);
    EXPECT_EQ(CDB_valueText(gsv, node, 3), nullptr);
    EXPECT_STREQ(CDB_valueText(gsv, node, 2), "7");

    // A text the row refuses leaves the old one.
    EXPECT_EQ(CDB_setText(gsv, tree, node, 2, "seven", kNumRows), -2);
    EXPECT_STREQ(CDB_valueText(gsv, node, 2), "7");
    // The length goes back together with the text. values[] starts at 0, so values[1] is the value
    // with index 2.
    EXPECT_EQ(node->values[1].length, 1);
    EXPECT_EQ(CDB_value(gsv, node, 2), 7u);
    EXPECT_EQ(CDB_setText(gsv, tree, node, 2, "0x20", kNumRows), 0);
    EXPECT_EQ(CDB_value(gsv, node, 2), 32u);

    // Sets the parsed value directly, without going through a text.
    EXPECT_EQ(CDB_setValue(gsv, tree, node, 1, 99), 0);
    EXPECT_EQ(CDB_value(gsv, node, 1), 99u);
    CdbNode* other = CDB_newNode(gsv, tree, root, nullptr, "zzz", 0);
    // No row has the keyword "zzz", so the check fails and the node stays inactive until the count
    // is set.
    EXPECT_EQ(CDB_checkOne(gsv, tree, other, kNumRows), -2);
    EXPECT_EQ(CDB_setValueCount(gsv, tree, other, 1), 0);
    EXPECT_EQ(CDB_valueCount(gsv, other), 1);         // no values: active
    EXPECT_EQ(CDB_unlinkChild(gsv, tree, root, other), 0);
    // The first call took the node out of the child list, so the second finds nothing to unlink.
    EXPECT_EQ(CDB_unlinkChild(gsv, tree, root, other), -2);
}

}  // namespace
