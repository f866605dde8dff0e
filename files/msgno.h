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

    // Configuration trees and their reader (files/cdb*.cpp).
    MSG_CDB_NEW              = -31936,   // E0-1300
    MSG_CDB_KIND_DEFAULT     = -31922,   // E0-1314
    MSG_CDB_CANNOT_OPEN      = -31921,   // E0-1315
    MSG_CDB_ABORT            = -31920,   // E0-1316
    MSG_CDB_TEXT_ENDS        = -31919,   // E0-1317
    MSG_CDB_LONG_NAME        = -31918,   // E0-1318
    MSG_CDB_OPEN_QUOTE       = -31917,   // E0-1319
    MSG_CDB_LONG_VALUE       = -31916,   // E0-1320
    MSG_CDB_NO_COLON         = -31915,   // E0-1321
    MSG_CDB_VALUES           = -31914,   // E0-1322
    MSG_CDB_NO_VALUES        = -31913,   // E0-1323
    MSG_CDB_ONE_VALUE        = -31912,   // E0-1324
    MSG_CDB_INCLUDE_SELF     = -31911,   // E0-1325
    MSG_CDB_INCLUDE_OPEN     = -31910,   // E0-1326
    MSG_CDB_NO_HEADER        = -31909,   // E0-1327
    MSG_CDB_CONTROL          = -31908,   // E0-1328
    MSG_CDB_UNKNOWN          = -31907,   // E0-1329
    MSG_CDB_AFTER_OPEN       = -31906,   // E0-1330
    MSG_CDB_AFTER_CLOSE      = -31905,   // E0-1331
    MSG_CDB_BAD_NAME         = -31904,   // E0-1332
    MSG_CDB_BAD_ATTR         = -31903,   // E0-1333
    MSG_CDB_BLOCK_OPEN       = -31902,   // E0-1334
    MSG_CDB_TRAILING         = -31901,   // E0-1335
    MSG_CDB_SYSTEM_OPEN      = -31900,   // E0-1336
    MSG_CDB_COND_DEEP        = -31899,   // E0-1337
    MSG_CDB_COND_NONE        = -31898,   // E0-1338
    MSG_CDB_COND_OPEN        = -31897,   // E0-1339
    MSG_CDB_UNDEF            = -31896,   // E0-1340
    MSG_CDB_STAR_DEPTH       = -31895,   // E0-1341
    MSG_CDB_FOR_BODY         = -31886,   // E0-1350
    MSG_CDB_IF_VALUES        = -31885,   // E0-1351
    MSG_CDB_IF_OPERATOR      = -31884,   // E0-1352
    // The schema check and the value types (files/cdb_check.cpp, cdb_types.cpp).
    MSG_CDB_UNUSED           = -31887,   // E0-1349, warning: name
    MSG_CDB_MISSING_TOP      = -31888,   // E0-1348: keyword
    MSG_CDB_NO_ROOT          = -31893,   // E0-1343: file-kind text, root keyword
    MSG_CDB_MISSING          = -31923,   // E0-1313: keyword, node name, line
    MSG_CDB_TWICE            = -31924,   // E0-1312: name
    MSG_CDB_AT               = -31925,   // E0-1311: file, line
    MSG_CDB_UNKNOWN_CHILD    = -31926,   // E0-1310: name
    MSG_CDB_FEW_VALUES       = -31927,   // E0-1309: name, minimum
    MSG_CDB_MANY_VALUES      = -31928,   // E0-1308: name, maximum
    MSG_CDB_PSTR_LONG        = -31929,   // E0-1307: length
    MSG_CDB_ENUM_VALUE       = -31930,   // E0-1306: value
    MSG_CDB_ENUM_NAME        = -31931,   // E0-1305: text
    MSG_CDB_NOT_INT          = -31932,   // E0-1304: text (also out of range)
    MSG_CDB_TYPE_EMPTY       = -31933,   // E0-1303: kind
    MSG_CDB_TYPE_TAKEN       = -31934,   // E0-1302: slot
    MSG_CDB_TYPE_SLOT        = -31935,   // E0-1301: slot or kind

    // File utilities (files/futil.cpp).
    MSG_IO_RENAME = -32190,       // E0-0902: a file cannot be renamed; from, to

    // Driver binding (files/driver.cpp), group 15.
    DRVR_MSG_INSTALL_DLL  = 27,      // "Installing shared-library driver %$1s from %$2v"
    DRVR_MSG_INSTALL_LINK = 28,      // "Installing internally linked-in driver %$1s"
    DRVR_MSG_INSTALL_APP  = 29,      // "Installing app-provided linked-in driver %$1s"
    DRVR_MSG_NO_MEMORY    = -31808,
    DRVR_MSG_EMPTY_SPEC   = -31807,  // the spec
    DRVR_MSG_NO_ENTRY     = -31806,  // the entry name
    DRVR_MSG_NO_COLON     = -31805,  // the library spec
    DRVR_MSG_BAD_KIND     = -31804,  // the library spec
    DRVR_MSG_LINK_NUMBER  = -31803,  // the number
    DRVR_MSG_WRONG_TYPE   = -31802,  // wanted type, table type
    DRVR_MSG_REPORTED     = -31801,  // code, type name, entry name
    DRVR_MSG_LOAD_OS      = -31799,  // "dlopen", path, the loader's text
    DRVR_MSG_LOAD         = -31798,  // the file name
    DRVR_MSG_LOOKUP_OS    = -31797,  // "dlsym" and the error, or entry and status
    DRVR_MSG_LOOKUP       = -31796,  // the symbol name
    DRVR_MSG_DUPLICATE    = -31795,  // type, name (a warning)
    DRVR_MSG_ERROR        = -31794,  // code, type name, entry name

    MSG_DIR_REFUSED    = -32183,  // E0-0909 a search-list directory that is none
};

}  // extern "C"
