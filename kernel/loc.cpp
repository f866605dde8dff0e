// Locale-level character operations.
//
// Each character operation looks, in order, at the locale's 256-byte
// table, its character map, its driver entry (through the call gate, with
// the locale as first argument) and the built-in code page 850 tables;
// the first that exists answers, and an entry's failure is not followed
// by the built-in table. The compares need both the sort and the
// upper-case table (or map) before they use either. Word services, formats
// and tokenizers have no table: a locale's format or entry answers, else
// a built-in routine or -2.
#include "kernel/loc.h"

#include "kernel/charset_rec.h"
#include "kernel/cs_builtin.h"
#include "kernel/cursor.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc_builtin.h"
#include "kernel/locale_rec.h"
#include "kernel/printf.h"
#include "kernel/scanf.h"
#include "kernel/soundex.h"
#include "kernel/task.h"
#include "language/date.h"
#include "language/lex.h"
#include "language/locdef.h"

namespace {

// LOC_tokenizerCap reports this when neither locale offers a tokenizer and the built-in definition
// is chosen.
const int32_t kDefaultCapability = 32;
// Bytes in the soundex text buffer, its NUL included, so at most seven characters of a code's text
// reach the caller.
const int32_t kSoundexText = 8;

// The tokenizer a context falls back on: the hand-written lexer for
// every use, without entries.
TokenizerDef g_builtinTokenizer = {
    nullptr, 0xFFFF, LOC_TOK_HWLEX, kDefaultCapability, {}, nullptr,
};

}  // namespace


// Gate arguments travel as pointer-sized words. The address of an out-parameter is passed this way
// too, so what it points to has to stay alive for the whole call.
#define LOC_WORD(p) ((uintptr_t)(p))


// Folds "no slot" and "slot without an entry" into one null result, so callers make a single test
// and then call through the pointer they tested.
static inline const EntrySlot* locFilled(const EntrySlot* s)
{
    return s->entry != nullptr ? s : nullptr;
}


// A null locale simply has no slots. The index is not range-checked; it must be one of the
// charSlot numbers.
static inline const EntrySlot* locSlot(const Locale* loc, int32_t which)
{
    return loc != nullptr ? locFilled(&loc->charSlot[which]) : nullptr;
}


// The word services live in a separate array, so their slot numbers are valid here only and must
// not be given to locSlot.
static inline const EntrySlot* locWordSlot(const Locale* loc, int32_t which)
{
    return loc != nullptr ? locFilled(&loc->wordSlot[which]) : nullptr;
}


// The locale goes in ahead of a2, and the size counts it: DRVR_ARGS_3 means the locale, a2 and a3,
// with a4 unused. The locale must not be null, because the gate's context is read from it.
static inline int16_t locCall(Locale* loc, const EntrySlot* s, int16_t size,
                              uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    return DRVR_callSlot(loc->gsv, s, size, loc, a2, a3, a4);
}


// ---------------------------------------------------------------------
// Classes, case and sort weights of one character.

int16_t LOC_ctype(Locale* loc, uint32_t code)
{
    if (loc != nullptr) {
        // A table is indexed by the low byte alone, so code 0x141 is answered from entry 0x41.
        // Codes above 255 are told apart only by a map or an entry.
        if (loc->table[LOC_TAB_CLASS] != nullptr)
            return loc->table[LOC_TAB_CLASS][code & 0xFF];
        if (loc->map[LOC_TAB_CLASS] != nullptr)
            return (int16_t)LOC_biMapChar(loc, code, loc->map[LOC_TAB_CLASS]);
        // The entry's return value is itself the class; there is no out-parameter and so no
        // separate status to test.
        if (const EntrySlot* s = locSlot(loc, LOC_SLOT_CTYPE))
            return locCall(loc, s, DRVR_ARGS_2, (uintptr_t)code, 0, 0);
    }
    return LOC_cp850Class[code & 0xFF];
}


// An entry that fails leaves the code as it is.
static uint32_t locCaseChar(Locale* loc, int32_t tab, int32_t slot, const uint8_t* builtin,
                            uint32_t code)
{
    if (loc != nullptr) {
        if (loc->table[tab] != nullptr)
            return loc->table[tab][code & 0xFF];
        if (loc->map[tab] != nullptr)
            return LOC_biMapChar(loc, code, loc->map[tab]);
        if (const EntrySlot* s = locSlot(loc, slot)) {
            // Preset to the input, so an entry that reports TS_OK without writing a result leaves
            // the character unchanged.
            uint32_t out = code;
            // Any status but TS_OK, a positive one included, discards whatever the entry may have
            // written.
            if (locCall(loc, s, DRVR_ARGS_3, (uintptr_t)code, LOC_WORD(&out), 0) != TS_OK)
                return code;
            return out;
        }
    }
    return builtin[code & 0xFF];
}


uint32_t LOC_toupper(Locale* loc, uint32_t code)
{
    return locCaseChar(loc, LOC_TAB_UPPER, LOC_SLOT_TOUPPER, LOC_cp850Upper, code);
}


uint32_t LOC_tolower(Locale* loc, uint32_t code)
{
    return locCaseChar(loc, LOC_TAB_LOWER, LOC_SLOT_TOLOWER, LOC_cp850Lower, code);
}


