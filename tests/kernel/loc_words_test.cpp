// Locale-level services beyond single characters: which locale a context
// uses, soundex and stemming, word lists, dates, numbers and money, sort
// keys, the charset guess and a binding's own entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/loc_builtin.h"
#include "kernel/locale_rec.h"
#include "kernel/soundex.h"
#include "kernel/task.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

// Checks the locale services from both ends: what a driver entry is handed, and what the caller
// gets back. The test entries leave their arguments in one shared record, g_seen, and answer fixed
// values, so a test can tell a call routed to an entry from a built-in answer. The fixture gives
// each test a fresh context, locale and character set and clears the record. Tests then put an
// entry or a format into a slot and compare the result with the one the bare or absent locale
// gives. Loops over several cases work on a copy of the locale where one case's slots must not
// reach the next.
struct Seen {
    int         calls;
    uintptr_t   self;
    std::string word;
    uintptr_t   arg[4];
};
// One record serves the whole program, so it describes the latest call, while calls adds up until
// somebody assigns a new Seen. Reset it before counting calls within a test.
Seen g_seen;

// Overwrites self and word on each call. A null word is stored as empty text, because a
// std::string must not be assigned from a null pointer. The arg array is left alone, so cells an
// entry doesn't fill still show an earlier call.
void note(uintptr_t self, const char* word = nullptr)
{
    g_seen.calls++;
    g_seen.self = self;
    g_seen.word = word ? word : "";
}

// Entries receive all arguments as machine words and cast them back. The result goes out through
// the pointer in the last argument, while the return value is the status.
int32_t entrySoundex(uintptr_t self, uintptr_t word, uintptr_t code)
{
    note(self, reinterpret_cast<const char*>(word));
    *reinterpret_cast<int32_t*>(code) = 0x5123;
    return 0;
}
// Answers a text that does not follow from the code, so a test can see that the built-in
// formatting was bypassed. It needs four bytes in buf.
int32_t entrySoundexStr(uintptr_t self, uintptr_t code, uintptr_t buf)
{
    note(self);
    g_seen.arg[0] = code;
    std::strcpy(reinterpret_cast<char*>(buf), "Q-7");
    return 0;
}
// Writes a lower-case stem and answers its length.
int32_t entryStemcpy(uintptr_t self, uintptr_t out, uintptr_t in, uintptr_t n)
{
    note(self, reinterpret_cast<const char*>(in));
    // The room is recorded but not obeyed: "walk" and its NUL take five bytes, so the caller must
    // offer at least that.
    g_seen.arg[0] = n;
    std::strcpy(reinterpret_cast<char*>(out), "walk");
    return 4;
}
// Word lists: a fixed list, the last argument receives it.
LocWordList* const kList = reinterpret_cast<LocWordList*>(0x1234);
// The digit in entryList2, entryList3 and entryList4 is the number of arguments, self included.
// The last two also return that number as status, which shows that the entry's own status reaches
// the caller. kList is an address with no list behind it, so it may be compared but not read.
int32_t entryList2(uintptr_t self, uintptr_t list)
{
    note(self);
    *reinterpret_cast<LocWordList**>(list) = kList;
    return 0;
}
int32_t entryList3(uintptr_t self, uintptr_t word, uintptr_t list)
{
    note(self, reinterpret_cast<const char*>(word));
    *reinterpret_cast<LocWordList**>(list) = kList;
    return 3;
}
int32_t entryList4(uintptr_t self, uintptr_t word, uintptr_t target, uintptr_t list)
{
    note(self, reinterpret_cast<const char*>(word));
    g_seen.arg[0] = target;
    *reinterpret_cast<LocWordList**>(list) = kList;
    return 4;
}
// Ignores the word's content when answering. The room goes into arg[0], where the test compares it
// with the size of the caller's buffer.
int32_t entryNorm(uintptr_t self, uintptr_t word, uintptr_t out, uintptr_t n)
{
    note(self, reinterpret_cast<const char*>(word));
    g_seen.arg[0] = n;
    std::strcpy(reinterpret_cast<char*>(out), "norm");
    return 0;
}
// Notes the pointer and frees nothing, which is what allows the test to pass kList here.
int32_t entryWordOutFree(uintptr_t self, uintptr_t list)
{
    note(self);
    g_seen.arg[0] = list;
    return 0;
}
int32_t entryDateInput(uintptr_t self, uintptr_t text, uintptr_t date)
{
    note(self, reinterpret_cast<const char*>(text));
    *reinterpret_cast<uint32_t*>(date) = 77;
    return 0;
}
int32_t entryDateOutput(uintptr_t self, uintptr_t date, uintptr_t buf, uintptr_t n)
{
    note(self);
    g_seen.arg[0] = date;
    g_seen.arg[1] = n;
    std::strcpy(reinterpret_cast<char*>(buf), "d");
    return 0;
}
// Returns 1 rather than 0 so that the test can see the status being passed on. It writes four
// bytes unconditionally, so the target must be at least an int32_t.
int32_t entryInput(uintptr_t self, uintptr_t text, uintptr_t target)
{
    note(self, reinterpret_cast<const char*>(text));
    *reinterpret_cast<int32_t*>(target) = 99;
    return 1;
}
// The value arrives in the word itself, not through a pointer, unlike the target of entryInput.
int32_t entryOutput(uintptr_t self, uintptr_t value, uintptr_t buf, uintptr_t n)
{
    note(self);
    g_seen.arg[0] = value;
    g_seen.arg[1] = n;
    std::strcpy(reinterpret_cast<char*>(buf), "v");
    return 0;
}
// Hands out the address of a string literal, so the name stays valid after the call and nobody has
// to free it.
int32_t entryAutorec(uintptr_t self, uintptr_t text, uintptr_t anyway, uintptr_t name)
{
    note(self, reinterpret_cast<const char*>(text));
    g_seen.arg[0] = anyway;
    *reinterpret_cast<const char**>(name) = "guessed";
    return 0;
}
// instanceWord is the address of a word to fill, not the instance: the value stored there is what
// entryBindingDestroy is later given.
int32_t entryBindingInit(uintptr_t self, uintptr_t instanceWord)
{
    note(self);
    *reinterpret_cast<void**>(instanceWord) = reinterpret_cast<void*>(0xBEEF);
    return 0;
}
// Answers a failure on purpose, so that the test can tell this status from the 0 given when there
// is no entry.
int32_t entryBindingDestroy(uintptr_t self, uintptr_t instance)
{
    note(self);
    g_seen.arg[0] = instance;
    return -2;
}


