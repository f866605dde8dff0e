// Preferences: the context's preference store, filled from options,
// the environment and preference files.
//
// provisional: an empty store only; the preference service replaces
// this file.
#pragma once

#include "kernel/base.h"

extern "C" {

struct PrefStore {
    void*   tree;             // the preference tree, NULL until there is one
    char    fileName[257];
};

int16_t PREF_init(GSV* gsv);
void    PREF_term(GSV* gsv, void* arg);
int16_t PREF_fromArgs(GSV* gsv, int* argc, char*** argv);

}  // extern "C"
