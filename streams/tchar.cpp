// Character reader over text tokens.
#include "streams/tchar.h"

#include <cstring>


// Clears the reader without releasing tokens, so one that still has a current or held token must
// go through TstrCharFree first.
TstrCharReader* TstrCharInit(TstrCharReader* r, Tstr* stream)
{
    std::memset(r, 0, sizeof *r);
    r->stream = stream;
    return r;
}


namespace {

// Makes a text token current; false when the token was not one.
bool takeText(TstrCharReader* r, TstrToken* t)
{
    if (t->type == TSTR_TOK_LINE) {
        r->data = t->text;
        r->length = t->length;
    } else if (t->type == TSTR_TOK_CHUNK) {
        r->data = (const char*)t->word[1];
        r->length = (int32_t)t->word[0];
        // An empty chunk counts as taken but leaves no current token, so TstrCharGet reads on; its
        // chunk path fetches a byte before it checks the length.
        if (r->length <= 0) {
            TstrTokenRelease(t);
            return true;
        }
    } else {
        // While this token stays held, each further get answers TSTR_CHAR_OTHER without reading
        // the stream.
        r->held = t;
        return false;
    }
    r->current = t;
    r->index = 0;
    return true;
}


void dropCurrent(TstrCharReader* r)
{
    TstrTokenRelease(r->current);
    r->current = NULL;
    r->data = NULL;
    r->length = 0;
    r->index = 0;
}

}  // namespace


int16_t TstrCharGet(GSV*, TstrCharReader* r)
{
    while (!r->current) {
        if (r->held)
            return TSTR_CHAR_OTHER;
        TstrToken* t;
        int16_t st = TstrRead(r->stream, &t);
        if (st < 0)
            return st;
        if (!t)
            continue;
        if (!takeText(r, t))
            return TSTR_CHAR_OTHER;
    }
    if (r->current->type == TSTR_TOK_LINE) {
        // A NUL ends the line early.
        unsigned char c = r->index < r->length ? (unsigned char)r->data[r->index] : 0;
        // The line's end is delivered as a newline: "ab" gives 'a', 'b', 10, and an empty line
        // just 10.
        if (c == 0) {
            dropCurrent(r);
            return 10;
        }
        r->index++;
        return c;
    }
    unsigned char c = (unsigned char)r->data[r->index++];
    // The byte is already copied, so the chunk can go with its last one; no newline is added.
    if (r->index >= r->length)
        dropCurrent(r);
    return c;
}


void TstrCharFree(TstrCharReader* r)
{
    TstrTokenRelease(r->current);
    TstrTokenRelease(r->held);
    std::memset(r, 0, sizeof *r);
}
