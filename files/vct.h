// Channels: the context's VctState, the layered I/O of handles over
// device classes.
//
// provisional: the state's start-up part (the keep-open switch and the
// option words) and the calls that file streams make, over plain OS
// files; device classes and the page cache come with the channel
// service, which replaces this file.
#pragma once

#include "kernel/base.h"

struct VctOption;

extern "C" {

typedef uint32_t VctHandle;     // 0 is never a valid handle

// Access word, bits 0-1.
enum : uint16_t {
    VCT_ACCESS_READ   = 0,
    VCT_ACCESS_UPDATE = 1,      // read and write, created when missing
    VCT_ACCESS_CREATE = 2,      // read and write, created empty
    VCT_ACCESS_EXCL   = 0x40,   // exclusive creation: a new private file
};


enum : int32_t {
    VCT_SYNC_COMMIT = 4,        // to the disk
};

enum : int32_t {
    VCT_OPTION_WORDS = 3,
};

struct VctState {
    int32_t  maxFiles;
    int32_t  cachePages;
    int16_t  keepOpen;                    // IO_exist keeps its last handle
    uint32_t option[VCT_OPTION_WORDS];    // stored, read by nobody
};

int16_t VCT_init(GSV* gsv, int32_t maxFiles, int32_t cachePages);
void    VCT_term(GSV* gsv, void* arg);
void    VCT_setOptions(GSV* gsv, uint32_t selector, uint32_t value);

int16_t VCT_open(GSV* gsv, int32_t kind, VctHandle* out, const char* name, uint16_t access,
                 uint16_t flags, const VctOption* options);
int16_t VCT_close(GSV* gsv, VctHandle h, int32_t flags);
int32_t VCT_write(GSV* gsv, VctHandle h, int32_t offset, int32_t length, const void* buffer);
int32_t VCT_size(GSV* gsv, VctHandle h);
int16_t VCT_sync(GSV* gsv, VctHandle h, int32_t flags);

// provisional: a read at an offset (negative: the current position), a
// seek, and an open by usage as a plain file, for the token sources.
int32_t VCT_read(GSV* gsv, VctHandle h, int32_t offset, int32_t length, void* buffer);
int32_t VCT_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence);
int16_t VCT_openKind(GSV* gsv, int32_t usage, int32_t cached, VctHandle* out,
                     const char* name, uint16_t access, uint16_t flags,
                     const VctOption* options);

// provisional: the convenience calls over a plain file: the handle or 0,
// and VCT_close with flags 0.
VctHandle IO_open(GSV* gsv, const char* name, int32_t mode);
int16_t   IO_close(GSV* gsv, VctHandle h);

// provisional: the rest of the convenience calls, for drivers' service
// table, over a plain file at its current position.
int32_t   IO_read(GSV* gsv, VctHandle h, void* buffer, int32_t length);
int32_t   IO_write(GSV* gsv, VctHandle h, const void* buffer, int32_t length);
int32_t   IO_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence);
int16_t   IO_commit(GSV* gsv, VctHandle h);
int32_t   IO_size(GSV* gsv, VctHandle h);

}  // extern "C"
