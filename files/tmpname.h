// Temporary file names: "t%x%s", a 16-bit stamp in hexadecimal and three
// letters counting from "aaa" to "zzz", after which the stamp is made
// anew. The stamp is the process id times 4, exclusive-or the current
// date, cut to 16 bits.
//
// A name is handed out only once its file has been created, exclusively
// and readable by the owner alone: a name that someone else takes first
// is passed over, never opened. Names are built in the context's I/O
// record and stay valid until the next one is made.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int32_t {
    IO_TMPDIR_BUFFER = 256,     // the temporary directory and a name after it
    IO_TMPNAME_ROOM  = 32,      // kept free after a directory for the name
    IO_TMPNAME_ANY   = 17576,   // "aaa" to "zzz"
};

// 0; -2 with -32184 posted when the directory does not exist or leaves
// no room for a name after it.
int16_t     IO_settmpdir(GSV* gsv, const char* directory);
// The temporary directory with its '/', or NULL when none is set.
const char* IO_tmpdir(GSV* gsv);

// A new name (its file made empty) in the temporary directory, or in the
// current directory when none is set; NULL when no file could be made.
char* IO_tmpname(GSV* gsv);
// In the directory of the path (up to its last '/'), else the current one.
char* IO_tmpnameIn(GSV* gsv, const char* path);
// In the directory; IO_tmpname for NULL or "".
char* IO_tmpnameInDir(GSV* gsv, const char* directory);

}  // extern "C"