// A byte table gives weights of 0 to 255, while a map or an entry can use all 16 bits. Weights
// from different sources are therefore not comparable, and one comparison has to stay with one
// locale.
uint16_t LOC_sortValue(Locale* loc, uint32_t code)
{
    if (loc != nullptr) {
        if (loc->table[LOC_TAB_SORT] != nullptr)
            return loc->table[LOC_TAB_SORT][code & 0xFF];
        if (loc->map[LOC_TAB_SORT] != nullptr)
            return (uint16_t)LOC_biMapChar(loc, code, loc->map[LOC_TAB_SORT]);
        if (const EntrySlot* s = locSlot(loc, LOC_SLOT_SORTVALUE))
            return (uint16_t)locCall(loc, s, DRVR_ARGS_2, (uintptr_t)code, 0, 0);
    }
    return LOC_cp850Sort[code & 0xFF];
}


// The first byte whose weight in the table is the one asked for, else 0.
static uint32_t locFirstWithWeight(const uint8_t* sort, uint16_t weight)
{
    // Scans upwards, so the lowest byte wins when several characters share a weight. A weight
    // above 255 matches no entry and gives 0, which is also the answer when byte 0 itself has the
    // weight.
    for (uint32_t c = 0; c < 256; c++)
        if (sort[c] == weight)
            return c;
    return 0;
}


// Inverse of LOC_sortValue, trying the sources in the same order so that a weight is looked up
// where it was produced. The round trip is not exact: when two characters share a weight in a byte
// table, the lower one comes back for both.
int16_t LOC_ordinalChar(Locale* loc, uint16_t weight, uint32_t* code)
{
    *code = 0;
    // Unlike LOC_sortValue, this does not turn to the built-in table for a null locale.
    if (loc == nullptr)
        return TS_FAIL;
    if (loc->table[LOC_TAB_SORT] != nullptr) {
        *code = locFirstWithWeight(loc->table[LOC_TAB_SORT], weight);
        // The status is TS_OK even when no byte has the weight; the caller can tell only by the
        // code being 0.
        return TS_OK;
    }
    if (loc->map[LOC_TAB_SORT] != nullptr) {
        *code = LOC_biUnmapChar(loc, weight, loc->map[LOC_TAB_SORT]);
        return TS_OK;
    }
    // The code was zeroed at the start, so it stays 0 if the entry fails before writing one.
    if (const EntrySlot* s = locSlot(loc, LOC_SLOT_ORDINALCHAR))
        return locCall(loc, s, DRVR_ARGS_3, (uintptr_t)weight, LOC_WORD(code), 0);
    *code = locFirstWithWeight(LOC_cp850Sort, weight);
    return TS_OK;
}


// ---------------------------------------------------------------------
// Case-mapped copies.

static int32_t locCaseCopy(Locale* loc, int32_t tab, int32_t slot, const uint8_t* builtin,
                           char* dst, const char* src, int32_t n)
{
    // Tested before the dispatch, so neither a built-in routine nor a driver is ever handed a size
    // below 1.
    if (n < 1)
        return 0;
    if (loc != nullptr) {
        if (loc->table[tab] != nullptr)
            return LOC_biMapString(loc, dst, src, n, loc->table[tab]);
        if (loc->map[tab] != nullptr)
            return LOC_biMapStringMB(loc, dst, src, n, loc->map[tab]);
        // The gate's 16-bit result is widened and returned as it is; it is not checked against n.
        if (const EntrySlot* s = locSlot(loc, slot))
            return locCall(loc, s, DRVR_ARGS_4, LOC_WORD(dst), LOC_WORD(src), (uintptr_t)n);
    }
    return LOC_biMapString(loc, dst, src, n, builtin);
}


int32_t LOC_uppercpy(Locale* loc, char* dst, const char* src, int32_t n)
{
    return locCaseCopy(loc, LOC_TAB_UPPER, LOC_SLOT_UPPERCPY, LOC_cp850Upper, dst, src, n);
}


int32_t LOC_lowercpy(Locale* loc, char* dst, const char* src, int32_t n)
{
    return locCaseCopy(loc, LOC_TAB_LOWER, LOC_SLOT_LOWERCPY, LOC_cp850Lower, dst, src, n);
}


// ---------------------------------------------------------------------
// Collating compares. One dispatch serves the four: each names its slot,
// whether n bounds it, and its built-in routines; each compare tests
// exactly the slot it calls.

struct LocCompare {
    // Index into the locale's charSlot array.
    int32_t slot;
    bool    bounded;   // the entry takes n as a fourth argument
    // Compares through two byte tables, the sort weights first and the upper-casing second. The
    // unbounded forms ignore the count.
    int16_t (*bytes)(Locale*, const char*, const char*, int32_t, const uint8_t*, const uint8_t*);
    // The same compare through character maps, for a locale whose weights and case are held that
    // way.
    int16_t (*maps)(Locale*, const char*, const char*, int32_t, MapTable*, MapTable*);
};


// The unbounded routines in the shape of the bounded ones.
static int16_t locBytesCmp(Locale* loc, const char* a, const char* b, int32_t,
                           const uint8_t* sort, const uint8_t* upper)
{
    return LOC_biStrcmp(loc, a, b, sort, upper);
}


static int16_t locBytesIcmp(Locale* loc, const char* a, const char* b, int32_t,
                            const uint8_t* sort, const uint8_t* upper)
{
    return LOC_biStricmp(loc, a, b, sort, upper);
}


static int16_t locMapsCmp(Locale* loc, const char* a, const char* b, int32_t, MapTable* sort,
                          MapTable* upper)
{
    return LOC_biStrcmpMB(loc, a, b, sort, upper);
}


