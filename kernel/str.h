// String and template utilities: bounded copies, a tokenizer, case
// conversion and case-blind search under the locale in force, the word
// matcher of the query operators, backslash escapes and the template
// expander behind file names, field keys and configuration values.
//
// Every character walk reads through a CharCursor on the CharSet of the
// context's locale, so multibyte text is handled a character at a time.
#pragma once

#include "kernel/base.h"

extern "C" {

// Callbacks of an ExpandItem: a text on the context's main heap
// (HEAP_strdup or HEAP_alloc of gsv->heap0), or NULL.
typedef char* (*ExpandTextFn)(GSV* gsv, uintptr_t data);

// A caller's table for STR_expand, ended by an entry whose name is NULL.
struct ExpandItem {
    const char*  name;          // compared case-blind
    char*        value;         // cached value, NULL until first use
    ExpandTextFn text;          // makes the value
    ExpandTextFn file;          // makes the name of a temporary file
    uintptr_t    data;          // passed to both
};

// The resolver of STR_expand: negative when it does not know the name, 0
// when it wrote the value as plain text at out (room bytes with the
// NUL), positive when what it wrote is a file name. A value that fills
// the room makes the output full.
typedef int16_t (*ExpandResolveFn)(GSV* gsv, void* data, const char* name, char* out,
                                   int32_t room);

enum : int32_t {
    STR_EXPAND_WORK    = 1152,  // work area of one STR_expand
    STR_EXPAND_TEXT    = 255,   // default and alternative texts
    STR_EXPAND_NAME    = 63,    // reference names and formats
    STR_EXPAND_SCRATCH = 512,   // two 256-byte value texts
    STR_WORDS_MAX      = 32,    // words of a STR_wordMatch pattern
    STR_WORDS_TEXT     = 132,   // their text with the NULs
};

// At most size-1 bytes of src and a NUL; the bytes copied. NULL src
// copies an empty text; NULL dst (or size below 1) writes nothing.
int32_t STR_ncpy(GSV* gsv, char* dst, const char* src, int32_t size);
int32_t STR_len(GSV* gsv, const char* text);

// The next token of *text, cut at the next delimiter; NULL when only
// delimiters remain (the pointer then at the end) or *text is NULL.
char* STR_token(GSV* gsv, char** text, const char* delimiters);

// In place, at most size-1 bytes; the text as it was when no block could
// be had. Returns text.
char* STR_upper(GSV* gsv, char* text, int32_t size);
// An upper-cased copy on the context's main heap, or NULL.
char* STR_upperDup(GSV* gsv, const char* text);

// 1 when the pattern's bytes occur in the text, else 0; a length of -1
// measures the text. The folded form compares character by character
// and lets two characters match when their upper cases agree.
int16_t STR_find(GSV* gsv, const char* pattern, const char* text, int32_t patternLength,
                 int32_t textLength);
int16_t STR_findFolded(GSV* gsv, const char* pattern, const char* text,
                       int32_t patternLength, int32_t textLength);

// 1 when the pattern's words (wild cards allowed) occur as consecutive
// words of the text.
int16_t STR_wordMatch(GSV* gsv, const char* pattern, const char* text, int32_t patternBudget,
                      int32_t textLength, int16_t caseSensitive);

// The next character in the locale's sort order whose upper case
// differs; the character itself when there is none.
uint32_t STR_nextSortChar(GSV* gsv, uint32_t code);

// 0 when every reference was resolved, 1 when some were written back as
// they stood, -2 when the output filled up, a reference part was longer
// than its room, or the work area could not be had.
int16_t STR_expand(GSV* gsv, const char* templ, char* out, int32_t size, const char* dollar,
                   ExpandItem* items, ExpandResolveFn resolve, void* resolveData);
// One value at out+position: native file-name form, increment (NULL:
// none), then format; the new position. scratch holds
// STR_EXPAND_SCRATCH bytes.
int32_t STR_expandValue(GSV* gsv, const char* format, const char* value, char* out,
                        int32_t position, int32_t size, int16_t fileName, char* scratch,
                        const int32_t* increment);
int16_t STR_expandFree(GSV* gsv, ExpandItem* items);
// The cached value of the first entry of that name, NULL when none.
char*   STR_nameIndex(GSV* gsv, ExpandItem* items, const char* name);
int16_t STR_escapeDollar(GSV* gsv, const char* src, char* dst, int32_t size);

// Backslash escapes: the position in text where writing stopped; the
// bytes written, or -2 when the cursor cannot be opened or an escape
// names a character the set cannot hold.
const char* STR_escape(GSV* gsv, char* out, int32_t size, const char* text);
int32_t     STR_unescape(GSV* gsv, char* out, int32_t size, const char* text);
int16_t     STR_xdigit(uint32_t code);

// Appends a character to a text of *used bytes in a buffer of size
// bytes, and keeps *used: 0, or -2 (nothing written) when it might not
// fit with a shift code and the NUL.
int16_t STR_charcatN(GSV* gsv, char* text, int32_t* used, int32_t size, uint32_t code);

}  // extern "C"
