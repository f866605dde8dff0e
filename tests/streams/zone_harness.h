// A bench for the zone reader without the zone filter: a source that hands
// a document out as CHUNK tokens of chosen sizes (with other tokens
// between them when asked), an owner stream with its own queue standing in
// for the filter, and an emit step that renders every token the markup
// reader builds as a line of text:
//   C:text   a CHUNK, its entities decoded as the filter decodes them
//   P:text   a PUNCT token the decoder queued
//   M:text   MARKUP
//   Z+NAME{A=v,?=v}  ZONE begin and its attributes ('?': no name)
//   Z-NAME   ZONE end
//   T:type   a token from upstream that passed through
//   E        END
// Header-only, so that the fuzz target shares it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "streams/tqueue.h"
#include "streams/tstr.h"
#include "streams/zone.h"
#include "streams/zone_markup.h"

namespace zoneharness {

// Blocks in use in a heap: small blocks walked segment by segment (an
// 8-byte header whose first word holds size/2 with the top two bits set
// while in use, the second its colour; the heap's own descriptor batches
// are not counted) and huge blocks by their descriptors.
inline int32_t blocksInUse(HEAP* heap)
{
    int32_t n = 0;
    for (const HeapSegment* seg = heap->segments; seg; seg = seg->next) {
        const uint8_t* b = seg->first;
        const uint8_t* end = seg->first + seg->usable;
        while (b < end) {
            uint16_t w, colour;
            std::memcpy(&w, b, sizeof w);
            std::memcpy(&colour, b + 2, sizeof colour);
            uint32_t size = (w & 0x3FFFu) * 2u;
            if ((w & 0xC000) == 0xC000 && (colour & 0x3FF) != HEAP_COLOUR_DESC)
                n++;
            if (size == 0)
                break;
            b += size;
        }
    }
    for (const HugeDesc* d = heap->huge; d; d = d->next)
        n++;
    return n;
}



// One piece of the document: bytes, or a token of another type.
struct Piece {
    std::string bytes;
    int16_t     type = TSTR_TOK_CHUNK;
    uint8_t     flags = 0;
};

struct Source {
    Tstr               base;
    std::vector<Piece>* pieces;
    size_t             next;
    int32_t            live;   // tokens handed out and not yet released
};


inline int16_t sourceRead(Tstr* s, TstrToken** out)
{
    Source* src = reinterpret_cast<Source*>(s);
    *out = nullptr;
    if (src->next >= src->pieces->size())
        return TS_END;
    Piece& p = (*src->pieces)[src->next++];
    GSV* gsv = s->task;
    TstrToken* t = (TstrToken*)HEAP_alloc(gsv, gsv->heap0, sizeof(TstrToken), HEAP_COLOUR_ANY);
    if (t == nullptr)
        return TS_FAIL;
    std::memset(t, 0, sizeof *t);
    t->owner = s;
    t->type = p.type;
    t->flags = p.flags;
    if (p.type == TSTR_TOK_CHUNK) {
        t->text = const_cast<char*>(p.bytes.data());
        t->length = (int32_t)p.bytes.size();
        t->word[0] = (uintptr_t)p.bytes.size();
        t->word[1] = (uintptr_t)p.bytes.data();
    }
    src->live++;
    *out = t;
    return TS_OK;
}


inline int16_t sourceFree(Tstr* s, TstrToken* t)
{
    reinterpret_cast<Source*>(s)->live--;
    HEAP_free(s->task, s->task->heap0, t);
    return TS_OK;
}


// Every token the owner stream made: texts by type, then the token.
inline int16_t ownerFree(Tstr* s, TstrToken* t)
{
    GSV* gsv = s->task;
    auto freeText = [gsv](void* p) {
        if (p)
            HEAP_free_huge(gsv, gsv->heap0, p);
    };
    switch (t->type) {
    case TSTR_TOK_CHUNK:
        freeText((void*)t->word[1]);
        break;
    case TSTR_TOK_PUNCT:
    case TSTR_TOK_MARKUP:
        freeText(t->text);
        break;
    case TSTR_TOK_ZONE:
        freeText((void*)t->word[0]);
        break;
    default:
        break;
    }
    HEAP_free_huge(gsv, gsv->heap0, t);
    return TS_OK;
}


inline std::string render(const TstrToken* t)
{
    switch (t->type) {
    case TSTR_TOK_CHUNK:
        return "C:" + std::string((const char*)t->word[1], (size_t)t->word[0]);
    case TSTR_TOK_PUNCT:
        return "P:" + std::string(t->text, (size_t)t->length);
    case TSTR_TOK_MARKUP:
        return "M:" + std::string(t->text, (size_t)t->length);
    case TSTR_TOK_END:
        return "E";
    default:
        return "T:" + std::to_string(t->type);
    }
}


struct Bench {
    GSV*               gsv = nullptr;
    std::vector<Piece> pieces;
    Source*            source = nullptr;
    Tstr*              owner = nullptr;
    ZoneReader         reader;
    ZoneMarkup         markup;
    ZoneElement*       elements = nullptr;
    const ZoneEntity*  entities = nullptr;
    std::vector<std::string> out;
    bool               ended = false;
    std::vector<std::string> ignored;   // element names that give MARKUP only

    static Bench* of(ZoneState* z) { return reinterpret_cast<Bench*>(z); }

    // The queue's tokens (PUNCT, passed-through) go to the log first.
    void drain()
    {
        TstrToken* t = nullptr;
        while (TstrQueuePeek(owner->queue, nullptr) > 0 && TstrQueueGet(owner->queue, &t) == TS_OK) {
            out.push_back(render(t));
            TstrTokenRelease(t);
        }
    }

