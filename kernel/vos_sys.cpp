// The OS layer: memory facts and process exit.
//
// provisional: the calls the memory layer needs until the OS layer lands;
// the memory figures read as unknown.
#include "kernel/vos.h"

#include <unistd.h>


int VOS_meminfo(OsMemInfo* info)
{
    if (!info)
        return -1;
    info->processors = info->pageSize = -1;
    info->physTotalKB = info->physAvailKB = -1;
    info->virtTotalKB = info->virtAvailKB = -1;
    return 0;
}


void VOS_exit(int code)
{
    _exit(code);
}
