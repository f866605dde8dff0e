/*
** The Spanish stemmer: a final S goes, then the first suffix of table A
** that ends the word is cut; failing that, a final A or O goes and table
** B is tried. A word ending in MENTE that passes no table loses MENTE and
** goes through once more.
*/
#include "kernel/stem.h"
#include "kernel/stem_rules.h"

namespace {

struct SpanishRule {
    const char* suffix;
    int16_t     minLength;
    int16_t     suffixLength;
};

constexpr SpanishRule row(const char* suffix, int16_t minLength)
{
    return {suffix, minLength, STEM_textLength(suffix)};
}

// Some suffixes stand twice; the first decides.
constexpr SpanishRule kTableA[] = {
    row("ANZA", 7), row("EDAD", 8), row("IDAD", 8), row("ERIA", 8),
    row("ISMO", 8), row("ANCIA", 9), row("ENCIA", 9), row("ANZA", 8),
    row("ATORIA", 9), row("ACION", 9), row("ICION", 9), row("ADURA", 9),
    row("EDURA", 9), row("IDURA", 9), row("AMIENTO", 11), row("IMIENTO", 11),
    row("ANCIA", 9), row("ENCIA", 9), row("ADERA", 9), row("ANTE", 8),
    row("IENTE", 9), row("ISTA", 8), row("ARIO", 8), row("ADERO", 9),
    row("EDERO", 9), row("IDERO", 9), row("ADOR", 8), row("EDOR", 8),
    row("IDOR", 8), row("ADURIA", 10), row("EDURIA", 10), row("IDURIA", 10),
    row("ERIA", 8), row("ATORIO", 10), row("ITORIO", 10), row("AMEN", 8),
    row("ERIO", 8), row("AMENTA", 10), row("IMENTA", 10), row("ISTICA", 10),
    row("ISTA", 8), row("ABLE", 8), row("IBLE", 8), row("IDA", 7),
    row("AZO", 6), row("ERA", 7), row("ERO", 7), row("EZA", 6),
    row("ADA", 7), row("ADO", 7), row("IDO", 7), row("ICO", 7),
    row("ICA", 7), row("AJE", 7), row("EDO", 7), row("EDA", 7),
    row("ENA", 7), row("URA", 7), row("EZ", 6), row("OR", 6),
    row("AR", 6), row("AL", 6),
};
constexpr int16_t kCountA = sizeof kTableA / sizeof kTableA[0];
static_assert(kCountA == 62);

// Byte 0xA5 is the upper-case N with tilde.
constexpr SpanishRule kTableB[] = {
    row("IAN", 7), row("AN", 6), row("ARI", 7), row("E" "\xA5", 6),
    row("ER", 6), row("ESC", 7), row("IN", 6), row("OS", 6),
    row("ATIV", 8), row("ITIV", 8), row("TORI", 8), row("UN", 6),
    row("AD", 6), row("ID", 6), row("IENT", 8), row("IZ", 6),
    row("UD", 6), row("DIZ", 7),
};
constexpr int16_t kCountB = sizeof kTableB / sizeof kTableB[0];
static_assert(kCountB == 18);

bool cutFirst(StemWord* w, const SpanishRule* rows, int16_t count)
{
    for (int16_t i = 0; i < count; i++)
        if (w->length >= rows[i].minLength
            && STEM_endsWith(w, rows[i].suffix, rows[i].suffixLength)) {
            STEM_cutEnd(w, rows[i].suffixLength);
            return true;
        }
    return false;
}


bool endsWithChar(const StemWord* w, char c)
{
    return w->length > 0 && w->text[w->length - 1] == c;
}


bool pass(StemWord* w)
{
    if (endsWithChar(w, 'S'))
        STEM_cutEnd(w, 1);
    if (cutFirst(w, kTableA, kCountA))
        return true;
    if (w->length <= 4)
        return false;
    if (!endsWithChar(w, 'A') && !endsWithChar(w, 'O'))
        return false;
    STEM_cutEnd(w, 1);
    return cutFirst(w, kTableB, kCountB);
}

}  // namespace


int32_t STEM_spanish(Locale* loc, char* out, const char* word, int32_t n)
{
    StemWord w;
    if (!STEM_begin(&w, loc, out, word, n))
        return 0;
    if (!pass(&w) && w.length > 7 && STEM_endsWith(&w, "MENTE", 5)) {
        STEM_cutEnd(&w, 5);
        pass(&w);
    }
    return w.length;
}
