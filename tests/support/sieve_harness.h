// A test host for filter modules: its own context, locale and character
// set, an upstream of prepared tokens (with read statuses to inject), and
// a record of every service call and every token put. The module comes
// either linked in or loaded from the built shared object.
#pragma once

#include <string>
#include <vector>

#include "files/driver.h"
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"
#include "streams/tstr_token.h"


enum class ModuleFrom { Linked, Loaded };

struct SieveHarness {
    // first word: the context, as the module reads it
    GSV*                    gsvWord;
    GSV                     gsv;
    Locale                  locale;
    CharSet                 charSet;
    std::string             setName;
    TstrFilterParams        params;
    void*                   handle;        // the loaded module, or NULL
    const DriverTable*      table;
    void                  (*entry[TSTR_ENTRIES])(void);  // called through their own types

    // upstream: tokens handed out in order; read number failAt (counting
    // from 0 over all calls) answers failStatus instead
    std::vector<TstrToken*> upstream;
    size_t                  nextRead;
    int                     totalReads;
    int                     failAt;
    int16_t                 failStatus;
    int                     reads;         // in the last service call

    // what the module put, and put refusals: put number refuseAt fails
    std::vector<TstrToken*> out;
    int                     puts;
    int                     refuseAt;
    std::vector<TstrToken*> freed;         // released through the free callback
};

// Sets the records up (set name "8859" unless given) and binds the module.
void SIEVE_harnessOpen(SieveHarness* h, ModuleFrom from, const char* setName = "8859");
// Releases every token still held and unloads the module.
void SIEVE_harnessClose(SieveHarness* h);

// Upstream tokens the harness owns.
TstrToken* SIEVE_harnessMarkup(SieveHarness* h, const std::string& text);
TstrToken* SIEVE_harnessChunk(SieveHarness* h, const std::string& text);

int16_t SIEVE_harnessService(SieveHarness* h);
int16_t SIEVE_harnessTokenFree(SieveHarness* h, TstrToken* token);
// Releases the tokens put so far, as a host's reader would.
void    SIEVE_harnessDrain(SieveHarness* h);

// Services one META markup text to the end; the FIELD token's name and
// value ("" and false when no FIELD came).
bool SIEVE_harnessField(SieveHarness* h, const std::string& markup, std::string* name, std::string* value);

Tstr* SIEVE_harnessUpstreamOwner();
