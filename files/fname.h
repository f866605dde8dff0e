// File names: the parsed FileName, its parser, normaliser, join,
// inverse and relative paths, and the import from and export to the
// operating system's form.
//
// Inside the library every name is written with '/'; a name is either a
// local path, optionally after a server (//server/path), or a URL
// (scheme://host/path). Only FileNameExport and FNAME_native make the
// native form, which the OS layer chooses (kernel/vos.h, VOS_nameForm).
// Everything here comes from the heap of the context's IoContext.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int32_t {
    FNAME_BUILDING = 0,
    FNAME_LOCAL    = 1,
    FNAME_URL      = 2,
};

// Component kinds.
enum : uint8_t {
    FNAME_C_END     = 0,   // the terminating NUL, length 1
    FNAME_C_SEP     = 1,   // "/"
    FNAME_C_PARENT  = 2,   // ".."
    FNAME_C_DRIVE   = 3,   // ":" after the drive's name
    FNAME_C_NAME    = 4,
    FNAME_C_CURRENT = 5,   // "."
    FNAME_C_DELETED = 6,   // only while normalising
};

// Drive states of FNAME_parse.
enum : int32_t {
    FNAME_DRIVE_MAY  = 0,   // a drive may still come
    FNAME_DRIVE_NONE = -1,  // no drive is possible
};

// The size of the callers' name buffers.
enum : int32_t {
    FNAME_BUFFER = 256,
};

struct FnameComponent {
    int16_t length;    // bytes of the component's text
    uint8_t kind;      // FNAME_C_*
    uint8_t spare;
};

struct FileName {
    GSV*            owner;
    int32_t         kind;         // FNAME_BUILDING, FNAME_LOCAL, FNAME_URL
    char*           scheme;       // URLs only
    char*           server;       // server of //server/..., or a URL's host
    FnameComponent* comps;
    int16_t         capacity;     // records in comps
    int16_t         count;        // records before the end record
    FnameComponent* pathStart;    // first component after the drive
    FnameComponent* drive;        // first component when there is a drive
    char*           text;         // path text, NUL-terminated
    char*           pathText;     // the text at pathStart
    int16_t         textCapacity;
    char*           urlText;      // cached by FNAME_string
    char*           serverText;   // cached by FNAME_string
};

// A base directory for FNAME_inverse: a new FileName, freed after use.
typedef FileName* (*FnameBaseFn)(FileName* name, void* arg);

FileName* FNAME_new(GSV* gsv, const char* text);
void      FNAME_free(FileName* name);
FileName* FNAME_copy(FileName* name);
int16_t   FNAME_parse(FileName* name, const char* text, int32_t driveState);
int16_t   FNAME_normalize(FileName* name);
FileName* FNAME_join(FileName* first, FileName* second);
FileName* FNAME_joinText(FileName* name, const char* text);
FileName* FNAME_parent(FileName* name);
FileName* FNAME_cwd(GSV* gsv);
FileName* FNAME_inverse(FileName* name, FnameBaseFn base, void* arg);
FileName* FNAME_relative(FileName* from, FileName* to);
const char* FNAME_string(FileName* name);
void      FNAME_releaseString(FileName* name, const char* text);
int16_t   FNAME_isAbsolute(FileName* name);
const char* FNAME_extension(FileName* name);
FileName* FNAME_setExt(FileName* name, const char* ext, int16_t force);

// Import from the OS form ('\' and '/' alike, a leading server pair) and
// export to it.
FileName* FNAME_import(GSV* gsv, const char* text);
char*     FileNameExport(FileName* name);
void      FNAME_freeExport(FileName* name, char* text);
char*     FNAME_unifySeparators(GSV* gsv, const char* text, char* out);

// Text to text through a FileName, into a buffer of FNAME_BUFFER bytes;
// NULL when the text cannot be parsed or the result does not fit.
char*     FNAME_canonical(GSV* gsv, const char* text, char* out);
char*     FNAME_native(GSV* gsv, const char* text, char* out);

}  // extern "C"
