// Portability functions: stored byte order, the library's own error
// numbering and the internal-error report.
//
// Stored integers are little-endian whatever the host; the get/put
// functions take any alignment. Error codes inside the library keep one
// numbering of their own (below), whatever the host's errno values are:
// the OS layer translates every failure into it and leaves the code in
// errno, and PORT_errno answers it.
#pragma once

#include "kernel/base.h"
#include "kernel/printf.h"

extern "C" {

// The library's error numbers.
enum : int {
    PORT_EPERM        = 1,
    PORT_ENOENT       = 2,
    PORT_ESRCH        = 3,
    PORT_EINTR        = 4,
    PORT_EIO          = 5,
    PORT_ENXIO        = 6,
    PORT_E2BIG        = 7,
    PORT_ENOEXEC      = 8,
    PORT_EBADF        = 9,
    PORT_ECHILD       = 10,
    PORT_EAGAIN       = 11,
    PORT_ENOMEM       = 12,
    PORT_EACCES       = 13,
    PORT_EFAULT       = 14,
    PORT_EBUSY        = 16,
    PORT_EEXIST       = 17,
    PORT_EXDEV        = 18,
    PORT_ENODEV       = 19,
    PORT_ENOTDIR      = 20,
    PORT_EISDIR       = 21,
    PORT_EINVAL       = 22,
    PORT_ENFILE       = 23,
    PORT_EMFILE       = 24,
    PORT_ENOTTY       = 25,
    PORT_EFBIG        = 27,
    PORT_ENOSPC       = 28,
    PORT_ESPIPE       = 29,
    PORT_EROFS        = 30,
    PORT_EMLINK       = 31,
    PORT_EPIPE        = 32,
    PORT_EDOM         = 33,
    PORT_ERANGE       = 34,
    PORT_EDEADLK      = 36,
    PORT_ENAMETOOLONG = 38,
    PORT_ENOLCK       = 39,
    PORT_ENOSYS       = 40,
    PORT_ENOTEMPTY    = 41,
    PORT_EILSEQ       = 42,
    PORT_ELAST        = 42,     // highest number with a text of its own
    PORT_EOTHER       = 1000,   // + host errno: a failure without a library number
};

// Byte order of stored data.
uint16_t PORT_swap16(uint16_t v);
uint32_t PORT_swap32(uint32_t v);
uint16_t PORT_get16(const void* p);
uint32_t PORT_get32(const void* p);
uint32_t PORT_get24(const void* p);
uint16_t PORT_put16(void* p, uint32_t v);
uint32_t PORT_put32(void* p, uint32_t v);
uint32_t PORT_put24(void* p, uint32_t v);

void PORT_memmove(void* dst, const void* src, int32_t n);

// Error numbers. PORT_fromErrno translates a host errno value into the
// library's numbering; PORT_setOsError records the library code of the
// OS failure just seen (the OS layer calls it on every failure);
// PORT_errno answers errno unless it is 0 or PORT_ENOENT, else that
// recorded code. PORT_strerror gives the library's own text of a
// number, NULL for a negative one or one beyond PORT_ELAST.
int         PORT_fromErrno(int hostErrno);
void        PORT_setOsError(int code);
int         PORT_errno(void);
const char* PORT_strerror(int code);

// Internal faults. A negative level ends the process through UTL_exit
// unless bit 0 of the context's flags asks for a posted message; other
// levels are posted as errors. The level comes back to the caller.
// PORT_internalError (below) carries its arguments as a typed list.
int PORT_vinternalError(GSV* gsv, int level, const char* format, const StrArgList* args);
int PORT_errorCode(GSV* gsv, int code);

}


template <typename... T>
inline int PORT_internalError(GSV* gsv, int level, const char* format, const T&... v)
{
    const StrArgPack<T...> pack(v...);
    return PORT_vinternalError(gsv, level, format, &pack.list);
}
