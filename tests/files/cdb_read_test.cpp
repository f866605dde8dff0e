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
#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}


std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}


// name[v1|v2]{children};next ; a value's bytes below 32 as \xHH.
void dumpNodes(const CdbNode* n, std::string& out)
{
    for (; n; n = n->next) {
        out += n->name ? n->name : "(null)";
        out += "[";
        for (int32_t i = 0; i < n->valueCount; i++) {
            if (i)
                out += "|";
            for (const char* p = n->values[i].text; *p; p++) {
                if ((unsigned char)*p < 32) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", (unsigned char)*p);
                    out += hex;
                } else {
                    out += *p;
                }
            }
        }
        out += "]";
        if (n->child) {
            out += "{";
            dumpNodes(n->child, out);
            out += "}";
        }
        if (n->next)
            out += ";";
    }
}


std::string dump(const Cdb* tree)
{
    std::string out;
    dumpNodes(tree->root.child, out);
    return out;
}


std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}


const std::string H = "$control: 1\n";

struct Case {
    const char* what;
    std::string text;
    uint16_t    flags;
    int16_t     status;
    int16_t     message;   // first posted, 0 none
    std::string tree;
};

const Case kCases[] = {
    // header and end
    { "header only", H, 0, 0, 0, "" },
    { "no header", "a: x\n", 0, -2, -31909, "" },
    { "no header skipped", "a: x\n", CDB_READ_SKIP, 1, 0, "" },
    { "header not required", "a: x\n", CDB_READ_NOHEADER, 0, 0, "a[x]" },
    { "header too late", "a: x\n$control: 1\n", 0, -2, -31909, "" },
    { "header upper case, no colon", "$CONTROL 1\na:\n", 0, 0, 0, "a[]" },
    { "header value 2", "$control: 2\n", 0, -2, -31908, "" },
    { "comments and blanks first", "# c\n\n  $control: 1 # c\na: # c\n", 0, 0, 0, "a[]" },
    { "nothing after $$", H + "a: 1\n$$\n{ bad %\n", 0, 0, 0, "a[1]" },
    { "$$ in a false conditional", H + "$ifdef NOPE\n$$\n$endif\n", 0, -2, -31897, "" },
    // records and values
    { "name alone", H + "a:\n", 0, 0, 0, "a[]" },
    { "no colon", H + "a x\n", 0, -2, -31915, "" },
    { "15 values", H + "a:" + repeat(" v", 15) + "\n", 0, 0, 0,
      "a[v|v|v|v|v|v|v|v|v|v|v|v|v|v|v]" },
    { "16 values", H + "a:" + repeat(" v", 16) + "\n", 0, -2, -31914, "" },
    { "name of 63", H + repeat("n", 63) + ":\n", 0, 0, 0, repeat("n", 63) + "[]" },
    { "name of 64", H + repeat("n", 64) + ":\n", 0, -2, -31918, "" },
    { "name characters", H + "a-b_c$9:\n", 0, 0, 0, "a-b_c$9[]" },
    { "bad first character", H + "%a:\n", 0, -2, -31904, "" },
    { "quoted blanks", H + "a: 'x y' \"p q\"\n", 0, 0, 0, "a[x y|p q]" },
    { "unquoted #", H + "a: x#y\n", 0, 0, 0, "a[x]" },
    { "quoted #", H + "a: \"x#y\"\n", 0, 0, 0, "a[x#y]" },
    { "escapes", H + "a: \"\\x41\" \"\\101\" \"\\t\\e\" '\\'' \"\\\\\"\n", 0, 0, 0,
      "a[A|A|\\x09\\x1B|'|\\]" },
    { "octal ends at a non-digit", H + "a: \"\\0619\"\n", 0, 0, 0, "a[19]" },
    { "bad hex escape", H + "a: \"\\xZ1\"\n", 0, -2, -32756, "" },
    { "octal too big", H + "a: \"\\777\"\n", 0, -2, -32756, "" },
    { "unquoted backslash", H + "a: x\\ny\n", 0, 0, 0, "a[x\\ny]" },
    { "raw backslashes", H + "a: \"x\\n\"\n", CDB_READ_RAW, 0, 0, "a[x\\n]" },
    { "continued quote", H + "a: \"x\\\ny\" z\n", 0, 0, 0, "a[xy|z]" },
    { "quote not closed", H + "a: \"x\n", 0, -2, -31917, "" },
    { "text ends in a value", H + "a: x", 0, -2, -31919, "" },
    { "text ends in a quote", H + "a: \"x", 0, -2, -31919, "" },
    { "value of 31999", H + "a: " + repeat("v", 31999) + "\n", 0, 0, 0,
      "a[" + repeat("v", 31999) + "]" },
    { "value of 32000", H + "a: " + repeat("v", 32000) + "\n", 0, -2, -31916, "" },
    { "long line in pieces", H + "a: " + repeat("v", 3000) + " b\n", 0, 0, 0,
      "a[" + repeat("v", 3000) + "|b]" },
    { "CRLF line ends", "$control: 1\r\na: x \"y\"\r\n/t = 1\r\n{\r\nb: 1 # c\r\n}\r\n", 0, 0, 0,
      "a[x|y]{t[1];b[1]}" },
    { "CRLF continued quote", "$control: 1\r\na: \"x\\\r\ny\"\r\n", 0, 0, 0, "a[xy]" },
    { "SUB ignored", H + "a:\x1A x\x1A\n", 0, 0, 0, "a[x]" },
    // nesting
    { "braces", H + "a:\n{\nb:\n{\nc:\n}\n}\nd:\n", 0, 0, 0, "a[]{b[]{c[]}};d[]" },
    { "brace comment", H + "a:\n{ # c\nb:\n} # c\n", 0, 0, 0, "a[]{b[]}" },
    { "text after open brace", H + "a:\n{ x\n", 0, -2, -31906, "" },
    { "text after close brace", H + "a:\n{\n} x\n", 0, -2, -31905, "" },
    { "block not closed", H + "a:\n{\nb:\n", 0, -2, -31902, "" },
    { "close without open", H + "a:\n}\n", 0, -2, -31901, "" },
    { "BEGIN END", H + "a:\n$BEGIN\nb:\n$end\n", 0, 0, 0, "a[]{b[]}" },
    { "BEGIN with a value", H + "a:\n$BEGIN x\n", 0, -2, -31913, "" },
    { "one star", H + "a:\n*b:\nc:\n", 0, 0, 0, "a[]{b[]};c[]" },
    { "stars with blanks", H + "a:\n * b:\n* * c:\n", 0, 0, 0, "a[]{b[]{c[]}}" },
    { "two stars at once", H + "a:\n**b:\n", 0, -2, -31895, "" },
    { "stars closed at the end", H + "a:\n*b:\n**c:\n", 0, 0, 0, "a[]{b[]{c[]}}" },
    { "star before $", H + "a:\n*$x:\n", 0, 0, 0, "a[]{$x[]}" },
    // attributes
    { "attributes", H + "a: 1\n/x\n / y = 'p q' # c\n{\nb:\n}\n", 0, 0, 0, "a[1]{x[];y[p q];b[]}" },
    { "attribute without value", H + "a:\n/x =\n", 0, -2, -31903, "" },
    { "attribute empty value", H + "a:\n/x = ''\n", 0, -2, -31903, "" },
    { "attribute two values", H + "a:\n/x = 1 2\n", 0, -2, -31903, "" },
    { "attribute junk", H + "a:\n/x y\n", 0, -2, -31903, "" },
    { "attribute at the top", H + "/x\n", 0, -2, -31901, "" },
    // list mode
    { "list mode", "/top = 1\nx y\n'q r' z\n*sub\n", CDB_READ_LIST, 0, 0,
      "top[1];[x|y];[q r|z]{[sub]}" },
    // defines and conditionals
    { "DEFINE IFDEF", H + "$define X\n$ifdef X\na:\n$else\nb:\n$endif\n", 0, 0, 0, "a[]" },
    { "IFNDEF", H + "$ifndef X\na:\n$endif\n", 0, 0, 0, "a[]" },
    { "UNDEF", H + "$define X 1\n$undef x\n$ifdef X\na:\n$endif\n", 0, 0, 0, "" },
    { "UNDEF undefined", H + "$undef X\n", 0, -2, -31896, "" },
    { "DEFINE again", H + "$subst 1\n$define X 1\n$define X 2\na: $X\n", 0, 0, 0, "a[2]" },
    { "DEFINE three values", H + "$define X 1 2\n", 0, -2, -31912, "" },
    { "QR_OS defined", H + "$ifdef QR_OS\na:\n$endif\n$ifdef qr_nti40\nb:\n$endif\n", 0, 0, 0,
      "a[];b[]" },
    { "IF without substitution", H + "$if $QR_OS = NTOS\na:\n$endif\n", 0, 0, 0, "" },
    { "IF with substitution", H + "$if $QR_OS = NTOS\na:\n$endif\n", CDB_READ_SUBST, 0, 0, "a[]" },
    { "IF operators",
      H + "$if a == a\n1:\n$endif\n$if a != b\n2:\n$endif\n$if a < b\n3:\n$endif\n"
          "$if a <= a\n4:\n$endif\n$if b > a\n5:\n$endif\n$if b >= c\n6:\n$endif\n",
      0, 0, 0, "1[];2[];3[];4[];5[]" },
    { "IF bad operator", H + "$if a ~ b\n$endif\n", 0, -2, -31884, "" },
    { "IF two values", H + "$if a =\n", 0, -2, -31885, "" },
    { "ELIF chain",
      H + "$if a = b\nw:\n$elif a = a\nx:\n$elifdef QR_OS\ny:\n$else\nz:\n$endif\n", 0, 0, 0,
      "x[]" },
    { "ELIFNDEF", H + "$ifdef NO\nw:\n$elifndef NO\nx:\n$endif\n", 0, 0, 0, "x[]" },
    { "ELIF after ELSE", H + "$ifdef X\n$else\n$elif a = a\n", 0, -2, -31898, "" },
    { "ELSE twice", H + "$ifdef X\n$else\n$else\n", 0, -2, -31898, "" },
    { "ENDIF alone", H + "$endif\n", 0, -2, -31898, "" },
    { "ELSE with a value", H + "$ifdef X\n$else x\n", 0, -2, -31913, "" },
    { "IFDEF without a name", H + "$ifdef\n", 0, -2, -31912, "" },
    { "inactive levels inherit",
      H + "$ifdef NO\n$if a = a\nx:\n$endif\n$else\ny:\n$endif\n", 0, 0, 0, "y[]" },
    { "inactive lines skipped whole", H + "$ifdef NO\n{ junk\n%bad\n$frob\n$endif\na:\n", 0, 0, 0,
      "a[]" },
    { "15 nested", H + repeat("$ifdef QR_OS\n", 15) + "a:\n" + repeat("$endif\n", 15), 0, 0, 0,
      "a[]" },
    { "16 nested", H + repeat("$ifdef QR_OS\n", 16), 0, -2, -31899, "" },
    { "conditional open at the end", H + "$ifdef QR_OS\n", 0, -2, -31897, "" },
    // substitution
    { "SUBST words", H + "$subst YES\na: $QR_OS\n$subst false\nb: $QR_OS\n", 0, 0, 0,
      "a[NTOS];b[$QR_OS]" },
    { "SUBST other value", H + "$subst maybe\na: $QR_OS\n", 0, 0, 0, "a[$QR_OS]" },
    { "unknown name stays", H + "a: $NOT_DEFINED_ANYWHERE_X\n", CDB_READ_SUBST, 0, 0,
      "a[$NOT_DEFINED_ANYWHERE_X]" },
    { "value of 254 expanded", H + "a: " + repeat("v", 248) + "$QR_OS\n", CDB_READ_SUBST,
      0, 0, "a[" + repeat("v", 248) + "NTOS]" },
    { "value of 255 kept", H + "a: " + repeat("v", 249) + "$QR_OS\n", CDB_READ_SUBST,
      0, 0, "a[" + repeat("v", 249) + "$QR_OS]" },
    { "expansion without room kept", H + "$define X " + repeat("v", 1100) + "\na: <$X>\n",
      CDB_READ_SUBST, 0, 0, "a[<$X>]" },
    { "SYSTEM command too long", H + "$subst 1\n$define X " + repeat("v", 1100) +
      "\n$system 'echo $X'\n", 0, -2, MSG_FORMAT, "" },
    { "attribute substituted", H + "a:\n/x = $QR_VERSION\n", CDB_READ_SUBST, 0, 0,
      "a[]{x[2.7.0]}" },
    // loops
    { "FOR", H + "$subst 1\n$for w 'a b c'\nv: $w\n$done\nlast: $w\n", 0, 0, 0,
      "v[a];v[b];v[c];last[c]" },
    { "FOR empty list", H + "$for w ''\nv: 1\n$done\n", 0, 0, 0, "" },
    { "FOR nested", H + "$subst 1\n$for a 'x y'\n$for b '1 2'\nv: ${a}${b}\n$done\n$done\n", 0, 0, 0,
      "v[x1];v[x2];v[y1];v[y2]" },
    { "FOR rest of DONE line", H + "$for a 'x'\nv:\n$DONE w:\n", 0, 0, 0, "v[];w[]" },
    { "FOR never ended", H + "$for a 'x'\nv:\n", 0, -2, -31886, "" },
    { "FOR ends the text", H + "$for a x #", 0, -2, -31886, "" },
    { "FOR body too big", H + "$for a 'x'\n" + repeat("v: 123456789\n", 2700) + "$done\n", 0,
      -2, -31886, "" },
    { "FOR nested too deep",
      H + "$for a x\n$for b x\n$for c x\n$for d x\nv:\n$done\n$done\n$done\n$done\n", 0, -2,
      -31886, "" },
    { "FOR with one value", H + "$for a\n", 0, -2, -31907, "" },
    { "DONE alone", H + "$done\n", 0, -2, -31912, "" },
    { "DONE with a value", H + "$done x\n", 0, -2, -31907, "" },
    // other directives
    { "unknown directive", H + "$frob x\n", 0, -2, -31907, "" },
    { "$ at the end", H + "$", 0, -2, -31919, "" },
    { "CHARMAP without converter", H + "$charmap 8859\n", 0, -2, MSG_FORMAT, "" },
    { "INCLUDE", H + "a:\n$include inc.cfg\nd:\n", 0, 0, 0, "a[];b[1];d[]" },
    { "INCLUDE missing", H + "$include none.cfg\n", 0, -2, -31910, "" },
    { "INCLUDE itself", H + "$include main.cfg\n", 0, -2, -31911, "" },
    { "INCLUDE itself, other spelling", H + "$include ./sub/../main.cfg\n", 0, -2, -31911, "" },
    { "INCLUDE loop", H + "$include loop.cfg\n", 0, -2, -31911, "" },
    { "INCLUDE outside a data directory", H + "$include ../inc.cfg\n", CDB_READ_DATA, -2, -31910,
      "" },
    { "INCLUDE absolute in data", H + "$include /etc/passwd\n", CDB_READ_DATA, -2, -31910, "" },
    { "INCLUDE below in data", H + "$include sub/inc.cfg\n", CDB_READ_DATA, 0, 0, "s[]" },
    { "SYSTEM", H + "$system 'printf \"a: 1\\n\" > $$'\nb:\n", 0, 0, 0, "a[1];b[]" },
    { "SYSTEM values quoted",
      H + "$subst 1\n$define X 'p; echo b: 2'\n$system 'echo c: $X > $$'\n", 0, 0, 0,
      "c[p;|echo|b:|2]" },
    { "SYSTEM fails", H + "$system 'exit 3'\n", 0, -2, -32764, "" },
    { "SYSTEM refused in data", H + "$system 'true'\n", CDB_READ_DATA, -2, -31907, "" },
    { "CPP refused in data", H + "$cpp\n", CDB_READ_DATA, -2, -31907, "" },
    { "USAGE refused in data", H + "$usage u.txt\n", CDB_READ_DATA, -2, -31907, "" },
    { "silent", H + "a x\n", CDB_READ_SILENT, -2, 0, "" },
};


