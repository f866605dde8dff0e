// Template expansion: "$name", "${name}" and "${(format)name+1?alt:default}"
// resolved from the caller's items, its resolver, the dollar value, the
// preferences and the environment, first success wins.
//
// The template is copied byte by byte. Every part of a reference has a
// fixed room in the work area; a part longer than its room fails the
// expansion (-2) rather than resolving a name it was not given.
#include "kernel/str.h"

#include <cstring>

#include "files/fname.h"
#include "files/futil.h"
#include "files/pref.h"
#include "kernel/args.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/printf.h"

namespace {

// The work area of one expansion, in one block of the context's heap.
struct ExpandWork {
    char deflt[STR_EXPAND_TEXT + 1];
    char alt[STR_EXPAND_TEXT + 1];
    char name[STR_EXPAND_NAME + 1];
    char format[STR_EXPAND_NAME + 1];
    char scratch[STR_EXPAND_SCRATCH];
};

static_assert(sizeof(ExpandWork) == STR_EXPAND_WORK, "work area of STR_expand");

// A parsed reference.
struct ExpandRef {
    bool    braced;
    bool    hasFormat;
    bool    hasIncrement;
    bool    hasAlt;
    bool    hasDefault;
    int32_t increment;
};

enum : int16_t {
    kRefOk        = 0,
    kRefMalformed = 1,      // ends the expansion, result so far
    kRefTooLong   = 2,      // a part beyond its room: -2
};


bool isNameChar(Locale* loc, char ch)
{
    if (ch == '-' || ch == '_' || ch == '$')
        return true;
    return (LOC_ctype(loc, (uint8_t)ch) & (LOC_ALPHA | LOC_DIGIT)) != 0;
}


// Copies the template from *at up to one of the stop bytes into out
// (room bytes with the NUL); *at is left on the stop byte.
int16_t takeUntil(const char** at, const char* stops, char* out, int32_t room)
{
    int32_t n = 0;
    const char* p = *at;
    while (*p != '\0' && std::strchr(stops, *p) == nullptr) {
        if (n + 1 >= room)
            return kRefTooLong;
        out[n++] = *p++;
    }
    out[n] = '\0';
    *at = p;
    return *p == '\0' ? kRefMalformed : kRefOk;
}


// The reference after its "$", into the work area; *at is left after it.
int16_t parseRef(GSV* gsv, const char** at, ExpandWork* w, ExpandRef* ref)
{
    Locale* loc = LOC_current(gsv);
    const char* p = *at;
    *ref = ExpandRef{};
    w->name[0] = w->format[0] = w->alt[0] = w->deflt[0] = '\0';
    if (*p == '{') {
        ref->braced = true;
        p++;
    }
    if (*p == '(') {
        p++;
        int16_t r = takeUntil(&p, ")", w->format, STR_EXPAND_NAME + 1);
        if (r != kRefOk)
            return r;
        p++;
        ref->hasFormat = true;
    }
    int32_t n = 0;
    while (*p != '\0' && isNameChar(loc, *p)) {
        if (n == STR_EXPAND_NAME)
            return kRefTooLong;
        w->name[n++] = *p++;
    }
    w->name[n] = '\0';
    if (ref->braced) {
        if (*p == '+') {
            p++;
            int16_t r = takeUntil(&p, ":?}", w->scratch, STR_EXPAND_TEXT + 1);
            if (r != kRefOk)
                return r;
            ref->hasIncrement = true;
            ref->increment = STR_atoi(w->scratch);
        }
        if (*p == '?') {
            p++;
            int16_t r = takeUntil(&p, ":", w->alt, STR_EXPAND_TEXT + 1);
            if (r != kRefOk)
                return r;
            ref->hasAlt = true;
        }
        if (*p == ':') {
            p++;
            int16_t r = takeUntil(&p, "}", w->deflt, STR_EXPAND_TEXT + 1);
            if (r != kRefOk)
                return r;
            ref->hasDefault = true;
        }
        if (*p != '}')
            return kRefMalformed;
        p++;
    }
    *at = p;
    return kRefOk;
}


// The value after the three steps of STR_expandValue, in scratch or as
// given.
const char* prepareValue(GSV* gsv, const char* format, const char* value, int16_t fileName,
                         char* scratch, const int32_t* increment, char* number)
{
    if (fileName) {
        if (const char* native = FNAME_native(gsv, value, scratch + 256))
            value = native;
    }
    if (increment != nullptr) {
        int32_t sum = STR_atoi(value) + *increment;
        STR_snprintf(gsv, number, 16, "%ld", sum);
        value = number;
    }
    if (format != nullptr && format[0] != '\0') {
        // A format that asks for more than the one text is refused by the
        // formatter; the value is then written as it is.
        if (STR_snprintf(gsv, scratch, 256, format, value) >= 0)
            value = scratch;
    }
    return value;
}


// The item of that name, its value made and cached on first use.
ExpandItem* findItem(GSV* gsv, ExpandItem* items, const char* name)
{
    if (items == nullptr)
        return nullptr;
    Locale* loc = LOC_current(gsv);
    for (ExpandItem* it = items; it->name != nullptr; it++)
        if (LOC_stricmp(loc, it->name, name) == 0)
            return it;
    return nullptr;
}


struct Expander {
    GSV*        gsv;
    char*       out;
    int32_t     size;
    int32_t     pos;
    ExpandWork* w;
    bool        full;
};


// Writes a value at the position; false (output full) when it did not
// fit whole.
bool put(Expander* e, const char* value)
{
    int32_t len = (int32_t)std::strlen(value);
    int32_t room = e->size - 1 - e->pos;
    if (value != e->out + e->pos)
        STR_ncpy(e->gsv, e->out + e->pos, value, room + 1);
    if (len > room) {
        e->pos = e->size - 1;
        e->full = true;
        return false;
    }
    e->pos += len;
    return true;
}


bool putResolved(Expander* e, const ExpandRef* ref, const char* value, int16_t fileName)
{
    ExpandWork* w = e->w;
    if (ref->hasAlt) {
        value = w->alt;
        fileName = 0;
    }
    char number[16];
    const char* v = prepareValue(e->gsv, ref->hasFormat ? w->format : nullptr, value, fileName,
                                 w->scratch, ref->hasIncrement ? &ref->increment : nullptr,
                                 number);
    return put(e, v);
}


// 1 resolved and written (or an item without a value: nothing), 0 not
// resolved, -1 output full.
int16_t resolve(Expander* e, const ExpandRef* ref, const char* dollar, ExpandItem* items,
                ExpandResolveFn resolver, void* data)
{
    GSV* gsv = e->gsv;
    const char* name = e->w->name;
    if (ExpandItem* it = findItem(gsv, items, name)) {
        int16_t fileName = it->text == nullptr && it->file != nullptr;
        if (it->value == nullptr) {
            if (it->text != nullptr)
                it->value = it->text(gsv, it->data);
            else if (it->file != nullptr)
                it->value = it->file(gsv, it->data);
        }
        if (it->value == nullptr)
            return 1;
        return putResolved(e, ref, it->value, fileName) ? 1 : -1;
    }
    if (resolver != nullptr) {
        char* at = e->out + e->pos;
        int32_t room = e->size - e->pos;
        int16_t r = resolver(gsv, data, name, at, room);
        if (r >= 0) {
            // A resolver cannot tell a value it cut: one that fills the
            // room fills the output.
            at[room - 1] = '\0';
            if ((int32_t)std::strlen(at) >= room - 1) {
                e->pos = e->size - 1;
                e->full = true;
                return -1;
            }
            if (!ref->hasAlt && !ref->hasFormat && !ref->hasIncrement && r == 0)
                return put(e, at) ? 1 : -1;
            // Rewritten from a copy: the result lands where the text stands.
            char copy[256];
            if (std::strlen(at) >= sizeof copy) {
                e->full = true;
                return -1;
            }
            STR_ncpy(gsv, copy, at, sizeof copy);
            *at = '\0';
            return putResolved(e, ref, copy, r > 0) ? 1 : -1;
        }
        *at = '\0';
    }
    if (dollar != nullptr && std::strcmp(name, "$") == 0)
        return putResolved(e, ref, dollar, 1) ? 1 : -1;
    if (const char* pref = PREF_getText(gsv, name))
        return putResolved(e, ref, pref, 1) ? 1 : -1;
    if (const char* env = UTL_getenv(gsv, name))
        return putResolved(e, ref, env, 0) ? 1 : -1;
    return 0;
}

}  // namespace


