// The markup reader: what each document gives, at every block size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/cs_builtin.h"
#include "kernel/loc_builtin.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"
#include "streams/zone_markup.h"
#include "tests/streams/zone_fixture.h"
#include "tests/streams/zone_harness.h"

namespace {

using zoneharness::Bench;
using Tokens = std::vector<std::string>;

class ZoneMarkupTest : public ZoneTest {
protected:
    // The tokens of a document cut into blocks of the given size.
    Tokens tokens(const std::string& doc, size_t block = 0, bool markupOn = true)
    {
        Bench b;
        b.entities = ZONE_entities8859;
        b.ignored = ignored;
        b.elements = elements;
        b.setDocument(doc, block);
        EXPECT_EQ(b.open(gsv, markupOn), 0);
        EXPECT_EQ(b.run(doc.size() * 2 + 10), 0);
        // no tag as written is left pointing into the reader's buffer
        EXPECT_EQ(b.markup.written, nullptr);
        Tokens out = b.out;
        EXPECT_EQ(b.source->live, 0);
        b.close();
        return out;
    }

    // TD's bare words "nowrap" and "wrap" named "nowrap"; the caller
    // frees the definition.
    ZoneAttrDef* defineNowrap(ZoneElement (&table)[2])
    {
        ZoneAttrDef* wrap = ZONE_attrDefNew(gsv);
        wrap->name = HEAP_strdup_huge(gsv, gsv->heap0, "nowrap", HEAP_COLOUR_ANY);
        wrap->values = HEAP_strdup_huge(gsv, gsv->heap0, "nowrap,wrap", HEAP_COLOUR_ANY);
        table[0].name = (char*)"td";
        table[0].attrs = wrap;
        elements = table;
        return wrap;
    }

    // The built-in "swedish" locale, whose compare and upper-casing walk
    // maps, over the built-in "8859" set; dropSwedish gives both back.
    void makeSwedish(CharSet** latin, Locale** swedish)
    {
        ASSERT_EQ(CS_builtinNew(gsv, "8859", latin, nullptr), 0);
        ASSERT_EQ(CS_register(gsv, *latin), 0);
        ASSERT_EQ(LOC_builtinNew(gsv, "swedish", swedish, nullptr), 0);
        ASSERT_NE((*swedish)->map[LOC_TAB_SORT], nullptr);
        ASSERT_NE((*swedish)->map[LOC_TAB_UPPER], nullptr);
    }

    void dropSwedish(CharSet* latin, Locale* swedish)
    {
        HEAP_destroy(gsv, swedish->heap);
        CS_unregister(gsv, latin);
    }

