// The zone filter made by the factory from a "zone" command over a "Buf"
// source: the token orders of its modes, the header reader, attributes,
// elements and their fields, raw requests, the options, and its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "files/cdb.h"
#include "files/msgno.h"
#include "streams/msgno.h"
#include "streams/tsrc.h"
#include "streams/tstrflt.h"
#include "streams/tqueue.h"
#include "streams/zonefilter.h"
#include "support/cs_fixture.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"
#include "tests/streams/zone_harness.h"

namespace {

// One token as a short text: C chunk, M markup, P punct, Z+ / Z- zone,
// A attribute, F field, E end (never seen: reads end with -1).
std::string show(const TstrToken* t)
{
    auto text = [](const char* p, size_t n) { return p ? std::string(p, n) : std::string("(null)"); };
    auto word = [](uintptr_t w) { return w ? std::string((const char*)w) : std::string("(null)"); };
    switch (t->type) {
    case TSTR_TOK_CHUNK:
        return "C:" + text((const char*)t->word[1], (size_t)t->word[0]);
    case TSTR_TOK_MARKUP:
        return "M:" + text(t->text, (size_t)t->length);
    case TSTR_TOK_PUNCT:
        return "P:" + text(t->text, (size_t)t->length);
    case TSTR_TOK_ZONE:
        return std::string(TSTR_tokHalf(t, 28) ? "Z-" : "Z+") + word(t->word[0]);
    case TSTR_TOK_ATTRIBUTE:
        return "A:" + word(t->word[0]) + "=" + text((const char*)t->word[3], (size_t)t->word[2]);
    case TSTR_TOK_FIELD:
        return "F:" + word(t->word[0]) + "=" + word(t->word[3]);
    default:
        return "?" + std::to_string(t->type);
    }
}

using Tokens = std::vector<std::string>;

class ZoneFilter : public ::testing::Test {
protected:
    GSV*    gsv = nullptr;
    Locale  loc;
    CharSet cs;
    Locale* saved = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        // The value types a configuration file is checked with.
        ASSERT_EQ(CDB_typesInit(gsv), 0);
        saved = gsv->locale;
    }

    void TearDown() override
    {
        gsv->locale = saved;
        EXPECT_EQ(TEST_lastInternalError(gsv), "");
        TEST_contextFree(gsv);
    }

    // The context's locale replaced by one whose single-byte set has
    // this name.
    void useSet(const char* name)
    {
        std::memset(&loc, 0, sizeof loc);
        std::memset(&cs, 0, sizeof cs);
        cs.name = const_cast<char*>(name);
        cs.type = CS_TYPE_SINGLE;
        cs.maxBytes = 1;
        loc.charSet = &cs;
        gsv->locale = &loc;
    }

    TstrFilter* make(const char* command)
    {
        TstrFilter* f = nullptr;
        if (TstrFltNew(gsv, &f, command, nullptr) != 0)
            return nullptr;
        return f;
    }

    // A document begun from src: the filter's input set and the filter
    // serviced; the service's status.
    int16_t begin(TstrFilter* f, Tstr* src, int32_t raw = 0)
    {
        TstrSetInput(&f->base, src);
        TstrRequest req = {};
        req.task = gsv;
        req.raw = raw;
        return TstrServiceCall(&f->base, &req);
    }

    // Every token of one document, or the failing status as "!n".
    Tokens runOn(TstrFilter* f, const std::string& doc, int32_t raw = 0)
    {
        Tstr* src = nullptr;
        if (TSU_bufNew(gsv, &src, doc.data(), (uint32_t)doc.size(), TSU_BUF_COPY) != 0)
            return {"!source"};
        return runFrom(f, src, raw);
    }

    // Every token of the document src gives, or the failing status as "!n".
    Tokens runFrom(TstrFilter* f, Tstr* src, int32_t raw = 0)
    {
        Tokens out;
        int16_t st = begin(f, src, raw);
        TstrToken* t = nullptr;
        while (st == 0 && (st = TstrRead(&f->base, &t)) == 0 && t != nullptr) {
            out.push_back(show(t));
            TstrTokenRelease(t);
        }
        if (st != TS_END)
            out.push_back("!" + std::to_string(st));
        return out;
    }

    // A source handing out the pieces, text as CHUNK tokens; NULL when it
    // cannot be made.
    Tstr* pieceSource(std::vector<zoneharness::Piece>* pieces)
    {
        Tstr* s = nullptr;
        if (TstrCreate(gsv, &s, 0, (int16_t)sizeof(zoneharness::Source), "Test") != 0)
            return nullptr;
        auto* src = reinterpret_cast<zoneharness::Source*>(s);
        src->pieces = pieces;
        src->next = 0;
        src->live = 0;
        s->Read = zoneharness::sourceRead;
        s->TokenFree = zoneharness::sourceFree;
        return s;
    }

    // A document begun from src and left after its first token.
    void leaveAfterFirstToken(TstrFilter* f, Tstr* src)
    {
        ASSERT_EQ(begin(f, src), 0);
        TstrToken* t = nullptr;
        ASSERT_EQ(TstrRead(&f->base, &t), 0);
        TstrTokenRelease(t);
    }

    Tokens run(const char* command, const std::string& doc, int32_t raw = 0)
    {
        TstrFilter* f = make(command);
        if (f == nullptr)
            return {"!make"};
        Tokens out = runOn(f, doc, raw);
        TstrClose(&f->base);
        // Each case makes its filter afresh, under the set it names.
        TstrFltIdleCloseAll(gsv, nullptr);
        return out;
    }
};


struct Case {
    const char* name;
    const char* command;
    const char* set;
    const char* doc;
    Tokens      tokens;
};

const Case kCases[] = {
    {"ignored element with an entity", "zone -html", "8859", "<p>Hello &amp; bye</p>",
     {"M:<p>", "C:Hello ", "P:&amp;", "C: bye", "M:</p>"}},
    {"title field", "zone -html", "8859", "<title>A  &eacute;t&eacute;</title>",
     {"Z+TITLE", "M:<title>", "C:A  ", "C:\xE9t", "C:\xE9", "Z-TITLE", "F:TITLE=A \xE9t\xE9",
      "M:</title>"}},
    {"title field under 850", "zone -html", "850", "<title>&eacute;</title>",
     {"Z+TITLE", "M:<title>", "C:\x82", "Z-TITLE", "F:TITLE=\x82", "M:</title>"}},
    {"attributes with no mode", "zone", nullptr, "<a href='x.html' name=top>",
     {"Z+A", "A:HREF=x.html", "A:NAME=top", "M:<a href='x.html' name=top>", "Z-A"}},
    {"end tag of no open element", "zone", nullptr, "</b>x", {"M:</b>", "C:x"}},
    {"end tag closes inner elements", "zone", nullptr, "<a><b>x</a>y",
     {"Z+A", "M:<a>", "Z+B", "M:<b>", "C:x", "Z-B", "Z-A", "M:</a>", "C:y"}},
    {"end tag matches case-blind", "zone", nullptr, "<Div>x</DIV>",
     {"Z+DIV", "M:<Div>", "C:x", "Z-DIV", "M:</DIV>"}},
    {"unknown elements pass as markup in html", "zone -html", "8859", "<blink a=1>x</blink>",
     {"M:<blink a=1>", "C:x", "M:</blink>"}},
    {"html drops no attributes of zoned elements", "zone -html", "8859",
     "<a href=\"a&amp;b\">t</a>",
     {"Z+A", "A:HREF=a&b", "M:<a href=\"a&amp;b\">", "C:t", "Z-A", "M:</a>"}},
    {"fields of nested elements close innermost first", "zone -html", "8859",
     "<title>a<title>b</title></title>",
     {"Z+TITLE", "M:<title>", "C:a", "Z+TITLE", "M:<title>", "C:b", "Z-TITLE", "F:TITLE=b",
      "M:</title>", "Z-TITLE", "F:TITLE=ab", "M:</title>"}},
    {"end of document closes open elements", "zone -html", "8859", "<html><title>t",
     {"Z+HTML", "M:<html>", "Z+TITLE", "M:<title>", "C:t", "Z-TITLE", "F:TITLE=t", "Z-HTML"}},
    {"mail headers", "zone -email", nullptr, "From: x\nSubject: a\n  b\n\n<html>",
     {"C:From: ", "Z+FROM", "C:x\n", "Z-FROM", "F:FROM=x", "C:Subject: ", "Z+SUBJECT",
      "C:a\n  b\n", "Z-SUBJECT", "F:SUBJECT=a b", "C:\n<html>"}},
    {"header value keeps inner blanks in its chunk", "zone -email", nullptr,
     "Subject: Hello  world\n",
     {"C:Subject: ", "Z+SUBJECT", "C:Hello  world\n", "Z-SUBJECT", "F:SUBJECT=Hello world"}},
    {"header without a field", "zone -email", nullptr, "Cc: y\n",
     {"C:Cc: ", "Z+CC", "C:y\n", "Z-CC"}},
    {"unknown header is text", "zone -email", nullptr, "X-Mailer: z\n", {"C:X-Mailer: z\n"}},
    {"colon followed by text splits at the colon", "zone -email", nullptr, "Subject:Hello\n",
     {"C:Subject:", "Z+SUBJECT", "C:Hello\n", "Z-SUBJECT", "F:SUBJECT=Hello"}},
    {"a tag ends the headers", "zone -news", nullptr, "Keywords: k\n<p>",
     {"C:Keywords: ", "Z+KEYWORDS", "C:k\n", "Z-KEYWORDS", "F:KEYWORDS=k", "C:<p>\n"}},
    {"traffic takes every header", "zone -traffic", nullptr, "X-A: 1\n",
     {"C:X-A: ", "Z+X-A", "C:1\n", "Z-X-A"}},
    {"a first line that is no header", "zone -email", nullptr, "hello\nFrom: x\n",
     {"C:hello\n", "C:From: ", "Z+FROM", "C:x\n", "Z-FROM", "F:FROM=x"}},
    {"a later mode wins", "zone -html -email", nullptr, "<title>t</title>",
     {"C:<title>t</title>\n"}},
};

