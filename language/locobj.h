// Locale objects: the context's LocaleRegistry, its current locale, the
// display character map and the locale's date formats.
//
// provisional: the start-up part only; the locale-object service
// replaces this file.
#pragma once

#include "kernel/base.h"

struct CMap;
struct Locale;

extern "C" {

struct LocaleRegistry {
    CMap* display;            // display charmap converter, NULL = none
    char* displayName;        // copy of the display charmap name
};

int16_t LOC_init(GSV* gsv);
void    LOC_term(GSV* gsv, void* arg);
void    LOC_setPending(GSV* gsv, const char* name);
int16_t LOC_preload(GSV* gsv);
int16_t LOC_set(GSV* gsv, const char* name);
int16_t LOC_setCharmap(GSV* gsv, const char* name);
int16_t LOC_setDateFormats(Locale* locale, const char* input, const char* output);
int16_t LOC_free(GSV* gsv, Locale* locale);

}  // extern "C"
