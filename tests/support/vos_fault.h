// Fault injection for the platform heap: the test program links with
// --wrap for VOS_malloc, VOS_calloc and VOS_realloc, and these wrappers
// pass every call through unless a test has armed a failure.
#pragma once

#include <cstdint>

// From the next call on, let `skip` allocations succeed, then fail the
// following one (and every one after it when `sticky`).
void VOSFAULT_arm(int32_t skip, bool sticky = false);
void VOSFAULT_disarm();

// Allocations seen since the last arm (or since start).
int32_t VOSFAULT_calls();

// Arms on construction, disarms when it goes out of scope.
struct VosFaultScope {
    VosFaultScope(int32_t skip, bool sticky = false) { VOSFAULT_arm(skip, sticky); }
    ~VosFaultScope() { VOSFAULT_disarm(); }
};
