// The service table for separately built drivers. Each entry is a thin
// call of the library function it is named after; the main-heap entries
// give their blocks the colour 0x8000.
#include "files/utlf.h"

#include "files/futil.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"

extern "C" {

// Static, like its neighbours, so a driver reaches it only through its slot in kUtlFuncTable. The
// handle it answers is what the close, read, write, seek, commit and size entries take.
static VctHandle UTLF_open(GSV* gsv, const char* name, int16_t mode)
{
    return IO_open(gsv, name, mode);
}


static int16_t UTLF_close(GSV* gsv, VctHandle h)
{
    return IO_close(gsv, h);
}


// Has no offset parameter, unlike UIO_read: a driver that needs another position calls the seek
// entry first.
static int32_t UTLF_read(GSV* gsv, VctHandle h, void* buffer, int32_t length)
{
    return IO_read(gsv, h, buffer, length);
}


static int32_t UTLF_write(GSV* gsv, VctHandle h, const void* buffer, int32_t length)
{
    return IO_write(gsv, h, buffer, length);
}


static int32_t UTLF_seek(GSV* gsv, VctHandle h, int32_t offset, int32_t whence)
{
    return IO_seek(gsv, h, offset, whence);
}


static int16_t UTLF_commit(GSV* gsv, VctHandle h)
{
    return IO_commit(gsv, h);
}


static int16_t UTLF_unlink(GSV* gsv, const char* path, int16_t missingIsError)
{
    return IO_unlink(gsv, path, missingIsError);
}


static const char* UTLF_tmpdir(GSV* gsv)
{
    return IO_tmpdir(gsv);
}


static int16_t UTLF_exist(GSV* gsv, const char* name)
{
    return IO_exist(gsv, name);
}


static int16_t UTLF_rename(GSV* gsv, const char* from, const char* to)
{
    return IO_rename(gsv, from, to);
}


static int32_t UTLF_size(GSV* gsv, VctHandle h)
{
    return IO_size(gsv, h);
}


// Draws on gsv->heap0, the same heap that UTLF_realloc and UTLF_free pass on, so a block from here
// belongs with those two and not with UTLF_heapFree on another heap.
static void* UTLF_alloc(GSV* gsv, uint32_t size)
{
    return HEAP_alloc(gsv, gsv->heap0, size, UTLF_COLOUR);
}


static void* UTLF_realloc(GSV* gsv, void* block, uint32_t size)
{
    return HEAP_realloc(gsv, gsv->heap0, block, size, UTLF_COLOUR);
}


static int16_t UTLF_free(GSV* gsv, void* block)
{
    return HEAP_free(gsv, gsv->heap0, block);
}


static char* UTLF_strdup(GSV* gsv, const char* text)
{
    return HEAP_strdup(gsv, gsv->heap0, text, UTLF_COLOUR);
}


static HEAP* UTLF_heapCreate(GSV* gsv, int32_t initialKB, int32_t incrementKB, const char* name)
{
    return HEAP_create(gsv, initialKB, incrementKB, name);
}


static int16_t UTLF_heapDestroy(GSV* gsv, HEAP* heap)
{
    return HEAP_destroy(gsv, heap);
}


// Here the driver names both heap and colour; the same heap must come back with the block in
// UTLF_heapRealloc and UTLF_heapFree.
static void* UTLF_heapAlloc(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour)
{
    return HEAP_alloc(gsv, heap, size, colour);
}


static void* UTLF_heapRealloc(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour)
{
    return HEAP_realloc(gsv, heap, block, size, colour);
}


static int16_t UTLF_heapFree(GSV* gsv, HEAP* heap, void* block)
{
    return HEAP_free(gsv, heap, block);
}


// Forwards to the list-taking variant, because a C function cannot hand its own "..." on to
// another call.
static int16_t UTLF_msgPost(GSV* gsv, int16_t cls, int16_t number, const StrArgList* args)
{
    return MSG_vpost(gsv, cls, number, args);
}


// Despite the slot's name the output is bounded: size goes on to STR_vsnprintf with the buffer.
static int32_t UTLF_sprintf(GSV* gsv, char* buffer, int32_t size, const char* format,
                            const StrArgList* args)
{
    return STR_vsnprintf(gsv, buffer, size, format, args);
}


static int16_t UTLF_dlopen(GSV* gsv, const char* file, const DrvrSymbol* symbols, void** out,
                           void* base)
{
    return DRVR_dlopen(gsv, file, symbols, out, base);
}


static int16_t UTLF_dlclose(GSV* gsv, void* module)
{
    return DRVR_dlclose(gsv, module);
}


static int16_t UTLF_dlsym(GSV* gsv, void* module, const char* name, void** out, uint8_t report)
{
    return DRVR_dlsym(gsv, module, name, out, report);
}


// Holds slot 25 so that argParse stays at slot 27, byte 108 with 4-byte pointers; removing it
// would shift the later entries under drivers already built.
static int32_t UTLF_reserved1(void)
{
    return 0;
}


static int32_t UTLF_reserved2(void)
{
    return 0;
}


static int16_t UTLF_argParse(GSV* gsv, int32_t* argc, char*** argv, int32_t n,
                             const ArgOption* table, ArgResult* results)
{
    return ARG_parse(gsv, argc, argv, n, table, results);
}


// Filled by position, so the order must follow the fields of UtlFuncTable. The compiler catches
// only type mismatches: close and commit share a signature, and swapping them would still build
// and pass the TS_OFFSET checks, which look at the struct and not at these values.
static const UtlFuncTable kUtlFuncTable = {
    UTLF_open,      UTLF_close,       UTLF_read,      UTLF_write,        UTLF_seek,
    UTLF_commit,    UTLF_unlink,      UTLF_tmpdir,    UTLF_exist,        UTLF_rename,
    UTLF_size,      UTLF_alloc,       UTLF_realloc,   UTLF_free,         UTLF_strdup,
    UTLF_heapCreate, UTLF_heapDestroy, UTLF_heapAlloc, UTLF_heapRealloc, UTLF_heapFree,
    UTLF_msgPost,   UTLF_sprintf,     UTLF_dlopen,    UTLF_dlclose,      UTLF_dlsym,
    UTLF_reserved1, UTLF_reserved2,   UTLF_argParse,
};


// Needs no GSV and allocates nothing; the caller gets the address of a shared constant and must
// not free it.
const UtlFuncTable* UTLF_table(void)
{
    return &kUtlFuncTable;
}

}  // extern "C"
