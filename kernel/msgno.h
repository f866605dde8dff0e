// Every message number the kernel posts or looks up by number, named
// once. Positive numbers up to 29 are the built-in texts; the E0- and M0-
// names are the message database's own.
#pragma once

#include <cstdint>

extern "C" {

enum : int16_t {
    // Built-in texts and numbers with a meaning of their own.
    MSG_EOF           = 1,
    MSG_FAIL          = 2,
    MSG_STDIO_FATAL   = 3,        // "Fatal Error %s (%s): %s"
    MSG_STDIO_ERROR   = 4,
    MSG_STDIO_WARNING = 5,
    MSG_STACK_DISPLAY = 6,        // "Error stack display:"
    MSG_STDIO_DEBUG   = 7,
    MSG_MISSING       = 8,        // "Message %s Missing"
    MSG_FORMAT        = -3,       // first argument is the format
    MSG_PLAIN         = -4,       // first argument is the whole text
    MSG_FORMAT_ALT    = -5,       // as -3
    MSG_DB_VERSION_NO = -0x8000,  // the database's version entry

    // Start-up and shut-down (kernel/context.cpp).
    MSG_ASSERT        = 9,
    MSG_BANNER        = 10,
    MSG_FATAL_EXIT    = 11,
    MSG_DONE          = 12,
    MSG_WARN_INIT     = 14,
    MSG_MEMORY_INIT   = 15,
    MSG_IO_INIT       = 16,
    MSG_THREAD_INIT   = 18,
    MSG_OUT_OF_MEMORY = 19,
    MSG_BAD_ARGS      = 23,
    MSG_YIELD_STOP    = -32757,   // E0-0011

    // The message database (kernel/msg.cpp).
    MSG_DB_NOT_FOUND  = 20,
    MSG_DB_VERSION    = 21,
    MSG_DB_INIT       = 24,
    MSG_DB_OPENED     = 448,      // M0-0700
    MSG_OS_ERROR_TEXT = -32765,   // E0-0003: operation, text
    MSG_OS_ERROR      = -32766,   // E0-0002: operation

    // Heaps and memory (kernel/heap.cpp, kernel/mem.cpp).
    MSG_TEXT          = -32767,   // E0-0001
    MSG_ALLOC_FAILED  = -32128,   // E0-1000
    MSG_HUGE_FAILED   = -32127,   // E0-1001
    MSG_CHECK_STATS   = -32126,   // E0-1002
    MSG_HEAP_REPORT   = 256,      // M0-0400
    MSG_MEM_REPORT    = 270,      // M0-0414
    MSG_RESERVE_USED  = 320,      // M0-0500
    MSG_RAM_BASE      = 321,      // M0-0501

    // Output streams (kernel/ostream.cpp).
    MSG_STREAM_OPEN   = -32574,   // E0-0302: file name

    // System utilities (kernel/sysutil.cpp).
    MSG_SYSTEM_FAILED = -32764,   // E0-0004
    MSG_NICE          = -32762,   // E0-0006
    MSG_WRONG_EXT     = -32754,   // E0-0014
    MSG_NOT_FOUND     = -32753,   // E0-0015

    // Character sets and locales (kernel/cs_builtin.cpp, kernel/loc_builtin.cpp,
    // kernel/nextchar.cpp).
    MSG_LANG_MEMORY   = -31993,   // E0-1207
    MSG_TRIE_MEMORY   = -31936,   // E0-1300
};

}  // extern "C"
