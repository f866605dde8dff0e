// Suffix-rule stemmers for English, German, Swedish and Spanish: the
// "Stemcpy" entries of the built-in locales.
//
// Each takes a word, upper-cases at most n-1 bytes of it into out (n is
// out's size, NUL included) and cuts or rewrites its ending there; the
// result is the stem's length. The rule tables hold code page 850 bytes.
#pragma once

#include "kernel/base.h"

struct Locale;

typedef int32_t (*StemFunc)(Locale* loc, char* out, const char* word, int32_t n);

int32_t STEM_english(Locale* loc, char* out, const char* word, int32_t n);
int32_t STEM_german(Locale* loc, char* out, const char* word, int32_t n);
int32_t STEM_swedish(Locale* loc, char* out, const char* word, int32_t n);
int32_t STEM_spanish(Locale* loc, char* out, const char* word, int32_t n);
