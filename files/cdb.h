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
//
// A schema is a NULL-terminated list of rows (CdbSchema): which keywords
// may appear, how many values of which types (CdbType, a slot of the
// context's type table), what may nest. Readers of definition files call
// CDB_readFile with their schema, then find nodes by the row's key and
// take parsed values; they never parse text themselves.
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

// Row flags.
enum : uint16_t {
    CDB_ROW_REQUIRED = 0x01,      // a missing keyword is an error
    CDB_ROW_REPEAT   = 0x02,      // every occurrence is checked
    CDB_ROW_ONCE     = 0x04,      // a second occurrence is an error
    CDB_ROW_DEFAULTS = 0x08,      // made from the types' defaults when absent
    CDB_ROW_FIRST    = 0x10,      // the first active occurrence wins
    CDB_ROW_UNKNOWN  = 0x20,      // children no row names are allowed
    CDB_ROW_ANY      = 0x40,      // every child is accepted as it is
};

// Built-in kinds (slots of the type table).
enum : uint16_t {
    CDB_KIND_STRING = 0,          // aux 1: a file name
    CDB_KIND_PSTR   = 1,
    CDB_KIND_INT    = 2,
    CDB_KIND_ENUM   = 3,          // aux: a CdbEnum table
    CDB_KIND_LAST   = 16,
    CDB_TYPE_SLOTS  = 17,
};

enum : int32_t {
    CDB_USAGE_ENUMS = 16,         // enumeration types one listing numbers
    CDB_PIECE       = 256,        // the writer folds values into pieces this long
};

struct CdbType {
    uint16_t    kind;             // slot of the type table
    uintptr_t   aux;              // per kind
    const char* defaultText;      // for CDB_ROW_DEFAULTS, or NULL
};

// One entry of an enumeration's table; the table ends with a NULL name.
struct CdbEnum {
    int32_t     value;
    const char* name;
};

struct CdbSchema {
    const char*              keyword;   // NULL: a link to the rows list below
    uintptr_t                key;
    int32_t                  minimum;
    int32_t                  maximum;
    const CdbType* const*    types;     // at least maximum entries
    const CdbSchema* const*  rows;      // the children's rows, NULL-terminated, or NULL
    uint16_t                 flags;     // CDB_ROW_*
    int32_t                  option;    // -1: not a command-line option
};

// The state of one usage listing.
struct CdbUsage {
    int32_t        enumCount;
    const CdbType* enums[CDB_USAGE_ENUMS];
    int32_t        indent;
    OSTREAM*       stream;
    int32_t        hidden;
};

// The writer of a type's output: called once per piece of text.
typedef int16_t (*CdbWriter)(GSV* gsv, void* arg, const char* text);

typedef int16_t (*CdbParseFn)(GSV* gsv, Cdb* tree, uintptr_t aux, const char* text,
                              int16_t length, uintptr_t* parsed);
typedef int16_t (*CdbWriteFn)(GSV* gsv, uintptr_t aux, uintptr_t parsed, CdbWriter writer,
                              void* arg);
typedef int16_t (*CdbUsageFn)(GSV* gsv, CdbUsage* usage, const CdbType* type,
                              CdbWriter writer, void* arg);
typedef int16_t (*CdbEnumListFn)(GSV* gsv, int32_t number, const CdbType* type,
                                 CdbWriter writer, void* arg);

struct CdbTypeSlot {
    CdbParseFn    parse;
    CdbWriteFn    write;
    CdbUsageFn    usage;
    CdbEnumListFn enumList;
};

