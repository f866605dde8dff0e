// Formatted scanning: values read out of a text by a format.
// provisional: the calls the locale formats make, until scanning lands.
#pragma once

#include "kernel/base.h"

extern "C" {

// One place a field is stored, with the bytes it holds.
struct ScanTarget {
    void*   address;
    int32_t size;
};

}  // extern "C"

// The fields stored; -1 when the scan ended before the first directive;
// -2 for an invalid format.
int16_t STR_sscanf(GSV* gsv, const char* text, const char* format, ...);
int16_t STR_sscanfTargets(GSV* gsv, const char* text, const char* format,
                          const ScanTarget* targets, int32_t count);
