// A small host for filter modules of interface "TstrIOFilter": it loads a
// module by path, checks its driver table, fills a parameter block with
// its own callback table, stream, context, locale and character set, and
// feeds it one document's tokens. Until the library's zone filter exists
// its own splitter turns a document into MARKUP tokens (tags, comments,
// declarations, from "<" through ">") and CHUNK tokens (the text
// between); the text of script and style elements stays one CHUNK.
// Shared by the sievehost program and the benchmark.
#pragma once

#include <dlfcn.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "files/driver.h"
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"
#include "streams/tstr_token.h"

typedef int16_t (*HostEntry)(TstrFilterParams* params, void* arg);

// Exit statuses of the host program, one per kind of failure.
enum HostStatus {
    HOST_OK            = 0,
    HOST_FILTER_FAILED = 1,  // the module answered a failure status
    HOST_USAGE         = 2,
    HOST_NO_INPUT      = 3,  // a document could not be read
    HOST_NO_MODULE     = 4,  // the module did not load or its entry failed
    HOST_BAD_TABLE     = 5,  // its driver table is not a filter module's
};

// A table longer than this is taken as one without its NULL end.
static const int HOST_TABLE_MAX_PAIRS = 64;

struct HostModule {
    void*     handle;
    HostEntry entry[TSTR_ENTRIES];
    char      error[512];
};


static inline int HOST_fail(HostModule* m, int status, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(m->error, sizeof m->error, fmt, ap);
    va_end(ap);
    return status;
}


// Checks the interface name and binds the seven entries by name; a
// module needs "TstrNew" and "TstrTokGet" or "TstrService".
static inline int HOST_tableBind(HostModule* m, const DriverTable* table)
{
    if (table == nullptr)
        return HOST_fail(m, HOST_BAD_TABLE, "the module handed out no driver table");
    const char* type = table[DRVR_TABLE_TYPE].text;
    if (type == nullptr || std::strcmp(type, TSTR_INTERFACE) != 0)
        return HOST_fail(m, HOST_BAD_TABLE, "the driver table's interface is \"%s\", not \"%s\"",
                         type ? type : "(none)", TSTR_INTERFACE);
    int pairs = 0;
    for (const DriverTable* w = table + DRVR_TABLE_PAIRS; w->text != nullptr; w += 2) {
        if (++pairs > HOST_TABLE_MAX_PAIRS)
            return HOST_fail(m, HOST_BAD_TABLE, "the driver table has no end within %d entries",
                             HOST_TABLE_MAX_PAIRS);
        for (int i = 0; i < TSTR_ENTRIES; i++) {
            if (std::strcmp(w->text, TSTR_ENTRY_NAMES[i]) != 0)
                continue;
            if (w[1].fn == nullptr)
                return HOST_fail(m, HOST_BAD_TABLE, "the driver table's entry \"%s\" is NULL", w->text);
            m->entry[i] = reinterpret_cast<HostEntry>(w[1].fn);
        }
    }
    if (m->entry[TSTR_ENTRY_NEW] == nullptr)
        return HOST_fail(m, HOST_BAD_TABLE, "the driver table has no \"TstrNew\" entry");
    if (m->entry[TSTR_ENTRY_TOKGET] == nullptr && m->entry[TSTR_ENTRY_SERVICE] == nullptr)
        return HOST_fail(m, HOST_BAD_TABLE, "the driver table has neither \"TstrTokGet\" nor \"TstrService\"");
    return HOST_OK;
}


// Loads the module file (the export is named after the file: "tagsieve"
// for tagsieve.so) and binds its table.
static inline int HOST_moduleOpen(HostModule* m, const char* path, const char* exportName)
{
    std::memset(m, 0, sizeof *m);
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr)
        return HOST_fail(m, HOST_NO_MODULE, "cannot find module %s: %s", path, std::strerror(errno));
    m->handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (m->handle == nullptr)
        return HOST_fail(m, HOST_NO_MODULE, "cannot load module %s: %s", resolved, dlerror());
    DriverEntryPoint entry = reinterpret_cast<DriverEntryPoint>(dlsym(m->handle, exportName));
    if (entry == nullptr)
        return HOST_fail(m, HOST_NO_MODULE, "module %s has no entry \"%s\"", resolved, exportName);
    const DriverTable* table = nullptr;
    int32_t st = entry(&table, nullptr);
    if ((int16_t)st != 0)
        return HOST_fail(m, HOST_NO_MODULE, "module %s: \"%s\" answered %d", resolved, exportName, (int16_t)st);
    return HOST_tableBind(m, table);
}


