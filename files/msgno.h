// Every message number the files layer posts, named once.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    MSG_NO_INSTALL_DIR = 25,      // no install directory among the candidates
};

}  // extern "C"
