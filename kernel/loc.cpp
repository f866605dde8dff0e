/*
** Locale-level character operations.
**
** provisional: only the built-in code page 850 answers are here, enough
** for the word services; the locale's own tables, maps and entries are
** not consulted yet, so every locale answers like a NULL one.
*/
#include "kernel/loc.h"

namespace {

// Code page 850 lower-case letters and their upper-case forms.
constexpr uint8_t kCasePairs[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7},
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4},
    {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2},
    {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x9B, 0x9D},
    {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5},
    {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED},
};

struct ByteTable { uint8_t v[256]; };

constexpr ByteTable makeUpper()
{
    ByteTable t{};
    for (int c = 0; c < 256; c++)
        t.v[c] = (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : uint8_t(c);
    for (const auto& p : kCasePairs)
        t.v[p[0]] = p[1];
    return t;
}

constexpr ByteTable makeClass()
{
    ByteTable t{};
    for (int c = 0; c < 256; c++) {
        if ((c >= 0x09 && c <= 0x0D) || c == ' ')
            t.v[c] = LOC_SPACE;
        else if (c >= '0' && c <= '9')
            t.v[c] = LOC_DIGIT;
        else if (c >= 'A' && c <= 'Z')
            t.v[c] = LOC_LETTER | LOC_UPPER;
        else if (c >= 'a' && c <= 'z')
            t.v[c] = LOC_LETTER | LOC_LOWER;
    }
    for (const char* p = "!\"&'(),.:;?`"; *p; p++)
        t.v[uint8_t(*p)] = LOC_PUNCT;
    for (const auto& p : kCasePairs) {
        t.v[p[0]] = LOC_LETTER | LOC_LOWER;
        t.v[p[1]] = LOC_LETTER | LOC_UPPER;
    }
    t.v[0x98] = LOC_LETTER | LOC_LOWER;   // y diaeresis, no upper form here
    t.v[0xE1] = LOC_LETTER | LOC_LOWER;   // sharp s
    return t;
}

constexpr ByteTable kUpper = makeUpper();
constexpr ByteTable kClass = makeClass();

}  // namespace


uint32_t LOC_toupper(Locale* /*loc*/, uint32_t code)
{
    return kUpper.v[code & 0xFF];
}


int16_t LOC_ctype(Locale* /*loc*/, uint32_t code)
{
    return kClass.v[code & 0xFF];
}


// At most n-1 bytes of src through the upper table, then a NUL.
int32_t LOC_uppercpy(Locale* /*loc*/, char* dst, const char* src, int32_t n)
{
    if (n < 1)
        return 0;
    int32_t i = 0;
    for (; i < n - 1 && src[i]; i++)
        dst[i] = char(kUpper.v[uint8_t(src[i])]);
    dst[i] = 0;
    return i;
}