class CdbRead : public ::testing::TestWithParam<Case> {
protected:
    GSV*       gsv = nullptr;
    Cdb*       tree = nullptr;
    ScratchDir dir;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        ASSERT_EQ(IO_init(gsv), 0);
        IO_setprogname(gsv, "prog");
        ASSERT_EQ(CDB_new(gsv, &tree, "main.cfg"), 0);
        mkdir((dir / "sub").c_str(), 0700);
        writeFile(dir / "inc.cfg", "b: 1\n$$\nc: 2\n");
        writeFile(dir / "loop.cfg", "$include main.cfg\n");
        writeFile(dir / "sub/inc.cfg", "s:\n");
    }

    void TearDown() override
    {
        EXPECT_EQ(CDB_close(gsv, tree), 0);
        TEST_contextFree(gsv);
    }

    int16_t read(const std::string& text, uint16_t flags, const char* const* defines = nullptr)
    {
        writeFile(dir / "main.cfg", text);
        TEST_clearMessages(gsv);
        return CDB_read(gsv, tree, (dir / "main.cfg").c_str(), 0, defines, flags);
    }

    // What the reader posted, without the message lookup's own notes
    // (there is no message database here).
    std::vector<int16_t> posts()
    {
        std::vector<int16_t> out;
        for (const TestMessage& m : TEST_messages(gsv))
            if (m.number <= 0 || m.number >= 30)
                out.push_back(m.number);
        return out;
    }

    int16_t firstMessage()
    {
        std::vector<int16_t> m = posts();
        return m.empty() ? 0 : m.front();
    }
};


