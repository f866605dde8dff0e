// File names.
//
// provisional: on Linux the native form of a name uses '/' as the
// library's does, so the name is copied as it is (at most 255 bytes),
// until the file-name layer lands.
#include "files/fname.h"

#include <cstring>


extern "C" char* FNAME_native(GSV*, const char* text, char* out)
{
    std::strncpy(out, text, 255);
    out[255] = 0;
    return out;
}


// provisional: names stay as given, until the file-name layer lands.
extern "C" char* IO_normpath(GSV*, char* text)
{
    return text;
}