// loc and cs belong to the fixture and are still alive when TearDown frees the context. A TaskData
// is a local of the test body, so a test that sets gsv->taskData has to clear it before returning,
// or the context would be freed with a dangling pointer in it.
class LocWords : public ::testing::Test {
protected:
    GSV*    gsv = nullptr;
    CharSet cs;
    Locale  loc{};

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_locale(gsv, &loc, &cs);
        g_seen = Seen{};
    }
    void TearDown() override { TEST_contextFree(gsv); }

    // The value an entry must see as its first argument when it is called for the fixture's
    // locale. Tests that run on a copy compare with the copy's address instead.
    uintptr_t self() const { return reinterpret_cast<uintptr_t>(&loc); }
};

}  // namespace


// Walks the lookup from nothing to the task: no context, a context without a locale, the context's
// locale, a task without one, and at last a task with its own.
TEST_F(LocWords, TheTasksLocaleBeforeTheContexts)
{
    EXPECT_EQ(LOC_current(nullptr), nullptr);
    EXPECT_EQ(LOC_current(gsv), nullptr);
    gsv->locale = &loc;
    EXPECT_EQ(LOC_current(gsv), &loc);
    TaskData data{};
    gsv->taskData = &data;
    EXPECT_EQ(LOC_current(gsv), &loc);           // the task has none
    // A copy has the same content, so the address alone tells which of the two locales was chosen.
    Locale task = loc;
    data.locale = &task;
    EXPECT_EQ(LOC_current(gsv), &task);
    gsv->taskData = nullptr;
}


