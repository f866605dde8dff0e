// The schema check of a configuration tree, and reading a whole file:
// read, check, find the root record.
//
// A check marks the nodes it accepts active; walking sees nothing else.
// Of several records of a keyword that is neither repeatable nor once-only
// the last is checked and the others lose their names (hidden). A check
// may run again on the same tree: active nodes keep their parsed values.
#include "files/cdb.h"
#include "files/cdb_read.h"
#include "files/msgno.h"

#include <cstring>

#include "kernel/loc.h"
#include "kernel/msg.h"

namespace {

// Message arguments go through this because the root and hidden nodes have a NULL name.
const char* text(const char* s)
{
    return s ? s : "";
}


// Compares without regard to case under the current locale. A node with a NULL name matches no
// keyword, which is what lets checkRow take a record out of play by clearing its name.
bool named(GSV* gsv, const CdbNode* node, const char* keyword)
{
    return node->name && LOC_stricmp(LOC_current(gsv), node->name, keyword) == 0;
}


CdbNode* laterNamed(GSV* gsv, CdbNode* node, const char* keyword)
{
    for (CdbNode* c = node->next; c; c = c->next)
        if (named(gsv, c, keyword))
            return c;
    return nullptr;
}


// Steps from one record of the keyword to the next, starting after the node, so the node's own
// flag does not count.
bool laterActive(GSV* gsv, CdbNode* node, const char* keyword)
{
    for (CdbNode* c = laterNamed(gsv, node, keyword); c; c = laterNamed(gsv, c, keyword))
        if (c->flags & CDB_NODE_ACTIVE)
            return true;
    return false;
}


// Posts the position as a further message after the actual error and returns TS_FAIL, so a caller
// can report and leave in one statement.
int16_t postAt(GSV* gsv, const CdbNode* node)
{
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_AT, text(node->file), node->line);
    return TS_FAIL;
}


// A node made from the row's defaults at the head of the parent's
// children. Its values stop at the first type without a default text, so
// a row whose types have none gets a node that the value-count check
// judges rather than a node built from nothing.
int16_t makeDefault(GSV* gsv, Cdb* tree, CdbNode* parent, const CdbSchema* row)
{
    CdbNode* node = CDB_newNode(gsv, tree, parent, nullptr, row->keyword, row->key);
    if (!node)
        return TS_FAIL;
    int32_t count = 0;
    // With a maximum of 3 and default texts on the first two types only, count ends at 2 and the
    // node gets two values. CDB_checkNode then decides whether two reach the row's minimum.
    while (count < row->maximum && row->types && row->types[count] &&
           row->types[count]->defaultText)
        count++;
    if (CDB_setValueCount(gsv, tree, node, count + 1) != TS_OK)
        return TS_FAIL;
    for (int32_t i = 0; i < count; i++) {
        const char* def = row->types[i]->defaultText;
        if (!(node->values[i].text = CDB_strdup(gsv, tree, def)))
            return TS_FAIL;
        node->values[i].length = (int16_t)strlen(def);
    }
    // Assigned, not or-ed: CDB_setValueCount marks a node without values active, and this clears
    // the mark until CDB_checkNode has accepted the node.
    node->flags = CDB_NODE_DEFAULT;
    return CDB_checkNode(gsv, tree, node, row);
}


// Runs when no child satisfied the row. A required keyword fails even if the row also has
// CDB_ROW_DEFAULTS, because CDB_ROW_REQUIRED is tested first. With neither flag, absence is
// accepted.
int16_t missing(GSV* gsv, Cdb* tree, CdbNode* parent, const CdbSchema* row)
{
    if (row->flags & CDB_ROW_REQUIRED) {
        if (parent->name)
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_MISSING, row->keyword, parent->name,
                     parent->line);
        else
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_MISSING_TOP, row->keyword);
        return TS_FAIL;
    }
    if (row->flags & CDB_ROW_DEFAULTS)
        return makeDefault(gsv, tree, parent, row);
    return TS_OK;
}


