// Token sinks: the text of every token of a stream written to a channel,
// a new file or a new temporary file.
#pragma once

#include "files/vct.h"
#include "kernel/base.h"
#include "streams/tstr.h"

extern "C" {

enum : int32_t {
    TSNK_NAME_SIZE = 256,      // a caller's buffer for a temporary name
};

// Drains the stream: 0 when it ended, -2 on a failed read or write; the
// bytes written go to total when it is not NULL.
int16_t TSNK_toChannel(GSV* gsv, VctHandle channel, Tstr* stream, int32_t* total);
// The file is made new (emptied when it exists) in fileGsv's channel
// layer (gsv's when NULL).
int16_t TSNK_toFile(GSV* gsv, GSV* fileGsv, const char* name, Tstr* stream, int32_t* total);
// A new temporary file, made exclusively (readable by its owner only);
// its name goes into *name (TSNK_NAME_SIZE bytes), or, when *name is
// NULL, into a new text on the main heap handed back there. On failure
// the file is deleted, a text made here freed and *name set to NULL.
int16_t TSNK_toTemp(GSV* gsv, char** name, Tstr* stream, int32_t* total);

}  // extern "C"
