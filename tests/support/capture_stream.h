// An output stream of the test's own kind that keeps what is written to
// it, counts flushes and closes, and never frees itself; and a sink that
// keeps every post with its group name.
#pragma once

#include <string>
#include <vector>

#include "kernel/msg.h"
#include "kernel/ostream.h"

struct CaptureStream {
    OSTREAM     head;
    std::string text;
    int         flushes = 0;
    int         closes  = 0;

    CaptureStream()
    {
        head       = OSTREAM{};
        head.kind  = 7;
        head.write = [](GSV*, OSTREAM* os, const char* bytes, int32_t n) -> int16_t {
            self(os)->text.append(bytes, (size_t)n);
            return 0;
        };
        head.flush = [](GSV*, OSTREAM* os) -> int16_t {
            self(os)->flushes++;
            return 0;
        };
        head.close = [](GSV*, OSTREAM* os) -> int16_t {
            self(os)->closes++;
            return 0;
        };
    }

    static CaptureStream* self(OSTREAM* os) { return reinterpret_cast<CaptureStream*>(os); }
};


struct KeptPost {
    int16_t     cls;
    int16_t     number;
    std::string group;
    std::string text;
};


inline std::vector<KeptPost>& keptPosts()
{
    static std::vector<KeptPost> kept;
    return kept;
}


inline int16_t keepingSink(GSV*, uintptr_t, int16_t cls, int16_t number, const char* group,
                           const char* text)
{
    keptPosts().push_back({ cls, number, group, text });
    return 0;
}
