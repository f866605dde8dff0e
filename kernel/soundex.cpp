/*
** Soundex codes and their text.
**
** Characters are taken byte by byte, upper-cased and classed by the
** locale in force. Unlike the classic rule, a vowel, H, W or Y between two
** letters of the same digit lets the second one count again.
*/
#include "kernel/soundex.h"

#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/printf.h"
#include "kernel/stem_rules.h"

namespace {

constexpr int32_t kTextSize = 8;

// Digits of A to Z.
constexpr char kDigits[] = "01230120022455012623010202";
static_assert(sizeof kDigits == 27);

int32_t digitOf(Locale* loc, uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return kDigits[c - 'A'] - '0';
    if (LOC_ctype(loc, c) & LOC_DIGIT)
        return 7;
    return 0;
}


// The text buffer of the context's language registry, rewritten by every
// call.
char* textBuffer(GSV* /*gsv*/)
{
    // provisional: the LocaleRegistry record is not in yet: one buffer for the process
    static char buffer[kTextSize];
    return buffer;
}


int32_t soundex(Locale* loc, const char* word)
{
    if (!word || !word[0])
        return 0;
    uint32_t first = LOC_toupper(loc, uint8_t(word[0]));
    int32_t prev = digitOf(loc, first);
    int32_t digits = 0;
    int32_t count = 0;
    for (const char* p = word + 1; *p && count < 3; p++) {
        int32_t k = digitOf(loc, LOC_toupper(loc, uint8_t(*p)));
        if (k != prev && k != 0) {
            digits |= k << (4 * (2 - count));
            count++;
        }
        prev = k;
    }
    return int32_t(first << 12) + digits;
}


const char* soundexText(GSV* gsv, int32_t code)
{
    char* text = textBuffer(gsv);
    STR_snprintf(gsv, text, kTextSize, "%c-%03.3X", int(code >> 12), unsigned(code & 0xFFF));
    return text;
}

}  // namespace


int32_t LOC_soundexEnglish(Locale* loc, const char* word)
{
    return soundex(STEM_workLocale(loc), word);
}


const char* LOC_soundexText(Locale* loc, int32_t code)
{
    return soundexText(loc ? loc->gsv : nullptr, code);
}


int32_t LOC_soundexCode(GSV* gsv, const char* word)
{
    return soundex(LOC_current(gsv), word);
}


const char* LOC_soundexCodeText(GSV* gsv, int32_t code)
{
    return soundexText(gsv, code);
}
