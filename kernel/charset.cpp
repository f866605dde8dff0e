// Character-set access: dispatch to a bound driver's slot, or the
// built-in behaviour.
//
// Every wrapper tests the set's next-character trie (where the operation
// has one) and its slot before doing any other work, since character
// loops call them per character. A filled slot is called through the call
// gate with the CharSet as its first argument; an entry's failure comes
// back as NULL, 0 or its status, as each operation says. The built-in
// writers and character-counted copies live here too: they are what the
// character operations fall back to.
#include "kernel/charset.h"

#include <cstring>

#include "kernel/charset_rec.h"
#include "kernel/cursor.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/locale_rec.h"
#include "kernel/maptable.h"
#include "kernel/nextchar.h"

namespace {

// Drivers from before this version expect NUL-terminated "MapString" input.
const int32_t kTerminatedInputFrom = 17;
const uint16_t kDefaultExpFactor = 2;

}  // namespace


#define CS_WORD(p) ((uintptr_t)(p))


static inline const EntrySlot* csSlot(const CharSet* cs, int32_t which)
{
    if (cs == nullptr || cs->slot[which].entry == nullptr)
        return nullptr;
    return &cs->slot[which];
}


static inline int16_t csCall(CharSet* cs, const EntrySlot* s, int16_t size,
                             uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    return DRVR_callSlot(cs->gsv, s, size, cs, a2, a3, a4);
}


int32_t CS_strlen(CharSet* cs, const char* text)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_STRLEN);
    if (s == nullptr)
        return (int32_t)std::strlen(text);
    int32_t length = 0;
    if (csCall(cs, s, DRVR_ARGS_3, CS_WORD(text), CS_WORD(&length), 0) != TS_OK)
        return 0;
    return length;
}


char* CS_strcpy(CharSet* cs, char* dst, const char* src)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_STRCPY);
    if (s == nullptr)
        return std::strcpy(dst, src);
    return csCall(cs, s, DRVR_ARGS_3, CS_WORD(dst), CS_WORD(src), 0) == TS_OK ? dst : nullptr;
}


char* CS_strncpy(CharSet* cs, char* dst, const char* src, int32_t n)
{
    if (n <= 0)
        return dst;
    const EntrySlot* s = csSlot(cs, CS_SLOT_STRNCPY);
    if (s == nullptr)
        return std::strncpy(dst, src, (size_t)n);
    return csCall(cs, s, DRVR_ARGS_4, CS_WORD(dst), CS_WORD(src), (uintptr_t)n) == TS_OK ? dst : nullptr;
}


char* CS_strcat(CharSet* cs, char* dst, const char* src)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_STRCAT);
    if (s == nullptr)
        return std::strcat(dst, src);
    return csCall(cs, s, DRVR_ARGS_3, CS_WORD(dst), CS_WORD(src), 0) == TS_OK ? dst : nullptr;
}


char* CS_strncat(CharSet* cs, char* dst, const char* src, int32_t n)
{
    if (n <= 0)
        return dst;
    const EntrySlot* s = csSlot(cs, CS_SLOT_STRNCAT);
    if (s == nullptr)
        return std::strncat(dst, src, (size_t)n);
    return csCall(cs, s, DRVR_ARGS_4, CS_WORD(dst), CS_WORD(src), (uintptr_t)n) == TS_OK ? dst : nullptr;
}


// strchr and strrchr: the entry reports the position through its last
// argument; without one the run-time search looks for the low byte only.
static char* csSearch(CharSet* cs, int32_t which, const char* text, uint32_t code, bool last)
{
    const EntrySlot* s = csSlot(cs, which);
    if (s == nullptr) {
        const char* p = last ? std::strrchr(text, (int)(code & 0xFF)) : std::strchr(text, (int)(code & 0xFF));
        return const_cast<char*>(p);
    }
    char* found = nullptr;
    if (csCall(cs, s, DRVR_ARGS_4, CS_WORD(text), (uintptr_t)code, CS_WORD(&found)) != TS_OK)
        return nullptr;
    return found;
}


