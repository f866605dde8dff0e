// The charset recognisers of the built-in locales "german", "french" and
// "spanish": their "CharsetAutoRec" entries.
// provisional: they decide nothing until their reference profiles come
// with the locale-object service.
#pragma once

#include "kernel/base.h"

struct Locale;

extern "C" {

// 0 decided (or answered anyway, the name left NULL), 1 undecided.
int16_t LOC_autorecGerman(Locale* loc, const char* text, int16_t answerAnyway, const char** name);
int16_t LOC_autorecFrench(Locale* loc, const char* text, int16_t answerAnyway, const char** name);
int16_t LOC_autorecSpanish(Locale* loc, const char* text, int16_t answerAnyway, const char** name);

}  // extern "C"
