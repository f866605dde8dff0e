// File lookup: IO_findfile in its six modes, the data-file search, the
// sibling path, and IO_exist with its keep-open slot.
//
// Results go into the caller's 256-byte buffer; a found or proposed path
// that does not fit fails with -2, it is never cut.
#include "files/io.h"

#include <cstring>

#include "files/fname.h"
#include "files/fname_buf.h"
#include "files/vct.h"
#include "kernel/gsv.h"
#include "kernel/port.h"
#include "kernel/printf.h"

namespace {

// Resolves file names to paths by opening candidates: IO_findfile picks the places to look from
// its mode, builds each candidate in a local buffer and copies the chosen one to the caller. A
// miss can still leave a proposed path in out, so the result code, not the text, tells whether a
// file was found. IO_exist makes the tests here and may park the opened handle in the single slot
// of gsv->vct, which a later test or IO_keepopen empties. The data-path list in gsv->io is shared
// too, and IO_findfileIn swaps it for the length of one lookup.
const char kDatabase[] = "zub20";

enum : uint16_t {
    EXIST_ACCESS = VCT_ACCESS_READ | 0x8000,   // read, quietly
    EXIST_KIND   = 2,                          // a plain file
};


// Empties out on failure, so a caller that ignores the result finds no partial path there.
bool copyOut(const char* path, char* out)
{
    if (fnameCopyFits(path, out, IO_FIND_SIZE))
        return true;
    out[0] = 0;
    return false;
}


// The result of a lookup with its path copied out; -2 when it does not fit.
int16_t finish(const char* path, char* out, int16_t result)
{
    return copyOut(path, out) ? result : (int16_t)TS_FAIL;
}


// Adds no separator, so dir must already end in one. The two lengths may total 255 at most, which
// leaves a byte for the terminator that n + 1 copies.
bool dirPlusName(const char* dir, const char* name, char* out)
{
    size_t d = std::strlen(dir), n = std::strlen(name);
    if (d + n >= (size_t)IO_FIND_SIZE)
        return false;
    std::memcpy(out, dir, d);
    std::memcpy(out + d, name, n + 1);
    return true;
}


// P without its extension, '/', then P's base name: a/b.ext is a/b/b.ext.
bool directoryForm(GSV* gsv, const char* p, char* out)
{
    const char* ext = IO_extension(gsv, p);
    const char* base = IO_basename(gsv, p);
    if (ext == nullptr || base == nullptr)
        return false;
    int32_t n = STR_snprintf(gsv, out, IO_FIND_SIZE, "%.*s/%s", (int32_t)(ext - p), p, base);
    // The longest form accepted has 254 characters; one of 255 already counts as too long.
    return n >= 0 && n < IO_FIND_SIZE - 1;
}


// P in the directory form, then as it is; true with the one that exists.
bool tryDirForm(GSV* gsv, const char* p, char* out)
{
    char form[IO_FIND_SIZE];
    // The directory form wins when both files exist.
    if (directoryForm(gsv, p, form) && IO_exist(gsv, form) == 1)
        return copyOut(form, out);
    if (IO_exist(gsv, p) == 1)
        return copyOut(p, out);
    return false;
}


// A miss proposes where the file would go: the first directory of the list plus name, or name
// alone for an empty list, with TS_NOTFOUND. TS_FAIL with an empty out means that the path did not
// fit.
int16_t searchList(GSV* gsv, PathList list, const char* name, char* out)
{
    char path[IO_FIND_SIZE];
    if (PATH_findFile(gsv, list, name, path) == TS_OK)
        return finish(path, out, TS_OK);
    if (list == nullptr)
        return finish(name, out, TS_NOTFOUND);
    if (!dirPlusName(list->dir, name, path)) {
        out[0] = 0;
        return TS_FAIL;
    }
    return finish(path, out, TS_NOTFOUND);
}


// The channel layer's keep-open slot; its next open of the same name
// takes the handle from there.
void closeKept(GSV* gsv)
{
    VctState* s = gsv->vct;
    if (s == nullptr || s->kept == 0)
        return;
    VctHandle h = (VctHandle)s->kept;
    // The slot is emptied before the close, so it never refers to a closed handle.
    s->kept = 0;
    s->keptKind = 0;
    s->keptName[0] = 0;
    VCT_close(gsv, h, 0);
}

}  // namespace


// Keeps path up to its last separator and puts name after it: "a/b/c.x" with "d.y" has its
// separator at 3, so 4 characters stay and give "a/b/d.y". Without a separator the result is name
// itself and out is not written, so callers must use the returned pointer.
const char* IO_siblingpath(GSV* gsv, const char* path, const char* name, char* out)
{
    if (name == nullptr)
        return nullptr;
    int32_t last = path != nullptr ? IO_lastsep(gsv, path) : -1;
    if (last < 0)
        return name;
    int32_t n = STR_snprintf(gsv, out, IO_FIND_SIZE, "%.*s%s", last + 1, path, name);
    if (n < 0 || n >= IO_FIND_SIZE - 1)
        return nullptr;
    return IO_normpath(gsv, out);
}


