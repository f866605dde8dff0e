// Search lists: parsing ';'-separated path texts into lists of
// directories, and walking the lists.
//
// Elements are read through the CharSet of the context's Locale, may be
// quoted with ' or " (so that a directory can hold a ';'), and are made
// canonical before they go into a list. An element too long for the
// buffers is refused with a message, never cut.
#include "files/path.h"

#include <cstddef>
#include <cstring>

#include "files/fname.h"
#include "files/fname_buf.h"
#include "files/io.h"
#include "files/msgno.h"
#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"

namespace {

bool endsInSeparator(const char* text)
{
    size_t n = std::strlen(text);
    return n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
}


// A node with the directory, '/' appended when it lacks a separator.
PathNode* makeNode(GSV* gsv, const char* dir)
{
    size_t n = std::strlen(dir);
    bool slash = !endsInSeparator(dir);
    uint32_t size = (uint32_t)(offsetof(PathNode, dir) + n + (slash ? 2 : 1));
    PathNode* node = (PathNode*)HEAP_alloc_huge(gsv, gsv->heap0, size, HEAP_COLOUR_PLAIN);
    if (node == nullptr)
        return nullptr;
    std::memcpy(node->dir, dir, n);
    if (slash)
        node->dir[n++] = '/';
    node->dir[n] = 0;
    return node;
}


bool sameDir(const char* a, const char* b)
{
    size_t n = std::strlen(b);
    bool slash = !endsInSeparator(b);
    return std::strncmp(a, b, n) == 0 && (slash ? a[n] == '/' && a[n + 1] == 0 : a[n] == 0);
}


// out = dir + name (the directory alone for NULL); false when it does not
// fit IO_FIND_SIZE bytes.
bool dirPlusName(const char* dir, const char* name, char* out)
{
    size_t d = std::strlen(dir), n = name != nullptr ? std::strlen(name) : 0;
    if (d + n >= (size_t)IO_FIND_SIZE) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, dir, d);
    if (n > 0)
        std::memcpy(out + d, name, n);
    out[d + n] = 0;
    return true;
}


// One character; 0 at the end.
uint32_t readChar(GSV* gsv, CharCursor* c)
{
    uint32_t code = 0, before = c->position;
    CS_readStep(gsv, c, &code);
    return c->position == before ? 0 : code;
}


int16_t existTest(GSV* gsv, const char* path)
{
    return IO_exist(gsv, path);
}

}  // namespace


int16_t PATH_nextElement(GSV* gsv, CharCursor* c, char* out)
{
    out[0] = 0;
    uint32_t code;
    CharCursor start;
    do {
        start = *c;
        code = readChar(gsv, c);
    } while (code == ';');
    if (code == 0)
        return TS_FAIL;
    uint32_t quote = 0;
    if (code == '\'' || code == '"') {
        CharCursor second = *c;
        if (readChar(gsv, &second) != code)
            quote = code;          // the cursor is past the opening quote
    } else {
        *c = start;
    }
    char element[PATH_ELEMENT_MAX + 1];
    int32_t length = 0;
    bool tooLong = false;
    for (;;) {
        uint32_t at = c->position;
        code = readChar(gsv, c);
        if (code == 0)
            break;
        if (quote != 0 ? code == quote : code == ';') {
            if (quote == 0)
                c->position = at;          // left for the next call to skip
            break;
        }
        int32_t n = (int32_t)(c->position - at);
        if (length + n > PATH_ELEMENT_MAX)
            tooLong = true;
        else
            std::memcpy(element + length, (const char*)c->text + at, (size_t)n);
        if (!tooLong)
            length += n;
    }
    element[length] = 0;
    if (tooLong) {
        std::memcpy(out, element, 250);
        std::strcpy(out + 250, "...");
        return TS_NOTFOUND;
    }
    // An empty element is the current directory, as in PATH.
    if (length == 0)
        std::strcpy(element, ".");
    if (FNAME_canonical(gsv, element, out) == nullptr) {
        std::strcpy(out, element);
        return TS_NOTFOUND;
    }
    if (!endsInSeparator(out) && !fnameAddSlash(out, PATH_ELEMENT_SIZE))
        return TS_NOTFOUND;
    return TS_OK;
}