static inline void HOST_moduleClose(HostModule* m)
{
    if (m->handle != nullptr)
        dlclose(m->handle);
    m->handle = nullptr;
}


// The splitter: the document's bytes as MARKUP and CHUNK tokens, made
// from a free list of records it owns.
struct HostSplitter {
    const char* data;
    size_t      size;
    size_t      pos;
    const char* rawTag;     // inside <script> or <style>: the name, else NULL
    size_t      rawTagSize;
    TstrToken*  spare;      // released records, chained through word 0
};


static inline bool HOST_startsMarkup(const char* p, const char* end)
{
    if (p + 1 >= end || p[0] != '<')
        return false;
    unsigned char c = (unsigned char)p[1];
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c == '/' || c == '!' || c == '?';
}


// End of a tag: the first ">" outside a quoted attribute value.
static inline const char* HOST_tagEnd(const char* p, const char* end)
{
    if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
        for (const char* q = p + 4; q + 3 <= end; q++)
            if (std::memcmp(q, "-->", 3) == 0)
                return q + 3;
        return end;
    }
    char quote = 0;
    bool afterEquals = false;
    for (const char* q = p + 1; q < end; q++) {
        char c = *q;
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if ((c == '"' || c == '\'') && afterEquals) {
            quote = c;
        } else if (c == '>') {
            return q + 1;
        }
        if (c == '=')
            afterEquals = true;
        else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            afterEquals = false;
    }
    return end;
}


static inline void HOST_enterRawText(HostSplitter* s, const char* tag, size_t n)
{
    static const char* const raw[] = { "script", "style" };
    for (const char* name : raw) {
        size_t len = std::strlen(name);
        if (n > len && strncasecmp(tag + 1, name, len) == 0) {
            char after = tag[1 + len];
            if (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '/') {
                s->rawTag = name;
                s->rawTagSize = len;
            }
        }
    }
}


static inline TstrToken* HOST_splitterToken(HostSplitter* s)
{
    TstrToken* tok = s->spare;
    if (tok != nullptr)
        s->spare = reinterpret_cast<TstrToken*>(tok->word[0]);
    else
        tok = static_cast<TstrToken*>(std::malloc(sizeof *tok));
    if (tok != nullptr)
        std::memset(tok, 0, sizeof *tok);
    return tok;
}


static inline void HOST_splitterRelease(HostSplitter* s, TstrToken* tok)
{
    tok->word[0] = reinterpret_cast<uintptr_t>(s->spare);
    s->spare = tok;
}


static inline void HOST_splitterFree(HostSplitter* s)
{
    while (s->spare != nullptr) {
        TstrToken* next = reinterpret_cast<TstrToken*>(s->spare->word[0]);
        std::free(s->spare);
        s->spare = next;
    }
}


// The next token of the document: 0 with a token, -1 at the end, -2
// when no token record can be had.
static inline int16_t HOST_splitterNext(HostSplitter* s, TstrToken** out)
{
    *out = nullptr;
    const char* end = s->data + s->size;
    const char* p = s->data + s->pos;
    if (p >= end)
        return TS_END;
    const char* stop;
    int16_t type;
    if (s->rawTag != nullptr) {
        // raw text runs to its end tag; the end tag itself is markup
        stop = p;
        while (stop < end && !(stop + 2 + s->rawTagSize <= end && stop[0] == '<' && stop[1] == '/'
                               && strncasecmp(stop + 2, s->rawTag, s->rawTagSize) == 0))
            stop++;
        s->rawTag = nullptr;
        if (stop == p)
            return HOST_splitterNext(s, out);
        type = TSTR_TOK_CHUNK;
    } else if (HOST_startsMarkup(p, end)) {
        stop = HOST_tagEnd(p, end);
        type = TSTR_TOK_MARKUP;
        if (p[1] != '/' && p[1] != '!' && p[1] != '?')
            HOST_enterRawText(s, p, (size_t)(stop - p));
    } else {
        stop = p + 1;
        while (stop < end && !HOST_startsMarkup(stop, end))
            stop++;
        type = TSTR_TOK_CHUNK;
    }
    TstrToken* tok = HOST_splitterToken(s);
    if (tok == nullptr)
        return TS_FAIL;
    tok->owner = reinterpret_cast<Tstr*>(s);
    tok->type = type;
    tok->text = const_cast<char*>(p);
    tok->length = (int32_t)(stop - p);
    if (type == TSTR_TOK_CHUNK) {
        tok->word[0] = (uintptr_t)(stop - p);
        tok->word[1] = reinterpret_cast<uintptr_t>(p);
    }
    s->pos = (size_t)(stop - s->data);
    *out = tok;
    return TS_OK;
}


