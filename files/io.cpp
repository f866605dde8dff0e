// File search, start-up part: the IoContext on its own heap "IO", the
// program name, the install-directory search and the existence test.
//
// provisional: IO_exist opens the file read-only through the OS layer
// (no channel layer, no keep-open slot yet); a candidate directory
// qualifies when it holds "english/zub20.rsd"; the search lists, the
// PATH candidates and file-name normalisation come with the search-path
// service, which replaces this file.
#include "files/io.h"

#include <cstring>

#include "files/msgno.h"
#include "files/vct.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/printf.h"
#include "kernel/vos.h"

namespace {

const char* const kInstallForms[] = {
    "", "common/", "../common/", "../../common/", "zubhome/",
};

enum : int32_t {
    CANDIDATE_ROOM = 240,
    PATH_ROOM      = 512,
};


int32_t lastSep(const char* text)
{
    int32_t last = -1;
    for (int32_t i = 0; text[i]; i++)
        if (text[i] == '/' || text[i] == '\\')
            last = i;
    return last;
}


// The directory above e, which ends in '/'.
void parentDir(GSV* gsv, const char* e, char* out, int32_t room)
{
    int32_t n = (int32_t)strlen(e);
    while (n > 0 && (e[n - 1] == '/' || e[n - 1] == '\\'))
        n--;
    while (n > 0 && e[n - 1] != '/' && e[n - 1] != '\\')
        n--;
    if (n == 0)
        STR_snprintf(gsv, out, room, "./");
    else
        STR_snprintf(gsv, out, room, "%.*s", n, e);
}


// 1 when some form of the candidate's directory holds the message
// database; then the install directory is set.
int16_t tryInstallDir(GSV* gsv, const char* candidate)
{
    char dir[CANDIDATE_ROOM + 2];
    STR_snprintf(gsv, dir, (int32_t)sizeof dir, "%.*s", (int32_t)CANDIDATE_ROOM, candidate);
    dir[lastSep(dir) + 1] = 0;
    if (!dir[0])
        strcpy(dir, "./");

    for (const char* form : kInstallForms) {
        char e[PATH_ROOM];
        char db[PATH_ROOM + 32];
        STR_snprintf(gsv, e, (int32_t)sizeof e, "%s%s", dir, form);
        STR_snprintf(gsv, db, (int32_t)sizeof db, "%senglish/zub20.rsd", e);
        if (!IO_exist(gsv, db))
            continue;
        char parent[PATH_ROOM];
        parentDir(gsv, e, parent, (int32_t)sizeof parent);
        HEAP_free(gsv, gsv->heap0, gsv->io->installDir);
        gsv->io->installDir = HEAP_strdup(gsv, gsv->heap0, parent, 0x8000);
        return gsv->io->installDir ? 1 : 0;
    }
    UTL_yield(gsv, 4);
    return 0;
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
    gsv->io = NULL;
    HEAP_free(gsv, gsv->heap0, io->installDir);
    HEAP_destroy(gsv, io->heap);
}


IoContext* IO_progname(GSV* gsv)
{
    return gsv != nullptr ? gsv->io : nullptr;
}


void IO_setprogname(GSV* gsv, const char* arg0)
{
    if (!arg0 || !gsv->io)
        return;
    const char* base = arg0 + lastSep(arg0) + 1;
    STR_snprintf(gsv, gsv->io->progName, IO_PROGNAME_SIZE, "%s", base);
}


int16_t IO_findinstalldir(GSV* gsv, const char* appDir, const char* arg0,
                          const char* option)
{
    if (!gsv->io)
        return TS_FAIL;
    const char* candidates[] = {option, appDir, arg0};
    for (const char* c : candidates) {
        if (gsv->io->installDir)
            break;
        if (!c)
            continue;
        // The program's own path names a file: its directory is taken.
        char dir[CANDIDATE_ROOM + 2];
        STR_snprintf(gsv, dir, (int32_t)sizeof dir, "%s%s", c, c == arg0 ? "" : "/");
        tryInstallDir(gsv, dir);
    }
    if (gsv->io->installDir)
        return TS_OK;
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_NO_INSTALL_DIR);
    return TS_FAIL;
}


const char* IO_installdir(GSV* gsv)
{
    return gsv != nullptr && gsv->io != nullptr ? gsv->io->installDir : nullptr;
}


int16_t IO_keepopen(GSV* gsv, int16_t on)
{
    if (!gsv->vct)
        return 0;
    int16_t was = gsv->vct->keepOpen;
    gsv->vct->keepOpen = on;
    return was;
}


int16_t IO_exist(GSV*, const char* name)
{
    if (name == nullptr || name[0] == 0)
        return 0;
    int h = VOS_open(name, VOS_O_RDONLY);
    if (h < 0)
        return 0;
    VOS_close(h);
    return 1;
}


// provisional: a node is one main-heap block, the directory text after
// the link.
struct PathNode {
    PathNode* next;
    char      text[1];
};


PathList IO_getsearchpath(GSV* gsv)
{
    return gsv != nullptr && gsv->io != nullptr ? gsv->io->common : nullptr;
}


int16_t PATH_push(GSV* gsv, PathList* list, const char* directory)
{
    size_t n = strlen(directory);
    bool   sep = n > 0 && (directory[n - 1] == '/' || directory[n - 1] == '\\');
    PathNode* node = (PathNode*)HEAP_alloc(gsv, gsv->heap0,
                                           (uint32_t)(sizeof(PathNode) + n + 1), 0x8000);
    if (node == nullptr)
        return TS_FAIL;
    memcpy(node->text, directory, n);
    if (!sep)
        node->text[n++] = '/';
    node->text[n] = 0;
    node->next = *list;
    *list = node;
    return TS_OK;
}


void PATH_free(GSV* gsv, PathList* list)
{
    while (*list != nullptr) {
        PathNode* next = (*list)->next;
        HEAP_free(gsv, gsv->heap0, *list);
        *list = next;
    }
}


int16_t PATH_next(GSV* gsv, PathNode** cursor, const char* name, char* out)
{
    if (cursor == nullptr || *cursor == nullptr)
        return TS_FAIL;
    STR_snprintf(gsv, out, 256, "%s%s", (*cursor)->text, name != nullptr ? name : "");
    *cursor = (*cursor)->next;
    return TS_OK;
}
