// The "File" source: a file (or a stretch of it, or standard input) as
// CHUNK blocks of up to 64 KB, as LINE tokens, or as one FILEREF token
// that names it for filters which take the document by file name.
//
// Lines end at LF, CR LF or a lone CR. A CR that is the last byte of a
// block is held back until the next block is read, so a CR LF split by
// the block boundary is still one line end, whatever the block size.
#include "streams/tsrc.h"

#include <cstring>

#include "files/fname.h"
#include "files/futil.h"
#include "files/vdev.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"


namespace {

const int32_t kColour = HEAP_COLOUR_ANY;

// A plain-file channel (device 2) over descriptor 0.
const VctHandle kStdinChannel = 2u << 24;
const int32_t kUsePlain = 3;        // VCT_openKind: a plain file
const int32_t kSeekStart = 0;

enum : uint8_t {
    CR = 13,
    LF = 10,
};

struct TsuFile {
    Tstr      base;
    char*     name;        // a copy, or NULL
    VctHandle channel;     // 0: none
    int16_t   flags;
    uint16_t  ended;
    int16_t   pending;     // CR held across a block boundary, else 0
    uint32_t  length;      // to read; TSU_WHOLE: to the end of the file
    uint32_t  done;        // bytes read so far
    int32_t   start;
    int32_t   handedOut;   // bytes of the blocks before the current one
    int32_t   filePos;     // position of the next read
    char*     block;       // up to blockMax bytes and a NUL
    int32_t   blockMax;
    int32_t   blockBytes;
    int32_t   readIndex;
    char*     line;
    int32_t   lineCap;
    int32_t   lineLength;
};


TsuFile* fileOf(Tstr* s)
{
    return s && s->Close == TSU_fileClose ? (TsuFile*)s : NULL;
}


void freeBuffers(TsuFile* f)
{
    GSV* gsv = f->base.task;
    HEAP_free_huge(gsv, gsv->heap0, f->block);
    HEAP_free_huge(gsv, gsv->heap0, f->line);
    f->block = NULL;
    f->line = NULL;
    f->lineCap = 0;
    f->blockBytes = 0;
    f->readIndex = 0;
}


TstrToken* newToken(Tstr* s, int16_t type)
{
    GSV* gsv = s->task;
    TstrToken* t = (TstrToken*)HEAP_alloc(gsv, gsv->heap0, sizeof(TstrToken), kColour);
    if (t) {
        t->owner = s;
        t->type = type;
    }
    return t;
}


// Room for one more byte and the NUL; false when the buffer cannot grow.
bool lineRoom(TsuFile* f)
{
    if (f->line && f->lineLength + 2 < f->lineCap)
        return true;
    GSV* gsv = f->base.task;
    int32_t cap = f->lineCap + (int32_t)TSU_LINE_STEP;
    char* grown = (char*)HEAP_realloc_huge(gsv, gsv->heap0, f->line, (uint32_t)cap,
                                           kColour | HEAP_NO_ZERO);
    if (!grown)
        return false;
    f->line = grown;
    f->lineCap = cap;
    return true;
}


// The next byte of the current block, or -1 when it is used up.
int32_t nextByte(TsuFile* f)
{
    if (!f->block || f->readIndex >= f->blockBytes)
        return -1;
    return (unsigned char)f->block[f->readIndex++];
}


// After a CR: a LF right behind it belongs to the same line end.
void swallowLf(TsuFile* f)
{
    if (f->block && f->readIndex < f->blockBytes && f->block[f->readIndex] == LF)
        f->readIndex++;
}


int16_t lineToken(TsuFile* f, TstrToken** out)
{
    if (!f->line && !lineRoom(f)) {
        MSG_post(f->base.task, MSG_CLASS_ERROR, MSG_TSU_NO_MEMORY);
        f->ended = 1;
        return TS_END;
    }
    TstrToken* t = newToken(&f->base, TSTR_TOK_LINE);
    if (!t)
        return TS_FAIL;
    f->line[f->lineLength] = 0;
    t->text = f->line;
    t->length = f->lineLength;
    f->line = NULL;
    f->lineCap = 0;
    *out = t;
    return TS_OK;
}

}  // namespace


