// A whole document along the host's road: the splitter, the stream's
// queue, the META filter linked in, and the printing of every token. The
// input's first bytes choose the host's set, the longest token (so that
// text is cut into pieces and tags fail as they would past 2 GiB) and
// the platform-heap allocation that fails (none for 0); the rest is the
// document, exactly its bytes. Afterwards nothing may stay queued, and a
// run the host or the module failed must say so.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module/sieve.h"
#include "support/vos_fault.h"
#include "tools/host/cli.h"
#include "tools/host/host.h"

namespace {

FILE* sink()
{
    static FILE* out = std::fopen("/dev/null", "w");
    return out;
}

int printAll(void* arg, const TstrToken* tok)
{
    ++*static_cast<int*>(arg);
    return HOST_printToken(sink(), tok, true);
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || sink() == nullptr)
        return 0;
    const char* setName = (data[0] & 1) ? "850" : "8859";
    size_t maxToken = data[1] == 0 ? (size_t)INT32_MAX : (size_t)data[1];
    int32_t failAt = data[2];
    size_t n = size - 3;
    char* doc = static_cast<char*>(std::malloc(n ? n : 1));
    std::memcpy(doc, data + 3, n);

    static HostModule module;
    static bool bound = false;
    if (!bound) {
        const DriverTable* table = nullptr;
        if (tagsieve(&table, nullptr) != 0 || HOST_tableBind(&module, table, "linked") != HOST_OK)
            __builtin_trap();
        bound = true;
    }
    HostContext ctx;
    HOST_contextInit(&ctx, setName);
    HostStream hs;
    if (HOST_streamOpen(&hs, &ctx, &module, "tagsieve") != TS_OK)
        __builtin_trap();
    hs.upstream.maxToken = maxToken;

    int tokens = 0;
    if (failAt > 0)
        VOSFAULT_arm(failAt - 1);
    int16_t st = HOST_runDocument(&hs, doc, n, printAll, &tokens);
    bool faulted = failAt > 0 && VOSFAULT_calls() >= failAt;
    VOSFAULT_disarm();
    if (hs.count != 0)
        __builtin_trap();
    // without an injected failure only a tag too long may fail the document
    bool tooLong = st == HOST_DOC_HOST_FAILED && hs.hostStatus == HOST_ST_TOO_LONG;
    if (!faulted && st != TS_OK && !tooLong)
        __builtin_trap();
    // and a failed allocation never reads as a document done
    if (faulted && st == TS_OK)
        __builtin_trap();
    // a second run of the same stream starts clean and, unfaulted, succeeds
    // unless a tag is too long
    int again = 0;
    int16_t st2 = HOST_runDocument(&hs, doc, n, printAll, &again);
    if (st2 != TS_OK && !(st2 == HOST_DOC_HOST_FAILED && hs.hostStatus == HOST_ST_TOO_LONG))
        __builtin_trap();
    HOST_streamClose(&hs);
    std::free(doc);
    return 0;
}
