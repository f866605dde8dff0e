// The configuration reader over any text, read as a data-like file: no
// command, copy or usage listing may run, and an "INCLUDE" stays inside
// the scratch directory the text is read from. The first byte picks the
// reader flags; the rest is the file. A converter that copies lines is
// installed so that "CHARMAP" is read through too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/cdb.h"
#include "files/cdb_read.h"
#include "fuzz/fuzz_context.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/mem.h"
#include "kernel/msg.h"

namespace {

void* copyOpen(GSV*, const char* name)
{
    static int token;
    return std::strcmp(name, "bad") ? &token : nullptr;
}

int32_t copyLine(GSV*, void*, const char* in, int32_t n, char* out, int32_t room)
{
    if (n >= room)
        return -2;
    std::memcpy(out, in, (size_t)n);
    out[n] = '\0';
    return n;
}

void copyClose(GSV*, void*) {}

const CdbCharmapHooks hooks = { copyOpen, copyLine, copyClose };

GSV* context()
{
    static GSV* gsv = nullptr;
    if (gsv == nullptr) {
        gsv = FUZZ_context();
        CDB_setCharmapHooks(gsv, &hooks);
    }
    return gsv;
}


const std::string& scratch()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/fuzz_cdb-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        FILE* f = std::fopen((dir + "/inc.cfg").c_str(), "wb");
        std::fputs("inc: 1\n/a = 2\n$$\n", f);
        std::fclose(f);
    }
    return dir;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    static const uint16_t bits[] = { CDB_READ_LIST, CDB_READ_SUBST, CDB_READ_NOHEADER,
                                     CDB_READ_RAW, CDB_READ_SKIP, CDB_READ_SILENT };
    uint16_t flags = CDB_READ_DATA;
    for (size_t i = 0; i < sizeof bits / sizeof bits[0]; i++)
        if (data[0] & (1u << i))
            flags |= bits[i];
    GSV* gsv = context();
    std::string path = scratch() + "/main.cfg";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    Cdb* tree = nullptr;
    if (CDB_new(gsv, &tree, path.c_str()) != 0)
        std::abort();
    int16_t status = CDB_read(gsv, tree, path.c_str(), 0, nullptr, flags);
    if (status != 0 && status != 1 && status != -2)
        std::abort();
    CDB_close(gsv, tree);
    return 0;
}
