/*
** The Swedish suffix-rule stemmer: the English walk over a 131-row table.
** A row asks for a word of at least 8 bytes, cuts its suffix and stops,
** unless it says otherwise. Bytes above 127 are code page 850 codes;
** the rows holding 0x91, a lower-case letter there, never match an
** upper-cased word but stand as they are so that no row number moves.
*/
#include "kernel/stem.h"
#include "kernel/stem_rules.h"

namespace {

constexpr int16_t kStop = 131;

constexpr StemRule row(const char* suffix)
{
    return STEM_rule(suffix, 8, kStop);
}

constexpr StemRule kSwedish[] = {
    /*   0 */ row("ABEL"),
    /*   1 */ row("AD"),
    /*   2 */ row("AGE"),
    /*   3 */ row("AKTIG"),
    /*   4 */ row("AL"),
    /*   5 */ row("ANDE"),
    /*   6 */ row("AND"),
    /*   7 */ row("ANS"),
    /*   8 */ row("ANT"),
    /*   9 */ row("AN"),
    /*  10 */ row("AREN"),
    /*  11 */ row("ARE"),
    /*  12 */ row("ARINNA"),
    /*  13 */ row("ARTAD"),
    /*  14 */ STEM_rule("NINGARNA", 12, kStop),
    /*  15 */ row("NINGAR"),
    /*  16 */ row("BAR"),
    /*  17 */ row("AR"),
    /*  18 */ row("AS"),
    /*  19 */ row("ATIV"),
    /*  20 */ row("ATOR"),
    /*  21 */ row("ATRIS"),
    /*  22 */ row("ATUR"),
    /*  23 */ row("AT" "\x99" "R"),
    /*  24 */ row("AT"),
    /*  25 */ row("BETONAD"),
    /*  26 */ row("BO"),
    /*  27 */ row("DOM"),
    /*  28 */ row("ELIG"),
    /*  29 */ row("ELL"),
    /*  30 */ row("ELSER"),
    /*  31 */ row("ELSE"),
    /*  32 */ row("ENDE"),
    /*  33 */ row("END"),
    /*  34 */ STEM_rule("ENHET", 10, 127),
    /*  35 */ row("ENLIG"),
    /*  36 */ row("ENS"),
    /*  37 */ row("EN" "\x90" "R"),
    /*  38 */ STEM_rule("NINGEN", 10, kStop),
    /*  39 */ STEM_rule("EN", 8, 4),
    /*  40 */ row("ERAD"),
    /*  41 */ row("ERA"),
    /*  42 */ row("ERNA"),
    /*  43 */ row("ERI"),
    /*  44 */ row("ERSKA"),
    /*  45 */ row("ER"),
    /*  46 */ row("ESSA"),
    /*  47 */ row("ESS"),
    /*  48 */ row("ES"),
    /*  49 */ row("ETT"),
    /*  50 */ row("ET"),
    /*  51 */ row("DE"),
    /*  52 */ row("E"),
    /*  53 */ row("FIL"),
    /*  54 */ row("FOB"),
    /*  55 */ row("FON"),
    /*  56 */ row("FULL"),
    /*  57 */ row("F" "\x99" "R"),
    /*  58 */ row("GRAFI"),
    /*  59 */ row("GRAF"),
    /*  60 */ row("HET"),
    /*  61 */ row("IBEL"),
    /*  62 */ row("ID"),
    /*  63 */ row("IER"),
    /*  64 */ row("IG"),
    /*  65 */ row("IKER"),
    /*  66 */ row("IK"),
    /*  67 */ row("IL"),
    /*  68 */ row("NING"),
    /*  69 */ row("ING"),
    /*  70 */ row("INNA"),
    /*  71 */ row("IN"),
    /*  72 */ row("ISERAD"),
    /*  73 */ row("ISK"),
    /*  74 */ row("ISM"),
    /*  75 */ row("ISSA"),
    /*  76 */ row("IST"),
    /*  77 */ row("IS"),
    /*  78 */ row("ITET"),
    /*  79 */ row("IT"),
    /*  80 */ row("I" "\x90" "R"),
    /*  81 */ row("I"),
    /*  82 */ row("LEDES"),
    /*  83 */ row("LEK"),
    /*  84 */ row("LIGEN"),
    /*  85 */ row("LIG"),
    /*  86 */ row("LING"),
    /*  87 */ row("LOGI"),
    /*  88 */ row("LOG"),
    /*  89 */ row("LUNDA"),
    /*  90 */ row("L" "\x99" "S"),
    /*  91 */ row("MANG"),
    /*  92 */ row("MAN"),
    /*  93 */ row("MENT"),
    /*  94 */ row("ENT"),
    /*  95 */ row("M" "\x91" "SSIG"),
    /*  96 */ row("NAD"),
    /*  97 */ row("NA"),
    /*  98 */ row("N" "\x91" "R"),
    /*  99 */ row("OID"),
    /* 100 */ row("OM"),
    /* 101 */ row("ON"),
    /* 102 */ row("OS"),
    /* 103 */ row("OT"),
    /* 104 */ row("RIKTIG"),
    /* 105 */ row("SAM"),
    /* 106 */ row("SEL"),
    /* 107 */ row("SEN"),
    /* 108 */ row("SION"),
    /* 109 */ row("SKA"),
    /* 110 */ row("SKOP"),
    /* 111 */ row("TION"),
    /* 112 */ row("TIV"),
    /* 113 */ STEM_rule("TOR", 8, kStop, "T"),
    /* 114 */ row("TRIS"),
    /* 115 */ row("UNG"),
    /* 116 */ row("UR"),
    /* 117 */ row("VART"),
    /* 118 */ row("VIS"),
    /* 119 */ row("V" "\x91" "GEN"),
    /* 120 */ row("V" "\x91" "NLIG"),
    /* 121 */ row("V" "\x91" "RD"),
    /* 122 */ row("V" "\x91" "RDINNA"),
    /* 123 */ row("YR"),
    /* 124 */ row("\x91" "R"),
    /* 125 */ row("\x99" "R"),
    /* 126 */ row("\x99" "S"),
    /* 127 */ STEM_rule("S", 8, 128),
    /* 128 */ STEM_rule("A", 8, 19),
    /* 129 */ row("N"),
    /* 130 */ row("DE"),
};
static_assert(sizeof kSwedish / sizeof kSwedish[0] == kStop);

constexpr StemRuleIndex kSwedishIndex = STEM_index(kSwedish, kStop);

}  // namespace


// The walk of the shared rule stemmer, keeping its place among the rows
// that end in the word's last byte: a row that fails hands on to the next
// such row, and only a replacement, which changes the last byte, looks
// the byte up again. Many Swedish rows share their last byte.
int32_t STEM_swedish(Locale* loc, char* out, const char* word, int32_t n)
{
    StemWord w;
    if (!STEM_begin(&w, loc, out, word, n))
        return 0;
    const StemRuleIndex& x = kSwedishIndex;
    int16_t i = 0;
    int16_t r = -1;   // the first row at or after i ending in the last byte, once known
    while (w.length > 2 && i >= 0 && i < kStop) {
        if (r < 0) {
            r = x.first[uint8_t(w.text[w.length - 1])];
            while (r < i)
                r = x.sameAfter[r];
        }
        if (r >= x.endFrom[i])
            break;
        const StemRule* row = &kSwedish[r];
        if (w.length >= row->minLength
            && STEM_endsWith(&w, row->suffix, row->suffixLength)
            && STEM_replaceEnd(&w, row->suffixLength, row->replacement, row->lengthChange)) {
            i = row->next;
            r = -1;
        } else {
            i = int16_t(r + 1);
            r = x.sameAfter[r];
        }
    }
    return w.length;
}
