// Every message number the files layer posts, named once.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    MSG_NO_INSTALL_DIR = 25,      // no install directory among the candidates

    // File utilities (files/futil*.cpp, filelist.cpp).
    MSG_RM_UNLINK      = -32180,  // E0-0912: the path
    MSG_RM_KIND        = -32181,  // E0-0911: the path
    MSG_RM_RMDIR       = -32182,  // E0-0910: the path
    MSG_TMPDIR_MISSING = -32184,  // E0-0908: the directory
    MSG_LISTFILE_OPEN  = -32185,  // E0-0907: the name
    MSG_RMDIR          = -32186,  // E0-0906: the native path
    MSG_CHDIR          = -32188,  // E0-0904: the path
    MSG_NO_CWD         = -32189,  // E0-0903
    MSG_RENAME         = -32190,  // E0-0902: from, to
    MSG_UNLINK_MISSING = -32191,  // E0-0901: the native path
    MSG_UNLINK         = -32192,  // E0-0900: the native path
    MSG_UNLOCK         = -32255,  // E0-0801: (unused), the path
    MSG_LOCK           = -32256,  // E0-0800: 1, the path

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
};

}  // extern "C"
