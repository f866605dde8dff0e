// File search, the context's part: the IoContext on its own heap "IO",
// the program name, the search lists and the install-directory search.
//
// The install directory is the directory above the one that holds the
// message database under "english"; a candidate directory D qualifies in
// one of five forms: D, D/common/, D/../common/, D/../../common/ and
// D/zubhome/. Candidates come from the start-up option, the
// application's directory, the program's own directory and PATH, in that
// order. PATH is outside input: only its absolute elements are tried.
#include "files/io.h"

#include <cstring>

#include "files/fname.h"
#include "files/fname_buf.h"
#include "files/msgno.h"
#include "kernel/context.h"
#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/locale_rec.h"
#include "kernel/msg.h"
#include "kernel/printf.h"
#include "kernel/vos.h"

namespace {

const char* const kInstallForms[] = {
    "", "common/", "../common/", "../../common/", "zubhome/",
};

const char kDatabase[]    = "zub20";
const char kDatabaseExt[] = "rsd";
const char kEnglish[]     = "english";
const char kLegacyDir[]   = "legacy/";
const char kLegacyFile[]  = "quarl31.ddd";

enum : int32_t {
    CANDIDATE_MAX = 240,
};

enum : int32_t {
    YIELD_INSTALL_DIR = 4,
};

// Flags of one install-directory search.
struct Search {
    bool found;
    bool legacy;
};


// dir + (a '/' unless dir ends in one) + rest, normalised into out;
// false when it does not fit. Joining this way keeps "/" + "english"
// from reading as the server "//english".
bool joinPath(GSV* gsv, const char* dir, const char* rest, char* out)
{
    size_t d = std::strlen(dir);
    const char* sep = d > 0 && dir[d - 1] != '/' ? "/" : "";
    int32_t n = STR_snprintf(gsv, out, FNAME_BUFFER, "%s%s%s", dir, sep, rest);
    return n >= 0 && n < FNAME_BUFFER - 1 && IO_normpath(gsv, out) != nullptr;
}


// The text cut after its last separator ("" when it has none).
void cutAfterSeparator(GSV* gsv, char* text)
{
    int32_t last = IO_lastsep(gsv, text);
    text[last >= 0 ? last + 1 : 0] = 0;
}


// text normalised with one trailing '/', "./" when empty.
bool asDirectory(GSV* gsv, char* text)
{
    if (text[0] != 0 && IO_normpath(gsv, text) == nullptr)
        return false;
    size_t n = std::strlen(text);
    if (n == 0) {
        std::strcpy(text, "./");
        return true;
    }
    return text[n - 1] == '/' || fnameAddSlash(text, FNAME_BUFFER);
}


// A language name used as a directory must be one name: no separator,
// no drive mark, not "." or "..".
bool isPlainName(const char* name)
{
    if (name == nullptr || name[0] == 0 || std::strcmp(name, ".") == 0
        || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}


int16_t isInstallDir(GSV* gsv, Search* s, const char* e)
{
    IoContext* io = gsv->io;
    char db[FNAME_BUFFER], rest[FNAME_BUFFER];
    STR_snprintf(gsv, rest, (int32_t)sizeof rest, "%s/%s", kEnglish, kDatabase);
    if (!joinPath(gsv, e, rest, db) || IO_setext(gsv, db, kDatabaseExt, 1) == nullptr
        || std::strlen(db) >= (size_t)FNAME_BUFFER - 1 || IO_exist(gsv, db) != 1)
        return 0;

    char n[FNAME_BUFFER], language[FNAME_BUFFER];
    std::strcpy(n, e);
    asDirectory(gsv, n);
    const char* l = IO_language(gsv, e);
    STR_snprintf(gsv, rest, (int32_t)sizeof rest, "%s/%s.%s", l, kDatabase, kDatabaseExt);
    if (joinPath(gsv, e, rest, language)) {
        cutAfterSeparator(gsv, language);
        PATH_push(gsv, &io->language, language);
    }
    PATH_append(gsv, &io->language, n);
    PATH_push(gsv, &io->common, n);

    char parent[FNAME_BUFFER];
    if (IO_parentdir(gsv, e, parent) == 1)
        IO_setinstalldir(gsv, parent);
    s->found = true;

    char legacy[FNAME_BUFFER];
    STR_snprintf(gsv, rest, (int32_t)sizeof rest, "%s%s", kLegacyDir, kLegacyFile);
    if (!s->legacy && joinPath(gsv, e, rest, legacy) && IO_exist(gsv, legacy) == 1) {
        cutAfterSeparator(gsv, legacy);
        PATH_append(gsv, &io->language, legacy);
        PATH_append(gsv, &io->common, legacy);
        s->legacy = true;
    }
    return 1;
}


// 0 when a form of the candidate's directory qualifies (or one already
// did), 1 when none does, -2 when the yield callback asked to stop.
int16_t tryInstallDir(GSV* gsv, Search* s, const char* candidate)
{
    if (s->found)
        return TS_OK;
    char d[FNAME_BUFFER];
    bool usable = std::strlen(candidate) <= (size_t)CANDIDATE_MAX;
    if (usable) {
        std::strcpy(d, candidate);
        cutAfterSeparator(gsv, d);
        usable = asDirectory(gsv, d);
    }
    for (const char* form : kInstallForms) {
        char e[FNAME_BUFFER];
        if (!usable)
            break;
        int32_t n = STR_snprintf(gsv, e, (int32_t)sizeof e, "%s%s", d, form);
        if (n >= 0 && n < FNAME_BUFFER - 1 && isInstallDir(gsv, s, e))
            return TS_OK;
    }
    if (gsv->yield != nullptr && UTL_yield(gsv, YIELD_INSTALL_DIR) != 0)
        return TS_FAIL;
    return TS_NOTFOUND;
}


// The canonical text of a candidate with "/" added, in out.
bool candidateDir(GSV* gsv, const char* text, char* out)
{
    if (FNAME_canonical(gsv, text, out) == nullptr)
        return false;
    return fnameAddSlash(out, FNAME_BUFFER);
}


// Every absolute element of PATH (split at ':', as Linux writes it), in
// order, until one qualifies; relative and empty elements would make the
// current directory choose the installation, so they are passed over.
// False when the variable cannot be read.
bool tryPath(GSV* gsv, Search* s)
{
    const char* path = VOS_getenv("PATH");
    if (path == nullptr)
        return false;
    for (const char* at = path; !s->found && *at != 0;) {
        const char* end = std::strchr(at, ':');
        size_t n = end != nullptr ? (size_t)(end - at) : std::strlen(at);
        char element[FNAME_BUFFER], dir[FNAME_BUFFER];
        if (n > 0 && n < sizeof element) {
            std::memcpy(element, at, n);
            element[n] = 0;
            if (IO_isabsolute(gsv, element) && candidateDir(gsv, element, dir))
                tryInstallDir(gsv, s, dir);
        }
        at += n;
        if (*at == ':')
            at++;
    }
    return true;
}

}  // namespace


int16_t IO_init(GSV* gsv)
{
    if (gsv->io)
        return TS_OK;
    HEAP* heap = HEAP_create(gsv, 0, 0, "IO");
    if (!heap)
        return TS_FAIL;
    IoContext* io = NULL;
    if (HEAP_set_thread_safe(gsv, heap, 1) == TS_OK)
        io = (IoContext*)HEAP_alloc(gsv, heap, sizeof(IoContext), 0);
    if (!io) {
        HEAP_destroy(gsv, heap);
        return TS_FAIL;
    }
    io->heap = heap;
    gsv->io = io;
    return TS_OK;
}


void IO_term(GSV* gsv, void*)
{
    IoContext* io = gsv->io;
    if (!io)
        return;
    PATH_free(gsv, &io->dataPath);
    PATH_free(gsv, &io->common);
    PATH_free(gsv, &io->language);
    HEAP_free(gsv, gsv->heap0, io->installDir);
    gsv->io = NULL;
    HEAP_destroy(gsv, io->heap);
}


IoContext* IO_progname(GSV* gsv)
{
    return gsv != nullptr ? gsv->io : nullptr;
}


// The base name of the canonical form; a longer one is cut at a whole
// character, as the name is only shown.
void IO_setprogname(GSV* gsv, const char* arg0)
{
    if (!arg0 || !gsv->io)
        return;
    char canonical[FNAME_BUFFER];
    const char* name = FNAME_canonical(gsv, arg0, canonical) ? canonical : arg0;
    const char* base = IO_basename(gsv, name);
    if (base == nullptr)
        return;
    CS_strncpy(CS_contextCharSet(gsv), gsv->io->progName, base, IO_PROGNAME_SIZE - 1);
    gsv->io->progName[IO_PROGNAME_SIZE - 1] = 0;
}


int16_t IO_findinstalldir(GSV* gsv, const char* appDir, const char* arg0,
                          const char* option)
{
    if (!gsv->io && IO_init(gsv) != TS_OK)
        return TS_FAIL;
    IoContext* io = gsv->io;
    Search s{false, false};
    char dir[FNAME_BUFFER];
    if (option != nullptr) {
        if (!candidateDir(gsv, option, dir) || tryInstallDir(gsv, &s, dir) != TS_OK)
            IO_setsearchpath(gsv, option);
    } else {
        IO_setsearchpath(gsv, "");
    }
    // An empty application directory names none (not the root).
    if (appDir != nullptr && appDir[0] != 0 && candidateDir(gsv, appDir, dir)) {
        if (!s.found && tryInstallDir(gsv, &s, dir) != TS_OK)
            PATH_append(gsv, &io->common, dir);
    }
    bool programQualified = false;
    char program[FNAME_BUFFER];
    bool haveProgram = arg0 != nullptr && FNAME_canonical(gsv, arg0, program) != nullptr;
    if (!s.found && haveProgram)
        programQualified = tryInstallDir(gsv, &s, program) == TS_OK && s.found;
    bool pathRead = true;
    if (!s.found)
        pathRead = tryPath(gsv, &s);
    if (pathRead && haveProgram && !programQualified) {
        cutAfterSeparator(gsv, program);
        if (program[0] == 0)
            std::strcpy(program, "./");
        PATH_append(gsv, &io->common, program);
    }
    if (io->installDir != nullptr)
        return TS_OK;
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_NO_INSTALL_DIR);
    return TS_FAIL;
}