static int16_t locMapsIcmp(Locale* loc, const char* a, const char* b, int32_t, MapTable* sort,
                           MapTable* upper)
{
    return LOC_biStricmpMB(loc, a, b, sort, upper);
}


// The unbounded rows go through the adapters above, which drop the count. That is why LOC_strcmp
// and LOC_stricmp can pass 0 for it: the 0 is a placeholder, not a length.
const LocCompare kStrcmp   = {LOC_SLOT_STRCMP, false, locBytesCmp, locMapsCmp};
// The bounded built-in routines already have the shape of the struct's pointers, so they are named
// directly.
const LocCompare kStrncmp  = {LOC_SLOT_STRNCMP, true, LOC_biStrncmp, LOC_biStrncmpMB};
const LocCompare kStricmp  = {LOC_SLOT_STRICMP, false, locBytesIcmp, locMapsIcmp};
const LocCompare kStrnicmp = {LOC_SLOT_STRNICMP, true, LOC_biStrnicmp, LOC_biStrnicmpMB};


static int16_t locCollate(Locale* loc, const LocCompare& how, const char* a, const char* b,
                          int32_t n)
{
    if (loc != nullptr) {
        uint8_t* const* t = loc->table;
        // Tables and maps are not mixed. A locale with a sort table but only an upper-case map
        // fails this test and the next one, and goes on to its entry or the built-in tables,
        // although LOC_sortValue would still use its sort table.
        if (t[LOC_TAB_SORT] != nullptr && t[LOC_TAB_UPPER] != nullptr)
            return how.bytes(loc, a, b, n, t[LOC_TAB_SORT], t[LOC_TAB_UPPER]);
        MapTable* const* m = loc->map;
        if (m[LOC_TAB_SORT] != nullptr && m[LOC_TAB_UPPER] != nullptr)
            return how.maps(loc, a, b, n, m[LOC_TAB_SORT], m[LOC_TAB_UPPER]);
        // The size and the last word change together: a bounded compare sends the locale, a, b and
        // n as four arguments, an unbounded one sends three and leaves the last word unused.
        if (const EntrySlot* s = locSlot(loc, how.slot))
            return locCall(loc, s, how.bounded ? DRVR_ARGS_4 : DRVR_ARGS_3, LOC_WORD(a),
                           LOC_WORD(b), how.bounded ? (uintptr_t)n : 0);
    }
    // Also reached with a null locale, which is passed on as it is; the two built-in tables supply
    // all the weights and case here.
    return how.bytes(loc, a, b, n, LOC_cp850Sort, LOC_cp850Upper);
}


int16_t LOC_strcmp(Locale* loc, const char* a, const char* b)
{
    return locCollate(loc, kStrcmp, a, b, 0);
}


int16_t LOC_strncmp(Locale* loc, const char* a, const char* b, int32_t n)
{
    return locCollate(loc, kStrncmp, a, b, n);
}


int16_t LOC_stricmp(Locale* loc, const char* a, const char* b)
{
    return locCollate(loc, kStricmp, a, b, 0);
}


int16_t LOC_strnicmp(Locale* loc, const char* a, const char* b, int32_t n)
{
    return locCollate(loc, kStrnicmp, a, b, n);
}


// ---------------------------------------------------------------------
// Soundex and stemming.

int32_t LOC_soundex(Locale* loc, const char* word)
{
    if (loc == nullptr)
        return 0;
    if (const EntrySlot* s = locWordSlot(loc, LOC_SLOT_SOUNDEX)) {
        // The entry's status is dropped, so this preset is what the caller gets when the entry
        // fails without writing: 0, the same as without a locale.
        int32_t code = 0;
        locCall(loc, s, DRVR_ARGS_3, LOC_WORD(word), LOC_WORD(&code), 0);
        return code;
    }
    // A locale without an entry of its own still gets an answer, from the English rules.
    return LOC_soundexEnglish(loc, word);
}


// The language registry's text buffer.
// provisional: the registry record comes with the locale objects; one
// buffer for the process until then.
static char* locSoundexBuffer(GSV* gsv)
{
    (void)gsv;
    static char buffer[kSoundexText];
    return buffer;
}


const char* LOC_soundexStr(Locale* loc, int32_t code)
{
    if (loc == nullptr)
        return "";
    if (const EntrySlot* s = locWordSlot(loc, LOC_SLOT_SOUNDEXSTR)) {
        char* text = locSoundexBuffer(loc->gsv);
        // Cleared because the entry's status is ignored: if it writes nothing, the caller sees an
        // empty text and not the one left by the previous call.
        text[0] = '\0';
        locCall(loc, s, DRVR_ARGS_3, (uintptr_t)code, LOC_WORD(text), 0);
        // The entry is told no size, so the text is ended here: had all eight bytes been filled,
        // the eighth would become the NUL and seven characters remain.
        text[kSoundexText - 1] = '\0';
        return text;
    }
    return LOC_soundexText(loc, code);
}


