// A whole document along the host's road through the library: a "Buf"
// source, the zone filter in html mode made by the factory, and the
// printing of every token. The input's first byte chooses the library's
// set; the rest is the document, exactly its bytes. The library starts
// once, against an installation laid out in a temporary directory. Every
// document must come through whole, twice in a row with the filter taken
// back from the factory's idle list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/host/cli.h"
#include "tools/host/host.h"

namespace {

FILE* sink()
{
    static FILE* out = std::fopen("/dev/null", "w");
    return out;
}

int printAll(void* arg, const TstrToken* tok, bool)
{
    ++*static_cast<int*>(arg);
    return HOST_printToken(sink(), tok, true);
}

HostLibrary* library(int which)
{
    static HostLibrary libs[2];
    static bool started[2];
    if (!started[which]) {
        char templ[] = "/tmp/fuzz_host.XXXXXX";
        if (mkdtemp(templ) == nullptr)
            __builtin_trap();
        std::string root = templ;
        std::filesystem::create_directories(root + "/common/english");
        std::ofstream(root + "/common/english/zub20.rsd").put('\n');
        if (HOST_libraryStart(&libs[which], root.c_str(), which ? "850" : "8859") != 0)
            __builtin_trap();
        started[which] = true;
    }
    return &libs[which];
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || sink() == nullptr)
        return 0;
    HostLibrary* lib = library(data[0] & 1);
    HostChain chain;
    if (HOST_chainParse(&chain, "zone -html") != 0)
        __builtin_trap();
    const char* doc = reinterpret_cast<const char*>(data + 1);
    for (int run = 0; run < 2; run++) {
        int tokens = 0;
        if (HOST_runBuffer(lib->gsv, &chain, doc, size - 1, printAll, &tokens) != 0)
            __builtin_trap();
    }
    return 0;
}
