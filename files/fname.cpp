// File names: parsing into components, normalisation, join, inverse and
// relative paths, extensions and the text form.
//
// The components' texts follow one another in the path text without
// gaps, so a component is found by adding up the lengths before it;
// normalisation marks components deleted and then squeezes the array and
// the text in one pass. Characters are read through the CharSet of the
// context's Locale, so a multibyte name is only split between whole
// characters. A name whose text or component count does not fit the
// 16-bit fields is refused, never cut.
#include "files/fname.h"

#include <cstring>

#include "files/futil.h"
#include "files/io.h"
#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"

namespace {

// Record arrays start at 8 and double, so growth ends at 16384 records: the next step, 32768, does
// not fit the 16-bit capacity. A path text may take up to 32767 bytes with its NUL. INVERSE_FIRST
// is the least room a Grow text is given.
enum : int32_t {
    FIRST_COMPONENTS = 8,
    MAX_CAPACITY     = 0x7FFF,
    INVERSE_FIRST    = 100,
};


// Sets up the context's IoContext on first use, because the blocks come from its heap. A null
// context or a failed IO_init gives NULL, which callers handle like a failed allocation.
void* fnAlloc(GSV* gsv, uint32_t size)
{
    if (gsv == nullptr || (gsv->io == nullptr && IO_init(gsv) != TS_OK))
        return nullptr;
    return HEAP_alloc_huge(gsv, gsv->io->heap, size, HEAP_COLOUR_PLAIN);
}


// Takes NULL, so error paths can release whatever they have got so far without testing it.
void fnRelease(GSV* gsv, void* block)
{
    if (block != nullptr && gsv->io != nullptr)
        HEAP_free_huge(gsv, gsv->io->heap, block);
}


// Adds the NUL itself, so the source may be a piece of a longer text, as the scheme and host of a
// URL are. An n of 0 gives an empty text, not NULL.
char* fnDupN(GSV* gsv, const char* text, size_t n)
{
    char* copy = (char*)fnAlloc(gsv, (uint32_t)n + 1);
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
        copy[n] = 0;
    }
    return copy;
}


// Sets the owner alone and relies on the block arriving zeroed: kind then reads FNAME_BUILDING,
// and the null pointers let FNAME_free run on a half-built name.
FileName* fnMake(GSV* gsv)
{
    FileName* fn = (FileName*)fnAlloc(gsv, sizeof(FileName));
    if (fn != nullptr)
        fn->owner = gsv;
    return fn;
}


// An index stays good when the array is moved or copied, where a pointer does not; -1 stands for
// no component.
inline int32_t indexOf(const FileName* fn, const FnameComponent* c)
{
    return c != nullptr ? (int32_t)(c - fn->comps) : -1;
}


// Byte offset of component i in the path text.
int32_t offsetOf(const FileName* fn, int32_t i)
{
    int32_t at = 0;
    for (int32_t k = 0; k < i; k++)
        at += fn->comps[k].length;
    return at;
}


int32_t textLength(const FileName* fn)
{
    return offsetOf(fn, fn->count);
}


// Makes room for n more component records, doubling.
bool growComps(FileName* fn, int32_t n)
{
    // The 2 leave room for the end record and one spare. With 6 components in 8 records, one more
    // wants 9, so the array goes to 16.
    int32_t want = fn->count + n + 2;
    if (want <= fn->capacity)
        return true;
    int32_t cap = fn->capacity > 0 ? fn->capacity : (int32_t)FIRST_COMPONENTS;
    while (cap < want)
        cap *= 2;
    if (cap > MAX_CAPACITY)
        return false;
    // Taken while the old array still exists: pathStart and drive point into it and are set again
    // from these indexes below.
    int32_t start = indexOf(fn, fn->pathStart), drive = indexOf(fn, fn->drive);
    FnameComponent* comps = (FnameComponent*)fnAlloc(fn->owner,
                                                     (uint32_t)cap * sizeof(FnameComponent));
    if (comps == nullptr)
        return false;
    if (fn->comps != nullptr) {
        std::memcpy(comps, fn->comps, (size_t)(fn->count + 1) * sizeof(FnameComponent));
        fnRelease(fn->owner, fn->comps);
    }
    fn->comps = comps;
    fn->capacity = (int16_t)cap;
    fn->pathStart = start >= 0 ? comps + start : nullptr;
    fn->drive = drive >= 0 ? comps + drive : nullptr;
    return true;
}


// Makes room for a path text of n bytes and its NUL, doubling.
bool growText(FileName* fn, int32_t n)
{
    if (n + 1 <= fn->textCapacity)
        return true;
    int32_t cap = fn->textCapacity > 0 ? fn->textCapacity : 16;
    while (cap < n + 1)
        cap *= 2;
    // Where doubling overshoots the limit, the text gets the limit itself if n bytes and the NUL
    // fit: a capacity of 20000 that has to hold 25000 becomes 32767, not 40000.
    if (cap > MAX_CAPACITY) {
        if (n + 1 > MAX_CAPACITY)
            return false;
        cap = MAX_CAPACITY;
    }
    int32_t skip = fn->pathText != nullptr ? (int32_t)(fn->pathText - fn->text) : 0;
    char* text = (char*)fnAlloc(fn->owner, (uint32_t)cap);
    if (text == nullptr)
        return false;
    if (fn->text != nullptr) {
        std::memcpy(text, fn->text, (size_t)fn->textCapacity);
        fnRelease(fn->owner, fn->text);
    }
    fn->text = text;
    fn->pathText = text + skip;
    fn->textCapacity = (int16_t)cap;
    return true;
}


