// Locale-level character operations.
//
// provisional: the built-in answers for ASCII (code page 850's lower
// half); tables, maps, driver entries and the upper half come with the
// locale layer.
#include "kernel/loc.h"

#include "kernel/gsv.h"

namespace {

uint8_t upperByte(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace


extern "C" int16_t LOC_ctype(Locale*, uint32_t code)
{
    if (code > 0x7F)
        return 0;
    if ((code >= 0x09 && code <= 0x0D) || code == ' ')
        return LOC_SPACE;
    if (code >= '0' && code <= '9')
        return LOC_DIGIT;
    if (code >= 'A' && code <= 'Z')
        return LOC_ALPHA | LOC_UPPER;
    if (code >= 'a' && code <= 'z')
        return LOC_ALPHA | LOC_LOWER;
    for (const char* p = "!\"&'(),.:;?`"; *p != '\0'; ++p)
        if (static_cast<uint32_t>(*p) == code)
            return LOC_PUNCT;
    return 0;
}


extern "C" uint32_t LOC_toupper(Locale*, uint32_t code)
{
    return code <= 0xFF ? upperByte(static_cast<uint8_t>(code)) : code;
}


extern "C" int16_t LOC_strnicmp(Locale*, const char* a, const char* b, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) {
        int x = upperByte(static_cast<uint8_t>(a[k]));
        int y = upperByte(static_cast<uint8_t>(b[k]));
        if (x != y)
            return static_cast<int16_t>(x < y ? -1 : 1);
        if (x == 0)
            break;
    }
    return 0;
}


extern "C" int16_t LOC_stricmp(Locale* loc, const char* a, const char* b)
{
    return LOC_strnicmp(loc, a, b, INT32_MAX);
}


extern "C" Locale* LOC_current(GSV* gsv)
{
    if (gsv == nullptr)
        return nullptr;
    if (gsv->taskData != nullptr && gsv->taskData->locale != nullptr)
        return gsv->taskData->locale;
    return gsv->locale;
}
