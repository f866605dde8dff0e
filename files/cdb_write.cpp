// Writing a configuration tree back as text, and the usage listing that
// describes a schema.
//
// Nodes are written in the order of the schema's rows; nodes that no row
// names are left out. Children are always written inside "{" and "}",
// also those that were attributes in the text; the reader makes the same
// tree of both.
#include "files/cdb.h"
#include "files/io.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/ostream.h"
#include "kernel/printf.h"

namespace {

enum : int32_t {
    LIST_DEPTH = 32,    // rows nest at most this deep in a listing
};

// Has the callback shape that CDB_typeWrite, CDB_typeUsage and CDB_typeEnumList take, so type code
// can write without knowing about streams; arg must be an OSTREAM.
int16_t toStream(GSV* gsv, void* arg, const char* text)
{
    return OSTREAM_write(gsv, (OSTREAM*)arg, text, (int32_t)strlen(text));
}


int16_t put(GSV* gsv, OSTREAM* os, const char* text)
{
    return toStream(gsv, os, text);
}


int16_t putLine(GSV* gsv, OSTREAM* os, int32_t indent, const char* text)
{
    if (CDB_indent(gsv, os, indent) != TS_OK || put(gsv, os, text) != TS_OK)
        return TS_FAIL;
    return put(gsv, os, "\n");
}


// The row at r, following link rows; NULL at the end of the list.
const CdbSchema* rowAt(const CdbSchema* const** r)
{
    // A link row has no keyword and its rows replace the rest of the list: {a, link to {b, c}} is
    // walked as a, b, c. The caller's own pointer is moved, so its r++ goes on in the linked list,
    // and rows behind a link row are not reached.
    while (*r && **r && !(**r)->keyword)
        *r = (**r)->rows;
    return *r ? **r : nullptr;
}


// Ignores letter case by the context's locale. A node without a name matches no row, not even one
// with an empty keyword.
bool named(GSV* gsv, const CdbNode* node, const char* keyword)
{
    return node->name && LOC_stricmp(LOC_current(gsv), node->name, keyword) == 0;
}


// Children in the order of the rows; link rows are not followed here.
int16_t writeChildren(GSV* gsv, Cdb* tree, CdbNode* parent, const CdbSchema* const* rows,
                      OSTREAM* os, int32_t indent)
{
    // All children are searched once for each row, so nodes of one name come out together, in
    // their tree order: children b, a, b under rows a, b are written a, b, b.
    for (const CdbSchema* const* r = rows; r && *r; r++) {
        if (!(*r)->keyword)
            continue;
        for (CdbNode* c = parent->child; c; c = c->next)
            if (named(gsv, c, (*r)->keyword) &&
                CDB_writeNode(gsv, tree, c, *r, os, indent, 0) != TS_OK)
                return TS_FAIL;
    }
    return TS_OK;
}


// Ends without a line break because the note sits on the node's own line, which the caller closes.
// Program name and time text each fall back to an empty text.
int16_t writeNote(GSV* gsv, OSTREAM* os)
{
    IoContext*  io = IO_progname(gsv);
    const char* now = gsv->cdbTypes && gsv->cdbTypes->nowText ? gsv->cdbTypes->nowText(gsv)
                                                               : nullptr;
    return OSTREAM_printf(gsv, os, "\t# %s (%s)", io ? io->progName : "", now ? now : "");
}


// ---------------------------------------------------------------------
// The usage listing.

bool isHidden(const CdbUsage* u, const CdbSchema* row)
{
    // Reads the keyword unchecked, so link rows must have been resolved by rowAt first.
    return row->keyword[0] == '_' && !u->hidden;
}


bool isAttribute(const CdbSchema* row)
{
    return (row->flags & CDB_ROW_ONCE) && row->maximum <= 1 && !row->rows;
}


int16_t putDefault(GSV* gsv, CdbUsage* u, const CdbSchema* row, const CdbType* type)
{
    if (!(row->flags & CDB_ROW_DEFAULTS) || !type->defaultText)
        return TS_OK;
    return OSTREAM_printf(gsv, u->stream, "[%s]", type->defaultText);
}


// The word "Optional:" comes once, before the value at index minimum. With minimum 1 and maximum 3
// the line holds one type, the word, then two types; with minimum equal to maximum the word never
// appears.
int16_t listValues(GSV* gsv, CdbUsage* u, const CdbSchema* row)
{
    for (int32_t i = 0; i < row->maximum; i++) {
        if (i == row->minimum && put(gsv, u->stream, " Optional:") != TS_OK)
            return TS_FAIL;
        if (put(gsv, u->stream, " ") != TS_OK ||
            CDB_typeUsage(gsv, u, row->types[i], toStream, u->stream) != TS_OK ||
            putDefault(gsv, u, row, row->types[i]) != TS_OK)
            return TS_FAIL;
    }
    return put(gsv, u->stream, "\n");
}


// A row with maximum 0 gives just "/keyword". Only types[0] is looked at, since isAttribute admits
// no row with more than one value.
int16_t listAttribute(GSV* gsv, CdbUsage* u, const CdbSchema* row, int32_t indent)
{
    if (CDB_indent(gsv, u->stream, indent) != TS_OK ||
        OSTREAM_printf(gsv, u->stream, "/%s", row->keyword) != TS_OK)
        return TS_FAIL;
    if (row->maximum >= 1) {
        if (row->minimum == 0 && put(gsv, u->stream, " Optional:") != TS_OK)
            return TS_FAIL;
        if (put(gsv, u->stream, " = ") != TS_OK ||
            CDB_typeUsage(gsv, u, row->types[0], toStream, u->stream) != TS_OK ||
            putDefault(gsv, u, row, row->types[0]) != TS_OK)
            return TS_FAIL;
    }
    return put(gsv, u->stream, "\n");
}


// Declared ahead because listRow and listRows call each other, one level deeper each time.
int16_t listRows(GSV* gsv, CdbUsage* u, const CdbSchema* const* rows,
                 const CdbSchema* enclosing, int32_t indent, int32_t depth);


int16_t listRow(GSV* gsv, CdbUsage* u, const CdbSchema* row, int32_t indent, int32_t depth)
{
    OSTREAM* os = u->stream;
    if (CDB_indent(gsv, os, indent) != TS_OK ||
        (row->keyword[0] && OSTREAM_printf(gsv, os, "%s:", row->keyword) != TS_OK) ||
        listValues(gsv, u, row) != TS_OK)
        return TS_FAIL;
    // Attributes are listed first, below the heading line and outside the braces. Any other row
    // only sets block, and listRows then writes those rows inside the braces.
    bool block = false;
    for (const CdbSchema* const* r = row->rows; rowAt(&r); r++) {
        if (!isAttribute(*r))
            block = true;
        else if (!isHidden(u, *r) && listAttribute(gsv, u, *r, indent + 2) != TS_OK)
            return TS_FAIL;
    }
    if (block && (putLine(gsv, os, indent, "{") != TS_OK ||
                  listRows(gsv, u, row->rows, row, indent + 2, depth + 1) != TS_OK ||
                  putLine(gsv, os, indent, "}") != TS_OK))
        return TS_FAIL;
    return (row->flags & CDB_ROW_REPEAT) ? putLine(gsv, os, indent, "...") : (int16_t)TS_OK;
}


int16_t listRows(GSV* gsv, CdbUsage* u, const CdbSchema* const* rows,
                 const CdbSchema* enclosing, int32_t indent, int32_t depth)
{
    // Ends schemas that lead back to themselves by way of other rows, which the "<self>" test does
    // not see. Depth 32 is still listed, 33 is not; the answer is TS_OK so that the enclosing row
    // still gets its "}".
    if (depth > LIST_DEPTH)
        return TS_OK;
    for (const CdbSchema* const* r = rows; rowAt(&r); r++) {
        const CdbSchema* row = *r;
        // At the top level enclosing is NULL and no heading has listed the attributes, so
        // attribute-like rows are listed there as ordinary ones.
        if (isHidden(u, row) || (enclosing && isAttribute(row)))
            continue;
        // A row that holds itself directly is named, not expanded again.
        if (row == enclosing) {
            if (putLine(gsv, u->stream, indent, "<self>") != TS_OK ||
                ((row->flags & CDB_ROW_REPEAT) && putLine(gsv, u->stream, indent, "...") != TS_OK))
                return TS_FAIL;
            continue;
        }
        if (listRow(gsv, u, row, indent, depth) != TS_OK)
            return TS_FAIL;
    }
    return TS_OK;
}

}  // namespace