int16_t TSU_fileNew(GSV* gsv, Tstr** out, const char* name, int16_t flags, int32_t start,
                    int32_t length)
{
    *out = NULL;
    VctHandle channel = 0;
    if (length != 0 && name) {
        if (VDEV_reserve(gsv, 1) == TS_OK)
            flags |= TSU_FILE_HANDLE;
        if (!(flags & TSU_FILE_HANDLE)
            || VCT_openKind(gsv, kUsePlain, 0, &channel, name, VCT_ACCESS_READ, 0, NULL)
                   != TS_OK) {
            if (flags & TSU_FILE_HANDLE)
                VDEV_reserve(gsv, -1);
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_TSU_OPEN, name);
            return MSG_TSU_OPEN;
        }
        flags |= TSU_FILE_CLOSE;
    } else if (length != 0) {
        channel = kStdinChannel;
    }
    if (TSU_fileNewHandle(gsv, out, channel, flags, start, length, name) == TS_OK)
        return TS_OK;
    if (flags & TSU_FILE_CLOSE)
        VCT_close(gsv, channel, 0);
    if (flags & TSU_FILE_HANDLE)
        VDEV_reserve(gsv, -1);
    return TS_FAIL;
}


int16_t TSU_fileNewHandle(GSV* gsv, Tstr** out, VctHandle channel, int16_t flags,
                          int32_t start, int32_t length, const char* name)
{
    *out = NULL;
    Tstr* s = NULL;
    if (TstrCreate(gsv, &s, 0, (int16_t)sizeof(TsuFile), TSU_FILE_NAME) != TS_OK)
        return TS_FAIL;
    TsuFile* f = (TsuFile*)s;
    if (name && !(f->name = HEAP_strdup(gsv, gsv->heap0, name, kColour))) {
        TstrCloseDefault(s);
        return TS_FAIL;
    }
    s->Close = TSU_fileClose;
    s->Service = TSU_fileService;
    s->TokenFree = TSU_fileTokenFree;
    switch (flags & TSU_FILE_MODE) {
    case TSU_FILE_BLOCKS: s->Read = TSU_fileReadBlock; break;
    case TSU_FILE_LINES:  s->Read = TSU_fileReadLine; break;
    case TSU_FILE_REF:    s->Read = TSU_fileReadRef; break;
    default:              s->Read = TstrReadDefault; break;  // no queue: it fails
    }
    f->channel = channel;
    f->flags = flags;
    f->length = (uint32_t)length;
    f->start = start;
    f->filePos = start;
    f->blockMax = (int32_t)TSU_FILE_BLOCK;
    *out = s;
    return TS_OK;
}


int16_t TSU_fileBlockSize(Tstr* s, int32_t bytes)
{
    TsuFile* f = fileOf(s);
    if (!f || bytes < 1 || bytes > (int32_t)TSU_FILE_BLOCK)
        return TS_FAIL;
    f->blockMax = bytes;
    return TS_OK;
}


int16_t TSU_fileService(Tstr* s, TstrRequest* request)
{
    TsuFile* f = (TsuFile*)s;
    if (f->channel)
        VCT_seek(s->task, f->channel, f->start, kSeekStart);
    f->done = 0;
    f->filePos = f->start;
    f->handedOut = 0;
    f->ended = 0;
    f->pending = 0;
    f->lineLength = 0;
    freeBuffers(f);
    return TstrServiceDefault(s, request);
}


int32_t TSU_filePos(Tstr* s, int32_t n)
{
    TsuFile* f = fileOf(s);
    if (!f)
        return -1;
    return f->start + f->handedOut + f->readIndex - n - (f->pending ? 1 : 0);
}


int32_t TSU_fileFillBlock(Tstr* s)
{
    TsuFile* f = (TsuFile*)s;
    GSV* gsv = s->task;
    if (f->done >= f->length || f->ended || !f->channel) {
        f->ended = 1;
        return TS_END;
    }
    f->handedOut += f->blockBytes;
    HEAP_free_huge(gsv, gsv->heap0, f->block);
    f->blockBytes = 0;
    f->readIndex = 0;
    f->block = (char*)HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)f->blockMax + 1,
                                      kColour | HEAP_NO_ZERO);
    if (!f->block) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_TSU_NO_MEMORY);
        f->ended = 1;
        return TS_END;
    }
    uint32_t want = f->length - f->done;
    if (want > (uint32_t)f->blockMax)
        want = (uint32_t)f->blockMax;
    // Standard input may be a pipe, which cannot seek: it is read where it stands.
    int32_t at = f->channel == kStdinChannel ? -1 : f->filePos;
    int32_t got = VCT_read(gsv, f->channel, at, (int32_t)want, f->block);
    if (got <= 0) {
        HEAP_free_huge(gsv, gsv->heap0, f->block);
        f->block = NULL;
        f->ended = 1;
        // A read that failed is no end of the file: a copy must not
        // take what came before it for the whole.
        return got < 0 ? (int32_t)TS_FAIL : (int32_t)TS_END;
    }
    f->done += (uint32_t)got;
    f->filePos += got;
    f->block[got] = 0;
    f->blockBytes = got;
    return got;
}


