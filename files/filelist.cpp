// File lists.
//
// A list file is read here a line at a time straight through the OS
// layer: the token streams that would otherwise carry its lines sit in a
// layer above this one. A name is never cut: a line or a name with its
// extension that does not fit the 256-byte buffer fails the list.
#include "files/filelist.h"

#include <cstring>

#include "files/futil.h"
#include "files/fname.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/vos.h"
#include "kernel/wild.h"

struct FileListReader {
    int     handle;
    int32_t start;              // next unread byte of buffer
    int32_t end;                // bytes in buffer
    bool    eof;
    char    buffer[1024];
};

namespace {

enum : int16_t {
    kName     = 0,
    kTryAgain = 1,
};

enum : int32_t {
    kNameMax = 255,
};


// One line without its line end into line (size bytes): 1 a line, 0 the
// end of the file, -2 a read failure, -3 a line too long (passed over
// whole).
int16_t readLine(FileListReader* r, char* line, int32_t size)
{
    int32_t n = 0;
    bool tooLong = false;
    for (;;) {
        if (r->start == r->end) {
            if (r->eof)
                break;
            int32_t got = VOS_read(r->handle, r->buffer, (int32_t)sizeof r->buffer);
            if (got < 0)
                return TS_FAIL;
            r->start = 0;
            r->end = got;
            r->eof = got == 0;
            continue;
        }
        char c = r->buffer[r->start++];
        if (c == '\n') {
            line[n < size ? n : size - 1] = '\0';
            return tooLong ? FILELIST_FAILED : 1;
        }
        if (n < size - 1)
            line[n++] = c;
        else
            tooLong = true;
    }
    line[n] = '\0';
    if (tooLong)
        return FILELIST_FAILED;
    return n > 0 ? 1 : 0;
}


void closeListFile(GSV* gsv, FileList* list)
{
    if (list->listFile == nullptr)
        return;
    VOS_close(list->listFile->handle);
    HEAP_free_huge(gsv, gsv->heap0, list->listFile);
    list->listFile = nullptr;
}


void closeScan(GSV* gsv, FileList* list)
{
    if (list->scan == nullptr)
        return;
    IO_closedir(gsv, list->scan);
    list->scan = nullptr;
}


bool isBlank(Locale* loc, char c)
{
    return (LOC_ctype(loc, (uint8_t)c) & LOC_SPACE) != 0;
}


// The name a list-file line gives, in the library's own form into out;
// kTryAgain for a line that gives none.
int16_t nameOfLine(GSV* gsv, char* line, char* out)
{
    if (line[0] == '\0' || line[0] == '#')
        return kTryAgain;
    // A line that ends in a carriage return was written with CR LF.
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    char* text = line;
    if (line[0] == '"' || line[0] == '\'') {
        char* close = std::strchr(line + 1, line[0]);
        if (close != nullptr)
            *close = '\0';
        text = line + 1;
    }
    Locale* loc = LOC_current(gsv);
    while (*text != '\0' && isBlank(loc, *text))
        text++;
    n = std::strlen(text);
    while (n > 0 && isBlank(loc, text[n - 1]))
        text[--n] = '\0';
    if (n == 0)
        return kTryAgain;
    if (n > kNameMax || FNAME_canonical(gsv, text, out) == nullptr)
        return FILELIST_FAILED;
    return kName;
}


int16_t openListFile(GSV* gsv, FileList* list, const char* name)
{
    char native[IO_PATH_BUFFER];
    FileListReader* r = static_cast<FileListReader*>(
        HEAP_alloc_huge(gsv, gsv->heap0, sizeof(FileListReader), HEAP_NO_ZERO));
    if (r == nullptr)
        return FILELIST_FAILED;
    r->handle = FNAME_native(gsv, name, native) != nullptr ? VOS_open(native, VOS_O_RDONLY) : -1;
    if (r->handle < 0) {
        HEAP_free_huge(gsv, gsv->heap0, r);
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_LISTFILE_OPEN, name);
        return FILELIST_FAILED;
    }
    r->start = r->end = 0;
    r->eof = false;
    list->listFile = r;
    return kTryAgain;
}