// The per-context value-type table. The driver-name list is what every
// configuration read defines (CDB_setDriverNames, files/cdb_read.h).
struct CdbTypeTable {
    CdbTypeSlot            slots[CDB_TYPE_SLOTS];
    char**                 driverNames;      // "Driver_%s" texts, one block on the main heap
    int32_t                driverNameCount;
    const CdbCharmapHooks* charmap;          // for "CHARMAP", or NULL
    const char*          (*nowText)(GSV*);   // the writer's note: the time, or NULL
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

// Changing values ---------------------------------------------------

// n counts the name: the node gets n - 1 cleared values; -2 for n < 1.
int16_t  CDB_setValueCount(GSV* gsv, Cdb* tree, CdbNode* node, int32_t n);
// -1 the key, 0 the name, 1.. the parsed value; the node becomes active.
int16_t  CDB_setValue(GSV* gsv, Cdb* tree, CdbNode* node, int32_t i, uintptr_t parsed);
// Text and length of value i as given; the node must be checked again.
int16_t  CDB_setRawValue(GSV* gsv, Cdb* tree, CdbNode* node, int32_t i, const char* text,
                         int16_t length);
// A copy of the text; with rows the node is checked again and keeps its
// old text when that fails.
int16_t  CDB_setText(GSV* gsv, Cdb* tree, CdbNode* node, int32_t i, const char* text,
                     const CdbSchema* const* rows);

// Value types ---------------------------------------------------------

// The standard types, and the same five as one array in this order.
extern const CdbType        CDB_typeString;
extern const CdbType        CDB_typeFname;
extern const CdbType        CDB_typePstr;
extern const CdbType        CDB_typeInt;
extern const CdbType        CDB_typeBool;
extern const CdbType* const CDB_types[5];
extern const CdbEnum        CDB_boolNames[];

// Makes (or clears) the table and registers the built-in kinds.
int16_t CDB_typesInit(GSV* gsv);
// The built-in kinds into slots 0 to 3 (for CDB_typesInit).
int16_t CDB_typesRegisterBuiltins(GSV* gsv);
int16_t CDB_typeRegister(GSV* gsv, int32_t slot, CdbParseFn parse, CdbWriteFn write,
                         CdbUsageFn usage, CdbEnumListFn enumList);
int16_t CDB_typeParse(GSV* gsv, Cdb* tree, CdbValue* value, const CdbType* type);
int16_t CDB_typeWrite(GSV* gsv, uintptr_t parsed, const CdbType* type, CdbWriter writer,
                      void* arg);
int16_t CDB_typeUsage(GSV* gsv, CdbUsage* usage, const CdbType* type, CdbWriter writer,
                      void* arg);
int16_t CDB_typeEnumList(GSV* gsv, int32_t number, const CdbType* type, CdbWriter writer,
                         void* arg);

// Checking ------------------------------------------------------------

// The usage listing when the tree has a usage output, then the check of
// the top-level records.
int16_t CDB_check(GSV* gsv, Cdb* tree, const CdbSchema* const* schema);
int16_t CDB_checkRows(GSV* gsv, Cdb* tree, CdbNode* parent, const CdbSchema* const* rows);
int16_t CDB_checkNode(GSV* gsv, Cdb* tree, CdbNode* node, const CdbSchema* row);
// -2 without a message when no row names the node.
int16_t CDB_checkOne(GSV* gsv, Cdb* tree, CdbNode* node, const CdbSchema* const* rows);
// 1 when a warning was posted for a named child nobody checked.
int16_t CDB_warnUnused(GSV* gsv, CdbNode* node);

// Reading whole files: read, check, and find the root record (first
// active top-level node named rootKeyword) when root is given. On
// failure *out is NULL and nothing is left.
int16_t CDB_readFile(GSV* gsv, Cdb** out, const char* file, int16_t kind,
                     const CdbSchema* const* schema, CdbNode** root, const char* rootKeyword);
int16_t CDB_readFileFlags(GSV* gsv, Cdb** out, const char* file, int16_t kind,
                          const CdbSchema* const* schema, CdbNode** root,
                          const char* rootKeyword, uint16_t flags);

// Writing -------------------------------------------------------------

// "$control: 1", the top-level nodes in schema order, "$$".
int16_t CDB_write(GSV* gsv, Cdb* tree, const CdbSchema* const* schema, OSTREAM* stream);
// note: a comment with the program name and the time after the values.
int16_t CDB_writeNode(GSV* gsv, Cdb* tree, CdbNode* node, const CdbSchema* row,
                      OSTREAM* stream, int32_t indent, int32_t note);
// The schema's usage listing into the tree's usage output, if any.
int16_t CDB_usage(GSV* gsv, Cdb* tree, const CdbSchema* const* schema);
// The type's enumeration number in this listing (from 1), 0 when full.
int32_t CDB_usageEnum(GSV* gsv, CdbUsage* usage, const CdbType* type);
// Keeps the list of "Driver_%s" texts (one per linked-in driver table)
// that every later CDB_read defines.
int16_t CDB_setDriverNames(GSV* gsv, char** names, int32_t count);
// The current date and time for the writer's note; the date services set
// it at start-up (they sit above this layer).
int16_t CDB_setNowText(GSV* gsv, const char* (*nowText)(GSV* gsv));

}  // extern "C"
