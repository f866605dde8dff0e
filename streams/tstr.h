// Token streams: the generic Tstr record that every source, filter and
// external-module wrapper begins with, its five operations and their
// defaults, reading with the END token kept from consumers, release of
// tokens through their owners, and the per-document request TstrRequest
// with its list of named entries.
//
// Stream kinds extend the record with fields of their own after it and
// pass the whole size to TstrCreate. Memory comes from the context's main
// heap with colour 0x8000.
#pragma once

#include "kernel/base.h"
#include "streams/tqueue.h"
#include "streams/tstr_token.h"

struct TstrRequest;
struct VDB;

extern "C" {

typedef int16_t (*TstrServiceFn)(Tstr* stream, TstrRequest* request);
typedef int16_t (*TstrCloseFn)(Tstr* stream);
typedef int16_t (*TstrTokenFreeFn)(Tstr* stream, TstrToken* token);
typedef int16_t (*TstrReadFn)(Tstr* stream, TstrToken** out);
typedef int16_t (*TstrFillFn)(Tstr* stream);

struct Tstr {
    GSV*            task;          // first: external modules read it from the host stream
    const char*     name;          // "Unknown" when none is given
    Tstr*           upstream;
    TstrServiceFn   Service;
    TstrCloseFn     Close;
    TstrTokenFreeFn TokenFree;
    TstrReadFn      Read;
    TstrFillFn      Fill;
    TstrQueue*      queue;         // own queue, or NULL
    TstrToken       embedded;
    uint8_t         embeddedFree;  // 1 while the embedded token is not handed out
};

struct TstrRequestEntry {
    TstrRequestEntry* next;
    const char*       group;
    const char*       key;
    uintptr_t         value;       // an integer or a pointer
};

enum : int32_t {
    TSTR_REQUEST_WORDS = 5,
};

// Crosses the module boundary: "TstrInit" receives it.
struct TstrRequest {
    uintptr_t         first;       // not read by the stream library
    GSV*              task;        // whose locale compares entry names
    int32_t           skipHidden;  // "Compound" sources skip hidden parts
    int32_t           raw;         // 1: unconverted and unzoned
    uintptr_t         word16;
    VDB*              database;    // where "Compound" sources read parts
    int32_t           record;
    const char*       styleDir;
    const char*       text;
    char*             docFile;     // set for a part taken by file name
    uintptr_t         words40[TSTR_REQUEST_WORDS];
    TstrRequestEntry* entries;
    uintptr_t         words64[TSTR_REQUEST_WORDS];
};

#define TSTR_NAME_UNKNOWN "Unknown"

// Request entries the library reads.
#define TSTR_GROUP_FILTER         "Filter"
#define TSTR_KEY_CHARMAP_NAME     "TstrFltCharMapName"
#define TSTR_KEY_GUESS_CHARMAP    "TstrFltGuessCharMap"
#define TSTR_KEY_DEFAULT_CHARMAP  "TstrFltDefaultCharMapName"
#define TSTR_GROUP_COMPOUND       "Compound"
#define TSTR_KEY_APPDATA          "AppData"
#define TSTR_GROUP_ARRAY          "Array"
#define TSTR_KEY_ARRAY            "Array"
#define TSTR_KEY_COUNT            "Count"

// Streams.
int16_t TstrCreate(GSV* gsv, Tstr** out, uint8_t wantQueue, int16_t size, const char* name);
int16_t TstrSetInput(Tstr* stream, Tstr* upstream);
int16_t TstrServiceCall(Tstr* stream, TstrRequest* request);
int16_t TstrClose(Tstr* stream);
int16_t TstrRead(Tstr* stream, TstrToken** out);
int16_t TstrPut(Tstr* stream, TstrToken* token);
void    TstrTokenRelease(TstrToken* token);
int16_t TstrFlushChain(Tstr* stream);
TstrToken* TstrTokenEmbedded(Tstr* stream);

// The defaults TstrCreate installs.
int16_t TstrServiceDefault(Tstr* stream, TstrRequest* request);
int16_t TstrCloseDefault(Tstr* stream);
int16_t TstrTokenFreeDefault(Tstr* stream, TstrToken* token);
int16_t TstrReadDefault(Tstr* stream, TstrToken** out);
int16_t TstrFillUndefined(Tstr* stream);

// Requests.
TstrRequestEntry* TstrRequestFind(TstrRequest* request, const char* group, const char* key);
void    TstrRequestPush(TstrRequest* request, TstrRequestEntry* entry, const char* group,
                        const char* key, uintptr_t value);
void    TstrRequestUnlink(TstrRequest* request, TstrRequestEntry* entry);

// The head of a queue that holds tokens when it is a token other than
// END, taken; NULL otherwise, the queue as it was.
static inline TstrToken* TstrQueuedToken(TstrQueue* q)
{
    TstrToken* t = TstrQueueHead(q);
    if (t == NULL || t->type == TSTR_TOK_END)
        return NULL;
    TstrQueueAdvance(q);
    return t;
}

// TstrRead with the common cases in the caller: a queued token other
// than END, and a stream with the default Read filled until one is
// queued (a fill gives a token and a half on the average, so most reads
// find the queue empty and fill at once). Every other case goes to
// TstrRead, which answers them as the stream's own Read does.
static inline int16_t TstrReadInline(Tstr* stream, TstrToken** out)
{
    TstrQueue* q = stream != NULL ? stream->queue : NULL;
    if (q != NULL) {
        if (stream->Read == TstrReadDefault)
            while (q->head >= q->tail) {
                int16_t st = stream->Fill(stream);
                if (st != TS_OK) {
                    *out = NULL;
                    return st;
                }
            }
        if (q->head < q->tail) {
            TstrToken* t = TstrQueuedToken(q);
            if (t != NULL) {
                *out = t;
                return TS_OK;
            }
        }
    }
    return TstrRead(stream, out);
}

// TstrTokenRelease in the caller.
static inline void TstrTokenReleaseInline(TstrToken* token)
{
    if (token != NULL && token->owner != NULL)
        token->owner->TokenFree(token->owner, token);
}

}  // extern "C"

TS_OFFSET(Tstr, task, 0);

TS_OFFSET(TstrRequestEntry, next, 0);
TS_OFFSET(TstrRequestEntry, group, 4);
TS_OFFSET(TstrRequestEntry, key, 8);
TS_OFFSET(TstrRequestEntry, value, 12);
TS_SIZE(TstrRequestEntry, 16);

TS_OFFSET(TstrRequest, task, 4);
TS_OFFSET(TstrRequest, skipHidden, 8);
TS_OFFSET(TstrRequest, raw, 12);
TS_OFFSET(TstrRequest, database, 20);
TS_OFFSET(TstrRequest, record, 24);
TS_OFFSET(TstrRequest, styleDir, 28);
TS_OFFSET(TstrRequest, text, 32);
TS_OFFSET(TstrRequest, docFile, 36);
TS_OFFSET(TstrRequest, words40, 40);
TS_OFFSET(TstrRequest, entries, 60);
TS_OFFSET(TstrRequest, words64, 64);
TS_SIZE(TstrRequest, 84);
