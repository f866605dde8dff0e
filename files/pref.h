// Preferences: the context's preference store, filled from options,
// the environment and preference files.
//
// provisional: an empty store only; the preference service replaces
// this file.
#pragma once

#include "kernel/base.h"

extern "C" {

struct PrefText;

struct PrefStore {
    void*     tree;           // the preference tree, NULL until there is one
    char      fileName[257];
    PrefText* texts;          // provisional: values set by PREF_setString
};

int16_t PREF_init(GSV* gsv);
void    PREF_term(GSV* gsv, void* arg);
int16_t PREF_fromArgs(GSV* gsv, int* argc, char*** argv);

// provisional: a plain list of name/text pairs stands for the tree until
// the preference service lands. The text of a preference (its name
// compared case-blind), or NULL; setting keeps a copy of the text and the
// name pointer as given.
const char* PREF_getText(GSV* gsv, const char* name);
int16_t     PREF_setString(GSV* gsv, const char* name, const char* text);

}  // extern "C"
