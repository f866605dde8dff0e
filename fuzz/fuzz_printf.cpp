// Formats from data: any format against a fixed, typed argument list and a
// value callback, into buffers of every small size. The formatter may
// refuse a format but must never read past its arguments or its buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/printf.h"
#include "kernel/vfloat.h"

namespace {

int16_t value(GSV*, void*, int32_t letter, StrArg* out)
{
    if (letter == 's') {
        *out = StrArg{ (uintptr_t) "callback", STR_ARG_TEXT };
        return 0;
    }
    *out = StrArg{ 7, STR_ARG_INT };
    return letter == 'd' ? 0 : 1;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    std::vector<char> format(data + 1, data + size);
    format.push_back(0);
    int32_t room = data[0];

    static VFloat one;
    static bool init = false;
    if (!init) {
        VFLOAT_fromLong(nullptr, 1, &one);
        init = true;
    }
    uint32_t tick = 0;
    const StrArg args[] = {
        { 42, STR_ARG_INT },
        { (uintptr_t) "text", STR_ARG_TEXT },
        { (uintptr_t)&one, STR_ARG_FLOAT },
        { (uintptr_t)&tick, STR_ARG_TICKS },
        { (uintptr_t)-5, STR_ARG_INT },
        { 0, STR_ARG_TEXT },
    };
    const StrArgList list = { args, (int32_t)(sizeof args / sizeof args[0]) };
    std::vector<char> out((size_t)room + 1);
    int32_t n = STR_sprintf(nullptr, out.data(), room, format.data(), &list, value, nullptr);
    if (room >= 1 && n >= 0 && (n >= room || std::strlen(out.data()) != (size_t)n))
        __builtin_trap();
    return 0;
}
