// Messages and the error stack.
//
// A post captures the OS error first, finds the format (the pseudo-
// numbers carry theirs; the numbers 1 to 29 are built in; every other
// text is in the message database, opened at the first lookup that needs
// it), formats it with the posted arguments and the captured error, and
// hands the text to the context's sink. The standard sink writes to the
// console or the standard streams, or keeps errors and warnings on the
// 17-entry error stack until they are displayed.
#include "kernel/msg.h"

#include <cstring>

#include "files/io.h"
#include "kernel/charset.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/locale_rec.h"
#include "kernel/ostream.h"
#include "kernel/port.h"
#include "kernel/vcon.h"
#include "vdb/vdb.h"

namespace {

const char* const kBuiltin[MSG_BUILTINS] = {
    nullptr,
    "EOF",
    "FAIL",
    "Fatal Error %s (%s): %s",
    "Error %s (%s): %s",
    "Warning %s (%s): %s",
    "Error stack display:",
    "Debug %s (%s): %s",
    "Message %s Missing",
    "Assert \"%s\" at (%d:%s)",
    "%s - %s (%s, %s)",
    "Fatal error - exiting",
    "%s done",
    nullptr,
    "Warning initializing ",
    "Error during memory initialization",
    "Error during I/O initialization",
    "Available files (%d) less than min %d",
    "Error during Thread initialization",
    "Out of memory",
    "Couldn't find message database %v",
    "Incorrect message database version (%s) %v",
    "Failed reading FD table size",
    "Error parsing command arguments",
    "Error initializing message database %v",
    "Couldn't find Install Dir",
    "Multithreading is not available",
    "Installing shared-library driver %$1s from %$2v",
    "Installing internally linked-in driver %$1s",
    "Installing app-provided linked-in driver %$1s",
};

const char* const kDatabaseName = "zub20";
const int32_t     kPathSize     = 1024;
const int32_t     kStdioSize    = 288;    // the stream-mode line before its line end
// A running error-stack cursor is this bit plus the count of entries still to visit, so 0 is left
// to mean "not started" and exactly 0x100 means "finished".
const int32_t     kCursorEnd    = 0x100;

const StrArgList kNoArgs = { nullptr, 0 };


bool builtinNumber(int32_t number)
{
    // 0 is kept out although it has a slot in the table, because MSG_lookup treats it as "no
    // message".
    return number > 0 && number < MSG_BUILTINS;
}


// An uninitialised block still reads the built-in texts.
const char* builtinText(GSV* gsv, int32_t number)
{
    // Entry 0 is null even after MSG_init, so entry 1 is tested with it to tell an unfilled block
    // from a filled one. The number indexes the table unchecked and must be 0 to 29.
    return gsv->msg.builtin[0] == nullptr && gsv->msg.builtin[1] == nullptr
               ? kBuiltin[number]
               : gsv->msg.builtin[number];
}


void copyCut(char* out, const char* text, size_t size)
{
    // Null reads as an empty text. The cut is by bytes: with size 256, a 300-byte text keeps its
    // first 255. A size of 0 would wrap in size - 1, so the buffer must hold at least one byte.
    size_t n = text ? std::strlen(text) : 0;
    if (n >= size)
        n = size - 1;
    std::memcpy(out, text ? text : "", n);
    out[n] = 0;
}


void freeText(GSV* gsv, char* text)
{
    if (text != nullptr && gsv->heap0 != nullptr)
        HEAP_free(gsv, gsv->heap0, text);
}


// ---- the message database ----

// dir, a separator when it lacks one, middle, name and ".rsd" unless the
// name has an extension of its own. false when it does not fit.
bool databasePath(GSV* gsv, char* out, const char* dir, const char* middle, const char* name)
{
    size_t      d    = dir ? std::strlen(dir) : 0;
    // An empty directory gets no separator, which keeps the path relative instead of starting it
    // at the root.
    const char* sep  = d > 0 && dir[d - 1] != '/' ? "/" : "";
    const char* base = std::strrchr(name, '/');
    // The search for a dot starts at the last slash, so a dot in a directory part of the name
    // doesn't count as an extension. With directory "/opt/x", middle "english/" and name "zub20"
    // the result is "/opt/x/english/zub20.rsd".
    const char* ext  = std::strchr(base ? base : name, '.') ? "" : ".rsd";
    int32_t n = STR_snprintf(gsv, out, kPathSize, "%s%s%s%s%s", dir ? dir : "", sep, middle,
                             name, ext);
    return n >= 0 && n < kPathSize - 1;
}


bool candidateExists(GSV* gsv, char* out, const char* dir, const char* middle, const char* name)
{
    return databasePath(gsv, out, dir, middle, name) && IO_exist(gsv, out) == 1;
}


const char* localeDir(const Locale* loc)
{
    if (loc->foundDir != nullptr && loc->foundDir[0] != 0)
        return loc->foundDir;
    return loc->directory;
}


// The database file: along the current locale's chain, or under the
// install directory. 0 with the path, else error 20 has been posted.
int16_t findDatabase(GSV* gsv, const char* name, char* path)
{
    if (gsv->locale != nullptr) {
        // The path is emptied first because the error below prints it, and a chain in which no
        // locale has a directory would otherwise leave it unset.
        path[0] = 0;
        for (const Locale* loc = gsv->locale; loc != nullptr; loc = loc->templ) {
            const char* dir = localeDir(loc);
            if (dir != nullptr && candidateExists(gsv, path, dir, "", name))
                return TS_OK;
        }
        // The path shown is the last candidate built. Error 20 is a built-in text, so posting it
        // from inside a database search never needs the database itself.
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_DB_NOT_FOUND, (const char*)path);
        return 2;
    }
    const char* install = IO_installdir(gsv);
    char        second[kPathSize];
    if (candidateExists(gsv, path, install, "common/english/", name))
        return TS_OK;
    // The second candidate is built in its own buffer and copied to the caller only when it
    // exists.
    if (candidateExists(gsv, second, install, "english/", name)) {
        std::strcpy(path, second);
        return TS_OK;
    }
    databasePath(gsv, path, install, "common/english/", name);
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_DB_NOT_FOUND, (const char*)path);
    return 2;
}