// The entry stems a lower-cased copy into a work buffer of its own; the
// stem is upper-cased into dst.
static int32_t locStemByEntry(Locale* loc, const EntrySlot* s, char* dst, const char* src,
                              int32_t n)
{
    // Both work buffers hold 256 bytes and a NUL, so a longer word is cut before it is stemmed.
    char in[LOC_WORD_BUFFER];
    char out[LOC_WORD_BUFFER];
    LOC_lowercpy(loc, in, src, LOC_WORD_BUFFER);
    // The entry's output is copied out whatever its status, so it has to start as a valid string.
    out[0] = '\0';
    int16_t status = locCall(loc, s, DRVR_ARGS_4, LOC_WORD(out), LOC_WORD(in),
                             (uintptr_t)LOC_WORD_BUFFER);
    out[LOC_WORD_BUFFER - 1] = '\0';
    // Done even when the entry failed, so dst may change on failure too. Here n is the caller's
    // size, not the work buffer's; below 1 it leaves dst untouched.
    LOC_uppercpy(loc, dst, out, n);
    // The entry's own result is passed on, not the length that LOC_uppercpy found.
    return status;
}


int32_t LOC_stemcpy(Locale* loc, char* dst, const char* src, int32_t n)
{
    if (loc == nullptr)
        return TS_FAIL;
    // The stem table takes precedence: a locale with both a table and an entry never has its
    // stemming entry called.
    if (loc->stemTable != nullptr)
        return LOC_stemByTable(loc, dst, src, n);
    if (const EntrySlot* s = locWordSlot(loc, LOC_SLOT_STEMCPY))
        return locStemByEntry(loc, s, dst, src, n);
    return TS_FAIL;
}


int32_t LOC_stemcpyCurrent(GSV* gsv, char* dst, const char* src, int32_t n)
{
    // The plain copy below serves only when no locale is in force. A locale that is in force but
    // cannot stem returns TS_FAIL, and the word is not copied.
    if (Locale* loc = LOC_current(gsv))
        return LOC_stemcpy(loc, dst, src, n);
    if (n < 1)
        return 0;
    int32_t i = 0;
    // One byte is kept for the NUL: with n at 4, "table" becomes "tab" and 3 is returned. Case is
    // left as it is, unlike the stems, which come out upper-cased.
    for (; i < n - 1 && src[i] != '\0'; i++)
        dst[i] = src[i];
    dst[i] = '\0';
    return i;
}


// ---------------------------------------------------------------------
// Word lists.

static int16_t locWordList(Locale* loc, int32_t which, int16_t size, uintptr_t a2,
                           uintptr_t a3, LocWordList** list)
{
    *list = nullptr;
    const EntrySlot* s = locWordSlot(loc, which);
    // A missing service is a failure here, while locWordForms reports TS_OK for one. In both cases
    // the list has already been set to NULL.
    if (s == nullptr)
        return TS_FAIL;
    // the list comes last, after the entry's own arguments
    uintptr_t out = LOC_WORD(list);
    // The size counts the locale, so the list's place moves with it: second for DRVR_ARGS_2, third
    // after a2 for DRVR_ARGS_3, and fourth after a2 and a3 otherwise.
    if (size == DRVR_ARGS_2)
        return locCall(loc, s, size, out, 0, 0);
    if (size == DRVR_ARGS_3)
        return locCall(loc, s, size, a2, out, 0);
    return locCall(loc, s, size, a2, a3, out);
}


int16_t LOC_synonym(Locale* loc, const char* word, LocWordList** list)
{
    return locWordList(loc, LOC_SLOT_SYNONYM, DRVR_ARGS_3, LOC_WORD(word), 0, list);
}


int16_t LOC_typo(Locale* loc, const char* word, LocWordList** list)
{
    return locWordList(loc, LOC_SLOT_TYPO, DRVR_ARGS_3, LOC_WORD(word), 0, list);
}


// Takes no word, so the list is the entry's one argument after the locale.
int16_t LOC_transAvail(Locale* loc, LocWordList** list)
{
    return locWordList(loc, LOC_SLOT_TRANSAVAIL, DRVR_ARGS_2, 0, 0, list);
}


int16_t LOC_translate(Locale* loc, const char* word, const char* target, LocWordList** list)
{
    return locWordList(loc, LOC_SLOT_TRANSLATE, DRVR_ARGS_4, LOC_WORD(word), LOC_WORD(target),
                       list);
}


int16_t LOC_transliterate(Locale* loc, const char* word, const char* target,
                          LocWordList** list)
{
    return locWordList(loc, LOC_SLOT_TRANSLITERATE, DRVR_ARGS_4, LOC_WORD(word),
                       LOC_WORD(target), list);
}


int16_t LOC_norm(Locale* loc, const char* word, char* out, int32_t n)
{
    const EntrySlot* s = locWordSlot(loc, LOC_SLOT_NORM);
    // Nothing is written to out in this case, so a caller must not read it after TS_FAIL unless it
    // filled it beforehand.
    if (s == nullptr)
        return TS_FAIL;
    return locCall(loc, s, DRVR_ARGS_4, LOC_WORD(word), LOC_WORD(out), (uintptr_t)n);
}


// Stem, Root, Inflect and Derive: the locale in force, the word
// lower-cased, the context given to the gate.
static int16_t locWordForms(GSV* gsv, EntrySlot* (*slotOf)(Locale*), const char* word,
                            LocWordList** list)
{
    *list = nullptr;
    Locale* loc = LOC_current(gsv);
    if (loc == nullptr)
        return TS_FAIL;
    // The slot is found by a function and not by a number, because the four services are spread
    // over two arrays of the locale, stemSlot and wordSlot.
    const EntrySlot* s = locFilled(slotOf(loc));
    // No entry counts as "no forms known", not as an error. Callers have to test the list as well
    // as the status.
    if (s == nullptr)
        return TS_OK;
    // This copy lives on the stack, so an entry must not keep a pointer to it, or put one in the
    // list, beyond the call.
    char lower[LOC_WORD_BUFFER];
    LOC_lowercpy(loc, lower, word, LOC_WORD_BUFFER);
    // Calls the gate directly because locCall would use the context stored in the locale; here the
    // caller's context has to be the one that goes through.
    return DRVR_callSlot(gsv, s, DRVR_ARGS_3, loc, LOC_WORD(lower), LOC_WORD(list), 0);
}