    std::vector<std::string> ignored = {"P", "BR", "META"};
    ZoneElement* elements = nullptr;
};


struct DocCase {
    const char* doc;
    Tokens      want;
};

const DocCase docCases[] = {
    {"<p>Hello &amp; bye</p>", {"M:<p>", "C:Hello ", "P:&amp;", "C: bye", "M:</p>", "E"}},
    {"<a href='x.html' name=top>",
     {"Z+A{href=x.html,name=top} <a href='x.html' name=top>", "E"}},
    {"<a href", {"C:<a href", "E"}},  // unterminated: text
    {"<a <b>", {"C:<a <", "C:b>", "E"}},
    {"<>x", {"C:x", "E"}},  // an empty pair vanishes
    {"< b", {"C:< ", "C:b", "E"}},
    {"<!-- a -->x", {"M:<!-- a -->", "C:x", "E"}},
    {"<!-- a ---->x", {"M:<!-- a ---->", "C:x", "E"}},
    {"<!-- a --->x-->y", {"M:<!-- a --->x-->", "C:y", "E"}},
    {"<!-- open", {"E"}},  // an unterminated comment gives END only
    {"<script>if (a<b) x();</script>", {"M:<script>if (a<b) x();</script>", "E"}},
    {"<script>x</applet>y", {"M:<script>x</applet>", "C:y", "E"}},
    {"<script>x</script >y</script>", {"M:<script>x</script >y</script>", "E"}},
    {"<script defer>x", {"Z+SCRIPT{?=defer} <script defer>", "C:x", "E"}},
    {"</b>", {"Z-B </b>", "E"}},
    {"</ b>", {"C:</ ", "C:b>", "E"}},
    {"<td nowrap>", {"Z+TD{?=nowrap} <td nowrap>", "E"}},
    {"<img src=\"a b\" alt='it''s'>", {"Z+IMG{src=a b,alt=it,?=s} <img src=\"a b\" alt='it''s'>", "E"}},
    {"<x a=\"1>2\">", {"C:<x a=\"1>2\">", "E"}},  // in a value '>' ends a quote; the rest opens one
    {"<x a=\"q\\\"q\">", {"Z+X{a=q\\\"q} <x a=\"q\\\"q\">", "E"}},
    {"a&b", {"C:a", "C:&b", "E"}},
    // read as the tags they are
    {"<br/>x", {"M:<br/>", "C:x", "E"}},
    {"<br />x", {"M:<br />", "C:x", "E"}},
    {"<meta name=\"a\" content=\"b\" />", {"M:<meta name=\"a\" content=\"b\" />", "E"}},
    {"<link rel=x/>", {"Z+LINK{rel=x/} <link rel=x/>", "E"}},  // in a value '/' is a character
    {"<input disabled/>", {"Z+INPUT{?=disabled} <input disabled/>", "E"}},
    {"<script src=\"a\"/>x", {"Z+SCRIPT{src=a} <script src=\"a\"/>", "C:x", "E"}},
    {"<?xml version=\"1.0\"?>x", {"M:<?xml version=\"1.0\"?>", "C:x", "E"}},
    {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"x.dtd\">",
     {"M:<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"x.dtd\">", "E"}},
    {"<!DOCTYPE x [ <!ENTITY a \"b\"> ]>", {"M:<!DOCTYPE x [ <!ENTITY a \"b\"> ]>", "E"}},
    {"<?pi <b>", {"C:<?pi <", "C:b>", "E"}},  // a '<' abandons a declaration
    {"<a/b>", {"C:<a/", "C:b>", "E"}},
    {"", {"E"}},
};

TEST_F(ZoneMarkupTest, DocumentsGiveTheirTokens)
{
    for (const DocCase& c : docCases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(tokens(c.doc), c.want);
    }
}


TEST_F(ZoneMarkupTest, EveryBlockSizeGivesTheSameTokens)
{
    std::string doc =
        "<!DOCTYPE html>\r\n<html><head><title>A &eacute;t&eacute;</title>"
        "<meta name=\"k\" content=\"v\"/></head>\r\n<body bgcolor=#fff>"
        "<!-- c -- > --><script>if(a</b)x()</script><p>T&amp;x &#65; y<br/>"
        "<a href='q' name=n>l</a></body></html>";
    Tokens whole = tokens(doc);
    for (const DocCase& c : docCases) {
        for (size_t block = 1; block < std::strlen(c.doc); block++) {
            EXPECT_EQ(tokens(c.doc, block), c.want) << c.doc << " in blocks of " << block;
        }
    }
    for (size_t block = 1; block < doc.size(); block++)
        EXPECT_EQ(tokens(doc, block), whole) << "blocks of " << block;
}


TEST_F(ZoneMarkupTest, LongTextRunsAreCut)
{
    Tokens t = tokens(std::string(5000, 'x'));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], "C:" + std::string(4096, 'x'));
    EXPECT_EQ(t[1], "C:" + std::string(904, 'x'));
}