void closeDatabase(GSV* gsv)
{
    if (gsv->msg.database != nullptr)
        VDB_close(gsv, gsv->msg.database);
    gsv->msg.database = nullptr;
}


// Group record: the name, a NUL, the base record in decimal.
bool readGroup(GSV* gsv, int32_t field, int32_t group, char* name, int32_t* base)
{
    // One byte more than is read, and zeroed, so the decimal number after the name stays
    // terminated even when the record fills all 64 bytes.
    char rec[MSG_NAME_SIZE + 1];
    std::memset(rec, 0, sizeof rec);
    // Record 0 of a field holds the facility name, so group g is found in record g + 1.
    if (VDB_fieldRead(gsv, gsv->msg.database, field, group + 1, rec, MSG_NAME_SIZE) != TS_OK)
        return false;
    const char* nul = static_cast<const char*>(std::memchr(rec, 0, MSG_NAME_SIZE));
    if (nul == nullptr)
        return false;
    if (name != nullptr)
        copyCut(name, rec, MSG_NAME_SIZE);
    *base = STR_atoi(nul + 1);
    return true;
}


// Splits the key into field, group and index. For -32501 the key is 0x810B: the field is "E0", the
// group is 4 (record 5), and the text is the record at that group's base plus 11.
bool readText(GSV* gsv, uint16_t key, char* facility, char* group, char* text)
{
    char fieldName[8];
    STR_snprintf(gsv, fieldName, sizeof fieldName, "%c%1X", (key & 0x8000) ? 'E' : 'M',
                 (key >> 11) & 0xF);
    int32_t field = VDB_fieldId(gsv, gsv->msg.database, fieldName);
    if (field < 0)
        return false;
    if (facility != nullptr) {
        // One byte less than the buffer is requested, here and for the text below, which leaves
        // room for the terminator set afterwards.
        if (VDB_fieldRead(gsv, gsv->msg.database, field, 0, facility, MSG_NAME_SIZE - 1) != TS_OK)
            return false;
        facility[MSG_NAME_SIZE - 1] = 0;
    }
    int32_t base = 0;
    if (!readGroup(gsv, field, (key >> 6) & 0x1F, group, &base))
        return false;
    if (VDB_fieldRead(gsv, gsv->msg.database, field, base + (key & 0x3F), text,
                      MSG_TEXT_SIZE - 1) != TS_OK)
        return false;
    text[MSG_TEXT_SIZE - 1] = 0;
    return true;
}


