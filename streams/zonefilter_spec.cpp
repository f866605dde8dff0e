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
// A built-in row to be ignored: the flag after the name is ignore, the next one field. The two -1
// at the end are the "no answer given" that zoneReadElement also starts a row with.
#define IGNORED(name) {ZN(name), 1, 0, nullptr, -1, -1}
#define ZONED(name) {ZN(name), 0, 0, nullptr, -1, -1}

// The extra row with a NULL name ends the table, since the loops over it test the name and not a
// count. "title" is the one row here with its field flag set. A new row needs ZONE_HTML_ROWS
// raised with it, or the end row no longer fits.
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

// Cc, Bcc and Organization have both flags clear, so ZONE_dumpSpec writes them as bare header
// rows. The NULL name ends the table, as in the element table.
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


// Takes back what zoneCopy and zoneRows got from heap0, so a block from another heap must not come
// here.
static void zoneFree(GSV* gsv, void* block)
{
    if (block != nullptr)
        HEAP_free_huge(gsv, gsv->heap0, block);
}


// Also serves tables only partly filled by a failed read: rows not reached are still zero, so each
// walk stops at the first of them. A second call does nothing, as the owned flag is cleared.
void ZONE_freeSpec(GSV* gsv, ZoneState* z)
{
    // The built-in tables are static and their names are literals, so they must not reach the
    // heap. This flag alone tells them from tables read from a file.
    if (!z->tablesOwned)
        return;
    // Any of the three tables can be NULL here when zoneReadRows ran short of memory after getting
    // the others.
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
    // The tables go only after their strings, which are reached through the rows.
    zoneFree(gsv, z->elements);
    zoneFree(gsv, const_cast<ZoneEntity*>(z->entities));
    zoneFree(gsv, z->headers);
    z->elements = nullptr;
    z->entities = nullptr;
    z->headers = nullptr;
    z->tablesOwned = 0;
    z->entityIndex.table = nullptr;
    ZONE_rowsForget(z);
}


// ---------------------------------------------------------------------
// Reading "style.zon": the configuration reader reads and checks the file
// against the schema below, so the rows walked here are known, once-only
// rows are single and YES/NO values are parsed.

namespace {

// Keys start at 1 because zoneReadRows passes key 0 to CDB_child to walk children of every kind.
enum : uintptr_t {
    KEY_ROOT = 1,
    KEY_PASSTAGS,
    KEY_HEADER,
    KEY_ELEMENT,
    KEY_ENTITY,
    KEY_IGNOREATTRS,
    KEY_IGNORE,
    KEY_FIELD,
    KEY_ATTRIBUTE,
    KEY_DEFAULT,
    KEY_VALUES,
};

#define ROW(kw, key, min, max, types, rows, flags) \
    CdbSchema{kw, key, min, max, types, rows, flags, -1}

// One type for each value position: an entity row has two text values, its name and its
// replacement. Rows with a single text value use just the first.
const CdbType* const kText[] = {&CDB_typeString, &CDB_typeString};
const CdbType* const kYesNo[] = {&CDB_typeBool};

// Shared by headers, elements, attributes and entities. Unlike "field" it must have a value, so a
// bare "ignore" row does not fit the schema.
const CdbSchema kIgnore = ROW("ignore", KEY_IGNORE, 1, 1, kYesNo, nullptr, CDB_ROW_ONCE);
// A "field" row without a value is YES.
const CdbSchema kField = ROW("field", KEY_FIELD, 0, 1, kYesNo, nullptr, CDB_ROW_ONCE);
const CdbSchema kDefault = ROW("default", KEY_DEFAULT, 1, 1, kText, nullptr, CDB_ROW_ONCE);
const CdbSchema kValues = ROW("values", KEY_VALUES, 1, 1, kText, nullptr, CDB_ROW_ONCE);

// Lists of allowed child rows end with NULL, so a new row kind goes in before it.
const CdbSchema* const kAttrRows[] = {&kIgnore, &kField, &kDefault, &kValues, nullptr};
const CdbSchema kAttribute =
    ROW("attribute", KEY_ATTRIBUTE, 1, 1, kText, kAttrRows, CDB_ROW_REPEAT);

const CdbSchema* const kHeaderRows[] = {&kIgnore, &kField, nullptr};
const CdbSchema* const kElementRows[] = {&kIgnore, &kField, &kAttribute, nullptr};
const CdbSchema* const kEntityRows[] = {&kIgnore, nullptr};

const CdbSchema kPasstags = ROW("passtags", KEY_PASSTAGS, 1, 1, kYesNo, nullptr, CDB_ROW_ONCE);
const CdbSchema kHeader = ROW("header", KEY_HEADER, 1, 1, kText, kHeaderRows, CDB_ROW_REPEAT);
const CdbSchema kElement =
    ROW("element", KEY_ELEMENT, 1, 1, kText, kElementRows, CDB_ROW_REPEAT);
// Exactly two values are required, so zoneReadEntity can ask for the second without counting
// first.
const CdbSchema kEntity = ROW("entity", KEY_ENTITY, 2, 2, kText, kEntityRows, CDB_ROW_REPEAT);
const CdbSchema kIgnoreAttrs =
    ROW("ignoreattributes", KEY_IGNOREATTRS, 1, 1, kYesNo, nullptr, CDB_ROW_ONCE);

const CdbSchema* const kSpecRows[] = {&kPasstags, &kHeader,       &kElement,
                                      &kEntity,   &kIgnoreAttrs, nullptr};
const CdbSchema kRoot = ROW("zonespec", KEY_ROOT, 0, 0, nullptr, kSpecRows, CDB_ROW_ONCE);
const CdbSchema* const kSchema[] = {&kRoot, nullptr};

#undef ROW

// Rows counted before anything is allocated. "*" rows are included though they fill no table row,
// so a count can exceed the rows used but never fall short of them.
struct SpecCounts {
    int32_t headers;
    int32_t elements;
    int32_t entities;
};

}  // namespace


