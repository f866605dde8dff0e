// Lexers.
// provisional: no lexer matches anything yet: every match is the end of
// the input.
#include "language/lex.h"


int16_t LEX_match(GSV* gsv, Lexer* lexer, char** text, LexInputFn input, void* arg)
{
    (void)gsv;
    (void)lexer;
    (void)input;
    (void)arg;
    *text = nullptr;
    return TS_END;
}
