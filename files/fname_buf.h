// Name texts in fixed buffers, for the files of this folder: a text is
// copied or extended only when it fits whole, never cut.
#pragma once

#include <cstring>

// The text and its NUL into out of size bytes; false when it does not fit.
inline bool fnameCopyFits(const char* text, char* out, size_t size)
{
    size_t n = std::strlen(text);
    if (n >= size)
        return false;
    std::memmove(out, text, n + 1);
    return true;
}


// A '/' appended to the text in a buffer of size bytes; false when there
// is no room.
inline bool fnameAddSlash(char* text, size_t size)
{
    size_t n = std::strlen(text);
    if (n + 1 >= size)
        return false;
    text[n] = '/';
    text[n + 1] = 0;
    return true;
}
