// Software floating numbers.
//
// A VFloat is the 8 bytes of an IEEE 754 double, most significant byte
// first, so a stored value reads the same on every platform.
// provisional: the record and the parser alone, until the software
// floating numbers land.
#pragma once

#include "kernel/base.h"

struct VFloat {
    uint8_t byte[8];                    // sign, exponent, fraction; big-endian
};

extern "C" {

int16_t VFLOAT_parse(GSV* gsv, const char* text, VFloat* out);

}
