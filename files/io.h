// File search: the context's IoContext (program name, search lists,
// install directory) and the existence test behind every search.
//
// provisional: the start-up part (context, program name, install
// directory, keep-open switch) and the existence test that messages and
// streams use; the search lists and IO_findfile come with the
// search-path service, which replaces this file.
#pragma once

#include "kernel/base.h"

struct HEAP;
struct PathNode;

extern "C" {

// A list of directories, identified by its head; NULL is empty.
typedef PathNode* PathList;

enum : int32_t {
    IO_PROGNAME_SIZE = 32,
    IO_TMP_SIZE      = 516,
    IO_NAMEBUF_SIZE  = 64,
};

struct IoContext {
    char      progName[IO_PROGNAME_SIZE];  // first, so the record reads as the name
    PathList  dataPath;
    PathList  common;
    PathList  language;
    char      tmp[IO_TMP_SIZE];
    int32_t   tmpDirLength;
    int32_t   tmpPid;
    int32_t   tmpCounter;
    char      nameBuf[IO_NAMEBUF_SIZE];
    char*     installDir;                  // main heap, NULL until found
    HEAP*     heap;                        // "IO"
    int32_t   osWord;                      // file-system word
};

int16_t     IO_init(GSV* gsv);
void        IO_term(GSV* gsv, void* arg);
IoContext*  IO_progname(GSV* gsv);
void        IO_setprogname(GSV* gsv, const char* arg0);
int16_t     IO_findinstalldir(GSV* gsv, const char* appDir, const char* arg0,
                              const char* option);
const char* IO_installdir(GSV* gsv);
int16_t     IO_keepopen(GSV* gsv, int16_t on);

// 1 when the file can be opened, else 0.
int16_t     IO_exist(GSV* gsv, const char* name);

// provisional: the common list and the few list walks the filter
// factory needs; the search-path service replaces them.
PathList    IO_getsearchpath(GSV* gsv);
int16_t     PATH_push(GSV* gsv, PathList* list, const char* directory);
void        PATH_free(GSV* gsv, PathList* list);
int16_t     PATH_next(GSV* gsv, PathNode** cursor, const char* name, char* out);

}  // extern "C"
