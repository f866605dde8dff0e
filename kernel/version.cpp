/*
 * Supplies the name-and-version text.
 */
#include "kernel/version.h"

extern "C" const char* TS_versionText(void)
{
    // The literals join at compile time; callers must not free the result.
    return "Tagsieve " TS_VERSION;
}