TEST_F(ZoneFilter, TokenOrders)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.set != nullptr)
            useSet(c.set);
        else
            gsv->locale = saved;
        EXPECT_EQ(run(c.command, c.doc), c.tokens);
    }
}


TEST_F(ZoneFilter, RawRequestPassesUpstreamTokens)
{
    EXPECT_EQ(run("zone -html", "<title>&amp;</title>", 1), (Tokens{"C:<title>&amp;</title>"}));
}


TEST_F(ZoneFilter, ServicedAgainForTheNextDocument)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    // The first document stops with an element open.
    Tstr* src = nullptr;
    std::string doc = "<title>one";
    ASSERT_EQ(TSU_bufNew(gsv, &src, doc.data(), (uint32_t)doc.size(), TSU_BUF_COPY), 0);
    leaveAfterFirstToken(f, src);
    TstrClose(src);
    EXPECT_EQ(runOn(f, "<title>two</title>"),
              (Tokens{"Z+TITLE", "M:<title>", "C:two", "Z-TITLE", "F:TITLE=two", "M:</title>"}));
    TstrClose(&f->base);
}


TEST_F(ZoneFilter, RefusedCommands)
{
    const char* bad[] = {"zone extra", "zone -dump", "zone -config /nonexistent/style.zon",
                         "zone -precharmap"};
    for (const char* cmd : bad) {
        SCOPED_TRACE(cmd);
        TEST_clearMessages(gsv);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(make(cmd), nullptr);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(TEST_posted(gsv, MSG_ZONE_COMMAND, 2), 1);
    }
}


TEST_F(ZoneFilter, DumpWritesTheMode)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(make("zone -email -dump"), nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "$control: 1\nzonespec:\n{\n"
              "\theader: To\n\t\t/field = yes\n\theader: From\n\t\t/field = yes\n"
              "\theader: Subject\n\t\t/field = yes\n\theader: Date\n\t\t/field = yes\n"
              "\theader: Cc\n\theader: Bcc\n\theader: Organization\n"
              "\n\n}\n$$\n");
}


