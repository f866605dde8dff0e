// The OS layer: the environment.
//
// provisional: the lookup that the option parser needs, until the layer
// has its own.
#include "kernel/vos.h"

#include <cstdlib>


const char* VOS_getenv(const char* name)
{
    return std::getenv(name);
}
