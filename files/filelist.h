// File lists: names given by a caller turned into one file name at a
// time. An entry is a plain name, "@" and the name of a list file (one
// name a line, '#' lines and empty lines passed over, a quoted line
// keeping its blanks), or a name whose base name holds wild cards, which
// hands out every file of its directory that matches.
#pragma once

#include "kernel/base.h"

struct DirScan;
struct FileListReader;

extern "C" {

struct FileList {
    int32_t         count;      // names left; -1: names is one list-file name
    const char**    names;      // or the one name itself
    FileListReader* listFile;   // the list file being read, or NULL
    DirScan*        scan;       // the wild card being expanded, or NULL
    const char*     extension;  // given to every name without one, or NULL
};

enum : int16_t {
    FILELIST_DONE   = -2,       // the list is used up
    FILELIST_FAILED = -3,
};

// Clears the list and sets its names and default extension: 0.
int16_t FILELIST_init(GSV* gsv, FileList* list, int32_t count, const char** names,
                      const char* extension);
// The next name into out (256 bytes): 0, FILELIST_DONE or FILELIST_FAILED.
int16_t FILELIST_next(GSV* gsv, FileList* list, char* out);
// Closes a list file or scan left open by a walk given up early.
int16_t FILELIST_term(GSV* gsv, FileList* list);

}  // extern "C"