TEST_P(CdbRead, Case)
{
    const Case& c = GetParam();
    EXPECT_EQ(read(c.text, c.flags), c.status);
    EXPECT_EQ(firstMessage(), c.message);
    std::vector<int16_t> m = posts();
    if (c.status == -2 && c.message != 0) {
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), -31920);
    }
    if (c.status == 0) {
        EXPECT_EQ(dump(tree), c.tree);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CdbRead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; p++)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });


using CdbReadMore = CdbRead;

TEST_F(CdbReadMore, ErrorArguments)
{
    EXPECT_EQ(read(H + "%a:\n", 0), -2);
    EXPECT_EQ(posts(), (std::vector<int16_t>{ -31904, -31920 }));
}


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
    EXPECT_EQ(n->values[0].length, 0);
    EXPECT_EQ(n->values[1].length, '\'');
    EXPECT_EQ(n->values[2].length, '"');
}


TEST_F(CdbReadMore, ValuesKeepTheirLength)
{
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
    EXPECT_EQ(read(H + "a: 1\nb: 2\nc\n", 0), -2);
    EXPECT_EQ(dump(tree), "a[1];b[2];c[]");
}


TEST_F(CdbReadMore, CppCopy)
{
    std::string out = dir / "copy.txt";
    ASSERT_EQ(read(H + "$cpp " + out + "\n$define X\na: 1 'p q'\n/t = 2\n{\nb:\n}\n", 0), 0);
    std::string text = readFile(out);
    EXPECT_EQ(text.find("# cpp for main.cfg - written by prog - "), 0u) << text;
    std::string body = text.substr(text.find('\n') + 1);
    EXPECT_EQ(body, "$control: 1\n#$define: X\na: 1 'p q'\n  /t = 2\n{\n  b:\n}\n$$\n");
}


