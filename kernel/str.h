// String and template utilities.
//
// provisional: STR_upper and a reduced STR_expand, until the string
// utilities land.
#pragma once

#include "kernel/base.h"

extern "C" {

char* STR_upper(GSV* gsv, char* text, int32_t size);

// provisional: the template expander, the least the configuration reader
// needs: "$$" (the dollar value, or one '$' without one), "$name" and
// "${name}" resolved by the resolver, then the dollar value for "$", then
// the environment; no formats, defaults, alternatives or increments, and
// the item table is not looked at. The string utilities replace it.

typedef char* (*ExpandTextFn)(GSV* gsv, uintptr_t data);

// A caller's table for STR_expand, ended by an entry whose name is NULL.
struct ExpandItem {
    const char*  name;
    char*        value;
    ExpandTextFn text;
    ExpandTextFn file;
    uintptr_t    data;
};

// The resolver of STR_expand: negative when it does not know the name, 0
// when it wrote the value as plain text at out (room bytes with the
// NUL), positive when what it wrote is a file name. A value that fills
// the room makes the output full.
typedef int16_t (*ExpandResolveFn)(GSV* gsv, void* data, const char* name, char* out,
                                   int32_t room);

// 0 when every reference was resolved, 1 when some were written back as
// they stood, -2 when the output filled up.
int16_t STR_expand(GSV* gsv, const char* templ, char* out, int32_t size, const char* dollar,
                   ExpandItem* items, ExpandResolveFn resolve, void* resolveData);

}  // extern "C"