char* CS_strchr(CharSet* cs, const char* text, uint32_t code)
{
    return csSearch(cs, CS_SLOT_STRCHR, text, code, false);
}


char* CS_strrchr(CharSet* cs, const char* text, uint32_t code)
{
    return csSearch(cs, CS_SLOT_STRRCHR, text, code, true);
}


// The "streq" and "strneq" slots are never consulted.
int16_t CS_streq(CharSet* cs, const char* a, const char* b)
{
    (void)cs;
    if (a == nullptr || b == nullptr)
        return 0;
    return std::strcmp(a, b) == 0;
}


int16_t CS_strneq(CharSet* cs, const char* a, const char* b, int32_t n)
{
    (void)cs;
    if (a == nullptr || b == nullptr)
        return 0;
    if (n <= 0)
        return std::strcmp(a, b) == 0;
    return std::strncmp(a, b, (size_t)n) == 0;
}


// CS_nextchar reads byte text inline; a caller that comes here with it
// anyway is answered the same way.
int16_t CS_nextcharSet(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    if (CS_readsBytes(cs))
        return CS_nextchar(cs, cursor, code);
    int16_t n;
    if (cs->nextChar != nullptr) {
        n = CS_trieNext(cs->gsv, cursor, cs->nextChar, code);
    } else if (const EntrySlot* s = csSlot(cs, CS_SLOT_NEXTCHAR)) {
        n = csCall(cs, s, DRVR_ARGS_3, CS_WORD(cursor), CS_WORD(code), 0);
    } else {
        n = CS_biNextchar(cs, cursor, code);
    }
    if (n > 0)
        cursor->history = (uint16_t)((cursor->history << 2) | (n & 3));
    return n;
}


int16_t CS_currchar(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    if (cs != nullptr && cs->nextChar != nullptr)
        return CS_triePeek(cs->gsv, cursor, cs->nextChar, code);
    if (const EntrySlot* s = csSlot(cs, CS_SLOT_CURRCHAR))
        return csCall(cs, s, DRVR_ARGS_3, CS_WORD(cursor), CS_WORD(code), 0);
    return CS_biCurrchar(cs, cursor, code);
}


// The "charcat" entry is consulted only for a set without a trie.
char* CS_charcat(CharSet* cs, char* text, uint32_t code)
{
    if (cs != nullptr && cs->nextChar == nullptr) {
        if (const EntrySlot* s = csSlot(cs, CS_SLOT_CHARCAT))
            return csCall(cs, s, DRVR_ARGS_3, CS_WORD(text), (uintptr_t)code, 0) == TS_OK ? text : nullptr;
    }
    return CS_biCharcat(cs, text, code);
}


int32_t CS_charlen(CharSet* cs, const char* text)
{
    if (cs != nullptr && cs->nextChar != nullptr)
        return CS_biCharlen(cs, text);
    const EntrySlot* s = csSlot(cs, CS_SLOT_CHARLEN);
    if (s == nullptr)
        return (int32_t)std::strlen(text);
    int32_t count = 0;
    if (csCall(cs, s, DRVR_ARGS_3, CS_WORD(text), CS_WORD(&count), 0) != TS_OK)
        return 0;
    return count;
}


// strncpy, then n when the copy filled all n bytes without a NUL, else
// the copy's length. A copy of no bytes does nothing: there is no byte
// n-1 to look at.
static int32_t csByteNcpy(char* dst, const char* src, int32_t n)
{
    if (n <= 0)
        return 0;
    std::strncpy(dst, src, (size_t)n);
    return dst[n - 1] != '\0' ? n : (int32_t)std::strlen(dst);
}


int32_t CS_charncpy(CharSet* cs, char* dst, const char* src, int32_t n)
{
    if (cs != nullptr && cs->nextChar != nullptr)
        return CS_biCharncpy(cs, dst, src, n);
    if (const EntrySlot* s = csSlot(cs, CS_SLOT_CHARNCPY))
        return csCall(cs, s, DRVR_ARGS_4, CS_WORD(dst), CS_WORD(src), (uintptr_t)n);
    return csByteNcpy(dst, src, n);
}


