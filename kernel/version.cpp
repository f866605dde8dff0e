#include "kernel/version.h"

extern "C" const char* TS_versionText(void)
{
    return "Tagsieve 2.0";
}
