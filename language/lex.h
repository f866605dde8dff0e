// Lexers: a stream of characters cut into tokens.
// provisional: the matching call and the life-cycle calls the tokenizers
// make, until the lexers land.
#pragma once

#include "kernel/base.h"

struct Lexer;

// The next character code (0 to 255), -1 at the end, or another value
// that the match hands back as its result.
typedef int32_t (*LexInputFn)(GSV* gsv, void* arg);

// The token value of the next match, with its text in the lexer.
int16_t LEX_match(GSV* gsv, Lexer* lexer, char** text, LexInputFn input, void* arg);

// A zeroed lexer from the context's main heap, NULL when memory is short.
Lexer*  LEX_new(GSV* gsv);
// Makes it a hand-written lexer; 0.
int16_t LEX_hwReset(GSV* gsv, Lexer* lexer);
// Ready for a new text; 0.
int16_t LEX_reset(GSV* gsv, Lexer* lexer);
// A lexer of its own for another user; 0 or -2.
int16_t LEX_copy(GSV* gsv, Lexer** copy, Lexer* lexer);
int16_t LEX_free(GSV* gsv, Lexer* lexer);
