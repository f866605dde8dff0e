// The META filter behind the module's export: a "TstrIOFilter" that passes
// every token of a document on and puts a FIELD token ahead of each HTML
// META tag, named by the tag's NAME and carrying its decoded CONTENT (or
// VALUE). It keeps no state; its tokens and texts live on the platform
// heap and go back through TstrTokenFree.
#pragma once

#include "files/driver.h"
#include "streams/tstr_token.h"

struct CharSet;

extern "C" {

// The module's export: stores the address of the driver table, answers 0.
int32_t tagsieve(const DriverTable** table, void* reserved);

// The three entries the driver table hands out.
int16_t TstrNew(TstrFilterParams* params, void* unused);
int16_t TstrService(TstrFilterParams* params, void* unused);
int16_t TstrTokenFree(TstrFilterParams* params, TstrToken* token);

// The module's entry points by name ({"tagsieve", export}, then a NULL
// pair), and its library entry hook; nothing inside the module calls
// either.
struct SieveEntryPoint {
    const char*      name;
    DriverEntryPoint entry;
};
const SieveEntryPoint* SIEVE_entryPoints(void);
int32_t                SIEVE_libraryHook(void* module, uint32_t reason, void* reserved);

}  // extern "C"

// One row of an entity table; a row with a NULL name ends it.
struct SieveEntity {
    const char* name;
    const char* text;   // the replacement, one byte
};

extern const SieveEntity SIEVE_entities850[];
extern const SieveEntity SIEVE_entities8859[];

// The tag parser answers 0 when a FIELD token was put, SIEVE_NO_FIELD
// when the tag has no name or no value, -2 when memory ran out and a
// refused put's own status. The entity lookup answers -2 for a name it
// does not know and SIEVE_NO_MEMORY when memory runs out; the decoder -2
// when memory runs out.
enum : int16_t {
    SIEVE_NO_FIELD  = TS_NOTFOUND,
    SIEVE_NO_MEMORY = -22,
};

// Whether a markup text within its length opens with "<meta ".
bool    SIEVE_isMetaText(const char* text, int32_t length);
int16_t SIEVE_parseTag(TstrFilterParams* params, TstrToken* markup);
int16_t SIEVE_attrValue(const char* pos, char** value, const char** next);
int16_t SIEVE_decodeEntities(GSV* gsv, const char* csName, const char* value, char** decoded);
int16_t SIEVE_entityLookup(GSV* gsv, const char* csName, const char* name, char** text);
int     SIEVE_strnicmp(const char* a, const char* b, size_t n);

// A growable text on the platform heap: one block of the header, the
// capacity's bytes of text and 4 spare bytes. The header keeps the length
// and, under a set with shift codes, whether the text ends shifted, so
// that an append costs the bytes appended. Every operation that may grow
// it returns the buffer to use afterwards; one that fails (out of memory)
// frees the buffer and returns NULL.
struct SieveBuf {
    int32_t capacity;   // bytes of text it may hold
    int32_t length;     // bytes held, without the NUL
    int32_t shifted;    // 1: the text ends in the double-byte state
    int32_t spare;      // keeps the text 8-byte aligned
};

// The text, right after the header in the same block.
inline char* SIEVE_bufText(SieveBuf* buf)
{
    return reinterpret_cast<char*>(buf) + sizeof(SieveBuf);
}

inline const char* SIEVE_bufText(const SieveBuf* buf)
{
    return reinterpret_cast<const char*>(buf) + sizeof(SieveBuf);
}

SieveBuf* SIEVE_bufNew(GSV* gsv, int32_t capacity);
SieveBuf* SIEVE_bufGrow(GSV* gsv, SieveBuf* buf, int32_t needed);
char*     SIEVE_bufString(GSV* gsv, const SieveBuf* buf);
SieveBuf* SIEVE_bufTrim(GSV* gsv, SieveBuf* buf);
SieveBuf* SIEVE_bufAppend(GSV* gsv, SieveBuf* buf, const char* text);
SieveBuf* SIEVE_bufAppendBytes(GSV* gsv, SieveBuf* buf, const char* bytes, int32_t n);
SieveBuf* SIEVE_bufAppendRange(GSV* gsv, SieveBuf* buf, const SieveBuf* other, int32_t start, int32_t end);
SieveBuf* SIEVE_bufAppendBuf(GSV* gsv, SieveBuf* buf, const SieveBuf* other);
SieveBuf* SIEVE_bufCopyBuf(GSV* gsv, SieveBuf* buf, const SieveBuf* other);
SieveBuf* SIEVE_bufCopyBufN(GSV* gsv, SieveBuf* buf, const SieveBuf* other, int32_t n);
SieveBuf* SIEVE_bufDropHead(GSV* gsv, SieveBuf* buf, int32_t n);
SieveBuf* SIEVE_bufSet(GSV* gsv, SieveBuf* buf, const char* text);
SieveBuf* SIEVE_bufSetN(GSV* gsv, SieveBuf* buf, const char* text, int32_t n);
SieveBuf* SIEVE_bufAppendChar(GSV* gsv, SieveBuf* buf, uint32_t code);

