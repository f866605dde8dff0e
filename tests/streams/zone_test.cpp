// Numeric character references.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"
#include "streams/zone.h"

namespace {

struct RefCase {
    const char* set;    // NULL: a context without a locale
    int32_t     type;
    const char* name;
    uint32_t    code;
};

const RefCase refCases[] = {
    { "8859", CS_TYPE_SINGLE, "#65", 65 },
    { "8859", CS_TYPE_SINGLE, "#0x41", 65 },
    { "8859", CS_TYPE_SINGLE, "65", 65 },
    { "8859", CS_TYPE_SINGLE, "#0x4a", 0x4A },
    { "8859", CS_TYPE_SINGLE, "#", 0 },
    { "8859", CS_TYPE_SINGLE, "#x41", 0 },
    { "8859", CS_TYPE_SINGLE, "copy", 0 },
    { "8859", CS_TYPE_SINGLE, "#6a", 0 },
    { "8859", CS_TYPE_SINGLE, "#233", 0xE9 },
    { "8859", CS_TYPE_SINGLE, "#256", 0 },                 // more than a byte
    { "8859", CS_TYPE_SINGLE, "#4294967361", 0 },          // never wraps into range
    { "8859", CS_TYPE_SINGLE, "#0x10000000041", 0 },
    { "8859", CS_TYPE_SINGLE, "#0x-", 0 },                 // below 0
    { "850",  CS_TYPE_SINGLE, "#233", 0x82 },              // mapped to code page 850
    { "850x", CS_TYPE_SINGLE, "#233", 0x82 },              // by the first three bytes
    { "850",  CS_TYPE_SINGLE, "#0xA0", 0x20 },
    { "850",  CS_TYPE_SINGLE, "#321", 0 },
    { nullptr, 0, "#233", 0x82 },                          // no locale counts as "850"
    { "sjis", CS_TYPE_MULTI, "#0x8140", 0x8140 },
    { "sjis", CS_TYPE_MULTI, "#0x818283", 0 },            // wider than the set
    { "sjis", CS_TYPE_MULTI, "#0x8100", 0 },              // a zero byte inside
};

TEST(ZoneNumericRef, DecodesByTheLocalesSet)
{
    for (const RefCase& c : refCases) {
        SCOPED_TRACE(std::string(c.set ? c.set : "(none)") + " " + c.name);
        GSV gsv;
        Locale loc;
        CharSet cs;
        std::memset(&gsv, 0, sizeof gsv);
        std::memset(&loc, 0, sizeof loc);
        std::memset(&cs, 0, sizeof cs);
        cs.name = const_cast<char*>(c.set);
        cs.type = c.type;
        cs.maxBytes = c.type == CS_TYPE_MULTI ? 2 : 1;
        loc.charSet = &cs;
        gsv.locale = c.set ? &loc : nullptr;
        EXPECT_EQ(ZONE_numericRef(&gsv, c.name), c.code);
    }
}

}  // namespace
