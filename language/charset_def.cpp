// The language registry's character sets.
// provisional: a small table of (context, set) places instead of the
// registry's array, and no definition files; the character-set
// definitions replace this file.
#include "language/charset_def.h"

#include <cstring>

#include "kernel/heap.h"

namespace {

struct SeamPlace {
    GSV*     gsv;
    CharSet* cs;
};

SeamPlace seamPlaces[32];

}  // namespace


int16_t CS_register(GSV* gsv, CharSet* cs)
{
    for (SeamPlace& p : seamPlaces)
        if (p.cs == nullptr) {
            p = {gsv, cs};
            if (cs->base != nullptr)
                cs->base->derived++;
            return TS_OK;
        }
    return TS_FAIL;
}


// The newest set of that name.
int16_t CS_find(GSV* gsv, const char* name, CharSet** cs)
{
    *cs = nullptr;
    if (name == nullptr)
        return TS_FAIL;
    for (int i = (int)(sizeof seamPlaces / sizeof seamPlaces[0]) - 1; i >= 0; i--) {
        const SeamPlace& p = seamPlaces[i];
        if (p.cs != nullptr && p.gsv == gsv && std::strcmp(p.cs->name, name) == 0) {
            *cs = p.cs;
            return TS_OK;
        }
    }
    return TS_FAIL;
}


int16_t CS_unregister(GSV* gsv, CharSet* cs)
{
    if (cs->derived > 0)
        return TS_OK;
    for (SeamPlace& p : seamPlaces)
        if (p.cs == cs && p.gsv == gsv) {
            p = {nullptr, nullptr};
            if (cs->base != nullptr)
                cs->base->derived--;
            HEAP_destroy(gsv, cs->heap);
            return TS_OK;
        }
    return TS_FAIL;
}
