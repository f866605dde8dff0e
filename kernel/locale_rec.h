// Locale: a named language definition of a context: its character set,
// class, case and sort tables and maps, stem table, tokenizers, formats,
// and the slots that bound "Locale" drivers fill. Separately built
// modules read a host's Locale, so offsets are fixed. The kernel's locale
// operations work on it; definition files and the locale objects are
// language/locdef.* and language/locobj.*.
#pragma once

#include "kernel/base.h"
#include "kernel/entryslot.h"

struct CharSet;
struct Driver;
struct HEAP;
struct Lexer;
struct LocaleBinding;
struct LocaleId;
struct MapTable;
struct StemTable;
struct TokenizerDef;

extern "C" {

enum : int32_t {
    LOC_FLAG_NOAUTOCASE   = 0x01,
    LOC_FLAG_QUERYTOK     = 0x02,
    LOC_FLAG_NOAUTOPHRASE = 0x04,
    LOC_FLAG_BUILTIN      = 0x08,
    LOC_FLAG_NEEDASCIITOK = 0x10,
};

// wordSlot: the first eleven slots, in record order.
enum : int32_t {
    LOC_SLOT_STEMCPY,
    LOC_SLOT_SOUNDEX,
    LOC_SLOT_SOUNDEXSTR,
    LOC_SLOT_SYNONYM,
    LOC_SLOT_TYPO,
    LOC_SLOT_NORM,
    LOC_SLOT_ROOT,
    LOC_SLOT_TRANSAVAIL,
    LOC_SLOT_TRANSLATE,
    LOC_SLOT_WORDOUTFREE,
    LOC_SLOT_TRANSLITERATE,
    LOC_WORD_SLOTS
};

// charSlot: the eighteen slots after the formats.
enum : int32_t {
    LOC_SLOT_CTYPE,
    LOC_SLOT_UPPERCPY,
    LOC_SLOT_LOWERCPY,
    LOC_SLOT_TOUPPER,
    LOC_SLOT_TOLOWER,
    LOC_SLOT_STRCMP,
    LOC_SLOT_STRNCMP,
    LOC_SLOT_STRICMP,
    LOC_SLOT_STRNICMP,
    LOC_SLOT_DATEINPUT,
    LOC_SLOT_DATEOUTPUT,
    LOC_SLOT_NUMERICINPUT,
    LOC_SLOT_NUMERICOUTPUT,
    LOC_SLOT_MONETARYINPUT,
    LOC_SLOT_MONETARYOUTPUT,
    LOC_SLOT_SORTVALUE,
    LOC_SLOT_ORDINALCHAR,
    LOC_SLOT_CHARSETAUTOREC,
    LOC_CHAR_SLOTS
};

// stemSlot: the last three.
enum : int32_t {
    LOC_SLOT_STEM,
    LOC_SLOT_INFLECT,
    LOC_SLOT_DERIVE,
    LOC_STEM_SLOTS
};

// Index of the 256-byte tables, the character maps and the format texts.
enum : int32_t {
    LOC_TAB_CLASS,
    LOC_TAB_UPPER,
    LOC_TAB_LOWER,
    LOC_TAB_SORT,
    LOC_TABS
};

enum : int32_t {
    LOC_FMT_DATEINPUT,
    LOC_FMT_DATEOUTPUT,
    LOC_FMT_NUMERICINPUT,
    LOC_FMT_NUMERICOUTPUT,
    LOC_FMT_MONETARYINPUT,
    LOC_FMT_MONETARYOUTPUT,
    LOC_FMTS
};

struct Locale {
    char*          name;
    LocaleId*      id;
    char*          directory;     // operating system's form, or NULL
    char*          foundDir;      // library's form ending with '/', or NULL
    Locale*        templ;         // made from, or NULL
    HEAP*          heap;          // "Locale": the record and all it owns
    int32_t        derived;       // registered locales made from it
    GSV*           gsv;
    uintptr_t      reserved1;
    LocaleBinding* bindings;      // newest first
    int32_t        flags;         // LOC_FLAG_*
    CharSet*       charSet;       // holds one count on its derived count
    TokenizerDef*  tokenizers;
    StemTable*     stemTable;
    uintptr_t      reserved2;
    Lexer*         lexer;         // owned
    EntrySlot      wordSlot[LOC_WORD_SLOTS];
    uint8_t*       table[LOC_TABS];   // 256 bytes each, NULL when absent
    MapTable*      map[LOC_TABS];     // NULL when absent
    char*          format[LOC_FMTS];  // NULL when absent
    int32_t        decimal;       // 0 when not set
    uintptr_t      reserved3;
    EntrySlot      charSlot[LOC_CHAR_SLOTS];
    char*          platformDir;   // "_nti40" under the install directory
    char*          platformBin;
    uintptr_t      osWord;        // the context's file-system word
    uintptr_t      spare;         // 0
    EntrySlot      stemSlot[LOC_STEM_SLOTS];
};

}  // extern "C"

