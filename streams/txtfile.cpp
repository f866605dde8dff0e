// Text-file reader over a line-mode "File" source.
#include "streams/txtfile.h"

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "streams/tsrc.h"


int16_t TXTFILE_open(GSV* gsv, TxtFile** out, const char* name)
{
    return TXTFILE_openAt(gsv, out, name, 0);
}


int16_t TXTFILE_openAt(GSV* gsv, TxtFile** out, const char* name, int32_t start)
{
    *out = NULL;
    TxtFile* r = (TxtFile*)HEAP_alloc(gsv, gsv->heap0, sizeof(TxtFile), HEAP_COLOUR_ANY);
    if (!r)
        return TS_FAIL;
    r->task = gsv;
    // A NULL name is caught before the source is made and shares its failure path: the record is
    // freed and *out stays NULL.
    if (!name || TSU_fileNew(gsv, &r->source, name, TSU_FILE_LINES, start,
                             (int32_t)TSU_WHOLE) != TS_OK) {
        HEAP_free(gsv, gsv->heap0, r);
        return TS_FAIL;
    }
    *out = r;
    return TS_OK;
}


int16_t TXTFILE_getline(TxtFile* r, const char** text, int32_t* length)
{
    *text = NULL;
    if (length)
        *length = 0;
    // The text handed out last lies in this token, so it ends here; clearing the field keeps a
    // later call from releasing the token twice.
    TstrTokenRelease(r->line);
    r->line = NULL;
    TstrToken* t;
    while (TstrRead(r->source, &t) == TS_OK && t) {
        if (t->type == TSTR_TOK_LINE) {
            r->line = t;
            *text = t->text;
            if (length)
                *length = t->length;
            return TS_OK;
        }
        // Tokens of other types are dropped, and the loop reads on to the next line.
        TstrTokenRelease(t);
    }
    return TS_END;
}


int32_t TXTFILE_pos(TxtFile* r, int32_t n)
{
    return TSU_filePos(r->source, n);
}


void TXTFILE_close(TxtFile* r)
{
    if (!r)
        return;
    GSV* gsv = r->task;
    // The line goes back while its source is still open; the record holding both pointers goes
    // last.
    TstrTokenRelease(r->line);
    TstrClose(r->source);
    HEAP_free(gsv, gsv->heap0, r);
}
