// Plain files: the "UIO" class (devices 2 and 3 of the channel layer).
//
// A UIO channel is one OS file. The class adds name handling, retries
// when the process has run out of file handles, and messages naming the
// failing call. Its OS side is a replaceable table of callbacks over the
// OS layer, so that another platform, or a test that injects faults,
// replaces only that table.
#pragma once

#include "files/vct.h"
#include "kernel/base.h"

extern "C" {

enum : int16_t {
    UIO_NO_HANDLES = -32618,   // the process has no file handle left (returned)
};

// The OS side. A descriptor is non-negative; open answers
// UIO_NO_HANDLES or -2 on failure, the others a negative result with the
// library's error code in errno (PORT_errno).
struct UioOsCalls {
    int     (*open)(GSV* gsv, const char* name, uint16_t access);
    int     (*close)(GSV* gsv, int fd);
    int32_t (*read)(GSV* gsv, int fd, void* buffer, int32_t length, int32_t offset);
    int32_t (*write)(GSV* gsv, int fd, const void* buffer, int32_t length, int32_t offset);
    int32_t (*seek)(GSV* gsv, int fd, int32_t offset, int32_t whence);
    int32_t (*size)(GSV* gsv, int fd);         // NULL: a seek to the end
    int     (*sync)(GSV* gsv, int fd);         // to the disk
};

struct UioClassRecord {
    VctClass   vct;             // name "UIO"
    uintptr_t  word;            // 2
    UioOsCalls os;
    int32_t    cacheRegister;   // 0: UIO channels never join the page cache
};

// The class; its os table is what UIO_setOsCalls replaces.
extern UioClassRecord UioClass;

// Installs an OS table (NULL: the built-in one) and answers the one it
// replaced.
UioOsCalls UIO_setOsCalls(const UioOsCalls* calls);
const UioOsCalls* UIO_builtinOsCalls(void);

// The built-in callbacks.
int     UIO_osOpen(GSV* gsv, const char* name, uint16_t access);
int     UIO_osClose(GSV* gsv, int fd);
int32_t UIO_osRead(GSV* gsv, int fd, void* buffer, int32_t length, int32_t offset);
int32_t UIO_osWrite(GSV* gsv, int fd, const void* buffer, int32_t length, int32_t offset);
int32_t UIO_osSeek(GSV* gsv, int fd, int32_t offset, int32_t whence);
int     UIO_osSync(GSV* gsv, int fd);

// Class operations.
int16_t UIO_open(GSV* gsv, const VctClass* cls, int32_t device, VctHandle* out,
                 const char* name, uint16_t access, uint16_t flags, const VctOption* options);
int16_t UIO_close(GSV* gsv, const VctClass* cls, VctHandle h);
int32_t UIO_read(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                 void* buffer);
int32_t UIO_write(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t length,
                  const void* buffer);
int32_t UIO_size(GSV* gsv, const VctClass* cls, VctHandle h);
int32_t UIO_seek(GSV* gsv, const VctClass* cls, VctHandle h, int32_t offset, int32_t whence);
int16_t UIO_sync(GSV* gsv, const VctClass* cls, VctHandle h, int32_t flags);
int16_t UIO_touch(GSV* gsv, const VctClass* cls, int32_t device, uint32_t* out,
                  const char* name);

// How many OS files the process may hold, at most wanted (16384 for 0).
int32_t UIO_maxFiles(GSV* gsv, int32_t wanted);

}  // extern "C"