// The end record is written at comps[count] but not counted, so count stays the number of real
// components and the end record sits right behind them.
bool addComp(FileName* fn, uint8_t kind, int32_t length)
{
    if (fn->count >= fn->capacity - 2 && !growComps(fn, 1))
        return false;
    if (length > MAX_CAPACITY)
        return false;
    FnameComponent& c = fn->comps[fn->count];
    c.length = (int16_t)length;
    c.kind = kind;
    c.spare = 0;
    if (kind != FNAME_C_END)
        fn->count++;
    return true;
}


// The cached texts contain a copy of the path text, so they must go whenever that changes;
// FNAME_string builds them again on demand.
void dropCached(FileName* fn)
{
    fnRelease(fn->owner, fn->urlText);
    fnRelease(fn->owner, fn->serverText);
    fn->urlText = fn->serverText = nullptr;
}


bool openCursor(GSV* gsv, CharCursor* c, const char* text)
{
    return CS_cursorOpen(gsv, CS_contextCharSet(gsv), c, text, 0) == TS_OK;
}


// One character; 0 at the end. A malformed character still moves on.
uint32_t readChar(GSV* gsv, CharCursor* c)
{
    uint32_t code = 0;
    uint32_t before = c->position;
    int16_t n = CS_readStep(gsv, c, &code);
    // A step of 0 means the end only when the cursor stayed where it was; the position tells the
    // two cases apart.
    if (n == 0 && c->position == before)
        return 0;
    return code;
}


uint32_t peekChar(GSV* gsv, const CharCursor* c)
{
    CharCursor copy = *c;
    return readChar(gsv, &copy);
}


// ---------------------------------------------------------------------
// Parsing.

// A name: characters up to the end, a '/', or a ':' while a drive may
// still come.
void readName(GSV* gsv, CharCursor* c, int32_t driveState)
{
    for (;;) {
        // Kept so that the stopping character can be put back; parseComponents then reads it as a
        // component of its own.
        CharCursor before = *c;
        uint32_t code = readChar(gsv, c);
        if (code == 0 || code == '/' || (code == ':' && driveState == FNAME_DRIVE_MAY)) {
            *c = before;
            return;
        }
    }
}


// The first character of a component settles its kind. With FNAME_DRIVE_MAY, "C:dir/x" gives NAME
// "C", DRIVE ":", NAME "dir", SEP, NAME "x", and driveState ends as 2, the index where the path
// starts. The end record gets length 1 for the NUL.
bool parseComponents(FileName* fn, CharCursor* c, int32_t* driveState)
{
    GSV* gsv = fn->owner;
    for (;;) {
        CharCursor start = *c;
        uint32_t code = readChar(gsv, c);
        if (code == 0)
            return addComp(fn, FNAME_C_END, 1);
        uint8_t kind = FNAME_C_NAME;
        if (code == '.') {
            // A dot or two dots are special only when the end or a '/' follows: ".x", "..x" and
            // "..." are names. The look ahead works on copies, so the cursor moves over the second
            // dot only once ".." is certain.
            uint32_t next = peekChar(gsv, c);
            if (next == 0 || next == '/') {
                kind = FNAME_C_CURRENT;
            } else if (next == '.') {
                CharCursor second = *c;
                readChar(gsv, &second);
                uint32_t third = peekChar(gsv, &second);
                if (third == 0 || third == '/') {
                    kind = FNAME_C_PARENT;
                    *c = second;
                }
            }
        } else if (code == '/') {
            kind = FNAME_C_SEP;
            // A '/' before any ':' rules a drive out, so in "a/b:c" the colon is part of the name
            // "b:c".
            if (*driveState == FNAME_DRIVE_MAY)
                *driveState = FNAME_DRIVE_NONE;
        } else if (code == ':' && *driveState == FNAME_DRIVE_MAY) {
            kind = FNAME_C_DRIVE;
        }
        // The name is read again from its first character. That one cannot stop readName at once,
        // because '/' and a drive's ':' were given other kinds above.
        if (kind == FNAME_C_NAME) {
            *c = start;
            readName(gsv, c, *driveState);
        }
        if (!addComp(fn, kind, (int32_t)(c->position - start.position)))
            return false;
        // A positive state is the number of components up to and including the ':'. It also ends
        // the search for a drive, so later colons belong to names.
        if (kind == FNAME_C_DRIVE)
            *driveState = fn->count;
    }
}


// ---------------------------------------------------------------------
// Normalisation.

