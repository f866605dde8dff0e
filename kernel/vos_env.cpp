// The OS layer: the environment.
//
// Environment values choose files and directories of the library (the
// install directory, options), so they are read with secure_getenv: a
// program running with raised privileges sees none.
#include "kernel/vos.h"

#include <cstdlib>


const char* VOS_getenv(const char* name)
{
    return secure_getenv(name);
}
