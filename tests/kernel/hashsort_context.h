// A bare context for the sort, option and hash-table tests: a zeroed GSV
// with the services these calls reach.
#pragma once

#include <cstring>

#include "kernel/gsv.h"

struct BareContext {
    GSV gsv;

    BareContext() { std::memset(&gsv, 0, sizeof gsv); }
    GSV* get() { return &gsv; }
};
