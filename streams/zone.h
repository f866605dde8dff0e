// Zone-filter support: the tools the zone filter is built on. For now the
// numeric character reference decoder, which the module's META filter
// shares; the rest joins with the zone filter.
#pragma once

#include "kernel/base.h"

// The character code a numeric reference name denotes ("#65", "#0x41",
// "65"), in the character set of the locale in force; 0 when the name is
// no numeric reference or the set cannot hold the character.
uint32_t ZONE_numericRef(GSV* gsv, const char* name);
