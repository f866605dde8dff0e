// What the stemmers share: the suffix-rule row of the English and Swedish
// tables, the walk over such a table, and the text operations every
// stemmer does under the locale in force.
#pragma once

#include "kernel/base.h"

struct CharSet;
struct Locale;

// One row of an English or Swedish table. A row with suffix length 0 ends
// a group; next equal to the table's row count stops the walk.
struct StemRule {
    const char* suffix;
    const char* replacement;
    int16_t     next;
    int16_t     minLength;      // the word's length before the rule, at least
    int16_t     suffixLength;
    int16_t     lengthChange;   // suffix length minus replacement length
};

constexpr int16_t STEM_textLength(const char* s)
{
    int16_t n = 0;
    while (s[n])
        n++;
    return n;
}

constexpr StemRule STEM_rule(const char* suffix, int16_t minLength, int16_t next,
                             const char* replacement = "")
{
    return {suffix, replacement, next, minLength, STEM_textLength(suffix),
            int16_t(STEM_textLength(suffix) - STEM_textLength(replacement))};
}

constexpr StemRule STEM_groupEnd = {"", "", 0, 0, 0, 0};

// The word being stemmed: its upper-case copy in the caller's buffer.
struct StemWord {
    Locale*  loc;       // does the character work
    CharSet* cs;        // compares and copies the text
    char*    text;
    int32_t  length;
    int32_t  room;      // the buffer's size, NUL included
};

bool    STEM_begin(StemWord* w, Locale* loc, char* out, const char* word, int32_t n);
bool    STEM_endsWith(const StemWord* w, const char* suffix, int32_t suffixLength);
bool    STEM_replaceEnd(StemWord* w, int32_t suffixLength, const char* replacement,
                        int32_t lengthChange);
void    STEM_cutEnd(StemWord* w, int32_t count);
int32_t STEM_byRules(Locale* loc, char* out, const char* word, int32_t n,
                     const StemRule* rows, int16_t count);
Locale* STEM_workLocale(Locale* loc);
Locale* STEM_contextLocale(GSV* gsv);