TEST_F(ZoneFilter, DumpOfHtmlListsIgnoredElementsAndEntities)
{
    useSet("8859");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(make("zone -html -dump"), nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\telement: applet\n\t\t/ignore = yes\n"), std::string::npos);
    EXPECT_NE(out.find("\telement: title\n\t\t/field = yes\n"), std::string::npos);
    EXPECT_NE(out.find("\tentity: copy \"\xA9\"\n\t\t/ignore = yes\n"), std::string::npos);
    EXPECT_NE(out.find("}\n$$\n# by default"), std::string::npos);
}


TEST(ZoneTables, BuiltinRows)
{
    int ignored = 0, zoned = 0;
    for (int i = 0; i < ZONE_HTML_ROWS - 1; i++)
        (ZONE_htmlElements[i].ignore ? ignored : zoned)++;
    EXPECT_EQ(ignored, 48);
    EXPECT_EQ(zoned, 32);
    EXPECT_STREQ(ZONE_htmlElements[ZONE_HTML_ROWS - 1].name, "title");
    EXPECT_EQ(ZONE_htmlElements[ZONE_HTML_ROWS - 1].field, 1);
    EXPECT_EQ(ZONE_htmlElements[ZONE_HTML_ROWS].name, nullptr);
    EXPECT_EQ(ZONE_emailHeaders[ZONE_EMAIL_ROWS].name, nullptr);
    EXPECT_STREQ(ZONE_newsHeaders[ZONE_NEWS_ROWS - 1].name, "References");
    EXPECT_EQ(ZONE_newsHeaders[ZONE_NEWS_ROWS].name, nullptr);
}


// Attribute definitions as a configuration gives them, put into the
// filter's element table directly.
TEST_F(ZoneFilter, AttributeDefinitionsGiveDefaultsAndFieldText)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    ZoneAttrDef* alt = ZONE_attrDefNew(gsv);
    ZoneAttrDef* border = ZONE_attrDefNew(gsv);
    ASSERT_NE(alt, nullptr);
    ASSERT_NE(border, nullptr);
    alt->name = HEAP_strdup_huge(gsv, gsv->heap0, "alt", 0x8000);
    alt->defaultValue = HEAP_strdup_huge(gsv, gsv->heap0, "a&amp;b", 0x8000);
    alt->field = 1;
    border->name = HEAP_strdup_huge(gsv, gsv->heap0, "Border", 0x8000);
    border->ignore = 1;
    alt->next = border;
    ZoneElement table[2] = {{const_cast<char*>("img"), 0, 1, alt, -1, -1},
                            {nullptr, 0, 0, nullptr, -1, -1}};
    ZoneElement* saved = z->elements;
    z->elements = table;
    ZONE_rowsForget(z);
    EXPECT_EQ(runOn(f, "<img src=x border=2>t</img><img alt=c>"),
              (Tokens{"Z+IMG", "A:SRC=x", "A:alt=a&b", "M:<img src=x border=2>", "C:t", "Z-IMG",
                      "F:IMG=alt=a&b t", "M:</img>", "Z+IMG", "A:ALT=c", "M:<img alt=c>", "Z-IMG",
                      "F:IMG=alt=c"}));
    z->elements = saved;
    ZONE_rowsForget(z);
    ZONE_attrDefFreeList(gsv, alt);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


// A strlen entry that measures as strlen does: names are then copied the
// set's way.
int32_t measureBytes(uintptr_t, uintptr_t text, uintptr_t length)
{
    *reinterpret_cast<int32_t*>(length) = (int32_t)std::strlen(reinterpret_cast<const char*>(text));
    return 0;
}

// Attributes of elements without definitions are asked about once a tag
// and copied as they stand; the same elements with a definition that
// names none of their attributes are asked about attribute by attribute.
// Both give the same tokens, under a single-byte set, a multibyte set, a
// set that measures its own texts and case rules that upper-case nothing,
// for elements in the table or not, attributes kept or not.
TEST_F(ZoneFilter, AttributesAnswerAlikeWithAndWithoutDefinitions)
{
    const std::string doc =
        "<a href=\"x&amp;y\" name=top \"bare\" HREF=Q e= t=''>t</a>"
        "<q x='1' y=\"a b\" z=&lt;>u<I j=k>v</i></q><b c=d>v</b><s k=\"w&amp;\" >w</S><s/>"
        "<b long=" + std::string(600, 'v') + ">v</b>";  // a token past the pool's blocks
    uint8_t plain[256];  // upper-casing that changes nothing
    for (int i = 0; i < 256; i++)
        plain[i] = (uint8_t)i;
    CharSet multi;
    Tokens byBytes[2][2];  // a set that measures its own texts gives the same tokens
    for (int variant = 0; variant < 4; variant++) {
        SCOPED_TRACE(variant);
        useSet("8859");
        if (variant == 1) {
            FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
            multi.name = const_cast<char*>("8859");
            loc.charSet = &multi;
        } else if (variant == 2) {
            FIX_fillSlot(&cs, CS_SLOT_STRLEN, FIX_entry(measureBytes));
        } else if (variant == 3) {
            loc.table[LOC_TAB_UPPER] = plain;
        }
        TstrFilter* f = make("zone -html");
        ASSERT_NE(f, nullptr);
        ZoneState* z = ZONE_state(&f->base);
        ZoneAttrDef* unused[4] = {};
        for (ZoneAttrDef*& d : unused) {
            d = ZONE_attrDefNew(gsv);
            ASSERT_NE(d, nullptr);
            d->name = HEAP_strdup_huge(gsv, gsv->heap0, "unused", 0x8000);
        }
        ZoneElement bare[5] = {{const_cast<char*>("a"), 0, 0, nullptr, -1, -1},
                               {const_cast<char*>("q"), 0, 1, nullptr, 1, 1},
                               {const_cast<char*>("b"), 0, 0, nullptr, 0, -1},
                               {const_cast<char*>("s"), 0, 0, nullptr, -1, 0},
                               {nullptr, 0, 0, nullptr, -1, -1}};
        ZoneElement defined[5];
        std::memcpy(defined, bare, sizeof bare);
        for (int i = 0; i < 4; i++)
            defined[i].attrs = unused[i];
        ZoneElement* saved = z->elements;
        for (int all = 0; all < 2; all++)
            for (int keep = 0; keep < 2; keep++) {
                SCOPED_TRACE(std::to_string(all) + "/" + std::to_string(keep));
                z->allElements = (uint8_t)all;
                z->keepAttributes = (uint8_t)keep;
                z->elements = bare;
                ZONE_rowsForget(z);
                Tokens once = runOn(f, doc);
                if (variant == 0) {
                    byBytes[all][keep] = once;
                } else if (variant == 2) {
                    EXPECT_EQ(once, byBytes[all][keep]);
                }
                z->elements = defined;
                ZONE_rowsForget(z);
                EXPECT_EQ(runOn(f, doc), once);
                auto has = [&once](const char* t) {
                    return std::find(once.begin(), once.end(), t) != once.end();
                };
                EXPECT_TRUE(has(variant == 3 ? "F:q=x=1 y=a b z=< uv" : "F:Q=x=1 y=a b z=< uv"));
                EXPECT_EQ(has(variant == 3 ? "A:href=x&y" : "A:HREF=x&y"), keep == 1);
                EXPECT_EQ(has(variant == 3 ? "A:j=k" : "A:J=k"), all && keep);
            }
        z->elements = saved;
        ZONE_rowsForget(z);
        for (ZoneAttrDef* d : unused)
            ZONE_attrDefFree(gsv, d);
        TstrClose(&f->base);
        TstrFltIdleCloseAll(gsv, nullptr);
    }
}


// The rows found by name answer as the case-blind walk of the table does,
// found afresh or again, and after the locale's case rules change.
TEST_F(ZoneFilter, ElementRowsAnswerAsTheWalk)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    std::vector<std::string> names = {"title", "TITLE", "Title", "p", "P", "span", "a", "H1",
                                      "h6", "tt", "TTT", "\xC9", "x\xE9", std::string(40, 'b'),
                                      std::string(31, 'c'), "script", "abcdefgh",
                                      "ABCDEFGH", "abcdefghi", "blockquote", "BLOCKQUOTE"};
    for (int i = 0; i < 300; i++)  // more distinct names than the slots hold
        names.push_back("n" + std::to_string(i));
    names.push_back("Title");
    uint8_t plain[256];  // upper-casing that changes nothing: every case differs
    for (int i = 0; i < 256; i++)
        plain[i] = (uint8_t)i;
    Locale caseful = loc;
    caseful.table[LOC_TAB_UPPER] = plain;
    caseful.table[LOC_TAB_SORT] = plain;
    Locale* order[] = {&loc, &caseful, saved, &loc};
    for (Locale* l : order) {
        gsv->locale = l;
        for (int again = 0; again < 2; again++)
            for (const std::string& n : names)
                EXPECT_EQ(ZONE_elementRow(gsv, z, n.c_str()),
                          ZONE_elementIndex(gsv, z->elements, n.c_str()))
                    << n;
        // the reader's question, answered in place once the row is known
        for (int again = 0; again < 2; again++)
            for (const std::string& n : names) {
                int32_t row = ZONE_elementIndex(gsv, z->elements, n.c_str());
                int16_t ignored = row < 0 ? (z->allElements ? 0 : 1)
                                          : z->elements[row].ignore ? 1 : 0;
                EXPECT_EQ(ZONE_elementIgnored(gsv, z, n.c_str()), ignored) << n;
                EXPECT_EQ(z->askedRow, row) << n;
                EXPECT_EQ(z->askedKey != 0, n.size() <= 8) << n;
            }
        // and asked with the reader's name buffer, whose length it keeps; a
        // NUL within that length ends the name
        if (z->markup.name == nullptr)
            z->markup.name = ZTXT_new(gsv, ZONE_NAME_FIRST);
        ASSERT_NE(z->markup.name, nullptr);
        std::vector<std::string> held = names;
        held.push_back(std::string("TT\0X", 4));
        held.push_back(std::string("P\0", 2));
        held.push_back(std::string("ABCDEFG\0", 8));
        held.push_back(std::string("\0\0", 2));  // no name: never an empty slot's
        held.push_back("PRE");  // a length short of the NUL: the name is all of it
        for (const std::string& n : held) {
            ZoneText* b = z->markup.name;
            std::memset(b->text, 'Q', 16);  // bytes past the name are not its
            std::memcpy(b->text, n.data(), n.size());
            b->text[n.size()] = '\0';
            b->length = n == "PRE" ? 1 : (int32_t)n.size();
            int32_t row = ZONE_elementIndex(gsv, z->elements, b->text);
            int16_t ignored = row < 0 ? (z->allElements ? 0 : 1)
                                      : z->elements[row].ignore ? 1 : 0;
            EXPECT_EQ(ZONE_elementIgnored(gsv, z, b->text), ignored) << n;
            EXPECT_EQ(z->askedRow, row) << n;
            size_t length = std::strlen(b->text);
            EXPECT_EQ(z->askedKey != 0, length > 0 && length <= 8) << n;
        }
        EXPECT_EQ(ZONE_elementRow(gsv, z, "TITLE"), l == &caseful ? -1 : ZONE_HTML_ROWS - 1);
    }
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


// An element pushed finds the row the reader asked about for its tag only
// when the names are the same; any other name is looked up.
TEST_F(ZoneFilter, PushedElementsFindTheirOwnRows)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    const char* pairs[][2] = {{"p", "p"},           {"p", "pre"},       {"pre", "p"},
                              {"table", "tablex"},  {"tr", "td"},       {"title", "TITLE"},
                              {"abcdefgh", "abcdefgh"}, {"abcdefgh", "abcdefghi"},
                              {"abcdefgh", "abcdefg"}, {"address", "address"},
                              {"blockquote", "blockquote"}, {"x", "title"}};
    // pushed as they are, and emitted as the reader's copies (their length
    // known from the copy)
    for (bool emitted : {false, true})
        for (const auto& pair : pairs) {
            SCOPED_TRACE(std::string(pair[0]) + "/" + pair[1] + (emitted ? " emitted" : ""));
            ZONE_elementIgnored(gsv, z, pair[0]);
            TstrToken t{};
            t.owner = &f->base;
            t.type = TSTR_TOK_ZONE;
            if (emitted) {
                char* copy = z->markup.ops->textDup(gsv, z, pair[1], (int32_t)std::strlen(pair[1]));
                ASSERT_NE(copy, nullptr);
                t.word[0] = reinterpret_cast<uintptr_t>(copy);
                ASSERT_EQ(ZONE_emit(gsv, z, &t, nullptr), TS_OK);
            } else {
                t.word[0] = reinterpret_cast<uintptr_t>(pair[1]);
                ASSERT_EQ(ZONE_pushElement(gsv, z, &t), TS_OK);
            }
            ASSERT_EQ(z->depth, 1);
            EXPECT_STREQ(reinterpret_cast<const char*>(z->stack[0].token.word[0]), pair[1]);
            const ZoneElement* row = z->stack[0].row;
            int32_t want = ZONE_elementRow(gsv, z, pair[1]);
            EXPECT_EQ(row != nullptr ? (int32_t)(row - z->elements) : -1, want);
            ZONE_dropElements(gsv, z);
            TstrToken* out = nullptr;
            while (TstrQueuePeek(f->base.queue, nullptr) > 0 && TstrRead(&f->base, &out) == 0)
                TstrTokenRelease(out);
        }
    EXPECT_EQ(z->pool.liveCount, 0);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


// An end tag's MARKUP goes in the block of its name's copy where it fits
// there, else in a block of its own: the tokens are the same either way,
// and every block comes back.
TEST_F(ZoneFilter, EndTagMarkupInItsNameBlockOrItsOwn)
{
    useSet("8859");
    int32_t heapBefore = zoneharness::blocksInUse(gsv->heap0);
    const std::string wide(300, ' ');
    const std::string wider(600, ' ');  // past the pool's largest block
    const std::string doc = "<a>x</a><code>y</code" + wide + "><blockquote>z</blockquote"
        + wider + "></cite>";
    Tokens want = {"Z+A",          "M:<a>",         "C:x",
                   "Z-A",          "M:</a>",        "Z+CODE",
                   "M:<code>",     "C:y",           "Z-CODE",
                   "M:</code" + wide + ">",         "Z+BLOCKQUOTE",
                   "M:<blockquote>",                "C:z",
                   "Z-BLOCKQUOTE", "M:</blockquote" + wider + ">",
                   "M:</cite>"};  // closing nothing
    EXPECT_EQ(run("zone -html", doc), want);
    EXPECT_EQ(zoneharness::blocksInUse(gsv->heap0), heapBefore);
}


// The questions about attributes a row does not define, asked once a tag,
// answer as the question about each attribute does, for every setting.
TEST_F(ZoneFilter, UndefinedAttributeQuestionsAnswerAsEachOne)
{
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    ZoneElement rows[19];
    int n = 0;
    for (int ignore = 0; ignore < 2; ignore++)
        for (int keep = -1; keep <= 1; keep++)
            for (int field = -1; field <= 1; field++)
                rows[n++] = {const_cast<char*>("e"), (uint8_t)ignore, 0, nullptr, keep, field};
    rows[n] = {nullptr, 0, 0, nullptr, -1, -1};
    ZoneElement* saved = z->elements;
    z->elements = rows;
    for (int all = 0; all < 2; all++)
        for (int keepAll = 0; keepAll < 2; keepAll++) {
            z->allElements = (uint8_t)all;
            z->keepAttributes = (uint8_t)keepAll;
            for (int i = -1; i < n; i++) {
                SCOPED_TRACE(std::to_string(all) + std::to_string(keepAll) + "/" + std::to_string(i));
                EXPECT_EQ(ZONE_undefinedIgnoredAt(z, i), ZONE_attrIgnoredAt(gsv, z, i, "x"));
                EXPECT_EQ(ZONE_undefinedInFieldAt(z, i), ZONE_attrInFieldAt(gsv, z, i, "x"));
            }
        }
    z->elements = saved;
    ZONE_rowsForget(z);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


// Attribute names upper-cased from the names met come out as the
// locale's own copy does, found afresh or again, under either case rule.
TEST_F(ZoneFilter, UpperNamesAnswerAsTheCopy)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    std::vector<std::string> names = {"href", "HREF", "Href", "a", "x\xE9", "\xE9", "abcdefgh",
                                      "abcdefghi", std::string(40, 'q'), "class"};
    for (int i = 0; i < 100; i++)  // more distinct names than the slots hold
        names.push_back("v" + std::to_string(i));
    uint8_t plain[256];
    for (int i = 0; i < 256; i++)
        plain[i] = (uint8_t)i;
    Locale caseful = loc;
    caseful.table[LOC_TAB_UPPER] = plain;
    Locale* order[] = {&loc, &caseful, saved, &loc};
    for (Locale* l : order) {
        gsv->locale = l;
        for (int again = 0; again < 2; again++)
            for (const std::string& n : names) {
                std::string want(2 * n.size() + 1, '\0');
                LOC_uppercpy(l, want.data(), n.c_str(), (int32_t)want.size());
                char* got = ZONE_upperName(gsv, z, n.c_str());
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(std::string(got, want.size()), want) << n;
                ZONE_textFree(gsv, z, got);
            }
    }
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


// Attribute names are upper-cased as the locale in force says, also when
// the reader last looked at another one (its byte table is then not used).
TEST_F(ZoneFilter, AttributeNamesFollowTheLocaleInForce)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    ASSERT_EQ(runOn(f, "<a href=x>t</a>"),
              (Tokens{"Z+A", "A:HREF=x", "M:<a href=x>", "C:t", "Z-A", "M:</a>"}));
    uint8_t plain[256];  // upper-casing that changes nothing
    for (int i = 0; i < 256; i++)
        plain[i] = (uint8_t)i;
    Locale caseful = loc;
    caseful.table[LOC_TAB_UPPER] = plain;
    struct Step {
        Locale*     locale;
        const char* want;
    };
    for (const Step& step : {Step{&caseful, "A:href=v"}, Step{&loc, "A:HREF=v"}}) {
        gsv->locale = step.locale;
        ZoneAttrList attrs;
        ZONE_attrsInit(gsv, &attrs);
        ZoneText* lex = ZTXT_setText(gsv, ZTXT_new(gsv, 0), "href");
        ASSERT_EQ(ZONE_attrsAdd(gsv, &attrs, lex), 0);
        lex = ZTXT_setText(gsv, lex, "v");
        ASSERT_EQ(ZONE_attrsSetValue(gsv, &attrs, 0, lex), TS_OK);
        ASSERT_EQ(ZONE_emitAttributes(gsv, z, "A", &attrs), TS_OK);
        Tokens seen;
        TstrToken* t = nullptr;
        while (TstrQueuePeek(f->base.queue, nullptr) > 0 && TstrRead(&f->base, &t) == 0) {
            seen.push_back(show(t));
            TstrTokenRelease(t);
        }
        EXPECT_EQ(seen, Tokens{step.want});
        ZTXT_free(gsv, lex);
        ZONE_attrsFree(gsv, &attrs);
    }
    gsv->locale = &loc;
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


// A filter that cannot wait idle (no exit handler can be registered for
// the idle list) is freed whole at its close, state and all.
TEST_F(ZoneFilter, CloseFreesAllWhenItCannotWaitIdle)
{
    int32_t before = zoneharness::blocksInUse(gsv->heap0);
    int32_t handlers = gsv->exitCount;
    gsv->exitCount = GSV_EXIT_HANDLERS;
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(runOn(f, "<p>x</p>").empty(), false);
    EXPECT_EQ(TstrClose(&f->base), 0);
    gsv->exitCount = handlers;
    EXPECT_EQ(gsv->filterCache, nullptr);
    EXPECT_EQ(zoneharness::blocksInUse(gsv->heap0), before);
}


// Text blocks of the filter's tokens: small ones come back for reuse,
// every other text goes to the heap, and nothing is left behind, also
// when the arena is used up.
TEST_F(ZoneFilter, TextBlocksAreReusedAndTheRestFreed)
{
    int32_t before = zoneharness::blocksInUse(gsv->heap0);
    TstrFilter* f = make("zone");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    char* a = ZONE_textAlloc(gsv, z, 10);
    ASSERT_NE(a, nullptr);
    ZONE_textFree(gsv, z, a);
    EXPECT_EQ(ZONE_textAlloc(gsv, z, 16), a);  // the same class
    ZONE_textFree(gsv, z, a);
    char* copy = ZONE_textCopy(gsv, z, "abcdef", 3);
    EXPECT_STREQ(copy, "abc");
    ZONE_textFree(gsv, z, copy);
    // More blocks than the arena holds, of every size, each written whole,
    // freed in another order than they came; then again, from pages that
    // start afresh.
    for (int round = 0; round < 2; round++) {
        std::vector<char*> held;
        for (int i = 0; i < 3000; i++) {
            int32_t size = 1 + (i * 37 + round * 11) % 700;
            char* t = ZONE_textAlloc(gsv, z, size);
            ASSERT_NE(t, nullptr);
            std::memset(t, 'x', (size_t)size);
            held.push_back(t);
        }
        held.push_back(HEAP_strdup_huge(gsv, gsv->heap0, "not the pool's", 0x8000));
        for (size_t i = 0; i < held.size(); i++)
            ZONE_textFree(gsv, z, held[(i * 7919) % held.size()]);
        EXPECT_EQ(z->pool.liveCount, 0);
        TstrServiceCall(&f->base, nullptr);
        EXPECT_EQ(z->pool.pagesUsed, 0);
    }
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
    EXPECT_EQ(zoneharness::blocksInUse(gsv->heap0), before);
}


// The reader's copies of every length the pool's blocks take and past
// them: the bytes, the NUL and the length kept in front, each copy still
// whole once all the others are made beside it. The first round carves
// new blocks, the second takes them off the free lists.
TEST_F(ZoneFilter, ReaderCopiesOfEveryLengthAreWhole)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    std::string source;
    for (int i = 0; i < 700; i++)
        source += (char)('!' + (i * 7) % 90);
    for (int round = 0; round < 2; round++) {
        std::vector<std::pair<char*, int32_t>> copies;
        for (int32_t n = 0; n <= 600; n++) {
            const char* from = source.data() + n % 13;
            char* copy = ZONE_textCopy(gsv, z, from, n);
            ASSERT_NE(copy, nullptr);
            ASSERT_EQ(ZONE_copyLength(copy), n);
            copies.push_back({copy, n});
        }
        for (auto& [copy, n] : copies) {
            SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(n));
            EXPECT_EQ(std::string(copy), source.substr((size_t)n % 13, (size_t)n));
            ZONE_copyFree(gsv, z, copy);
        }
    }
    EXPECT_EQ(z->pool.liveCount, 0);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


// Texts the markup reader copies through the filter go back to the pool
// or the heap however their tokens end: read and released, left queued
// when the filter closes, or made while memory runs short.
TEST_F(ZoneFilter, ReaderTextsAreFreedWhereverTheirTokensEnd)
{
    useSet("8859");
    int32_t before = zoneharness::blocksInUse(gsv->heap0);
    const std::string big(700, 'w');  // beyond the pool's classes
    const std::string texts[] = {"<b>", "a&amp;b", big};
    for (int ending = 0; ending < 3; ending++) {
        for (int64_t n = 1; n <= (ending == 2 ? 16 : 1); n++) {
            SCOPED_TRACE(std::to_string(ending) + "/" + std::to_string(n));
            TstrFilter* f = make("zone -html");
            ASSERT_NE(f, nullptr);
            ZoneState* z = ZONE_state(&f->base);
            if (ending == 2)
                FAULT_failAt(FAULT_count() + n, true);
            for (size_t i = 0; i < 3; i++) {
                int32_t length = (int32_t)texts[i].size();
                char* t = z->markup.ops->textDup(gsv, z, texts[i].data(), length);
                if (t == nullptr)
                    continue;
                ASSERT_EQ(std::string(t), texts[i]);
                TstrToken tok;
                std::memset(&tok, 0, sizeof tok);
                tok.owner = &f->base;
                tok.type = i == 1 ? TSTR_TOK_CHUNK : TSTR_TOK_MARKUP;
                tok.text = t;
                tok.length = length;
                if (i == 1) {
                    tok.word[0] = (uintptr_t)length;
                    tok.word[1] = reinterpret_cast<uintptr_t>(t);
                }
                ZONE_emit(gsv, z, &tok, nullptr);
            }
            FAULT_failAt(0, false);
            if (ending == 0) {
                std::string seen;
                TstrToken* t = nullptr;
                while (TstrQueuePeek(f->base.queue, nullptr) > 0) {
                    ASSERT_EQ(TstrRead(&f->base, &t), 0);
                    seen += std::string(t->text, (size_t)t->length) + "|";
                    TstrTokenRelease(t);
                }
                EXPECT_EQ(seen, "<b>|&amp;|ab|" + big + "|");  // the entity as PUNCT first
                EXPECT_EQ(z->pool.liveCount, 0);
            } else {
                f->cacheable = 0;  // closed for good with its tokens queued
            }
            TstrClose(&f->base);
            TstrFltIdleCloseAll(gsv, nullptr);
        }
    }
    EXPECT_EQ(zoneharness::blocksInUse(gsv->heap0), before);
}


// A CHUNK is decoded (its text replaced) exactly where ZONE_needsDecoding
// says decoding could change it: the bytes looked at before the NUL that
// ends its length, and the texts whose length stops short of their NUL,
// under a single-byte set and a multibyte one.
TEST_F(ZoneFilter, ChunksAreDecodedWhereTheTextAsksIt)
{
    struct Text {
        const char* bytes;
        int32_t     length;  // -1: all of it
    };
    const Text texts[] = {{"", -1},      {"plain", -1}, {"a&amp;b", -1}, {"&", -1},
                          {"tail&", -1}, {"x\xE9y", -1}, {"ab&amp;", 2}, {"abc", 1}};
    CharSet multi;
    FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
    multi.name = const_cast<char*>("8859");
    for (bool multibyte : {false, true}) {
        useSet("8859");
        if (multibyte)
            loc.charSet = &multi;
        TstrFilter* f = make("zone -html");
        ASSERT_NE(f, nullptr);
        ZoneState* z = ZONE_state(&f->base);
        for (const Text& x : texts) {
            SCOPED_TRACE(std::string(x.bytes) + (multibyte ? " multibyte" : ""));
            int32_t whole = (int32_t)std::strlen(x.bytes);
            char* raw = ZONE_textCopy(gsv, z, x.bytes, whole);
            ASSERT_NE(raw, nullptr);
            bool wanted = ZONE_needsDecoding(gsv, raw);
            TstrToken tok;
            std::memset(&tok, 0, sizeof tok);
            tok.owner = &f->base;
            tok.type = TSTR_TOK_CHUNK;
            tok.text = raw;
            tok.length = x.length < 0 ? whole : x.length;
            tok.word[0] = (uintptr_t)tok.length;
            tok.word[1] = reinterpret_cast<uintptr_t>(raw);
            ASSERT_EQ(ZONE_emit(gsv, z, &tok, nullptr), 0);
            TstrToken* t = nullptr;
            const TstrToken* chunk = nullptr;
            while (chunk == nullptr && TstrRead(&f->base, &t) == 0 && t != nullptr) {
                if (t->type == TSTR_TOK_CHUNK)
                    chunk = t;
                else
                    TstrTokenRelease(t);
            }
            ASSERT_NE(chunk, nullptr);
            EXPECT_EQ(reinterpret_cast<char*>(chunk->word[1]) != raw, wanted);
            TstrTokenRelease(t);
        }
        TstrClose(&f->base);
        TstrFltIdleCloseAll(gsv, nullptr);
    }
}


// Short of memory while an attribute joins a field text: the field gets
// all of " alt=value " or none of it.
TEST_F(ZoneFilter, AttributeFieldTextIsWholeOrNothing)
{
    useSet("8859");
    std::string value(9000, 'v');  // big enough to reach the allocator
    std::string whole = "alt=" + value + " t";
    for (int64_t n = 1; n <= 40; n++) {
        SCOPED_TRACE(n);
        TstrFilter* f = make("zone -html");
        ASSERT_NE(f, nullptr);
        ZoneState* z = ZONE_state(&f->base);
        ZoneAttrDef* alt = ZONE_attrDefNew(gsv);
        ASSERT_NE(alt, nullptr);
        alt->name = HEAP_strdup_huge(gsv, gsv->heap0, "alt", 0x8000);
        alt->field = 1;
        ZoneElement table[2] = {{const_cast<char*>("img"), 0, 1, alt, -1, -1},
                                {nullptr, 0, 0, nullptr, -1, -1}};
        ZoneElement* saved = z->elements;
        z->elements = table;
        ZONE_rowsForget(z);
        FAULT_failAt(FAULT_count() + n, true);
        Tokens out = runOn(f, "<img alt=" + value + ">t</img>");
        FAULT_failAt(0, false);
        for (const std::string& s : out) {
            if (s.rfind("F:IMG=", 0) == 0 && s.substr(6) != whole) {
                EXPECT_EQ(s.find("alt="), std::string::npos);
            }
        }
        z->elements = saved;
        ZONE_rowsForget(z);
        ZONE_attrDefFreeList(gsv, alt);
        TstrClose(&f->base);
        TstrFltIdleCloseAll(gsv, nullptr);
    }
}


// ---------------------------------------------------------------------
// "style.zon".

std::string fixture(const char* name)
{
    return std::string(TS_SOURCE_DIR) + "/testdata/zone/" + name;
}

TEST_F(ZoneFilter, ConfigurationFileSetsTheTables)
{
    std::string cmd = "zone -config " + fixture("style.zon");
    EXPECT_EQ(run(cmd.c_str(), "Subject: Hi\nX-Skip: s\n\n<img src=x>t&amp;u&copy;</img><b>y</b>"),
              (Tokens{"C:Subject: ", "Z+SUBJECT", "C:Hi\n", "Z-SUBJECT", "F:SUBJECT=Hi",
                      "C:X-Skip: s\n", "C:\n", "Z+IMG", "A:alt=a&b", "M:<img src=x>", "C:t",
                      "C:&u", "C:&copy;", "Z-IMG", "F:IMG=alt=a&b t&u&copy;", "M:</img>",
                      "M:<b>", "C:y", "M:</b>"}));
}


TEST_F(ZoneFilter, DumpOfAConfigurationReadsBackTheSame)
{
    std::string cmd = "zone -config " + fixture("style.zon") + " -dump";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(make(cmd.c_str()), nullptr);
    std::string first = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(first,
              "$control: 1\nzonespec:\n{\n"
              "\theader: Subject\n\t\t/field = yes\n\theader: X-Skip\n\t\t/ignore = yes\n\n"
              "\telement: img\n\t\t/field = yes\n\n"
              "\tentity: amp \"&\"\n\tentity: copy \"(c)\"\n\t\t/ignore = yes\n}\n$$\n");
    ScratchDir dir;
    std::string path = dir.path + "/style.zon";
    std::ofstream(path) << first;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(make(("zone -config " + path + " -dump").c_str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), first);
}


TEST_F(ZoneFilter, ManyHeaderOrElementRowsSetTheModes)
{
    ScratchDir dir;
    std::string headers = "$control: 1\nzonespec:\n{\n", elements = headers;
    for (int i = 0; i < 256; i++) {
        headers += "header: H" + std::to_string(i) + "\n";
        elements += "element: E" + std::to_string(i) + "\n";
    }
    std::ofstream(dir.path + "/h.zon") << headers << "}\n";
    std::ofstream(dir.path + "/e.zon") << elements << "}\n";
    EXPECT_EQ(run(("zone -config " + dir.path + "/h.zon").c_str(), "H200: x\n<e5>y</e5>"),
              (Tokens{"C:H200: ", "Z+H200", "C:x\n", "Z-H200", "C:<e5>y</e5>\n"}));
    EXPECT_EQ(run(("zone -config " + dir.path + "/e.zon").c_str(), "H200: x\n<e5>y</e5>"),
              (Tokens{"C:H200: x\n", "Z+E5", "M:<e5>", "C:y", "Z-E5", "M:</e5>"}));
}


// Files the schema refuses: the reader posts its own message, the
// filter is not made.
TEST_F(ZoneFilter, ConfigurationTheSchemaRefusesMakesNoFilter)
{
    struct Case {
        const char* what;
        const char* body;
        int16_t     message;
    } cases[] = {
        {"a bad YES/NO value", "zonespec:\n{\nheader: A\n/field = maybe\n}\n", MSG_CDB_ENUM_NAME},
        {"an unknown record", "zonespec:\n{\nheader: A\nfooter: B\n}\n", MSG_CDB_UNKNOWN_CHILD},
        {"an unknown row of an element", "zonespec:\n{\nelement: a\n/colour = red\n}\n",
         MSG_CDB_UNKNOWN_CHILD},
        {"a header without a name", "zonespec:\n{\nheader:\n}\n", MSG_CDB_FEW_VALUES},
        {"an entity without its text", "zonespec:\n{\nentity: amp\n}\n", MSG_CDB_FEW_VALUES},
        {"an ignore row without a value", "zonespec:\n{\nelement: a\n/ignore\n}\n",
         MSG_CDB_FEW_VALUES},
        {"an element with two names", "zonespec:\n{\nelement: a b\n}\n", MSG_CDB_MANY_VALUES},
        {"a once-only row twice", "zonespec:\n{\npasstags: no\npasstags: yes\n}\n",
         MSG_CDB_TWICE},
        {"no zonespec record", "", MSG_CDB_NO_ROOT},
    };
    ScratchDir dir;
    std::string path = dir.path + "/bad.zon";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::trunc) << "$control: 1\n" << c.body << "$$\n";
        TEST_clearMessages(gsv);
        EXPECT_EQ(make(("zone -config " + path).c_str()), nullptr);
        EXPECT_EQ(TEST_posted(gsv, c.message, 2), 1);
        EXPECT_EQ(TEST_posted(gsv, MSG_ZONE_COMMAND, 2), 1);
    }
}


