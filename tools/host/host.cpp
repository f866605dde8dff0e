// The filter-module host: loading and binding, the splitter, the stream
// that wraps the module and the run of one document.
#include "tools/host/host.h"

#include <dlfcn.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kernel/vos.h"

static int HOST_fail(HostModule* m, int status, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(m->error, sizeof m->error, fmt, ap);
    va_end(ap);
    return status;
}


void HOST_setEntry(HostModule* m, int which, HostAnyEntry entry)
{
    m->entry[which] = entry;
}


static int16_t HOST_callPlain(HostStream* hs, int which)
{
    return reinterpret_cast<TstrPlainEntry>(hs->module->entry[which])(&hs->params, nullptr);
}


static int16_t HOST_callTokGet(HostStream* hs, TstrToken** token)
{
    return reinterpret_cast<TstrTokGetEntry>(hs->module->entry[TSTR_ENTRY_TOKGET])(&hs->params, token);
}


static int16_t HOST_callTokenFree(HostStream* hs, TstrToken* token)
{
    return reinterpret_cast<TstrTokenFreeEntry>(hs->module->entry[TSTR_ENTRY_TOKENFREE])(&hs->params, token);
}


int HOST_tableBind(HostModule* m, const DriverTable* table, const char* path)
{
    if (table == nullptr)
        return HOST_fail(m, HOST_BAD_TABLE, "module %s handed out no driver table", path);
    const char* type = table[DRVR_TABLE_TYPE].text;
    if (type == nullptr || std::strcmp(type, TSTR_INTERFACE) != 0)
        return HOST_fail(m, HOST_BAD_TABLE, "module %s: the driver table's interface is \"%s\", not \"%s\"",
                         path, type ? type : "(none)", TSTR_INTERFACE);
    int pairs = 0;
    for (const DriverTable* w = table + DRVR_TABLE_PAIRS; w->text != nullptr; w += 2) {
        if (++pairs > HOST_TABLE_MAX_PAIRS)
            return HOST_fail(m, HOST_BAD_TABLE, "module %s: the driver table has no end within %d entries",
                             path, HOST_TABLE_MAX_PAIRS);
        for (int i = 0; i < TSTR_ENTRIES; i++) {
            if (std::strcmp(w->text, TSTR_ENTRY_NAMES[i]) != 0)
                continue;
            if (w[1].fn == nullptr)
                return HOST_fail(m, HOST_BAD_TABLE, "module %s: the driver table's entry \"%s\" is NULL",
                                 path, w->text);
            m->entry[i] = w[1].fn;
        }
    }
    if (m->entry[TSTR_ENTRY_NEW] == nullptr)
        return HOST_fail(m, HOST_BAD_TABLE, "module %s: the driver table has no \"TstrNew\" entry", path);
    if (m->entry[TSTR_ENTRY_TOKGET] == nullptr && m->entry[TSTR_ENTRY_SERVICE] == nullptr)
        return HOST_fail(m, HOST_BAD_TABLE,
                         "module %s: the driver table has neither \"TstrTokGet\" nor \"TstrService\"", path);
    return HOST_OK;
}


// The export is named after the file: "tagsieve" for tagsieve.so.
int HOST_moduleOpen(HostModule* m, const char* path, const char* exportName)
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
    return HOST_tableBind(m, table, resolved);
}


void HOST_moduleClose(HostModule* m)
{
    if (m->handle != nullptr)
        dlclose(m->handle);
    m->handle = nullptr;
}


// ---------------------------------------------------------------------
// The splitter.

void HOST_splitterInit(HostSplitter* s, const char* data, size_t size)
{
    s->kind = HOST_SPLITTER_KIND;
    s->data = data;
    s->size = size;
    s->pos = 0;
    s->rawTag = nullptr;
    s->rawTagSize = 0;
    if (s->maxToken == 0)
        s->maxToken = INT32_MAX;
}


static bool HOST_startsMarkup(const char* p, const char* end)
{
    if (p + 1 >= end || p[0] != '<')
        return false;
    unsigned char c = (unsigned char)p[1];
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c == '/' || c == '!' || c == '?';
}


// End of a tag: the first ">" outside a quoted attribute value.
static const char* HOST_tagEnd(const char* p, const char* end)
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


