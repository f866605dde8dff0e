// The module's export. A host that loads the shared object calls
// `tagsieve` with the address of a table pointer and gets the driver
// table of a "TstrIOFilter" with three entries: the module has no
// per-document set-up, no token-at-a-time read, no close and no
// capabilities of its own.
#include "kernel/vos.h"
#include "module/sieve.h"

#define SIEVE_EXPORT __attribute__((visibility("default")))

static const DriverTable SIEVE_driverTable[] = {
    { .text = TSTR_INTERFACE },
    { .text = "TstrNew" },       { .fn = reinterpret_cast<void (*)(void)>(&TstrNew) },
    { .text = "TstrService" },   { .fn = reinterpret_cast<void (*)(void)>(&TstrService) },
    { .text = "TstrTokenFree" }, { .fn = reinterpret_cast<void (*)(void)>(&TstrTokenFree) },
    { .text = nullptr },
};

static const SieveEntryPoint SIEVE_entryTable[] = {
    { "tagsieve", &tagsieve },
    { nullptr,    nullptr },
};


SIEVE_EXPORT int32_t tagsieve(const DriverTable** table, void* reserved)
{
    (void)reserved;
    VOS_init();
    *table = SIEVE_driverTable;
    return 0;
}


const SieveEntryPoint* SIEVE_entryPoints(void)
{
    return SIEVE_entryTable;
}


// The loader's notice of attach and detach; the module has nothing to do.
int32_t SIEVE_libraryHook(void* module, uint32_t reason, void* reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