// A field row may leave its value out; entity texts with quotes and
// backslashes are dumped so that they read back.
TEST_F(ZoneFilter, ConfigurationValuesReadBackThroughTheDump)
{
    ScratchDir dir;
    std::string path = dir.path + "/style.zon";
    std::ofstream(path) << "$control: 1\nzonespec:\n{\nheader: *\nheader: \"X Y\"\n/field\n"
                           "element: a\n/field = no\n/ignore = yes\n"
                           "entity: q \"say \\\"hi\\\" \\\\ \"\n}\n$$\n";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(make(("zone -config " + path + " -dump").c_str()), nullptr);
    std::string first = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(first,
              "$control: 1\nzonespec:\n{\n\theader: *\n\theader: \"X Y\"\n\t\t/field = yes\n\n"
              "\telement: a\n\t\t/ignore = yes\n\n"
              "\tentity: q \"say \\\"hi\\\" \\\\ \"\n}\n$$\n");
    std::ofstream(path, std::ios::trunc) << first;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(make(("zone -config " + path + " -dump").c_str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), first);
}


// ---------------------------------------------------------------------
// Bounds.

std::string times(const std::string& text, int n)
{
    std::string all;
    for (int i = 0; i < n; i++)
        all += text;
    return all;
}

int count(const Tokens& t, const std::string& what)
{
    int n = 0;
    for (const std::string& s : t)
        n += s == what;
    return n;
}

