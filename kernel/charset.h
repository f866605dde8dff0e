// Character-set access: text operations that a bound "CharSet" driver may
// take over, with the run-time's byte behaviour when its slot is empty.
#pragma once

#include "kernel/base.h"

struct CharSet;

char*   CS_strcpy(CharSet* cs, char* dst, const char* src);
int16_t CS_streq(CharSet* cs, const char* a, const char* b);
int16_t CS_strneq(CharSet* cs, const char* a, const char* b, int32_t n);
