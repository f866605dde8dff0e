// What the stemmers share: the suffix-rule row of the English and Swedish
// tables and its index, the stemmer made of such a table, and the text
// operations every stemmer does under the locale in force.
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

// Where a walk over a table can skip ahead: a row can only match a word
// that ends in the row's last byte, and a group end stops the walk.
constexpr int16_t STEM_MAX_RULES = 131;

struct StemRuleIndex {
    int16_t first[256];                 // first row ending in that byte, else the count
    int16_t sameAfter[STEM_MAX_RULES];  // next row ending in the same byte, else the count
    int16_t endFrom[STEM_MAX_RULES];    // first group end at or after the row, else the count
};

constexpr StemRuleIndex STEM_index(const StemRule* rows, int16_t count)
{
    StemRuleIndex x{};
    for (int16_t& f : x.first)
        f = count;
    int16_t end = count;
    for (int16_t i = int16_t(count - 1); i >= 0; i--) {
        x.sameAfter[i] = count;
        if (rows[i].suffixLength == 0) {
            end = i;
        } else {
            uint8_t last = uint8_t(rows[i].suffix[rows[i].suffixLength - 1]);
            x.sameAfter[i] = x.first[last];
            x.first[last] = i;
        }
        x.endFrom[i] = end;
    }
    return x;
}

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
                     const StemRule* rows, int16_t count, const StemRuleIndex* index);
Locale* STEM_workLocale(Locale* loc);
