// Built-in routines behind the locale operations: the character-mapped
// forms and the collating compares over 256-byte tables and maps.
#pragma once

#include "kernel/base.h"

struct Locale;
struct MapTable;

uint32_t LOC_biMapChar(Locale* loc, uint32_t code, MapTable* map);

int16_t LOC_biStricmp(Locale* loc, const char* a, const char* b, const uint8_t* sort,
                      const uint8_t* upper);
int16_t LOC_biStrnicmp(Locale* loc, const char* a, const char* b, int32_t n,
                       const uint8_t* sort, const uint8_t* upper);
int16_t LOC_biStricmpMB(Locale* loc, const char* a, const char* b, MapTable* sort,
                        MapTable* upper);
int16_t LOC_biStrnicmpMB(Locale* loc, const char* a, const char* b, int32_t n,
                         MapTable* sort, MapTable* upper);
