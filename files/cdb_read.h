// The configuration-database reader: CDB_read turns one text file (and
// what it includes) into records of a configuration tree (files/cdb.h).
//
// The text: a header "$control: 1" before the first record, records
// "name: value ...", attribute lines "/name = value" after a record,
// nesting by "{" "}" (or $BEGIN $END) or by star prefixes, comments from
// '#', and directive lines beginning with '$' (INCLUDE, SYSTEM, DEFINE,
// UNDEF, IF/ELIF/IFDEF/IFNDEF/ELSE/ENDIF, FOR ... DONE, SUBST, CHARMAP,
// CPP, USAGE, CONTROL, BEGIN, END); "$$" ends the input it stands in.
//
// The reader stops at the first error: it posts the error and a message
// naming the input, and leaves through a non-local exit to CDB_read,
// which closes every input and returns -2. Records read before the error
// stay in the tree; the caller closes it.
//
// Files found on the installation's search lists are trusted like code.
// A file that sits beside data is read with CDB_READ_DATA: "SYSTEM",
// "CPP", "USAGE" and "_USAGE" are refused, and "INCLUDE" takes only
// relative names without "..", so what it reads stays below the
// directory of the file given. Database descriptors (and the descriptor
// a container's header names) and preference files that do not come
// from the search lists are read that way.
#pragma once

#include "kernel/base.h"

struct Cdb;

extern "C" {

enum : uint16_t {
    CDB_READ_SKIP      = 0x01,   // no header: skip the file, return 1
    CDB_READ_LIST      = 0x02,   // list mode: records without names (implies 8)
    CDB_READ_SUBST     = 0x04,   // $name substitution on from the start
    CDB_READ_NOHEADER  = 0x08,   // the header is not required
    CDB_READ_RAW       = 0x10,   // backslashes are ordinary in quoted values
    CDB_READ_SILENT    = 0x20,   // the reader posts none of its own messages
    CDB_READ_DATA      = 0x40,   // data-like file: see above
};

enum : int32_t {
    CDB_LINE_MAX      = 1024,    // a longer line is read in pieces
    CDB_VALUE_MAX     = 32000,
    CDB_SUBST_BELOW   = 255,     // longer values are not expanded
    CDB_EXPAND_SIZE   = 1024,
    CDB_NAME_MAX      = 64,      // names are shorter
    CDB_COND_DEPTH    = 15,
    CDB_FOR_WORDS     = 32,
    CDB_FOR_DEPTH     = 3,       // nested loops replaying at once
    CDB_INCLUDE_DEPTH = 16,      // inputs on the stack
};

// 0, 1 for a file skipped by CDB_READ_SKIP, -2 on failure. The file is
// opened as given. kind is the number of a message whose text names the
// kind of file (0: a plain "file" text). defines: NULL or a NULL-ended
// list of "name" or "name=value" texts.
int16_t CDB_read(GSV* gsv, Cdb* tree, const char* file, int16_t kind,
                 const char* const* defines, uint16_t flags);

// A converter from a named charmap into the locale's character set, for
// the "CHARMAP" directive. The language services set it at start-up;
// without it only the locale's own set (or "850") can be named.
struct CdbCharmapHooks {
    // A converter, or NULL after posting why not.
    void*   (*open)(GSV* gsv, const char* charmap);
    // The bytes written to out (at most room - 1, then a NUL), -2 failed.
    int32_t (*convert)(GSV* gsv, void* converter, const char* in, int32_t length,
                       char* out, int32_t room);
    void    (*close)(GSV* gsv, void* converter);
};

int16_t CDB_setCharmapHooks(GSV* gsv, const CdbCharmapHooks* hooks);

}  // extern "C"
