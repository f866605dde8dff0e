// File search: the context's IoContext (program name, search lists,
// install directory), the small operations on path texts, IO_findfile in
// its six modes, and IO_exist, the existence test behind every search.
//
// Sources: files/io.cpp (context, program name, install directory),
// files/io_text.cpp (path texts), files/io_find.cpp (IO_findfile and
// IO_exist), files/path.cpp (the PATH_ lists), files/io_kernel.cpp (the
// kernel's table of file operations).
#pragma once

#include "files/path.h"
#include "kernel/base.h"

struct HEAP;

extern "C" {

enum : int32_t {
    IO_PROGNAME_SIZE = 32,
    IO_TMP_SIZE      = 516,
    IO_NAMEBUF_SIZE  = 64,
    IO_FIND_SIZE     = 256,    // IO_findfile's out buffer
    IO_ISDIR_MAX     = 259,    // longest text IO_isdir takes
};

// IO_findfile modes.
enum : int16_t {
    IO_FIND_MAKE     = 0,      // the name only, no test
    IO_FIND_SIBLING  = 1,      // beside the directory path
    IO_FIND_DATA     = 2,      // IO_finddatafile
    IO_FIND_DATAPATH = 3,      // beside, then the data-path list
    IO_FIND_LANGUAGE = 4,      // the language list
    IO_FIND_COMMON   = 5,      // the common list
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

// Fills the kernel's file-operation table (kernel/fileops.h); called from
// start-up, again harmlessly by any later one.
void        IO_fillKernelOps(void);

// The context and the install directory.
int16_t     IO_init(GSV* gsv);
void        IO_term(GSV* gsv, void* arg);
IoContext*  IO_progname(GSV* gsv);
void        IO_setprogname(GSV* gsv, const char* arg0);
int16_t     IO_findinstalldir(GSV* gsv, const char* appDir, const char* arg0,
                              const char* option);
const char* IO_installdir(GSV* gsv);
int16_t     IO_setinstalldir(GSV* gsv, const char* text);
const char* IO_language(GSV* gsv, const char* directory);

// The search lists.
PathList    IO_getdatapath(GSV* gsv);
PathList    IO_getsearchpath(GSV* gsv);
int16_t     IO_setdatapath(GSV* gsv, const char* text, const char* base);
int16_t     IO_adddatapath(GSV* gsv, const char* text);
int16_t     IO_setsearchpath(GSV* gsv, const char* text);

// File lookup; out holds IO_FIND_SIZE bytes. A found or proposed path
// that does not fit fails with -2; it is never cut.
int16_t     IO_findfile(GSV* gsv, const char* dirPath, const char* name, char* out,
                        int16_t mode);
int16_t     IO_findfileIn(GSV* gsv, const char* dirPath, const char* name, PathList list,
                          char* out, int16_t mode);
int16_t     IO_finddatafile(GSV* gsv, const char* name, char* out);
const char* IO_siblingpath(GSV* gsv, const char* path, const char* name, char* out);

// 1 when the file can be opened, else 0; with the keep-open switch on,
// the handle is kept for the next open of the same name.
int16_t     IO_exist(GSV* gsv, const char* name);
int16_t     IO_keepopen(GSV* gsv, int16_t on);

// Path texts. Buffers for results are FNAME_BUFFER (256) bytes.
char*       IO_normpath(GSV* gsv, char* text);
int16_t     IO_parentdir(GSV* gsv, const char* text, char* out);
int16_t     IO_isabsolute(GSV* gsv, const char* text);
char*       IO_inversepath(GSV* gsv, const char* text, char* out);
int32_t     IO_lastsep(GSV* gsv, const char* text);
const char* IO_basename(GSV* gsv, const char* text);
const char* IO_rootname(GSV* gsv, const char* text);
const char* IO_extension(GSV* gsv, const char* text);
char*       IO_setext(GSV* gsv, char* text, const char* ext, int16_t force);
int16_t     IO_isdir(GSV* gsv, const char* text);

}  // extern "C"