TEST_F(LocWords, Soundex)
{
    EXPECT_EQ(LOC_soundex(nullptr, "Robert"), 0);
    EXPECT_STREQ(LOC_soundexStr(nullptr, 0x5123), "");
    // Without an entry the answer is the built-in English code; without any locale, as above, it
    // is 0.
    EXPECT_EQ(LOC_soundex(&loc, "Robert"), LOC_soundexEnglish(&loc, "Robert"));
    // The code holds the letter above the low 12 bits and one digit in each group of four bits:
    // 'R' is 0x52, so the value is 0x52163, read as R, 1, 6, 3.
    EXPECT_STREQ(LOC_soundexStr(&loc, ('R' << 12) | 0x163), "R-163");

    loc.wordSlot[LOC_SLOT_SOUNDEX].entry = FIX_entry(entrySoundex);
    loc.wordSlot[LOC_SLOT_SOUNDEXSTR].entry = FIX_entry(entrySoundexStr);
    EXPECT_EQ(LOC_soundex(&loc, "Robert"), 0x5123);
    EXPECT_EQ(g_seen.self, self());
    EXPECT_EQ(g_seen.word, "Robert");
    EXPECT_STREQ(LOC_soundexStr(&loc, 0x5123), "Q-7");
    EXPECT_EQ(g_seen.arg[0], 0x5123u);
}


// The entry gets the word lower-cased and 257 bytes of room; its stem is
// upper-cased into the caller's buffer.
TEST_F(LocWords, StemcpyThroughTheEntry)
{
    char out[16];
    EXPECT_EQ(LOC_stemcpy(nullptr, out, "Walking", sizeof out), -2);
    EXPECT_EQ(LOC_stemcpy(&loc, out, "Walking", sizeof out), -2);   // nothing to stem with

    loc.wordSlot[LOC_SLOT_STEMCPY].entry = FIX_entry(entryStemcpy);
    // The input is in capitals so that the lower-casing shows: the entry must see "walking", and
    // its "walk" must come back as "WALK".
    EXPECT_EQ(LOC_stemcpy(&loc, out, "WALKING", sizeof out), 4);
    EXPECT_STREQ(out, "WALK");
    EXPECT_EQ(g_seen.word, "walking");
    EXPECT_EQ(g_seen.arg[0], (uintptr_t)LOC_WORD_BUFFER);
    EXPECT_EQ(LOC_stemcpy(&loc, out, "WALKING", 3), 4);          // cut to the room
    // Three bytes hold two letters and the NUL. The status is still the 4 the entry answered, so
    // it must not be taken as the length of the text in out.
    EXPECT_STREQ(out, "WA");

    // a word longer than the work buffer reaches the entry cut, not beyond it
    std::string longWord(600, 'W');
    EXPECT_EQ(LOC_stemcpy(&loc, out, longWord.c_str(), sizeof out), 4);
    // Of the 600 letters 256 arrive, since the last of the 257 bytes is needed for the NUL.
    EXPECT_EQ(g_seen.word, std::string(LOC_WORD_BUFFER - 1, 'w'));
}


TEST_F(LocWords, StemcpyCurrentWithoutALocaleCopiesTheWord)
{
    char out[8];
    // Here the answer is the number of characters copied, and the case is kept. "Walkingly" has
    // nine letters, but eight bytes hold seven and the NUL, so the answer is 7 both times. With
    // room for one byte just the NUL fits and the answer is 0.
    EXPECT_EQ(LOC_stemcpyCurrent(gsv, out, "Walking", sizeof out), 7);
    EXPECT_STREQ(out, "Walking");
    EXPECT_EQ(LOC_stemcpyCurrent(gsv, out, "Walkingly", sizeof out), 7);
    EXPECT_STREQ(out, "Walking");
    EXPECT_EQ(LOC_stemcpyCurrent(nullptr, out, "ab", 1), 0);
    EXPECT_STREQ(out, "");

    // under a locale, its stemmer
    Locale task = loc;
    // The entry goes into the copy alone. The first call under loc must therefore fail with -2,
    // which shows that the plain copying ends once a locale is in force; the second succeeds
    // through the task's locale.
    task.wordSlot[LOC_SLOT_STEMCPY].entry = FIX_entry(entryStemcpy);
    gsv->locale = &loc;
    EXPECT_EQ(LOC_stemcpyCurrent(gsv, out, "Walking", sizeof out), -2);
    TaskData data{};
    data.locale = &task;
    gsv->taskData = &data;
    EXPECT_EQ(LOC_stemcpyCurrent(gsv, out, "Walking", sizeof out), 4);
    EXPECT_STREQ(out, "WALK");
    gsv->taskData = nullptr;
}