TEST_F(ZoneMarkupTest, WithMarkupOffEverythingIsText)
{
    std::string doc;
    for (int i = 0; i < 500; i++)
        doc += "<p>para " + std::to_string(i) + "</p>\n";
    Tokens t = tokens(doc, 0, false);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t.back(), "E");
    std::string joined;
    for (size_t i = 0; i + 1 < t.size(); i++) {
        ASSERT_EQ(t[i].compare(0, 2, "C:"), 0);
        if (i + 2 < t.size()) {
            EXPECT_GT(t[i].size() - 2, 6144u);
        }
        joined += t[i].substr(2);
    }
    EXPECT_EQ(joined, doc);
    EXPECT_EQ(tokens("", 0, false), Tokens{"E"});
}


TEST_F(ZoneMarkupTest, TokensFromUpstreamPassAtOnce)
{
    Bench b;
    b.pieces = {{"<a>x"}, {"", TSTR_TOK_FIELD}, {"y<b"}, {"", TSTR_TOK_FLUSH, TSTR_FLAG_FLUSH}, {"z"}};
    ASSERT_EQ(b.open(gsv), 0);
    ASSERT_EQ(b.run(100), 0);
    // the flush marker stops the word "b", so the tag is abandoned as text first
    Tokens want = {"Z+A <a>", "C:x", "T:340", "C:y", "C:<b", "T:256", "C:z", "E"};
    EXPECT_EQ(b.out, want);
    b.close();
}


TEST_F(ZoneMarkupTest, BareWordsAreNamedByTheirDefinitions)
{
    ZoneElement table[2] = {};
    ZoneAttrDef* wrap = defineNowrap(table);
    EXPECT_EQ(tokens("<td NOWRAP 'wrap' x>"), (Tokens{"Z+TD{nowrap=NOWRAP,nowrap=wrap,?=x} <td NOWRAP 'wrap' x>", "E"}));
    EXPECT_EQ(tokens("<th nowrap>"), (Tokens{"Z+TH{?=nowrap} <th nowrap>", "E"}));
    ZONE_attrDefFreeList(gsv, wrap);
}


TEST_F(ZoneMarkupTest, AfterTheEndEveryCallGivesEndAgain)
{
    Bench b;
    b.setDocument("x");
    ASSERT_EQ(b.open(gsv), 0);
    ASSERT_EQ(b.run(10), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ZONE_markupFill(gsv, &b.markup), 0);
    EXPECT_EQ(b.out, (Tokens{"C:x", "E", "E", "E", "E"}));
    b.close();
}


// An element the filter cannot push fails its emit: the fill answers it,
// and the next one reads on. A tag the machine reads and one read at once.
TEST_F(ZoneMarkupTest, AFailedEmitIsReturned)
{
    for (const char* doc : {"<a>x", "x<a>"}) {
        SCOPED_TRACE(doc);
        Bench b;
        b.setDocument(doc);
        ASSERT_EQ(b.open(gsv), 0);
        ZoneMarkupOps ops = *b.markup.ops;
        ops.emit = [](GSV* g, ZoneState* z, TstrToken* t, ZoneAttrList* attrs) -> int16_t {
            int16_t st = Bench::emit(g, z, t, attrs);
            return t->type == TSTR_TOK_ZONE ? (int16_t)TS_FAIL : st;
        };
        b.markup.ops = &ops;
        int16_t st = 0;
        for (int i = 0; i < 3 && st == 0; i++)
            st = ZONE_markupFill(gsv, &b.markup);
        EXPECT_EQ(st, -2);
        EXPECT_EQ(b.out.back(), "Z+A <a>");
        EXPECT_EQ(ZONE_markupFill(gsv, &b.markup), 0);
        b.close();
    }
}


TEST_F(ZoneMarkupTest, AReaderFailureIsReturned)
{
    Bench b;
    b.setDocument("<a href=");
    ASSERT_EQ(b.open(gsv), 0);
    b.source->base.Read = [](Tstr*, TstrToken** out) -> int16_t {
        *out = nullptr;
        return -7;
    };
    EXPECT_EQ(ZONE_markupFill(gsv, &b.markup), -2);
    b.close();
}

}  // namespace

