// Character-set access: the CS_ operations over a CharSet, whose slots
// (kernel/entryslot.h) a bound driver may fill. The code is
// kernel/charset.cpp.
#pragma once

#include "kernel/base.h"
#include "kernel/entryslot.h"

// ---------------------------------------------------------------------
// Character-set access. Every operation takes the CharSet the text is
// encoded in (NULL: plain single-byte text). A set whose slot for the
// operation is filled has the driver's entry called through the call gate
// (kernel/drvgate.h); otherwise the built-in behaviour applies: the
// run-time byte-string function, or the built-in readers and writers.

struct CharSet;
struct CharSetBinding;
struct CharCursor;
struct MapConvArgs;
struct MapConvResult;

// Byte strings.
int32_t CS_strlen(CharSet* cs, const char* text);
char*   CS_strcpy(CharSet* cs, char* dst, const char* src);
char*   CS_strncpy(CharSet* cs, char* dst, const char* src, int32_t n);
char*   CS_strcat(CharSet* cs, char* dst, const char* src);
char*   CS_strncat(CharSet* cs, char* dst, const char* src, int32_t n);
char*   CS_strchr(CharSet* cs, const char* text, uint32_t code);
char*   CS_strrchr(CharSet* cs, const char* text, uint32_t code);
int16_t CS_streq(CharSet* cs, const char* a, const char* b);
int16_t CS_strneq(CharSet* cs, const char* a, const char* b, int32_t n);

// Characters. CS_nextchar, called per character, is inline in
// kernel/cursor.h.
int16_t CS_currchar(CharSet* cs, CharCursor* cursor, uint32_t* code);
char*   CS_charcat(CharSet* cs, char* text, uint32_t code);
int32_t CS_charlen(CharSet* cs, const char* text);
int32_t CS_charncpy(CharSet* cs, char* dst, const char* src, int32_t n);
char*   CS_charncat(CharSet* cs, char* dst, const char* src, int32_t n);
int16_t CS_charBytes(CharSet* cs, uint32_t code);

// Built-in writers and character-counted copies behind the operations.
char*   CS_putCode(char* dst, uint32_t code);
char*   CS_biCharcat(CharSet* cs, char* text, uint32_t code);
int16_t CS_biBufCharcat(CharSet* cs, CharCursor* cursor, uint32_t code);
int32_t CS_biCharncpy(CharSet* cs, char* dst, const char* src, int32_t n);
char*   CS_biCharncat(CharSet* cs, char* dst, const char* src, int32_t n);
int32_t CS_biCharlen(CharSet* cs, const char* text);

// Codes to text, each character written only when it fits whole with its
// shift code and the NUL; answers the bytes written.
int32_t CS_fromCodes(CharSet* cs, const uint32_t* codes, int32_t n, char* out, int32_t size);

// Mappings a driver offers to other sets; -2 when the slot is empty.
int16_t CS_mappingNew(CharSet* cs, const char* targetName, void** mapping);
int16_t CS_mapExpFactor(CharSet* cs, void* mapping, uint16_t* factor);
int16_t CS_mapInit(CharSet* cs, void* mapping, void** state);
int16_t CS_mapString(CharSet* cs, const MapConvArgs* args, MapConvResult* result);
int16_t CS_mapStringFree(CharSet* cs, char* text);
int16_t CS_mapFree(CharSet* cs, void* state);
int16_t CS_mappingDestroy(CharSet* cs, void* mapping);

// A binding's own entries; 0 when there is no set or no entry.
int16_t CS_callInit(CharSet* cs, CharSetBinding* binding);
int16_t CS_callDestroy(CharSet* cs, CharSetBinding* binding);

// The CharSet of the context's own Locale: the set the library's
// character walks read multibyte text with (NULL when there is none).
// Walks ask for it per character, so it is read here without a call
// (the records it reads come last: locale_rec.h includes this header).
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"

inline CharSet* CS_contextCharSet(GSV* gsv)
{
    if (gsv == nullptr || gsv->locale == nullptr)
        return nullptr;
    return gsv->locale->charSet;
}