// The block goes out inside the token: the source keeps no pointer to it.
int16_t TSU_fileReadBlock(Tstr* s, TstrToken** out)
{
    *out = NULL;
    TsuFile* f = (TsuFile*)s;
    int32_t n = TSU_fileFillBlock(s);
    if (n < 0)
        return (int16_t)n;
    TstrToken* t = newToken(s, TSTR_TOK_CHUNK);
    if (!t)
        return TS_FAIL;
    t->text = f->block;
    t->length = n;
    t->word[0] = (uintptr_t)n;
    t->word[1] = (uintptr_t)f->block;
    f->block = NULL;
    f->handedOut += n;
    f->blockBytes = 0;
    *out = t;
    return TS_OK;
}


int16_t TSU_fileReadLine(Tstr* s, TstrToken** out)
{
    *out = NULL;
    TsuFile* f = (TsuFile*)s;
    f->lineLength = 0;
    // Ended by a failure, the source hands out nothing more of its block.
    if (f->ended)
        return TS_END;
    for (;;) {
        int32_t c;
        if (f->pending) {
            // A held CR: the new block may begin with its LF.
            f->pending = 0;
            swallowLf(f);
            return lineToken(f, out);
        }
        c = nextByte(f);
        if (c < 0) {
            int32_t filled = TSU_fileFillBlock(s);
            if (filled == TS_FAIL)
                return TS_FAIL;
            if (filled < 0) {
                if (f->lineLength == 0)
                    return TS_END;
                return lineToken(f, out);
            }
            continue;
        }
        if (c == LF)
            return lineToken(f, out);
        if (c == CR) {
            if (f->readIndex < f->blockBytes) {
                swallowLf(f);
                return lineToken(f, out);
            }
            int32_t filled = TSU_fileFillBlock(s);
            if (filled == TS_FAIL)
                return TS_FAIL;
            if (filled < 0)
                return lineToken(f, out);
            f->pending = CR;
            continue;
        }
        if (!lineRoom(f)) {
            MSG_post(s->task, MSG_CLASS_ERROR, MSG_TSU_NO_MEMORY);
            f->ended = 1;
            if (f->lineLength == 0)
                return TS_END;
            return lineToken(f, out);
        }
        f->line[f->lineLength++] = (char)c;
    }
}


int16_t TSU_fileReadRef(Tstr* s, TstrToken** out)
{
    *out = NULL;
    TsuFile* f = (TsuFile*)s;
    GSV* gsv = s->task;
    if (f->ended || !f->name)
        return TS_END;
    f->ended = 1;
    char path[256];
    if (!FNAME_native(gsv, f->name, path) || path[0] == 0)
        return TS_END;
    TstrToken* t = newToken(s, TSTR_TOK_FILEREF);
    char* copy = t ? HEAP_strdup(gsv, gsv->heap0, path, kColour) : NULL;
    if (!copy) {
        HEAP_free(gsv, gsv->heap0, t);
        return TS_FAIL;
    }
    t->word[0] = (uintptr_t)copy;
    t->word[1] = (uintptr_t)(uint32_t)f->filePos;
    t->word[2] = (uintptr_t)f->length;
    t->word[3] = 1;
    *out = t;
    return TS_OK;
}


int16_t TSU_fileTokenFree(Tstr* s, TstrToken* token)
{
    if (!token || token->owner != s)
        return TS_OK;
    GSV* gsv = s->task;
    switch (token->type) {
    case TSTR_TOK_LINE:
    case TSTR_TOK_CHUNK:
        HEAP_free_huge(gsv, gsv->heap0, token->text);
        break;
    case TSTR_TOK_FILEREF:
        HEAP_free(gsv, gsv->heap0, (void*)token->word[0]);
        break;
    default:
        return TS_OK;
    }
    HEAP_free(gsv, gsv->heap0, token);
    return TS_OK;
}


int16_t TSU_fileClose(Tstr* s)
{
    TsuFile* f = (TsuFile*)s;
    GSV* gsv = s->task;
    if (f->flags & TSU_FILE_HANDLE)
        VDEV_reserve(gsv, -1);
    if (f->flags & TSU_FILE_CLOSE)
        VCT_close(gsv, f->channel, 0);
    freeBuffers(f);
    if (f->name) {
        if (f->flags & TSU_FILE_DELETE)
            IO_unlink(gsv, f->name, 0);
        HEAP_free(gsv, gsv->heap0, f->name);
    }
    return TstrCloseDefault(s);
}