namespace {

// Text in a set with shift codes: characters are read whole and written
// back with the shifts they need, whatever the block size.
TEST_F(ZoneMarkupTest, ShiftedTextKeepsItsCharacters)
{
    CharSet shifting;
    FIX_statefulSet(gsv, &shifting);
    loc.charSet = &shifting;
    const std::string doc = "<a t=\"\x0E\x81\x41\x0F\">x\x0E\x82\x42\x0Fy</a>";
    Tokens want = {"Z+A{t=\x0E\x81\x41\x0F} <a t=\"\x0E\x81\x41\x0F\">", "C:x\x0E\x82\x42\x0Fy",
                   "Z-A </a>", "E"};
    for (size_t block = 0; block < doc.size(); block++) {
        EXPECT_EQ(tokens(doc, block), want) << "blocks of " << block;
    }
    loc.charSet = &cs;
}

}  // namespace

namespace {

// Text runs, quoted values and words are read at once where the set reads
// one byte as one character; a multibyte set reads the same ASCII text one
// character at a time, and both give the same tokens at every block size.
TEST_F(ZoneMarkupTest, RunsReadAtOnceGiveTheCharacterReadersTokens)
{
    CharSet multi;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    const std::string shortDoc =
        "a\r\nb\rc<p x=\"q\\\"r>s\" y='t\\'u' z=\"v>w\">d&amp;e\r\n"
        "<a href='h'>f</a>\\g<!-- '\"' a-b_c --><i t=\"\r\n\">h</i>"
        "<x-y a_b-c=d-e/f g = h\ti>j</x-y><br/><script>k-l</script>";
    const std::string longDoc = std::string(5000, 'x') + "\r\n" + std::string(7000, 'y')
        + "<b c=\"" + std::string(7000, 'z') + "\" d=" + std::string(5000, 'v') + ">"
        + std::string(ZONE_RUN_MAX, 'w') + "&lt;";
    for (const std::string* doc : {&shortDoc, &longDoc}) {
        size_t last = doc == &shortDoc ? doc->size() : 40;
        for (size_t block = 0; block <= last; block++) {
            loc.charSet = &cs;
            Tokens bytes = tokens(*doc, block);
            loc.charSet = &multi;
            Tokens chars = tokens(*doc, block);
            EXPECT_EQ(bytes, chars) << "blocks of " << block;
        }
        for (size_t block : {4095u, 4096u, 6143u, 6144u, 6145u, 8191u}) {
            loc.charSet = &cs;
            Tokens bytes = tokens(*doc, block);
            loc.charSet = &multi;
            EXPECT_EQ(bytes, tokens(*doc, block)) << "blocks of " << block;
        }
    }
    loc.charSet = &cs;
}

}  // namespace

namespace {

// What the character reader reads another way (CR, the set's invalid
// code) and a tag name longer than the name buffer at first come out the
// same read in place and read one character at a time.
TEST_F(ZoneMarkupTest, InvalidCodesLineEndsAndLongNamesReadAlikeInPlace)
{
    CharSet multi;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    cs.invalid = '#';
    multi.invalid = '#';
    EXPECT_EQ(tokens("a#b\r\nc"), (Tokens{"C:a.b\nc", "E"}));
    const std::string name(300, 'n');
    const std::string doc = "a#b\r\r\nc<" + name + " v=\"x#y\\\"\r\n\" w=q#\r>d</" + name
        + ">&#e<!--#\r-->f\\#<x a='#'/>";
    for (size_t block = 0; block <= doc.size(); block++) {
        loc.charSet = &cs;
        Tokens bytes = tokens(doc, block);
        loc.charSet = &multi;
        EXPECT_EQ(bytes, tokens(doc, block)) << "blocks of " << block;
    }
    loc.charSet = &cs;
    Tokens t = tokens(doc);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1].compare(0, 305, "Z+" + std::string(300, 'N') + "{v="), 0) << t[1];
    cs.invalid = 0;
}

}  // namespace

