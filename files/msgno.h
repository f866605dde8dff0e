// Every message number the files layer posts, named once.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    MSG_NO_INSTALL_DIR = 25,      // no install directory among the candidates

    // File utilities (files/futil.cpp, dirscan.cpp, flock.cpp, tmpname.cpp,
    // filelist.cpp).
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
};

}  // extern "C"
