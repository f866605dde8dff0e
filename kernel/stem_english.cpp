/*
** The English suffix-rule stemmer: one walk over a 32-row table in three
** groups; each row names the row to go on with once it has applied.
*/
#include "kernel/stem.h"
#include "kernel/stem_rules.h"

namespace {

// Strips or rewrites English endings by handing a constant rule table and its compile-time index
// to the shared rule walk, which edits the upper-cased copy in out.
constexpr int16_t kStop = 32;

// Order matters: SS and PPLE replace themselves and stop, so ACCESS and APPLE never reach the S
// and E rows below. RELATIONS loses S at row 6, then ION at row 16, and ends as RELAT, too short
// for row 27.
constexpr StemRule kEnglish[] = {
    /*  0 */ STEM_rule("ABLY", 8, 28),
    /*  1 */ STEM_rule("IBLY", 8, kStop),
    /*  2 */ STEM_rule("ILY", 7, 5),
    /*  3 */ STEM_rule("OUS", 7, kStop),
    /*  4 */ STEM_rule("IES", 7, 18, "Y"),
    /*  5 */ STEM_rule("SS", 6, kStop, "SS"),
    /*  6 */ STEM_rule("S", 5, 14),
    /*  7 */ STEM_rule("IED", 7, 18, "Y"),
    /*  8 */ STEM_rule("ED", 6, 24),
    /*  9 */ STEM_rule("ING", 7, 24),
    /* 10 */ STEM_rule("N'T", 6, 14),
    /* 11 */ STEM_rule("'RE", 6, kStop),
    /* 12 */ STEM_rule("'", 4, kStop),
    /* 13 */ STEM_rule("PPLE", 5, kStop, "PPLE"),
    /* 14 */ STEM_rule("E", 5, 24),
    /* 15 */ STEM_rule("AL", 6, 16),
    /* 16 */ STEM_rule("ION", 7, 27),
    /* 17 */ STEM_groupEnd,
    /* 18 */ STEM_rule("ARY", 7, kStop),
    /* 19 */ STEM_rule("ABILITY", 10, 28),
    /* 20 */ STEM_rule("IBILITY", 10, kStop),
    /* 21 */ STEM_rule("ITY", 7, 26),
    /* 22 */ STEM_rule("IFY", 7, kStop),
    /* 23 */ STEM_groupEnd,
    /* 24 */ STEM_rule("ABL", 7, 28),
    /* 25 */ STEM_rule("IBL", 7, kStop),
    /* 26 */ STEM_rule("IV", 6, 27),
    /* 27 */ STEM_rule("AT", 6, 28),
    /* 28 */ STEM_rule("IS", 6, kStop),
    /* 29 */ STEM_rule("IFIC", 8, kStop),
    /* 30 */ STEM_rule("OLV", 7, kStop, "OLUT"),
    /* 31 */ STEM_groupEnd,
};
// kStop is both row count and stop target, so inserting a row means renumbering the next values
// too.
static_assert(sizeof kEnglish / sizeof kEnglish[0] == kStop);

constexpr StemRuleIndex kEnglishIndex = STEM_index(kEnglish, kStop);

}  // namespace


// Returns 0 without touching out when n is below 1.
int32_t STEM_english(Locale* loc, char* out, const char* word, int32_t n)
{
    return STEM_byRules(loc, out, word, n, kEnglish, kStop, &kEnglishIndex);
}