TEST_F(LocWords, WordListsOfALocale)
{
    // The lambdas even out the different parameter lists of the five services. They capture
    // nothing, which is what lets them convert to plain function pointers.
    struct Case {
        const char* name;
        int32_t     slot;
        DriverEntryFn entry;
        int16_t (*ask)(Locale*, LocWordList**);
        int16_t     status;
        const char* word;
    } cases[] = {
        {"synonym", LOC_SLOT_SYNONYM, FIX_entry(entryList3),
         [](Locale* l, LocWordList** w) { return LOC_synonym(l, "cat", w); }, 3, "cat"},
        {"typo", LOC_SLOT_TYPO, FIX_entry(entryList3),
         [](Locale* l, LocWordList** w) { return LOC_typo(l, "cta", w); }, 3, "cta"},
        {"transAvail", LOC_SLOT_TRANSAVAIL, FIX_entry(entryList2),
         [](Locale* l, LocWordList** w) { return LOC_transAvail(l, w); }, 0, ""},
        {"translate", LOC_SLOT_TRANSLATE, FIX_entry(entryList4),
         [](Locale* l, LocWordList** w) { return LOC_translate(l, "cat", "de", w); }, 4, "cat"},
        {"transliterate", LOC_SLOT_TRANSLITERATE, FIX_entry(entryList4),
         [](Locale* l, LocWordList** w) { return LOC_transliterate(l, "cat", "de", w); }, 4,
         "cat"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starts from a non-null value, so the null seen afterwards proves that a failing call
        // clears the caller's pointer instead of leaving it.
        LocWordList* list = kList;
        EXPECT_EQ(k.ask(nullptr, &list), -2);
        EXPECT_EQ(list, nullptr);
        list = kList;
        EXPECT_EQ(k.ask(&loc, &list), -2);
        EXPECT_EQ(list, nullptr);
        // The entry is set in a copy, so loc keeps its empty slots and the next case can again
        // expect -2 from it.
        Locale l = loc;
        l.wordSlot[k.slot].entry = k.entry;
        g_seen = Seen{};
        EXPECT_EQ(k.ask(&l, &list), k.status);
        EXPECT_EQ(list, kList);
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.self, reinterpret_cast<uintptr_t>(&l));
        EXPECT_EQ(g_seen.word, k.word);
    }
    char out[8];
    EXPECT_EQ(LOC_norm(nullptr, "x", out, sizeof out), -2);
    EXPECT_EQ(LOC_norm(&loc, "x", out, sizeof out), -2);
    loc.wordSlot[LOC_SLOT_NORM].entry = FIX_entry(entryNorm);
    EXPECT_EQ(LOC_norm(&loc, "x", out, sizeof out), 0);
    EXPECT_STREQ(out, "norm");
    // The caller's own buffer size reaches the entry here, unlike LOC_stemcpy, which offers a work
    // buffer.
    EXPECT_EQ(g_seen.arg[0], sizeof out);
}