struct Norm {
    FileName* fn;
    int32_t   first;   // index of the path start
    int32_t   end;     // index of the end record
};


inline bool isDeleted(const Norm& n, int32_t i)
{
    return n.fn->comps[i].kind == FNAME_C_DELETED;
}


// Index -1, which prevLive returns for nothing found, reads as FNAME_C_END, so it matches none of
// the kinds tested for.
inline uint8_t kindAt(const Norm& n, int32_t i)
{
    return i >= 0 ? n.fn->comps[i].kind : (uint8_t)FNAME_C_END;
}


// Marking moves nothing, so indexes and text offsets stay valid through the whole pass; compact
// removes the marked components at the end.
inline void markDeleted(Norm& n, int32_t i)
{
    n.fn->comps[i].kind = FNAME_C_DELETED;
}


// Stops at the path start, so a drive is not seen and ".." cannot eat into it.
int32_t prevLive(const Norm& n, int32_t i)
{
    for (int32_t j = i - 1; j >= n.first; j--)
        if (!isDeleted(n, j))
            return j;
    return -1;
}


int32_t nextLive(const Norm& n, int32_t i)
{
    int32_t j = i + 1;
    while (j < n.end && isDeleted(n, j))
        j++;
    return j;
}


void normSeparator(Norm& n, int32_t i)
{
    for (int32_t j = nextLive(n, i); j < n.end && kindAt(n, j) == FNAME_C_SEP; j = nextLive(n, j))
        markDeleted(n, j);
}


// Removes ".." with the name before it. At the root "..", having nowhere to go, is dropped: "/.."
// becomes "/". After another ".." or at the start of a relative path it has to stay, as in
// "../../a".
void normParent(Norm& n, int32_t i)
{
    int32_t s = prevLive(n, i);
    int32_t t = s >= 0 ? prevLive(n, s) : -1;
    // An earlier ".." can leave two separators side by side. In "/a/../../b" the first ".." takes
    // "a" away; the second then finds "/" before "/", folds them into the root and is dropped,
    // which gives "/b".
    while (s >= 0 && t >= 0 && kindAt(n, s) == FNAME_C_SEP && kindAt(n, t) == FNAME_C_SEP) {
        markDeleted(n, s);
        s = t;
        t = prevLive(n, s);
    }
    if (t >= 0 && kindAt(n, t) == FNAME_C_NAME) {
        // When the removed name was the first component, the separator behind the ".." goes too.
        // Otherwise "a/../b" would end up as the absolute "/b" instead of "b".
        bool rootless = prevLive(n, t) < 0;
        markDeleted(n, i);
        markDeleted(n, s);
        markDeleted(n, t);
        int32_t after = nextLive(n, i);
        if (rootless && after < n.end && kindAt(n, after) == FNAME_C_SEP)
            markDeleted(n, after);
    } else if (t < 0 && s >= 0 && kindAt(n, s) == FNAME_C_SEP) {
        markDeleted(n, i);
    }
}


// A "." goes together with the separator after it: "a/./b" becomes "a/b". A last "." takes the
// separator before it instead, so "a/." becomes "a", but "/." keeps its root. A lone "." stays.
void normCurrent(Norm& n, int32_t i)
{
    int32_t next = nextLive(n, i);
    if (next < n.end && kindAt(n, next) == FNAME_C_SEP) {
        markDeleted(n, i);
        markDeleted(n, next);
        return;
    }
    int32_t prev = prevLive(n, i);
    if (prev < 0 || kindAt(n, prev) != FNAME_C_SEP)
        return;
    markDeleted(n, i);
    if (prevLive(n, prev) >= 0)
        markDeleted(n, prev);
}


// In a run of separators only the first stays; a trailing one goes
// unless it is the root.
void normRuns(Norm& n)
{
    int32_t kept = -1;
    for (int32_t i = n.first; i < n.end; i++) {
        if (isDeleted(n, i))
            continue;
        if (kindAt(n, i) != FNAME_C_SEP) {
            kept = -1;
            continue;
        }
        if (kept >= 0)
            markDeleted(n, i);
        else
            kept = i;
    }
    // kept still names a separator here when the path ends in one. At n.first it is the root and
    // stays; further on it is dropped, so "a/" becomes "a".
    if (kept > n.first)
        markDeleted(n, kept);
}


// Closes the gaps in records and text together, which keeps the lengths adding up to the text
// offsets. It starts at component 0, because a drive before first is kept and has to be counted in
// the offsets.
void compact(FileName* fn, int32_t first)
{
    int32_t read = 0, write = 0, out = 0;
    for (int32_t i = 0; i < fn->count; i++) {
        FnameComponent c = fn->comps[i];
        if (c.kind != FNAME_C_DELETED) {
            // Source and target may overlap, hence memmove; write is at or before read, so text
            // not yet read is not overwritten.
            std::memmove(fn->text + write, fn->text + read, (size_t)c.length);
            write += c.length;
            fn->comps[out++] = c;
        }
        read += c.length;
    }
    fn->count = (int16_t)out;
    // A path that cancelled out, such as "a/..", becomes "." rather than empty. The deleted
    // components have left room for it. With a drive nothing is added: "C:a/.." becomes "C:".
    if (out == first && fn->drive == nullptr) {
        fn->comps[out++] = {1, FNAME_C_CURRENT, 0};
        fn->text[write++] = '.';
        fn->count = (int16_t)out;
    }
    fn->comps[fn->count] = {1, FNAME_C_END, 0};
    fn->text[write] = 0;
}

}  // namespace


