// The console.
//
// Writes go on until every byte is out: a pipe or terminal may take a
// long text in several parts, and a signal may cut a write short.
#include "kernel/vcon.h"
#include "kernel/vos_impl.h"

#include <cerrno>
#include <unistd.h>


void VCON_init(GSV*)
{
}


int16_t VCON_write(GSV*, const char* bytes, int32_t length, int toStderr)
{
    int fd = toStderr ? STDERR_FILENO : STDOUT_FILENO;
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, (size_t)length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            vosFail(n < 0 ? errno : EIO);
            return TS_FAIL;
        }
        bytes += n;
        length -= (int32_t)n;
    }
    return TS_OK;
}


int16_t VCON_bell(GSV* gsv)
{
    return VCON_write(gsv, "\a", 1, 0);
}
