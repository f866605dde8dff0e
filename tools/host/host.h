// A small host for filter modules of interface "TstrIOFilter": it loads a
// module by path, checks its driver table, fills a parameter block with
// its own callback table, stream, context, locale and character set, and
// feeds it one document's tokens. Until the library's zone filter exists
// its own splitter turns a document into MARKUP tokens (tags, comments,
// declarations, from "<" through ">") and CHUNK tokens (the text
// between); the text of script and style elements stays one CHUNK.
// Shared by the sievehost program, its tests, the benchmark and the fuzz
// targets. Its records come from the platform heap (VOS_malloc).
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/driver.h"
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"
#include "streams/tstr_token.h"

// Exit statuses of the host program, one per kind of failure.
enum HostStatus {
    HOST_OK            = 0,
    HOST_FILTER_FAILED = 1,  // the module answered a failure status
    HOST_USAGE         = 2,
    HOST_NO_INPUT      = 3,  // a document could not be read or handled by the host
    HOST_NO_MODULE     = 4,  // the module did not load or its entry failed
    HOST_BAD_TABLE     = 5,  // its driver table is not a filter module's
    HOST_NO_OUTPUT     = 6,  // the output could not be written
};

// A table longer than this is taken as one without its NULL end.
inline constexpr int HOST_TABLE_MAX_PAIRS = 64;

// An entry as the table holds it; each is called through its own type.
typedef void (*HostAnyEntry)(void);

struct HostModule {
    void*        handle;
    HostAnyEntry entry[TSTR_ENTRIES];
    char         error[768];
};

// Loads the module file and binds its table; HOST_OK or the exit status,
// with the message (naming the module's path) in m->error.
int  HOST_moduleOpen(HostModule* m, const char* path, const char* exportName);
// Checks the interface name and binds the entries by name; a module needs
// "TstrNew" and "TstrTokGet" or "TstrService". The path names the module
// in the messages.
int  HOST_tableBind(HostModule* m, const DriverTable* table, const char* path);
void HOST_moduleClose(HostModule* m);

// Entries bound from a table; they are stored untyped and cast back to
// their own type before the call.
void HOST_setEntry(HostModule* m, int which, HostAnyEntry entry);

// The splitter: the document's bytes as MARKUP and CHUNK tokens, made
// from a free list of records it owns. Its first word marks it as the
// splitter for the free callback (a stream's first word is its context,
// and no context lives at address 1).
inline constexpr uintptr_t HOST_SPLITTER_KIND = 1;

struct HostSplitter {
    uintptr_t   kind;       // HOST_SPLITTER_KIND
    const char* data;
    size_t      size;
    size_t      pos;
    const char* rawTag;     // inside <script> or <style>: the name, else NULL
    size_t      rawTagSize;
    TstrToken*  spare;      // released records, chained through word 0
    size_t      maxToken;   // longest token text; INT32_MAX but in tests
};

// Statuses of the splitter and the host's own callbacks beside 0 and -1:
// no memory for a record, or a tag longer than a token can carry.
enum : int16_t {
    HOST_ST_NO_MEMORY = -2,
    HOST_ST_TOO_LONG  = -3,
};

void    HOST_splitterInit(HostSplitter* s, const char* data, size_t size);
// The next token: 0 with a token, -1 at the end, or a status above. Text
// longer than maxToken goes out as several CHUNK tokens; a tag that long
// fails.
int16_t HOST_splitterNext(HostSplitter* s, TstrToken** out);
void    HOST_splitterRelease(HostSplitter* s, TstrToken* tok);
void    HOST_splitterFree(HostSplitter* s);

// The host's own records: a context whose Locale carries a single-byte
// CharSet named "850" or "8859".
struct HostContext {
    GSV     gsv;
    Locale  locale;
    CharSet charSet;
};

void HOST_contextInit(HostContext* c, const char* setName);

// The stream that wraps the module. Its first word is the context, as
// the module expects; its queue holds what the module puts. A failure of
// the host's own (no memory, a tag too long) is kept in hostStatus apart
// from what the module answers.
struct HostStream {
    GSV*             gsv;
    HostSplitter     upstream;
    HostModule*      module;
    TstrFilterParams params;
    TstrToken**      queue;
    size_t           head, count, capacity;
    TstrToken        embedded;
    bool             embeddedInUse;
    int16_t          hostStatus;
};

// Binds a stream to a loaded module and calls "TstrNew"; 0 or the
// module's failure status.
int16_t HOST_streamOpen(HostStream* hs, HostContext* ctx, HostModule* m, const char* command);
// Releases every token still queued through its owner.
void    HOST_streamFlush(HostStream* hs);
void    HOST_streamClose(HostStream* hs);

// Service calls in a row that may put nothing before the module counts as stuck.
inline constexpr int HOST_EMPTY_SERVICE_LIMIT = 1000;

// A token handed out; a non-zero answer (the output failed) ends the document.
typedef int (*HostTokenFn)(void* arg, const TstrToken* token);

// Results of a document beside 0: the host's own failure (hostStatus
// tells which), the consumer's, or else the module's status.
enum : int16_t {
    HOST_DOC_HOST_FAILED   = -100,
    HOST_DOC_OUTPUT_FAILED = -101,
};

// Runs one document through the module, handing every token that comes
// out to fn before releasing it. 0 at the end; else the module's failing
// status or one of the results above. A document that fails leaves no
// token queued: the next one starts clean.
int16_t HOST_runDocument(HostStream* hs, const char* data, size_t size, HostTokenFn fn, void* arg);