extern "C" int16_t FNAME_normalize(FileName* fn)
{
    if (fn == nullptr || fn->comps == nullptr)
        return TS_FAIL;
    // The bounds hold for the whole pass, since components are only marked until compact runs.
    Norm n{fn, indexOf(fn, fn->pathStart), fn->count};
    if (n.first < 0)
        n.first = 0;
    for (int32_t i = n.first; i < n.end; i++) {
        switch (isDeleted(n, i) ? (uint8_t)FNAME_C_DELETED : kindAt(n, i)) {
        case FNAME_C_SEP:     normSeparator(n, i); break;
        case FNAME_C_PARENT:  normParent(n, i); break;
        case FNAME_C_CURRENT: normCurrent(n, i); break;
        default: break;
        }
    }
    // Needed after the loop, because removing a name can bring separators together that
    // normSeparator has already passed: "/a/../b" leaves "/", "/", "b" at this point.
    normRuns(n);
    bool any = false;
    for (int32_t i = n.first; i < n.end && !any; i++)
        any = isDeleted(n, i);
    // With nothing deleted, text and cached forms are still right. An empty path also comes
    // through here unchanged, with a count of 0, which FNAME_join tests for.
    if (any) {
        compact(fn, n.first);
        fn->pathStart = fn->comps + n.first;
        fn->pathText = fn->text + offsetOf(fn, n.first);
        dropCached(fn);
    }
    return TS_OK;
}


// Replaces the components first and the text after them, so a failure can leave the two out of
// step and the name fit only for FNAME_free. The given text must not lie in the name's own text,
// which is released before the copy is made.
extern "C" int16_t FNAME_parse(FileName* fn, const char* text, int32_t driveState)
{
    if (fn == nullptr || text == nullptr)
        return TS_FAIL;
    GSV* gsv = fn->owner;
    size_t length = std::strlen(text);
    CharCursor c;
    if (length + 1 > MAX_CAPACITY || !openCursor(gsv, &c, text))
        return TS_FAIL;
    fn->count = 0;
    // Asks for 6, which with the 2 that growComps adds comes to the first array of 8; a longer
    // name grows it in addComp.
    if (!growComps(fn, FIRST_COMPONENTS - 2) || !parseComponents(fn, &c, &driveState))
        return TS_FAIL;
    // A kind already set is kept: parseUrl sets FNAME_URL before it has the path parsed here.
    if (fn->kind == FNAME_BUILDING)
        fn->kind = FNAME_LOCAL;
    fnRelease(gsv, fn->text);
    fn->text = fnDupN(gsv, text, length);
    if (fn->text == nullptr)
        return TS_FAIL;
    fn->textCapacity = (int16_t)(length + 1);
    int32_t start = driveState > 0 ? driveState : 0;
    fn->drive = driveState > 0 ? fn->comps : nullptr;
    fn->pathStart = fn->comps + start;
    fn->pathText = fn->text + offsetOf(fn, start);
    return FNAME_normalize(fn);
}


