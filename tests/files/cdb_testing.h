// What the configuration tests share: the reader's table of cases (a
// text, the reader flags, the status, the first message posted and the
// tree read as name[v1|v2]{children};next) with the files its texts
// include, which the reader's tests run and the writer's round trip reads
// again; files, posts and case names.
#pragma once

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/cdb.h"
#include "support/test_context.h"

#include "files/cdb_read.h"
#include "files/io.h"
#include "kernel/msgno.h"

namespace cdbcases {

// A test context with file search and the program name "prog" (the
// reader's messages name it), with the value types when asked for.
inline void startContext(GSV** gsv, bool types)
{
    // These assertions leave this function only, so a caller has to check for a fatal failure
    // afterwards or it goes on with a context that is not set up.
    ASSERT_EQ(TEST_contextNew(gsv), 0);
    ASSERT_EQ(IO_init(*gsv), 0);
    IO_setprogname(*gsv, "prog");
    if (types) {
        ASSERT_EQ(CDB_typesInit(*gsv), 0);
    }
}

// An existing file is replaced. Binary mode keeps every byte as given, which the CRLF and SUB
// cases rely on. The directory has to exist already, since opening a stream creates none.
inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}


// A missing file gives the same empty string as an empty one, so a test that must tell them apart
// needs another check.
inline std::string readFile(const std::string& path)
{
    std::ifstream     in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}


// The files the cases' texts include, in the directory of "main.cfg".
inline void writeIncludedFiles(const std::string& dir)
{
    // The directory has to be made before the file written into it below.
    mkdir((dir + "/sub").c_str(), 0700);
    // An included file needs no $control line. The $$ ends this file alone: c: is not read, but
    // the including text goes on, so an include between a: and d: gives a[];b[1];d[].
    writeFile(dir + "/inc.cfg", "b: 1\n$$\nc: 2\n");
    // In the loop case main.cfg includes this file, which leads back to main.cfg, so the cycle
    // shows only at the second step. The expected message is -31911, the same as for a file that
    // includes itself.
    writeFile(dir + "/loop.cfg", "$include main.cfg\n");
    // This lies below the directory of main.cfg, so a read with CDB_READ_DATA may include it,
    // while ../inc.cfg and an absolute path are refused with -31910.
    writeFile(dir + "/sub/inc.cfg", "s:\n");
}


// What was posted, without the message lookup's own notes (there is no
// message database here).
inline std::vector<int16_t> postedNumbers(GSV* gsv)
{
    std::vector<int16_t> out;
    // Numbers 1 to 29 are dropped, and the rest stay in order: -31904 is kept, 5 is not. Checks on
    // the first or last number depend on this, since a lookup note could otherwise take that
    // place.
    for (const TestMessage& m : TEST_messages(gsv))
        if (m.number <= 0 || m.number >= 30)
            out.push_back(m.number);
    return out;
}


// The tree as name[v1|v2]{children};next, hidden nodes left out, bytes
// below 32 and from 127 as \xHH.
inline void dumpNodes(const CdbNode* n, std::string& out)
{
    // The separator goes before every shown node but the first. Hidden nodes are skipped ahead of
    // it, so they leave no stray semicolon wherever they stand.
    bool first = true;
    for (; n; n = n->next) {
        // Only a null name hides a node, and its children go with it. List mode yields nodes whose
        // name is empty but not null, and these are shown, as in [x|y].
        if (!n->name)
            continue;
        if (!first)
            out += ";";
        first = false;
        out += n->name;
        out += "[";
        for (int32_t i = 0; i < n->valueCount; i++) {
            if (i)
                out += "|";
            // The text is read up to its NUL and not by length, because in list mode length holds
            // a quote character instead of a size. A value with a NUL inside is therefore cut
            // short here and needs a comparison of its own.
            for (const char* p = n->values[i].text; *p; p++) {
                // Where char is signed, the byte 0x80 would be negative, pass as below 32 and
                // print with leading F digits. As unsigned it is 128 and gives \x80; a tab gives
                // \x09. A backslash is not escaped, so in a dump \x09 can also stand for four
                // plain characters.
                unsigned char c = (unsigned char)*p;
                if (c < 32 || c >= 127) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += *p;
                }
            }
        }
        out += "]";
        // Each level of nesting costs one call, so this is not meant for trees thousands of levels
        // deep. The braces depend on the child pointer alone: a node whose children are all hidden
        // still prints {}.
        if (n->child) {
            out += "{";
            dumpNodes(n->child, out);
            out += "}";
        }
    }
}


// A test name from a case's description.
struct CaseName {
    // GoogleTest takes only letters, digits and underscores in such a name and wants it unique
    // within the suite. Everything else becomes an underscore, so "nothing after $$" turns into
    // nothing_after___, and two descriptions that differ only in punctuation would clash.
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        std::string name;
        for (const char* p = info.param.what; *p; p++)
            name += std::isalnum((unsigned char)*p) ? *p : '_';
        return name;
    }
};

inline std::string repeat(const std::string& s, int n)
{
    // A count of 0 or less gives the empty string.
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}


inline const std::string H = "$control: 1\n";

struct Case {
    const char* what;
    std::string text;
    // With 0 the header is required and names are not substituted, though a text can still turn
    // substitution on with $subst.
    uint16_t    flags;
    // 0 is a complete read, -2 an error, and 1 the result when CDB_READ_SKIP meets a text without
    // the header.
    int16_t     status;
    int16_t     message;   // first posted, 0 none
    // The reader's test compares this only when status is 0, so a failing row leaves it empty even
    // where records came before the error.
    std::string tree;
};

// Limits come in pairs, the last input that passes and the first that does not: 15 and 16 values,
// names of 63 and 64, values of 31999 and 32000. For substitution the length counts before
// expansion: 248 letters and the 6 characters of $QR_OS make 254 and are expanded, while one
// letter more makes 255 and the text stays as written. Backslashes are doubled for C++, so the
// reader sees \0619: the three octal digits 061 give the character 1 and the 9 follows it, hence
// 19. If a limit moves, both rows of its pair must move.
inline const Case kCases[] = {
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

}  // namespace cdbcases