// A YES/NO row of the node: -1 when it is absent, else 1 or 0 (a row
// without a value is YES).
static int32_t zoneYesNo(GSV* gsv, CdbNode* n, uintptr_t key)
{
    CdbNode* c = CDB_child(gsv, n, key, 0);
    if (c == nullptr)
        return -1;
    // Given values start at index 1, so a count below 2 means none was given. "field" alone gives
    // 1, "field = no" gives 0, and no such row gives -1.
    return CDB_valueCount(gsv, c) < 2 || CDB_value(gsv, c, 1) != 0 ? 1 : 0;
}


// The tables need copies of their own because ZONE_readSpec closes the configuration tree before
// they are put to use.
static char* zoneCopy(GSV* gsv, const char* text)
{
    return text != nullptr ? HEAP_strdup_huge(gsv, gsv->heap0, text, 0x8000) : nullptr;
}


// A copy of the text of the child's first value, NULL when there is no
// such child; false when memory is short.
static bool zoneChildText(GSV* gsv, CdbNode* n, uintptr_t key, char** out)
{
    CdbNode* c = CDB_child(gsv, n, key, 0);
    *out = c != nullptr ? zoneCopy(gsv, CDB_valueText(gsv, c, 1)) : nullptr;
    // A missing child is a success with NULL in out; only a child that is there but gave no copy
    // counts as a failure.
    return c == nullptr || *out != nullptr;
}


static bool zoneIsStar(GSV* gsv, CdbNode* n)
{
    // The whole value must be "*"; a name that merely begins with a star is an ordinary name.
    const char* v = CDB_valueText(gsv, n, 1);
    return v != nullptr && std::strcmp(v, "*") == 0;
}


static void* zoneRows(GSV* gsv, int32_t count, size_t size)
{
    // One row more than count, zeroed, so its NULL name ends the table: 3 elements get 4 rows. A
    // count of 0 still gives one end row, so NULL from here means only that memory is short.
    size_t bytes = (size_t)(count + 1) * size;
    void* p = HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)bytes, 0x8000);
    if (p != nullptr)
        std::memset(p, 0, bytes);
    return p;
}