int16_t LOC_stem(GSV* gsv, const char* word, LocWordList** list)
{
    return locWordForms(gsv, [](Locale* l) { return &l->stemSlot[LOC_SLOT_STEM]; }, word, list);
}


int16_t LOC_root(GSV* gsv, const char* word, LocWordList** list)
{
    // Root is the one of the four whose slot is in wordSlot; the other three are in stemSlot.
    return locWordForms(gsv, [](Locale* l) { return &l->wordSlot[LOC_SLOT_ROOT]; }, word, list);
}


int16_t LOC_inflect(GSV* gsv, const char* word, LocWordList** list)
{
    return locWordForms(gsv, [](Locale* l) { return &l->stemSlot[LOC_SLOT_INFLECT]; }, word,
                        list);
}


int16_t LOC_derive(GSV* gsv, const char* word, LocWordList** list)
{
    return locWordForms(gsv, [](Locale* l) { return &l->stemSlot[LOC_SLOT_DERIVE]; }, word,
                        list);
}


int16_t LOC_wordOutFree(GSV* gsv, LocWordList* list)
{
    // The releasing routine is chosen by the locale in force now, not by the one that made the
    // list. Keep the same locale in force from getting a list to freeing it, or a driver's list
    // may go to a routine that did not allocate it.
    Locale* loc = LOC_current(gsv);
    if (const EntrySlot* s = locWordSlot(loc, LOC_SLOT_WORDOUTFREE))
        return locCall(loc, s, DRVR_ARGS_2, LOC_WORD(list), 0, 0);
    return LOC_biStringArrayFree(gsv, list);
}


// ---------------------------------------------------------------------
// Dates, numbers and money. A locale's format comes before its entry.

int16_t LOC_dateInput(GSV* gsv, const char* text, uint32_t* date)
{
    Locale* loc = gsv != nullptr ? gsv->locale : nullptr;
    const EntrySlot* s = locSlot(loc, LOC_SLOT_DATEINPUT);
    // The order of the tests matters: a filled slot proves that the locale is not null, so its
    // format may be read only after the slot test. A locale with a format goes to DATE_import even
    // when it has an entry as well.
    if (s == nullptr || loc->format[LOC_FMT_DATEINPUT] != nullptr)
        return DATE_import(gsv, text, date);
    return locCall(loc, s, DRVR_ARGS_3, LOC_WORD(text), LOC_WORD(date), 0);
}


int16_t LOC_dateOutput(GSV* gsv, uint32_t date, char* buf, int32_t n)
{
    Locale* loc = gsv != nullptr ? gsv->locale : nullptr;
    // Stays null without a locale or without a format, and DATE_export is then called with that
    // null format. An entry is used only when there is no format.
    const char* format = loc != nullptr ? loc->format[LOC_FMT_DATEOUTPUT] : nullptr;
    const EntrySlot* s = locSlot(loc, LOC_SLOT_DATEOUTPUT);
    if (s == nullptr || format != nullptr)
        return DATE_export(gsv, format, date, buf, n);
    return locCall(loc, s, DRVR_ARGS_4, (uintptr_t)date, LOC_WORD(buf), (uintptr_t)n);
}


// The format is locale data: the scan is told the one target and its
// size, so a format naming more targets, or a bigger one, is refused.
static int16_t locInput(Locale* loc, int32_t fmt, int32_t slot, const char* text, void* target,
                        int32_t size)
{
    if (loc == nullptr)
        return TS_FAIL;
    if (const char* format = loc->format[fmt]) {
        // Describes the single place the scan may write to: its address and its size in bytes.
        const ScanTarget one = {target, size};
        // The scan's result is reduced to two outcomes: TS_FAIL stays a failure and any other
        // value becomes TS_OK, so a caller never sees a count.
        return STR_sscanfTargets(loc->gsv, text, format, &one, 1) == TS_FAIL ? TS_FAIL : TS_OK;
    }
    if (const EntrySlot* s = locSlot(loc, slot))
        return locCall(loc, s, DRVR_ARGS_3, LOC_WORD(text), LOC_WORD(target), 0);
    return TS_FAIL;
}


static int16_t locOutput(Locale* loc, int32_t fmt, int32_t slot, int32_t value, char* buf,
                         int32_t n)
{
    if (loc == nullptr)
        return TS_FAIL;
    // The value is the only argument, so the locale's format has to consume one 32-bit integer and
    // nothing more. A result of 0 counts as failure, just like a negative one.
    if (const char* format = loc->format[fmt])
        return STR_snprintf(loc->gsv, buf, n, format, value) > 0 ? TS_OK : TS_FAIL;
    if (const EntrySlot* s = locSlot(loc, slot))
        return locCall(loc, s, DRVR_ARGS_4, (uintptr_t)value, LOC_WORD(buf), (uintptr_t)n);
    return TS_FAIL;
}


int16_t LOC_numericInput(Locale* loc, const char* text, void* target, int32_t size)
{
    return locInput(loc, LOC_FMT_NUMERICINPUT, LOC_SLOT_NUMERICINPUT, text, target, size);
}


