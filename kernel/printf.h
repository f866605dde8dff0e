// Formatted printing into a caller's buffer, never past it.
#pragma once

#include "kernel/base.h"

int32_t STR_snprintf(GSV* gsv, char* dst, int32_t size, const char* format, ...);
