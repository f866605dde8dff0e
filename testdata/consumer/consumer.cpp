// Starts the library, prints the install directory it found and whether
// the module sits in the platform directory's bin directory.
#include <cstdio>

#include "files/io.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/printf.h"
#include "kernel/version.h"

int main(int argc, char** argv)
{
    GSV* gsv = nullptr;
    UtlInitParams params{};
    params.debugFlags = GSV_QUIET;
    int16_t st = UTL_init(&gsv, &argc, &argv, 0, &params);
    if (st != 0) {
        std::printf("start-up failed: %d\n", st);
        return 1;
    }
    char module[256];
    STR_snprintf(gsv, module, (int32_t)sizeof module, "%s/%s/bin/tagsieve.so",
                 IO_installdir(gsv), TS_PLATFORM_DIR);
    std::printf("install=%s\nmodule=%d\n", IO_installdir(gsv), IO_exist(gsv, module));
    UTL_term(gsv, 1);
    return 0;
}
