// File utilities.
//
// provisional: the current directory alone, for FNAME_cwd, until the
// file utilities land here.
#include "files/io.h"

#include "files/fname.h"
#include "kernel/msg.h"
#include "kernel/vos.h"

namespace {

enum : int16_t {
    MSG_NO_CWD = -32189,
};

}  // namespace


int16_t IO_getcwd(GSV* gsv, char** out, char* buffer)
{
    if (buffer == nullptr || VOS_getcwd(buffer, FNAME_BUFFER) == nullptr) {
        if (buffer != nullptr)
            buffer[0] = 0;
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_NO_CWD);
    }
    if (out != nullptr)
        *out = buffer;
    return TS_OK;
}