// The next entry of the names: a name, a list file or a scan opened.
int16_t takeEntry(GSV* gsv, FileList* list, char* out)
{
    const char* entry;
    bool listFile = false;
    if (list->count == 0)
        return FILELIST_DONE;
    if (list->count < 0) {
        entry = reinterpret_cast<const char*>(list->names);
        list->count = 0;
        listFile = true;
    } else {
        entry = list->names[0];
        list->names++;
        list->count--;
    }
    if (entry == nullptr)
        return kTryAgain;
    if (entry[0] == '@') {
        entry++;
        listFile = true;
    }
    if (FNAME_canonical(gsv, entry, out) == nullptr)
        return FILELIST_FAILED;
    if (listFile)
        return openListFile(gsv, list, out);
    // A malformed pattern counts as a plain name.
    const char* base = IO_basename(gsv, out);
    if (base == nullptr || WILD_isLiteral(gsv, base, 0, 0) != 0)
        return kName;
    char directory[IO_PATH_BUFFER];
    size_t dirLength = base > out ? (size_t)(base - out - 1) : 0;
    if (base == out)
        std::strcpy(directory, ".");
    else {
        std::memcpy(directory, out, dirLength);
        directory[dirLength] = '\0';
        if (dirLength == 0)
            std::strcpy(directory, "/");
    }
    char pattern[IO_PATH_BUFFER];
    std::strcpy(pattern, base);
    if (IO_opendir(gsv, &list->scan, directory, pattern, IO_SCAN_DIRS) != TS_OK)
        return FILELIST_FAILED;
    return kTryAgain;
}


int16_t step(GSV* gsv, FileList* list, char* out)
{
    if (list->scan != nullptr) {
        int16_t r = IO_readdir(gsv, list->scan, out);
        if (r == TS_OK)
            return kName;
        closeScan(gsv, list);
        return r == TS_END ? (int16_t)kTryAgain : (int16_t)FILELIST_FAILED;
    }
    if (list->listFile != nullptr) {
        char line[IO_PATH_BUFFER];
        int16_t r = readLine(list->listFile, line, sizeof line);
        if (r == 1) {
            int16_t named = nameOfLine(gsv, line, out);
            if (named == FILELIST_FAILED)
                closeListFile(gsv, list);
            return named;
        }
        closeListFile(gsv, list);
        return r == 0 ? (int16_t)kTryAgain : (int16_t)FILELIST_FAILED;
    }
    return takeEntry(gsv, list, out);
}


// The default extension, unless it would not fit.
bool applyExtension(GSV* gsv, const FileList* list, char* out)
{
    if (list->extension == nullptr)
        return true;
    if (std::strlen(out) + 1 + std::strlen(list->extension) >= IO_PATH_BUFFER)
        return false;
    IO_setext(gsv, out, list->extension, 0);
    return true;
}

}  // namespace


extern "C" int16_t FILELIST_init(GSV*, FileList* list, int32_t count, const char** names,
                                 const char* extension)
{
    *list = FileList{};
    list->count = count;
    list->names = names;
    list->extension = extension;
    return TS_OK;
}


extern "C" int16_t FILELIST_next(GSV* gsv, FileList* list, char* out)
{
    for (;;) {
        out[0] = '\0';
        int16_t r = step(gsv, list, out);
        if (r == kTryAgain)
            continue;
        if (r != kName)
            return r;
        if (!applyExtension(gsv, list, out)) {
            out[0] = '\0';
            return FILELIST_FAILED;
        }
        return TS_OK;
    }
}


extern "C" int16_t FILELIST_term(GSV* gsv, FileList* list)
{
    closeListFile(gsv, list);
    closeScan(gsv, list);
    return TS_OK;
}