TEST_F(CdbReadMore, CppDefaultName)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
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
    ASSERT_EQ(CDB_close(gsv, tree), 0);
    ASSERT_EQ(CDB_new(gsv, &tree, "main.cfg"), 0);
    std::string text = readFile(out);
    EXPECT_EQ(text.find("# _usage for main.cfg - written by prog - "), 0u) << text;
    EXPECT_NE(text.find("\n$control: 1\n$$\n"), std::string::npos) << text;
}


// A converter that upper-cases the text's letters.
void* upperOpen(GSV*, const char* name)
{
    static int token;
    return std::strcmp(name, "upper") == 0 ? &token : nullptr;
}

int32_t upperConvert(GSV*, void*, const char* in, int32_t n, char* out, int32_t room)
{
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
    for (int32_t i = 0; i < n; i++)
        out[i] = in[i] >= '0' && in[i] < '9' ? (char)(in[i] + 1) : in[i];
    out[n] = '\0';
    return n;
}


TEST_F(CdbReadMore, LoopBodiesAreConvertedOnce)
{
    static const CdbCharmapHooks hooks = { digitOpen, digitConvert, upperClose };
    ASSERT_EQ(CDB_setCharmapHooks(gsv, &hooks), 0);
    ASSERT_EQ(read(H + "$charmap next\n$for w 'a b'\nv: 1\n$done\n", 0), 0);
    EXPECT_EQ(dump(tree), "v[2];v[2]");
    CDB_setCharmapHooks(gsv, nullptr);
}


TEST_F(CdbReadMore, DeepBracesCostNoStack)
{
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
            if (CDB_new(gsv, &tree, main.c_str()) != 0)
                return;
            int16_t status = CDB_read(gsv, tree, main.c_str(), 0, nullptr, 0);
            EXPECT_TRUE(status == 0 || status == -2) << status;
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
    ASSERT_EQ(PATH_append(gsv, &gsv->io->language, (dir / "lang/").c_str()), 0);
    EXPECT_EQ(read(H + "$include inc.cfg\n$include only.cfg\n", 0), 0);
    EXPECT_EQ(dump(tree), "b[1];l[1]");   // beside the file first
    EXPECT_EQ(read(H + "$include only.cfg\n", CDB_READ_DATA), -2);
    EXPECT_EQ(firstMessage(), -31910);
}
