// Directory scans over the OS layer's listings.
//
// A scan matches names case-blind, as listings always have; callers that
// need the exact case compare the paths they get. Tree removal looks at
// each entry without following it: a symbolic link is deleted as a link,
// and a directory is listed only when it is still no link when opened.
#include "files/futil.h"

#include <climits>
#include <cstring>

#include "files/fname.h"
#include "files/vdev.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/printf.h"
#include "kernel/str.h"
#include "kernel/vos.h"
#include "kernel/wild.h"

namespace {

enum : int16_t {
    kClassFatalOnly = 2,
};


// Frees memory only. An open listing and the reserved handle are the caller's to give back, and
// any field still needed must be copied out first.
void freeScan(GSV* gsv, DirScan* scan)
{
    HEAP_free(gsv, gsv->heap0, scan->directory);
    HEAP_free(gsv, gsv->heap0, scan->pattern);
    HEAP_free(gsv, gsv->heap0, scan);
}


OsDir* openListing(GSV* gsv, const DirScan* scan)
{
    char native[IO_PATH_BUFFER];
    if (FNAME_native(gsv, scan->directory, native) == nullptr)
        return nullptr;
    bool noFollow = (scan->flags & IO_SCAN_NOFOLLOW) != 0;
    OsDir* d = noFollow ? VOS_opendirNoFollow(native) : VOS_opendir(native);
    if (d == nullptr) {
        int e = PORT_errno();
        // When the process or the system is out of file handles, VDEV_shrink is asked to make room
        // and the open is tried once more. Other errors are not retried.
        if ((e == PORT_ENFILE || e == PORT_EMFILE) && VDEV_shrink(gsv) == TS_OK)
            d = noFollow ? VOS_opendirNoFollow(native) : VOS_opendir(native);
    }
    return d;
}


// The name as a pattern that matches only itself.
bool literalPattern(const char* name, char* out, size_t size)
{
    size_t n = 0;
    for (const char* p = name; *p != '\0'; p++) {
        bool special = std::strchr("{[?!*\\", *p) != nullptr;
        // Room for the closing NUL is kept at each step, counting two bytes for an escaped
        // character. The name a*b becomes a\*b, four characters, and just fits a size of 5. A name
        // that does not fit is refused, because a shortened pattern would match something else.
        if (n + (special ? 2 : 1) >= size)
            return false;
        if (special)
            out[n++] = '\\';
        out[n++] = *p;
    }
    out[n] = '\0';
    return true;
}


struct MatchingArgs {
    const char* pattern;
    bool        failed;
};

// The pattern is matched against the whole "directory/name" path, not the bare name. Only an
// answer of 1 deletes, so a file whose match fails is kept. A failed deletion is noted in the
// arguments and 0 is still returned, so the remaining files get their turn.
int16_t removeIfMatching(GSV* gsv, void* arg, const char* path, DirScan*)
{
    MatchingArgs* m = static_cast<MatchingArgs*>(arg);
    if (m->pattern == nullptr || WILD_match(gsv, m->pattern, path, INT32_MAX, 0) == 1) {
        if (IO_unlink(gsv, path, 0) != TS_OK)
            m->failed = true;
    }
    return 0;
}


struct ExactArgs {
    const char* path;
    const char* name;       // compared instead, for a path without a directory
    bool        found;
};

// Stops the scan with -1 at the first exact match. That also becomes the result of IO_scanDir, so
// the caller reads found and not the status.
int16_t compareExact(GSV*, void* arg, const char* path, DirScan*)
{
    ExactArgs* x = static_cast<ExactArgs*>(arg);
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    x->found = x->name != nullptr ? std::strcmp(name, x->name) == 0
                                  : std::strcmp(path, x->path) == 0;
    return x->found ? -1 : 0;
}

}  // namespace


