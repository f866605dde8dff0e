// Byte order, overlapping copies and the library's error numbering.
//
// The get/put functions assemble values byte by byte, so they hold for
// any alignment and any host byte order. The error numbering is the
// library's own and independent of the host: PORT_fromErrno is the one
// place that knows the host's errno values.
#include "kernel/port.h"

#include <cerrno>

namespace {

constexpr bool hostIsLittle()
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

// The library code of the last OS failure on this thread.
thread_local int lastOsError;

struct ErrnoRow {
    int host;
    int code;
};

// Host errno values with a library number. Values the library's
// numbering has no room for map to the nearest meaning; the rest become
// PORT_EOTHER + the host value, so that they never read as a library code.
const ErrnoRow errnoRows[] = {
    {EPERM, PORT_EPERM},         {ENOENT, PORT_ENOENT},
    {ESRCH, PORT_ESRCH},         {EINTR, PORT_EINTR},
    {EIO, PORT_EIO},             {ENXIO, PORT_ENXIO},
    {E2BIG, PORT_E2BIG},         {ENOEXEC, PORT_ENOEXEC},
    {EBADF, PORT_EBADF},         {ECHILD, PORT_ECHILD},
    {EAGAIN, PORT_EAGAIN},       {ENOMEM, PORT_ENOMEM},
    {EACCES, PORT_EACCES},       {EFAULT, PORT_EFAULT},
    {ENOTBLK, PORT_ENODEV},      {EBUSY, PORT_EBUSY},
    {EEXIST, PORT_EEXIST},       {EXDEV, PORT_EXDEV},
    {ENODEV, PORT_ENODEV},       {ENOTDIR, PORT_ENOTDIR},
    {EISDIR, PORT_EISDIR},       {EINVAL, PORT_EINVAL},
    {ENFILE, PORT_ENFILE},       {EMFILE, PORT_EMFILE},
    {ENOTTY, PORT_ENOTTY},       {ETXTBSY, PORT_EBUSY},
    {EFBIG, PORT_EFBIG},         {ENOSPC, PORT_ENOSPC},
    {ESPIPE, PORT_ESPIPE},       {EROFS, PORT_EROFS},
    {EMLINK, PORT_EMLINK},       {EPIPE, PORT_EPIPE},
    {EDOM, PORT_EDOM},           {ERANGE, PORT_ERANGE},
    {EDEADLK, PORT_EDEADLK},     {ENAMETOOLONG, PORT_ENAMETOOLONG},
    {ENOLCK, PORT_ENOLCK},       {ENOSYS, PORT_ENOSYS},
    {ENOTEMPTY, PORT_ENOTEMPTY}, {EILSEQ, PORT_EILSEQ},
    {EOVERFLOW, PORT_EFBIG},     {EDQUOT, PORT_ENOSPC},
    {EOPNOTSUPP, PORT_ENOSYS},   {ENOTSUP, PORT_ENOSYS},
};

// The library's texts, one per number up to PORT_ELAST.
const char* const errorTexts[PORT_ELAST + 1] = {
    "No error",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted function call",
    "Input/output error",
    "No such device or address",
    "Argument list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource temporarily unavailable",
    "Not enough memory",
    "Permission denied",
    "Bad address",
    "Unknown error",
    "Device or resource busy",
    "File exists",
    "Cross-device link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate I/O control operation",
    "Unknown error",
    "File too large",
    "No space left on device",
    "Invalid seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Domain error",
    "Result too large",
    "Unknown error",
    "Resource deadlock avoided",
    "Unknown error",
    "Filename too long",
    "No locks available",
    "Function not implemented",
    "Directory not empty",
    "Illegal byte sequence",
};

} // namespace


uint16_t PORT_swap16(uint16_t v)
{
    if (hostIsLittle())
        return v;
    return (uint16_t)((v >> 8) | (v << 8));
}


uint32_t PORT_swap32(uint32_t v)
{
    if (hostIsLittle())
        return v;
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}


uint16_t PORT_get16(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint16_t)(b[0] | (b[1] << 8));
}


uint32_t PORT_get32(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
           ((uint32_t)b[3] << 24);
}


uint32_t PORT_get24(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16);
}


uint16_t PORT_put16(void* p, uint32_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
    return (uint16_t)v;
}


uint32_t PORT_put32(void* p, uint32_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
    b[2] = (uint8_t)(v >> 16);
    b[3] = (uint8_t)(v >> 24);
    return v;
}


uint32_t PORT_put24(void* p, uint32_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
    b[2] = (uint8_t)(v >> 16);
    return v & 0xFFFFFFu;
}


void PORT_memmove(void* dst, const void* src, int32_t n)
{
    uint8_t*       d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (n <= 0 || d == s)
        return;
    if (d < s) {
        for (int32_t i = 0; i < n; i++)
            d[i] = s[i];
    } else {
        for (int32_t i = n - 1; i >= 0; i--)
            d[i] = s[i];
    }
}


int PORT_fromErrno(int hostErrno)
{
    if (hostErrno == 0)
        return 0;
    for (const ErrnoRow& row : errnoRows)
        if (row.host == hostErrno)
            return row.code;
    return PORT_EOTHER + hostErrno;
}


void PORT_setOsError(int code)
{
    lastOsError = code;
}


int PORT_errno(void)
{
    int e = errno;
    if (e != 0 && e != PORT_ENOENT)
        return e;
    // A recorded failure outside the library's numbering leaves errno as it is.
    if (lastOsError > 0 && lastOsError <= PORT_ELAST)
        return lastOsError;
    return e;
}


const char* PORT_strerror(int code)
{
    if (code < 0 || code > PORT_ELAST)
        return nullptr;
    return errorTexts[code];
}