namespace {

// A code of 0 is not graphic, so the loops in parseUrl also stop at the end of the text.
bool isGraphic(GSV* gsv, uint32_t code)
{
    return code >= 32 && code != 127 && !CS_isSpace(gsv, code);
}


enum UrlResult { NOT_URL, IS_URL, URL_FAILED };

// scheme://host[/path]; the path is parsed without a drive.
UrlResult parseUrl(FileName* fn, const char* text)
{
    GSV* gsv = fn->owner;
    CharCursor c;
    if (!openCursor(gsv, &c, text))
        return URL_FAILED;
    // at trails one character behind c, so when the loop stops it marks the end of the scheme,
    // before the character that stopped it.
    CharCursor at = c;
    for (uint32_t code = readChar(gsv, &c);
         isGraphic(gsv, code) && code != '/' && code != '\\' && code != ':';
         code = readChar(gsv, &c))
        at = c;
    uint32_t schemeLen = at.position;
    if (schemeLen < 2 || std::strncmp(text + schemeLen, "://", 3) != 0)
        return NOT_URL;
    c = at;
    c.position += 3;
    CharCursor hostEnd = c;
    uint32_t code;
    for (code = readChar(gsv, &c); isGraphic(gsv, code) && code != '/'; code = readChar(gsv, &c))
        hostEnd = c;
    if (code != 0 && code != '/')
        return NOT_URL;
    uint32_t hostStart = schemeLen + 3;
    fn->kind = FNAME_URL;
    fn->scheme = fnDupN(gsv, text, schemeLen);
    fn->server = fnDupN(gsv, text + hostStart, hostEnd.position - hostStart);
    if (fn->scheme == nullptr || fn->server == nullptr
        || FNAME_parse(fn, text + hostEnd.position, FNAME_DRIVE_NONE) != TS_OK)
        return URL_FAILED;
    return IS_URL;
}


inline bool isSep(uint32_t code, bool backslash)
{
    return code == '/' || (backslash && code == '\\');
}


// The server of a leading pair of separators followed by a name and a
// separator: its end offset, or 0 when there is none.
uint32_t serverEnd(GSV* gsv, const char* text, bool backslash)
{
    CharCursor c;
    if (!openCursor(gsv, &c, text))
        return 0;
    // The leading pair may be of either kind whatever backslash says; that flag only decides what
    // ends the server's name. "//srv/dir" gives 5, while "//srv" and "///x" give 0 and are parsed
    // as plain paths.
    if (!isSep(readChar(gsv, &c), true) || !isSep(readChar(gsv, &c), true))
        return 0;
    uint32_t start = c.position;
    for (;;) {
        CharCursor before = c;
        uint32_t code = readChar(gsv, &c);
        if (code == 0)
            return 0;
        if (isSep(code, backslash))
            return before.position > start ? before.position : 0;
    }
}


typedef bool (*LocalParse)(FileName* fn, const char* path, int32_t driveState);

bool parsePlain(FileName* fn, const char* path, int32_t driveState)
{
    return FNAME_parse(fn, path, driveState) == TS_OK;
}


// Turns the text into '/' form in a scratch copy, since the parser knows no other separator.
// FNAME_parse makes its own copy, so the scratch can be released at once.
bool parseUnified(FileName* fn, const char* path, int32_t driveState)
{
    char* unified = (char*)fnAlloc(fn->owner, (uint32_t)std::strlen(path) + 1);
    bool ok = unified != nullptr && FNAME_unifySeparators(fn->owner, path, unified) != nullptr
              && FNAME_parse(fn, unified, driveState) == TS_OK;
    fnRelease(fn->owner, unified);
    return ok;
}


// FNAME_new and FNAME_import: the URL form first, then a local path,
// with its server kept apart.
FileName* parseName(GSV* gsv, const char* text, bool backslash, LocalParse local)
{
    if (text == nullptr)
        return nullptr;
    FileName* fn = fnMake(gsv);
    if (fn == nullptr)
        return nullptr;
    UrlResult url = parseUrl(fn, text);
    bool ok = url == IS_URL;
    if (url == NOT_URL) {
        uint32_t end = serverEnd(gsv, text, backslash);
        if (end == 0) {
            ok = local(fn, text, FNAME_DRIVE_MAY);
        } else {
            // For "//srv/dir" the end is 5: the server is the 3 bytes after the leading pair, and
            // the path "/dir" keeps its separator and so is absolute. After a server no drive is
            // looked for.
            fn->server = fnDupN(gsv, text + 2, end - 2);
            ok = fn->server != nullptr && local(fn, text + end, FNAME_DRIVE_NONE);
        }
    }
    // Whatever was attached before the failure, such as a scheme or server, is released with the
    // name.
    if (!ok) {
        FNAME_free(fn);
        return nullptr;
    }
    return fn;
}

}  // namespace


extern "C" FileName* FNAME_new(GSV* gsv, const char* text)
{
    return parseName(gsv, text, false, parsePlain);
}


extern "C" FileName* FNAME_import(GSV* gsv, const char* text)
{
    return parseName(gsv, text, true, parseUnified);
}


extern "C" void FNAME_free(FileName* fn)
{
    if (fn == nullptr)
        return;
    GSV* gsv = fn->owner;
    dropCached(fn);
    fnRelease(gsv, fn->scheme);
    fnRelease(gsv, fn->server);
    fnRelease(gsv, fn->comps);
    fnRelease(gsv, fn->text);
    fnRelease(gsv, fn);
}


// The copy owns its texts and arrays. The cached strings are not carried over, so FNAME_string
// builds them for the copy when asked.
extern "C" FileName* FNAME_copy(FileName* src)
{
    if (src == nullptr)
        return nullptr;
    GSV* gsv = src->owner;
    FileName* fn = fnMake(gsv);
    if (fn == nullptr)
        return nullptr;
    fn->kind = src->kind;
    bool ok = true;
    if (src->scheme != nullptr)
        ok = (fn->scheme = fnDupN(gsv, src->scheme, std::strlen(src->scheme))) != nullptr;
    if (ok && src->server != nullptr)
        ok = (fn->server = fnDupN(gsv, src->server, std::strlen(src->server))) != nullptr;
    if (ok) {
        size_t compBytes = (size_t)src->capacity * sizeof(FnameComponent);
        fn->comps = (FnameComponent*)fnAlloc(gsv, (uint32_t)compBytes);
        fn->text = (char*)fnAlloc(gsv, (uint32_t)src->textCapacity);
        ok = fn->comps != nullptr && fn->text != nullptr;
    }
    if (!ok) {
        FNAME_free(fn);
        return nullptr;
    }
    std::memcpy(fn->comps, src->comps, (size_t)src->capacity * sizeof(FnameComponent));
    std::memcpy(fn->text, src->text, (size_t)src->textCapacity);
    fn->capacity = src->capacity;
    fn->count = src->count;
    fn->textCapacity = src->textCapacity;
    // The pointers of the source lead into its own blocks; the same positions are worked out in
    // the new ones.
    fn->pathStart = fn->comps + indexOf(src, src->pathStart);
    fn->drive = src->drive != nullptr ? fn->comps + indexOf(src, src->drive) : nullptr;
    fn->pathText = fn->text + (src->pathText - src->text);
    return fn;
}