char* CS_charncat(CharSet* cs, char* dst, const char* src, int32_t n)
{
    if (cs != nullptr && cs->nextChar != nullptr)
        return CS_biCharncat(cs, dst, src, n);
    if (const EntrySlot* s = csSlot(cs, CS_SLOT_CHARNCAT))
        return csCall(cs, s, DRVR_ARGS_4, CS_WORD(dst), CS_WORD(src), (uintptr_t)n) == TS_OK ? dst : nullptr;
    if (n <= 0)
        return dst;
    return std::strncat(dst, src, (size_t)n);
}


int16_t CS_charBytes(CharSet* cs, uint32_t code)
{
    if (cs == nullptr)
        return 1;
    switch (cs->type) {
    case CS_TYPE_MULTI: {
        int16_t n = 1;
        for (code >>= 8; n < 4 && (code & 0xFF) != 0; code >>= 8)
            n++;
        return n;
    }
    case CS_TYPE_TWOBYTE:
        return 2;
    case CS_TYPE_FOURBYTE:
        return 4;
    default:
        return 1;
    }
}


// ---------------------------------------------------------------------
// Mappings offered by a driver.

int16_t CS_mappingNew(CharSet* cs, const char* targetName, void** mapping)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_MAPPINGNEW);
    if (s == nullptr)
        return TS_FAIL;
    return csCall(cs, s, DRVR_ARGS_3, CS_WORD(targetName), CS_WORD(mapping), 0);
}


int16_t CS_mapExpFactor(CharSet* cs, void* mapping, uint16_t* factor)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_MAPEXPFACTOR);
    if (s == nullptr) {
        *factor = kDefaultExpFactor;
        return TS_OK;
    }
    int16_t status = csCall(cs, s, DRVR_ARGS_3, CS_WORD(mapping), CS_WORD(factor), 0);
    if (*factor == 0)
        *factor = 1;
    return status;
}


int16_t CS_mapInit(CharSet* cs, void* mapping, void** state)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_MAPINIT);
    if (s == nullptr)
        return TS_FAIL;
    return csCall(cs, s, DRVR_ARGS_3, CS_WORD(mapping), CS_WORD(state), 0);
}


// Older drivers read their input up to a NUL: when the input is not
// terminated at its length they get a terminated copy from the main heap.
int16_t CS_mapString(CharSet* cs, const MapConvArgs* args, MapConvResult* result)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_MAPSTRING);
    if (s == nullptr)
        return TS_FAIL;
    MapConvArgs copy = *args;
    const CharSetBinding* binding = static_cast<const CharSetBinding*>(s->binding);
    char* block = nullptr;
    GSV* gsv = cs->gsv;
    if (binding != nullptr && binding->apiVersion < kTerminatedInputFrom && args->input != nullptr
        && args->length >= 0 && args->input[args->length] != '\0') {
        if (gsv == nullptr)
            return TS_FAIL;
        block = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)args->length + 4,
                                                   HEAP_COLOUR_ANY));
        if (block == nullptr)
            return TS_FAIL;
        std::memcpy(block, args->input, (size_t)args->length);
        block[args->length] = '\0';
        copy.input = block;
    }
    int16_t status = csCall(cs, s, DRVR_ARGS_3, CS_WORD(&copy), CS_WORD(result), 0);
    if (block != nullptr)
        HEAP_free_huge(gsv, gsv->heap0, block);
    return status;
}


int16_t CS_mapStringFree(CharSet* cs, char* text)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_MAPSTRINGFREE);
    if (s == nullptr)
        return TS_FAIL;
    return csCall(cs, s, DRVR_ARGS_2, CS_WORD(text), 0, 0);
}


int16_t CS_mapFree(CharSet* cs, void* state)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_MAPFREE);
    if (s == nullptr)
        return TS_FAIL;
    return csCall(cs, s, DRVR_ARGS_2, CS_WORD(state), 0, 0);
}


