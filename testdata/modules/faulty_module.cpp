// Stand-in filter modules with faulty driver tables, one per FAULT_ macro,
// for the host's tests; two_puts_fail has a sound table and a service
// entry that passes two tokens on and then fails.
#include <cstdint>

#include "files/driver.h"
#include "streams/tstr_token.h"

extern "C" {

// The export has the entry point's own type, as the host calls it.
typedef DriverWord Word;

__attribute__((unused)) static int16_t entry(void*, void*) { return 0; }
#define FN { .fn = reinterpret_cast<void (*)(void)>(&entry) }

#if defined(FAULT_wrong_interface)
static const Word table[] = { { "TstrIOFiltre" }, { "TstrNew" }, FN, { "TstrService" }, FN, { nullptr } };
#elif defined(FAULT_no_new)
static const Word table[] = { { "TstrIOFilter" }, { "TstrService" }, FN, { nullptr } };
#elif defined(FAULT_no_service)
static const Word table[] = { { "TstrIOFilter" }, { "TstrNew" }, FN, { "TstrTokenFree" }, FN, { nullptr } };
#elif defined(FAULT_two_puts_fail)
static int16_t failNew(TstrFilterParams*, void*) { return 0; }

static int16_t failService(TstrFilterParams* params, void*)
{
    for (int i = 0; i < 2; i++) {
        TstrToken* tok = nullptr;
        if (params->callbacks->read(params->host, &tok) != 0 || tok == nullptr)
            break;
        if (params->callbacks->put(params->host, tok) != 0)
            break;
    }
    return -5;
}

static int16_t failTokenFree(TstrFilterParams*, TstrToken*) { return 0; }

static const Word table[] = {
    { "TstrIOFilter" },
    { "TstrNew" },       { .fn = reinterpret_cast<void (*)(void)>(&failNew) },
    { "TstrService" },   { .fn = reinterpret_cast<void (*)(void)>(&failService) },
    { "TstrTokenFree" }, { .fn = reinterpret_cast<void (*)(void)>(&failTokenFree) },
    { nullptr },
};
#elif !defined(FAULT_failing_entry)
static const Word table[] = { { "TstrIOFilter" }, { nullptr } };
#endif

__attribute__((visibility("default"))) int32_t tagsieve(const Word** out, void*)
{
#if defined(FAULT_failing_entry)
    (void)out;
    return -2;
#else
    *out = table;
    return 0;
#endif
}

}  // extern "C"