// Stem, Root, Inflect and Derive: the locale in force, the word
// lower-cased; no entry is an empty answer, no locale a failure.
TEST_F(LocWords, WordFormsUnderTheLocaleInForce)
{
    // Root sits in wordSlot and the other three in stemSlot, so a case carries a function that
    // finds the slot instead of an index.
    struct Case {
        const char* name;
        EntrySlot* (*slot)(Locale*);
        int16_t (*ask)(GSV*, const char*, LocWordList**);
    } cases[] = {
        {"stem", [](Locale* l) { return &l->stemSlot[LOC_SLOT_STEM]; }, LOC_stem},
        {"root", [](Locale* l) { return &l->wordSlot[LOC_SLOT_ROOT]; }, LOC_root},
        {"inflect", [](Locale* l) { return &l->stemSlot[LOC_SLOT_INFLECT]; }, LOC_inflect},
        {"derive", [](Locale* l) { return &l->stemSlot[LOC_SLOT_DERIVE]; }, LOC_derive},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Locale l = loc;
        LocWordList* list = kList;
        // From the second round on, this still points to the previous round's l, which has gone
        // out of scope.
        gsv->locale = nullptr;
        EXPECT_EQ(k.ask(gsv, "Cats", &list), -2);
        EXPECT_EQ(list, nullptr);
        gsv->locale = &l;
        list = kList;
        // A locale without the entry answers 0 with a null list, so callers must test the list and
        // not just the status.
        EXPECT_EQ(k.ask(gsv, "Cats", &list), 0);
        EXPECT_EQ(list, nullptr);
        k.slot(&l)->entry = FIX_entry(entryList3);
        g_seen = Seen{};
        EXPECT_EQ(k.ask(gsv, "CATS", &list), 3);
        EXPECT_EQ(list, kList);
        EXPECT_EQ(g_seen.word, "cats");
        EXPECT_EQ(g_seen.self, reinterpret_cast<uintptr_t>(&l));
    }
    gsv->locale = nullptr;
}


TEST_F(LocWords, WordOutFreeThroughTheLocaleInForce)
{
    // without an entry the list goes back to the context's main heap
    uint32_t before = HEAP_size(gsv, gsv->heap0);
    // The list, its array of pointers and the text are three separate blocks of heap0. The heap's
    // size returns to its old value only if all three are freed.
    auto* list = static_cast<LocWordList*>(HEAP_alloc(gsv, gsv->heap0, sizeof(LocWordList), 0));
    list->count = 1;
    list->texts = static_cast<char**>(HEAP_alloc(gsv, gsv->heap0, sizeof(char*), 0));
    list->texts[0] = HEAP_strdup(gsv, gsv->heap0, "walk", 0);
    gsv->locale = &loc;
    EXPECT_EQ(LOC_wordOutFree(gsv, list), 0);
    EXPECT_EQ(HEAP_size(gsv, gsv->heap0), before);

    loc.wordSlot[LOC_SLOT_WORDOUTFREE].entry = FIX_entry(entryWordOutFree);
    // With an entry set, the list must be passed on untouched: following kList as the heap path
    // does would read an invalid address.
    EXPECT_EQ(LOC_wordOutFree(gsv, kList), 0);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.arg[0], reinterpret_cast<uintptr_t>(kList));
    gsv->locale = nullptr;
}


