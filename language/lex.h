// Lexers: a stream of characters cut into tokens.
// provisional: the matching call alone, until the lexers land.
#pragma once

#include "kernel/base.h"

struct Lexer;

// The next character code (0 to 255), -1 at the end, or another value
// that the match hands back as its result.
typedef int32_t (*LexInputFn)(GSV* gsv, void* arg);

// The token value of the next match, with its text in the lexer.
int16_t LEX_match(GSV* gsv, Lexer* lexer, char** text, LexInputFn input, void* arg);