// Handles one attribute row of an element. A "*" row sets the element's general answers, and any
// other name adds a definition to its list. The tail moves along with each addition, which keeps
// the file's order without walking the list.
static bool zoneReadAttr(GSV* gsv, ZoneElement* e, CdbNode* a, ZoneAttrDef*** tail)
{
    int32_t ignore = zoneYesNo(gsv, a, KEY_IGNORE);
    int32_t field = zoneYesNo(gsv, a, KEY_FIELD);
    if (zoneIsStar(gsv, a)) {
        // The sense is turned round: "ignore = yes" stores 0 and "ignore = no" stores 1. Without
        // an ignore row the -1 set by zoneReadElement stays.
        if (ignore >= 0)
            e->keepAttrs = ignore ? 0 : 1;
        e->attrField = field;
        return true;
    }
    // The definition is linked in before it is filled, so that ZONE_freeSpec finds it through the
    // element if one of the copies below fails.
    ZoneAttrDef* d = ZONE_attrDefNew(gsv);
    if (d == nullptr)
        return false;
    **tail = d;
    *tail = &d->next;
    // Kept in three states, unlike the element's own flags, so that -1 still tells "not said" from
    // an explicit no.
    d->ignore = ignore;
    d->field = field;
    d->name = zoneCopy(gsv, CDB_valueText(gsv, a, 1));
    return d->name != nullptr && zoneChildText(gsv, a, KEY_DEFAULT, &d->defaultValue)
           && zoneChildText(gsv, a, KEY_VALUES, &d->values);
}


static bool zoneReadElement(GSV* gsv, ZoneElement* e, CdbNode* n)
{
    // Set before the attribute rows are read, since a "*" row may replace them. The zero left by
    // zoneRows would read as a given "no".
    e->keepAttrs = -1;
    e->attrField = -1;
    // An absent row (-1) and an explicit no (0) both become 0 here.
    e->ignore = zoneYesNo(gsv, n, KEY_IGNORE) == 1;
    e->field = zoneYesNo(gsv, n, KEY_FIELD) == 1;
    // The name must come before the attributes: ZONE_freeSpec stops at a row without a name, so
    // definitions hung on a nameless row would never be freed.
    if ((e->name = zoneCopy(gsv, CDB_valueText(gsv, n, 1))) == nullptr)
        return false;
    ZoneAttrDef** tail = &e->attrs;
    for (CdbNode* a = CDB_child(gsv, n, KEY_ATTRIBUTE, 0); a != nullptr;
         a = CDB_nextChild(gsv, n, a, KEY_ATTRIBUTE))
        if (!zoneReadAttr(gsv, e, a, &tail))
            return false;
    return true;
}


static bool zoneReadHeader(GSV* gsv, ZoneHeader* h, CdbNode* n)
{
    h->ignore = zoneYesNo(gsv, n, KEY_IGNORE) == 1;
    h->field = zoneYesNo(gsv, n, KEY_FIELD) == 1;
    return (h->name = zoneCopy(gsv, CDB_valueText(gsv, n, 1))) != nullptr;
}


static bool zoneReadEntity(GSV* gsv, ZoneEntity* e, CdbNode* n)
{
    // For an entity, ignore is stored as keep; ZONE_dumpSpec turns it back into an ignore line.
    e->keep = zoneYesNo(gsv, n, KEY_IGNORE) == 1;
    e->token = 0;
    e->name = zoneCopy(gsv, CDB_valueText(gsv, n, 1));
    e->text = zoneCopy(gsv, CDB_valueText(gsv, n, 2));
    return e->name != nullptr && e->text != nullptr;
}