// A tag of n bytes that opens a script or style element. The byte after
// the name must lie inside the tag: a document may end right after it.
static void HOST_enterRawText(HostSplitter* s, const char* tag, size_t n)
{
    static const char* const raw[] = { "script", "style" };
    for (const char* name : raw) {
        size_t len = std::strlen(name);
        if (n > len + 1 && strncasecmp(tag + 1, name, len) == 0) {
            char after = tag[1 + len];
            if (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '/') {
                s->rawTag = name;
                s->rawTagSize = len;
            }
        }
    }
}


static TstrToken* HOST_splitterToken(HostSplitter* s)
{
    TstrToken* tok = s->spare;
    if (tok != nullptr)
        s->spare = reinterpret_cast<TstrToken*>(tok->word[0]);
    else
        tok = static_cast<TstrToken*>(VOS_malloc(sizeof *tok));
    if (tok != nullptr)
        std::memset(tok, 0, sizeof *tok);
    return tok;
}


void HOST_splitterRelease(HostSplitter* s, TstrToken* tok)
{
    tok->word[0] = reinterpret_cast<uintptr_t>(s->spare);
    s->spare = tok;
}


void HOST_splitterFree(HostSplitter* s)
{
    while (s->spare != nullptr) {
        TstrToken* next = reinterpret_cast<TstrToken*>(s->spare->word[0]);
        VOS_free(s->spare);
        s->spare = next;
    }
}


