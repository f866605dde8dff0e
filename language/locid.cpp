// A locale's identity.
// provisional: heap copies of the texts the built-in locales set; the
// locale-object service completes this file.
#include "language/locid.h"

#include "kernel/heap.h"


// Builds a locale identity record in the caller's heap and fills in its texts and version numbers.
// The record keeps that heap and its context, because the text setters all go through locidSet,
// which allocates and frees their copies there. LOCID_new must succeed before a setter runs.
int16_t LOCID_new(GSV* gsv, LocaleId** id, HEAP* heap)
{
    *id = static_cast<LocaleId*>(HEAP_alloc(gsv, heap, sizeof(LocaleId), HEAP_COLOUR_PLAIN));
    if (*id == nullptr)
        return TS_FAIL;
    (*id)->heap = heap;
    (*id)->gsv = gsv;
    return TS_OK;
}


static int16_t locidSet(LocaleId* id, char** field, const char* text)
{
    // Copying before the old text is freed leaves the field intact on failure and lets text be the
    // field's own current string. A NULL text clears the field.
    char* copy = text != nullptr ? HEAP_strdup(id->gsv, id->heap, text, HEAP_COLOUR_PLAIN) : nullptr;
    if (text != nullptr && copy == nullptr)
        return TS_FAIL;
    if (*field != nullptr)
        HEAP_free(id->gsv, id->heap, *field);
    *field = copy;
    return TS_OK;
}


int16_t LOCID_setName(LocaleId* id, const char* text)
{
    return locidSet(id, &id->name, text);
}


int16_t LOCID_setCharset(LocaleId* id, const char* text)
{
    return locidSet(id, &id->charset, text);
}


int16_t LOCID_setCountry(LocaleId* id, const char* text)
{
    return locidSet(id, &id->country, text);
}


int16_t LOCID_setLangName(LocaleId* id, const char* text)
{
    return locidSet(id, &id->langName, text);
}


int16_t LOCID_setDialect(LocaleId* id, const char* text)
{
    return locidSet(id, &id->dialect, text);
}


int16_t LOCID_setMajorVersion(LocaleId* id, int32_t number)
{
    id->majorVersion = number;
    return TS_OK;
}


int16_t LOCID_setMinorVersion(LocaleId* id, int32_t number)
{
    // Stored without a range check, so TS_OK is the only result.
    id->minorVersion = number;
    return TS_OK;
}