int16_t CS_mappingDestroy(CharSet* cs, void* mapping)
{
    const EntrySlot* s = csSlot(cs, CS_SLOT_MAPPINGDESTROY);
    if (s == nullptr)
        return TS_FAIL;
    return csCall(cs, s, DRVR_ARGS_2, CS_WORD(mapping), 0, 0);
}


int16_t CS_callInit(CharSet* cs, CharSetBinding* binding)
{
    if (cs == nullptr || binding == nullptr || binding->init.entry == nullptr)
        return TS_OK;
    return DRVR_callSlot(cs->gsv, &binding->init, DRVR_ARGS_2, cs, CS_WORD(&binding->instance), 0, 0);
}


int16_t CS_callDestroy(CharSet* cs, CharSetBinding* binding)
{
    if (cs == nullptr || binding == nullptr || binding->destroy.entry == nullptr)
        return TS_OK;
    return DRVR_callSlot(cs->gsv, &binding->destroy, DRVR_ARGS_2, cs, CS_WORD(binding->instance), 0, 0);
}


// ---------------------------------------------------------------------
// Built-in writers and character-counted copies.

char* CS_putCode(char* dst, uint32_t code)
{
    if (code >= 0x1000000u)
        *dst++ = (char)(code >> 24);
    if ((code >> 16) & 0xFF)
        *dst++ = (char)(code >> 16);
    if ((code >> 8) & 0xFF)
        *dst++ = (char)(code >> 8);
    if (code & 0xFF)
        *dst++ = (char)code;
    *dst = '\0';
    return dst;
}


// Bytes CS_putCode writes for a code, without the NUL.
static int32_t csPutLength(uint32_t code)
{
    int32_t n = 0;
    for (int i = 0; i < 4; i++, code >>= 8)
        if (code & 0xFF)
            n++;
    return n;
}


static bool csUsesShift(const CharSet* cs)
{
    return cs != nullptr && cs->type == CS_TYPE_MULTI && cs->hasShift;
}


// The shift code to write before a code appended in the given state, or 0.
static uint32_t csShiftBefore(CharSet* cs, bool shifted, uint32_t code)
{
    int16_t n = CS_charBytes(cs, code);
    if (shifted && n == 1)
        return cs->shiftIn;
    if (!shifted && n > 1)
        return cs->shiftOut;
    return 0;
}


// Reads on to the end of the text the cursor walks (fast read step under
// the context's set); a reader that stops moving ends the walk too.
static void csWalkToEnd(GSV* gsv, CharCursor* c)
{
    uint32_t code;
    for (;;) {
        uint32_t before = c->position;
        if (CS_readStep(gsv, c, &code) == 0 || c->position == before)
            return;
    }
}


static bool csEndsShifted(CharSet* cs, const char* text)
{
    GSV* gsv = cs->gsv;
    CharCursor c;
    CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0);
    csWalkToEnd(gsv, &c);
    return (c.flags & CS_CUR_SHIFTED) != 0;
}


char* CS_biCharcat(CharSet* cs, char* text, uint32_t code)
{
    char* end = text + std::strlen(text);
    if (csUsesShift(cs)) {
        uint32_t shift = csShiftBefore(cs, csEndsShifted(cs, text), code);
        if (shift != 0)
            end = CS_putCode(end, shift);
    }
    return CS_putCode(end, code);
}


int16_t CS_biBufCharcat(CharSet* cs, CharCursor* cursor, uint32_t code)
{
    if (cursor->text == nullptr)
        return TS_FAIL;
    if (cs != nullptr && (cs->type == CS_TYPE_TWOBYTE || cs->type == CS_TYPE_FOURBYTE))
        return TS_FAIL;
    char* at = const_cast<char*>(reinterpret_cast<const char*>(cursor->text)) + cursor->position;
    char* end = at;
    if (csUsesShift(cs)) {
        bool shifted = (cursor->flags & CS_CUR_SHIFTED) != 0;
        uint32_t shift = csShiftBefore(cs, shifted, code);
        if (shift != 0) {
            end = CS_putCode(end, shift);
            cursor->flags ^= CS_CUR_SHIFTED;
        }
    }
    end = CS_putCode(end, code);
    int16_t n = CS_charBytes(cs, code);
    cursor->position += (uint32_t)(end - at);
    cursor->history = (uint16_t)((cursor->history << 2) | (n & 3));
    return TS_OK;
}