// Steps 2 to 6 of a lookup in the open database.
int16_t lookupDatabase(GSV* gsv, int16_t number, char* facility, char* group, char* text)
{
    bool locked = false;
    bool found  = false;
    // The lock is tried, not waited for: when it is held elsewhere the lookup skips the database
    // and gives the "Missing" text, so posting a message doesn't block here.
    if (gsv->multithreading == 0 || SEMA_mutexTryLock(gsv, &gsv->msg.mutex) == TS_OK) {
        locked = gsv->multithreading != 0;
        // Only the outermost lookup reads. MSG_openDatabase raises the depth around its search and
        // open, so a lookup made during them reaches 2 and never touches a database pointer that
        // is still null.
        if (++gsv->msg.lookupDepth < 2)
            found = readText(gsv, (uint16_t)number, facility, group, text);
        gsv->msg.lookupDepth--;
    }
    if (locked)
        SEMA_mutexUnlock(gsv, &gsv->msg.mutex);
    if (found)
        return TS_OK;
    // The caller still gets a printable text with the failure status: -32501 gives "Message
    // E0-0411 Missing".
    char key[MSG_KEY_SIZE];
    STR_snprintf(gsv, text, MSG_TEXT_SIZE, builtinText(gsv, MSG_MISSING),
                 MSG_numberText(gsv, number, key));
    return TS_FAIL;
}


// ---- formatting ----

// The format of a post and the arguments it takes.
const char* chooseFormat(GSV* gsv, int16_t number, const StrArgList* args, char* format,
                         char* group, StrArgList* rest)
{
    *rest = *args;
    if (number == MSG_FORMAT || number == MSG_FORMAT_ALT) {
        format[0] = 0;
        // Without a usable text as first argument the format is empty, so the message comes out
        // empty too.
        if (args->count < 1 || args->arg[0].kind != STR_ARG_TEXT || args->arg[0].word == 0)
            return format;
        CS_strncpy(CS_contextCharSet(gsv), format, (const char*)args->arg[0].word,
                   MSG_TEXT_SIZE - 1);
        format[MSG_TEXT_SIZE - 1] = 0;
        // The format itself is taken off the list, so the first directive in it reads the second
        // posted argument.
        rest->arg   = args->arg + 1;
        rest->count = args->count - 1;
        return format;
    }
    // The posted text becomes an argument and not the format, so percent signs in it are printed
    // as they stand.
    if (number == MSG_PLAIN)
        return "%$1s";
    // The status is ignored on purpose of the result: on failure the buffer already holds the
    // "Missing" text or is empty, and either serves as the format.
    MSG_lookup(gsv, number, nullptr, group, format);
    return format;
}


void writeLine(GSV* gsv, const char* text, int stream)
{
    // Room for 255 bytes of text, the line end and the NUL.
    char line[MSG_TEXT_SIZE + 1];
    copyCut(line, text, MSG_TEXT_SIZE);
    std::strcat(line, "\n");
    IO_display(gsv, line, stream);
}


// "<Kind> key (group): text" in 288 bytes.
void stdioLine(GSV* gsv, char* out, int32_t format, int16_t number, const char* group,
               const char* text)
{
    char key[MSG_KEY_SIZE];
    STR_snprintf(gsv, out, kStdioSize, builtinText(gsv, format),
                 MSG_numberText(gsv, number, key), group, text);
}

}  // namespace


// ---- set-up ----

int16_t MSG_init(GSV* gsv, const MsgOverride* overrides)
{
    // Announcements and debug messages are therefore off until MSG_setmask lets them through.
    gsv->classMask = MSG_MASK_DEFAULT;
    for (int32_t n = 0; n < MSG_BUILTINS; n++)
        gsv->msg.builtin[n] = kBuiltin[n];
    // Overrides with a number outside 1 to 29 are skipped. The table keeps the caller's pointers,
    // so the override texts must outlive the context.
    for (const MsgOverride* o = overrides; o != nullptr && o->number != 0; o++)
        if (builtinNumber(o->number))
            gsv->msg.builtin[o->number] = o->text;
    // The multithreading flag decides here whether the mutex exists, and MSG_term and
    // lookupDatabase test the same flag, so it must be set before this call and not change in
    // between.
    if (gsv->multithreading != 0)
        return SEMA_mutexInit(gsv, &gsv->msg.mutex, 0);
    return TS_OK;
}


