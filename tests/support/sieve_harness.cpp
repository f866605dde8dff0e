// The test host for filter modules.
#include "support/sieve_harness.h"

#include <dlfcn.h>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "module/sieve.h"

// Owner of the upstream tokens: any address that is not the host stream.
static char upstreamOwner;

// The module's callbacks find the harness through the host stream: the
// stream is the harness itself, whose first word is the context.
static SieveHarness* harnessOf(Tstr* host)
{
    return reinterpret_cast<SieveHarness*>(host);
}


Tstr* SIEVE_harnessUpstreamOwner()
{
    // This owner differs from params.host, so drain and close never hand these tokens to the
    // module's token-free entry.
    return reinterpret_cast<Tstr*>(&upstreamOwner);
}


static int16_t cbRead(Tstr* host, TstrToken** token)
{
    SieveHarness* h = harnessOf(host);
    *token = nullptr;
    // The index counts from 0 since the harness was opened, across service calls, while reads
    // starts again with each call. A planned failure does not use up an upstream token: the next
    // read gets it.
    int index = h->totalReads++;
    h->reads++;
    if (index == h->failAt)
        return h->failStatus;
    if (h->nextRead >= h->upstream.size())
        return TS_END;
    *token = h->upstream[h->nextRead++];
    return TS_OK;
}


// The free callback is given no host, so the harness it records into is kept here. Only the
// harness opened last receives freed tokens.
static SieveHarness* freeTarget;

static void cbFree(TstrToken* token)
{
    // Only notes the token and releases nothing, so a test can still look at it until the harness
    // is closed.
    if (freeTarget != nullptr && token != nullptr && token->owner != nullptr)
        freeTarget->freed.push_back(token);
}


static int16_t cbPut(Tstr* host, TstrToken* token)
{
    SieveHarness* h = harnessOf(host);
    // Refused puts are counted too, from 0: refuseAt = 1 refuses the second put alone. A refused
    // token never enters out, so draining does not free it.
    if (h->puts++ == h->refuseAt)
        return TS_FAIL;
    h->out.push_back(token);
    return TS_OK;
}


static TstrToken* cbEmbedded(Tstr*)
{
    return nullptr;
}


static const TstrCallbacks callbacks = {
    (int16_t)sizeof(TstrCallbacks), TSTR_CALLBACKS_VERSION, cbRead, cbFree, cbPut, cbEmbedded,
};


static void bindTable(SieveHarness* h)
{
    // A failed assertion leaves only this function; the entries are then still null, and the check
    // of the NEW entry stops the open.
    ASSERT_NE(h->table, nullptr);
    // Skips the leading pairs, then walks two elements at a time, a name followed by its function,
    // up to a null name. Names not in TSTR_ENTRY_NAMES are passed over.
    for (const DriverTable* w = h->table + DRVR_TABLE_PAIRS; w->text != nullptr; w += 2)
        for (int i = 0; i < TSTR_ENTRIES; i++)
            if (std::strcmp(w->text, TSTR_ENTRY_NAMES[i]) == 0)
                h->entry[i] = w[1].fn;
}


void SIEVE_harnessOpen(SieveHarness* h, ModuleFrom from, const char* setName)
{
    h->gsvWord = &h->gsv;
    std::memset(&h->gsv, 0, sizeof h->gsv);
    std::memset(&h->locale, 0, sizeof h->locale);
    std::memset(&h->charSet, 0, sizeof h->charSet);
    std::memset(&h->params, 0, sizeof h->params);
    std::memset(h->entry, 0, sizeof h->entry);
    h->setName = setName;
    // Points into the harness's own copy of the name, so setName must not change while the set is
    // in use.
    h->charSet.name = const_cast<char*>(h->setName.c_str());
    h->charSet.gsv = &h->gsv;
    h->charSet.type = CS_TYPE_SINGLE;
    h->charSet.invalid = 255;
    h->charSet.charCount = 256;
    h->charSet.maxBytes = 1;
    h->locale.name = const_cast<char*>("english");
    h->locale.gsv = &h->gsv;
    h->locale.charSet = &h->charSet;
    h->gsv.tag = GSV_TAG;
    h->gsv.locale = &h->locale;
    h->params.magic = TSTR_PARAMS_MAGIC;
    h->params.version = TSTR_PARAMS_VERSION;
    h->params.callbacks = &callbacks;
    h->params.host = reinterpret_cast<Tstr*>(h);
    h->params.command = "tagsieve";
    h->params.locale = &h->locale;
    h->handle = nullptr;
    h->table = nullptr;
    h->nextRead = 0;
    h->totalReads = 0;
    // Indexes start at 0, so -1 here and in refuseAt plans no failure.
    h->failAt = -1;
    h->failStatus = 0;
    h->reads = 0;
    h->puts = 0;
    h->refuseAt = -1;
    freeTarget = h;

    DriverEntryPoint export_ = &tagsieve;
    if (from == ModuleFrom::Loaded) {
        h->handle = dlopen(TS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h->handle, nullptr) << dlerror();
        export_ = reinterpret_cast<DriverEntryPoint>(dlsym(h->handle, "tagsieve"));
        ASSERT_NE(export_, nullptr);
        // Without this check a test of the loaded module could run the linked-in copy unnoticed.
        ASSERT_NE(export_, &tagsieve) << "the loaded module's export is its own";
    }
    ASSERT_EQ(export_(&h->table, nullptr), 0);
    bindTable(h);
    ASSERT_NE(h->entry[TSTR_ENTRY_NEW], nullptr);
    ASSERT_EQ(reinterpret_cast<TstrPlainEntry>(h->entry[TSTR_ENTRY_NEW])(&h->params, nullptr), 0);
}