int16_t IO_finddatafile(GSV* gsv, const char* name, char* out)
{
    if (tryDirForm(gsv, name, out))
        return TS_OK;
    if (!IO_isabsolute(gsv, name)) {
        char path[IO_FIND_SIZE];
        for (PathList at = IO_getdatapath(gsv); at != nullptr; at = at->next)
            if (dirPlusName(at->dir, name, path) && tryDirForm(gsv, path, out))
                return TS_OK;
    }
    // Nothing was found, so out gets a proposal: the directory form if the name without its
    // extension is an existing directory, else the name as given. The result is TS_FAIL either
    // way.
    char root[IO_FIND_SIZE], form[IO_FIND_SIZE];
    const char* ext = IO_extension(gsv, name);
    size_t n = ext != nullptr ? (size_t)(ext - name) : 0;
    if (ext != nullptr && n < sizeof root) {
        std::memcpy(root, name, n);
        root[n] = 0;
        if (IO_isdir(gsv, root) == 1 && directoryForm(gsv, name, form)) {
            copyOut(form, out);
            return TS_FAIL;
        }
    }
    copyOut(name, out);
    return TS_FAIL;
}


int16_t IO_findfile(GSV* gsv, const char* dirPath, const char* name, char* out, int16_t mode)
{
    if (name == nullptr) {
        out[0] = 0;
        return TS_FAIL;
    }
    // A mode the caller got wrong is its fault whatever the name.
    if (mode < IO_FIND_MAKE || mode > IO_FIND_COMMON) {
        PORT_internalError(gsv, 1, "IO_findfile(gsv, %d)", (int)mode);
        return TS_FAIL;
    }
    char sibling[IO_FIND_SIZE];
    bool absolute = IO_isabsolute(gsv, name) == 1;
    if (mode == IO_FIND_MAKE) {
        const char* made = absolute ? name : IO_siblingpath(gsv, dirPath, name, sibling);
        return made != nullptr ? finish(made, out, TS_OK) : finish("", out, TS_FAIL);
    }
    if (mode == IO_FIND_DATA)
        return IO_finddatafile(gsv, name, out);
    // An absolute name is settled before the short-name step and never reaches the lists.
    if (absolute)
        return finish(name, out, IO_exist(gsv, name) == 1 ? TS_OK : TS_FAIL);

    char shortName[IO_FIND_SIZE];
    // Up to three characters are taken as an extension of the database name: "rsd" becomes
    // "zub20.rsd".
    if ((mode == IO_FIND_LANGUAGE || mode == IO_FIND_COMMON) && std::strlen(name) <= 3) {
        STR_snprintf(gsv, shortName, (int32_t)sizeof shortName, "%s.%s", kDatabase, name);
        name = shortName;
    }
    switch (mode) {
    case IO_FIND_SIBLING: {
        const char* path = IO_siblingpath(gsv, dirPath, name, sibling);
        if (path == nullptr)
            return finish("", out, TS_FAIL);
        return finish(path, out, IO_exist(gsv, path) == 1 ? TS_OK : TS_FAIL);
    }
    case IO_FIND_DATAPATH: {
        const char* path = IO_siblingpath(gsv, dirPath, name, sibling);
        if (path == nullptr)
            return finish("", out, TS_FAIL);
        if (IO_exist(gsv, path) == 1)
            return finish(path, out, TS_OK);
        char found[IO_FIND_SIZE];
        if (PATH_findFile(gsv, IO_getdatapath(gsv), name, found) == TS_OK)
            return finish(found, out, TS_OK);
        // The proposal is the sibling path, not one from the data-path list.
        return finish(path, out, TS_NOTFOUND);
    }
    case IO_FIND_LANGUAGE:
        return searchList(gsv, gsv->io != nullptr ? gsv->io->language : nullptr, name, out);
    default:
        return searchList(gsv, IO_getsearchpath(gsv), name, out);
    }
}


int16_t IO_findfileIn(GSV* gsv, const char* dirPath, const char* name, PathList list,
                      char* out, int16_t mode)
{
    if (!gsv->io && IO_init(gsv) != TS_OK)
        return TS_FAIL;
    PathList own = gsv->io->dataPath;
    // The list is only lent: the context's own one must be back before any return, since IO_term
    // frees whatever dataPath holds.
    gsv->io->dataPath = list;
    int16_t st = IO_findfile(gsv, dirPath, name, out, mode);
    gsv->io->dataPath = own;
    if (st == TS_OK)
        return st;
    // The second lookup uses the context's own list, and its path and result replace those of the
    // first.
    return IO_findfile(gsv, dirPath, name, out, mode);
}


int16_t IO_exist(GSV* gsv, const char* name)
{
    if (name == nullptr || name[0] == 0)
        return 0;
    VctHandle h = 0;
    int16_t st = VCT_open(gsv, EXIST_KIND, &h, name, EXIST_ACCESS, 0, nullptr);
    // This must follow the open, which may take the kept handle for the same name; closing first
    // would defeat the reuse. It also frees the slot for the new handle.
    closeKept(gsv);
    if (st != TS_OK || h == 0)
        return 0;
    // The slot holds the name as VCT_open compares it: normalised.
    VctState* s = gsv->vct;
    size_t n = std::strlen(name);
    bool keep = s != nullptr && s->keepOpen && n < sizeof s->keptName;
    if (keep) {
        std::memcpy(s->keptName, name, n + 1);
        // Normalising works in place, so the plain name is copied again if it fails.
        if (IO_normpath(gsv, s->keptName) == nullptr)
            std::memcpy(s->keptName, name, n + 1);
        s->kept = (int32_t)h;
        s->keptKind = EXIST_KIND;
    } else {
        VCT_close(gsv, h, 0);
    }
    return 1;
}


// Returns the former setting so that a caller can put it back. Switching off also closes a handle
// still in the slot.
int16_t IO_keepopen(GSV* gsv, int16_t on)
{
    if (!gsv->vct)
        return 0;
    int16_t was = gsv->vct->keepOpen;
    gsv->vct->keepOpen = on;
    if (!on)
        closeKept(gsv);
    return was;
}
