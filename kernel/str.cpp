// String utilities.
//
// provisional: STR_upper upper-cases byte by byte under the context's
// locale, until the string utilities land.
#include "kernel/str.h"

#include <cstring>

#include "kernel/args.h"
#include "kernel/loc.h"


extern "C" char* STR_upper(GSV* gsv, char* text, int32_t size)
{
    Locale* loc = LOC_current(gsv);
    for (int32_t k = 0; k + 1 < size && text[k] != '\0'; ++k)
        text[k] = static_cast<char>(LOC_toupper(loc, static_cast<unsigned char>(text[k])));
    return text;
}


// provisional: see kernel/str.h.
namespace {

bool expandNameChar(Locale* loc, uint32_t c)
{
    return (LOC_ctype(loc, c) & 0x24) != 0 || c == '-' || c == '_' || c == '$';
}

}  // namespace


extern "C" int16_t STR_expand(GSV* gsv, const char* text, char* out, int32_t size,
                              const char* dollar, ExpandItem*, ExpandResolveFn resolver,
                              void* data)
{
    if (size < 1)
        return TS_FAIL;
    Locale* loc = LOC_current(gsv);
    int32_t at = 0;
    int16_t result = TS_OK;
    const char* p = text;
    auto put = [&](const char* s, int32_t n) {
        if (at + n > size - 1)
            return false;
        memcpy(out + at, s, (size_t)n);
        at += n;
        return true;
    };
    while (*p) {
        if (*p != '$') {
            if (!put(p++, 1)) {
                out[at] = '\0';
                return TS_FAIL;
            }
            continue;
        }
        const char* start = p++;
        if (*p == '$' && !dollar) {
            p++;
            if (!put("$", 1)) {
                out[at] = '\0';
                return TS_FAIL;
            }
            continue;
        }
        bool braced = *p == '{';
        if (braced)
            p++;
        char name[64];
        int32_t n = 0;
        if (*p == '$' && dollar)
            name[n++] = *p++;
        while (*p && n < 63 && expandNameChar(loc, (unsigned char)*p) && !(n == 1 && name[0] == '$'))
            name[n++] = *p++;
        name[n] = '\0';
        if (braced) {
            if (*p != '}')
                break;
            p++;
        }
        int16_t got = -1;
        if (n > 0 && resolver)
            got = resolver(gsv, data, name, out + at, size - at);
        if (got >= 0) {
            out[size - 1] = '\0';
            at += (int32_t)strlen(out + at);
            if (at >= size - 1)
                return TS_FAIL;
            continue;
        }
        out[at] = '\0';
        out[at] = '\0';
        const char* value = nullptr;
        if (n == 1 && name[0] == '$')
            value = dollar;
        else if (n > 0)
            value = UTL_getenv(gsv, name);
        if (value) {
            if (!put(value, (int32_t)strlen(value))) {
                out[at] = '\0';
                return TS_FAIL;
            }
            continue;
        }
        result = 1;
        if (!put(start, (int32_t)(p - start))) {
            out[at] = '\0';
            return TS_FAIL;
        }
    }
    out[at] = '\0';
    return result;
}
