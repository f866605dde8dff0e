// The file operations the kernel needs from the files layer above it:
// native and canonical names, the data-path search, the existence test,
// the install directory, the program name, unlinking, the channel calls
// file streams write through, and the reserve of real file handles. The files layer fills the table
// (IO_fillKernelOps) from start-up; it is process-wide, filled once with
// the same constant record, so no context record changes shape for it.
// Until it is filled every call answers its failure value.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int32_t {
    FOPS_NAME_BUFFER = 256,   // name buffers, as the files layer's
};

struct KernelFileOps {
    // Text to text into FOPS_NAME_BUFFER bytes; out, or NULL.
    char*       (*native)(GSV* gsv, const char* text, char* out);
    char*       (*canonical)(GSV* gsv, const char* text, char* out);
    // The name in the library's own form, copied on the main heap.
    char*       (*nameDup)(GSV* gsv, const char* text);
    // The name on the data path into out (256 bytes): 0, or negative.
    int16_t     (*findData)(GSV* gsv, const char* name, char* out);
    int16_t     (*exist)(GSV* gsv, const char* name);
    const char* (*installDir)(GSV* gsv);
    const char* (*progName)(GSV* gsv);
    int16_t     (*unlink)(GSV* gsv, const char* path, int16_t missingIsError);
    const char* (*extension)(GSV* gsv, const char* text);
    char*       (*setExt)(GSV* gsv, char* text, const char* ext, int16_t force);
    // A plain file of its own for a file stream: created empty, or kept
    // for appending with *size its length.
    int16_t     (*streamOpen)(GSV* gsv, const char* name, int16_t append, uint32_t* out,
                              int32_t* size);
    int32_t     (*streamWrite)(GSV* gsv, uint32_t h, int32_t offset, int32_t length,
                               const void* bytes);
    int16_t     (*streamFlush)(GSV* gsv, uint32_t h);
    // commit 0 on a failed open: nothing written worth committing.
    int16_t     (*streamClose)(GSV* gsv, uint32_t h, int16_t commit);
    // Gives up n real file handles (n > 0) or takes them back (n < 0).
    int16_t     (*reserve)(GSV* gsv, int n);
};

void FOPS_register(const KernelFileOps* ops);
const KernelFileOps* FOPS_table(void);

char*       FOPS_native(GSV* gsv, const char* text, char* out);
char*       FOPS_canonical(GSV* gsv, const char* text, char* out);
char*       FOPS_nameDup(GSV* gsv, const char* text);
int16_t     FOPS_findData(GSV* gsv, const char* name, char* out);
int16_t     FOPS_exist(GSV* gsv, const char* name);
const char* FOPS_installDir(GSV* gsv);
const char* FOPS_progName(GSV* gsv);
int16_t     FOPS_unlink(GSV* gsv, const char* path, int16_t missingIsError);
const char* FOPS_extension(GSV* gsv, const char* text);
char*       FOPS_setExt(GSV* gsv, char* text, const char* ext, int16_t force);
int16_t     FOPS_streamOpen(GSV* gsv, const char* name, int16_t append, uint32_t* out,
                            int32_t* size);
int32_t     FOPS_streamWrite(GSV* gsv, uint32_t h, int32_t offset, int32_t length,
                             const void* bytes);
int16_t     FOPS_streamFlush(GSV* gsv, uint32_t h);
int16_t     FOPS_streamClose(GSV* gsv, uint32_t h, int16_t commit);
int16_t     FOPS_reserve(GSV* gsv, int n);

}
