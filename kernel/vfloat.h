// Software floating numbers.
//
// A VFloat is the 8 bytes of an IEEE 754 double, most significant byte
// first, so a stored value reads the same on every platform. Arithmetic
// never touches the processor's floating point: values are unpacked into
// a 16-byte working form with a 64-bit mantissa, computed on with integer
// operations, truncated (no rounding) and packed again.
//
// One error value (exponent 2047, no fraction) stands for every result
// that cannot be represented: overflow and division by zero. It is
// contagious and formats as "ERR". Results too small to represent become
// zero; there are no denormals.
#pragma once

#include "kernel/base.h"

struct VFloat {
    uint8_t byte[8];                    // sign, exponent, fraction; big-endian
};

// Working form: value = mantissa x 2^(exponent - 1023 - 63).
struct VFloatWork {
    int32_t  sign;                      // 0 positive, 1 negative
    uint16_t exponent;                  // biased 1023; 0 only for zero
    uint16_t mant[4];                   // most significant first, top bit set
};
TS_SIZE(VFloatWork, 16);

enum : uint16_t {
    VFLOAT_BIAS      = 1023,
    VFLOAT_EXP_ERROR = 2047,            // exponent of the error value
};

extern "C" {

int16_t VFLOAT_cmp(GSV* gsv, const VFloat* a, const VFloat* b);
int16_t VFLOAT_parse(GSV* gsv, const char* text, VFloat* out);
int16_t VFLOAT_format(GSV* gsv, const VFloat* value, char* out, int32_t size);
int16_t VFLOAT_neg(GSV* gsv, const VFloat* value, VFloat* out);
int16_t VFLOAT_add(GSV* gsv, const VFloat* a, const VFloat* b, VFloat* out);
int16_t VFLOAT_sub(GSV* gsv, const VFloat* a, const VFloat* b, VFloat* out);
int16_t VFLOAT_mul(GSV* gsv, const VFloat* a, const VFloat* b, VFloat* out);
int16_t VFLOAT_div(GSV* gsv, const VFloat* a, const VFloat* b, VFloat* out);
int16_t VFLOAT_toLong(GSV* gsv, const VFloat* value, int32_t* out);
int16_t VFLOAT_fromLong(GSV* gsv, int32_t value, VFloat* out);
int16_t VFLOAT_unpack(GSV* gsv, const VFloat* value, VFloatWork* out);
int16_t VFLOAT_pack(GSV* gsv, const VFloatWork* value, VFloat* out);

}
