// A locale's identity: the names and versions that say which language,
// country and character set it serves.
// provisional: the calls the built-in locales need; the locale-object
// service completes them.
#pragma once

#include "kernel/base.h"

struct HEAP;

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

}  // extern "C"
