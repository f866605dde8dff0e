// Text-file reader: the lines of a file, one at a time, over a "File"
// source in line mode.
#pragma once

#include "kernel/base.h"
#include "streams/tstr.h"

extern "C" {

struct TxtFile {
    GSV*       task;
    Tstr*      source;
    TstrToken* line;       // the current LINE token, or NULL
};

int16_t TXTFILE_open(GSV* gsv, TxtFile** out, const char* name);
int16_t TXTFILE_openAt(GSV* gsv, TxtFile** out, const char* name, int32_t start);
// The next line without its line end, valid until the next call; -1 with
// NULL outputs at the end of the file or on any failure.
int16_t TXTFILE_getline(TxtFile* reader, const char** text, int32_t* length);
int32_t TXTFILE_pos(TxtFile* reader, int32_t n);
void    TXTFILE_close(TxtFile* reader);

}  // extern "C"
