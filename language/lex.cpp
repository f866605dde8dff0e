// Lexers.
// provisional: no lexer matches anything yet: every match is the end of
// the input. A lexer is a bare record of its kind until the lexers land.
#include "language/lex.h"

#include "kernel/gsv.h"
#include "kernel/heap.h"

struct Lexer {
    uint8_t flags;     // 0x80 hand-written
};


int16_t LEX_match(GSV* gsv, Lexer* lexer, char** text, LexInputFn input, void* arg)
{
    (void)gsv;
    (void)lexer;
    (void)input;
    (void)arg;
    *text = nullptr;
    return TS_END;
}


Lexer* LEX_new(GSV* gsv)
{
    return static_cast<Lexer*>(HEAP_alloc(gsv, gsv->heap0, sizeof(Lexer), HEAP_COLOUR_PLAIN));
}


int16_t LEX_hwReset(GSV*, Lexer* lexer)
{
    lexer->flags = 0x80;
    return TS_OK;
}


int16_t LEX_reset(GSV*, Lexer* lexer)
{
    return lexer != nullptr ? TS_OK : TS_FAIL;
}


int16_t LEX_copy(GSV* gsv, Lexer** copy, Lexer* lexer)
{
    *copy = nullptr;
    if (lexer == nullptr)
        return TS_FAIL;
    Lexer* l = LEX_new(gsv);
    if (l == nullptr)
        return TS_FAIL;
    *l = *lexer;
    *copy = l;
    return TS_OK;
}


int16_t LEX_free(GSV* gsv, Lexer* lexer)
{
    if (lexer == nullptr)
        return TS_FAIL;
    return HEAP_free(gsv, gsv->heap0, lexer);
}
