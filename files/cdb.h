// Configuration trees: the records a configuration-database file is read
// into (Cdb, CdbNode, CdbValue), the tree's own heap, walking and the
// building calls; and the context's value-type table.
//
// A tree owns a heap; every node, text and array of the tree comes from
// it (colour 0x8000), so closing the tree frees everything at once and a
// reader that leaves through a non-local exit leaks nothing. The root is
// a node without a name whose children are the top-level records.
//
// Walking sees only active nodes (flag CDB_NODE_ACTIVE, set by the schema
// check). A key of 0 and a NULL name mean any.
#pragma once

#include "kernel/base.h"

struct CdbCharmapHooks;
struct HEAP;
struct OSTREAM;

extern "C" {

// Where a node came from.
enum : int32_t {
    CDB_ORIGIN_FILE    = 0,    // the file given to the reader
    CDB_ORIGIN_SYSTEM  = 1,    // output of a "SYSTEM" directive
    CDB_ORIGIN_ARGS    = 2,    // the command line
    CDB_ORIGIN_ENV     = 3,    // the environment
    CDB_ORIGIN_MEMORY  = 4,    // made in memory
    CDB_ORIGIN_INCLUDE = 5,    // a file read by "INCLUDE"
};

// Node flags.
enum : uint16_t {
    CDB_NODE_ACTIVE     = 0x01,   // checked, valid, visible to walking
    CDB_NODE_CHANGED    = 0x02,   // set by every successful check
    CDB_NODE_DIRTY      = 0x04,   // a preference to be saved
    CDB_NODE_DEFAULT    = 0x08,   // created from the schema's defaults
    CDB_NODE_SUPERSEDED = 0x10,   // another node of the name won
};

enum : int32_t {
    CDB_MAX_VALUES = 15,          // values on one line of text
    CDB_INDENT_MAX = 32,
    CDB_COLOUR     = 0x8000,
};

// One value of a node: the text as read (NUL-terminated; it may hold NUL
// bytes, length tells), and the parsed word that the value's type fills.
struct CdbValue {
    char*     text;
    int16_t   length;             // bytes; in list mode the quote character (0 none)
    uintptr_t parsed;
};

struct CdbNode {
    CdbNode*    next;             // next sibling
    CdbNode*    child;            // attributes first, then the block's records
    char*       name;             // NULL for the root and for hidden nodes
    uintptr_t   key;              // copied from the schema row that matched
    int32_t     origin;           // CDB_ORIGIN_*
    const char* file;             // display name of the input it came from
    int32_t     line;
    int32_t     valueCount;
    CdbValue*   values;           // valueCount entries
    uint16_t    flags;            // CDB_NODE_*
};

struct Cdb {
    CdbNode  root;
    HEAP*    heap;                // "CDB(<base name>)"
    OSTREAM* usage;               // opened by "USAGE"/"_USAGE", or NULL
    int32_t  hidden;              // set by "_USAGE": list '_' keywords too
};

// The per-context value-type table. The driver-name list is what every
// configuration read defines (CDB_setDriverNames, files/cdb_read.h).
struct CdbTypeTable {
    char**                 driverNames;      // "Driver_%s" texts, one block on the main heap
    int32_t                driverNameCount;
    const CdbCharmapHooks* charmap;          // for "CHARMAP", or NULL
};

// Tree life and memory ------------------------------------------------

// 0, or -31936 posted when the heap or the root cannot be made (*out NULL).
int16_t CDB_new(GSV* gsv, Cdb** out, const char* fileName);
// Ends and closes the usage output ("$$"), then destroys the heap.
int16_t CDB_close(GSV* gsv, Cdb* tree);

void*   CDB_alloc(GSV* gsv, Cdb* tree, uint32_t size);
void*   CDB_realloc(GSV* gsv, Cdb* tree, void* block, uint32_t size);
char*   CDB_strdup(GSV* gsv, Cdb* tree, const char* text);
int16_t CDB_free(GSV* gsv, Cdb* tree, void* block);
// n blanks, at most 32.
int16_t CDB_indent(GSV* gsv, OSTREAM* stream, int32_t n);

// Walking ---------------------------------------------------------------

CdbNode*    CDB_root(GSV* gsv, Cdb* tree);
CdbNode*    CDB_child(GSV* gsv, CdbNode* node, uintptr_t key, int32_t n);
CdbNode*    CDB_nextChild(GSV* gsv, CdbNode* node, CdbNode* previous, uintptr_t key);
int32_t     CDB_countChildren(GSV* gsv, CdbNode* node, uintptr_t key);
CdbNode*    CDB_childByName(GSV* gsv, CdbNode* node, const char* name, int32_t n);
int32_t     CDB_countByName(GSV* gsv, CdbNode* node, const char* name);
// Value count + 1 for an active node (the name is value 0); 0 otherwise.
int32_t     CDB_valueCount(GSV* gsv, CdbNode* node);
// -1 the key, 0 the name, 1..count the parsed value; 0 beyond.
uintptr_t   CDB_value(GSV* gsv, CdbNode* node, int32_t i);
// 0 the name, 1..count the text; NULL beyond.
const char* CDB_valueText(GSV* gsv, CdbNode* node, int32_t i);

// Building ------------------------------------------------------------

// A node of origin 4, not active, linked at *place, or at the head of the
// parent's children when place is NULL. The name is copied.
CdbNode* CDB_newNode(GSV* gsv, Cdb* tree, CdbNode* parent, CdbNode** place,
                     const char* name, uintptr_t key);
// 0, or -2 when the node is not a child of the parent; the node stays.
int16_t  CDB_unlinkChild(GSV* gsv, Cdb* tree, CdbNode* parent, CdbNode* node);

// Value types: the table itself (made at start-up).
int16_t CDB_typesInit(GSV* gsv);
// Keeps the list of "Driver_%s" texts (one per linked-in driver table)
// that every later CDB_read defines.
int16_t CDB_setDriverNames(GSV* gsv, char** names, int32_t count);

}  // extern "C"
