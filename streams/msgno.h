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

    // The zone filter (streams/zonefilter*.cpp).
    MSG_ZONE_COMMAND  = -32308,   // E0-0712: a "zone" command cannot make a filter; the command word
    MSG_ZONE_SPEC     = -32318,   // E0-0702: the file kind of "style.zon" in the reader's messages
    MSG_ZONE_BOUND    = -32305,   // E0-0715: a document passed a bound of the filter; the bound
};

}  // extern "C"
