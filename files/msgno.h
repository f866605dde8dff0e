// Every message number the files layer posts, named once.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    MSG_NO_INSTALL_DIR = 25,      // no install directory among the candidates

    // Channels (files/vct*.cpp).
    MSG_VCT_TOUCH         = -32606,   // E0-0234: name
    MSG_VCT_RESIZE        = -32632,   // E0-0208: handle text, target size
    MSG_VCT_SHORT_GATHER  = -32633,   // E0-0207: handle text, offset, written, wanted
    MSG_VCT_SHORT_SCATTER = -32634,   // E0-0206: handle text, offset, read, wanted
    MSG_VCT_PAGE_WRITE    = -32635,   // E0-0205: handle text, offset, written, 1024
    MSG_VCT_PAGE_READ     = -32636,   // E0-0204: handle text, offset, read, expected
    MSG_VCT_BAD_USAGE     = -32637,   // internal error "error %d": an unknown usage
    MSG_VCT_NO_MEMORY     = -32640,   // E0-0200: 1024 or none
    MSG_VCT_TOO_LARGE     = -32592,   // E0-0248 (VCT_TOO_LARGE)

    // Plain files (files/uio.cpp).
    MSG_UIO_SEEK          = -32620,   // E0-0220: class, descriptor, offset, whence letter
    MSG_UIO_WRITE         = -32621,   // E0-0219: class, descriptor, OS result, length
    MSG_UIO_READ          = -32622,   // E0-0218: class, descriptor, OS result, length
    MSG_UIO_CLOSE         = -32623,   // E0-0217: class, descriptor
    MSG_UIO_OPEN          = -32624,   // E0-0216: class, file name, mode letter

    // Shared devices (files/vdev.cpp).
    MSG_VDEV_FILES        = 17,       // built-in: the count, the minimum 5
    MSG_VDEV_NO_NODE      = -32619,   // E0-0221: the node pool cannot grow

    // The page cache (files/vcm*.cpp).
    MSG_VCM_SYNC          = -32625,   // E0-0215: handle text, release flags above the low 4 bits
    MSG_VCM_PAGE_WRITE    = -32626,   // E0-0214: handle text, offset, written, wanted
    MSG_VCM_PAGE_READ     = -32627,   // E0-0213: handle text, offset, read, wanted
    MSG_VCM_PINNED        = -32628,   // internal error "error %d": a pinned page released
    MSG_VCM_NO_VICTIM     = -32629,   // E0-0211: no page can be evicted (returned)
    MSG_VCM_NO_NESTED     = -32630,   // E0-0210: none during a nested eviction (returned)
    MSG_VCM_NO_FILE       = -32631,   // E0-0209: a handle has no cache entry
};

}  // extern "C"
