// Token sources: the heads of a chain. "Buf" hands out a block of memory
// as CHUNK tokens, "File" a file as CHUNK blocks, as LINE tokens or as one
// FILEREF token naming it, and "Array" tokens made elsewhere.
//
// However a document's bytes are split into blocks, the sources give the
// same text: a carriage return at the end of a block waits for the next
// block before the line ends, so a split CR LF is still one line end.
#pragma once

#include "files/vct.h"
#include "kernel/base.h"
#include "streams/msgno.h"
#include "streams/tstr.h"

extern "C" {

#define TSU_BUF_NAME   "Buf"
#define TSU_FILE_NAME  "File"
#define TSU_ARRAY_NAME "Array"

// "Buf" options.
enum : int16_t {
    TSU_BUF_SCRAMBLED = 1,     // the data comes exclusive-or TSU_BUF_MASK; implies a copy
    TSU_BUF_COPY      = 2,
    TSU_BUF_OWN       = 4,     // the stream frees the block it reads
};

enum : uint32_t {
    TSU_WHOLE      = 0xFFFFFFFFu,  // a length: NUL-terminated text, or to the end of the file
    TSU_BUF_CHUNK  = 16384,
    TSU_FILE_BLOCK = 65536,
    TSU_LINE_STEP  = 4000,
};

enum : uint8_t {
    TSU_BUF_MASK = 0xA5,
};

// "File" flags: the mode in the low 4 bits.
enum : int16_t {
    TSU_FILE_BLOCKS  = 1,
    TSU_FILE_LINES   = 2,
    TSU_FILE_REF     = 3,
    TSU_FILE_MODE    = 0x0F,
    TSU_FILE_DELETE  = 0x10,   // delete the file when the source is closed
    TSU_FILE_CLOSE   = 0x20,   // close the channel when the source is closed
    TSU_FILE_HANDLE  = 0x40,   // give back one reserved file handle when closed
};

int16_t TSU_bufNew(GSV* gsv, Tstr** out, const void* data, uint32_t length, int16_t options);
int16_t TSU_bufRead(Tstr* stream, TstrToken** out);
int16_t TSU_bufTokenFree(Tstr* stream, TstrToken* token);
int16_t TSU_bufClose(Tstr* stream);

int16_t TSU_fileNew(GSV* gsv, Tstr** out, const char* name, int16_t flags, int32_t start,
                    int32_t length);
int16_t TSU_fileNewHandle(GSV* gsv, Tstr** out, VctHandle channel, int16_t flags,
                          int32_t start, int32_t length, const char* name);
int16_t TSU_fileService(Tstr* stream, TstrRequest* request);
int32_t TSU_filePos(Tstr* stream, int32_t n);
int16_t TSU_fileClose(Tstr* stream);
int16_t TSU_fileReadBlock(Tstr* stream, TstrToken** out);
int16_t TSU_fileReadLine(Tstr* stream, TstrToken** out);
int16_t TSU_fileReadRef(Tstr* stream, TstrToken** out);
// Bytes read into a new block; -1 at the end, -2 when the read failed.
int32_t TSU_fileFillBlock(Tstr* stream);
int16_t TSU_fileTokenFree(Tstr* stream, TstrToken* token);
// The most bytes one block takes (1 to TSU_FILE_BLOCK; TSU_FILE_BLOCK
// at first), for tests and tuning.
int16_t TSU_fileBlockSize(Tstr* stream, int32_t bytes);

int16_t TSU_arrayNew(GSV* gsv, Tstr** out);
int16_t TSU_arrayPut(Tstr* stream, TstrToken* first, int16_t count, int16_t stride);
int16_t TSU_arrayService(Tstr* stream, TstrRequest* request);
int16_t TSU_arrayFill(Tstr* stream);

}  // extern "C"