TEST_F(ZoneFilter, DeepNestingPassesAsMarkupWithOneMessage)
{
    const int deep = ZONE_STACK_MAX + 50;
    std::string doc = times("<a>", deep) + "x" + times("</a>", deep) + "<b>y</b>";
    TEST_clearMessages(gsv);
    Tokens t = run("zone", doc);
    EXPECT_EQ(count(t, "Z+A"), ZONE_STACK_MAX);
    EXPECT_EQ(count(t, "Z-A"), ZONE_STACK_MAX);
    EXPECT_EQ(count(t, "M:<a>"), deep);
    EXPECT_EQ(count(t, "M:</a>"), deep);
    EXPECT_EQ(count(t, "C:x"), 1);
    // Elements after the deep ones are zones again.
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(Tokens(t.end() - 5, t.end()), (Tokens{"Z+B", "M:<b>", "C:y", "Z-B", "M:</b>"}));
    EXPECT_EQ(TEST_posted(gsv, MSG_ZONE_BOUND, 3), 1);
}


TEST_F(ZoneFilter, OpenFieldElementsAreBounded)
{
    useSet("8859");
    const int deep = ZONE_FIELDS_OPEN_MAX + 3;
    TEST_clearMessages(gsv);
    Tokens t = run("zone -html", times("<title>", deep) + "t");
    EXPECT_EQ(count(t, "Z+TITLE"), deep);
    EXPECT_EQ(count(t, "Z-TITLE"), deep);
    EXPECT_EQ(count(t, "F:TITLE=t"), ZONE_FIELDS_OPEN_MAX);
    EXPECT_EQ(TEST_posted(gsv, MSG_ZONE_BOUND, 3), 1);
}


