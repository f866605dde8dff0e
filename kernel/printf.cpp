// Formatted printing.
//
// provisional: STR_atoi and STR_hexdigit, until the formatter lands.
#include "kernel/printf.h"


extern "C" int16_t STR_hexdigit(uint32_t code)
{
    if (code >= '0' && code <= '9')
        return static_cast<int16_t>(code - '0');
    if (code >= 'A' && code <= 'F')
        return static_cast<int16_t>(code - 'A' + 10);
    if (code >= 'a' && code <= 'f')
        return static_cast<int16_t>(code - 'a' + 10);
    return TS_FAIL;
}


extern "C" int32_t STR_atoi(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    uint32_t value = 0;
    if (p[0] == 'x' || p[0] == 'X' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
        p += p[0] == '0' ? 2 : 1;
        for (int16_t d; (d = STR_hexdigit(static_cast<unsigned char>(*p))) >= 0; ++p)
            value = value * 16 + static_cast<uint32_t>(d);
        return static_cast<int32_t>(value);
    }
    bool negative = *p == '-';
    if (negative)
        ++p;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}
