/*
** The German stemmer: a prefix step for words ending in T or EN, a
** suffix step over letter groups, and an umlaut step that folds the
** vowel of the stem (HÄUSER gives HAUS).
**
** Rows keep their replacement text, so a prefix row that keeps its
** prefix replaces it by itself and the two cutting rows (GE, ZU) by
** nothing. The sharp s and the umlauts written with an E lengthen the
** word; a rewrite that would not fit the caller's buffer is not made and
** the character stays as it is.
*/
#include "kernel/stem.h"
#include "kernel/stem_rules.h"

#include <cstring>

#include "kernel/charset.h"

namespace {

// Code page 850 bytes.
constexpr uint8_t kAUml  = 0x8E;
constexpr uint8_t kOUml  = 0x99;
constexpr uint8_t kUUml  = 0x9A;
constexpr uint8_t kSharp = 0xE1;

struct GermanRule {
    const char* text;
    const char* replacement;
    int16_t     next;
    int16_t     minLength;
    int16_t     textLength;
    int16_t     lengthChange;
    int16_t     once;           // only while nothing has been removed yet
};

constexpr int16_t kPrefixStop = -1;
constexpr int16_t kAgain      = 0;    // go on with the group of the new last letter
constexpr int16_t kStop       = 44;

constexpr GermanRule rule(const char* text, int16_t minLength, int16_t next,
                          const char* replacement = "", int16_t once = 0)
{
    return {text, replacement, next, minLength, STEM_textLength(text),
            int16_t(STEM_textLength(text) - STEM_textLength(replacement)), once};
}

// A prefix kept: the walk steps past it and tries GE and ZU after it.
constexpr GermanRule kept(const char* prefix, int16_t minLength)
{
    return rule(prefix, minLength, 20, prefix);
}

constexpr GermanRule once(const char* suffix, int16_t minLength, int16_t next)
{
    return rule(suffix, minLength, next, "", 1);
}

constexpr GermanRule kPrefixEnd = {"", "", kPrefixStop, 0, 0, 0, 0};
constexpr GermanRule kGroupEnd  = {"", "", kStop, 0, 0, 0, 0};

constexpr GermanRule kPrefixes[] = {
    /*  0 */ kept("AB", 7),
    /*  1 */ kept("AN", 7),
    /*  2 */ kept("AUF", 8),
    /*  3 */ kept("AUS", 8),
    /*  4 */ kPrefixEnd,
    /*  5 */ kept("BEI", 7),
    /*  6 */ kPrefixEnd,
    /*  7 */ kept("DABEI", 9),
    /*  8 */ kept("DAHIN", 9),
    /*  9 */ kept("DAVON", 9),
    /* 10 */ kept("DAZU", 8),
    /* 11 */ kept("DA", 6),
    /* 12 */ kept("DURCH", 9),
    /* 13 */ kPrefixEnd,
    /* 14 */ kept("EIN", 8),
    /* 15 */ kPrefixEnd,
    /* 16 */ kept("MIT", 8),
    /* 17 */ kPrefixEnd,
    /* 18 */ kept("UM", 7),
    /* 19 */ kPrefixEnd,
    /* 20 */ rule("GE", 5, kPrefixStop),
    /* 21 */ rule("ZU", 5, kPrefixStop),
    /* 22 */ kPrefixEnd,
};
constexpr int16_t kPrefixCount = sizeof kPrefixes / sizeof kPrefixes[0];
static_assert(kPrefixCount == 23);

constexpr GermanRule kSuffixes[] = {
    /*  0 */ rule("END", 7, kAgain),
    /*  1 */ rule("ERND", 8, kAgain),
    /*  2 */ kGroupEnd,
    /*  3 */ once("IE", 6, kStop),
    /*  4 */ once("E", 4, kAgain),
    /*  5 */ kGroupEnd,
    /*  6 */ rule("UNG", 6, kAgain),
    /*  7 */ rule("IG", 5, kStop),
    /*  8 */ kGroupEnd,
    /*  9 */ rule("LICH", 7, kStop),
    /* 10 */ rule("ISCH", 7, kStop),
    /* 11 */ kGroupEnd,
    /* 12 */ rule("IK", 5, kStop),
    /* 13 */ kGroupEnd,
    /* 14 */ rule("EM", 6, kAgain),
    /* 15 */ kGroupEnd,
    /* 16 */ rule("TINNEN", 10, kStop, "T"),
    /* 17 */ rule("ERINNEN", 12, kStop),
    /* 18 */ rule("EN", 6, kAgain),
    /* 19 */ rule("ERN", 7, kAgain),
    /* 20 */ rule("ERIN", 9, kStop),
    /* 21 */ rule("TIN", 7, kStop, "T"),
    /* 22 */ rule("ITION", 9, kAgain),
    /* 23 */ rule("ATION", 9, kAgain),
    /* 24 */ kGroupEnd,
    /* 25 */ rule("IER", 6, kAgain),
    /* 26 */ rule("ER", 6, kAgain),
    /* 27 */ kGroupEnd,
    /* 28 */ rule("SS", 4, kStop, "SS"),
    /* 29 */ once("ES", 5, kAgain),
    /* 30 */ once("S", 5, kAgain),
    /* 31 */ kGroupEnd,
    /* 32 */ rule("TET", 6, kAgain, "T"),
    /* 33 */ rule("DET", 6, kAgain, "D"),
    /* 34 */ rule("IERT", 8, kAgain),
    /* 35 */ rule("ERT", 7, kAgain),
    /* 36 */ rule("IGT", 7, kStop),
    /* 37 */ rule("IGST", 7, kStop),
    /* 38 */ rule("HEIT", 7, kStop),
    /* 39 */ rule("KEIT", 7, kAgain),
    /* 40 */ kGroupEnd,
    /* 41 */ rule("ISMU", 7, kStop),
    /* 42 */ kGroupEnd,
    /* 43 */ rule("IZ", 5, kStop),
    /* 44 */ kGroupEnd,
};
constexpr int16_t kSuffixCount = sizeof kSuffixes / sizeof kSuffixes[0];
static_assert(kSuffixCount == kStop + 1);

// First row for a letter, -1 for none; letters A to Z.
constexpr int8_t kPrefixStart[26] = {
    0, 5, -1, 7, 14, -1, 20, -1, -1, -1, -1, -1, 16,
    -1, -1, -1, -1, -1, -1, -1, 18, -1, -1, -1, -1, 21,
};
constexpr int8_t kSuffixStart[26] = {
    -1, -1, -1, 0, 3, -1, 6, 9, -1, -1, 12, -1, 14,
    16, -1, -1, -1, 25, 28, 32, 41, -1, -1, -1, -1, 43,
};

int16_t startRow(const int8_t* starts, char c)
{
    return (c >= 'A' && c <= 'Z') ? starts[c - 'A'] : -1;
}


// Replaces count bytes at pos by withLength bytes; false, with nothing
// changed, when the text would outgrow the buffer.
bool splice(StemWord* w, int32_t pos, int32_t count, const char* with, int32_t withLength)
{
    int32_t length = w->length - count + withLength;
    if (length + 1 > w->room)
        return false;
    std::memmove(w->text + pos + withLength, w->text + pos + count,
                 size_t(w->length - pos - count + 1));
    std::memcpy(w->text + pos, with, size_t(withLength));
    w->length = length;
    return true;
}


// From the first letter's row, with the text read from position s: a
// kept prefix moves s past it, GE or ZU behind it is cut out.
void prefixStep(StemWord* w)
{
    int16_t i = startRow(kPrefixStart, w->text[0]);
    int32_t s = 0;
    int32_t r = w->length;
    while (r > 2 && i >= 0 && i < kPrefixCount) {
        const GermanRule* row = &kPrefixes[i];
        if (row->textLength == 0)
            break;
        int32_t keep = row->textLength - row->lengthChange;
        if (r >= row->minLength
            && CS_strneq(w->cs, w->text + s, row->text, row->textLength)
            && splice(w, s, row->textLength, row->replacement, keep)) {
            s += keep;
            r -= row->textLength;
            i = row->next;
        } else {
            i++;
        }
    }
}


void suffixStep(StemWord* w)
{
    if (uint8_t(w->text[w->length - 1]) == kSharp)
        splice(w, w->length - 1, 1, "SS", 2);
    int16_t removed = 0;
    int16_t i = startRow(kSuffixStart, w->text[w->length - 1]);
    while (w->length > 4 && i >= 0 && i < kSuffixCount) {
        const GermanRule* row = &kSuffixes[i];
        if (row->textLength == 0)
            break;
        if (w->length >= row->minLength && !(row->once && removed)
            && STEM_endsWith(w, row->text, row->textLength)
            && STEM_replaceEnd(w, row->textLength, row->replacement, row->lengthChange)) {
            removed++;
            if (row->next == kStop)
                break;
            i = startRow(kSuffixStart, w->text[w->length - 1]);
        } else {
            i++;
        }
    }
}


char plainVowel(char c)
{
    switch (uint8_t(c)) {
    case kAUml: return 'A';
    case kOUml: return 'O';
    case kUUml: return 'U';
    default:    return 0;
    }
}


bool isVowel(char c)
{
    return (c && std::strchr("AEIOU", c)) || plainVowel(c) != 0;
}


bool isAIOU(char c)
{
    return c && std::strchr("AIOU", c);
}


bool isAOU(char c)
{
    return c && std::strchr("AOU", c);
}


void umlautStep(StemWord* w)
{
    for (int32_t p = 0; p < w->length; p++)
        if (uint8_t(w->text[p]) == kSharp) {
            if (!splice(w, p, 1, "SS", 2))
                break;
            p++;
        }

    int32_t u = w->length - 1;
    while (u >= 0 && !isVowel(w->text[u]))
        u--;
    while (u >= 0 && isAIOU(w->text[u]))
        u--;
    if (u <= 0)
        return;

    if (char plain = plainVowel(w->text[u])) {
        w->text[u] = plain;
    } else if (w->text[u] == 'E' && u - 1 >= 1 && isAOU(w->text[u - 1])) {
        splice(w, u, 1, "", 0);
        u--;
    }

    for (int32_t p = 0; p < u; p++)
        if (char plain = plainVowel(w->text[p])) {
            const char written[2] = {plain, 'E'};
            if (!splice(w, p, 1, written, 2))
                break;
            p++;
            u++;
        }
}

}  // namespace


int32_t STEM_german(Locale* loc, char* out, const char* word, int32_t n)
{
    StemWord w;
    if (!STEM_begin(&w, loc, out, word, n))
        return 0;
    if (w.length < 4)
        return w.length;
    if (STEM_endsWith(&w, "T", 1) || STEM_endsWith(&w, "EN", 2))
        prefixStep(&w);
    suffixStep(&w);
    umlautStep(&w);
    return w.length;
}