namespace {

// Plain tags are read at once where the set reads one byte as one
// character; a multibyte set reads the same tags lexeme by lexeme. Both
// give the same tokens, wherever the blocks end.
TEST_F(ZoneMarkupTest, TagsReadAtOnceGiveTheLexemeReadersTokens)
{
    ZoneElement table[2] = {};
    ZoneAttrDef* wrap = defineNowrap(table);
    CharSet multi;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    std::string many;
    for (int i = 0; i < 40; i++)
        many += " a" + std::to_string(i) + "=" + std::to_string(i);
    const std::vector<std::string> tags = {
        "<p>", "</p>", "<P>", "</DiV>", "<td nowrap>", "<TD NoWrap wrap x>", "<td nowrap=1 wrap>",
        "<a href=x>", "<a href=\"x y\">", "<a href='x\"y'>", "<a href = x>", "<a href= 'x' >",
        "<a href =\"x\"name=y>", "<a b c d>", "<a b=>", "<a b= >", "<a b=c/>", "<a b/>", "<a/>",
        "<br />", "</a >", "</a b=c>", "</a/>", "<a b=\"c\\\"d\">", "<a b='c\\'d'>",
        "<a b=\"c\\>d\">", "<a b=\"c>d\">", "<a b=c\"d>", "<a b=<c>", "<a b=[c]>", "<a b==c>",
        "<a =b>", "<a b-c=d>", "<a-b c_d=e>", "<a -b>", "<a b.c>", "<a b c.d>", "<a \"b\">",
        "<a b \"c\">", "<a b='c'd='e'>", "<a b/c>", "<a/b>", "<a\r\nb=c>", "<a b=\"c\r\nd\">",
        "<a b\t=\tc>", "<h1 id=x>", "<1a>", "<_a>", "<a b=&amp;>", "<a\xe9 b\xe9=\xe9>",
        "<script>x</script>", "<SCRIPT>x</Script>", "<script x>y", "<script/>z", "<scripts>x",
        "<applet>x</applet>", "<a" + many + ">", "<" + std::string(300, 'n') + " v=w>",
        "<" + std::string(62, 'n') + ">", "<" + std::string(63, 'n') + " v=w>",
        "</" + std::string(64, 'n') + ">",
        "<a b=\"" + std::string(3000, 'v') + "\">", "<a b=" + std::string(5000, 'v') + ">",
        "<a" + std::string(4090, ' ') + ">",
        "<!-- c -->", "<!x>", "<?x?>", "<>", "< a>", "<a <b>", "<a", "</", "<a b", "<a b=\"c",
        "<a b=\"\">", "<a b=''>", "<a b=\"c\"d>", "<a b=\"c\"/>", "<a b='c' d=\"e\" f=g>",
        "<a b=\"", "<a b='", "<a b=\"c\"=d>", "<a b= \"c\">",
    };
    std::string all;
    for (const std::string& tag : tags) {
        const std::string doc = "x" + tag + "y";
        all += doc;
        size_t last = doc.size() < 100 ? doc.size() : 24;
        for (size_t block = 0; block <= last; block++) {
            loc.charSet = &cs;
            Tokens bytes = tokens(doc, block);
            loc.charSet = &multi;
            EXPECT_EQ(bytes, tokens(doc, block)) << doc.substr(0, 80) << " in blocks of " << block;
        }
    }
    for (size_t block : {0u, 1u, 7u, 64u, 4095u, 4096u, 6144u, 6145u}) {
        loc.charSet = &cs;
        Tokens bytes = tokens(all, block);
        loc.charSet = &multi;
        EXPECT_EQ(bytes, tokens(all, block)) << "blocks of " << block;
    }
    // a quote that is the set's invalid code is read by the lexer's way
    cs.invalid = multi.invalid = '"';
    for (std::string doc : {"x<a b=\"c\">", "x<a b='c\"'>", "x<a b='c' d=\"e\">"}) {
        doc += std::string(16, 'y');  // the tag read where it stands
        loc.charSet = &cs;
        Tokens bytes = tokens(doc);
        loc.charSet = &multi;
        EXPECT_EQ(bytes, tokens(doc)) << doc;
    }
    cs.invalid = multi.invalid = 0;
    loc.charSet = &cs;
    EXPECT_EQ(tokens("<td nowrap=1 wrap b='c\\'d'/>"),
              (Tokens{"Z+TD{nowrap=1,nowrap=wrap,b=c\\'d} <td nowrap=1 wrap b='c\\'d'/>", "E"}));
    ZONE_attrDefFreeList(gsv, wrap);
}


// A script body follows a start tag whose upper-cased name the locale's
// compare finds equal to "script" or "applet", whatever its first byte
// and length, under the built-in compare, under a locale's own tables
// (where 'Z' weighs as 's' does, so that the walk ends equal at the first
// byte) and under a built-in locale's maps.
TEST_F(ZoneMarkupTest, ScriptBodiesFollowTheNamesTheLocaleCompareFinds)
{
    CharSet* latin = nullptr;
    Locale* swedish = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeSwedish(&latin, &swedish));
    uint8_t plain[256];  // no case: "script" only as written
    uint8_t sort[256];
    for (int i = 0; i < 256; i++)
        plain[i] = sort[i] = (uint8_t)i;
    sort[(uint8_t)'Z'] = 's';
    Locale caseful = loc;
    caseful.table[LOC_TAB_UPPER] = plain;
    caseful.table[LOC_TAB_SORT] = sort;
    for (Locale* l : {&loc, &caseful, swedish}) {
        gsv->locale = l;
        for (const char* rest : {"CRIPT", "PPLET", "", "cript", "pplet", "CRIPTS", "PPLE"}) {
            for (uint32_t c = 1; c < 256; c++) {
                if ((LOC_ctype(l, c) & (LOC_ALPHA | LOC_DIGIT)) == 0)
                    continue;
                const std::string name = std::string(1, (char)c) + rest;
                char upper[64];
                ASSERT_GE(LOC_uppercpy(l, upper, name.c_str(), (int32_t)sizeof upper), 0);
                bool script = LOC_stricmp(l, upper, "script") == 0
                    || LOC_stricmp(l, upper, "applet") == 0;
                const std::string doc = "<" + name + "><b></" + name + ">";
                Tokens t = tokens(doc);
                ASSERT_FALSE(t.empty());
                EXPECT_EQ(t[0] == "M:" + doc, script) << name << " " << t[0];
                // with text around it the tag is read at once where it stands
                Tokens atOnce = tokens("x" + doc + std::string(16, 'x'));
                ASSERT_GE(atOnce.size(), 2u);
                EXPECT_EQ(atOnce[1], t[0]) << name;
            }
        }
    }
    gsv->locale = &caseful;
    EXPECT_EQ(tokens("<Zz><b></Zz>x"), (Tokens{"M:<Zz><b></Zz>", "C:x", "E"}));
    gsv->locale = &loc;
    dropSwedish(latin, swedish);
}