    static int16_t emit(GSV* gsv, ZoneState* z, TstrToken* t, ZoneAttrList* attrs)
    {
        Bench* b = of(z);
        b->drain();
        std::string line;
        switch (t->type) {
        case TSTR_TOK_CHUNK: {
            char* decoded = nullptr;
            const char* raw = (const char*)t->word[1];
            if (ZONE_decodeEntities(gsv, b->owner, b->entities, raw, &decoded, 0) == TS_OK) {
                b->drain();
                line = std::string("C:") + decoded;
                HEAP_free_huge(gsv, gsv->heap0, decoded);
            } else {
                line = std::string("C:") + raw;
            }
            HEAP_free_huge(gsv, gsv->heap0, t->word[1] ? (void*)t->word[1] : nullptr);
            break;
        }
        case TSTR_TOK_MARKUP:
            line = "M:" + std::string(t->text, (size_t)t->length);
            HEAP_free_huge(gsv, gsv->heap0, t->text);
            break;
        case TSTR_TOK_ZONE: {
            char* name = (char*)t->word[0];
            bool end = TSTR_tokHalf(t, 28) != 0;
            line = std::string(end ? "Z-" : "Z+") + name;
            if (!end && attrs->count > 0) {
                line += "{";
                for (int32_t i = 0; i < attrs->count; i++) {
                    const ZoneAttr& a = attrs->items[i];
                    line += (i ? "," : "") + std::string(a.name ? a.name : "?") + "=" +
                        std::string(a.value, (size_t)a.length);
                }
                line += "}";
            }
            ZONE_attrsClear(gsv, attrs);
            HEAP_free_huge(gsv, gsv->heap0, name);
            line += " " + std::string(b->markup.written, (size_t)b->markup.writtenLength);
            break;
        }
        case TSTR_TOK_END:
            line = "E";
            b->ended = true;
            break;
        default:
            line = "?";
        }
        b->out.push_back(line);
        return TS_OK;
    }

    static int16_t elementIgnored(GSV*, ZoneState* z, const char* name)
    {
        for (const std::string& n : of(z)->ignored)
            if (n == name)
                return 1;
        return 0;
    }

    // The texts emit frees are the heap's here.
    static char* textDup(GSV* g, ZoneState*, const char* bytes, int32_t length)
    {
        char* t = static_cast<char*>(HEAP_alloc_huge(g, g->heap0, (uint32_t)length + 1, 0x8000));
        if (t != nullptr) {
            std::memcpy(t, bytes, (size_t)length);
            t[length] = 0;
        }
        return t;
    }

    // The document cut into CHUNK tokens of `block` bytes (0: one chunk).
    void setDocument(const std::string& doc, size_t block = 0)
    {
        pieces.clear();
        if (block == 0)
            block = doc.size() ? doc.size() : 1;
        for (size_t at = 0; at < doc.size(); at += block)
            pieces.push_back({doc.substr(at, block)});
    }

    // 0, or -2 when a stream cannot be made.
    // With an upstream given, the pieces are not used.
    int16_t open(GSV* g, bool markupOn = true, Tstr* upstream = nullptr)
    {
        static const ZoneMarkupOps ops = {emit, elementIgnored, textDup};
        gsv = g;
        Tstr* s = upstream;
        if (s == nullptr) {
            if (TstrCreate(gsv, &s, 0, (int16_t)sizeof(Source), "Test") != TS_OK)
                return TS_FAIL;
            source = reinterpret_cast<Source*>(s);
            source->pieces = &pieces;
            source->next = 0;
            source->live = 0;
            s->Read = sourceRead;
            s->TokenFree = sourceFree;
        }
        if (TstrCreate(gsv, &owner, 1, (int16_t)sizeof(Tstr), "zone") != TS_OK) {
            TstrClose(s);
            source = nullptr;
            owner = nullptr;
            return TS_FAIL;
        }
        owner->TokenFree = ownerFree;
        TstrSetInput(owner, s);
        std::memset(&reader, 0, sizeof reader);
        std::memset(&markup, 0, sizeof markup);
        markup.ops = &ops;
        markup.zone = reinterpret_cast<ZoneState*>(this);
        markup.reader = &reader;
        markup.elements = &elements;
        markup.lexeme = ZTXT_new(gsv, 0);
        markup.text = ZTXT_new(gsv, 0);
        markup.markupOn = markupOn ? 1 : 0;
        ZONE_markupStart(&markup);
        if (markup.lexeme == nullptr || markup.text == nullptr
            || ZONE_readerStart(gsv, owner, &reader, nullptr) != TS_OK)
            return TS_FAIL;
        return TS_OK;
    }

    // Fill until END or a failure (or a runaway: more calls than bytes).
    int16_t run(size_t limit)
    {
        for (size_t calls = 0; !ended; calls++) {
            if (calls > limit)
                return -3;
            int16_t st = ZONE_markupFill(gsv, &markup);
            if (st != TS_OK)
                return st;
        }
        drain();
        return TS_OK;
    }

    void close()
    {
        if (owner == nullptr)
            return;
        drain();
        ZONE_readerEnd(gsv, &reader);
        ZONE_markupEnd(gsv, &markup);
        ZTXT_free(gsv, markup.lexeme);
        ZTXT_free(gsv, markup.text);
        markup.lexeme = markup.text = nullptr;
        TstrClose(owner);  // closes the source too
        owner = nullptr;
        source = nullptr;
    }
};

}  // namespace zoneharness
