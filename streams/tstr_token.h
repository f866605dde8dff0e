// The records shared with separately built filter modules beside the
// token of kernel/token_rec.h: the host's callback table, the
// per-instance parameter block and the capability record, the FIELD
// token's words and the entry names of the "TstrIOFilter" interface in
// index order.
#pragma once

#include <cstring>

#include "kernel/base.h"
#include "kernel/token_rec.h"

struct DriverInstance;
struct Locale;

extern "C" {

// The words of a FIELD token: its name, the value's length (0: the value
// is NUL-terminated) and the value, platform-heap texts of its owner.
enum : int32_t {
    TSTR_FIELD_NAME   = 0,
    TSTR_FIELD_LENGTH = 2,
    TSTR_FIELD_VALUE  = 3,
};

struct TstrCallbacks {
    int16_t    size;        // sizeof(TstrCallbacks)
    int16_t    version;     // TSTR_CALLBACKS_VERSION
    int16_t    (*read)(Tstr* host, TstrToken** token);
    void       (*free)(TstrToken* token);
    int16_t    (*put)(Tstr* host, TstrToken* token);
    TstrToken* (*embedded)(Tstr* host);
};

enum : int16_t {
    TSTR_CALLBACKS_VERSION = 2,
    TSTR_PARAMS_MAGIC      = 4,
    TSTR_PARAMS_VERSION    = 2,
};

struct TstrFilterParams {
    int16_t              magic;        // TSTR_PARAMS_MAGIC
    int16_t              version;      // TSTR_PARAMS_VERSION
    const char*          binDir;       // platform "bin/" directory, or NULL
    DriverInstance*      instance;
    uintptr_t            moduleWord;   // 0 from the host, never read by it
    const TstrCallbacks* callbacks;
    Tstr*                host;         // the wrapping stream; its first word is the GSV
    const char*          command;
    void*                appData;      // the driver's application data
    const char*          filtersDir;   // with a trailing separator, or NULL
    const char*          platformDir;  // with a trailing separator, or NULL
    Locale*              locale;
};

// Capability bits in the second word: both set, no input adapter; only
// bit 0, a "flt_vomf" stage; only bit 1, a "flt_vomb" stage; neither,
// refused. A filter without the entry counts as TSTR_CAP_DEFAULT.
enum : uint32_t {
    TSTR_CAP_BIT0    = 0x1,
    TSTR_CAP_BIT1    = 0x2,
    TSTR_CAP_DEFAULT = 6,
};

struct TstrCaps {
    uint32_t reserved;
    uint32_t bits;
};

#define TSTR_INTERFACE "TstrIOFilter"

// The seven entries a host asks for, by index.
enum : int16_t {
    TSTR_ENTRY_NEW,
    TSTR_ENTRY_INIT,
    TSTR_ENTRY_TOKGET,
    TSTR_ENTRY_SERVICE,
    TSTR_ENTRY_TOKENFREE,
    TSTR_ENTRY_FREE,
    TSTR_ENTRY_CAPABILITIES,
    TSTR_ENTRIES
};

// The entries' own types, which a host casts a table's entry back to
// before the call: (params, NULL) for "TstrNew", "TstrService" and
// "TstrFree".
typedef int16_t (*TstrPlainEntry)(TstrFilterParams* params, void* unused);
typedef int16_t (*TstrTokGetEntry)(TstrFilterParams* params, TstrToken** token);
typedef int16_t (*TstrTokenFreeEntry)(TstrFilterParams* params, TstrToken* token);
typedef int16_t (*TstrCapsEntry)(TstrFilterParams* params, TstrCaps* caps);

// Index order, NULL-terminated as a wanted-names list.
inline constexpr const char* TSTR_ENTRY_NAMES[TSTR_ENTRIES + 1] = {
    "TstrNew", "TstrInit", "TstrTokGet", "TstrService",
    "TstrTokenFree", "TstrFree", "TstrCapabilities", nullptr,
};


}  // extern "C"


// Address of the byte at a token offset of 24 or more, inside its word.
inline unsigned char* TSTR_tokAt(TstrToken* tok, int offset)
{
    int rel = offset - TSTR_TOK_WORD_BASE;
    return reinterpret_cast<unsigned char*>(&tok->word[rel / 4]) + rel % 4;
}


inline const unsigned char* TSTR_tokAt(const TstrToken* tok, int offset)
{
    int rel = offset - TSTR_TOK_WORD_BASE;
    return reinterpret_cast<const unsigned char*>(&tok->word[rel / 4]) + rel % 4;
}


inline int16_t TSTR_tokHalf(const TstrToken* tok, int offset)
{
    int16_t v;
    std::memcpy(&v, TSTR_tokAt(tok, offset), sizeof v);
    return v;
}


inline void TSTR_tokSetHalf(TstrToken* tok, int offset, int16_t v)
{
    std::memcpy(TSTR_tokAt(tok, offset), &v, sizeof v);
}


inline uint8_t TSTR_tokByte(const TstrToken* tok, int offset)
{
    return *TSTR_tokAt(tok, offset);
}


inline void TSTR_tokSetByte(TstrToken* tok, int offset, uint8_t v)
{
    *TSTR_tokAt(tok, offset) = v;
}

TS_OFFSET(TstrCallbacks, size, 0);
TS_OFFSET(TstrCallbacks, version, 2);
TS_OFFSET(TstrCallbacks, read, 4);
TS_OFFSET(TstrCallbacks, free, 8);
TS_OFFSET(TstrCallbacks, put, 12);
TS_OFFSET(TstrCallbacks, embedded, 16);
TS_SIZE(TstrCallbacks, 20);

TS_OFFSET(TstrFilterParams, magic, 0);
TS_OFFSET(TstrFilterParams, version, 2);
TS_OFFSET(TstrFilterParams, binDir, 4);
TS_OFFSET(TstrFilterParams, instance, 8);
TS_OFFSET(TstrFilterParams, moduleWord, 12);
TS_OFFSET(TstrFilterParams, callbacks, 16);
TS_OFFSET(TstrFilterParams, host, 20);
TS_OFFSET(TstrFilterParams, command, 24);
TS_OFFSET(TstrFilterParams, appData, 28);
TS_OFFSET(TstrFilterParams, filtersDir, 32);
TS_OFFSET(TstrFilterParams, platformDir, 36);
TS_OFFSET(TstrFilterParams, locale, 40);
TS_SIZE(TstrFilterParams, 44);

TS_OFFSET(TstrCaps, bits, 4);
TS_SIZE(TstrCaps, 8);
