// Shared devices: many open files over a bounded number of real ones.
//
// provisional: the class record and the manager calls the channel layer
// and the plain-file class reach; the shared-device service replaces
// them.
#pragma once

#include "files/vct.h"
#include "kernel/base.h"

extern "C" {

// The "VDEV" class (device 1).
extern const VctClass VdevClass;

int16_t VDEV_init(GSV* gsv, int32_t wanted);
int16_t VDEV_term(GSV* gsv);

// Takes n real file handles out of the budget for use outside the shared
// devices; a negative n gives handles back. 0 or -2.
int16_t VDEV_reserve(GSV* gsv, int n);

// After the OS refused a file: gives one real file handle back. 0, or a
// failure status when there is none to give.
int16_t VDEV_shrink(GSV* gsv);

// Closes the real file behind a device-1 channel; the channel stays open.
int16_t VDEV_releaseOs(GSV* gsv, VctHandle h);

// A text naming a channel for messages; overwritten by the next call.
const char* VDEV_describe(GSV* gsv, VctHandle h);

}
