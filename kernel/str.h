// String and template utilities.
//
// provisional: STR_upper alone, until the string utilities land.
#pragma once

#include "kernel/base.h"

extern "C" {

char* STR_upper(GSV* gsv, char* text, int32_t size);

// provisional: the template expander, the least the configuration reader
// needs: "$$" (the dollar value, or one '$' without one), "$name" and
// "${name}" resolved by the resolver, then the dollar value for "$", then
// the environment; no formats, defaults, alternatives or increments, no
// item table (pass NULL). The string utilities replace it.
struct ExpandItem;
// A negative answer: the name is unknown; 0 or more: the value's length,
// written at out with a NUL when it is below room (else the output is
// full).
typedef int32_t (*StrExpandResolver)(GSV* gsv, void* data, const char* name, char* out,
                                     int32_t room);
// 0 all resolved, 1 some left as written, -2 the output filled up.
int16_t STR_expand(GSV* gsv, const char* text, char* out, int32_t size, const char* dollar,
                   ExpandItem* items, StrExpandResolver resolver, void* data);

}  // extern "C"
