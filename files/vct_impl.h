// What the channel layer's own files share: message numbers and the
// range check of transfers.
#pragma once

#include "files/vct.h"

enum : int16_t {
    VCT_MSG_TOUCH      = -32606,   // E0-0234: name
    VCT_MSG_RESIZE     = -32632,   // E0-0208: handle text, target size
    VCT_MSG_SHORT_GATHER = -32633, // E0-0207: handle text, offset, written, wanted
    VCT_MSG_SHORT_SCATTER = -32634, // E0-0206: handle text, offset, read, wanted
    VCT_MSG_PAGE_WRITE = -32635,   // E0-0205: handle text, offset, written, 1024
    VCT_MSG_PAGE_READ  = -32636,   // E0-0204: handle text, offset, read, expected
    VCT_BAD_USAGE      = -32637,   // internal error: an unknown usage
    VCT_MSG_NO_MEMORY  = -32640,   // E0-0200: 1024 or none
};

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
