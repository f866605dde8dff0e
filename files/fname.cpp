// File names.
//
// provisional: on Linux the native form of a name uses '/' as the
// library's does, so the name is copied as it is (at most 255 bytes),
// until the file-name layer lands.
#include "files/fname.h"

#include <cstring>

#include "kernel/vos.h"


extern "C" char* FNAME_native(GSV*, const char* text, char* out)
{
    std::strncpy(out, text, 255);
    out[255] = 0;
    return out;
}


extern "C" int16_t IO_isdir(GSV*, const char* text)
{
    if (text == nullptr || text[0] == 0 || std::strlen(text) > 259)
        return 0;
    OsFileInfo info;
    return VOS_stat(text, &info) == 0 && info.directory ? 1 : 0;
}


// Drops the segment before out[end], which ends in '/'; false when there
// is none to drop (a root, or a ".." of its own).
static bool fnameDropSegment(char* out, size_t* end)
{
    size_t n = *end;
    if (n <= 1)
        return false;
    size_t start = n - 1;
    while (start > 0 && out[start - 1] != '/')
        start--;
    if (n - start == 3 && std::strncmp(out + start, "../", 3) == 0)
        return false;
    *end = start;
    return true;
}


extern "C" char* IO_normpath(GSV*, char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t w = 0;
    for (size_t r = 0; text[r];) {
        if (text[r] == '/' && w > 0 && text[w - 1] == '/') {
            r++;
            continue;
        }
        bool atStart = w == 0 || text[w - 1] == '/';
        if (atStart && text[r] == '.' && (text[r + 1] == '/' || text[r + 1] == 0) && w > 0) {
            r += text[r + 1] ? 2 : 1;
            continue;
        }
        if (atStart && w > 0 && text[r] == '.' && text[r + 1] == '.'
            && (text[r + 2] == '/' || text[r + 2] == 0) && fnameDropSegment(text, &w)) {
            r += text[r + 2] ? 3 : 2;
            continue;
        }
        text[w++] = text[r++];
    }
    text[w] = 0;
    return text;
}
