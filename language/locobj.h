// Locale objects: a locale's identity and the built-in charset
// recognisers of the built-in locales.
// provisional: the identity calls the built-in locales need and the
// recognisers; the locale-object service replaces this file.
#pragma once

#include "kernel/base.h"

struct HEAP;
struct Locale;

extern "C" {

struct LocaleId {
    char*   name;
    char*   charset;
    char*   country;
    char*   langName;
    char*   dialect;
    char*   supplier;
    int32_t majorVersion;
    int32_t minorVersion;
    HEAP*   heap;
    GSV*    gsv;
};

int16_t LOCID_new(GSV* gsv, LocaleId** id, HEAP* heap);
int16_t LOCID_setName(LocaleId* id, const char* text);
int16_t LOCID_setCharset(LocaleId* id, const char* text);
int16_t LOCID_setCountry(LocaleId* id, const char* text);
int16_t LOCID_setLangName(LocaleId* id, const char* text);
int16_t LOCID_setDialect(LocaleId* id, const char* text);
int16_t LOCID_setMajorVersion(LocaleId* id, int32_t number);
int16_t LOCID_setMinorVersion(LocaleId* id, int32_t number);

// "CharsetAutoRec" entries: 0 decided (or answered anyway), 1 undecided.
int16_t LOC_autorecGerman(Locale* loc, const char* text, int16_t answerAnyway, const char** name);
int16_t LOC_autorecFrench(Locale* loc, const char* text, int16_t answerAnyway, const char** name);
int16_t LOC_autorecSpanish(Locale* loc, const char* text, int16_t answerAnyway, const char** name);

}  // extern "C"