// Tag names are upper-cased as the locale upper-cases them: through the
// built-in table, a locale's own table (one where a byte vanishes keeps
// the locale's walk) and a built-in locale's maps.
TEST_F(ZoneMarkupTest, TagNamesAreUpperCasedAsTheLocaleDoes)
{
    uint8_t odd[256];
    for (int i = 0; i < 256; i++)
        odd[i] = (uint8_t)(i >= 'a' && i <= 'z' ? i - 32 : i);
    odd[0xE9] = 0;       // cuts the name where it stands
    odd[(uint8_t)'k'] = 0xC9;     // another letter entirely
    Locale table = loc;
    table.table[LOC_TAB_UPPER] = odd;
    CharSet* latin = nullptr;
    Locale* swedish = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeSwedish(&latin, &swedish));
    for (Locale* l : {&loc, &table, swedish}) {
        gsv->locale = l;
        for (uint32_t c = 1; c < 256; c++) {
            // the set's invalid code reads as '.'
            if ((LOC_ctype(l, c) & (LOC_ALPHA | LOC_DIGIT)) == 0 || (l->charSet != nullptr && c == l->charSet->invalid))
                continue;
            const std::string name = std::string("q") + (char)c + "Z";
            char upper[64];
            ASSERT_GE(LOC_uppercpy(l, upper, name.c_str(), (int32_t)sizeof upper), 0);
            const std::string doc = "<" + name + ">";
            Tokens t = tokens(doc);
            ASSERT_FALSE(t.empty());
            EXPECT_EQ(t[0], "Z+" + std::string(upper) + " " + doc) << c;
        }
    }
    gsv->locale = &loc;
    dropSwedish(latin, swedish);
}


