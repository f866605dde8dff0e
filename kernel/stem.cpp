/*
** What the suffix-rule stemmers share: the upper-case working copy, the
** byte-wise suffix test and replacement, and the walk over an English or
** Swedish rule table.
**
** A replacement that would lengthen the text past the caller's buffer is
** not made: the rule counts as not matching.
*/
#include "kernel/stem_rules.h"

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/task.h"


// The locale in force in a context: the current task's, else its own.
// The locale whose tables do the character work: the one in force in the
// locale's own context, so that a task's locale applies to the entries
// too. Without a context the built-in tables answer.
Locale* STEM_workLocale(Locale* loc)
{
    return loc ? LOC_current(loc->gsv) : nullptr;
}


// Makes the upper-case copy of at most n-1 bytes of the word in out; false
// when out has no room even for the NUL.
bool STEM_begin(StemWord* w, Locale* loc, char* out, const char* word, int32_t n)
{
    w->loc = STEM_workLocale(loc);
    w->cs = w->loc ? w->loc->charSet : nullptr;
    w->text = out;
    w->room = n;
    w->length = 0;
    if (n < 1)
        return false;
    w->length = LOC_uppercpy(w->loc, out, word, n);
    return true;
}


bool STEM_endsWith(const StemWord* w, const char* suffix, int32_t suffixLength)
{
    if (suffixLength < 1 || w->length < suffixLength)
        return false;
    // Most rows fail within a byte or two: reject those without a call.
    const char* end = w->text + w->length;
    for (int32_t k = 1; k <= suffixLength; k++)
        if (end[-k] != suffix[suffixLength - k])
            return false;
    return CS_streq(w->cs, end - suffixLength, suffix) != 0;
}


// Replaces the last suffixLength bytes; false, with nothing changed, when
// the new text and its NUL would not fit.
bool STEM_replaceEnd(StemWord* w, int32_t suffixLength, const char* replacement,
                     int32_t lengthChange)
{
    int32_t length = w->length - lengthChange;
    if (length + 1 > w->room)
        return false;
    if (!CS_strcpy(w->cs, w->text + w->length - suffixLength, replacement))
        return false;
    w->length = length;
    return true;
}


void STEM_cutEnd(StemWord* w, int32_t count)
{
    w->length -= count;
    w->text[w->length] = 0;
}


// From row 0: a matching row (long enough word, suffix at the end) has its
// suffix replaced and the walk goes on at its next row; any other row
// passes to the one below it; a group end or the row count stops. The
// index lets the walk step straight to the next row that ends in the
// word's last byte, since no row between can match.
static void walkRules(StemWord* w, const StemRule* rows, int16_t count,
                      const StemRuleIndex* index)
{
    int16_t i = 0;
    while (w->length > 2 && i >= 0 && i < count) {
        int16_t r = index->first[uint8_t(w->text[w->length - 1])];
        while (r < i)
            r = index->sameAfter[r];
        if (r >= index->endFrom[i])
            break;
        const StemRule* row = &rows[r];
        if (w->length >= row->minLength
            && STEM_endsWith(w, row->suffix, row->suffixLength)
            && STEM_replaceEnd(w, row->suffixLength, row->replacement, row->lengthChange))
            i = row->next;
        else
            i = int16_t(r + 1);
    }
}


// A whole stemmer made of one rule table.
int32_t STEM_byRules(Locale* loc, char* out, const char* word, int32_t n,
                     const StemRule* rows, int16_t count, const StemRuleIndex* index)
{
    StemWord w;
    if (!STEM_begin(&w, loc, out, word, n))
        return 0;
    walkRules(&w, rows, count, index);
    return w.length;
}
