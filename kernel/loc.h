// Locale-level character operations: each takes a Locale (NULL: the
// built-in code page 850 answer) and takes its answer, in this order, from
// the locale's own 256-byte table, its character map, its driver entry, or
// the built-in tables of kernel/loc_cp850.cpp. A table's index is the low
// byte of the code. An entry that is absent answers -2 without a message:
// "not available", a soft outcome for the caller.
//
// The context-level operations use the locale in force: the current
// task's (the last word of the context's TaskData), else the context's
// own.
#pragma once

#include "kernel/base.h"
#include "kernel/gsv.h"

struct CharSet;
struct HEAP;
struct Lexer;
struct Locale;
struct LocaleBinding;
struct LocTokenArray;
struct LocTokenRequest;
struct LocWordList;
struct TokenizerDef;

// Class bits.
enum : int16_t {
    LOC_UPPER = 0x01,
    LOC_LOWER = 0x02,
    LOC_DIGIT = 0x04,
    LOC_SPACE = 0x08,
    LOC_PUNCT = 0x10,
    LOC_ALPHA = 0x20,
};

// Tokenizer uses and the use-mask bits they select.
enum : uint16_t {
    LOC_USE_INDEX     = 0x01,
    LOC_USE_VIEW      = 0x02,
    LOC_USE_QUERY     = 0x04,
    LOC_USE_SUMMARIZE = 0x08,
    LOC_USE_FTQP      = 0x10,
    LOC_USE_QBE       = 0x20,
    LOC_USE_DYNAMICHL = 0x40,
};

// Work buffers of the word services: a word of 256 bytes and its NUL.
enum : int32_t {
    LOC_WORD_BUFFER = 257,
};

// The locale in force in a context: the current task's, else the
// context's own; NULL when there is neither. Character loops ask for it
// per character, so it is read here without a call.
inline Locale* LOC_current(GSV* gsv)
{
    if (gsv == nullptr)
        return nullptr;
    if (gsv->taskData != nullptr && gsv->taskData->locale != nullptr)
        return gsv->taskData->locale;
    return gsv->locale;
}

// ---------------------------------------------------------------------
// Case, class and collation.

int16_t  LOC_ctype(Locale* loc, uint32_t code);
uint32_t LOC_toupper(Locale* loc, uint32_t code);
uint32_t LOC_tolower(Locale* loc, uint32_t code);
uint16_t LOC_sortValue(Locale* loc, uint32_t code);
// The character of a sort weight (0 when none has it); -2 without a locale.
int16_t  LOC_ordinalChar(Locale* loc, uint16_t weight, uint32_t* code);

// At most n-1 bytes of src case-mapped into dst, then a NUL; the length
// (an entry's status when a driver does the copy). n below 1 writes
// nothing. Through a multibyte map a character is written only when it
// fits whole with the NUL.
int32_t LOC_uppercpy(Locale* loc, char* dst, const char* src, int32_t n);
int32_t LOC_lowercpy(Locale* loc, char* dst, const char* src, int32_t n);

// Collating compares: negative when a sorts before b. The case-sensitive
// forms order by the case-blind weights first and break ties by the first
// case difference. n counts bytes of a.
int16_t LOC_strcmp(Locale* loc, const char* a, const char* b);
int16_t LOC_strncmp(Locale* loc, const char* a, const char* b, int32_t n);
int16_t LOC_stricmp(Locale* loc, const char* a, const char* b);
int16_t LOC_strnicmp(Locale* loc, const char* a, const char* b, int32_t n);

// ---------------------------------------------------------------------
// Word services. Lists come back as a LocWordList that LOC_wordOutFree
// gives up; a list is NULL whenever the service is not available.

int32_t     LOC_soundex(Locale* loc, const char* word);
// The code as text, in a buffer rewritten by the next call.
const char* LOC_soundexStr(Locale* loc, int32_t code);

// The stem of src, upper-cased into dst (n bytes, NUL included): the
// length, or -2 when the locale cannot stem.
int32_t LOC_stemcpy(Locale* loc, char* dst, const char* src, int32_t n);
// The same under the locale in force; without one the word is copied.
int32_t LOC_stemcpyCurrent(GSV* gsv, char* dst, const char* src, int32_t n);

int16_t LOC_synonym(Locale* loc, const char* word, LocWordList** list);
int16_t LOC_typo(Locale* loc, const char* word, LocWordList** list);
int16_t LOC_norm(Locale* loc, const char* word, char* out, int32_t n);
int16_t LOC_transAvail(Locale* loc, LocWordList** list);
int16_t LOC_translate(Locale* loc, const char* word, const char* target, LocWordList** list);
int16_t LOC_transliterate(Locale* loc, const char* word, const char* target,
                          LocWordList** list);