void MSG_term(GSV* gsv, void*)
{
    gsv->msg.database = nullptr;
    // The stacked texts and the last OS error text go back to the main heap, so that heap must
    // still exist; if it is already gone, only the pointers are cleared.
    MSG_errclear(gsv);
    MSG_setLastText(gsv, nullptr);
    if (gsv->multithreading != 0)
        SEMA_mutexDestroy(gsv, &gsv->msg.mutex);
}


int16_t MSG_sethandler(GSV* gsv, MsgHandler sink, uintptr_t arg)
{
    gsv->msg.sink    = sink;
    gsv->msg.sinkArg = arg;
    return TS_OK;
}


int16_t MSG_setmask(GSV* gsv, int16_t mask)
{
    int16_t previous = gsv->classMask;
    // The fatal bit is added to whatever mask is given, so a mask of 0 becomes 2 and fatal
    // messages can't be switched off here.
    gsv->classMask = (int16_t)(mask | (1 << MSG_CLASS_FATAL));
    return previous;
}


// ---- posting ----

int16_t MSG_vpost(GSV* gsv, int16_t cls, int16_t number, const StrArgList* args)
{
    // The class is cut to 0 to 31 to keep the shift in range. Under the default mask 31, an error
    // tests bit 2 and passes, while an announcement tests bit 32 and is dropped before any lookup
    // or formatting.
    if (gsv == nullptr || number == 0 || gsv->msg.sink == nullptr
        || (gsv->classMask & (1 << (cls & 31))) == 0)
        return number;
    // Captured before the lookup, which may open files and so overwrite the system's error number.
    uintptr_t osError = 0;
    MSG_errno(gsv, &osError);

    char       format[MSG_TEXT_SIZE];
    // Preset to empty because the pseudo-numbers never reach MSG_lookup, which would otherwise
    // clear it before the sink reads it.
    char       group[MSG_NAME_SIZE] = "";
    char       text[MSG_TEXT_SIZE];
    StrArgList rest;
    const char* f = chooseFormat(gsv, number, args ? args : &kNoArgs, format, group, &rest);
    MSG_format(gsv, text, f, osError, &rest);
    gsv->msg.sink(gsv, gsv->msg.sinkArg, cls, number, group, text);
    return number;
}


int32_t MSG_vsprintf(GSV* gsv, char* out, int16_t number, const StrArgList* args)
{
    // Formats as a post does, but neither the class mask nor the sink plays a part, so it works
    // with no sink installed.
    uintptr_t osError = 0;
    MSG_errno(gsv, &osError);
    char       format[MSG_TEXT_SIZE];
    char       group[MSG_NAME_SIZE];
    StrArgList rest;
    const char* f = chooseFormat(gsv, number, args ? args : &kNoArgs, format, group, &rest);
    return MSG_format(gsv, out, f, osError, &rest);
}


int32_t MSG_format(GSV* gsv, char* out, const char* format, uintptr_t osError,
                   const StrArgList* args)
{
    MsgErrValue value = { osError, 0 };
    int32_t n = STR_sprintf(gsv, out, MSG_TEXT_SIZE, format, args ? args : &kNoArgs,
                            MSG_errValue, &value);
    // The formatter calls MSG_errValue only when the format asks for the OS error. The whole
    // finished text, not just the system's part, is then kept as the last OS error text.
    if (value.used)
        MSG_setLastText(gsv, out);
    return n;
}


int16_t MSG_errValue(GSV* gsv, void* data, int32_t letter, StrArg* out)
{
    MsgErrValue* value = static_cast<MsgErrValue*>(data);
    value->used = 1;
    switch (letter) {
    // The code passes through 32 unsigned bits, so -1 arrives as 0xFFFFFFFF without sign bits
    // spreading into a wider argument word.
    case 'd': case 'u': case 'x': case 'X':
        *out = StrArg{ (uintptr_t)(uint32_t)MSG_errnum(gsv, value->error), STR_ARG_INT };
        return TS_OK;
    case 's':
        *out = StrArg{ (uintptr_t)MSG_strerror(gsv, value->error), STR_ARG_TEXT };
        return TS_OK;
    default:
        return TS_FAIL;
    }
}