int16_t LOC_monetaryInput(Locale* loc, const char* text, void* target, int32_t size)
{
    return locInput(loc, LOC_FMT_MONETARYINPUT, LOC_SLOT_MONETARYINPUT, text, target, size);
}


int16_t LOC_numericOutput(Locale* loc, int32_t value, char* buf, int32_t n)
{
    return locOutput(loc, LOC_FMT_NUMERICOUTPUT, LOC_SLOT_NUMERICOUTPUT, value, buf, n);
}


int16_t LOC_monetaryOutput(Locale* loc, int32_t value, char* buf, int32_t n)
{
    return locOutput(loc, LOC_FMT_MONETARYOUTPUT, LOC_SLOT_MONETARYOUTPUT, value, buf, n);
}


// ---------------------------------------------------------------------
// Sort keys.

static inline uint16_t locKeyWeight(Locale* loc, uint32_t code, bool folded)
{
    // Folding comes before weighing, so characters with the same upper case get the same weight:
    // where "a" upper-cases to "A", both end up with the weight of "A".
    return LOC_sortValue(loc, folded ? LOC_toupper(loc, code) : code);
}


static int16_t locSortKey(GSV* gsv, const char* text, uint16_t* weights, int32_t n, bool folded)
{
    if (weights == nullptr)
        return TS_FAIL;
    Locale* loc = LOC_current(gsv);
    CharSet* cs = loc != nullptr ? loc->charSet : nullptr;
    // Without a locale or without a character set, the text is read as single bytes, which suits
    // the built-in tables that then supply the weights.
    int32_t type = cs != nullptr ? cs->type : CS_TYPE_SINGLE;
    int32_t i = 0;
    if (type == CS_TYPE_SINGLE1 || type == CS_TYPE_SINGLE) {
        // Read as unsigned bytes, so byte 0xE9 is looked up as code 233 and not as a negative
        // number. With n at 0 or below, no weight is stored.
        for (const uint8_t* p = (const uint8_t*)text; *p != 0 && i < n; p++)
            weights[i++] = locKeyWeight(loc, *p, folded);
    } else if (type == CS_TYPE_MULTI) {
        CharCursor c;
        // Multibyte text has to be decoded, as a character may span several bytes and gets one
        // weight. If the cursor cannot be opened, the array has not been touched.
        if (CS_cursorOpen(gsv, cs, &c, text, 0) != TS_OK)
            return TS_FAIL;
        uint32_t code;
        // The room is tested before the read, so no character is decoded that could not be stored.
        // The loop stops on a zero or a negative step alike, and the weights gathered so far are
        // kept.
        while (i < n && CS_readStep(gsv, &c, &code) > 0)
            weights[i++] = locKeyWeight(loc, code, folded);
    } else {
        return TS_FAIL;
    }
    // With n at 3, a text of two characters gives two weights and a 0, while a text of three fills
    // the array and has no 0. A reader must therefore stop at n as well as at a 0.
    if (i < n)
        weights[i] = 0;
    return TS_OK;
}


int16_t LOC_sortKey(GSV* gsv, const char* text, uint16_t* weights, int32_t n)
{
    return locSortKey(gsv, text, weights, n, false);
}


int16_t LOC_sortKeyFolded(GSV* gsv, const char* text, uint16_t* weights, int32_t n)
{
    return locSortKey(gsv, text, weights, n, true);
}


// ---------------------------------------------------------------------
// Charset guess: the locale's recogniser, its set's, else the byte
// histogram against the built-in profiles.

int16_t LOC_guessCharset(GSV* gsv, const char* text, int16_t answerAnyway, const char** name)
{
    Locale* loc = LOC_current(gsv);
    // The first recogniser found decides alone: whatever it returns, undecided or failed included,
    // goes to the caller without trying the next. The flag is widened as a signed number, so a
    // negative value keeps its sign in the argument word.
    if (const EntrySlot* s = locSlot(loc, LOC_SLOT_CHARSETAUTOREC))
        return locCall(loc, s, DRVR_ARGS_4, LOC_WORD(text), (uintptr_t)(int32_t)answerAnyway,
                       LOC_WORD(name));
    CharSet* cs = loc != nullptr ? loc->charSet : nullptr;
    // A set's recogniser belongs to the set: it gets the set as its first argument in place of the
    // locale, and runs in the set's own context.
    if (cs != nullptr && cs->slot[CS_SLOT_AUTOREC].entry != nullptr)
        return DRVR_callSlot(cs->gsv, &cs->slot[CS_SLOT_AUTOREC], DRVR_ARGS_4, cs, LOC_WORD(text),
                             (uintptr_t)(int32_t)answerAnyway, LOC_WORD(name));
    return CS_guess(gsv, text, answerAnyway, name);
}


// ---------------------------------------------------------------------
// Tokenizers.

int16_t LOC_tokenizerFind(Locale* loc, uint16_t mask, TokenizerDef** def)
{
    *def = nullptr;
    if (loc == nullptr)
        return TS_FAIL;
    TokenizerDef* fallback = nullptr;
    for (TokenizerDef* d = loc->tokenizers; d != nullptr; d = d->next) {
        // List order matters: the first definition that shares a bit with the mask ends the
        // search, even if a default one was passed before it.
        if ((d->useMask & mask) != 0) {
            *def = d;
            return TS_OK;
        }
        // Overwritten by each later default. With the list query, default A, default B, a view
        // mask yields B, while a query mask stops at the first definition.
        if ((d->useMask & LOC_TOK_DEFAULT) != 0)
            fallback = d;
    }
    *def = fallback;
    return fallback != nullptr ? TS_OK : TS_FAIL;
}


