// The sievehost program: options, running the files through the chain,
// printing what comes out, and the exit status.
#pragma once

#include <cstdio>

struct TstrToken;

// Prints a token as the program does: a FIELD token as "name<TAB>value",
// and with all every token, led by its kind. Nonzero once the output
// failed.
int HOST_printToken(FILE* out, const TstrToken* tok, bool all);

// The program: an exit status of HostStatus.
int HOST_main(int argc, char** argv);
