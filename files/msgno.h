// Every message number the files layer posts, named once.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    MSG_NO_INSTALL_DIR = 25,      // no install directory among the candidates

    // File utilities (files/futil.cpp).
    MSG_IO_RENAME = -32190,       // E0-0902: a file cannot be renamed; from, to

    // Driver binding (files/driver.cpp), group 15.
    DRVR_MSG_INSTALL_DLL  = 27,      // "Installing shared-library driver %$1s from %$2v"
    DRVR_MSG_INSTALL_LINK = 28,      // "Installing internally linked-in driver %$1s"
    DRVR_MSG_INSTALL_APP  = 29,      // "Installing app-provided linked-in driver %$1s"
    DRVR_MSG_NO_MEMORY    = -31808,
    DRVR_MSG_EMPTY_SPEC   = -31807,  // the spec
    DRVR_MSG_NO_ENTRY     = -31806,  // the entry name
    DRVR_MSG_NO_COLON     = -31805,  // the library spec
    DRVR_MSG_BAD_KIND     = -31804,  // the library spec
    DRVR_MSG_LINK_NUMBER  = -31803,  // the number
    DRVR_MSG_WRONG_TYPE   = -31802,  // wanted type, table type
    DRVR_MSG_REPORTED     = -31801,  // code, type name, entry name
    DRVR_MSG_LOAD_OS      = -31799,  // "dlopen", path, the loader's text
    DRVR_MSG_LOAD         = -31798,  // the file name
    DRVR_MSG_LOOKUP_OS    = -31797,  // "dlsym" and the error, or entry and status
    DRVR_MSG_LOOKUP       = -31796,  // the symbol name
    DRVR_MSG_DUPLICATE    = -31795,  // type, name (a warning)
    DRVR_MSG_ERROR        = -31794,  // code, type name, entry name
};

}  // extern "C"