// Use numbers 1 to 6, in order; any other number is indexing.
static uint16_t locUseMask(int32_t use)
{
    // The position in this table is the use number less one, so the order is part of the
    // interface. A new use may only be added at the end; the range test below follows the table's
    // size.
    static const uint16_t kMasks[] = {
        LOC_USE_VIEW, LOC_USE_QUERY, LOC_USE_SUMMARIZE, LOC_USE_FTQP, LOC_USE_QBE,
        LOC_USE_DYNAMICHL,
    };
    // Use 2 reads index 1 and gives LOC_USE_QUERY; 0, 7 and negative numbers fall through to
    // indexing.
    if (use >= 1 && use <= (int32_t)(sizeof kMasks / sizeof kMasks[0]))
        return kMasks[use - 1];
    return LOC_USE_INDEX;
}


int16_t LOC_tokenizerSelect(GSV* gsv, int32_t use, TokenizerDef** def, Locale** loc)
{
    uint16_t mask = locUseMask(use);
    // The two locales are read separately and not through LOC_current, because a task locale that
    // has no suitable tokenizer must still leave the context's locale to be tried.
    Locale* task = gsv != nullptr && gsv->taskData != nullptr ? gsv->taskData->locale : nullptr;
    Locale* own = gsv != nullptr ? gsv->locale : nullptr;
    Locale* candidates[] = {task, own};
    for (Locale* c : candidates) {
        // A null candidate fails here and is skipped. A default definition in the task's locale
        // counts as found, so it wins over an exact match in the context's locale.
        if (LOC_tokenizerFind(c, mask, def) == TS_OK) {
            *loc = c;
            return TS_OK;
        }
    }
    *def = &g_builtinTokenizer;
    *loc = nullptr;
    // Selection cannot fail, since the built-in definition is always left. LOC_tokenizerCap and
    // LOC_tokOpen rely on this when they ignore the status and use def at once.
    return TS_OK;
}


int16_t LOC_tokenizerCap(GSV* gsv, int32_t use, int32_t* cap)
{
    TokenizerDef* def;
    Locale* loc;
    LOC_tokenizerSelect(gsv, use, &def, &loc);
    *cap = def->capability;
    return TS_OK;
}


int16_t LOC_tokOpen(GSV* gsv, LocTokenRequest* request, LocTokInstance** instance)
{
    TokenizerDef* def;
    Locale* loc;
    // The text field is converted to a number here and not followed as a pointer.
    LOC_tokenizerSelect(gsv, (int32_t)(uintptr_t)request->text, &def, &loc);
    return LOC_tokInit(gsv, loc, request, def, instance);
}


// The instance data of the binding a tokenizer entry came through.
static uintptr_t locBindingData(const EntrySlot* s)
{
    // A slot that came through no binding passes 0 to its driver, so an entry that needs instance
    // data has to allow for that.
    const LocaleBinding* b = static_cast<const LocaleBinding*>(s->binding);
    return b != nullptr ? LOC_WORD(b->instance) : 0;
}


// Picks the heap once, at opening. LOC_tokInit stores it in the instance, and later allocations
// and releases use the stored one, so they stay on the same heap even if the context's locale
// changes.
static HEAP* locTokHeap(GSV* gsv, Locale* loc)
{
    if (loc != nullptr)
        return loc->heap;
    return gsv != nullptr ? gsv->heap0 : nullptr;
}


// A lexer of its own for the instance: a new hand-written one, or a copy
// of the definition's rules; reset for the first text.
static int16_t locTokLexer(GSV* gsv, TokenizerDef* def, Lexer** lexer)
{
    *lexer = nullptr;
    if (def->kind == LOC_TOK_HWLEX) {
        *lexer = LEX_new(gsv);
        if (*lexer == nullptr)
            return TS_FAIL;
        // If the reset fails, the new lexer stays in the out-parameter, and LOC_tokInit frees it
        // on its failure path.
        return LEX_hwReset(gsv, *lexer);
    }
    // Each instance gets its own copy, so open tokenizers do not disturb each other's scanning
    // state or the definition's lexer.
    if (LEX_copy(gsv, lexer, def->lexer) != TS_OK)
        return TS_FAIL;
    return LEX_reset(gsv, *lexer);
}


int16_t LOC_tokInit(GSV* gsv, Locale* loc, LocTokenRequest* request, TokenizerDef* def,
                    LocTokInstance** instance)
{
    HEAP* heap = locTokHeap(gsv, loc);
    LocTokInstance* t = static_cast<LocTokInstance*>(
        HEAP_alloc(gsv, heap, sizeof(LocTokInstance), HEAP_COLOUR_PLAIN));
    *instance = nullptr;
    if (t == nullptr)
        return TS_FAIL;
    t->loc = loc;
    t->def = def;
    // This and the lexer are cleared before the switch, because the failure path below tests the
    // lexer and a driver without an init entry never sets its word.
    t->driverData = 0;
    t->lexer = nullptr;
    t->heap = heap;
    int16_t status;
    switch (def->kind) {
    case LOC_TOK_DRIVER: {
        const EntrySlot* s = locFilled(&def->slot[LOC_TOK_INIT]);
        status = TS_OK;
        // The init entry is optional: without it the instance opens successfully and its driver
        // word stays 0.
        if (s != nullptr) {
            // During init this field carries the binding's instance data, since there is no
            // per-instance word yet. In LOC_tokTokenize the same field carries that word, and the
            // binding's data moves to bindingData.
            request->driverData = locBindingData(s);
            status = DRVR_callSlot(gsv, s, DRVR_ARGS_3, loc, LOC_WORD(request),
                                   LOC_WORD(&t->driverData), 0);
        }
        break;
    }
    case LOC_TOK_HWLEX:
    case LOC_TOK_LEX:
        status = locTokLexer(gsv, def, &t->lexer);
        break;
    default:
        status = TS_FAIL;
        break;
    }
    // Only a negative status undoes the opening; a positive one from a driver still yields an
    // instance and is passed on to the caller.
    if (status < 0) {
        if (t->lexer != nullptr)
            LEX_free(gsv, t->lexer);
        // The driver's free entry is not called on this path, so an init entry that fails has to
        // release what it had allocated itself.
        HEAP_free(gsv, heap, t);
        return status;
    }
    *instance = t;
    return status;
}


