// The zone filter's configuration: the built-in html element table and
// the mail and news header tables, reading a "style.zon" file into owned
// tables, writing the configuration in force, and freeing owned tables.
#include "streams/zonefilter.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"
#include "streams/msgno.h"

// The tables are read through ZoneElement and ZoneHeader, whose names are
// writable for tables read from a file; these are never written.
#define ZN(text) const_cast<char*>(text)
#define IGNORED(name) {ZN(name), 1, 0, nullptr, -1, -1}
#define ZONED(name) {ZN(name), 0, 0, nullptr, -1, -1}

ZoneElement ZONE_htmlElements[ZONE_HTML_ROWS + 1] = {
    IGNORED("applet"),  IGNORED("area"),    IGNORED("b"),       IGNORED("big"),
    IGNORED("br"),      IGNORED("center"),  IGNORED("dd"),      IGNORED("del"),
    IGNORED("dir"),     IGNORED("div"),     IGNORED("dl"),      IGNORED("dt"),
    IGNORED("em"),      IGNORED("fig"),     IGNORED("font"),    IGNORED("hr"),
    IGNORED("i"),       IGNORED("img"),     IGNORED("input"),   IGNORED("ins"),
    IGNORED("isindex"), IGNORED("kbd"),     IGNORED("li"),      IGNORED("map"),
    IGNORED("math"),    IGNORED("menu"),    IGNORED("meta"),    IGNORED("nextid"),
    IGNORED("ol"),      IGNORED("option"),  IGNORED("p"),       IGNORED("param"),
    IGNORED("pre"),     IGNORED("select"),  IGNORED("small"),   IGNORED("strike"),
    IGNORED("strong"),  IGNORED("sub"),     IGNORED("sup"),     IGNORED("tab"),
    IGNORED("table"),   IGNORED("td"),      IGNORED("th"),      IGNORED("tr"),
    IGNORED("tt"),      IGNORED("u"),       IGNORED("ul"),      IGNORED("var"),
    ZONED("a"),         ZONED("abbrev"),    ZONED("acronym"),   ZONED("au"),
    ZONED("address"),   ZONED("banner"),    ZONED("base"),      ZONED("blockquote"),
    ZONED("body"),      ZONED("caption"),   ZONED("cite"),      ZONED("code"),
    ZONED("dfn"),       ZONED("fn"),        ZONED("form"),      ZONED("h1"),
    ZONED("h2"),        ZONED("h3"),        ZONED("h4"),        ZONED("h5"),
    ZONED("h6"),        ZONED("head"),      ZONED("html"),      ZONED("lang"),
    ZONED("link"),      ZONED("note"),      ZONED("person"),    ZONED("q"),
    ZONED("samp"),      ZONED("script"),    ZONED("style"),     ZONED("textarea"),
    {ZN("title"), 0, 1, nullptr, -1, 0},
    {nullptr, 0, 0, nullptr, -1, -1},
};

ZoneHeader ZONE_emailHeaders[ZONE_EMAIL_ROWS + 1] = {
    {ZN("To"), 0, 1},      {ZN("From"), 0, 1}, {ZN("Subject"), 0, 1},
    {ZN("Date"), 0, 1},    {ZN("Cc"), 0, 0},   {ZN("Bcc"), 0, 0},
    {ZN("Organization"), 0, 0},
    {nullptr, 0, 0},
};

ZoneHeader ZONE_newsHeaders[ZONE_NEWS_ROWS + 1] = {
    {ZN("From"), 0, 1},         {ZN("Subject"), 0, 1},    {ZN("Date"), 0, 1},
    {ZN("Keywords"), 0, 1},     {ZN("Organization"), 0, 0}, {ZN("Summary"), 0, 0},
    {ZN("Newsgroups"), 0, 1},   {ZN("References"), 0, 1},
    {nullptr, 0, 0},
};

#undef ZONED
#undef IGNORED
#undef ZN


static void zoneFree(GSV* gsv, void* block)
{
    if (block != nullptr)
        HEAP_free_huge(gsv, gsv->heap0, block);
}


void ZONE_freeSpec(GSV* gsv, ZoneState* z)
{
    if (!z->tablesOwned)
        return;
    if (z->elements != nullptr)
        for (ZoneElement* e = z->elements; e->name != nullptr; e++) {
            zoneFree(gsv, e->name);
            ZONE_attrDefFreeList(gsv, e->attrs);
        }
    if (z->entities != nullptr)
        for (const ZoneEntity* e = z->entities; e->name != nullptr; e++) {
            zoneFree(gsv, e->name);
            zoneFree(gsv, e->text);
        }
    if (z->headers != nullptr)
        for (ZoneHeader* h = z->headers; h->name != nullptr; h++)
            zoneFree(gsv, h->name);
    zoneFree(gsv, z->elements);
    zoneFree(gsv, const_cast<ZoneEntity*>(z->entities));
    zoneFree(gsv, z->headers);
    z->elements = nullptr;
    z->entities = nullptr;
    z->headers = nullptr;
    z->tablesOwned = 0;
    ZONE_rowsForget(z);
}


// provisional: reading "style.zon" waits for the configuration file
// reader with its schema check (CDB_readFile); until then a "config"
// option fails as an unreadable file does.
int16_t ZONE_readSpec(GSV* gsv, const char* fileName, ZoneState*)
{
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_ZONE_SPEC, fileName != nullptr ? fileName : "");
    return TS_FAIL;
}


static void zoneDumpFlags(GSV* gsv, OSTREAM* os, uint8_t ignore, uint8_t field)
{
    if (ignore)
        OSTREAM_printf(gsv, os, "\t\t/ignore = yes\n");
    if (field)
        OSTREAM_printf(gsv, os, "\t\t/field = yes\n");
}


int16_t ZONE_dumpSpec(GSV* gsv, ZoneState* z)
{
    OSTREAM* os = nullptr;
    if (OSTREAM_openFile(gsv, &os, nullptr, 0) != TS_OK || os == nullptr)
        return TS_FAIL;
    OSTREAM_printf(gsv, os, "$control: 1\nzonespec:\n");
    OSTREAM_printf(gsv, os, "{\n");
    if (z->allHeaders)
        OSTREAM_printf(gsv, os, "\theader: *\n");
    if (z->headers != nullptr)
        for (const ZoneHeader* h = z->headers; h->name != nullptr; h++) {
            OSTREAM_printf(gsv, os, "\theader: %s\n", h->name);
            zoneDumpFlags(gsv, os, h->ignore, h->field);
        }
    OSTREAM_printf(gsv, os, "\n");
    if (z->allElements)
        OSTREAM_printf(gsv, os, "\telement: *\n");
    if (z->elements != nullptr)
        for (const ZoneElement* e = z->elements; e->name != nullptr; e++) {
            OSTREAM_printf(gsv, os, "\telement: %s\n", e->name);
            zoneDumpFlags(gsv, os, e->ignore, e->field);
        }
    OSTREAM_printf(gsv, os, "\n");
    if (z->entities != nullptr)
        for (const ZoneEntity* e = z->entities; e->name != nullptr; e++) {
            OSTREAM_printf(gsv, os, "\tentity: %s \"%s\"\n", e->name, e->text);
            zoneDumpFlags(gsv, os, e->keep, 0);
        }
    OSTREAM_printf(gsv, os, "}\n$$\n");
    if (z->htmlMode)
        OSTREAM_printf(gsv, os,
                       "# by default, an internal conversion is done from ISO 8859 to code page 850\n"
                       "# unless there is some other character set listed in the style.dft /charmap option\n");
    return OSTREAM_close(gsv, os);
}
