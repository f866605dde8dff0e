// The fault-injecting OS table of plain files.
#include "support/uio_fault.h"

#include <cstring>

#include "files/uio.h"
#include "kernel/port.h"

namespace {

// A descriptor handed out above 16 bits is the real one plus this.
const int kHighBit = 0x10000;

// A plan field left at 0 never matches a call, because each counter is raised before it is
// compared and the first call is number 1.
UioFaultPlan   plan;
UioFaultCounts counts;
bool           installed;


const UioOsCalls& real()
{
    return *UIO_builtinOsCalls();
}


int32_t fail(int code)
{
    PORT_setOsError(code);
    return -1;
}


int faultOpen(GSV* gsv, const char* name, uint16_t access)
{
    int32_t n = ++counts.opens;
    // With failOpenAt 2, open 1 passes and open 2 fails; open 3 fails too only when the plan is
    // sticky. The test against 0 keeps a sticky plan without a chosen call from failing every
    // open.
    if (plan.failOpenAt != 0 && (n == plan.failOpenAt || (plan.failOpenSticky && n > plan.failOpenAt))) {
        PORT_setOsError(plan.failOpenError);
        bool noHandles = plan.failOpenError == PORT_EMFILE || plan.failOpenError == PORT_ENFILE;
        return noHandles ? (int)UIO_NO_HANDLES : -2;
    }
    int fd = real().open(gsv, name, access);
    // A real descriptor 5 goes out as 65541, and faultClose takes the offset off again so that the
    // real one is closed. A failed open keeps its negative result.
    if (fd >= 0 && n == plan.hugeDescriptorAt)
        fd += kHighBit;
    return fd;
}


int faultClose(GSV* gsv, int fd)
{
    counts.closes++;
    return real().close(gsv, fd >= kHighBit ? fd - kHighBit : fd);
}


int32_t faultRead(GSV* gsv, int fd, void* buffer, int32_t length, int32_t offset)
{
    int32_t n = ++counts.reads;
    if (n == plan.failReadAt)
        return fail(PORT_EIO);
    if (n == plan.shortReadAt && length > plan.shortReadBytes)
        length = plan.shortReadBytes;
    return real().read(gsv, fd, buffer, length, offset);
}


int32_t faultWrite(GSV* gsv, int fd, const void* buffer, int32_t length, int32_t offset)
{
    int32_t n = ++counts.writes;
    // Noted before any failure or shortening, so a write that fails still leaves its requested
    // length here.
    if (n <= 32)
        counts.writeLengths[n - 1] = length;
    if (n == plan.noSpaceAt)
        return fail(PORT_ENOSPC);
    if (n == plan.shortWriteAt && length > plan.shortWriteBytes)
        length = plan.shortWriteBytes;
    // A shortened write does reach the file: with shortWriteBytes 100, a request for 512 bytes
    // moves at most 100, and the built-in call's positive result is what gets added to
    // bytesWritten.
    int32_t r = real().write(gsv, fd, buffer, length, offset);
    if (r > 0)
        counts.bytesWritten += r;
    return r;
}


int32_t faultSeek(GSV* gsv, int fd, int32_t offset, int32_t whence)
{
    int32_t n = ++counts.seeks;
    if (n == plan.failSeekAt)
        return fail(PORT_EIO);
    return real().seek(gsv, fd, offset, whence);
}


int faultSync(GSV* gsv, int fd)
{
    int32_t n = ++counts.syncs;
    if (n == plan.failSyncAt)
        return fail(PORT_EIO);
    return real().sync(gsv, fd);
}

const UioOsCalls kFaultCalls = {
    faultOpen, faultClose, faultRead, faultWrite, faultSeek, nullptr, faultSync,
};

}  // namespace


void UIOFAULT_install(const UioFaultPlan& p)
{
    // The plan and the zeroed counters are in place before the table goes live.
    plan = p;
    std::memset(&counts, 0, sizeof counts);
    installed = true;
    UIO_setOsCalls(&kFaultCalls);
}


void UIOFAULT_remove()
{
    // Removing twice, or without an install, leaves the current table alone. The counters keep
    // their values until the next install.
    if (installed)
        UIO_setOsCalls(nullptr);
    installed = false;
}


const UioFaultCounts& UIOFAULT_counts()
{
    return counts;
}