// Under the locale in force, with the word lower-cased; without an entry
// the list is NULL and the status 0.
int16_t LOC_stem(GSV* gsv, const char* word, LocWordList** list);
int16_t LOC_root(GSV* gsv, const char* word, LocWordList** list);
int16_t LOC_inflect(GSV* gsv, const char* word, LocWordList** list);
int16_t LOC_derive(GSV* gsv, const char* word, LocWordList** list);
int16_t LOC_wordOutFree(GSV* gsv, LocWordList* list);

// ---------------------------------------------------------------------
// Dates, numbers and money.

// Dates under the context's own locale (seconds since 1904).
int16_t LOC_dateInput(GSV* gsv, const char* text, uint32_t* date);
int16_t LOC_dateOutput(GSV* gsv, uint32_t date, char* buf, int32_t n);

// The text read by the locale's input format into target (size bytes:
// a format from locale data never writes beyond them): 0, or -2.
int16_t LOC_numericInput(Locale* loc, const char* text, void* target, int32_t size);
int16_t LOC_monetaryInput(Locale* loc, const char* text, void* target, int32_t size);
// The value written by the locale's output format into buf (n bytes): 0,
// or -2 when nothing was written.
int16_t LOC_numericOutput(Locale* loc, int32_t value, char* buf, int32_t n);
int16_t LOC_monetaryOutput(Locale* loc, int32_t value, char* buf, int32_t n);

// ---------------------------------------------------------------------
// Sort keys and the charset guess, under the locale in force.

// The sort weights of the text's characters, at most n of them, and a 0
// after them when there is room: 0, or -2 for a NULL array or a set of
// 16-bit or 32-bit characters.
int16_t LOC_sortKey(GSV* gsv, const char* text, uint16_t* weights, int32_t n);
int16_t LOC_sortKeyFolded(GSV* gsv, const char* text, uint16_t* weights, int32_t n);

// 0 decided (the name set, or left NULL when answered anyway), 1
// undecided, negative on failure.
int16_t LOC_guessCharset(GSV* gsv, const char* text, int16_t answerAnyway, const char** name);

// ---------------------------------------------------------------------
// Tokenizers.

// An open tokenizer, on the locale's heap (the context's main heap
// without a locale).
struct LocTokInstance {
    Locale*       loc;
    TokenizerDef* def;
    uintptr_t     driverData;   // the driver's per-instance word
    Lexer*        lexer;        // of a lexer tokenizer
    HEAP*         heap;
};

TS_SIZE(LocTokInstance, 20);

// The first definition serving a use of the mask, else the last default
// one: 0, or -2 with def NULL.
int16_t LOC_tokenizerFind(Locale* loc, uint16_t mask, TokenizerDef** def);
// The definition for a use number (1 view ... 6 dynamichl, any other
// index) in the task's locale, then the context's, else the built-in
// hand-written tokenizer with loc NULL.
int16_t LOC_tokenizerSelect(GSV* gsv, int32_t use, TokenizerDef** def, Locale** loc);
int16_t LOC_tokenizerCap(GSV* gsv, int32_t use, int32_t* cap);

// At open time the request's first word carries the use number.
int16_t LOC_tokOpen(GSV* gsv, LocTokenRequest* request, LocTokInstance** instance);
int16_t LOC_tokInit(GSV* gsv, Locale* loc, LocTokenRequest* request, TokenizerDef* def,
                    LocTokInstance** instance);
int16_t LOC_tokTokenize(GSV* gsv, LocTokInstance* instance, LocTokenRequest* request,
                        LocTokenArray** array);
int16_t LOC_tokTokenFree(GSV* gsv, LocTokInstance* instance, LocTokenArray* array);
int16_t LOC_tokFree(GSV* gsv, LocTokInstance* instance);

// A binding's own entries; 0 when there is no locale or no entry.
int16_t LOC_callInit(Locale* loc, LocaleBinding* binding);
int16_t LOC_callDestroy(Locale* loc, LocaleBinding* binding);

// The built-in code page 850 tables (generated by tools/gen/gen_cs_tables.py).
extern const uint8_t LOC_cp850Class[256];
extern const uint8_t LOC_cp850Upper[256];
extern const uint8_t LOC_cp850Lower[256];
extern const uint8_t LOC_cp850Sort[256];