extern "C" int16_t IO_opendir(GSV* gsv, DirScan** out, const char* directory,
                              const char* pattern, int32_t flags)
{
    *out = nullptr;
    // The handle is reserved before anything is opened, and each failure below gives it back.
    // After success IO_closedir returns it, so every opened scan must be closed, even one that was
    // read to its end.
    if (VDEV_reserve(gsv, 1) != TS_OK)
        return TS_FAIL;
    DirScan* scan = static_cast<DirScan*>(HEAP_alloc(gsv, gsv->heap0, sizeof(DirScan), 0));
    if (scan != nullptr) {
        scan->flags = flags;
        // A missing or empty directory means the current one, so its entries are handed out as
        // "./name". A missing or empty pattern matches every name.
        scan->directory = HEAP_strdup(gsv, gsv->heap0,
                                      directory != nullptr && *directory ? directory : ".", 0);
        scan->pattern = HEAP_strdup(gsv, gsv->heap0, pattern != nullptr && *pattern ? pattern : "*",
                                    0);
    }
    if (scan == nullptr || scan->directory == nullptr || scan->pattern == nullptr) {
        if (scan != nullptr)
            freeScan(gsv, scan);
        VDEV_reserve(gsv, -1);
        return TS_FAIL;
    }
    bool yielded = IO_yieldFile(gsv, IO_YIELD_DIR) == TS_OK;
    // The listing is opened only after the callback agreed. A refusal ends without a message; only
    // a failed open is posted as an OS error.
    if (!yielded || (scan->listing = openListing(gsv, scan)) == nullptr) {
        if (yielded)
            MSG_oserror(gsv, "opendir", scan->directory);
        freeScan(gsv, scan);
        VDEV_reserve(gsv, -1);
        return TS_FAIL;
    }
    *out = scan;
    return TS_OK;
}


extern "C" int16_t IO_readdir(GSV* gsv, DirScan* scan, char* out)
{
    out[0] = '\0';
    if (scan == nullptr || scan->listing == nullptr)
        return TS_FAIL;
    while (OsDirEntry* e = VOS_readdir(scan->listing)) {
        if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0)
            continue;
        // The pattern sees the bare entry name. A negative answer from the match ends the read as
        // a failure instead of passing the entry over.
        int16_t m = WILD_match(gsv, scan->pattern, e->name, INT32_MAX, 1);
        if (m < 0)
            return TS_FAIL;
        if (m == 0)
            continue;
        // The count leaves out the NUL, so 255 is the longest path accepted: a directory of 200
        // characters takes a name of 54, while one of 55 makes 256 and is refused.
        size_t need = std::strlen(scan->directory) + 1 + std::strlen(e->name);
        if (need >= IO_PATH_BUFFER) {
            // Never handed out cut: a cut path names another file.
            out[0] = '\0';
            return TS_FAIL;
        }
        STR_snprintf(gsv, out, IO_PATH_BUFFER, "%s/%s", scan->directory, e->name);
        // Without IO_SCAN_DIRS each match costs a look at the file system. IO_statDir follows
        // links, so a link to a directory is skipped as well.
        if ((scan->flags & IO_SCAN_DIRS) || !IO_statDir(gsv, out))
            return TS_OK;
    }
    out[0] = '\0';
    return TS_END;
}


extern "C" int16_t IO_closedir(GSV* gsv, DirScan* scan)
{
    if (scan == nullptr)
        return TS_FAIL;
    OsDir* listing = scan->listing;
    // The directory name is copied because freeScan releases it before a failing close may need it
    // for the message.
    char directory[IO_PATH_BUFFER];
    STR_ncpy(gsv, directory, scan->directory, sizeof directory);
    VDEV_reserve(gsv, -1);
    freeScan(gsv, scan);
    // The listing is closed whatever the callback answers. A refusal only shows in the result, so
    // IO_scanDir can report failure although each entry was handled.
    int16_t yielded = IO_yieldFile(gsv, IO_YIELD_DIR);
    if (VOS_closedir(listing) != 0) {
        MSG_oserror(gsv, "closedir", directory);
        return TS_FAIL;
    }
    return yielded;
}


extern "C" int16_t IO_scanDir(GSV* gsv, const char* directory, const char* pattern,
                              int32_t flags, DirScanFn callback, void* arg)
{
    DirScan* scan;
    if (IO_opendir(gsv, &scan, directory, pattern, flags) != TS_OK)
        return TS_FAIL;
    char path[IO_PATH_BUFFER];
    // Stays 0 when no entry matches, so an empty directory is a success.
    int16_t last = 0;
    int16_t r;
    while ((r = IO_readdir(gsv, scan, path)) == TS_OK) {
        last = callback(gsv, arg, path, scan);
        if (last < 0)
            break;
    }
    // IO_closedir stands first in the condition so that it runs however the loop ended; with the
    // order swapped, a read failure would leave the listing open and its handle reserved.
    if (IO_closedir(gsv, scan) != TS_OK || r == TS_FAIL)
        return TS_FAIL;
    return last;
}