// The value of the last TITLE field.
std::string titleField(const Tokens& t)
{
    std::string field;
    for (const std::string& s : t)
        if (s.rfind("F:TITLE=", 0) == 0)
            field = s.substr(8);
    return field;
}

TEST_F(ZoneFilter, FieldTextStopsAtItsBound)
{
    useSet("8859");
    std::string body(ZONE_FIELD_MAX + 100, 'x');
    TEST_clearMessages(gsv);
    std::string field = titleField(run("zone -html", "<title>" + body + "</title>"));
    EXPECT_EQ(field.size(), (size_t)ZONE_FIELD_MAX);
    EXPECT_EQ(field.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(TEST_posted(gsv, MSG_ZONE_BOUND, 3), 1);
}


// A field text grows from a small buffer: texts about as long as it is at
// first, and longer ones in many pieces, come out whole.
TEST_F(ZoneFilter, FieldTextGrowsPastItsFirstBuffer)
{
    useSet("8859");
    const int32_t first = ZONE_FIELD_FIRST;
    for (int32_t n : {first - 2, first - 1, first,
                      first + 1, 3 * first, 5000}) {
        SCOPED_TRACE(n);
        std::string body;
        for (int32_t i = 0; (int32_t)body.size() < n; i++)
            body += i % 7 == 0 ? '<' : (char)('a' + i % 26);
        std::string text;  // each '<' a tag of its own: the text goes in pieces
        std::string want;
        for (char c : body) {
            text += c == '<' ? std::string("<b>") : std::string(1, c);
            if (c != '<')
                want += c;
        }
        EXPECT_EQ(titleField(run("zone -html", "<title>" + text + "</title>")), want);
    }
}

// A multibyte set without shift codes: a byte from 0x80 leads a
// two-byte character.
int16_t leadRead(CharCursor* c, uint32_t* code, bool move)
{
    const uint8_t* p = c->text + c->position;
    int16_t n = p[0] == 0 ? 0 : p[0] >= 0x80 && p[1] != 0 ? 2 : 1;
    *code = n == 2 ? (uint32_t)p[0] << 8 | p[1] : p[0];
    if (move)
        c->position += (uint32_t)n;
    return n;
}

int32_t leadNext(uintptr_t, uintptr_t c, uintptr_t code)
{
    return leadRead((CharCursor*)c, (uint32_t*)code, true);
}

int32_t leadPeek(uintptr_t, uintptr_t c, uintptr_t code)
{
    return leadRead((CharCursor*)c, (uint32_t*)code, false);
}

// Under a multibyte set a field text never ends inside a character.
TEST_F(ZoneFilter, FieldTextIsNotCutInsideACharacter)
{
    useSet("sjis");
    FIX_plainSet(gsv, &cs, CS_TYPE_MULTI);
    cs.name = const_cast<char*>("sjis");
    cs.maxBytes = 2;
    FIX_fillSlot(&cs, CS_SLOT_NEXTCHAR, FIX_entry(leadNext));
    FIX_fillSlot(&cs, CS_SLOT_CURRCHAR, FIX_entry(leadPeek));
    // One byte of text, then two-byte characters up to one byte past the bound.
    std::string body = "a";
    while ((int)body.size() < ZONE_FIELD_MAX + 1)
        body += "\x82\xA0";
    // A one-byte character after the cut finds the field text closed.
    std::string field = titleField(run("zone -html", "<title>" + body + "<b>z</b></title>"));
    EXPECT_EQ(field.size(), (size_t)ZONE_FIELD_MAX - 1);
    ASSERT_GE(field.size(), 2u);
    EXPECT_EQ(field.substr(field.size() - 2), "\x82\xA0");
}

}  // namespace


