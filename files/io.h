// File search: the context's IoContext (program name, install directory)
// and the existence test behind every search.
//
// provisional: the calls that messages and output streams make; the
// search-path service replaces this file with the whole record.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int32_t {
    IO_PROGNAME_SIZE = 32,
};

struct IoContext {
    char  progName[IO_PROGNAME_SIZE];  // first, so the record reads as the name
    char* installDir;                  // NULL until found
};

// 1 when the file can be opened, else 0.
int16_t     IO_exist(GSV* gsv, const char* name);
IoContext*  IO_progname(GSV* gsv);
const char* IO_installdir(GSV* gsv);

}  // extern "C"
