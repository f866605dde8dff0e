// Zone-filter support: attribute definitions of configured elements and
// the attribute list of one tag.
#include "streams/zone.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"


static void attrFree(GSV* gsv, void* block)
{
    if (block)
        HEAP_free_huge(gsv, gsv->heap0, block);
}


ZoneAttrDef* ZONE_attrDefNew(GSV* gsv)
{
    ZoneAttrDef* d = (ZoneAttrDef*)HEAP_alloc_huge(gsv, gsv->heap0, sizeof(ZoneAttrDef),
                                                   HEAP_COLOUR_ANY);
    if (d == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memset(d, 0, sizeof *d);
    d->ignore = -1;
    d->field = -1;
    return d;
}


void ZONE_attrDefFree(GSV* gsv, ZoneAttrDef* def)
{
    if (def == nullptr)
        return;
    attrFree(gsv, def->name);
    attrFree(gsv, def->defaultValue);
    attrFree(gsv, def->values);
    attrFree(gsv, def);
}


void ZONE_attrDefFreeList(GSV* gsv, ZoneAttrDef* list)
{
    while (list) {
        ZoneAttrDef* next = list->next;
        ZONE_attrDefFree(gsv, list);
        list = next;
    }
}


ZoneAttrDef* ZONE_attrDefFind(GSV* gsv, ZoneAttrDef* list, const char* name)
{
    for (; list; list = list->next)
        if (list->name && LOC_stricmp(LOC_current(gsv), list->name, name) == 0)
            return list;
    return nullptr;
}


ZoneAttrDef* ZONE_attrDefNextDefault(GSV*, ZoneAttrDef* def)
{
    while (def && def->defaultValue == nullptr)
        def = def->next;
    return def;
}


// Whether the comma-separated list holds the word (case-blind, pieces
// as they stand: blanks count).
static bool valuesHold(GSV* gsv, const char* values, const char* word)
{
    size_t wlen = std::strlen(word);
    Locale* loc = LOC_current(gsv);
    for (const char* p = values;;) {
        const char* comma = std::strchr(p, ',');
        size_t n = comma ? (size_t)(comma - p) : std::strlen(p);
        if (n == wlen && LOC_strnicmp(loc, p, word, (int32_t)n) == 0)
            return true;
        if (comma == nullptr)
            return false;
        p = comma + 1;
    }
}


const char* ZONE_attrByValue(GSV* gsv, ZoneAttrDef* list, const char* word)
{
    for (; list; list = list->next)
        if (list->values && valuesHold(gsv, list->values, word))
            return list->name;
    return nullptr;
}


// ---------------------------------------------------------------------
// The attribute list.

// Items from `from` on have no blocks yet.
static void attrsBlank(ZoneAttrList* list, int32_t from)
{
    if (list->items != nullptr && from < list->capacity)
        std::memset(&list->items[from], 0, (size_t)(list->capacity - from) * sizeof(ZoneAttr));
}


void ZONE_attrsInit(GSV* gsv, ZoneAttrList* list)
{
    list->count = 0;
    list->dirty = 0;
    list->items = (ZoneAttr*)HEAP_alloc_huge(gsv, gsv->heap0, ZONE_ATTRS_FIRST * sizeof(ZoneAttr),
                                             HEAP_COLOUR_ANY);
    list->capacity = list->items ? ZONE_ATTRS_FIRST : 0;
    attrsBlank(list, 0);
}


// A bigger block for itemBlock; kept out of line so that an item whose
// block has room costs no call.
[[gnu::noinline]] static char* itemBlockNew(GSV* gsv, char** block, int32_t* size, int32_t n)
{
    int32_t want = n + 1 < 32 ? 32 : n + 1;
    char* b = (char*)HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)want, HEAP_COLOUR_ANY);
    if (b == nullptr)
        return nullptr;
    attrFree(gsv, *block);
    *block = b;
    *size = want;
    return b;
}


