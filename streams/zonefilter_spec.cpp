// The zone filter's configuration: the built-in html element table and
// the mail and news header tables, reading a "style.zon" file (a
// configuration-database text, root record "zonespec") into owned tables,
// writing the configuration in force in the same form, and freeing owned
// tables.
#include "streams/zonefilter.h"

#include <cstring>

#include "files/cdb.h"
#include "files/cdb_read.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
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


// ---------------------------------------------------------------------
// Reading "style.zon".
//
// provisional: the file is read into a configuration tree and its records
// are taken as written; the schema check that would refuse unknown
// keywords, repeated once-only rows and values other than YES and NO is
// not built yet. Until then a record of another name is passed over, a
// once-only row counts the first time, and a YES/NO value that is neither
// fails the read.

namespace {

const char kRoot[] = "zonespec";

struct SpecCounts {
    int32_t headers;
    int32_t elements;
    int32_t entities;
};

}  // namespace


static bool zoneNamed(GSV* gsv, const CdbNode* n, const char* name)
{
    return n->name != nullptr && LOC_stricmp(LOC_current(gsv), n->name, name) == 0;
}


static const char* zoneValue(const CdbNode* n, int32_t i)
{
    return i < n->valueCount ? n->values[i].text : nullptr;
}


static const CdbNode* zoneChild(GSV* gsv, const CdbNode* n, const char* name)
{
    for (const CdbNode* c = n->child; c != nullptr; c = c->next)
        if (zoneNamed(gsv, c, name))
            return c;
    return nullptr;
}


// A YES/NO row of the node: -1 when it is absent, else 1 or 0 (a row
// without a value is YES); -2 for any other value.
static int32_t zoneYesNo(GSV* gsv, const CdbNode* n, const char* name)
{
    const CdbNode* c = zoneChild(gsv, n, name);
    if (c == nullptr)
        return -1;
    const char* v = zoneValue(c, 0);
    Locale* loc = LOC_current(gsv);
    if (v == nullptr || LOC_stricmp(loc, v, "yes") == 0)
        return 1;
    return LOC_stricmp(loc, v, "no") == 0 ? 0 : -2;
}


static char* zoneCopy(GSV* gsv, const char* text)
{
    return text != nullptr ? HEAP_strdup_huge(gsv, gsv->heap0, text, 0x8000) : nullptr;
}


// A copy of the node's first value, false when it has none or memory is
// short.
static bool zoneNameOf(GSV* gsv, const CdbNode* n, char** out)
{
    *out = zoneCopy(gsv, zoneValue(n, 0));
    return *out != nullptr;
}


static bool zoneIsStar(const CdbNode* n)
{
    const char* v = zoneValue(n, 0);
    return v != nullptr && std::strcmp(v, "*") == 0;
}


static void* zoneRows(GSV* gsv, int32_t count, size_t size)
{
    size_t bytes = (size_t)(count + 1) * size;
    void* p = HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)bytes, 0x8000);
    if (p != nullptr)
        std::memset(p, 0, bytes);
    return p;
}


static bool zoneReadAttr(GSV* gsv, ZoneElement* e, const CdbNode* a, ZoneAttrDef*** tail)
{
    int32_t ignore = zoneYesNo(gsv, a, "ignore");
    int32_t field = zoneYesNo(gsv, a, "field");
    if (ignore == -2 || field == -2)
        return false;
    if (zoneIsStar(a)) {
        if (ignore >= 0)
            e->keepAttrs = ignore ? 0 : 1;
        e->attrField = field;
        return true;
    }
    ZoneAttrDef* d = ZONE_attrDefNew(gsv);
    if (d == nullptr)
        return false;
    **tail = d;
    *tail = &d->next;
    d->ignore = ignore;
    d->field = field;
    const CdbNode* def = zoneChild(gsv, a, "default");
    const CdbNode* values = zoneChild(gsv, a, "values");
    d->defaultValue = def != nullptr ? zoneCopy(gsv, zoneValue(def, 0)) : nullptr;
    d->values = values != nullptr ? zoneCopy(gsv, zoneValue(values, 0)) : nullptr;
    return zoneNameOf(gsv, a, &d->name);
}


static bool zoneReadElement(GSV* gsv, ZoneElement* e, const CdbNode* n)
{
    e->keepAttrs = -1;
    e->attrField = -1;
    int32_t ignore = zoneYesNo(gsv, n, "ignore");
    int32_t field = zoneYesNo(gsv, n, "field");
    if (ignore == -2 || field == -2 || !zoneNameOf(gsv, n, &e->name))
        return false;
    e->ignore = ignore == 1;
    e->field = field == 1;
    ZoneAttrDef** tail = &e->attrs;
    for (const CdbNode* a = n->child; a != nullptr; a = a->next)
        if (zoneNamed(gsv, a, "attribute") && !zoneReadAttr(gsv, e, a, &tail))
            return false;
    return true;
}


