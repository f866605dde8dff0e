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

// The tag parser and the entity decoder.
int16_t SIEVE_parseTag(TstrFilterParams* params, TstrToken* markup);
int16_t SIEVE_attrValue(const char* pos, char** value, const char** next);
int16_t SIEVE_decodeEntities(GSV* gsv, const char* csName, const char* value, char** decoded);
int16_t SIEVE_entityLookup(GSV* gsv, const char* csName, const char* name, char** text);
int     SIEVE_strnicmp(const char* a, const char* b, size_t n);

// A growable text on the platform heap: one block of capacity + 12 bytes.
// Every operation that may grow it returns the buffer to use afterwards;
// one that fails (out of memory) frees the buffer and returns NULL.
struct SieveBuf {
    int32_t capacity;   // bytes of text it may hold
    int32_t length;     // bytes held, without the NUL
    char    text[4];    // NUL-terminated at length; the last 4 bytes are spare
};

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

