// Tag parsing and entity decoding of the META filter. The first byte picks
// the host's character set ("850", "8859", or a multibyte set with or
// without shift codes); the rest is one markup token, handed over without
// a NUL after it, and also decoded as a value on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "kernel/vos.h"
#include "language/charset_def.h"
#include "module/sieve.h"

namespace {

struct FuzzHost {
    GSV*                    gsvWord;   // first word: the context
    TstrToken*              markup;
    std::vector<TstrToken*> out;
};

int16_t fuzzRead(Tstr* host, TstrToken** token)
{
    FuzzHost* h = reinterpret_cast<FuzzHost*>(host);
    *token = h->markup;
    h->markup = nullptr;
    return *token != nullptr ? 0 : -1;
}

void fuzzFree(TstrToken*) {}

int16_t fuzzPut(Tstr* host, TstrToken* token)
{
    reinterpret_cast<FuzzHost*>(host)->out.push_back(token);
    return 0;
}

TstrToken* fuzzEmbedded(Tstr*) { return nullptr; }

const TstrCallbacks callbacks = {
    (int16_t)sizeof(TstrCallbacks), TSTR_CALLBACKS_VERSION, fuzzRead, fuzzFree, fuzzPut, fuzzEmbedded,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static GSV gsv;
    static Locale locale;
    static CharSet cs;
    static const char* const names[] = { "850", "8859", "sjis", "jis" };
    int kind = data[0] & 3;
    std::memset(&cs, 0, sizeof cs);
    cs.name = const_cast<char*>(names[kind]);
    cs.type = kind < 2 ? CS_TYPE_SINGLE : CS_TYPE_MULTI;
    cs.maxBytes = kind < 2 ? 1 : 2;
    cs.hasShift = kind == 3;
    cs.shiftOut = 0x0E;
    cs.shiftIn = 0x0F;
    cs.gsv = &gsv;
    locale.charSet = &cs;
    gsv.locale = &locale;

    // the tag, exactly its bytes
    size_t n = size - 1;
    char* text = static_cast<char*>(std::malloc(n ? n : 1));
    std::memcpy(text, data + 1, n);
    TstrToken tok;
    std::memset(&tok, 0, sizeof tok);
    tok.owner = reinterpret_cast<Tstr*>(&tok);
    tok.type = TSTR_TOK_MARKUP;
    tok.text = text;
    tok.length = (int32_t)n;

    FuzzHost host{ &gsv, &tok, {} };
    TstrFilterParams params;
    std::memset(&params, 0, sizeof params);
    params.callbacks = &callbacks;
    params.host = reinterpret_cast<Tstr*>(&host);
    params.locale = &locale;
    for (int calls = 0; calls < 4 && TstrService(&params, nullptr) == 0; calls++)
        if (!host.out.empty() && host.out.back()->type == TSTR_TOK_END)
            break;
    for (TstrToken* t : host.out)
        if (t->owner == params.host)
            TstrTokenFree(&params, t);

    // the same bytes as a value
    char* value = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(value, data + 1, n);
    value[n] = 0;
    char* decoded = nullptr;
    if (SIEVE_decodeEntities(&gsv, cs.name, value, &decoded) == 0)
        VOS_free(decoded);
    std::free(value);
    std::free(text);
    return 0;
}