int16_t LOC_tokTokenize(GSV* gsv, LocTokInstance* instance, LocTokenRequest* request,
                        LocTokenArray** array)
{
    // The definition is read again at every call on the instance, so it must outlive the instance
    // and keep its kind.
    TokenizerDef* def = instance->def;
    switch (def->kind) {
    case LOC_TOK_DRIVER: {
        const EntrySlot* s = locFilled(&def->slot[LOC_TOK_TOKENIZE]);
        // Unlike init and free, the tokenize entry is required of a driver; without it there is
        // nothing to produce tokens.
        if (s == nullptr)
            return TS_FAIL;
        // Both words are set anew on each call, so the caller may use a different request for each
        // text.
        request->driverData = instance->driverData;
        request->bindingData = locBindingData(s);
        return DRVR_callSlot(gsv, s, DRVR_ARGS_3, instance->loc, LOC_WORD(request),
                             LOC_WORD(array), 0);
    }
    case LOC_TOK_HWLEX:
    case LOC_TOK_LEX:
        return LOC_biTokenArray(gsv, instance->heap, request, array, instance->lexer);
    default:
        return TS_FAIL;
    }
}


// Sends an array back to the side that made it: a driver's to the driver, a lexer's to the heap
// the instance recorded. It needs the instance for that, so free all arrays before LOC_tokFree.
int16_t LOC_tokTokenFree(GSV* gsv, LocTokInstance* instance, LocTokenArray* array)
{
    TokenizerDef* def = instance->def;
    switch (def->kind) {
    case LOC_TOK_DRIVER: {
        const EntrySlot* s = locFilled(&def->slot[LOC_TOK_TOKENFREE]);
        if (s == nullptr)
            return TS_FAIL;
        // The order here differs from tokenizing: the binding's data and the instance's word go as
        // separate arguments, since there is no request to carry them.
        return DRVR_callSlot(gsv, s, DRVR_ARGS_4, instance->loc, locBindingData(s),
                             instance->driverData, LOC_WORD(array));
    }
    case LOC_TOK_HWLEX:
    case LOC_TOK_LEX:
        return LOC_biTokenArrayFree(gsv, instance->heap, array);
    default:
        return TS_FAIL;
    }
}


int16_t LOC_tokFree(GSV* gsv, LocTokInstance* instance)
{
    TokenizerDef* def = instance->def;
    int16_t status = TS_OK;
    switch (def->kind) {
    case LOC_TOK_DRIVER:
        // The entry is optional, and its failure does not stop the release: the instance is freed
        // below in any case and the status is only reported.
        if (const EntrySlot* s = locFilled(&def->slot[LOC_TOK_FREE]))
            status = DRVR_callSlot(gsv, s, DRVR_ARGS_3, instance->loc, locBindingData(s),
                                   instance->driverData, 0);
        instance->driverData = 0;
        break;
    case LOC_TOK_HWLEX:
    case LOC_TOK_LEX:
        LEX_free(gsv, instance->lexer);
        break;
    default:
        // Leaves the instance allocated. LOC_tokInit refuses such kinds, so an instance opened
        // there does not get here while its definition's kind is unchanged.
        return TS_FAIL;
    }
    HEAP_free(gsv, instance->heap, instance);
    return status;
}


// ---------------------------------------------------------------------
// A binding's own entries, with the binding slot's call mode: these
// release the task gate while the driver works.

int16_t LOC_callInit(Locale* loc, LocaleBinding* binding)
{
    if (loc == nullptr || binding == nullptr || binding->init.entry == nullptr)
        return TS_OK;
    // The entry receives the address of the binding's instance field and can store its data there;
    // tokenizer entries of the binding are later given that value through locBindingData.
    return DRVR_callSlot(loc->gsv, &binding->init, DRVR_ARGS_2, loc, LOC_WORD(&binding->instance),
                         0, 0);
}


int16_t LOC_callDestroy(Locale* loc, LocaleBinding* binding)
{
    // A binding without a destroy entry is a success, so callers can run this over any binding
    // without testing it first.
    if (loc == nullptr || binding == nullptr || binding->destroy.entry == nullptr)
        return TS_OK;
    // Passes the stored value, not its address as LOC_callInit does, so the entry cannot clear the
    // field. Tokenizers opened through this binding should be freed first, as their free entry is
    // still given this data.
    return DRVR_callSlot(loc->gsv, &binding->destroy, DRVR_ARGS_2, loc,
                         LOC_WORD(binding->instance), 0, 0);
}
