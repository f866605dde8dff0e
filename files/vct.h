// Channels: the context's VctState, the layered I/O of handles over
// device classes.
//
// provisional: the state's start-up part only (the keep-open switch and
// the option words); channels, device classes and the page cache come
// with the channel service, which replaces this file.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int32_t {
    VCT_OPTION_WORDS = 3,
};

struct VctState {
    int32_t  maxFiles;
    int32_t  cachePages;
    int16_t  keepOpen;                    // IO_exist keeps its last handle
    uint32_t option[VCT_OPTION_WORDS];    // stored, read by nobody
};

int16_t VCT_init(GSV* gsv, int32_t maxFiles, int32_t cachePages);
void    VCT_term(GSV* gsv, void* arg);
void    VCT_setOptions(GSV* gsv, uint32_t selector, uint32_t value);

}  // extern "C"