int32_t MSG_errno(GSV*, uintptr_t* out)
{
    int32_t code = PORT_errno();
    // Widened with its sign, so that MSG_errnum gets a negative code back unchanged.
    if (out != nullptr)
        *out = (uintptr_t)(intptr_t)code;
    return code;
}


int32_t MSG_errnum(GSV*, uintptr_t captured)
{
    return (int32_t)(intptr_t)captured;
}


const char* MSG_strerror(GSV* gsv, uintptr_t captured)
{
    int32_t code = MSG_errnum(gsv, captured);
    return code < 0 ? nullptr : PORT_strerror(code);
}


void MSG_setLastText(GSV* gsv, const char* text)
{
    // The old text is freed before the new one is copied, so the argument must not point at the
    // stored text. Null or an empty text just clears it.
    freeText(gsv, gsv->msg.lastOsError);
    gsv->msg.lastOsError = nullptr;
    if (text != nullptr && text[0] != 0 && gsv->heap0 != nullptr)
        gsv->msg.lastOsError = HEAP_strdup(gsv, gsv->heap0, text, HEAP_COLOUR_ANY);
}


int16_t MSG_oserror(GSV* gsv, const char* operation, const char* text)
{
    if (text != nullptr)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_OS_ERROR_TEXT, operation, text);
    return MSG_post(gsv, MSG_CLASS_ERROR, MSG_OS_ERROR, operation);
}


// ---- texts ----

char* MSG_numberText(GSV* gsv, int16_t number, char* out)
{
    out[0] = 0;
    // Built-in numbers have no key and give an empty text, so their lines print blank at that
    // place.
    if (number >= 0 && number < MSG_BUILTINS)
        return out;
    // -1 and -2 are named by their texts, "EOF" and "FAIL", rather than encoded. Other numbers are
    // split by bits: 448 is 0x1C0, group 7 and index 0, giving "M0-0700".
    if (number == -MSG_EOF || number == -MSG_FAIL) {
        copyCut(out, builtinText(gsv, -number), MSG_KEY_SIZE);
        return out;
    }
    uint16_t key = (uint16_t)number;
    STR_snprintf(gsv, out, MSG_KEY_SIZE, "%c%1X-%02.2d%02.2d", (key & 0x8000) ? 'E' : 'M',
                 (key >> 11) & 0xF, (key >> 6) & 0x1F, key & 0x3F);
    return out;
}


int16_t MSG_lookup(GSV* gsv, int16_t number, char* facility, char* group, char* text)
{
    // The outputs are cleared before any check, so every early return leaves readable strings. The
    // text buffer is required; the two names may be null.
    if (facility != nullptr)
        facility[0] = 0;
    if (group != nullptr)
        group[0] = 0;
    text[0] = 0;
    if (gsv == nullptr)
        return TS_FAIL;
    if (!UTL_isGenuine(gsv)) {
        // Reported through the port layer because a context that fails the check can't be relied
        // on for its sink or its tables.
        PORT_internalError(gsv, -2, "GSV Instance Mismatch");
        return TS_FAIL;
    }
    if (number == -MSG_EOF || number == -MSG_FAIL)
        number = (int16_t)-number;
    if (number == 0)
        return TS_OK;
    if (builtinNumber(number)) {
        const char* t = builtinText(gsv, number);
        copyCut(text, t ? t : "???", MSG_TEXT_SIZE);
        return TS_OK;
    }
    bool opened = false;
    if (gsv->msg.database == nullptr) {
        // A message posted while the database is being looked for (a file
        // that does not open, say) must not look for it again.
        if (gsv->msg.lookupDepth > 0)
            return lookupDatabase(gsv, number, facility, group, text);
        int16_t st = MSG_openDatabase(gsv, nullptr, MSG_DB_MIN_VERSION);
        if (st != TS_OK)
            return st;
        opened = true;
    }
    int16_t st = lookupDatabase(gsv, number, facility, group, text);
    // Announced only after the caller's text is complete. The announcement's own text is in the
    // database, which is open by now, so that nested lookup doesn't announce again.
    if (st == TS_OK && opened)
        MSG_post(gsv, MSG_CLASS_ANNOUNCE, MSG_DB_OPENED, VDB_path(gsv, gsv->msg.database),
                 IO_installdir(gsv));
    return st;
}