int16_t HOST_splitterNext(HostSplitter* s, TstrToken** out)
{
    *out = nullptr;
    const char* end = s->data + s->size;
    const char* p = s->data + s->pos;
    if (p >= end)
        return TS_END;
    const char* stop;
    int16_t type;
    bool inRaw = false;
    if (s->rawTag != nullptr) {
        // raw text runs to its end tag; the end tag itself is markup
        stop = p;
        while (stop < end && !(stop + 2 + s->rawTagSize <= end && stop[0] == '<' && stop[1] == '/'
                               && strncasecmp(stop + 2, s->rawTag, s->rawTagSize) == 0))
            stop++;
        if (stop == p) {
            s->rawTag = nullptr;
            return HOST_splitterNext(s, out);
        }
        type = TSTR_TOK_CHUNK;
        inRaw = true;
    } else if (HOST_startsMarkup(p, end)) {
        stop = HOST_tagEnd(p, end);
        type = TSTR_TOK_MARKUP;
        if ((size_t)(stop - p) > s->maxToken)
            return HOST_ST_TOO_LONG;
        if (p[1] != '/' && p[1] != '!' && p[1] != '?')
            HOST_enterRawText(s, p, (size_t)(stop - p));
    } else {
        stop = p + 1;
        while (stop < end && !HOST_startsMarkup(stop, end))
            stop++;
        type = TSTR_TOK_CHUNK;
    }
    // text too long for one token goes out in pieces; raw text stays raw
    // until its end tag is reached
    if ((size_t)(stop - p) > s->maxToken)
        stop = p + s->maxToken;
    else if (inRaw)
        s->rawTag = nullptr;
    TstrToken* tok = HOST_splitterToken(s);
    if (tok == nullptr)
        return HOST_ST_NO_MEMORY;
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


// ---------------------------------------------------------------------
// The context and the stream.

void HOST_contextInit(HostContext* c, const char* setName)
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


static HostStream* HOST_streamOf(Tstr* host)
{
    return reinterpret_cast<HostStream*>(host);
}


static int16_t HOST_cbRead(Tstr* host, TstrToken** token)
{
    *token = nullptr;
    if (host == nullptr)
        return TS_END;
    HostStream* hs = HOST_streamOf(host);
    int16_t st = HOST_splitterNext(&hs->upstream, token);
    if (st < TS_END)
        hs->hostStatus = st;
    return st;
}


static int16_t HOST_cbPut(Tstr* host, TstrToken* token)
{
    HostStream* hs = HOST_streamOf(host);
    if (hs == nullptr || token == nullptr)
        return TS_FAIL;
    if (hs->count == hs->capacity) {
        size_t cap = hs->capacity ? 2 * hs->capacity : 16;
        TstrToken** q = static_cast<TstrToken**>(VOS_malloc(cap * sizeof *q));
        if (q == nullptr) {
            hs->hostStatus = HOST_ST_NO_MEMORY;
            return TS_FAIL;
        }
        for (size_t i = 0; i < hs->count; i++)
            q[i] = hs->queue[(hs->head + i) % hs->capacity];
        VOS_free(hs->queue);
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
static void HOST_release(HostStream* hs, TstrToken* token)
{
    if (token == nullptr || token->owner == nullptr)
        return;
    if (token->owner == reinterpret_cast<Tstr*>(&hs->upstream)) {
        HOST_splitterRelease(&hs->upstream, token);
    } else if (token->owner == reinterpret_cast<Tstr*>(hs)) {
        if (hs->module->entry[TSTR_ENTRY_TOKENFREE] != nullptr)
            HOST_callTokenFree(hs, token);
        else
            hs->embeddedInUse = false;
    }
}


// The free callback has the token alone: its owner leads to the stream.
// A splitter is told by its first word; anything else owned by the host
// is the stream itself.
static void HOST_cbFree(TstrToken* token)
{
    if (token == nullptr || token->owner == nullptr)
        return;
    uintptr_t first;
    std::memcpy(&first, token->owner, sizeof first);
    HostStream* hs;
    if (first == HOST_SPLITTER_KIND)
        hs = reinterpret_cast<HostStream*>(reinterpret_cast<char*>(token->owner) - offsetof(HostStream, upstream));
    else
        hs = HOST_streamOf(token->owner);
    HOST_release(hs, token);
}


static const TstrCallbacks HOST_callbacks = {
    (int16_t)sizeof(TstrCallbacks), TSTR_CALLBACKS_VERSION,
    HOST_cbRead, HOST_cbFree, HOST_cbPut, HOST_cbEmbedded,
};


int16_t HOST_streamOpen(HostStream* hs, HostContext* ctx, HostModule* m, const char* command)
{
    std::memset(hs, 0, sizeof *hs);
    hs->gsv = &ctx->gsv;
    hs->module = m;
    HOST_splitterInit(&hs->upstream, "", 0);
    hs->params.magic = TSTR_PARAMS_MAGIC;
    hs->params.version = TSTR_PARAMS_VERSION;
    hs->params.callbacks = &HOST_callbacks;
    hs->params.host = reinterpret_cast<Tstr*>(hs);
    hs->params.command = command;
    hs->params.locale = &ctx->locale;
    int16_t st = HOST_callPlain(hs, TSTR_ENTRY_NEW);
    return st < 0 ? st : (int16_t)TS_OK;
}


void HOST_streamFlush(HostStream* hs)
{
    while (hs->count > 0) {
        TstrToken* t = hs->queue[hs->head];
        hs->head = (hs->head + 1) % hs->capacity;
        hs->count--;
        HOST_release(hs, t);
    }
    hs->head = 0;
}


void HOST_streamClose(HostStream* hs)
{
    HOST_streamFlush(hs);
    if (hs->module->entry[TSTR_ENTRY_FREE] != nullptr)
        HOST_callPlain(hs, TSTR_ENTRY_FREE);
    VOS_free(hs->queue);
    hs->queue = nullptr;
    hs->capacity = 0;
    HOST_splitterFree(&hs->upstream);
}


// The document's result once the loop has stopped: a failed one leaves
// nothing queued, since queued tokens may point into the document's text.
static int16_t HOST_finish(HostStream* hs, int16_t status)
{
    if (status != TS_OK)
        HOST_streamFlush(hs);
    if (status != TS_OK && status != HOST_DOC_OUTPUT_FAILED && hs->hostStatus != TS_OK)
        return HOST_DOC_HOST_FAILED;
    return status;
}


static int16_t HOST_runTokens(HostStream* hs, HostTokenFn fn, void* arg)
{
    bool tokGet = hs->module->entry[TSTR_ENTRY_TOKGET] != nullptr;
    int empty = 0;
    for (;;) {
        TstrToken* tok = nullptr;
        if (tokGet) {
            int16_t st = HOST_callTokGet(hs, &tok);
            if (st < 0)
                return st == TS_END ? (int16_t)TS_OK : st;
        } else {
            if (hs->count == 0) {
                int16_t st = HOST_callPlain(hs, TSTR_ENTRY_SERVICE);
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
        int failed = fn != nullptr && !end ? fn(arg, tok) : 0;
        HOST_release(hs, tok);
        if (failed)
            return HOST_DOC_OUTPUT_FAILED;
        if (end)
            return TS_OK;
    }
}


int16_t HOST_runDocument(HostStream* hs, const char* data, size_t size, HostTokenFn fn, void* arg)
{
    HOST_streamFlush(hs);
    HOST_splitterInit(&hs->upstream, data, size);
    hs->hostStatus = TS_OK;
    int16_t st = HOST_runTokens(hs, fn, arg);
    // a module that ends the document while the host failed has still lost tokens
    if (st == TS_OK && hs->hostStatus != TS_OK)
        st = hs->hostStatus;
    return HOST_finish(hs, st);
}