// A drive is enough, so "C:x" counts as absolute although its path has no leading '/'.
extern "C" int16_t FNAME_isAbsolute(FileName* fn)
{
    if (fn == nullptr)
        return 0;
    return fn->drive != nullptr || (fn->pathStart != nullptr && fn->pathStart->kind == FNAME_C_SEP);
}


// An absolute second name wins outright. Otherwise the result is a copy of the first, with its
// scheme, server and drive, extended by '/' and the second name and normalised: "a/b" and "../c"
// give "a/c". The caller owns the new name.
extern "C" FileName* FNAME_join(FileName* first, FileName* second)
{
    if (first == nullptr || second == nullptr)
        return nullptr;
    // An empty local path adds nothing: joined literally it would root
    // the second name.
    bool empty = first->count == 0 && first->kind == FNAME_LOCAL && first->server == nullptr;
    if (FNAME_isAbsolute(second) || empty)
        return FNAME_copy(second);
    FileName* fn = FNAME_copy(first);
    if (fn == nullptr)
        return nullptr;
    int32_t firstLen = textLength(fn), secondLen = textLength(second);
    // Both are grown before anything is written, so the steps below cannot fail halfway. The new
    // separator takes the place of the old end record, and the second name brings its own end
    // record and NUL.
    if (!growComps(fn, second->count + 1) || !growText(fn, firstLen + 1 + secondLen)) {
        FNAME_free(fn);
        return nullptr;
    }
    fn->comps[fn->count] = {1, FNAME_C_SEP, 0};
    std::memcpy(fn->comps + fn->count + 1, second->comps,
                (size_t)(second->count + 1) * sizeof(FnameComponent));
    fn->count = (int16_t)(fn->count + 1 + second->count);
    fn->text[firstLen] = '/';
    std::memcpy(fn->text + firstLen + 1, second->text, (size_t)secondLen + 1);
    FNAME_normalize(fn);
    return fn;
}


// A text that cannot be parsed gives a null second name, which FNAME_join answers with NULL and
// FNAME_free ignores.
extern "C" FileName* FNAME_joinText(FileName* fn, const char* text)
{
    if (fn == nullptr)
        return nullptr;
    FileName* second = FNAME_new(fn->owner, text);
    FileName* joined = FNAME_join(fn, second);
    FNAME_free(second);
    return joined;
}


// Normalisation does the work: "a/b" gives "a", "a" gives ".", "/" stays "/", and ".." gives
// "../..".
extern "C" FileName* FNAME_parent(FileName* fn)
{
    return FNAME_joinText(fn, "..");
}


extern "C" FileName* FNAME_cwd(GSV* gsv)
{
    char buffer[FNAME_BUFFER];
    char* dir = nullptr;
    if (IO_getcwd(gsv, &dir, buffer) != TS_OK)
        return nullptr;
    return FNAME_import(gsv, buffer);
}


namespace {

// A growing text for FNAME_inverse.
struct Grow {
    GSV*    gsv;
    char*   text;
    int32_t length;
    int32_t room;
    bool    failed;
};


// A failure sticks and later calls do nothing, so callers append freely and test failed once at
// the end. They release the text in either case, because the old block is kept when a bigger one
// cannot be had.
void growAppend(Grow& g, const char* text, int32_t n)
{
    if (g.failed)
        return;
    if (g.length + n + 1 > g.room) {
        int32_t room = g.room + n + 1;
        if (room < INVERSE_FIRST)
            room = INVERSE_FIRST;
        char* bigger = (char*)fnAlloc(g.gsv, (uint32_t)room);
        if (bigger == nullptr) {
            g.failed = true;
            return;
        }
        if (g.text != nullptr) {
            std::memcpy(bigger, g.text, (size_t)g.length + 1);
            fnRelease(g.gsv, g.text);
        }
        g.text = bigger;
        g.room = room;
    }
    std::memcpy(g.text + g.length, text, (size_t)n);
    g.length += n;
    g.text[g.length] = 0;
}


// The result is a new name in both cases, and the caller has to free it.
FileName* baseOf(FileName* name, FnameBaseFn base, void* arg)
{
    return base != nullptr ? base(name, arg) : FNAME_cwd(name->owner);
}


bool isCurrentOnly(const FileName* fn)
{
    return fn->drive == nullptr && fn->count == 1 && fn->comps[0].kind == FNAME_C_CURRENT;
}


// The last k names of b with the separators between them.
void appendLastNames(Grow& g, const FileName* b, int32_t k)
{
    int32_t first = indexOf(b, b->pathStart);
    int32_t from = b->count;
    for (int32_t seen = 0; from > first && seen < k;) {
        from--;
        if (b->comps[from].kind == FNAME_C_NAME)
            seen++;
    }
    // Moves on to a name, so the appended text does not begin with a separator. This matters when
    // the base has fewer than k names and the search stopped at its root. For "/u/v/w" and a k of
    // 2 the text is "v/w".
    while (from < b->count && b->comps[from].kind != FNAME_C_NAME)
        from++;
    int32_t at = offsetOf(b, from);
    growAppend(g, b->text + at, textLength(b) - at);
}

}  // namespace


