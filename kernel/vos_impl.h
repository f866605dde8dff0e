// Helpers shared by the files of the OS layer, and by nothing else.
#pragma once

// Records a failure: the host errno value is translated into the
// library's numbering, kept for PORT_errno and left in errno. -1.
int vosFail(int hostErrno);

// The same for a failure that already has a library code.
int vosFailCode(int code);

// A copy of a text on the run-time library heap; NULL (errno set) when
// memory runs out.
char* vosStrdup(const char* text);