// ---------------------------------------------------------------------
// The records that tie a locale to drivers and tokenizers.
// provisional: the locale-object service completes them; fields in their
// final order.

extern "C" {

// One "driver" line of a locale definition.
struct LocaleBinding {
    LocaleBinding* next;
    char*          spec;          // copy of the driver spec
    EntrySlot      init;          // "LocaleInit"
    EntrySlot      destroy;       // "LocaleDestroy"
    const char*    name;          // the driver's "Name"
    const char*    notice;        // the driver's "Copyright"
    int32_t        majorVersion;
    int32_t        minorVersion;
    Driver*        driver;
    void*          instance;      // written by "LocaleInit"; every entry gets it
    char*          label;         // second value of the "driver" line, or NULL
    int32_t        apiVersion;    // 16 when the driver gives none
};

// Tokenizer kinds and the use-mask bit of the default tokenizer.
enum : uint16_t {
    LOC_TOK_DRIVER  = 1,
    LOC_TOK_HWLEX   = 2,
    LOC_TOK_LEX     = 4,
    LOC_TOK_DEFAULT = 0x80,
};

// The four entries of a DRIVER tokenizer.
enum : int32_t {
    LOC_TOK_INIT,
    LOC_TOK_TOKENIZE,
    LOC_TOK_TOKENFREE,
    LOC_TOK_FREE,
    LOC_TOK_SLOTS
};

// One tokenizer of a locale.
struct TokenizerDef {
    TokenizerDef* next;
    uint16_t      useMask;        // the uses it serves
    uint16_t      kind;           // LOC_TOK_DRIVER, _HWLEX or _LEX
    int32_t       capability;     // the driver's "TokenizeCap", or 32
    EntrySlot     slot[LOC_TOK_SLOTS];  // DRIVER kind only
    Lexer*        lexer;          // compiled rules, LEX kind only
};

}  // extern "C"

TS_OFFSET(Locale, name, 0);
TS_OFFSET(Locale, id, 4);
TS_OFFSET(Locale, directory, 8);
TS_OFFSET(Locale, foundDir, 12);
TS_OFFSET(Locale, templ, 16);
TS_OFFSET(Locale, heap, 20);
TS_OFFSET(Locale, derived, 24);
TS_OFFSET(Locale, gsv, 28);
TS_OFFSET(Locale, reserved1, 32);
TS_OFFSET(Locale, bindings, 36);
TS_OFFSET(Locale, flags, 40);
TS_OFFSET(Locale, charSet, 44);
TS_OFFSET(Locale, tokenizers, 48);
TS_OFFSET(Locale, stemTable, 52);
TS_OFFSET(Locale, reserved2, 56);
TS_OFFSET(Locale, lexer, 60);
TS_OFFSET(Locale, wordSlot, 64);
TS_OFFSET(Locale, wordSlot[LOC_SLOT_TRANSLITERATE], 224);
TS_OFFSET(Locale, table, 240);
TS_OFFSET(Locale, map, 256);
TS_OFFSET(Locale, format, 272);
TS_OFFSET(Locale, format[LOC_FMT_MONETARYOUTPUT], 292);
TS_OFFSET(Locale, decimal, 296);
TS_OFFSET(Locale, reserved3, 300);
TS_OFFSET(Locale, charSlot, 304);
TS_OFFSET(Locale, charSlot[LOC_SLOT_CHARSETAUTOREC], 576);
TS_OFFSET(Locale, platformDir, 592);
TS_OFFSET(Locale, platformBin, 596);
TS_OFFSET(Locale, osWord, 600);
TS_OFFSET(Locale, spare, 604);
TS_OFFSET(Locale, stemSlot, 608);
TS_OFFSET(Locale, stemSlot[LOC_SLOT_INFLECT], 624);
TS_OFFSET(Locale, stemSlot[LOC_SLOT_DERIVE], 640);
TS_SIZE(Locale, 656);

// The set operations, for the many users of a Locale that reach its set.
#include "kernel/charset.h"