// Text runs and quoted values read at once end where the lexer ends them
// one character at a time: at each kind of stop, on either side of every
// 16-byte step, around the longest run, and wherever the blocks end.
TEST_F(ZoneMarkupTest, RunsAndValuesReadAtOnceEndWhereTheLexerEndsThem)
{
    CharSet multi;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    cs.invalid = '#';
    multi.invalid = '#';
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 50; n++)
        lengths.push_back(n);
    for (size_t n = ZONE_RUN_MAX - 20; n <= ZONE_RUN_MAX + 20; n++)
        lengths.push_back(n);
    const std::vector<std::string> runStops = {"<b>", "&amp;", "&", "\r\n", "\r", "#", "</a>", ""};
    const std::vector<std::string> valueEnds = {"\"", "\\\"\"", "\\\\\"", "\\", ">\"", "\r\"", "#\"", "'\""};
    std::vector<std::string> docs;
    for (size_t n : lengths) {
        for (const std::string& stop : runStops) {
            docs.push_back(std::string(n, 'x') + stop + "y");
            docs.push_back("&" + std::string(n, 'x') + stop);
        }
        if (n > 100)
            continue;
        for (const std::string& end : valueEnds) {
            docs.push_back("<a b=\"" + std::string(n, 'v') + end + " c='" + std::string(n, 'w') + "'>z");
            docs.push_back("<a b='" + std::string(n, 'v') + end + "'>z");
        }
    }
    for (const std::string& doc : docs) {
        for (size_t block : {0u, 5u, 16u, 17u, 4096u}) {
            if (block == 5 && doc.size() > 200)
                continue;
            loc.charSet = &cs;
            Tokens bytes = tokens(doc, block);
            loc.charSet = &multi;
            EXPECT_EQ(bytes, tokens(doc, block)) << doc.substr(0, 60) << " in blocks of " << block;
        }
    }
    loc.charSet = &cs;
    cs.invalid = 0;
    EXPECT_EQ(tokens(std::string(ZONE_RUN_MAX + 1, 'x') + "<b>"),
              (Tokens{"C:" + std::string(ZONE_RUN_MAX + 1, 'x'), "Z+B <b>", "E"}));
}


int copies = 0;

char* countedCopy(GSV* gsv, ZoneState*, const char* bytes, int32_t n)
{
    copies++;
    return ZTXT_dupBytes(gsv, bytes, n);
}

// A filter's copier makes the token texts the reader hands out.
TEST_F(ZoneMarkupTest, TokenTextsComeFromTheFiltersCopier)
{
    Bench b;
    b.ignored = ignored;
    b.entities = ZONE_entities8859;
    b.setDocument("<a x=y>t<!--c--></a>");
    ASSERT_EQ(b.open(gsv), 0);
    ZoneMarkupOps ops = *b.markup.ops;
    ops.textDup = countedCopy;
    b.markup.ops = &ops;
    copies = 0;
    ASSERT_EQ(b.run(100), 0);
    const Tokens want = {"Z+A{x=y} <a x=y>", "C:t", "M:<!--c-->", "Z-A </a>", "E"};
    EXPECT_EQ(b.out, want);
    EXPECT_EQ(copies, 4);  // two names, the text, the comment
    b.close();
    // without a copier the texts are heap copies
    b.setDocument("<a x=y>t<!--c--></a>");
    ASSERT_EQ(b.open(gsv), 0);
    ops.textDup = nullptr;
    b.markup.ops = &ops;
    b.out.clear();
    b.ended = false;
    ASSERT_EQ(b.run(100), 0);
    EXPECT_EQ(b.out, want);
    EXPECT_EQ(copies, 4);
    b.close();
}

}  // namespace

