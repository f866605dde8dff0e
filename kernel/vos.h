// The OS layer: the one place of the library that talks to the operating
// system. provisional: only the start hook and the platform heap, which
// the module needs; the full layer replaces this file.
#pragma once

#include "kernel/base.h"

extern "C" {

void* VOS_malloc(size_t size);
void* VOS_calloc(size_t count, size_t size);
void* VOS_realloc(void* p, size_t size);
void  VOS_free(void* p);

int VOS_init(void);

}  // extern "C"