int16_t MSG_openDatabase(GSV* gsv, const char* name, int32_t minVersion)
{
    // The old database is closed before the search, so a failed open leaves the context with none.
    closeDatabase(gsv);
    char path[kPathSize];
    gsv->msg.lookupDepth++;
    int16_t found = findDatabase(gsv, name ? name : kDatabaseName, path);
    gsv->msg.lookupDepth--;
    if (found != TS_OK)
        return 2;

    // Messages below fatal that are posted during the open are silenced; the caller gets the
    // single MSG_DB_INIT error instead, which is built in and needs no database.
    int16_t saved = MSG_setmask(gsv, MSG_MASK_QUIET);
    VDB*    db    = nullptr;
    gsv->msg.lookupDepth++;
    int16_t st    = VDB_open(gsv, &db, path, 0);
    gsv->msg.lookupDepth--;
    gsv->classMask = saved;
    if (st != TS_OK || db == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_DB_INIT, (const char*)path);
        return 2;
    }
    // Must be set before the version lookup, which would otherwise find no database and start
    // opening it again. The depth is back at its earlier value by then, or the read would be
    // refused.
    gsv->msg.database = db;

    char version[MSG_TEXT_SIZE];
    saved = MSG_setmask(gsv, MSG_MASK_QUIET);
    st = MSG_lookup(gsv, MSG_DB_VERSION_NO, nullptr, nullptr, version);
    gsv->classMask = saved;
    if (st != TS_OK) {
        closeDatabase(gsv);
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_DB_INIT, (const char*)path);
        return 2;
    }
    // Only the leading number of the version text counts. With a minimum of 7, "6" gives the
    // warning and status 3, but the database stays open for later lookups.
    if (STR_atoi(version) < minVersion) {
        MSG_post(gsv, MSG_CLASS_WARNING, MSG_DB_VERSION, (const char*)version, (const char*)path);
        return 3;
    }
    return TS_OK;
}


char* MSG_textInto(GSV* gsv, int16_t number, char* out)
{
    MSG_lookup(gsv, number, nullptr, nullptr, out);
    return out;
}


char* MSG_text(GSV* gsv, int16_t number)
{
    // The result lies in a buffer shared by the whole context and is overwritten by the next call;
    // MSG_textInto or MSG_textDup gives a text that lasts.
    return MSG_textInto(gsv, number, gsv->msg.text);
}


char* MSG_textDup(GSV* gsv, int16_t number)
{
    char text[MSG_TEXT_SIZE];
    MSG_textInto(gsv, number, text);
    return HEAP_strdup(gsv, gsv->heap0, text, HEAP_COLOUR_ANY);
}


// ---- the error stack ----

int16_t MSG_errpush(GSV* gsv, int16_t cls, int16_t number, const char* text)
{
    MsgBlock* m = &gsv->msg;
    // A full stack drops the new entry and still reports success, so the 17 oldest messages,
    // nearest the first cause, are the ones kept.
    if (m->stackCount >= MSG_STACK_SIZE)
        return TS_OK;
    // The copy is made before a slot is taken, so a failed allocation leaves the stack as it was.
    char* copy = nullptr;
    if (text != nullptr) {
        if (gsv->heap0 == nullptr)
            return TS_FAIL;
        copy = HEAP_strdup(gsv, gsv->heap0, text, MSG_STACK_COLOUR);
        if (copy == nullptr)
            return TS_FAIL;
    }
    MsgStackEntry* e = &m->stack[m->stackCount++];
    e->text   = copy;
    e->number = number;
    e->cls    = cls;
    return TS_OK;
}


