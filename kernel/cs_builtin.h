// The built-in character sets "850" (code page 850) and "8859" (ISO
// 8859-1), their maps to the other sets, and the byte-histogram charset
// guess with its built-in profiles. The tables are generated
// (tools/gen/gen_cs_tables.py, kernel/cs_tables.cpp).
#pragma once

#include "kernel/base.h"

struct CharSet;
struct HEAP;
struct MapTableDef;

// Makes "850" or "8859" on a heap of its own; any other name gives -2
// and no message.
int16_t CS_builtinNew(GSV* gsv, const char* name, CharSet** cs, const char* directory);

// A direct definition of 256 one-byte entries from a 256-byte table.
int16_t CS_mapTableDefNew(GSV* gsv, HEAP* heap, const uint8_t* table, MapTableDef** def);
int16_t CS_mapTableDefFree(GSV* gsv, MapTableDef* def);

// 0 decided (or answered anyway, the name left NULL), 1 undecided, -2
// failure. The name is one of "850", "8859" and "mac1".
int16_t CS_guessByHistogram(GSV* gsv, const char* text, int16_t answerAnyway,
                            const uint32_t* const references[3], const char** name);
int16_t CS_guess(GSV* gsv, const char* text, int16_t answerAnyway, const char** name);

// Maps between the built-in sets and their neighbours: 256 bytes each,
// every code below 128 mapped to itself.
extern const uint8_t CS_map850To8859[256];
extern const uint8_t CS_map850ToMac1[256];
extern const uint8_t CS_map850To437[256];
extern const uint8_t CS_map8859To437[256];
extern const uint8_t CS_map8859ToMac1[256];
extern const uint8_t CS_map8859To850[256];

// The guess profiles, in the candidates' order "850", "8859", "mac1".
extern const uint32_t CS_profile850[256];
extern const uint32_t CS_profile8859[256];
extern const uint32_t CS_profileMac1[256];
