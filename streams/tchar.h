// Character reader: the bytes of a stream's text tokens one at a time.
// LINE tokens give their text and a line feed; CHUNK tokens their bytes.
// The first token that is neither ends the text: from then on the reader
// answers TSTR_CHAR_OTHER.
#pragma once

#include "kernel/base.h"
#include "streams/tstr.h"

extern "C" {

enum : int16_t {
    TSTR_CHAR_OTHER = 256,
};

// Six words, kept by the caller.
struct TstrCharReader {
    Tstr*         stream;
    TstrToken*    held;      // a token that is not text
    TstrToken*    current;   // the text token being read
    const char*   data;
    int32_t       length;
    int32_t       index;
};

TstrCharReader* TstrCharInit(TstrCharReader* reader, Tstr* stream);
// A byte 0 to 255, TSTR_CHAR_OTHER, or a negative status (-1 at the end).
int16_t         TstrCharGet(GSV* gsv, TstrCharReader* reader);
void            TstrCharFree(TstrCharReader* reader);

}  // extern "C"

TS_SIZE(TstrCharReader, 24);