const char* IO_installdir(GSV* gsv)
{
    return gsv != nullptr && gsv->io != nullptr ? gsv->io->installDir : nullptr;
}


int16_t IO_setinstalldir(GSV* gsv, const char* text)
{
    if (!gsv->io)
        return TS_FAIL;
    char* copy = text ? HEAP_strdup(gsv, gsv->heap0, text, 0x8000) : NULL;
    if (text && !copy)
        return TS_FAIL;
    HEAP_free(gsv, gsv->heap0, gsv->io->installDir);
    gsv->io->installDir = copy;
    return TS_OK;
}


const char* IO_language(GSV* gsv, const char* directory)
{
    const char* name = nullptr;
    if (gsv->locale != nullptr)
        name = gsv->locale->name;
    if (name == nullptr)
        name = gsv->pendingLocale;
    if (name != nullptr && name[0] != 0)
        return isPlainName(name) ? name : kEnglish;
    char path[FNAME_BUFFER];
    if (directory != nullptr && joinPath(gsv, directory, "default", path) && IO_isdir(gsv, path) == 1)
        return "default";
    return kEnglish;
}


PathList IO_getdatapath(GSV* gsv)
{
    return gsv->io != nullptr ? gsv->io->dataPath : nullptr;
}


PathList IO_getsearchpath(GSV* gsv)
{
    return gsv->io != nullptr ? gsv->io->common : nullptr;
}


int16_t IO_setdatapath(GSV* gsv, const char* text, const char* base)
{
    if (!gsv->io && IO_init(gsv) != TS_OK)
        return TS_FAIL;
    PATH_free(gsv, &gsv->io->dataPath);
    return PATH_parse(gsv, text, base, &gsv->io->dataPath, 1);
}


int16_t IO_adddatapath(GSV* gsv, const char* text)
{
    if (!gsv->io && IO_init(gsv) != TS_OK)
        return TS_FAIL;
    PathList added = nullptr;
    int16_t st = PATH_parse(gsv, text, nullptr, &added, 1);
    if (st < 0) {
        PATH_free(gsv, &added);
        return TS_FAIL;
    }
    PathList* link = &gsv->io->dataPath;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = added;
    return st;
}


int16_t IO_setsearchpath(GSV* gsv, const char* text)
{
    if (!gsv->io && IO_init(gsv) != TS_OK)
        return TS_FAIL;
    PATH_free(gsv, &gsv->io->common);
    PATH_parse(gsv, text, nullptr, &gsv->io->common, 0);
    return TS_OK;
}