// Copies up to n characters of src to out. A malformed character (a
// negative count) is copied as its first byte and counts that byte, not
// its negative count.
static int32_t csCopyChars(CharSet* cs, char* out, const char* src, int32_t n)
{
    GSV* gsv = cs->gsv;
    CharCursor c;
    *out = '\0';
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, src, 0) != TS_OK)
        return 0;
    int32_t bytes = 0;
    uint32_t code = 0;
    for (int32_t copied = 0; copied < n; copied++) {
        uint32_t before = c.position;
        int16_t count = CS_readStep(gsv, &c, &code);
        if (count == 0 || code == 0 || c.position == before)
            break;
        char* start = out;
        out = CS_putCode(out, code);
        bytes += count > 0 ? count : (int32_t)(out - start);
    }
    return bytes;
}


int32_t CS_biCharncpy(CharSet* cs, char* dst, const char* src, int32_t n)
{
    if (cs != nullptr && cs->type == CS_TYPE_MULTI)
        return csCopyChars(cs, dst, src, n);
    if (cs != nullptr && (cs->type == CS_TYPE_TWOBYTE || cs->type == CS_TYPE_FOURBYTE))
        return 0;
    return csByteNcpy(dst, src, n);
}


char* CS_biCharncat(CharSet* cs, char* dst, const char* src, int32_t n)
{
    if (cs != nullptr && cs->type == CS_TYPE_MULTI) {
        csCopyChars(cs, dst + std::strlen(dst), src, n);
        return dst;
    }
    if (cs != nullptr && (cs->type == CS_TYPE_TWOBYTE || cs->type == CS_TYPE_FOURBYTE))
        return nullptr;
    if (n <= 0)
        return dst;
    return std::strncat(dst, src, (size_t)n);
}


int32_t CS_biCharlen(CharSet* cs, const char* text)
{
    if (cs != nullptr && cs->type == CS_TYPE_MULTI) {
        GSV* gsv = cs->gsv;
        CharCursor c;
        if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0) != TS_OK)
            return 0;
        int32_t count = 0;
        uint32_t code;
        while (CS_nextchar(cs, &c, &code) > 0)
            count++;
        return count;
    }
    if (cs != nullptr && (cs->type == CS_TYPE_TWOBYTE || cs->type == CS_TYPE_FOURBYTE))
        return 0;
    return (int32_t)std::strlen(text);
}


// Codes to text with the built-in writer. Each character is written only
// when it fits whole, with the shift code it needs and the NUL after it.
int32_t CS_fromCodes(CharSet* cs, const uint32_t* codes, int32_t n, char* out, int32_t size)
{
    if (out == nullptr || size <= 0)
        return 0;
    out[0] = '\0';
    char* end = out;
    bool stateful = csUsesShift(cs);
    GSV* gsv = stateful ? cs->gsv : nullptr;
    CharCursor c;
    if (stateful)
        CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, out, 0);
    for (int32_t i = 0; i < n && codes[i] != 0; i++) {
        uint32_t shift = 0;
        if (stateful) {
            csWalkToEnd(gsv, &c);
            shift = csShiftBefore(cs, (c.flags & CS_CUR_SHIFTED) != 0, codes[i]);
        }
        int32_t need = csPutLength(shift) + csPutLength(codes[i]) + 1;
        if ((end - out) + need > size)
            break;
        if (shift != 0)
            end = CS_putCode(end, shift);
        end = CS_putCode(end, codes[i]);
    }
    return (int32_t)(end - out);
}