// One row against the parent's children.
int16_t checkRow(GSV* gsv, Cdb* tree, CdbNode* parent, const CdbSchema* row)
{
    const char* kw = row->keyword;
    bool        found = false;
    CdbNode*    c = parent->child;
    while (c) {
        if (!named(gsv, c, kw)) {
            c = c->next;
            continue;
        }
        // The node was accepted before and is kept with its parsed values, except a default node
        // followed by a record of the same keyword, which gives way to that record.
        if (c->flags & CDB_NODE_ACTIVE) {
            CdbNode* later = laterNamed(gsv, c, kw);
            if (!(c->flags & CDB_NODE_DEFAULT) || !later) {
                found = true;
                if (row->flags & CDB_ROW_FIRST) {
                    for (; later; later = laterNamed(gsv, later, kw))
                        later->flags |= CDB_NODE_SUPERSEDED;
                    break;
                }
                c = c->next;
                continue;
            }
            c->name = nullptr;  // a record replaces the default node
            c = later;
        }
        if ((row->flags & CDB_ROW_FIRST) && laterActive(gsv, c, kw)) {
            c->flags |= CDB_NODE_SUPERSEDED;
            found = true;
            break;
        }
        if (row->flags & CDB_ROW_ONCE) {
            // The found flag covers a record already accepted and laterNamed one still ahead, so a
            // duplicate fails before this record is parsed.
            if (found || laterNamed(gsv, c, kw)) {
                MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_TWICE, c->name);
                return TS_FAIL;
            }
        } else if (!(row->flags & CDB_ROW_REPEAT)) {
            // With three fresh records of one keyword, the first two lose their names in turn and
            // c ends on the third, the only one that goes on to CDB_checkNode.
            for (CdbNode* later = laterNamed(gsv, c, kw); later; later = laterNamed(gsv, c, kw)) {
                c->name = nullptr;
                c = later;
            }
        }
        if (CDB_checkNode(gsv, tree, c, row) != TS_OK)
            return TS_FAIL;
        found = true;
        c = c->next;
    }
    return found ? (int16_t)TS_OK : missing(gsv, tree, parent, row);
}


// After the rows: unless the row allows it, every named child must have
// been accepted.
int16_t checkChildren(GSV* gsv, CdbNode* node, const CdbSchema* row)
{
    for (CdbNode* c = node->child; c; c = c->next) {
        // A hidden child has no name and a superseded one lost to another record, so neither
        // counts as unknown.
        if (!c->name || (c->flags & (CDB_NODE_ACTIVE | CDB_NODE_SUPERSEDED)))
            continue;
        if (row->flags & CDB_ROW_ANY) {
            // Accepted without parsing: only the flag changes, and neither the child's values nor
            // its own children are looked at.
            c->flags |= CDB_NODE_ACTIVE;
            continue;
        }
        // The child stays inactive, so walking passes over it, while CDB_warnUnused on the parent
        // can still report it.
        if (row->flags & CDB_ROW_UNKNOWN)
            continue;
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_UNKNOWN_CHILD, c->name);
        return postAt(gsv, c);
    }
    return TS_OK;
}

}  // namespace


int16_t CDB_checkRows(GSV* gsv, Cdb* tree, CdbNode* parent, const CdbSchema* const* rows)
{
    const CdbSchema* const* r = rows;
    while (r && *r) {
        const CdbSchema* row = *r;
        if (!row->keyword) {
            // A link replaces the rest of the list: the walk goes on in the linked rows and does
            // not come back, so rows placed after a link are not reached.
            r = row->rows;
            continue;
        }
        if (checkRow(gsv, tree, parent, row) != TS_OK)
            return TS_FAIL;
        r++;
    }
    return TS_OK;
}


