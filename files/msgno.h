// Every message number the files layer posts, named once.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    MSG_NO_INSTALL_DIR = 25,      // no install directory among the candidates
    MSG_DIR_REFUSED    = -32183,  // E0-0909 a search-list directory that is none
    MSG_NO_CWD         = -32189,  // E0-0903 the current directory cannot be read
};

}  // extern "C"
