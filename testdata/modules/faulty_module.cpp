// Stand-in filter modules with faulty driver tables, one per FAULT_ macro,
// for the host's tests.
#include <cstdint>

extern "C" {

union Word {
    const char* text;
    void      (*fn)(void);
};

__attribute__((unused)) static int16_t entry(void*, void*) { return 0; }
#define FN { .fn = reinterpret_cast<void (*)(void)>(&entry) }

#if defined(FAULT_wrong_interface)
static const Word table[] = { { "TstrIOFiltre" }, { "TstrNew" }, FN, { "TstrService" }, FN, { nullptr } };
#elif defined(FAULT_no_new)
static const Word table[] = { { "TstrIOFilter" }, { "TstrService" }, FN, { nullptr } };
#elif defined(FAULT_no_service)
static const Word table[] = { { "TstrIOFilter" }, { "TstrNew" }, FN, { "TstrTokenFree" }, FN, { nullptr } };
#else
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
