/*
** Character-set access.
**
** provisional: the built-in byte behaviour only; the set's "strcpy" slot
** is not consulted yet.
*/
#include "kernel/charset.h"

#include <cstring>


char* CS_strcpy(CharSet* /*cs*/, char* dst, const char* src)
{
    return std::strcpy(dst, src);
}


// The set is never asked: equality is always byte for byte.
int16_t CS_streq(CharSet* /*cs*/, const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    return std::strcmp(a, b) == 0;
}


int16_t CS_strneq(CharSet* /*cs*/, const char* a, const char* b, int32_t n)
{
    if (!a || !b)
        return 0;
    if (n == 0)
        return std::strcmp(a, b) == 0;
    return std::strncmp(a, b, size_t(n)) == 0;
}
