// Virtual databases: the context's registry, open, close and field
// access.
//
// provisional: the registry record, and the calls the message lookup
// makes, over tables that a caller registers under a path
// (VDB_seamRegister) in place of database files; the database service
// replaces this file.
#pragma once

#include "kernel/base.h"

struct VDB;

extern "C" {

// A record's bytes; a negative length takes the text and its NUL.
struct VdbSeamRecord {
    const char* data;
    int32_t     length;
};

struct VdbSeamField {
    const char*          name;
    const VdbSeamRecord* record;
    int32_t              count;
};

struct VdbSeamTable {
    const VdbSeamField* field;
    int32_t             count;
};

enum : int16_t {
    VDB_NOT_FOUND   = -32511,   // E0-0401: path
    VDB_NO_FIELD    = -32500,   // no field of that name (no message)
    VDB_READ_FAILED = -32382,   // E0-0602
};

struct VdbRegistry {
    VDB* first;                 // open databases
};

int16_t     VDB_ctxInit(GSV* gsv);

// The table stays the caller's; a NULL table forgets the path. 0, or -2
// when the registry is full.
int16_t     VDB_seamRegister(const char* path, const VdbSeamTable* table);

int16_t     VDB_open(GSV* gsv, VDB** out, const char* path, int32_t mode);
int16_t     VDB_close(GSV* gsv, VDB* db);
const char* VDB_path(GSV* gsv, VDB* db);
int32_t     VDB_fieldId(GSV* gsv, VDB* db, const char* name);
int16_t     VDB_fieldRead(GSV* gsv, VDB* db, int32_t id, int32_t record, void* buffer,
                          int32_t length);

}  // extern "C"
