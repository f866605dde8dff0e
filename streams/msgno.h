// Every message number the streams layer posts, named once.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    // Token sources (streams/tsrc_file.cpp).
    MSG_TSU_OPEN      = -32575,   // E0-0301: a file cannot be opened; the name
    MSG_TSU_NO_MEMORY = -32576,   // E0-0300: a block or line buffer cannot be allocated

    // The filter factory (streams/tstrflt.cpp).
    MSG_FLT_UNKNOWN   = -32320,   // no built-in filter nor module of the name; the command
};

}  // extern "C"