// The reader's copies carry the record of their token: a CHUNK left as it
// is, a MARKUP and a ZONE begin are queued in the block of their text, so
// that each token holds one block of the pool; a decoded CHUNK holds its
// own. Every block is back once the tokens and the open element are gone.
TEST_F(ZoneFilter, ReaderTextsTakeTheirTokenInTheirBlock)
{
    useSet("8859");
    int32_t heapBefore = zoneharness::blocksInUse(gsv->heap0);
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    struct Case {
        int16_t     type;
        std::string text;
        bool        inBlock;  // the token is the record in front of the text
        const char* decoded;  // the text it goes on with, NULL: as it came
    };
    // the long one is past the pool's largest block; a decoded text is
    // copied into a record's block of its own
    const Case cases[] = {{TSTR_TOK_CHUNK, "plain", true, nullptr},
                          {TSTR_TOK_CHUNK, "a&amp;b", true, "ab"},  // the entity goes as PUNCT
                          {TSTR_TOK_MARKUP, "<!-- c -->", true, nullptr},
                          {TSTR_TOK_ZONE, "P", true, nullptr},
                          {TSTR_TOK_CHUNK, std::string(600, 'x'), true, nullptr}};
    for (const Case& c : cases) {
        const std::string& keep = c.text;
        SCOPED_TRACE(keep.substr(0, 20));
        int32_t length = (int32_t)keep.size();
        char* copy = z->markup.ops->textDup(gsv, z, keep.data(), length);
        ASSERT_NE(copy, nullptr);
        TstrToken tok;
        std::memset(&tok, 0, sizeof tok);
        tok.owner = &f->base;
        tok.type = c.type;
        if (c.type == TSTR_TOK_ZONE) {
            tok.word[0] = reinterpret_cast<uintptr_t>(copy);
        } else {
            tok.text = copy;
            tok.length = length;
        }
        if (c.type == TSTR_TOK_CHUNK) {
            tok.word[0] = (uintptr_t)length;
            tok.word[1] = reinterpret_cast<uintptr_t>(copy);
        }
        if (c.type == TSTR_TOK_ZONE) {
            ZONE_elementIgnored(gsv, z, copy);
            z->markup.text = ZTXT_appendBytes(gsv, z->markup.text, "<p>", 3);
        }
        int32_t live = z->pool.liveCount;
        ASSERT_EQ(ZONE_emit(gsv, z, &tok, nullptr), 0);
        std::vector<TstrToken*> out;
        TstrToken* t = nullptr;
        while (TstrQueuePeek(f->base.queue, nullptr) > 0 && TstrRead(&f->base, &t) == 0)
            out.push_back(t);
        ASSERT_FALSE(out.empty());
        TstrToken* first = out[0];
        for (TstrToken* x : out)
            if (x->type == c.type) {
                first = x;
                break;
            }
        ASSERT_EQ(first->type, c.type);
        if (c.type == TSTR_TOK_ZONE) {
            EXPECT_STREQ(reinterpret_cast<const char*>(first->word[0]), "P");
            EXPECT_EQ(reinterpret_cast<char*>(first->word[0]) == ZONE_recordText(first), c.inBlock);
            // the ZONE begin and its MARKUP, and the open element's end record
            EXPECT_EQ(z->pool.liveCount, live + 2);
        } else if (c.type == TSTR_TOK_CHUNK) {
            EXPECT_EQ(first->text == ZONE_recordText(first), c.inBlock);
            EXPECT_EQ(reinterpret_cast<char*>(first->word[1]), first->text);
            EXPECT_EQ(std::string(first->text, (size_t)first->length),
                      c.decoded != nullptr ? std::string(c.decoded) : keep);
            EXPECT_EQ(first->text != copy, c.decoded != nullptr);
        } else {
            EXPECT_EQ(first->text == ZONE_recordText(first), c.inBlock);
            EXPECT_EQ(std::string(first->text, (size_t)first->length), keep);
            EXPECT_EQ(z->pool.liveCount, live);
        }
        for (TstrToken* x : out)
            TstrTokenRelease(x);
        ZTXT_clear(z->markup.text);
    }
    ZONE_dropElements(gsv, z);
    EXPECT_EQ(z->pool.liveCount, 0);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
    EXPECT_EQ(zoneharness::blocksInUse(gsv->heap0), heapBefore);
}