static bool zoneReadHeader(GSV* gsv, ZoneHeader* h, const CdbNode* n)
{
    int32_t ignore = zoneYesNo(gsv, n, "ignore");
    int32_t field = zoneYesNo(gsv, n, "field");
    h->ignore = ignore == 1;
    h->field = field == 1;
    return ignore != -2 && field != -2 && zoneNameOf(gsv, n, &h->name);
}


static bool zoneReadEntity(GSV* gsv, ZoneEntity* e, const CdbNode* n)
{
    int32_t ignore = zoneYesNo(gsv, n, "ignore");
    e->keep = ignore == 1;
    e->token = 0;
    if (ignore == -2 || !zoneNameOf(gsv, n, &e->name))
        return false;
    e->text = zoneCopy(gsv, zoneValue(n, 1) != nullptr ? zoneValue(n, 1) : "");
    return e->text != nullptr;
}


// The rows of the root in file order into the tables of spec (owned).
static bool zoneReadRows(GSV* gsv, const CdbNode* root, ZoneState* spec)
{
    SpecCounts c = {0, 0, 0};
    for (const CdbNode* n = root->child; n != nullptr; n = n->next) {
        c.headers += zoneNamed(gsv, n, "header");
        c.elements += zoneNamed(gsv, n, "element");
        c.entities += zoneNamed(gsv, n, "entity");
    }
    spec->tablesOwned = 1;
    spec->elements = static_cast<ZoneElement*>(zoneRows(gsv, c.elements, sizeof(ZoneElement)));
    spec->headers = static_cast<ZoneHeader*>(zoneRows(gsv, c.headers, sizeof(ZoneHeader)));
    ZoneEntity* entities = static_cast<ZoneEntity*>(zoneRows(gsv, c.entities, sizeof(ZoneEntity)));
    spec->entities = entities;
    if (spec->elements == nullptr || spec->headers == nullptr || entities == nullptr)
        return false;
    int32_t ne = 0, nh = 0, nn = 0;
    spec->keepAttributes = 0;
    for (const CdbNode* n = root->child; n != nullptr; n = n->next) {
        bool ok = true;
        if (zoneNamed(gsv, n, "element")) {
            if (zoneIsStar(n))
                spec->allElements = 1;
            else
                ok = zoneReadElement(gsv, &spec->elements[ne++], n);
        } else if (zoneNamed(gsv, n, "header")) {
            if (zoneIsStar(n))
                spec->allHeaders = 1;
            else
                ok = zoneReadHeader(gsv, &spec->headers[nh++], n);
        } else if (zoneNamed(gsv, n, "entity")) {
            ok = zoneReadEntity(gsv, &entities[nn++], n);
        } else if (zoneNamed(gsv, n, "ignoreattributes")) {
            const char* v = zoneValue(n, 0);
            spec->keepAttributes = v == nullptr || LOC_stricmp(LOC_current(gsv), v, "yes") != 0;
        }
        if (!ok)
            return false;
    }
    spec->headerModeStart = c.headers > 0;
    spec->markup.markupOn = c.elements > 0;
    return true;
}


int16_t ZONE_readSpec(GSV* gsv, const char* fileName, ZoneState* z)
{
    Cdb* tree = nullptr;
    if (fileName == nullptr || CDB_new(gsv, &tree, fileName) != TS_OK)
        return TS_FAIL;
    const CdbNode* root = nullptr;
    if (CDB_read(gsv, tree, fileName, 0, nullptr, 0) == TS_OK)
        for (const CdbNode* n = tree->root.child; n != nullptr && root == nullptr; n = n->next)
            if (zoneNamed(gsv, n, kRoot))
                root = n;
    ZoneState spec;
    std::memset(&spec, 0, sizeof spec);
    bool ok = root != nullptr && zoneReadRows(gsv, root, &spec);
    CDB_close(gsv, tree);
    if (!ok) {
        ZONE_freeSpec(gsv, &spec);
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_ZONE_SPEC, fileName);
        return TS_FAIL;
    }
    ZONE_freeSpec(gsv, z);
    z->elements = spec.elements;
    z->headers = spec.headers;
    z->entities = spec.entities;
    z->tablesOwned = 1;
    z->allElements = spec.allElements;
    z->allHeaders = spec.allHeaders;
    z->keepAttributes = spec.keepAttributes;
    z->headerModeStart = spec.headerModeStart;
    z->markup.markupOn = spec.markup.markupOn;
    ZONE_rowsForget(z);
    return TS_OK;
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
