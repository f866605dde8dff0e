// Proves the fuzzing wiring: any input goes through a library call.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* v = TS_versionText();
    if (size > 0 && std::memchr(v, data[0], std::strlen(v)) == nullptr)
        return 0;
    return 0;
}