extern "C" int32_t STR_expandValue(GSV* gsv, const char* format, const char* value, char* out,
                                   int32_t position, int32_t size, int16_t fileName,
                                   char* scratch, const int32_t* increment)
{
    char number[16];
    const char* v = prepareValue(gsv, format, value, fileName, scratch, increment, number);
    if (v == out + position)
        return position + (int32_t)std::strlen(v);
    return position + STR_ncpy(gsv, out + position, v, size - position);
}


extern "C" int16_t STR_expand(GSV* gsv, const char* templ, char* out, int32_t size,
                              const char* dollar, ExpandItem* items, ExpandResolveFn resolver,
                              void* resolveData)
{
    if (out == nullptr || size < 1 || templ == nullptr || gsv == nullptr || gsv->heap0 == nullptr)
        return TS_FAIL;
    ExpandWork* w = static_cast<ExpandWork*>(HEAP_alloc(gsv, gsv->heap0, sizeof(ExpandWork), 0));
    if (w == nullptr)
        return TS_FAIL;
    Expander e{ gsv, out, size, 0, w, false };
    int16_t result = 0;
    const char* p = templ;
    while (*p != '\0') {
        if (e.pos >= size - 1) {
            e.full = true;
            break;
        }
        if (*p != '$') {
            out[e.pos++] = *p++;
            continue;
        }
        p++;
        if (*p == '$' && dollar == nullptr) {
            out[e.pos++] = '$';
            p++;
            continue;
        }
        ExpandRef ref;
        int16_t parsed = parseRef(gsv, &p, w, &ref);
        if (parsed == kRefTooLong) {
            e.full = true;
            break;
        }
        if (parsed == kRefMalformed)
            break;
        int16_t r = resolve(&e, &ref, dollar, items, resolver, resolveData);
        if (r < 0)
            break;
        if (r > 0)
            continue;
        if (ref.hasDefault) {
            if (!put(&e, w->deflt))
                break;
            continue;
        }
        out[e.pos] = '\0';
        if (!put(&e, "$") || !put(&e, w->name))
            break;
        result = 1;
    }
    out[e.pos] = '\0';
    HEAP_free(gsv, gsv->heap0, w);
    return e.full ? (int16_t)TS_FAIL : result;
}


extern "C" int16_t STR_expandFree(GSV* gsv, ExpandItem* items)
{
    if (items == nullptr)
        return TS_OK;
    for (ExpandItem* it = items; it->name != nullptr; it++) {
        if (it->value == nullptr)
            continue;
        if (it->text == nullptr && it->file != nullptr)
            IO_unlink(gsv, it->value, 0);
        HEAP_free(gsv, gsv->heap0, it->value);
        it->value = nullptr;
    }
    return TS_OK;
}


extern "C" char* STR_nameIndex(GSV* gsv, ExpandItem* items, const char* name)
{
    ExpandItem* it = findItem(gsv, items, name);
    return it != nullptr ? it->value : nullptr;
}


extern "C" int16_t STR_escapeDollar(GSV*, const char* src, char* dst, int32_t size)
{
    if (dst == nullptr || size < 1)
        return TS_FAIL;
    int32_t n = 0;
    for (const char* p = src ? src : ""; *p != '\0'; p++) {
        if (n >= size - 1) {
            dst[n] = '\0';
            return TS_FAIL;
        }
        dst[n++] = *p;
        if (*p == '$' && n < size - 1)
            dst[n++] = '$';
    }
    dst[n] = '\0';
    return TS_OK;
}