int16_t CDB_checkNode(GSV* gsv, Cdb* tree, CdbNode* node, const CdbSchema* row)
{
    // Both counts are settled before any value is parsed, since row->types need only have maximum
    // entries and the loop below indexes it by value.
    if (node->valueCount > row->maximum) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_MANY_VALUES, text(node->name), row->maximum);
        return postAt(gsv, node);
    }
    if (node->valueCount < row->minimum) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_FEW_VALUES, text(node->name), row->minimum);
        return postAt(gsv, node);
    }
    for (int32_t i = 0; i < node->valueCount; i++)
        if (CDB_typeParse(gsv, tree, &node->values[i], row->types[i]) != TS_OK)
            return postAt(gsv, node);
    node->key = row->key;
    // Set before the children are looked at, so a node whose children fail stays marked active.
    // The rows must run before checkChildren, which judges each child by the flags they leave.
    node->flags |= CDB_NODE_ACTIVE | CDB_NODE_CHANGED;
    if (CDB_checkRows(gsv, tree, node, row->rows) != TS_OK)
        return TS_FAIL;
    return checkChildren(gsv, node, row);
}


int16_t CDB_checkOne(GSV* gsv, Cdb* tree, CdbNode* node, const CdbSchema* const* rows)
{
    const CdbSchema* const* r = rows;
    while (node && node->name && r && *r) {
        const CdbSchema* row = *r;
        if (!row->keyword) {
            r = row->rows;
            continue;
        }
        // The first row with the node's name decides alone; later rows of the same keyword are not
        // tried.
        if (named(gsv, node, row->keyword))
            return CDB_checkNode(gsv, tree, node, row);
        r++;
    }
    return TS_FAIL;
}


int16_t CDB_check(GSV* gsv, Cdb* tree, const CdbSchema* const* schema)
{
    if (tree->usage)
        CDB_usage(gsv, tree, schema);
    // Only the rows are applied to the root. checkChildren is not run on it, so a top-level record
    // that no row names does not fail the check.
    return CDB_checkRows(gsv, tree, &tree->root, schema);
}


int16_t CDB_warnUnused(GSV* gsv, CdbNode* node)
{
    int16_t warned = 0;
    for (CdbNode* c = node ? node->child : nullptr; c; c = c->next)
        if (c->name && !(c->flags & (CDB_NODE_ACTIVE | CDB_NODE_SUPERSEDED))) {
            MSG_post(gsv, MSG_CLASS_WARNING, MSG_CDB_UNUSED, c->name);
            warned = 1;
        }
    return warned;
}


int16_t CDB_readFile(GSV* gsv, Cdb** out, const char* file, int16_t kind,
                     const CdbSchema* const* schema, CdbNode** root, const char* rootKeyword)
{
    return CDB_readFileFlags(gsv, out, file, kind, schema, root, rootKeyword, 0);
}


int16_t CDB_readFileFlags(GSV* gsv, Cdb** out, const char* file, int16_t kind,
                          const CdbSchema* const* schema, CdbNode** root,
                          const char* rootKeyword, uint16_t flags)
{
    Cdb* tree = nullptr;
    *out = nullptr;
    if (root)
        *root = nullptr;
    if (CDB_new(gsv, &tree, file) != TS_OK)
        return TS_FAIL;
    if (CDB_read(gsv, tree, file, kind, nullptr, flags) != TS_OK ||
        CDB_check(gsv, tree, schema) != TS_OK) {
        CDB_close(gsv, tree);
        return TS_FAIL;
    }
    if (root) {
        // Walking sees active nodes only, so this lookup has to follow the check. Index 0 takes
        // the first match.
        CdbNode* found = CDB_childByName(gsv, &tree->root, rootKeyword, 0);
        if (!found) {
            int16_t number = kind ? kind : (int16_t)MSG_CDB_KIND_DEFAULT;
            // The copy lives on the tree's heap, so the message has to be posted before the tree
            // is closed.
            char*   kindText = CDB_strdup(gsv, tree, MSG_text(gsv, number));
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_NO_ROOT, text(kindText), text(rootKeyword));
            CDB_close(gsv, tree);
            return TS_FAIL;
        }
        *root = found;
    }
    *out = tree;
    return TS_OK;
}
