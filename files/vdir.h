// Container files: sub-files of one container served by the "VDIR" class
// (handle bit 28).
//
// provisional: the class record the channel layer selects; the
// container service replaces it.
#pragma once

#include "files/vct.h"

extern "C" {

extern const VctClass VdirClass;

// Moves the sub-file offsets of whole-KB items to their container
// offsets, giving the sub-file container space. 0, 1 when there is
// nothing to do (or not every item is a whole, aligned KB), -2.
// provisional: there are no containers, so nothing can be mapped.
int16_t VDIR_mapBlocks(GSV* gsv, VctHandle h, VctIoItem* items, int32_t count);

}
