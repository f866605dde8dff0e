// Fault injection for plain files: an OS callback table for the "UIO"
// class that passes every call to the built-in one, counts the calls,
// and fails the call a test chose. Calls are numbered from 1 per kind
// (opens, reads, writes, syncs) from the moment the table is installed.
//
//   UioFaultPlan plan;
//   plan.noSpaceAt = 2;                  // the second write: ENOSPC
//   UioFaultScope faults(plan);
//   ... VCT_write(...) ...
//   EXPECT_EQ(UIOFAULT_counts().writes, 2);
#pragma once

#include <cstdint>

struct UioFaultPlan {
    int32_t failOpenAt = 0;       // the open answers failOpenError
    int32_t failOpenError = 0;    // library error code; EMFILE and ENFILE run out of handles
    bool    failOpenSticky = false;  // and every open after it
    int32_t hugeDescriptorAt = 0; // the open answers a descriptor above 16 bits
    int32_t shortReadAt = 0;      // the read moves at most shortReadBytes
    int32_t shortReadBytes = 0;
    int32_t failReadAt = 0;       // the read fails with EIO
    int32_t shortWriteAt = 0;     // the write puts only shortWriteBytes into the file
    int32_t shortWriteBytes = 0;
    int32_t noSpaceAt = 0;        // the write puts nothing and fails with ENOSPC
    int32_t failSyncAt = 0;       // the flush to disk fails with EIO
    int32_t failSeekAt = 0;       // the seek fails with EIO
};

struct UioFaultCounts {
    int32_t opens;
    int32_t closes;
    int32_t reads;
    int32_t writes;
    int32_t seeks;
    int32_t syncs;
    int64_t bytesWritten;         // what really reached files
    int32_t writeLengths[32];     // asked of the first 32 writes
};

void UIOFAULT_install(const UioFaultPlan& plan);
void UIOFAULT_remove();
const UioFaultCounts& UIOFAULT_counts();

struct UioFaultScope {
    explicit UioFaultScope(const UioFaultPlan& plan = UioFaultPlan()) { UIOFAULT_install(plan); }
    ~UioFaultScope() { UIOFAULT_remove(); }
    UioFaultScope(const UioFaultScope&) = delete;
    UioFaultScope& operator=(const UioFaultScope&) = delete;
};
