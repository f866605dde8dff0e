// Formatted scanning.
// provisional: nothing is read yet; every scan ends before its first
// directive.
#include "kernel/scanf.h"


int16_t STR_sscanf(GSV*, const char*, const char*, ...)
{
    return TS_END;
}


int16_t STR_sscanfTargets(GSV*, const char*, const char*, const ScanTarget*, int32_t)
{
    return TS_END;
}