void SIEVE_harnessDrain(SieveHarness* h)
{
    // Upstream tokens the module passed through are skipped here, as the upstream list still holds
    // them and close releases them.
    for (TstrToken* t : h->out)
        if (t->owner == h->params.host)
            SIEVE_harnessTokenFree(h, t);
    h->out.clear();
}


void SIEVE_harnessClose(SieveHarness* h)
{
    // Tokens of the module go back to it first, because its token-free entry cannot be called once
    // dlclose has unloaded it.
    SIEVE_harnessDrain(h);
    for (TstrToken* t : h->freed)
        if (t->owner == h->params.host)
            SIEVE_harnessTokenFree(h, t);
    h->freed.clear();
    for (TstrToken* t : h->upstream) {
        // Matches upstreamToken, which takes the text from malloc and the token from new.
        std::free(t->text);
        delete t;
    }
    h->upstream.clear();
    if (h->handle != nullptr)
        dlclose(h->handle);
    h->handle = nullptr;
    freeTarget = nullptr;
}


// The text is a heap block of exactly its length, without a NUL after it,
// so that reading past the token's length is caught by the sanitizer.
static TstrToken* upstreamToken(SieveHarness* h, int16_t type, const std::string& text)
{
    TstrToken* t = new TstrToken();
    t->owner = SIEVE_harnessUpstreamOwner();
    t->type = type;
    // An empty text still gets one byte, since malloc(0) may answer null.
    t->text = static_cast<char*>(std::malloc(text.size() ? text.size() : 1));
    std::memcpy(t->text, text.data(), text.size());
    t->length = (int32_t)text.size();
    if (type == TSTR_TOK_CHUNK) {
        t->word[0] = text.size();
        t->word[1] = reinterpret_cast<uintptr_t>(t->text);
    }
    // Reading only moves nextRead on, so the token stays valid until close, and more can be queued
    // between service calls.
    h->upstream.push_back(t);
    return t;
}


TstrToken* SIEVE_harnessMarkup(SieveHarness* h, const std::string& text)
{
    return upstreamToken(h, TSTR_TOK_MARKUP, text);
}


TstrToken* SIEVE_harnessChunk(SieveHarness* h, const std::string& text)
{
    return upstreamToken(h, TSTR_TOK_CHUNK, text);
}


int16_t SIEVE_harnessService(SieveHarness* h)
{
    h->reads = 0;
    return reinterpret_cast<TstrPlainEntry>(h->entry[TSTR_ENTRY_SERVICE])(&h->params, nullptr);
}


bool SIEVE_harnessField(SieveHarness* h, const std::string& markup, std::string* name, std::string* value)
{
    // Tokens already in out are searched as well, so drain an earlier FIELD token before calling
    // this again.
    SIEVE_harnessMarkup(h, markup);
    EXPECT_EQ(SIEVE_harnessService(h), 0);
    name->clear();
    value->clear();
    bool found = false;
    for (TstrToken* t : h->out) {
        if (t->type != TSTR_TOK_FIELD)
            continue;
        EXPECT_FALSE(found) << "one FIELD token a tag";
        found = true;
        *name = reinterpret_cast<const char*>(t->word[TSTR_FIELD_NAME]);
        *value = reinterpret_cast<const char*>(t->word[TSTR_FIELD_VALUE]);
    }
    return found;
}


int16_t SIEVE_harnessTokenFree(SieveHarness* h, TstrToken* token)
{
    return reinterpret_cast<TstrTokenFreeEntry>(h->entry[TSTR_ENTRY_TOKENFREE])(&h->params, token);
}