// The way back from name to the directory it starts from: a "../" for each name in it, then the
// base's own names for each leading "..". With base "/u/v", "../x/y" has k = 1 and m = 2 and gives
// "../../v". For an absolute name the way back is the base itself.
extern "C" FileName* FNAME_inverse(FileName* name, FnameBaseFn base, void* arg)
{
    if (name == nullptr)
        return nullptr;
    if (FNAME_isAbsolute(name))
        return baseOf(name, base, arg);
    if (isCurrentOnly(name))
        return FNAME_copy(name);
    int32_t k = 0, m = 0;
    int32_t i = indexOf(name, name->pathStart);
    for (; i < name->count; i++) {
        uint8_t kind = name->comps[i].kind;
        if (kind == FNAME_C_PARENT)
            k++;
        else if (kind != FNAME_C_SEP)
            break;
    }
    for (; i < name->count; i++)
        if (name->comps[i].kind == FNAME_C_NAME)
            m++;
    Grow g{name->owner, nullptr, 0, 0, false};
    // Makes g.text a real empty text, so FNAME_new gets one even if nothing else is appended.
    growAppend(g, "", 0);
    for (int32_t j = 0; j < m; j++)
        growAppend(g, "../", 3);
    FileName* b = nullptr;
    // Without a leading ".." the base is not needed, and just the last '/' is cut off: "a/b" gives
    // "../..".
    if (k == 0) {
        if (g.length > 0)
            g.text[--g.length] = 0;
    } else {
        b = baseOf(name, base, arg);
        if (b == nullptr)
            g.failed = true;
        else
            appendLastNames(g, b, k);
    }
    FileName* result = g.failed ? nullptr : FNAME_new(name->owner, g.text);
    fnRelease(name->owner, g.text);
    FNAME_free(b);
    return result;
}


namespace {

// The offsets are passed in because the caller keeps running sums, which saves adding up the
// lengths again for each pair. Names are compared byte by byte, so case matters.
bool sameComponent(const FileName* a, int32_t ai, int32_t aAt, const FileName* b, int32_t bi,
                   int32_t bAt)
{
    const FnameComponent& x = a->comps[ai];
    const FnameComponent& y = b->comps[bi];
    if (x.kind != y.kind)
        return false;
    if (x.kind != FNAME_C_NAME)
        return true;
    return x.length == y.length && std::memcmp(a->text + aAt, b->text + bAt, (size_t)x.length) == 0;
}


struct CwdTrim {
    int32_t drop;   // components to remove from the end
};


// Base for FNAME_inverse when FNAME_relative has cut shared components off the front of a name.
// Each shared "../" moves the start one directory up, and the current directory loses as many
// components from its end: "/u/v/w" less 2 is "/u/v".
FileName* cwdTrimmed(FileName* name, void* arg)
{
    FileName* cwd = FNAME_cwd(name->owner);
    if (cwd == nullptr)
        return nullptr;
    int32_t keep = cwd->count - ((CwdTrim*)arg)->drop;
    int32_t first = indexOf(cwd, cwd->pathStart);
    // Dropping more than there is stops at the path start, so a drive is kept.
    if (keep < first)
        keep = first;
    int32_t at = offsetOf(cwd, keep);
    cwd->text[at] = 0;
    // Parsed anew from the kept text, with the server when there is one.
    FileName* trimmed = nullptr;
    if (cwd->server != nullptr) {
        Grow g{name->owner, nullptr, 0, 0, false};
        growAppend(g, "//", 2);
        growAppend(g, cwd->server, (int32_t)std::strlen(cwd->server));
        growAppend(g, cwd->text, at);
        if (!g.failed)
            trimmed = FNAME_new(name->owner, g.text);
        fnRelease(name->owner, g.text);
    } else {
        trimmed = FNAME_new(name->owner, cwd->text);
    }
    FNAME_free(cwd);
    return trimmed;
}


FileName* restAfter(const FileName* fn, int32_t first, int32_t n)
{
    const char* rest = fn->text + offsetOf(fn, first + n);
    // When nothing is left the rest is ".", so two equal names give "." as their relative path.
    return FNAME_new(fn->owner, rest[0] != 0 ? rest : ".");
}

}  // namespace