// The reader's MARKUP goes on the queue's first block in place and past it
// through the general put: many queued before any is read, and each read
// at once, give the same tokens, and every block comes back.
TEST_F(ZoneFilter, MarkupQueuedPastTheFirstBlockIsTheSame)
{
    useSet("8859");
    TstrFilter* f = make("zone -html");
    ASSERT_NE(f, nullptr);
    ZoneState* z = ZONE_state(&f->base);
    const int32_t n = 3 * TSTR_QUEUE_BLOCK + 5;
    std::vector<std::string> seen[2];
    for (int32_t batch : {n, 1}) {
        std::vector<std::string>& out = seen[batch == 1];
        for (int32_t i = 0; i < n;) {
            for (int32_t k = 0; k < batch && i < n; k++, i++) {
                std::string text = "<!-- " + std::to_string(i) + " -->";
                char* copy = z->markup.ops->textDup(gsv, z, text.data(), (int32_t)text.size());
                ASSERT_NE(copy, nullptr);
                TstrToken tok;
                std::memset(&tok, 0, sizeof tok);
                tok.owner = &f->base;
                tok.type = TSTR_TOK_MARKUP;
                tok.text = copy;
                tok.length = (int32_t)text.size();
                ASSERT_EQ(ZONE_emit(gsv, z, &tok, nullptr), 0);
            }
            TstrToken* t = nullptr;
            while (TstrQueuePeek(f->base.queue, nullptr) > 0 && TstrRead(&f->base, &t) == 0) {
                ASSERT_EQ(t->type, TSTR_TOK_MARKUP);
                out.push_back(std::string(t->text, (size_t)t->length));
                TstrTokenRelease(t);
            }
        }
        EXPECT_EQ(z->pool.liveCount, 0);
    }
    ASSERT_EQ(seen[0].size(), (size_t)n);
    EXPECT_EQ(seen[0], seen[1]);
    TstrClose(&f->base);
    TstrFltIdleCloseAll(gsv, nullptr);
}


namespace {

int32_t g_liveAtClose = -1;

int16_t closeNoting(Tstr* s)
{
    g_liveAtClose = reinterpret_cast<zoneharness::Source*>(s)->live;
    return TstrCloseDefault(s);
}

}  // namespace


// A document left before its end: the tokens of its upstream the filter
// still holds (for the text before them, or past the header line before
// them) go back before that upstream is closed, whether the filter then
// waits idle or is closed for good.
TEST_F(ZoneFilter, UpstreamTokensHeldGoBackBeforeTheUpstreamCloses)
{
    for (int run = 0; run < 4; run++) {
        bool idle = run % 2 != 0;
        bool headers = run >= 2;
        SCOPED_TRACE(run);
        std::vector<zoneharness::Piece> pieces = {
            {headers ? "From: x\n" : "hello "}, {"", TSTR_TOK_LINE}, {"world"}};
        TstrFilter* f = make(headers ? "zone -email" : "zone");
        ASSERT_NE(f, nullptr);
        Tstr* s = pieceSource(&pieces);
        ASSERT_NE(s, nullptr);
        s->Close = closeNoting;
        leaveAfterFirstToken(f, s);
        if (!idle)
            f->cacheable = 0;
        g_liveAtClose = -1;
        TstrClose(&f->base);
        EXPECT_EQ(g_liveAtClose, 0);
        TstrFltIdleCloseAll(gsv, nullptr);
    }
}


// Tokens from upstream between header lines come out between the tokens
// of those lines, wherever they fall: the header reader reads a line
// ahead. One inside a logical line goes ahead of it, which stays whole.
TEST_F(ZoneFilter, UpstreamTokensInHeadersKeepTheirPlace)
{
    using zoneharness::Piece;
    const Tokens from = {"C:From: ", "Z+FROM", "C:x\n", "Z-FROM", "F:FROM=x"};
    const Tokens subject = {"C:Subject: ", "Z+SUBJECT", "C:y\n", "Z-SUBJECT", "F:SUBJECT=y"};
    auto join = [](std::initializer_list<Tokens> parts) {
        Tokens all;
        for (const Tokens& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Row {
        const char*        name;
        std::vector<Piece> pieces;
        Tokens             want;
    };
    const Row rows[] = {
        {"inside the next line", {{"From: x\nSub"}, {"", TSTR_TOK_LINE}, {"ject: y\n"}},
         join({from, {"?257"}, subject})},
        {"between lines", {{"From: x\n"}, {"", TSTR_TOK_LINE}, {"Subject: y\n"}},
         join({from, {"?257"}, subject})},
        {"before the end", {{"From: x\n"}, {"", TSTR_TOK_LINE}}, join({from, {"?257"}})},
        {"before the body", {{"From: x\n"}, {"", TSTR_TOK_LINE}, {"\nbody"}},
         join({from, {"?257", "C:\nbody"}})},
        {"inside a continuation", {{"Subject: a\n b"}, {"", TSTR_TOK_LINE}, {"c\n"}},
         {"?257", "C:Subject: ", "Z+SUBJECT", "C:a\n bc\n", "Z-SUBJECT", "F:SUBJECT=a bc"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Piece> pieces = row.pieces;
        TstrFilter* f = make("zone -email");
        ASSERT_NE(f, nullptr);
        Tstr* s = pieceSource(&pieces);
        ASSERT_NE(s, nullptr);
        auto* src = reinterpret_cast<zoneharness::Source*>(s);
        // a failing status shows as a last "!n" the rows do not want
        EXPECT_EQ(runFrom(f, s), row.want);
        EXPECT_EQ(src->live, 0);
        TstrClose(&f->base);
        TstrFltIdleCloseAll(gsv, nullptr);
    }
}


// Memory running out at each step in turn of a document with a long field
// element, each run in a context of its own, so that the heap grows at
// the same steps: a document that still reads to its end has lost no
// text. A CHUNK whose decoded copy cannot be had keeps its raw text; a
// field text that cannot take a piece gives no FIELD rather than one with
// a gap.
TEST_F(ZoneFilter, MemoryRunningOutLosesNoTextSilently)
{
    const std::string body = "A &eacute; " + std::string(9000, 'q');
    auto decoded = [](std::string s) {
        for (size_t at; (at = s.find("&eacute;")) != std::string::npos;)
            s.replace(at, 8, "\xE9");
        return s;
    };
    const std::string want = decoded(body);
    const std::string doc = "<html><title>" + body + "</title>";
    GSV* outer = gsv;
    for (bool persistent : {false, true}) {
        for (int64_t n = 1; n < 40; n++) {
            SCOPED_TRACE(std::to_string(persistent) + "/" + std::to_string(n));
            ASSERT_EQ(TEST_contextNew(&gsv), 0);
            Locale* own = gsv->locale;
            useSet("8859");
            TstrFilter* f = make("zone -html");
            ASSERT_NE(f, nullptr);
            FAULT_failAt(FAULT_count() + n, persistent);
            Tokens t = runOn(f, doc);
            FAULT_failAt(0, false);
            TstrClose(&f->base);
            TstrFltIdleCloseAll(gsv, nullptr);
            gsv->locale = own;
            TEST_contextFree(gsv);
            gsv = outer;
            if (t.empty() || t.back()[0] == '!')
                continue;  // the failure was reported
            std::string text;
            for (const std::string& s : t)
                if (s.rfind("C:", 0) == 0)
                    text += s.substr(2);
            EXPECT_EQ(decoded(text), want);
            std::string field = titleField(t);
            if (!field.empty()) {
                EXPECT_EQ(decoded(field), want);
            }
        }
    }
}