int16_t CDB_writeNode(GSV* gsv, Cdb* tree, CdbNode* node, const CdbSchema* row,
                      OSTREAM* stream, int32_t indent, int32_t note)
{
    if (CDB_indent(gsv, stream, indent) != TS_OK)
        return TS_FAIL;
    if (node->name && node->name[0] && OSTREAM_printf(gsv, stream, "%s:", node->name) != TS_OK)
        return TS_FAIL;
    for (int32_t i = 0; i < node->valueCount; i++) {
        // Values are matched to the row's types by position. A node with more values than the row
        // allows fails the write before types is read past its end; the text written so far stays
        // in the stream.
        if (i >= row->maximum || put(gsv, stream, " ") != TS_OK ||
            CDB_typeWrite(gsv, node->values[i].parsed, row->types[i], toStream, stream) != TS_OK)
            return TS_FAIL;
    }
    if (note && writeNote(gsv, stream) != TS_OK)
        return TS_FAIL;
    if (put(gsv, stream, "\n") != TS_OK)
        return TS_FAIL;
    if (!node->child)
        return TS_OK;
    if (putLine(gsv, stream, indent, "{") != TS_OK ||
        writeChildren(gsv, tree, node, row->rows, stream, indent + 2) != TS_OK)
        return TS_FAIL;
    return putLine(gsv, stream, indent, "}");
}


