// What the channel layer's own files share: the range check of
// transfers and the helpers of the open calls.
#pragma once

#include "files/msgno.h"
#include "files/vct.h"

// True when a transfer of length bytes at offset (negative: the current
// position, counted as its magnitude) stays within 2^31-1 bytes.
inline bool vctFits(int32_t offset, int32_t length)
{
    int64_t at = offset < 0 ? -(int64_t)offset : (int64_t)offset;
    return length < 0 || at + length <= INT32_MAX;
}

// Posts the layer's "too large" message and answers its number.
int16_t vctTooLarge(GSV* gsv);

// The name copied to the main heap and normalised, with room for the
// normalised form; NULL when memory is short.
char* vctNormalisedCopy(GSV* gsv, const char* name);

// The class and device of a VCT_open kind (the cached bit ignored).
const VctClass* vctClassOfKind(int32_t kind);
int32_t         vctDeviceOfKind(int32_t kind);

// Open flags with a setFlags mask set into them (set) or cleared; a mask
// of -1 changes nothing.
inline uint16_t vctMasked(uint16_t flags, int32_t mask, int32_t set)
{
    if (mask == -1)
        return flags;
    return set ? (uint16_t)(flags | (uint16_t)mask) : (uint16_t)(flags & ~(uint16_t)mask);
}
