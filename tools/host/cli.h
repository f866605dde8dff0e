// The sievehost program: options, reading the documents, printing what
// the module hands out, and the exit status.
#pragma once

#include <cstddef>

// The whole file with a NUL after it, on the platform heap (VOS_free it);
// NULL when it cannot be read, with *noMemory telling whether memory ran out.
char* HOST_readFile(const char* path, size_t* size, bool* noMemory);

// The program: an exit status of HostStatus.
int HOST_main(int argc, char** argv);
