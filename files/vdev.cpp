// Shared devices.
//
// provisional: there is no budget of real files yet, so a reservation
// always succeeds and takes nothing.
#include "files/vdev.h"

int16_t VDEV_reserve(GSV*, int)
{
    return TS_OK;
}


int16_t VDEV_shrink(GSV*)
{
    return TS_FAIL;
}
