// The built-in character sets "850" and "8859", their maps, and the
// built-in readers and writers behind the character-set access operations.
// provisional: the parts the module needs; the full layer replaces this.
#pragma once

#include "kernel/base.h"

struct CharSet;
struct CharCursor;

int16_t CS_biNextchar(CharSet* cs, CharCursor* cursor, uint32_t* code);
char*   CS_biCharcat(CharSet* cs, char* text, uint32_t code);
char*   CS_putCode(char* dst, uint32_t code);

// "8859" to "850", one byte for every byte.
extern const uint8_t CS_map8859To850[256];
