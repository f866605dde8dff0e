// The language registry's character sets, over the CharSet record of
// kernel/charset_rec.h.
#pragma once

#include "kernel/base.h"
#include "kernel/charset_rec.h"

// The language registry's character sets.
// provisional: register, find and unregister only, in a small table per
// context, until the character-set definitions land.
int16_t CS_register(GSV* gsv, CharSet* cs);
int16_t CS_find(GSV* gsv, const char* name, CharSet** cs);
int16_t CS_unregister(GSV* gsv, CharSet* cs);