// The host's own records: a context whose Locale carries a single-byte
// CharSet named "850" or "8859".
struct HostContext {
    GSV     gsv;
    Locale  locale;
    CharSet charSet;
};


static inline void HOST_contextInit(HostContext* c, const char* setName)
{
    std::memset(c, 0, sizeof *c);
    c->charSet.name = const_cast<char*>(setName);
    c->charSet.gsv = &c->gsv;
    c->charSet.majorVersion = 1;
    c->charSet.type = CS_TYPE_SINGLE;
    c->charSet.invalid = 255;
    c->charSet.charCount = 256;
    c->charSet.maxBytes = 1;
    c->charSet.flags = CS_FLAG_BUILTIN;
    c->locale.name = const_cast<char*>("english");
    c->locale.gsv = &c->gsv;
    c->locale.charSet = &c->charSet;
    c->gsv.tag = GSV_TAG;
    c->gsv.life = GSV_LIFE_READY;
    c->gsv.locale = &c->locale;
}


// The stream that wraps the module. Its first word is the context, as
// the module expects; its queue holds what the module puts.
struct HostStream {
    GSV*             gsv;
    HostSplitter     upstream;
    HostModule*      module;
    TstrFilterParams params;
    TstrToken**      queue;
    size_t           head, count, capacity;
    TstrToken        embedded;
    bool             embeddedInUse;
};


static inline HostStream* HOST_streamOf(Tstr* host)
{
    return reinterpret_cast<HostStream*>(host);
}


static int16_t HOST_cbRead(Tstr* host, TstrToken** token)
{
    if (host == nullptr) {
        *token = nullptr;
        return TS_END;
    }
    return HOST_splitterNext(&HOST_streamOf(host)->upstream, token);
}


static int16_t HOST_cbPut(Tstr* host, TstrToken* token)
{
    HostStream* hs = HOST_streamOf(host);
    if (hs == nullptr || token == nullptr)
        return TS_FAIL;
    if (hs->count == hs->capacity) {
        size_t cap = hs->capacity ? 2 * hs->capacity : 16;
        TstrToken** q = static_cast<TstrToken**>(std::malloc(cap * sizeof *q));
        if (q == nullptr)
            return TS_FAIL;
        for (size_t i = 0; i < hs->count; i++)
            q[i] = hs->queue[(hs->head + i) % hs->capacity];
        std::free(hs->queue);
        hs->queue = q;
        hs->head = 0;
        hs->capacity = cap;
    }
    hs->queue[(hs->head + hs->count) % hs->capacity] = token;
    hs->count++;
    return TS_OK;
}


static TstrToken* HOST_cbEmbedded(Tstr* host)
{
    HostStream* hs = HOST_streamOf(host);
    std::memset(&hs->embedded, 0, sizeof hs->embedded);
    hs->embedded.owner = host;
    hs->embeddedInUse = true;
    return &hs->embedded;
}


// Releases a token through its owner: the splitter's go back to it; every
// token of the stream, the embedded one included, goes to the module's
// TstrTokenFree, and without that entry only the embedded token is marked
// free.
static inline void HOST_release(HostStream* hs, TstrToken* token)
{
    if (token == nullptr || token->owner == nullptr)
        return;
    if (token->owner == reinterpret_cast<Tstr*>(&hs->upstream)) {
        HOST_splitterRelease(&hs->upstream, token);
    } else if (token->owner == reinterpret_cast<Tstr*>(hs)) {
        if (hs->module->entry[TSTR_ENTRY_TOKENFREE] != nullptr)
            hs->module->entry[TSTR_ENTRY_TOKENFREE](&hs->params, token);
        else
            hs->embeddedInUse = false;
    }
}


