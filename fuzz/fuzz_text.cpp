// Readers of outside text: formatted scanning with a format from the
// data, splitting a command line into words and taking options out of
// them, and soft-float parsing. The input is four texts split at NUL
// bytes: the text to scan, the scan format, the command line and the
// number. None may read past its text or its targets, and what they
// write must stay inside their buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/args.h"
#include "kernel/scanf.h"
#include "kernel/vfloat.h"
#include "support/test_context.h"

namespace {

std::vector<std::string> parts(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> out(count);
    size_t k = 0;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0 && k + 1 < count)
            k++;
        else
            out[k].push_back((char)data[i]);
    }
    return out;
}

// Targets are taken in order whatever their conversion, so each is a
// buffer of its own size with guard bytes after it that must stay.
void scan(GSV* gsv, const std::string& text, const std::string& format)
{
    static const int32_t sizes[] = { 4, 8, 2, 8, 16 };
    const int32_t count = (int32_t)(sizeof sizes / sizeof sizes[0]);
    const int32_t guard = 8;
    uint8_t space[count][16 + guard];
    std::memset(space, 0xA5, sizeof space);
    ScanTarget targets[count];
    for (int32_t i = 0; i < count; i++)
        targets[i] = ScanTarget{ space[i], sizes[i] };
    int16_t n = STR_sscanfTargets(gsv, text.c_str(), format.c_str(), targets, count);
    if (n > count)
        __builtin_trap();
    for (int32_t i = 0; i < count; i++)
        for (int32_t k = sizes[i]; k < sizes[i] + guard; k++)
            if (space[i][k] != 0xA5)
                __builtin_trap();   // written past a target's size
}

const ArgOption kOptions[] = {
    { 'n', "number", ARG_INT },  { 'v', "verbose", ARG_FLAG }, { 'o', "output", ARG_STR },
    { 'f', "file", ARG_FNAME },  { 0, "_hidden", ARG_OPT },    { 'l', "limit", ARG_LONG },
};
const int32_t kCount = (int32_t)(sizeof kOptions / sizeof kOptions[0]);

void arguments(GSV* gsv, std::string line)
{
    int32_t count = 0;
    if (ARGV_split(gsv, line.data(), nullptr, &count, 0) != TS_OK || count < 0 || count > (int32_t)line.size() + 1)
        return;
    std::vector<char*> argv((size_t)count + 2, nullptr);
    int32_t got = 0;
    if (ARGV_split(gsv, line.data(), argv.data(), &got, count + 1) != TS_OK)
        return;
    if (got > count + 1)
        __builtin_trap();
    argv[(size_t)got] = nullptr;
    int32_t argc = got;
    char** av = argv.data();
    ArgResult results[kCount];
    std::memset(results, 0, sizeof results);
    if (ARG_parse(gsv, &argc, &av, kCount, kOptions, results) == TS_OK && (argc < 0 || argc > got))
        __builtin_trap();
    ARG_free(gsv, kCount, kOptions, results);
}

void number(GSV* gsv, const std::string& text)
{
    VFloat v, back;
    if (VFLOAT_parse(gsv, text.c_str(), &v) != TS_OK)
        return;
    char out[64];
    std::memset(out, 'x', sizeof out);
    if (VFLOAT_format(gsv, &v, out, 40) >= 0 && std::memchr(out, 0, 40) == nullptr)
        __builtin_trap();
    if (out[40] != 'x')
        __builtin_trap();   // written past the size given
    VFLOAT_parse(gsv, out, &back);
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    GSV* gsv = nullptr;
    if (TEST_contextNew(&gsv, GSV_POST_INTERNAL, TEST_RUNTIME_HEAP) != 0)
        return 0;
    std::vector<std::string> p = parts(data, size, 4);
    scan(gsv, p[0], p[1]);
    arguments(gsv, p[2]);
    number(gsv, p[3]);
    TEST_contextFree(gsv);
    return 0;
}
