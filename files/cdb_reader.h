// The configuration reader's own state, shared by its two halves:
// files/cdb_read.cpp (inputs, characters, scanner, records) and
// files/cdb_directive.cpp (directive lines). Not an interface: callers
// use files/cdb_read.h.
#pragma once

#include "files/cdb.h"
#include "files/cdb_read.h"
#include "kernel/vos_jump.h"

struct OSTREAM;

#define CDB_PLATFORM "_nti40"
#define CDB_VERSION  "2.7.0"

enum : uint16_t {
    CDB_READER_HEADER = 0x01,       // "$control: 1" seen (shares the flag word)
};

// Scanner items.
enum : int32_t {
    CDB_ITEM_NONE      = 0,
    CDB_ITEM_END       = 1,
    CDB_ITEM_OPEN      = 2,
    CDB_ITEM_CLOSE     = 3,
    CDB_ITEM_RECORD    = 4,
    CDB_ITEM_ATTRIBUTE = 5,
};

// Conditional level states.
enum : int16_t {
    CDB_COND_ACTIVE    = 0,
    CDB_COND_WAITING   = 1,         // no branch taken yet
    CDB_COND_DONE      = 2,         // a branch was taken
    CDB_COND_INHERITED = 3,         // the enclosing level is inactive
};

struct CdbDefine {
    CdbDefine* next;
    char*      name;                // "" once undefined: never matched
    char*      value;
};

// The body of a "FOR" replayed once per word.
struct CdbLoop {
    int32_t line;                   // of the "FOR"
    int32_t next;                   // index of the next word
    int32_t count;
    char*   words[CDB_FOR_WORDS + 1];
    char*   list;                   // the split list the words point into
    char*   var;
    char*   body;
    int32_t length;
    int32_t at;                     // read position in the body
};

struct CdbInput {
    CdbInput* next;                 // the input that included this one
    int32_t   origin;               // CDB_ORIGIN_*
    char*     display;
    int32_t   lineNo;               // of the line in the buffer, from 1
    int       fd;                   // -1 for a loop body
    char*     buffer;               // file bytes not yet split into lines
    int32_t   fill;
    int32_t   pos;
    char*     line;                 // the current line, converted
    int32_t   lineLength;
    int32_t   linePos;
    char*     path;
    bool      temporary;            // delete path when left ("SYSTEM")
    bool      ended;                // "$$" read
    uint64_t  device;               // identity of the file read
    uint64_t  inode;
    CdbLoop*  loop;
};

// An open block: where its record's siblings go on after it closes.
struct CdbBlock {
    CdbBlock* up;
    CdbNode** tail;
};

struct CdbCondLevel {
    int16_t state;                  // CDB_COND_*
    int16_t elseSeen;
};

struct CdbReader {
    GSV*         gsv;
    Cdb*         tree;
    CdbInput*    top;
    int32_t      inputs;            // on the stack
    int32_t      loops;             // loop inputs on the stack
    int32_t      back;              // one pushed-back character
    int32_t      item;              // the current scanner item
    VosJumpBuf   jump;
    int16_t      status;
    CdbDefine*   defines;           // newest first
    uint16_t     flags;             // CDB_READ_* and CDB_READER_HEADER
    int32_t      condDepth;
    CdbCondLevel cond[CDB_COND_DEPTH + 1];
    int32_t      starDepth;
    int32_t      change;            // pending star depth change
    int32_t      first;             // pending first character of a record
    bool         hasFirst;
    const CdbCharmapHooks* hooks;
    void*        converter;
    OSTREAM*     cpp;
    int32_t      cppIndent;
    int          pendingFd;         // opened, not yet on the input stack
    char*        pendingTemp;       // a command's output file not yet an input
    char*        scratch;           // the value being read
    CdbValue*    values;            // the values of the line being read
    int32_t      valueCount;
    CdbBlock*    blocks;            // open blocks, innermost first
};

// Errors: post (unless silent), then the abort message, then the jump.
[[noreturn]] void CDB_abort(CdbReader* r);
[[noreturn]] void CDB_fail(CdbReader* r, int16_t number);
[[noreturn]] void CDB_failText(CdbReader* r, int16_t number, const char* text);
[[noreturn]] void CDB_failInt(CdbReader* r, int16_t number, int32_t value);
// Memory of the tree's heap, or the abort.
void*  CDB_need(CdbReader* r, uint32_t size);
char*  CDB_needText(CdbReader* r, const char* text, int32_t length);

// Inputs.
CdbInput* CDB_pushInput(CdbReader* r, int32_t origin, const char* display, const char* path);
void      CDB_popInput(CdbReader* r);
int16_t   CDB_openInput(CdbReader* r, int32_t origin, const char* path, const char* display);
int32_t   CDB_inputByte(CdbReader* r, CdbInput* in);
// Starts the next word of a loop input; false when it has none left.
bool      CDB_nextLoopWord(CdbReader* r, CdbInput* in);

// Characters: the next one of all input (-1 at the end), one pushed back.
int32_t CDB_getc(CdbReader* r);
void    CDB_unget(CdbReader* r, int32_t c);
bool    CDB_isBlank(CdbReader* r, int32_t c);
bool    CDB_isNameChar(CdbReader* r, int32_t c);
int32_t CDB_skipBlanks(CdbReader* r);
// As CDB_skipBlanks, then a comment is read up to its line end.
int32_t CDB_nextNonBlank(CdbReader* r);
int32_t CDB_readName(CdbReader* r, int32_t first, char* name);

// Values: one into the scratch area (its length), or the line's values
// into r->values (their count); the line end is left unread.
int32_t CDB_readValue(CdbReader* r, int32_t c, int32_t* quote, bool expand);
int32_t CDB_readValues(CdbReader* r, const char* owner, bool expand);
void    CDB_dropValues(CdbReader* r);
void    CDB_echoValues(CdbReader* r, const CdbValue* values, int32_t count);

int32_t CDB_peek(CdbReader* r);

// Directives (files/cdb_directive.cpp): after the '$'; answers the item
// that "BEGIN" and "END" stand for, else CDB_ITEM_NONE.
int32_t    CDB_directive(CdbReader* r);
CdbDefine* CDB_findDefine(CdbReader* r, const char* name);
void       CDB_define(CdbReader* r, const char* name, const char* value);
// "name" or "name=value".
void       CDB_defineText(CdbReader* r, const char* text);