int16_t PATH_parse(GSV* gsv, const char* text, const char* base, PathList* out, int16_t check)
{
    *out = nullptr;
    if (text == nullptr || text[0] == 0)
        return TS_OK;
    CharCursor c;
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0) != TS_OK)
        return TS_FAIL;
    int16_t result = TS_OK;
    char element[PATH_ELEMENT_SIZE];
    for (int16_t st; (st = PATH_nextElement(gsv, &c, element)) != TS_FAIL;) {
        if (st != TS_OK) {
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_DIR_REFUSED, (const char*)element);
            result = TS_NOTFOUND;
            continue;
        }
        char placed[IO_FIND_SIZE];
        const char* dir = element;
        if (base != nullptr && !IO_isabsolute(gsv, element)) {
            dir = IO_siblingpath(gsv, base, element, placed);
            if (dir == nullptr) {
                MSG_post(gsv, MSG_CLASS_ERROR, MSG_DIR_REFUSED, (const char*)element);
                result = TS_NOTFOUND;
                continue;
            }
        }
        if (!check || IO_isdir(gsv, dir) == 1) {
            PATH_append(gsv, out, dir);
        } else {
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_DIR_REFUSED, dir);
            result = TS_NOTFOUND;
        }
    }
    return result;
}


int16_t PATH_push(GSV* gsv, PathList* list, const char* dir)
{
    PathNode* node = dir != nullptr ? makeNode(gsv, dir) : nullptr;
    if (node == nullptr)
        return TS_FAIL;
    node->next = *list;
    *list = node;
    return TS_OK;
}


int16_t PATH_append(GSV* gsv, PathList* list, const char* dir)
{
    if (dir == nullptr)
        return TS_FAIL;
    PathNode** link = list;
    for (; *link != nullptr; link = &(*link)->next)
        if (sameDir((*link)->dir, dir))
            return TS_OK;
    PathNode* node = makeNode(gsv, dir);
    if (node == nullptr)
        return TS_FAIL;
    node->next = nullptr;
    *link = node;
    return TS_OK;
}


void PATH_free(GSV* gsv, PathList* list)
{
    for (PathNode* node = *list; node != nullptr;) {
        PathNode* next = node->next;
        HEAP_free_huge(gsv, gsv->heap0, node);
        node = next;
    }
    *list = nullptr;
}


// -2 at the end of the list; 1 when the directory and name do not fit
// (out is empty, the cursor moves on).
int16_t PATH_next(GSV*, PathList* cursor, const char* name, char* out)
{
    if (cursor == nullptr || *cursor == nullptr)
        return TS_FAIL;
    bool fits = dirPlusName((*cursor)->dir, name, out);
    *cursor = (*cursor)->next;
    return fits ? TS_OK : TS_NOTFOUND;
}


int16_t PATH_forEach(GSV* gsv, PathList list, const char* name, char* out, PathTestFn test)
{
    for (PathList at = list; at != nullptr;) {
        if (PATH_next(gsv, &at, name, out) != TS_OK)
            continue;
        int16_t answer = test(gsv, out);
        if (answer != 0)
            return answer;
    }
    return 0;
}


int16_t PATH_findFile(GSV* gsv, PathList list, const char* name, char* out)
{
    return PATH_forEach(gsv, list, name, out, existTest) != 0 ? TS_OK : TS_NOTFOUND;
}


char* PATH_join(GSV* gsv, PathList list)
{
    size_t size = 1;
    for (PathNode* n = list; n != nullptr; n = n->next)
        size += std::strlen(n->dir) + 1;
    char* text = (char*)HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)size, HEAP_COLOUR_PLAIN);
    if (text == nullptr)
        return nullptr;
    char* w = text;
    for (PathNode* n = list; n != nullptr; n = n->next) {
        size_t len = std::strlen(n->dir);
        std::memcpy(w, n->dir, len);
        w += len;
        *w++ = ' ';
    }
    *w = 0;
    return text;
}