int16_t CDB_write(GSV* gsv, Cdb* tree, const CdbSchema* const* schema, OSTREAM* stream)
{
    // The root itself is not written, only its children at indent 0. The closing "$$" follows only
    // when everything before it succeeded.
    if (put(gsv, stream, "$control: 1\n") != TS_OK ||
        writeChildren(gsv, tree, &tree->root, schema, stream, 0) != TS_OK)
        return TS_FAIL;
    return put(gsv, stream, "$$\n");
}


int16_t CDB_usage(GSV* gsv, Cdb* tree, const CdbSchema* const* schema)
{
    if (!tree->usage)
        return TS_OK;
    CdbUsage u;
    // enumCount must start at 0: CDB_usageEnum appends at that index while the rows are listed,
    // and the loop below reads up to it.
    memset(&u, 0, sizeof u);
    u.stream = tree->usage;
    u.hidden = tree->hidden;
    if (putLine(gsv, u.stream, 0, "#") != TS_OK ||
        listRows(gsv, &u, schema, nullptr, 0, 0) != TS_OK)
        return TS_FAIL;
    // Runs after the rows because they fill the table. The number i + 1 is the one CDB_usageEnum
    // answered for that type.
    for (int32_t i = 0; i < u.enumCount; i++)
        if (CDB_typeEnumList(gsv, i + 1, u.enums[i], toStream, u.stream) != TS_OK)
            return TS_FAIL;
    return TS_OK;
}


// Numbers start at 1, and types with equal kind and aux share one: after a first type gets 1, an
// equal one gets 1 again and a different one 2. 0 means the table is full. The pointer is stored,
// so the type must outlive the listing.
int32_t CDB_usageEnum(GSV*, CdbUsage* usage, const CdbType* type)
{
    for (int32_t i = 0; i < usage->enumCount; i++)
        if (usage->enums[i]->kind == type->kind && usage->enums[i]->aux == type->aux)
            return i + 1;
    if (usage->enumCount >= CDB_USAGE_ENUMS)
        return 0;
    usage->enums[usage->enumCount++] = type;
    return usage->enumCount;
}
