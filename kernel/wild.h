// Wildcard patterns: shell-style patterns over file names, words and
// query values.
//
//   *            any run of characters, the empty run included
//   ? !          one character
//   [a-z^...]    one character of a class ('^' first negates, '-' first
//                is a member, '\' escapes)
//   {ab,cd}      one of literal alternatives (escapes allowed)
//   \c           c itself
//
// Patterns and texts are walked a character at a time under the CharSet
// of the context's locale; case-blind comparison upper-cases both sides.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int32_t {
    WILD_ALT_MAX = 254,         // bytes of one brace alternative
};

// 1 when no character of the pattern is one of "{[?!*", 0 when one is,
// -2 when the pattern is malformed. With dashCheck a '-' outside a class,
// with commaCheck a ',' outside a brace group is malformed.
int16_t WILD_isLiteral(GSV* gsv, const char* pattern, int16_t dashCheck, int16_t commaCheck);

// Appends the pattern's literal prefix (escapes removed) to out, a text
// in a buffer of size bytes: 1 when the rest of the pattern is exactly
// one '*', else 0; -2 (out as it was) when the prefix does not fit.
int16_t WILD_prefix(GSV* gsv, const char* pattern, char* out, int32_t size);

// 1 match, 0 no match, -2 when the work cannot be done (no text cursor,
// no memory for the star table). At most maxChars characters of the
// text take part; a NULL pattern matches everything, a NULL text
// nothing.
int16_t WILD_match(GSV* gsv, const char* pattern, const char* text, int32_t maxChars,
                   int16_t caseBlind);

}  // extern "C"