extern "C" int16_t IO_removeMatching(GSV* gsv, const char* directory, const char* pattern)
{
    MatchingArgs m{ pattern, false };
    int16_t saved = gsv->classMask;
    // The mask of the context is narrowed for the length of the scan to keep messages back. It
    // must be restored on every way out, so no return may be placed between the two assignments.
    gsv->classMask = kClassFatalOnly;
    // With flags 0 subdirectories are not handed out and so stay in place. The callback always
    // answers 0, so a negative result here means that the scan itself failed.
    int16_t r = IO_scanDir(gsv, directory, "*", 0, removeIfMatching, &m);
    gsv->classMask = saved;
    return r < 0 || m.failed ? TS_FAIL : TS_OK;
}


extern "C" int16_t IO_removeAll(GSV* gsv, const char* directory)
{
    return IO_removeMatching(gsv, directory, nullptr);
}


extern "C" int16_t IO_removeEntry(GSV* gsv, void* flagsWord, const char* path, DirScan*)
{
    int32_t* flags = static_cast<int32_t*>(flagsWord);
    char native[IO_PATH_BUFFER];
    OsFileInfo st;
    int16_t code = 0;
    // The entry is examined with VOS_lstat, so a link is seen as a link; a link to a directory
    // then goes to IO_unlink and its target is left alone.
    if (FNAME_native(gsv, path, native) == nullptr || VOS_lstat(native, &st) != 0) {
        code = MSG_RM_KIND;
    } else if (st.directory && !st.link) {
        // Without IO_RM_DESCEND a directory is left in place and not counted as a failure.
        if (*flags & IO_RM_DESCEND) {
            // Each level of the tree keeps its own listing open, with one reserved handle, while
            // it works on the levels below, so depth costs handles and stack. The nested scan is
            // closed again before IO_rmdir runs. All levels share one flags word.
            int16_t r = IO_scanDir(gsv, path, "*", IO_SCAN_DIRS | IO_SCAN_NOFOLLOW,
                                   IO_removeEntry, flags);
            // The inner scan does not report an entry it could not delete through r, since this
            // callback always answers 0. The directory is then not empty, so IO_rmdir fails, and
            // IO_RM_FAILED is already set in the shared word.
            if (r < 0 || IO_rmdir(gsv, path, (int16_t)(*flags & IO_RM_POST)) != TS_OK)
                code = MSG_RM_RMDIR;
        }
    } else if (IO_unlink(gsv, path, (int16_t)(*flags & IO_RM_POST)) != TS_OK) {
        code = MSG_RM_UNLINK;
    }
    if (code != 0) {
        if (*flags & IO_RM_POST)
            MSG_post(gsv, MSG_CLASS_ERROR, code, path);
        *flags |= IO_RM_FAILED;
    }
    return 0;
}


// Lists the directory part with a pattern made from the last component, then picks the exact
// spelling: for "a/b" the case-blind scan may hand out "a/B" and "a/b", and only the second
// counts.
extern "C" int16_t IO_existsExact(GSV* gsv, const char* path)
{
    if (path == nullptr || *path == '\0')
        return 0;
    const char* slash = std::strrchr(path, '/');
    char directory[IO_PATH_BUFFER];
    char pattern[IO_PATH_BUFFER];
    const char* base = slash != nullptr ? slash + 1 : path;
    if (slash != nullptr) {
        size_t n = (size_t)(slash - path);
        if (n >= sizeof directory)
            return 0;
        std::memcpy(directory, path, n);
        directory[n] = '\0';
        // A path such as "/etc" has an empty directory part, which IO_opendir would take for the
        // current directory, so the root is named outright.
        if (n == 0)
            std::strcpy(directory, "/");
    } else {
        std::strcpy(directory, ".");
    }
    // Wild-card characters in the name are escaped so that they stand for themselves. For a path
    // ending in '/' the pattern is empty and lists everything, but no entry equals such a path and
    // the answer is 0.
    if (!literalPattern(base, pattern, sizeof pattern))
        return 0;
    // Without a directory part (or at the root) the listing's
    // "directory/name" could never equal the path: the names are compared.
    bool byName = slash == nullptr || slash == path;
    ExactArgs x{ path, byName ? base : nullptr, false };
    int16_t saved = gsv->classMask;
    gsv->classMask = kClassFatalOnly;
    // The status is dropped: a directory that cannot be listed leaves found false and reads as not
    // existing.
    IO_scanDir(gsv, directory, pattern, 0, compareExact, &x);
    gsv->classMask = saved;
    return x.found ? 1 : 0;
}