// An item's block with room for n bytes and the NUL (a bigger one when it
// is too small); NULL when memory is short, the block then as it was.
static inline char* itemBlock(GSV* gsv, char** block, int32_t* size, int32_t n)
{
    if (*block == nullptr || *size < n + 1)
        return itemBlockNew(gsv, block, size, n);
    return *block;
}


// The lexeme, its quotes stripped, in an item's block.
static char* strippedInto(GSV* gsv, char** block, int32_t* size, const ZoneText* lexeme,
                          int32_t* length)
{
    int32_t n = lexeme->length;
    char* t = itemBlock(gsv, block, size, n);
    if (t == nullptr)
        return nullptr;
    std::memcpy(t, lexeme->text, (size_t)n);
    t[n] = '\0';
    *length = n;
    ZONE_stripQuotes(gsv, t, length);
    return t;
}


// Bytes a character each with no NUL among them into t, the quotes
// stripped as they are copied (the last byte is the last character): the
// length left.
static inline int32_t strippedCopy(char* t, const char* bytes, int32_t n)
{
    int32_t from = 0;
    int32_t to = ZONE_attrUnquoted(bytes, n, &from);
    ZTXT_copyShort(t, bytes + from, to - from);
    t[to - from] = '\0';
    return to - from;
}


// The same in an item's block.
static char* strippedBytesInto(GSV* gsv, char** block, int32_t* size, const char* bytes,
                               int32_t n, int32_t* length)
{
    char* t = itemBlock(gsv, block, size, n);
    if (t == nullptr)
        return nullptr;
    *length = strippedCopy(t, bytes, n);
    return t;
}


// Room for one more item; false (and the message) when memory is short.
static bool attrsRoom(GSV* gsv, ZoneAttrList* list)
{
    if (list->count < list->capacity)
        return true;
    int32_t cap = list->capacity ? 2 * list->capacity : ZONE_ATTRS_FIRST;
    ZoneAttr* items = cap <= INT32_MAX / (int32_t)sizeof(ZoneAttr) / 2
        ? (ZoneAttr*)HEAP_realloc_huge(gsv, gsv->heap0, list->items,
                                       (uint32_t)cap * sizeof(ZoneAttr), HEAP_COLOUR_ANY)
        : nullptr;
    if (items == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_OUT_OF_MEMORY);
        return false;
    }
    int32_t old = list->items != nullptr ? list->capacity : 0;
    list->items = items;
    list->capacity = cap;
    attrsBlank(list, old);
    return true;
}


// An item whose block grew past what is kept leaves work for the clear.
static inline void attrsNoteBlocks(ZoneAttrList* list, const ZoneAttr* a)
{
    if (a->textSize > ZONE_ATTR_KEEP || a->valueSize > ZONE_ATTR_KEEP)
        list->dirty = 1;
}


// The new item's texts are t; -1 (and the message) when there is none.
static int32_t attrsTake(GSV* gsv, ZoneAttrList* list, char* t, int32_t length)
{
    if (t == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_OUT_OF_MEMORY);
        return -1;
    }
    ZoneAttr* a = &list->items[list->count];
    a->name = t;
    a->value = t;
    a->length = length;
    attrsNoteBlocks(list, a);
    return list->count++;
}


// The item's value is t; TS_FAIL when there is none.
static int16_t attrsTakeValue(ZoneAttrList* list, ZoneAttr* a, char* t, int32_t length)
{
    if (t == nullptr)
        return TS_FAIL;
    a->value = t;
    a->length = length;
    attrsNoteBlocks(list, a);
    return TS_OK;
}


int32_t ZONE_attrsAdd(GSV* gsv, ZoneAttrList* list, const ZoneText* lexeme)
{
    if (!attrsRoom(gsv, list))
        return -1;
    ZoneAttr* a = &list->items[list->count];
    int32_t length = 0;
    char* t = strippedInto(gsv, &a->text, &a->textSize, lexeme, &length);
    return attrsTake(gsv, list, t, length);
}


