// The zone reader and its markup machine over any document, read through
// "Buf" sources of fuzz-chosen sizes one after another. The first byte
// picks markup on or off, the set (a single-byte "850" or "8859", or a
// two-byte multibyte set) and the seed of the block sizes; the rest is
// the document. Checked: the reader ends (END within a
// bound of calls), the zones it opens balance once the end closes what is
// open, and every block it took and every upstream token is given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_context.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"
#include "streams/tsrc.h"
#include "tests/streams/zone_harness.h"

namespace {

GSV* context()
{
    static GSV* gsv = nullptr;
    if (gsv)
        return gsv;
    static Locale locale;
    static CharSet cs;
    gsv = FUZZ_context();
    cs.type = CS_TYPE_SINGLE;
    cs.maxBytes = 1;
    cs.gsv = gsv;
    locale.charSet = &cs;
    locale.gsv = gsv;
    locale.heap = gsv->heap0;
    gsv->locale = &locale;
    return gsv;
}


// A stream over a row of "Buf" sources, one slice each, opened in turn.
struct Slices {
    Tstr                     base;
    std::vector<std::string>* parts;
    size_t                   next;
    Tstr*                    current;
};


int16_t slicesRead(Tstr* s, TstrToken** out)
{
    Slices* sl = reinterpret_cast<Slices*>(s);
    for (;;) {
        if (sl->current == nullptr) {
            if (sl->next >= sl->parts->size())
                return TS_END;
            const std::string& p = (*sl->parts)[sl->next++];
            if (TSU_bufNew(s->task, &sl->current, p.data(), (uint32_t)p.size(), 0) != TS_OK)
                return TS_FAIL;
        }
        int16_t st = TstrRead(sl->current, out);
        if (st != TS_END)
            return st;
        TstrClose(sl->current);
        sl->current = nullptr;
    }
}


int16_t slicesClose(Tstr* s)
{
    Slices* sl = reinterpret_cast<Slices*>(s);
    if (sl->current)
        TstrClose(sl->current);
    sl->current = nullptr;
    return TstrCloseDefault(s);
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    GSV* gsv = context();
    uint8_t opts = data[0];
    std::string doc(reinterpret_cast<const char*>(data + 1), size - 1);
    CharSet* cs = gsv->locale->charSet;
    cs->name = const_cast<char*>(opts & 4 ? "sjis" : opts & 2 ? "850" : "8859");
    cs->type = opts & 4 ? CS_TYPE_MULTI : CS_TYPE_SINGLE;
    cs->maxBytes = opts & 4 ? 2 : 1;
    int32_t before = zoneharness::blocksInUse(gsv->heap0);

    // block sizes 1 to 64 from a small generator seeded by the options
    std::vector<std::string> parts;
    uint32_t seed = opts * 2654435761u + 1;
    for (size_t at = 0; at < doc.size();) {
        seed = seed * 1103515245u + 12345u;
        size_t n = 1 + (seed >> 16) % 64;
        parts.push_back(doc.substr(at, n));
        at += n;
    }
    Tstr* up = nullptr;
    if (TstrCreate(gsv, &up, 0, (int16_t)sizeof(Slices), "Slices") != TS_OK)
        std::abort();
    Slices* sl = reinterpret_cast<Slices*>(up);
    sl->parts = &parts;
    sl->next = 0;
    sl->current = nullptr;
    up->Read = slicesRead;
    up->Close = slicesClose;

    zoneharness::Bench b;
    b.entities = opts & 2 ? ZONE_entities850 : ZONE_entities8859;
    b.ignored = {"P", "BR"};
    if (b.open(gsv, (opts & 1) == 0, up) != TS_OK)
        std::abort();
    if (b.run(2 * doc.size() + 10) != TS_OK)
        std::abort();

    // zones: an end tag closes down to its element, the end closes all
    std::vector<std::string> open;
    size_t ends = 0;
    for (const std::string& t : b.out) {
        if (t == "E") {
            ends++;
            open.clear();
        } else if (t.compare(0, 2, "Z+") == 0) {
            open.push_back(t.substr(2, t.find_first_of("{ ") - 2));
        } else if (t.compare(0, 2, "Z-") == 0) {
            std::string name = t.substr(2, t.find(' ') - 2);
            for (size_t i = open.size(); i-- > 0;)
                if (open[i] == name) {
                    open.resize(i);
                    break;
                }
        } else if (t.compare(0, 2, "M:") == 0 && (t.size() < 3 || t[2] != '<')) {
            std::abort();  // markup begins with its '<'
        }
    }
    if (ends != 1 || b.out.back() != "E" || !open.empty())
        std::abort();
    b.close();
    if (zoneharness::blocksInUse(gsv->heap0) != before)
        std::abort();  // something was not given back
    return 0;
}
