// The OS layer: the one place of the library that talks to the operating
// system. provisional: only what the module and the memory layer need (the
// start hook, the platform heap, memory facts, the process exit); the full
// layer replaces this file.
#pragma once

#include <cstddef>

#include "kernel/base.h"

extern "C" {

// System facts; -1 in a word that could not be read.
struct OsMemInfo {
    int32_t processors;
    int32_t pageSize;
    int32_t physTotalKB;
    int32_t physAvailKB;
    int32_t virtTotalKB;
    int32_t virtAvailKB;
};

void* VOS_malloc(size_t size);
void* VOS_calloc(size_t count, size_t size);
void* VOS_realloc(void* p, size_t size);
void  VOS_free(void* p);

int   VOS_meminfo(OsMemInfo* info);
[[noreturn]] void VOS_exit(int code);

int VOS_init(void);

}  // extern "C"
