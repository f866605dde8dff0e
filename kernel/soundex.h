// Soundex: a word as its upper-cased first character and three digits,
// held in an int32 (character << 12 | digits, one hex digit each) and
// written as text such as "R-163".
#pragma once

#include "kernel/base.h"

struct Locale;

int32_t     LOC_soundexEnglish(Locale* loc, const char* word);
const char* LOC_soundexText(Locale* loc, int32_t code);
int32_t     LOC_soundexCode(GSV* gsv, const char* word);
const char* LOC_soundexCodeText(GSV* gsv, int32_t code);