// Leaves out the shared front of two relative names, then joins the way back from the rest of from
// with the rest of to: "a/b" and "a/c" share "a" and "/", and give "../c". In "/u/v/w", "../../x"
// and "../y" leave "../x" and "y"; the trimmed base supplies "v", which gives "../v/y".
extern "C" FileName* FNAME_relative(FileName* from, FileName* to)
{
    if (from == nullptr || to == nullptr)
        return nullptr;
    int32_t i = 0;
    int32_t fFirst = indexOf(from, from->pathStart), tFirst = indexOf(to, to->pathStart);
    if (!FNAME_isAbsolute(from) && !FNAME_isAbsolute(to)) {
        int32_t fAt = offsetOf(from, fFirst), tAt = offsetOf(to, tFirst);
        while (fFirst + i < from->count && tFirst + i < to->count
               && sameComponent(from, fFirst + i, fAt, to, tFirst + i, tAt)) {
            fAt += from->comps[fFirst + i].length;
            tAt += to->comps[tFirst + i].length;
            i++;
        }
    }
    // Nothing shared, or an absolute name among the two: the whole way back is used, so "a" and
    // "b" give "../b", and an absolute to comes back as a copy.
    if (i == 0) {
        FileName* back = FNAME_inverse(from, nullptr, nullptr);
        FileName* result = FNAME_join(back, to);
        FNAME_free(back);
        return result;
    }
    FileName* fromRest = restAfter(from, fFirst, i);
    FileName* toRest = restAfter(to, tFirst, i);
    CwdTrim trim{i};
    FileName* back = FNAME_inverse(fromRest, cwdTrimmed, &trim);
    FileName* result = FNAME_join(back, toRest);
    FNAME_free(back);
    FNAME_free(fromRest);
    FNAME_free(toRest);
    return result;
}


namespace {

// prefix + the path text, kept in *cache.
const char* cachedText(FileName* fn, char** cache, const char* a, const char* b, const char* c)
{
    // The text is built once and then handed out again until dropCached clears it.
    if (*cache != nullptr)
        return *cache;
    size_t na = std::strlen(a), nb = std::strlen(b), nc = std::strlen(c);
    size_t np = std::strlen(fn->text);
    char* text = (char*)fnAlloc(fn->owner, (uint32_t)(na + nb + nc + np + 1));
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, a, na);
    std::memcpy(text + na, b, nb);
    std::memcpy(text + na + nb, c, nc);
    std::memcpy(text + na + nb + nc, fn->text, np + 1);
    *cache = text;
    return text;
}

}  // namespace


// The result belongs to the name and holds until the name is changed or freed. A plain local name
// returns its path text directly; a server or URL prefix needs a text of its own, such as "//srv"
// before "/dir".
extern "C" const char* FNAME_string(FileName* fn)
{
    if (fn == nullptr)
        return nullptr;
    const char* server = fn->server != nullptr ? fn->server : "";
    if (fn->kind == FNAME_URL)
        return cachedText(fn, &fn->urlText, fn->scheme != nullptr ? fn->scheme : "", "://",
                          server);
    if (fn->server != nullptr)
        return cachedText(fn, &fn->serverText, "//", server, "");
    return fn->text;
}


// Nothing to do, since the texts of FNAME_string are released with the name.
extern "C" void FNAME_releaseString(FileName*, const char*)
{
}


// Returns a place inside the text of FNAME_string, dot included: ".gz" for "a.tar.gz". Without an
// extension it is the closing NUL, so NULL means failure. A '/' forgets the dots before it, so
// "d.x/f" has none.
extern "C" const char* FNAME_extension(FileName* fn)
{
    const char* text = FNAME_string(fn);
    CharCursor c;
    if (text == nullptr || !openCursor(fn->owner, &c, text))
        return nullptr;
    const char* dot = nullptr;
    for (;;) {
        uint32_t at = c.position;
        uint32_t code = readChar(fn->owner, &c);
        if (code == 0)
            break;
        if (code == '/')
            dot = nullptr;
        else if (code == '.')
            dot = text + at;
    }
    return dot != nullptr ? dot : text + c.position;
}


extern "C" FileName* FNAME_setExt(FileName* fn, const char* ext, int16_t force)
{
    if (fn == nullptr || ext == nullptr)
        return nullptr;
    const char* text = FNAME_string(fn);
    const char* old = FNAME_extension(fn);
    if (text == nullptr || old == nullptr)
        return nullptr;
    // Without force an extension already there is kept, and the caller still gets a new name to
    // free.
    if (*old != 0 && !force)
        return FNAME_copy(fn);
    Grow g{fn->owner, nullptr, 0, 0, false};
    // Both pointers lead into the same text, so their difference is the length before the
    // extension: "a/b.txt" keeps 3 bytes, and "o" makes it "a/b.o". The text includes any scheme
    // or server, which FNAME_new then parses out again.
    growAppend(g, text, (int32_t)(old - text));
    if (ext[0] != '.')
        growAppend(g, ".", 1);
    growAppend(g, ext, (int32_t)std::strlen(ext));
    FileName* result = g.failed ? nullptr : FNAME_new(fn->owner, g.text);
    fnRelease(fn->owner, g.text);
    return result;
}