// The rows of the root in file order into the tables of spec (owned).
static bool zoneReadRows(GSV* gsv, CdbNode* root, ZoneState* spec)
{
    // Two passes over the same children: this one sizes the tables, the loop below fills them. The
    // indices cannot run past the tables as long as both passes see the same rows.
    SpecCounts c;
    c.headers = CDB_countChildren(gsv, root, KEY_HEADER);
    c.elements = CDB_countChildren(gsv, root, KEY_ELEMENT);
    c.entities = CDB_countChildren(gsv, root, KEY_ENTITY);
    // Set before the first allocation, because ZONE_freeSpec returns at once without it and a
    // failed read would leave its blocks behind.
    spec->tablesOwned = 1;
    spec->elements = static_cast<ZoneElement*>(zoneRows(gsv, c.elements, sizeof(ZoneElement)));
    spec->headers = static_cast<ZoneHeader*>(zoneRows(gsv, c.headers, sizeof(ZoneHeader)));
    ZoneEntity* entities = static_cast<ZoneEntity*>(zoneRows(gsv, c.entities, sizeof(ZoneEntity)));
    spec->entities = entities;
    if (spec->elements == nullptr || spec->headers == nullptr || entities == nullptr)
        return false;
    int32_t ne = 0, nh = 0, nn = 0;
    spec->keepAttributes = 0;
    for (CdbNode* n = CDB_child(gsv, root, 0, 0); n != nullptr; n = CDB_nextChild(gsv, root, n, 0)) {
        bool ok = true;
        switch (n->key) {
        case KEY_ELEMENT:
            // A star sets a flag and takes no table row. With "*", "a" and "title" the count is 3
            // and 4 rows are allocated, ne ends at 2, and the zeroed row 2 ends the table.
            if (zoneIsStar(gsv, n))
                spec->allElements = 1;
            else
                ok = zoneReadElement(gsv, &spec->elements[ne++], n);
            break;
        case KEY_HEADER:
            if (zoneIsStar(gsv, n))
                spec->allHeaders = 1;
            else
                ok = zoneReadHeader(gsv, &spec->headers[nh++], n);
            break;
        case KEY_ENTITY:
            ok = zoneReadEntity(gsv, &entities[nn++], n);
            break;
        case KEY_IGNOREATTRS:
            // Turned round as well: "ignoreattributes = no" has the value 0 and so gives 1.
            // Without the row, attributes are not kept.
            spec->keepAttributes = CDB_value(gsv, n, 1) == 0;
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    // Counts with the star rows in them, so a lone "header: *" turns this on though the header
    // table is empty. The same holds for elements and markup on the next line.
    spec->headerModeStart = c.headers > 0;
    spec->markup.markupOn = c.elements > 0;
    return true;
}


// All or nothing: the file is read into a local state, and z changes only once every row has been
// copied. On failure z keeps the configuration it had.
int16_t ZONE_readSpec(GSV* gsv, const char* fileName, ZoneState* z)
{
    Cdb* tree = nullptr;
    CdbNode* root = nullptr;
    if (fileName == nullptr
        || CDB_readFile(gsv, &tree, fileName, MSG_ZONE_SPEC, kSchema, &root, kRoot.keyword)
               != TS_OK)
        return TS_FAIL;
    ZoneState spec;
    std::memset(&spec, 0, sizeof spec);
    bool ok = zoneReadRows(gsv, root, &spec);
    // Closed before the outcome is looked at, so both ways out release the tree.
    CDB_close(gsv, tree);
    if (!ok) {
        ZONE_freeSpec(gsv, &spec);
        return TS_FAIL;
    }
    // Must come before the assignments, which would lose the old pointers. Built-in tables pass
    // through untouched.
    ZONE_freeSpec(gsv, z);
    // Ownership moves to z, so spec must not be freed after this. The fields are taken one by one
    // because the rest of z, such as its element stack, has to survive.
    z->elements = spec.elements;
    z->headers = spec.headers;
    z->entities = spec.entities;
    z->tablesOwned = 1;
    z->allElements = spec.allElements;
    z->allHeaders = spec.allHeaders;
    z->keepAttributes = spec.keepAttributes;
    z->headerModeStart = spec.headerModeStart;
    z->markup.markupOn = spec.markup.markupOn;
    // Needed although ZONE_freeSpec does it too: that call returns early when z was using the
    // built-in tables, and rows found in those must not be applied to the new ones.
    ZONE_rowsForget(z);
    return TS_OK;
}


// Only set flags are written. For elements, headers and entities that loses nothing, because
// reading takes an absent row and a "no" alike.
static void zoneDumpFlags(GSV* gsv, OSTREAM* os, uint8_t ignore, uint8_t field)
{
    if (ignore)
        OSTREAM_printf(gsv, os, "\t\t/ignore = yes\n");
    if (field)
        OSTREAM_printf(gsv, os, "\t\t/field = yes\n");
}


static int16_t zoneDumpPiece(GSV* gsv, void* os, const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not taken as a format. This is
    // the callback CDB_typeWrite hands its pieces to, hence the untyped stream.
    return OSTREAM_printf(gsv, static_cast<OSTREAM*>(os), "%s", text) < 0 ? TS_FAIL : TS_OK;
}


// A text as a value that reads back as it is: bare when it is a plain
// word, else quoted with escapes by the string type's writer.
static void zoneDumpValue(GSV* gsv, OSTREAM* os, const char* text, bool quoted)
{
    // An empty text is never bare, since the row would then show no value at all.
    bool plain = !quoted && *text != 0;
    for (const char* p = text; plain && *p != 0; p++) {
        char c = *p;
        // Ranges are ASCII only, so an accented letter, a space or "&" leads to quoting: "h1" and
        // "x-1" go bare, "a b" does not.
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-' || c == '_' || c == '.' || c == '*';
    }
    if (plain)
        OSTREAM_printf(gsv, os, "%s", text);
    else
        CDB_typeWrite(gsv, reinterpret_cast<uintptr_t>(text), &CDB_typeString, zoneDumpPiece, os);
}


static void zoneDumpRow(GSV* gsv, OSTREAM* os, const char* keyword, const char* name)
{
    OSTREAM_printf(gsv, os, "\t%s: ", keyword);
    zoneDumpValue(gsv, os, name, false);
    OSTREAM_printf(gsv, os, "\n");
}


int16_t ZONE_dumpSpec(GSV* gsv, ZoneState* z)
{
    OSTREAM* os = nullptr;
    if (OSTREAM_openFile(gsv, &os, nullptr, 0) != TS_OK || os == nullptr)
        return TS_FAIL;
    OSTREAM_printf(gsv, os, "$control: 1\nzonespec:\n");
    OSTREAM_printf(gsv, os, "{\n");
    // Star rows exist only as flags, not in the tables, so they are written from the flag here and
    // again for elements.
    if (z->allHeaders)
        OSTREAM_printf(gsv, os, "\theader: *\n");
    if (z->headers != nullptr)
        for (const ZoneHeader* h = z->headers; h->name != nullptr; h++) {
            zoneDumpRow(gsv, os, "header", h->name);
            zoneDumpFlags(gsv, os, h->ignore, h->field);
        }
    OSTREAM_printf(gsv, os, "\n");
    if (z->allElements)
        OSTREAM_printf(gsv, os, "\telement: *\n");
    if (z->elements != nullptr)
        for (const ZoneElement* e = z->elements; e->name != nullptr; e++) {
            zoneDumpRow(gsv, os, "element", e->name);
            zoneDumpFlags(gsv, os, e->ignore, e->field);
        }
    OSTREAM_printf(gsv, os, "\n");
    if (z->entities != nullptr)
        for (const ZoneEntity* e = z->entities; e->name != nullptr; e++) {
            OSTREAM_printf(gsv, os, "\tentity: ");
            zoneDumpValue(gsv, os, e->name, false);
            OSTREAM_printf(gsv, os, " ");
            // Always quoted, even when the replacement is a plain word; the name before it is
            // quoted only when it needs to be.
            zoneDumpValue(gsv, os, e->text, true);
            OSTREAM_printf(gsv, os, "\n");
            zoneDumpFlags(gsv, os, e->keep, 0);
        }
    OSTREAM_printf(gsv, os, "}\n$$\n");
    // This note is written after the closing "$$" line, and only in html mode.
    if (z->htmlMode)
        OSTREAM_printf(gsv, os,
                       "# by default, an internal conversion is done from ISO 8859 to code page 850\n"
                       "# unless there is some other character set listed in the style.dft /charmap option\n");
    return OSTREAM_close(gsv, os);
}
