// Soundex codes and their text form.
#include <gtest/gtest.h>

#include "kernel/soundex.h"

TEST(Soundex, CodesAndTexts)
{
    struct Case {
        const char* word;
        const char* text;
        int32_t     code;
    };
    const Case cases[] = {
        {"Robert", "R-163", ('R' << 12) | 0x163},
        {"Tymczak", "T-522", ('T' << 12) | 0x522},
        {"Pfister", "P-236", ('P' << 12) | 0x236},
        {"Ashcraft", "A-226", ('A' << 12) | 0x226},    // H lets the second 2 count
        {"robert", "R-163", ('R' << 12) | 0x163},
        {"Lee", "L-000", ('L' << 12) | 0x000},
        {"1abc", "1-120", ('1' << 12) | 0x120},        // a digit leads and counts as 7
        {"a1b2", "A-717", ('A' << 12) | 0x717},
        {"#abc", "#-120", ('#' << 12) | 0x120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        int32_t code = LOC_soundexEnglish(nullptr, c.word);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(LOC_soundexText(nullptr, code), c.text);
        EXPECT_EQ(LOC_soundexCode(nullptr, c.word), code);
        EXPECT_STREQ(LOC_soundexCodeText(nullptr, code), c.text);
    }
}


TEST(Soundex, EmptyWordGivesZero)
{
    EXPECT_EQ(LOC_soundexEnglish(nullptr, ""), 0);
    EXPECT_STREQ(LOC_soundexText(nullptr, 0), "-000");   // a NUL character adds no byte
}