namespace {

// A fill first asks whether the locale and sets are as the last look saw
// them; whatever changed in between, the markup reader is left as the
// full look leaves it.
TEST_F(ZoneMarkupTest, TheKeptLookAnswersAsTheFullLook)
{
    CharSet stateful;
    FIX_statefulSet(gsv, &stateful);
    CharSet other;
    FIX_plainSet(gsv, &other, CS_TYPE_SINGLE);
    Locale second = loc;
    const CharSet plain = cs;
    const Locale first = loc;
    struct Change {
        const char* what;
        void (*apply)(GSV*, Locale*, CharSet*, Locale*, CharSet*, CharSet*);
    };
    const Change changes[] = {
        {"nothing", [](GSV*, Locale*, CharSet*, Locale*, CharSet*, CharSet*) {}},
        {"invalid code", [](GSV*, Locale*, CharSet* c, Locale*, CharSet*, CharSet*) { c->invalid = '#'; }},
        {"invalid code above 255",
         [](GSV*, Locale*, CharSet* c, Locale*, CharSet*, CharSet*) { c->invalid = 0x1234; }},
        {"multibyte type", [](GSV*, Locale*, CharSet* c, Locale*, CharSet*, CharSet*) { c->type = CS_TYPE_MULTI; }},
        {"nextchar entry",
         [](GSV*, Locale*, CharSet* c, Locale*, CharSet*, CharSet* s) {
             c->slot[CS_SLOT_NEXTCHAR] = s->slot[CS_SLOT_NEXTCHAR];
         }},
        {"locale's set", [](GSV*, Locale* l, CharSet*, Locale*, CharSet* o, CharSet*) { l->charSet = o; }},
        {"another locale", [](GSV* g, Locale*, CharSet*, Locale* l2, CharSet*, CharSet*) { g->locale = l2; }},
        {"locale's context", [](GSV*, Locale* l, CharSet*, Locale*, CharSet*, CharSet*) { l->gsv = nullptr; }},
        {"no locale", [](GSV* g, Locale*, CharSet*, Locale*, CharSet*, CharSet*) { g->locale = nullptr; }},
    };
    for (const Change& change : changes) {
        static ZoneMarkup kept, full;
        std::memset(&kept, 0, sizeof kept);
        ZONE_lexReady(gsv, &kept);
        change.apply(gsv, &loc, &cs, &second, &other, &stateful);
        for (int round = 0; round < 2; round++) {
            std::memcpy(&full, &kept, sizeof full);
            ZONE_lexReadyKept(gsv, &kept);
            ZONE_lexReady(gsv, &full);
            EXPECT_EQ(kept.lexBytes, full.lexBytes) << change.what;
            EXPECT_EQ(kept.lexMulti, full.lexMulti) << change.what;
            EXPECT_EQ(kept.upperNow == nullptr, full.upperNow == nullptr) << change.what;
            EXPECT_EQ(kept.scriptNow == nullptr, full.scriptNow == nullptr) << change.what;
            EXPECT_EQ(kept.classLocale, full.classLocale) << change.what;
            EXPECT_EQ(kept.classInvalid, full.classInvalid) << change.what;
            EXPECT_EQ(std::memcmp(kept.classes, full.classes, sizeof kept.classes), 0) << change.what;
            EXPECT_EQ(kept.upperKnown, full.upperKnown) << change.what;
            EXPECT_EQ(kept.scriptKnown, full.scriptKnown) << change.what;
        }
        gsv->locale = &loc;
        loc = first;
        cs = plain;
    }
}

}  // namespace
