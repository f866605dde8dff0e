// Search lists: singly linked lists of directories on the context's main
// heap, each node one block holding the link and the directory's text,
// which always ends in '/' or '\'. A list is its head; NULL is empty.
// Path texts are ';'-separated elements, each optionally quoted with ' or ".
#pragma once

#include "kernel/base.h"

struct CharCursor;

extern "C" {

struct PathNode {
    PathNode* next;
    char      dir[1];      // the text runs on in the same block
};

typedef PathNode* PathList;

enum : int32_t {
    PATH_ELEMENT_MAX  = 259,   // bytes of one element as written
    PATH_ELEMENT_SIZE = 260,   // PATH_nextElement's out buffer
};

// 0 with the next element (canonical, ending in '/') in out; -2 at the
// end of the text; 1 when an element was too long or could not be
// parsed (it is passed over, out is empty).
int16_t  PATH_nextElement(GSV* gsv, CharCursor* cursor, char* out);
int16_t  PATH_parse(GSV* gsv, const char* text, const char* base, PathList* out,
                    int16_t check);
int16_t  PATH_push(GSV* gsv, PathList* list, const char* dir);
int16_t  PATH_append(GSV* gsv, PathList* list, const char* dir);
void     PATH_free(GSV* gsv, PathList* list);
int16_t  PATH_next(GSV* gsv, PathList* cursor, const char* name, char* out);

typedef int16_t (*PathTestFn)(GSV* gsv, const char* path);
int16_t  PATH_forEach(GSV* gsv, PathList list, const char* name, char* out, PathTestFn test);
int16_t  PATH_findFile(GSV* gsv, PathList list, const char* name, char* out);
char*    PATH_join(GSV* gsv, PathList list);

}  // extern "C"
