// The four suffix-rule stemmers on words whose stems follow from their
// rule tables (code page 850 bytes), and the bounds of the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "kernel/soundex.h"
#include "kernel/stem.h"
#include "kernel/task.h"

namespace {

struct StemCase {
    const char* word;
    const char* stem;
};

void expectStems(StemFunc stem, const StemCase* cases, size_t count, int32_t n = 257)
{
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(cases[i].word);
        char out[300];
        std::memset(out, '#', sizeof out);
        int32_t length = stem(nullptr, out, cases[i].word, n);
        EXPECT_STREQ(out, cases[i].stem);
        EXPECT_EQ(length, int32_t(std::strlen(out)));
    }
}

template <size_t N>
void expectStems(StemFunc stem, const StemCase (&cases)[N], int32_t n = 257)
{
    expectStems(stem, cases, N, n);
}

}  // namespace


TEST(StemEnglish, WordsFollowTheRuleChains)
{
    const StemCase cases[] = {
        {"relational", "RELAT"},            // AL, then ION; AT needs six letters
        {"apple", "APPLE"},                 // PPLE and SS keep their endings
        {"kindness", "KINDNESS"},
        {"class", "CLAS"},                  // too short for SS, S applies
        {"solving", "SOLV"},                // too short for OLV
        {"dissolving", "DISSOLUT"},         // OLV grows to OLUT
        {"studies", "STUDY"},
        {"applied", "APPLY"},
        {"couldn't", "COULD"},
        {"they're", "THEY"},
        {"girl's", "GIRL'"},                // S comes first, the apostrophe row is not reached
        {"boys'", "BOYS"},
        {"happily", "HAPP"},
        {"probably", "PROB"},
        {"dangerous", "DANGER"},
        {"classification", "CLASS"},        // ION, AT, IFIC
        {"realization", "REALIZ"},
        {"adaptability", "ADAPTABILITY"},   // ABILITY is reached only after IES or IED
        {"is", "IS"},
        {"", ""},
    };
    expectStems(STEM_english, cases);
}


TEST(StemGerman, PrefixSuffixAndUmlautSteps)
{
    const StemCase cases[] = {
        {"aufgebaut", "AUFBAUT"},           // AUF kept, GE cut behind it
        {"gemacht", "MACHT"},
        {"zumachen", "MACH"},               // ZU cut, then EN
        {"abgemacht", "ABMACHT"},
        {"dabeigewesen", "DABEIWES"},       // ES is once-only after EN went
        {"h\x84user", "HAUS"},
        {"b\x84ume", "BAUM"},
        {"m\x81tter", "MUTT"},
        {"sch\x94nheit", "SCHON"},
        {"m\x94glichkeiten", "MOG"},        // EN, KEIT, LICH
        {"\x84nderungen", "AENDER"},        // an umlaut before the stem vowel gains an E
        {"goethes", "GOTH"},                // E after O goes
        {"gro\xE1", "GROSS"},
        {"stra\xE1" "en", "STRASS"},
        {"studentinnen", "STUDENT"},
        {"lehrerinnen", "LEHRERINN"},
        {"zeitung", "ZEIT"},
        {"freundlich", "FREUND"},
        {"ab", "AB"},                       // below four letters: upper case only
        {"\x94l", "\x99L"},
    };
    expectStems(STEM_german, cases);
}


TEST(StemSwedish, WordsFollowTheRuleChains)
{
    const StemCase cases[] = {
        {"originalen", "ORIGIN"},           // EN goes on at AL
        {"medvetenhet", "MEDVET"},          // ENHET goes on at S
        {"v\x84nligheten", "V\x8ENLIGH"},   // EN, then ET
        {"direktor", "DIREKT"},             // TOR becomes T
        {"agitat\x94r", "AGIT"},            // AT and O diaeresis, R
        {"l\x84rarinna", "L\x8ER"},
        {"flickorna", "FLICKOR"},
        {"tidningarna", "TIDNINGAR"},       // NINGARNA wants twelve letters
        {"springande", "SPRING"},
        {"grafiska", "GRAFI"},
        {"bilarnas", "BILARN"},
        {"kortv\x91gen", "KORTV\x92G"},     // the 0x91 rows never see upper-cased text
        {"hus", "HUS"},
    };
    expectStems(STEM_swedish, cases);
}


TEST(StemSpanish, WordsFollowTheTables)
{
    const StemCase cases[] = {
        {"casas", "CASA"},                  // four letters left: the vowel stays
        {"rapidamente", "RAPID"},           // MENTE, then the A
        {"claramente", "CLAR"},
        {"italiano", "ITAL"},               // O, then IAN from table B
        {"peque\xA4o", "PEQU"},             // E and N tilde from table B
        {"nacionalidad", "NACIONAL"},
        {"esperanza", "ESPER"},
        {"pol\xA1ticas", "POL\xD6T"},       // S, then ICA
        {"libros", "LIBR"},
        {"organizaci\xA2n", "ORGANIZACI\xE0N"},  // the tables hold no accented letters
        {"cantaban", "CANTABAN"},
        {"s", ""},
    };
    expectStems(STEM_spanish, cases);
}


// A rewrite that lengthens the word is made only when it fits the buffer;
// the upper-case copy itself is cut to n-1 bytes.
TEST(StemBuffer, GrowthAndCopyStayInsideTheBuffer)
{
    const StemCase sharpNoRoom[] = {{"gro\xE1", "GRO\xE1"}};
    const StemCase umlautNoRoom[] = {{"\x84rger", "\x8ERGER"}};
    const StemCase umlautRoom[] = {{"\x84rger", "AERGER"}};
    expectStems(STEM_german, sharpNoRoom, 5);
    expectStems(STEM_german, umlautNoRoom, 6);
    expectStems(STEM_german, umlautRoom, 7);

    const StemCase cut[] = {{"relational", "RELA"}};
    expectStems(STEM_english, cut, 5);
    expectStems(STEM_swedish, cut, 5);

    const StemFunc stemmers[] = {STEM_english, STEM_german, STEM_swedish, STEM_spanish};
    for (StemFunc stem : stemmers) {
        char out[4] = "xyz";
        EXPECT_EQ(stem(nullptr, out, "word", 0), 0);
        EXPECT_STREQ(out, "xyz");
    }
}


// The entries work under the locale in force in their locale's context:
// the task's locale, else the context's own, else the built-in tables.
TEST(StemLocale, ContextsOfTheLocaleGiveTheSameStems)
{
    static GSV gsv;
    static TaskData task;
    Locale own{};
    Locale tasks{};
    own.gsv = &gsv;
    tasks.gsv = &gsv;
    const StemCase cases[] = {{"h\x84user", "HAUS"}};
    for (int form = 0; form < 3; form++) {
        gsv.locale = form >= 1 ? &own : nullptr;
        gsv.taskData = form == 2 ? &task : nullptr;
        task.locale = &tasks;
        char out[16];
        SCOPED_TRACE(form);
        EXPECT_EQ(STEM_german(&own, out, cases[0].word, sizeof out), 4);
        EXPECT_STREQ(out, cases[0].stem);
        EXPECT_EQ(LOC_soundexEnglish(&own, "Robert"), ('R' << 12) | 0x163);
    }
}
