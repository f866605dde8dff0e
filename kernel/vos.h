// The OS layer: the one place of the library that talks to the operating
// system. provisional: only the start hook, the platform heap, the
// environment lookup and the file-name copy; the full layer replaces
// this file.
#pragma once

#include "kernel/base.h"

extern "C" {

void* VOS_malloc(size_t size);
void* VOS_calloc(size_t count, size_t size);
void* VOS_realloc(void* p, size_t size);
void  VOS_free(void* p);

int VOS_init(void);

const char* VOS_getenv(const char* name);

// A copy of the name in the library's form ('/' separators) on the
// context's main heap.
char* UTL_fnameDup(GSV* gsv, const char* name);

}  // extern "C"
