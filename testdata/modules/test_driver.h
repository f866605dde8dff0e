// What the test drivers count, in a record the test owns: its address
// travels as the driver's argument (the second word of the spec text or
// filter command, in hexadecimal), so the counts outlive the library.
#pragma once

#include <cstdint>

struct TestDriverCounts {
    int32_t create;
    int32_t destroy;
    int32_t unbind;
    int32_t calls;
    int32_t init;
    int32_t tokGet;
    int32_t service;
    int32_t tokenFree;
    int32_t free;
    int32_t caps;
};

// Words of the "Callback" entry's report.
struct TestDriverEcho {
    char    text[64];    // made with the service table's sprintf
    int32_t allocOk;     // alloc, strdup and free went through
    int32_t posted;      // msgPost's answer
    int32_t errFunc;     // the error callback's answer
    int32_t yield;       // the yield callback's answer
};
