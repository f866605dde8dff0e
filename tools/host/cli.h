// The sievehost program: options, reading the documents, printing what
// the module hands out, and the exit status.
#pragma once

#include <cstddef>
#include <cstdio>

struct TstrToken;

// The whole file with a NUL after it, on the platform heap (VOS_free it);
// NULL when it cannot be read, with *noMemory telling whether memory ran out.
char* HOST_readFile(const char* path, size_t* size, bool* noMemory);

// Prints a token as the program does: a FIELD token as "name<TAB>value",
// and with all every token, led by its kind. Nonzero once the output
// failed.
int HOST_printToken(FILE* out, const TstrToken* tok, bool all);

// The program: an exit status of HostStatus.
int HOST_main(int argc, char** argv);
