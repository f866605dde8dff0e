// A host of the token-stream library, as an indexing engine would be one:
// it starts the library against an installation, and runs each document
// through a chain of filters made by the library's filter factory from a
// chain command ("zone -html|tagsieve": stages from the source on,
// separated by '|'), behind a "File" source for a file or a "Buf" source
// for bytes in memory. Built-in filters come from the library, others are
// bound by name from the installation as filter modules. Shared by the
// sievehost program, its tests, the benchmark and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "streams/tstrflt.h"
#include "streams/tstr_token.h"

// Exit statuses of the host program, one per kind of failure.
enum HostStatus {
    HOST_OK            = 0,
    HOST_FILTER_FAILED = 1,  // a stage answered a failure status
    HOST_USAGE         = 2,
    HOST_NO_INPUT      = 3,  // a document could not be read
    HOST_NO_CHAIN      = 4,  // a stage of the chain could not be made
    HOST_NO_LIBRARY    = 5,  // the library did not start (no installation)
    HOST_NO_OUTPUT     = 6,  // the output could not be written
};

// The road the sample page takes: the zone filter in html mode, then the
// META filter module.
#define HOST_DEFAULT_CHAIN "zone -html|tagsieve"

enum : int32_t {
    HOST_MAX_STAGES = 8,
    HOST_STAGE_SIZE = 256,   // bytes of one stage's command
};

// A chain command split into its stages.
struct HostChain {
    int32_t count;
    char    stage[HOST_MAX_STAGES][HOST_STAGE_SIZE];
};

// 0, or -2 for an empty chain, an empty stage, too many stages or one too
// long.
int16_t HOST_chainParse(HostChain* chain, const char* text);

// The library as the host runs it: the context and the built-in locale
// the host made it.
struct HostLibrary {
    GSV*     gsv;
    Locale*  locale;
    CharSet* set;
};

// Starts the library on the installation in installDir, or when it is
// NULL on the one the program's own directory (or ZUB20COMMON) leads to,
// with the built-in locale whose character set is setName: "850"
// (english) or "8859" (swedish). Messages go to standard error. 0, or the
// start-up's status with lib->gsv NULL.
int16_t HOST_libraryStart(HostLibrary* lib, const char* installDir, const char* setName);
void    HOST_libraryEnd(HostLibrary* lib);

// A token handed out, with the stage that made it the last one or not; a
// non-zero answer (the output failed) ends the document.
typedef int (*HostTokenFn)(void* arg, const TstrToken* token, bool lastStage);

// Results of a document beside 0 and the stages' own statuses.
enum : int16_t {
    HOST_DOC_NO_SOURCE     = -100,  // the file could not be opened
    HOST_DOC_NO_CHAIN      = -101,  // a stage could not be made
    HOST_DOC_OUTPUT_FAILED = -102,
};

// Runs one document through the chain, handing every token that comes
// out to fn before releasing it; the chain's filters go back to the
// factory's idle list afterwards, for the next document.
int16_t HOST_runFile(GSV* gsv, const HostChain* chain, const char* path, HostTokenFn fn,
                     void* arg);
int16_t HOST_runBuffer(GSV* gsv, const HostChain* chain, const char* data, size_t size,
                       HostTokenFn fn, void* arg);
// The same over a source made by the caller, which the chain closes.
int16_t HOST_runSource(GSV* gsv, const HostChain* chain, Tstr* source, HostTokenFn fn,
                       void* arg);