// ZONE_attrsAddBytes where the list or the item's block must grow.
[[gnu::noinline]] static int32_t attrsAddBytesGrown(GSV* gsv, ZoneAttrList* list,
                                                    const char* bytes, int32_t n)
{
    if (!attrsRoom(gsv, list))
        return -1;
    ZoneAttr* a = &list->items[list->count];
    int32_t length = 0;
    char* t = strippedBytesInto(gsv, &a->text, &a->textSize, bytes, n, &length);
    return attrsTake(gsv, list, t, length);
}


int32_t ZONE_attrsAddBytes(GSV* gsv, ZoneAttrList* list, const char* bytes, int32_t n)
{
    // most items find room in the list and in their kept block: no call
    if (list->count < list->capacity) {
        ZoneAttr* a = &list->items[list->count];
        if (a->text != nullptr && a->textSize >= n + 1) {
            int32_t length = strippedCopy(a->text, bytes, n);
            a->name = a->value = a->text;
            a->length = length;
            return list->count++;
        }
    }
    return attrsAddBytesGrown(gsv, list, bytes, n);
}


int16_t ZONE_attrsSetValue(GSV* gsv, ZoneAttrList* list, int32_t index, const ZoneText* lexeme)
{
    if (index < 0 || index >= list->count)
        return TS_END;
    ZoneAttr* a = &list->items[index];
    int32_t length = 0;
    char* t = strippedInto(gsv, &a->valueText, &a->valueSize, lexeme, &length);
    return attrsTakeValue(list, a, t, length);
}


// ZONE_attrsSetValueBytes where the item's value block must grow.
[[gnu::noinline]] static int16_t attrsSetValueGrown(GSV* gsv, ZoneAttrList* list, ZoneAttr* a,
                                                    const char* bytes, int32_t n)
{
    int32_t length = 0;
    char* t = strippedBytesInto(gsv, &a->valueText, &a->valueSize, bytes, n, &length);
    return attrsTakeValue(list, a, t, length);
}


int16_t ZONE_attrsSetValueBytes(GSV* gsv, ZoneAttrList* list, int32_t index, const char* bytes,
                                int32_t n)
{
    if (index < 0 || index >= list->count)
        return TS_END;
    ZoneAttr* a = &list->items[index];
    // the kept block has room: no call
    if (a->valueText == nullptr || a->valueSize < n + 1)
        return attrsSetValueGrown(gsv, list, a, bytes, n);
    a->length = strippedCopy(a->valueText, bytes, n);
    a->value = a->valueText;
    return TS_OK;
}


static void attrDrop(GSV* gsv, char** block, int32_t* size)
{
    attrFree(gsv, *block);
    *block = nullptr;
    *size = 0;
}


void ZONE_attrsSetName(GSV* gsv, ZoneAttrList* list, int32_t index, char* name)
{
    if (index < 0 || index >= list->count) {
        attrFree(gsv, name);
        return;
    }
    ZoneAttr* a = &list->items[index];
    if (a->ownName)
        attrFree(gsv, a->name);
    a->name = name;
    a->ownName = name != nullptr ? 1 : 0;
    list->dirty |= a->ownName;
}


void ZONE_attrsClearItems(GSV* gsv, ZoneAttrList* list)
{
    for (int32_t i = 0; i < list->count; i++) {
        ZoneAttr* a = &list->items[i];
        // a resolved name is the item's own; its blocks stay
        if (a->ownName)
            attrFree(gsv, a->name);
        a->ownName = 0;
        a->name = a->value = nullptr;
        // a block that took a long value is not kept for the next tags
        if (a->textSize > ZONE_ATTR_KEEP)
            attrDrop(gsv, &a->text, &a->textSize);
        if (a->valueSize > ZONE_ATTR_KEEP)
            attrDrop(gsv, &a->valueText, &a->valueSize);
    }
    list->count = 0;
    list->dirty = 0;
}


void ZONE_attrsFree(GSV* gsv, ZoneAttrList* list)
{
    ZONE_attrsClear(gsv, list);
    for (int32_t i = 0; i < list->capacity && list->items != nullptr; i++) {
        attrFree(gsv, list->items[i].text);
        attrFree(gsv, list->items[i].valueText);
    }
    attrFree(gsv, list->items);
    list->items = nullptr;
    list->capacity = 0;
}
