// File search.
//
// provisional: IO_exist opens the file read-only through the OS layer
// (no channel layer, no keep-open slot yet); the program name and the
// install directory are read from the context's IoContext when there is
// one. The search-path service replaces this file.
#include "files/io.h"

#include "kernel/gsv.h"
#include "kernel/vos.h"


int16_t IO_exist(GSV*, const char* name)
{
    if (name == nullptr || name[0] == 0)
        return 0;
    int h = VOS_open(name, VOS_O_RDONLY);
    if (h < 0)
        return 0;
    VOS_close(h);
    return 1;
}


IoContext* IO_progname(GSV* gsv)
{
    return gsv != nullptr ? gsv->io : nullptr;
}


const char* IO_installdir(GSV* gsv)
{
    return gsv != nullptr && gsv->io != nullptr ? gsv->io->installDir : nullptr;
}
