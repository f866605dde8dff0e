// Configuration trees: the tree's heap, walking and building.
#include "files/cdb.h"
#include "files/msgno.h"

#include <cstring>

#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"
#include "kernel/printf.h"

namespace {

// Keeps each configuration tree in a heap of its own: the Cdb record, its nodes and the texts
// copied for them are allocated there, so CDB_close releases them together. Children form a singly
// linked list through next, and the lookups share the same filters: inactive nodes are passed
// over, and key 0 or a null name matches any. CDB_newNode links a node into such a list, and
// CDB_unlinkChild takes one out without freeing it.
enum : int32_t {
    HEAP_NAME_SIZE = 32,
};

// "a/b.cdb" gives "b.cdb", a pointer into path; a null path gives "", so the heap is then named
// "CDB()".
const char* baseName(const char* path)
{
    const char* slash = path ? strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : (path ? path : "");
}

bool isActive(const CdbNode* node)
{
    return (node->flags & CDB_NODE_ACTIVE) != 0;
}

bool keyMatches(const CdbNode* node, uintptr_t key)
{
    return key == 0 || node->key == key;
}

// A node without a name matches only when no name is asked for.
bool nameMatches(GSV* gsv, const CdbNode* node, const char* name)
{
    if (!name)
        return true;
    return node->name && LOC_stricmp(LOC_current(gsv), node->name, name) == 0;
}

}  // namespace


int16_t CDB_new(GSV* gsv, Cdb** out, const char* fileName)
{
    *out = nullptr;
    char name[HEAP_NAME_SIZE];
    STR_snprintf(gsv, name, (int32_t)sizeof name, "CDB(%s)", baseName(fileName));
    HEAP* heap = HEAP_create(gsv, 1, 1, name);
    if (!heap)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_NEW);
    Cdb* tree = (Cdb*)HEAP_alloc(gsv, heap, sizeof(Cdb), CDB_COLOUR);
    if (!tree) {
        // Without a tree nothing else holds the heap, so it must be destroyed here.
        HEAP_destroy(gsv, heap);
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_NEW);
    }
    tree->heap = heap;
    *out = tree;
    return TS_OK;
}


int16_t CDB_close(GSV* gsv, Cdb* tree)
{
    if (!tree)
        return TS_OK;
    if (tree->usage) {
        // The stream has to be ended and closed before the heap goes, because the tree that points
        // to it lies in that heap.
        OSTREAM_puts(gsv, tree->usage, "$$");
        OSTREAM_close(gsv, tree->usage);
        tree->usage = nullptr;
    }
    return HEAP_destroy(gsv, tree->heap);
}


void* CDB_alloc(GSV* gsv, Cdb* tree, uint32_t size)
{
    return HEAP_alloc(gsv, tree->heap, size, CDB_COLOUR);
}


void* CDB_realloc(GSV* gsv, Cdb* tree, void* block, uint32_t size)
{
    return HEAP_realloc(gsv, tree->heap, block, size, CDB_COLOUR);
}


char* CDB_strdup(GSV* gsv, Cdb* tree, const char* text)
{
    return HEAP_strdup(gsv, tree->heap, text, CDB_COLOUR);
}


int16_t CDB_free(GSV* gsv, Cdb* tree, void* block)
{
    if (block)
        HEAP_free(gsv, tree->heap, block);
    return TS_OK;
}


// A larger n is cut to CDB_INDENT_MAX, as blanks holds no more; zero or less writes nothing.
int16_t CDB_indent(GSV* gsv, OSTREAM* stream, int32_t n)
{
    static const char blanks[CDB_INDENT_MAX + 1] = "                                ";
    if (n > CDB_INDENT_MAX)
        n = CDB_INDENT_MAX;
    if (n <= 0)
        return TS_OK;
    return OSTREAM_write(gsv, stream, blanks, n);
}


CdbNode* CDB_root(GSV*, Cdb* tree)
{
    return tree ? &tree->root : nullptr;
}


// n counts from 0 and drops only at nodes that pass both filters, because && tests it last. With
// active children of keys 5, 7, 5, key 5 and n 1 give the third.
CdbNode* CDB_child(GSV*, CdbNode* node, uintptr_t key, int32_t n)
{
    for (CdbNode* c = node ? node->child : nullptr; c; c = c->next)
        if (isActive(c) && keyMatches(c, key) && n-- == 0)
            return c;
    return nullptr;
}


// Goes on after previous, or starts at the first child when it is null. Unlinking clears a node's
// next, so fetch the following node before unlinking the current one.
CdbNode* CDB_nextChild(GSV*, CdbNode* node, CdbNode* previous, uintptr_t key)
{
    CdbNode* c = previous ? previous->next : (node ? node->child : nullptr);
    for (; c; c = c->next)
        if (isActive(c) && keyMatches(c, key))
            return c;
    return nullptr;
}


int32_t CDB_countChildren(GSV*, CdbNode* node, uintptr_t key)
{
    int32_t n = 0;
    for (CdbNode* c = node ? node->child : nullptr; c; c = c->next)
        if (isActive(c) && keyMatches(c, key))
            n++;
    return n;
}


CdbNode* CDB_childByName(GSV* gsv, CdbNode* node, const char* name, int32_t n)
{
    for (CdbNode* c = node ? node->child : nullptr; c; c = c->next)
        if (isActive(c) && nameMatches(gsv, c, name) && n-- == 0)
            return c;
    return nullptr;
}


int32_t CDB_countByName(GSV* gsv, CdbNode* node, const char* name)
{
    int32_t n = 0;
    for (CdbNode* c = node ? node->child : nullptr; c; c = c->next)
        if (isActive(c) && nameMatches(gsv, c, name))
            n++;
    return n;
}


// The name counts as value 0, so an active record with two values gives 3.
int32_t CDB_valueCount(GSV*, CdbNode* node)
{
    return node && isActive(node) ? node->valueCount + 1 : 0;
}


// Index -1 is the key, 0 the name's pointer, 1 and up the parsed values. Past the last it gives 0,
// which looks the same as a parsed 0.
uintptr_t CDB_value(GSV*, CdbNode* node, int32_t i)
{
    if (!node)
        return 0;
    if (i == -1)
        return node->key;
    if (i == 0)
        return (uintptr_t)node->name;
    return i <= node->valueCount ? node->values[i - 1].parsed : 0;
}


const char* CDB_valueText(GSV*, CdbNode* node, int32_t i)
{
    if (!node || i < 0 || i > node->valueCount)
        return nullptr;
    return i == 0 ? node->name : node->values[i - 1].text;
}


// place is the link to insert at: the new node goes before whatever it points to. With a null
// place it becomes the parent's first child, the only case in which parent is read.
CdbNode* CDB_newNode(GSV* gsv, Cdb* tree, CdbNode* parent, CdbNode** place,
                     const char* name, uintptr_t key)
{
    CdbNode* node = (CdbNode*)CDB_alloc(gsv, tree, sizeof(CdbNode));
    if (!node)
        return nullptr;
    if (name && !(node->name = CDB_strdup(gsv, tree, name))) {
        CDB_free(gsv, tree, node);
        return nullptr;
    }
    node->key = key;
    node->origin = CDB_ORIGIN_MEMORY;
    if (!place)
        place = &parent->child;
    node->next = *place;
    *place = node;
    return node;
}


int16_t CDB_unlinkChild(GSV*, Cdb*, CdbNode* parent, CdbNode* node)
{
    // Walking the links rather than the nodes lets the first child be removed like the others.
    for (CdbNode** link = &parent->child; *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return TS_OK;
        }
    return TS_FAIL;
}
