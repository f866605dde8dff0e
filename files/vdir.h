// Container files: sub-files of one container served by the "VDIR" class
// (handle bit 28).
//
// provisional: the class record the channel layer selects; the
// container service replaces it.
#pragma once

#include "files/vct.h"

extern "C" {

extern const VctClass VdirClass;

}