// A cursor left over from before a clear finds the end, not a freed entry.
int16_t MSG_errnext(GSV* gsv, int32_t* cursor, int16_t* cls, int16_t* number, const char** text)
{
    // Entries come newest first. With three on the stack the cursor starts at 0x103, and the calls
    // return entries 2, 1 and 0 as it falls to 0x100; the next call fails. An empty stack starts
    // at 0x100 and fails at once.
    if (*cursor == 0)
        *cursor = kCursorEnd | gsv->msg.stackCount;
    if (*cursor <= kCursorEnd)
        return TS_FAIL;
    int32_t i = --*cursor & 0xFF;
    if (i >= gsv->msg.stackCount) {
        *cursor = kCursorEnd;
        return TS_FAIL;
    }
    const MsgStackEntry* e = &gsv->msg.stack[i];
    if (cls != nullptr)
        *cls = e->cls;
    if (number != nullptr)
        *number = e->number;
    // This is the stack's own copy, valid only until MSG_errclear.
    if (text != nullptr)
        *text = e->text;
    return TS_OK;
}


void MSG_errclear(GSV* gsv)
{
    MsgBlock* m = &gsv->msg;
    for (int32_t i = 0; i < m->stackCount; i++) {
        freeText(gsv, m->stack[i].text);
        m->stack[i].text = nullptr;
    }
    m->stackCount = 0;
}


void MSG_errdisplay(GSV* gsv)
{
    if (gsv->msg.stackCount == 0)
        return;
    // Posted as information because the standard sink prints that class directly; as errors, the
    // lines would be pushed back onto the stack being read.
    MSG_post(gsv, MSG_CLASS_INFO, MSG_STACK_DISPLAY);
    int32_t     cursor = 0;
    const char* text   = nullptr;
    while (MSG_errnext(gsv, &cursor, nullptr, nullptr, &text) == TS_OK)
        MSG_post(gsv, MSG_CLASS_INFO, MSG_PLAIN, text ? text : "");
    // Cleared only after the loop, since each posted text still belongs to its entry.
    MSG_errclear(gsv);
}


// ---- the standard sink ----

int16_t MsgHandlerStdio(GSV* gsv, uintptr_t arg, int16_t cls, int16_t number,
                        const char* group, const char* text)
{
    group = group ? group : "";
    text  = text ? text : "";
    // Console mode writes the bare text at once, without kind, key or group, and puts nothing on
    // the error stack. Fatal, error and warning messages set the error flag of the write.
    if (arg == 0) {
        char line[MSG_TEXT_SIZE + 1];
        copyCut(line, text, MSG_TEXT_SIZE);
        std::strcat(line, "\n");
        bool error = cls >= MSG_CLASS_FATAL && cls <= MSG_CLASS_WARNING;
        VCON_write(gsv, line, (int32_t)std::strlen(line), error);
        return TS_OK;
    }
    // One byte beyond the 288 given to the formatter, so the line end still fits after a line that
    // was cut.
    char line[kStdioSize + 1];
    switch (cls) {
    case MSG_CLASS_FATAL:
        stdioLine(gsv, line, MSG_STDIO_FATAL, number, group, text);
        std::strcat(line, "\n");
        IO_display(gsv, line, 1);
        IO_display(gsv, "MsgHandlerStdio(): Fatal error\n", 1);
        break;
    case MSG_CLASS_ERROR:
    case MSG_CLASS_WARNING:
        stdioLine(gsv, line, cls == MSG_CLASS_ERROR ? MSG_STDIO_ERROR : MSG_STDIO_WARNING,
                  number, group, text);
        // Stored without a line end; MSG_errdisplay later sends it through the information case,
        // which adds one.
        MSG_errpush(gsv, cls, number, line);
        break;
    case MSG_CLASS_DEBUG:
        stdioLine(gsv, line, MSG_STDIO_DEBUG, number, group, text);
        std::strcat(line, "\n");
        IO_display(gsv, line, 3);
        break;
    case MSG_CLASS_INFO:
    case MSG_CLASS_ANNOUNCE:
    case MSG_CLASS_SPARE:
    case 8:
    case 9:
        writeLine(gsv, text, 1);
        break;
    // A class outside 1 to 9 prints this fixed notice, and its text is not shown.
    default:
        IO_display(gsv, "MsgHandlerStdio: MCLASS_INVALID\n", 1);
        break;
    }
    return TS_OK;
}
