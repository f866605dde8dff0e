// Locale objects, start-up part.
//
// provisional: no locale is made, so a context runs on the built-in
// character operations; a display charmap is accepted only when it names
// a built-in character set. The locale-object service replaces this file.
#include "language/locobj.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"

namespace {

const char* const kBuiltinSets[] = {"850", "8859"};

}  // namespace


int16_t LOC_init(GSV* gsv)
{
    gsv->locales = static_cast<LocaleRegistry*>(HEAP0_stateBlock(gsv, gsv->locales, sizeof(LocaleRegistry)));
    return gsv->locales ? TS_OK : TS_FAIL;
}


void LOC_term(GSV* gsv, void*)
{
    gsv->locale = NULL;
    LocaleRegistry* reg = gsv->locales;
    if (!reg)
        return;
    gsv->locales = NULL;
    HEAP_free(gsv, gsv->heap0, reg->displayName);
    HEAP_free(gsv, gsv->heap0, reg);
}


void LOC_setPending(GSV* gsv, const char* name)
{
    gsv->pendingLocale = name;
}


int16_t LOC_preload(GSV*)
{
    return TS_OK;
}


int16_t LOC_set(GSV* gsv, const char*)
{
    gsv->locale = NULL;
    gsv->pendingLocale = NULL;
    return TS_OK;
}


int16_t LOC_setCharmap(GSV* gsv, const char* name)
{
    LocaleRegistry* reg = gsv->locales;
    if (!reg || !name)
        return TS_FAIL;
    bool known = false;
    for (const char* set : kBuiltinSets)
        known = known || strcmp(set, name) == 0;
    if (!known)
        return TS_FAIL;
    char* copy = HEAP_strdup(gsv, gsv->heap0, name, 0x8000);
    if (!copy)
        return TS_FAIL;
    HEAP_free(gsv, gsv->heap0, reg->displayName);
    reg->displayName = copy;
    return TS_OK;
}


int16_t LOC_setDateFormats(Locale*, const char*, const char*)
{
    return TS_OK;
}


int16_t LOC_free(GSV*, Locale*)
{
    return TS_OK;
}