// Dates use the context's own locale only; its format sends them to the
// built-in reader and writer even when it has an entry.
TEST_F(LocWords, DatesUnderTheContextsOwnLocale)
{
    uint32_t date = 5;
    char buf[8];
    Locale task = loc;
    task.charSlot[LOC_SLOT_DATEINPUT].entry = FIX_entry(entryDateInput);
    task.charSlot[LOC_SLOT_DATEOUTPUT].entry = FIX_entry(entryDateOutput);
    TaskData data{};
    data.locale = &task;
    gsv->taskData = &data;
    // The task's locale has both entries, but the context has no locale of its own. The calls are
    // made for their effect on the count, which must stay 0.
    LOC_dateInput(gsv, "today", &date);
    LOC_dateOutput(gsv, 1, buf, sizeof buf);
    EXPECT_EQ(g_seen.calls, 0);

    gsv->locale = &loc;
    loc.charSlot[LOC_SLOT_DATEINPUT].entry = FIX_entry(entryDateInput);
    loc.charSlot[LOC_SLOT_DATEOUTPUT].entry = FIX_entry(entryDateOutput);
    EXPECT_EQ(LOC_dateInput(gsv, "today", &date), 0);
    EXPECT_EQ(date, 77u);
    EXPECT_EQ(g_seen.self, self());
    EXPECT_EQ(g_seen.word, "today");
    EXPECT_EQ(LOC_dateOutput(gsv, 1234, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "d");
    EXPECT_EQ(g_seen.arg[0], 1234u);
    EXPECT_EQ(g_seen.arg[1], sizeof buf);
    EXPECT_EQ(g_seen.calls, 2);

    // Both entries are still in their slots, so the count staying at 2 shows that the formats took
    // precedence.
    char in[] = "${dd}", out[] = "${dd}";
    loc.format[LOC_FMT_DATEINPUT] = in;
    loc.format[LOC_FMT_DATEOUTPUT] = out;
    LOC_dateInput(gsv, "today", &date);
    LOC_dateOutput(gsv, 1234, buf, sizeof buf);
    EXPECT_EQ(g_seen.calls, 2);
    gsv->taskData = nullptr;
    gsv->locale = nullptr;
}


TEST_F(LocWords, NumbersAndMoneyOut)
{
    char buf[16];
    struct Case {
        int32_t fmt, slot;
        int16_t (*out)(Locale*, int32_t, char*, int32_t);
    } cases[] = {
        {LOC_FMT_NUMERICOUTPUT, LOC_SLOT_NUMERICOUTPUT, LOC_numericOutput},
        {LOC_FMT_MONETARYOUTPUT, LOC_SLOT_MONETARYOUTPUT, LOC_monetaryOutput},
    };
    for (const Case& k : cases) {
        Locale l = loc;
        EXPECT_EQ(k.out(nullptr, 42, buf, sizeof buf), -2);
        EXPECT_EQ(k.out(&l, 42, buf, sizeof buf), -2);
        // The entry stays in its slot for the rest of the round. A later -2 therefore also shows
        // that a format that fails does not fall back to the entry, which would have answered 0.
        l.charSlot[k.slot].entry = FIX_entry(entryOutput);
        g_seen = Seen{};
        EXPECT_EQ(k.out(&l, 42, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "v");
        EXPECT_EQ(g_seen.arg[0], 42u);
        EXPECT_EQ(g_seen.arg[1], sizeof buf);

        // the format comes first
        char format[] = "<%d>";
        l.format[k.fmt] = format;
        EXPECT_EQ(k.out(&l, -42, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "<-42>");
        EXPECT_EQ(g_seen.calls, 1);
        char empty[] = "";
        l.format[k.fmt] = empty;                  // writes nothing
        EXPECT_EQ(k.out(&l, 42, buf, sizeof buf), -2);
        char twoValues[] = "%d %d";               // more values than the one given
        l.format[k.fmt] = twoValues;
        EXPECT_EQ(k.out(&l, 42, buf, sizeof buf), -2);
        char text[] = "%s";                       // a text where a number was given
        l.format[k.fmt] = text;
        EXPECT_EQ(k.out(&l, 42, buf, sizeof buf), -2);
        l.format[k.fmt] = format;
        EXPECT_EQ(k.out(&l, 123456, buf, 4), 0);  // cut to the buffer
        // The full text "<123456>" has eight characters; four bytes hold the first three and the
        // NUL. Cutting is not a failure, so the status is 0.
        EXPECT_STREQ(buf, "<12");
    }
}


TEST_F(LocWords, NumbersAndMoneyInThroughTheEntry)
{
    int32_t value = 0;
    struct Case {
        int32_t slot;
        int16_t (*in)(Locale*, const char*, void*, int32_t);
    } cases[] = {
        {LOC_SLOT_NUMERICINPUT, LOC_numericInput},
        {LOC_SLOT_MONETARYINPUT, LOC_monetaryInput},
    };
    for (const Case& k : cases) {
        Locale l = loc;
        EXPECT_EQ(k.in(nullptr, "12", &value, sizeof value), -2);
        EXPECT_EQ(k.in(&l, "12", &value, sizeof value), -2);
        l.charSlot[k.slot].entry = FIX_entry(entryInput);
        // The entry's status 1 is handed on as it is, so a result other than 0 need not mean
        // failure.
        EXPECT_EQ(k.in(&l, "12", &value, sizeof value), 1);
        EXPECT_EQ(value, 99);
        EXPECT_EQ(g_seen.word, "12");
    }
}


// A format from locale data scans into the one target it was given, and
// never beyond the target's size.
TEST_F(LocWords, NumbersAndMoneyInThroughTheFormat)
{
    // Value is what the target holds afterwards, starting from -1, that is 0xFFFFFFFF. For "%hd"
    // the 12 replaces the low 16 bits and gives 0xFFFF000C; for "%3s" the bytes 61 62 63 00 read
    // as 0x636261, both in little-endian order. "%d %d" stores its 1 before it fails, so a failure
    // can leave a changed target.
    struct Case {
        const char* format;
        const char* text;
        int32_t     size;
        int16_t     status;
        int32_t     value;
    } cases[] = {
        {"%d", "42", 4, 0, 42},
        {" %d kr", "  -7 kr", 4, 0, -7},
        {"%hd", "12", 4, 0, (int32_t)0xFFFF000C},   // 16 bits stored
        {"%d", "x", 4, 0, -1},              // nothing read: not a failure
        {"%d %d", "1 2", 4, -2, 1},         // names a second target
        {"%f", "1.5", 4, -2, -1},           // a VFloat does not fit
        {"%3s", "abcdef", 4, 0, 0x636261},  // "abc" and its NUL
        {"%s", "abcdef", 4, 0, -1},         // too long for the target: not stored
        {"%i", "1", 4, -2, -1},             // no such conversion
    };
    for (const Case& k : cases) {
        char format[16];
        std::strcpy(format, k.format);
        // The guard lies directly behind the four bytes offered as target, so a write past the
        // given size changes it.
        struct {
            int32_t value;
            char    guard[4];
        } target;
        target.value = -1;
        std::memcpy(target.guard, "####", 4);
        loc.format[LOC_FMT_NUMERICINPUT] = format;
        loc.format[LOC_FMT_MONETARYINPUT] = format;
        EXPECT_EQ(LOC_numericInput(&loc, k.text, &target.value, k.size), k.status) << k.format;
        // This value marks the text case, which is compared as a string and so also proves the NUL
        // is there.
        if (k.value != 0x636261)
            EXPECT_EQ(target.value, k.value) << k.format;
        else
            EXPECT_STREQ(reinterpret_cast<char*>(&target.value), "abc");
        EXPECT_EQ(std::memcmp(target.guard, "####", 4), 0) << k.format;
        target.value = -1;
        EXPECT_EQ(LOC_monetaryInput(&loc, k.text, &target.value, k.size), k.status) << k.format;
    }
    // The formats point into an array that lived inside the loop, while loc outlives it.
    loc.format[LOC_FMT_NUMERICINPUT] = nullptr;
    loc.format[LOC_FMT_MONETARYINPUT] = nullptr;
}


TEST_F(LocWords, SortKeys)
{
    uint16_t w[4];
    // The fill value makes untouched cells visible. The room passed below counts 16-bit cells, not
    // bytes.
    auto fill = [&] { for (uint16_t& x : w) x = 0xEEEE; };
    EXPECT_EQ(LOC_sortKey(gsv, "ab", nullptr, 4), -2);

    fill();
    EXPECT_EQ(LOC_sortKey(gsv, "ab", w, 4), 0);               // no locale: code page 850
    EXPECT_EQ(w[0], LOC_cp850Sort[uint8_t('a')]);
    EXPECT_EQ(w[1], LOC_cp850Sort[uint8_t('b')]);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w[3], 0xEEEE);
    fill();
    EXPECT_EQ(LOC_sortKey(gsv, "ab", w, 2), 0);               // no room for the 0
    EXPECT_EQ(w[1], LOC_cp850Sort[uint8_t('b')]);
    EXPECT_EQ(w[2], 0xEEEE);
    fill();
    EXPECT_EQ(LOC_sortKey(gsv, "abc", w, 2), 0);
    EXPECT_EQ(w[2], 0xEEEE);
    // There is no fill before this call, so w[0] must still hold the weight the previous call
    // wrote: with room 0 nothing is stored, not even the closing 0.
    EXPECT_EQ(LOC_sortKey(gsv, "ab", w, 0), 0);
    EXPECT_EQ(w[0], LOC_cp850Sort[uint8_t('a')]);

    fill();
    EXPECT_EQ(LOC_sortKeyFolded(gsv, "aB", w, 4), 0);
    EXPECT_EQ(w[0], LOC_cp850Sort[uint8_t('A')]);
    EXPECT_EQ(w[1], LOC_cp850Sort[uint8_t('B')]);

    // the locale in force weighs; a multibyte set reads characters
    uint8_t sort[256];
    for (int i = 0; i < 256; i++)
        sort[i] = (uint8_t)(255 - i);
    // The reversed table gives 'a', which is 97, the weight 158.
    loc.table[LOC_TAB_SORT] = sort;
    gsv->locale = &loc;
    fill();
    EXPECT_EQ(LOC_sortKey(gsv, "ab", w, 4), 0);
    EXPECT_EQ(w[0], 255 - 'a');
    CharSet multi;
    FIX_statefulSet(gsv, &multi);
    loc.charSet = &multi;
    fill();
    EXPECT_EQ(LOC_sortKey(gsv, "a\x0E\x41\x42", w, 4), 0);    // a, then one two-byte character
    EXPECT_EQ(w[0], 255 - 'a');
    // The shift byte 0x0E yields no key of its own. The pair 0x41 0x42 becomes one key: 0x42 is
    // 66, and 255 - 66 gives 189.
    EXPECT_EQ(w[1], 255 - 0x42);                              // its low byte indexes the table
    EXPECT_EQ(w[2], 0);
    CharSet wide;
    FIX_plainSet(gsv, &wide, CS_TYPE_TWOBYTE);
    loc.charSet = &wide;
    EXPECT_EQ(LOC_sortKey(gsv, "ab", w, 4), -2);
    gsv->locale = nullptr;
}


TEST_F(LocWords, CharsetGuessOrder)
{
    const char* name = "unset";
    // The built-in guess leaves three high bytes of one value undecided, but settles on a name for
    // four different ones.
    const char* high3 = "\x82\x82\x82 plain";
    const char* high4 = "\x82\x8A\x85\x87 plain";
    EXPECT_EQ(LOC_guessCharset(gsv, high3, 0, &name), 1);      // undecided
    EXPECT_EQ(LOC_guessCharset(gsv, high4, 0, &name), 0);
    EXPECT_NE(name, nullptr);

    gsv->locale = &loc;
    FIX_fillSlot(&cs, CS_SLOT_AUTOREC, FIX_entry(entryAutorec));
    // Uses the text the built-in guess could not decide, so the name has to come from the entry.
    EXPECT_EQ(LOC_guessCharset(gsv, high3, 1, &name), 0);
    EXPECT_STREQ(name, "guessed");
    EXPECT_EQ(g_seen.self, reinterpret_cast<uintptr_t>(&cs));  // the set's recogniser
    EXPECT_EQ(g_seen.arg[0], 1u);
    loc.charSlot[LOC_SLOT_CHARSETAUTOREC].entry = FIX_entry(entryAutorec);
    EXPECT_EQ(LOC_guessCharset(gsv, high3, 0, &name), 0);
    EXPECT_EQ(g_seen.self, self());                             // the locale's first
    EXPECT_EQ(g_seen.arg[0], 0u);
    // One call for each of the two guesses: once the locale's entry has answered, the set's
    // recogniser is not asked as well.
    EXPECT_EQ(g_seen.calls, 2);
    gsv->locale = nullptr;
}


TEST_F(LocWords, BindingInitAndDestroy)
{
    LocaleBinding b{};
    EXPECT_EQ(LOC_callInit(&loc, &b), 0);                      // no entries
    EXPECT_EQ(LOC_callDestroy(&loc, &b), 0);
    b.init.entry = FIX_entry(entryBindingInit);
    b.destroy.entry = FIX_entry(entryBindingDestroy);
    // Entries alone are not enough: without a locale the call answers 0 and runs nothing, as the
    // count shows.
    EXPECT_EQ(LOC_callInit(nullptr, &b), 0);
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(LOC_callInit(&loc, &b), 0);
    EXPECT_EQ(b.instance, reinterpret_cast<void*>(0xBEEF));
    EXPECT_EQ(g_seen.self, self());
    EXPECT_EQ(LOC_callDestroy(&loc, &b), -2);
    // The instance that the init entry stored in the binding comes back to the destroy entry.
    EXPECT_EQ(g_seen.arg[0], 0xBEEFu);
}