// The one stream of the free callback: the module calls it with a token only.
static HostStream* HOST_current;

static void HOST_cbFree(TstrToken* token)
{
    if (HOST_current != nullptr)
        HOST_release(HOST_current, token);
}


static const TstrCallbacks HOST_callbacks = {
    (int16_t)sizeof(TstrCallbacks), TSTR_CALLBACKS_VERSION,
    HOST_cbRead, HOST_cbFree, HOST_cbPut, HOST_cbEmbedded,
};


// Binds a stream to a loaded module and calls "TstrNew"; 0 or the
// module's failure status.
static inline int16_t HOST_streamOpen(HostStream* hs, HostContext* ctx, HostModule* m, const char* command)
{
    std::memset(hs, 0, sizeof *hs);
    hs->gsv = &ctx->gsv;
    hs->module = m;
    hs->params.magic = TSTR_PARAMS_MAGIC;
    hs->params.version = TSTR_PARAMS_VERSION;
    hs->params.callbacks = &HOST_callbacks;
    hs->params.host = reinterpret_cast<Tstr*>(hs);
    hs->params.command = command;
    hs->params.locale = &ctx->locale;
    HOST_current = hs;
    int16_t st = m->entry[TSTR_ENTRY_NEW](&hs->params, nullptr);
    return st < 0 ? st : (int16_t)TS_OK;
}


static inline void HOST_streamClose(HostStream* hs)
{
    while (hs->count > 0) {
        TstrToken* t = hs->queue[hs->head];
        hs->head = (hs->head + 1) % hs->capacity;
        hs->count--;
        HOST_release(hs, t);
    }
    if (hs->module->entry[TSTR_ENTRY_FREE] != nullptr)
        hs->module->entry[TSTR_ENTRY_FREE](&hs->params, nullptr);
    std::free(hs->queue);
    hs->queue = nullptr;
    HOST_splitterFree(&hs->upstream);
    if (HOST_current == hs)
        HOST_current = nullptr;
}


// Service calls in a row that may put nothing before the module counts as stuck.
static const int HOST_EMPTY_SERVICE_LIMIT = 1000;

typedef void (*HostTokenFn)(void* arg, const TstrToken* token);

// Runs one document through the module, handing every token that comes
// out to fn before releasing it; 0 at the end, else the failing status.
static inline int16_t HOST_runDocument(HostStream* hs, const char* data, size_t size, HostTokenFn fn, void* arg)
{
    hs->upstream.data = data;
    hs->upstream.size = size;
    hs->upstream.pos = 0;
    hs->upstream.rawTag = nullptr;
    HostEntry service = hs->module->entry[TSTR_ENTRY_SERVICE];
    HostEntry tokGet = hs->module->entry[TSTR_ENTRY_TOKGET];
    int empty = 0;
    for (;;) {
        TstrToken* tok = nullptr;
        if (tokGet != nullptr) {
            int16_t st = tokGet(&hs->params, &tok);
            if (st < 0)
                return st == TS_END ? (int16_t)TS_OK : st;
        } else {
            if (hs->count == 0) {
                int16_t st = service(&hs->params, nullptr);
                if (st < 0)  // -1 is the end of the document, like an END token
                    return st == TS_END ? (int16_t)TS_OK : st;
                if (hs->count == 0 && ++empty >= HOST_EMPTY_SERVICE_LIMIT)
                    return TS_FAIL;
                continue;
            }
            empty = 0;
            tok = hs->queue[hs->head];
            hs->head = (hs->head + 1) % hs->capacity;
            hs->count--;
        }
        if (tok == nullptr)
            return TS_OK;
        bool end = tok->type == TSTR_TOK_END;
        if (fn != nullptr && !end)
            fn(arg, tok);
        HOST_release(hs, tok);
        if (end)
            return TS_OK;
    }
}
