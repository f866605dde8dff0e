// A bare context for tests of services that need only a few of its
// fields, and a sink that keeps what was posted to it.
#pragma once

#include "kernel/gsv.h"

#include <cstring>
#include <string>
#include <vector>

struct PostedMessage {
    int16_t     cls;
    int16_t     number;
    std::string text;
};

// What the capturing sink has seen, for the context it was installed on.
inline std::vector<PostedMessage>& postedMessages()
{
    static std::vector<PostedMessage> seen;
    return seen;
}

inline int16_t capturingSink(GSV*, uintptr_t, int16_t cls, int16_t number, const char*,
                             const char* text)
{
    postedMessages().push_back({cls, number, text ? text : ""});
    return 0;
}

// A zeroed context with all message classes enabled and the capturing
// sink installed; multithreaded when asked. It lives as long as the test.
struct TestContext {
    GSV gsv;

    explicit TestContext(bool multithreaded = false)
    {
        std::memset(&gsv, 0, sizeof gsv);
        gsv.tag = GSV_TAG;
        gsv.life = GSV_LIFE_READY;
        gsv.classMask = 0xFF;
        gsv.multithreading = multithreaded ? 1 : 0;
        gsv.msg.sink = capturingSink;
        postedMessages().clear();
    }
};
