// The configuration reader's directive lines: defines, conditionals,
// loops, included files, command output, the header, substitution, the
// charmap and the two listings.
//
// Included files and command output are trusted like the file itself,
// with these limits: an "INCLUDE" of a file already being read is found
// by its identity (device and inode), not its spelling; inputs nest at
// most CDB_INCLUDE_DEPTH deep and loops CDB_FOR_DEPTH deep, so a file
// cannot multiply itself without end; a "SYSTEM" command gets every
// substituted value quoted for the shell, writes into a temporary file
// made exclusively with mode 0600, and a command that fails fails the
// read. A data-like read (CDB_READ_DATA) refuses "SYSTEM", "CPP" and
// "USAGE" and keeps "INCLUDE" below the directory of the file given.
#include "files/cdb_reader.h"

#include <cerrno>
#include <cstring>

#include "files/fname.h"
#include "files/fname_buf.h"
#include "files/futil.h"
#include "files/io.h"
#include "files/msgno.h"
#include "kernel/args.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"
#include "kernel/port.h"
#include "kernel/printf.h"
#include "kernel/str.h"
#include "kernel/sysutil.h"
#include "kernel/vos.h"

namespace {

enum : int32_t {
    PATH_SIZE        = 1024,
    BODY_STEP        = 128,
    DISPLAY_CUT      = 80,
    DEFAULT_NAME_MAX = 256,
    TMP_TRIES        = 16,      // names taken by others meanwhile
    // Tells captureBody that no byte is in hand after a complete word. It must differ from every
    // byte and from -1, which stands for the end of the input.
    NO_NEXT          = -3,
};

// Directive names match without regard to case under the current locale, so "$include" and
// "$INCLUDE" are the same.
bool is(CdbReader* r, const char* name, const char* directive)
{
    return LOC_stricmp(LOC_current(r->gsv), name, directive) == 0;
}


// Looking at the innermost level is enough, because a level opened inside an inactive one is
// marked inherited and cannot become active. Levels count from 1; depth 0 means outside any
// conditional.
bool levelActive(const CdbReader* r)
{
    return r->condDepth == 0 || r->cond[r->condDepth].state == CDB_COND_ACTIVE;
}


// There is no range check here: callers compare valueCount with what the directive needs before
// they ask for an argument.
const char* arg(CdbReader* r, int32_t i)
{
    return r->values[i].text;
}

}  // namespace


// ---------------------------------------------------------------------
// Defines.

CdbDefine* CDB_findDefine(CdbReader* r, const char* name)
{
    if (!name || !*name)
        return nullptr;
    Locale* loc = LOC_current(r->gsv);
    // "UNDEF" leaves its entry in the list with an empty name, so entries with an empty name are
    // skipped.
    for (CdbDefine* d = r->defines; d; d = d->next)
        if (*d->name && LOC_stricmp(loc, d->name, name) == 0)
            return d;
    return nullptr;
}


void CDB_define(CdbReader* r, const char* name, const char* value)
{
    CdbDefine* d = CDB_findDefine(r, name);
    // The copy is made before the old value is freed, so the new value may be given as the
    // define's own current text.
    char* copy = CDB_needText(r, value, (int32_t)strlen(value));
    if (d) {
        CDB_free(r->gsv, r->tree, d->value);
        d->value = copy;
        return;
    }
    d = (CdbDefine*)CDB_need(r, sizeof(CdbDefine));
    d->name = CDB_needText(r, name, (int32_t)strlen(name));
    d->value = copy;
    d->next = r->defines;
    r->defines = d;
}


void CDB_defineText(CdbReader* r, const char* text)
{
    // The first '=' splits the text: "A=B=C" defines A as "B=C", and "A" alone defines A as the
    // empty text.
    const char* eq = strchr(text, '=');
    if (!eq) {
        CDB_define(r, text, "");
        return;
    }
    char* name = CDB_needText(r, text, (int32_t)(eq - text));
    CDB_define(r, name, eq + 1);
    CDB_free(r->gsv, r->tree, name);
}


// ---------------------------------------------------------------------
// Conditionals.

namespace {

bool compareHolds(CdbReader* r, const char* a, const char* op, const char* b)
{
    // Both sides are compared as text by the locale, not as numbers. The result's sign answers all
    // the operators. An operator not listed ends the read, as CDB_failText does not return.
    int16_t d = LOC_strcmp(LOC_current(r->gsv), a, b);
    if (!strcmp(op, "=") || !strcmp(op, "=="))
        return d == 0;
    if (!strcmp(op, "!="))
        return d != 0;
    if (!strcmp(op, "<"))
        return d < 0;
    if (!strcmp(op, "<="))
        return d <= 0;
    if (!strcmp(op, ">"))
        return d > 0;
    if (!strcmp(op, ">="))
        return d >= 0;
    CDB_failText(r, MSG_CDB_IF_OPERATOR, op);
}


enum CondKind { COND_NONE, COND_IF, COND_ELIF, COND_ELSE, COND_ENDIF };

// What kind of conditional the name is, and how its test reads.
CondKind condKind(CdbReader* r, const char* name, int* test)
{
    static const struct { const char* name; CondKind kind; int test; } table[] = {
        { "IF", COND_IF, 0 },       { "IFDEF", COND_IF, 1 },     { "IFNDEF", COND_IF, 2 },
        { "ELIF", COND_ELIF, 0 },   { "ELIFDEF", COND_ELIF, 1 }, { "ELIFNDEF", COND_ELIF, 2 },
        { "ELSE", COND_ELSE, 0 },   { "ENDIF", COND_ENDIF, 0 },
    };
    for (const auto& row : table)
        if (is(r, name, row.name)) {
            *test = row.test;
            return row.kind;
        }
    return COND_NONE;
}


// Reads up to three arguments without counting them; conditional has already insisted on three for
// a comparison and one for a define test.
bool testHolds(CdbReader* r, int test)
{
    if (test == 0)
        return compareHolds(r, arg(r, 0), arg(r, 1), arg(r, 2));
    bool defined = CDB_findDefine(r, arg(r, 0)) != nullptr;
    return test == 1 ? defined : !defined;
}


// True when the name was a conditional (and has been processed).
bool conditional(CdbReader* r, const char* name)
{
    int test = 0;
    CondKind kind = condKind(r, name, &test);
    if (kind == COND_NONE)
        return false;
    int32_t n = r->valueCount;
    // The number of values is checked even inside an inactive level, whereas the test itself is
    // evaluated only where its outcome matters.
    if (kind == COND_IF || kind == COND_ELIF) {
        if (test == 0 && n != 3)
            CDB_failText(r, MSG_CDB_IF_VALUES, name);
        if (test != 0 && n != 1)
            CDB_failText(r, MSG_CDB_ONE_VALUE, name);
    } else if (n != 0) {
        CDB_failText(r, MSG_CDB_NO_VALUES, name);
    }
    if (kind == COND_IF) {
        if (r->condDepth == CDB_COND_DEPTH)
            CDB_failInt(r, MSG_CDB_COND_DEEP, CDB_COND_DEPTH + 1);
        // Has to be read before condDepth goes up, since afterwards levelActive would look at the
        // new level instead of the one around it.
        bool outer = levelActive(r);
        CdbCondLevel* level = &r->cond[++r->condDepth];
        level->elseSeen = 0;
        if (!outer)
            level->state = CDB_COND_INHERITED;
        else
            level->state = testHolds(r, test) ? CDB_COND_ACTIVE : CDB_COND_WAITING;
        return true;
    }
    if (r->condDepth == 0)
        CDB_failText(r, MSG_CDB_COND_NONE, name);
    CdbCondLevel* level = &r->cond[r->condDepth];
    if (kind == COND_ENDIF) {
        r->condDepth--;
        return true;
    }
    // After an "ELSE", a further "ELSE" or "ELIF" gets the same message as one without an "IF".
    if (level->elseSeen)
        CDB_failText(r, MSG_CDB_COND_NONE, name);
    // For a false "IF", a true "ELIF" and an "ELSE", the state goes from waiting to active to
    // done, so at most one branch is taken. Once a level is done, later tests are not evaluated.
    if (level->state == CDB_COND_ACTIVE)
        level->state = CDB_COND_DONE;
    else if (level->state == CDB_COND_WAITING && (kind == COND_ELSE || testHolds(r, test)))
        level->state = CDB_COND_ACTIVE;
    if (kind == COND_ELSE)
        level->elseSeen = 1;
    return true;
}

}  // namespace


// ---------------------------------------------------------------------
// Loops.

bool CDB_nextLoopWord(CdbReader* r, CdbInput* in)
{
    CdbLoop* loop = in->loop;
    // A "$$" inside the body sets the ended mark, which stops the passes for the remaining words
    // as well.
    if (!loop || in->ended || loop->next >= loop->count)
        return false;
    // The loop variable is an ordinary define, replaced on each pass. The body is then reread from
    // its start, and the line number is set to one below the "FOR" line so that every pass counts
    // its lines alike.
    CDB_define(r, loop->var, loop->words[loop->next++]);
    loop->at = 0;
    in->lineNo = loop->line - 1;
    in->lineLength = 0;
    in->linePos = 0;
    return true;
}


namespace {

void bodyPut(CdbReader* r, CdbLoop* loop, int32_t* room, int32_t c)
{
    // The room grows in steps of 128: the first byte makes it 128, the 129th makes it 256. A body
    // that would need more than CDB_VALUE_MAX ends the read. No NUL is added; loop->length tells
    // the size.
    if (loop->length + 1 > *room) {
        if (*room + BODY_STEP > CDB_VALUE_MAX)
            CDB_fail(r, MSG_CDB_FOR_BODY);
        *room += BODY_STEP;
        void* grown = CDB_realloc(r->gsv, r->tree, loop->body, (uint32_t)*room);
        if (!grown)
            CDB_abort(r);
        loop->body = (char*)grown;
    }
    loop->body[loop->length++] = (char)c;
}


// The next raw byte of the current input for the body: the character
// pushed back first.
int32_t bodyByte(CdbReader* r, CdbInput* in)
{
    // 0x7FFFFFFF means that nothing is pushed back. The slot is emptied as it is taken, so the
    // character is delivered once.
    if (r->back != 0x7FFFFFFF) {
        int32_t c = r->back;
        r->back = 0x7FFFFFFF;
        return c;
    }
    return CDB_inputByte(r, in);
}


// Takes the body raw from the current input up to the '$' of the
// matching "DONE"; the rest of that line stays in the input.
void captureBody(CdbReader* r, CdbInput* in, CdbLoop* loop)
{
    int32_t room = 0;
    int32_t nest = 1;
    // Starts false because capture begins on the "FOR" line itself. Only a newline sets it, and
    // blanks after the newline keep it, so an indented '$' still counts as a directive.
    bool lineStart = false;
    int32_t c = bodyByte(r, in);
    for (;;) {
        if (c == -1)
            CDB_fail(r, MSG_CDB_FOR_BODY);
        if (lineStart && c == '$') {
            // Only the letters count: "$FORMAT" nests like "$FOR".
            char orig[4];
            char up[5];
            int32_t k = 0;
            int32_t which = -1;
            int32_t next = NO_NEXT;
            for (;;) {
                int32_t b = bodyByte(r, in);
                if (b < 0) {
                    next = b;
                    break;
                }
                // The letters are compared in upper case, while orig keeps them as read, so that a
                // word which belongs to the body goes into it unchanged.
                up[k] = (char)LOC_toupper(LOC_current(r->gsv), (uint32_t)b);
                up[k + 1] = '\0';
                // Stops at the first letter that fits neither word. For "$FI", the 'F' is in orig
                // and the 'I' becomes next; the body gets "$F", and the outer loop goes on with
                // the 'I'.
                if (strncmp(up, "FOR", (size_t)k + 1) && strncmp(up, "DONE", (size_t)k + 1)) {
                    next = b;
                    break;
                }
                orig[k++] = (char)b;
                if (!strcmp(up, "FOR") || !strcmp(up, "DONE")) {
                    which = up[0] == 'F' ? 0 : 1;
                    break;
                }
            }
            // The nest count starts at 1 for the loop itself. An inner "$FOR" raises it to 2 and
            // the inner "$DONE" lowers it to 1 and is copied to the body; the next "$DONE" reaches
            // 0 and ends the capture uncopied.
            if (which == 1 && --nest == 0)
                return;
            if (which == 0)
                nest++;
            bodyPut(r, loop, &room, '$');
            for (int32_t i = 0; i < k; i++)
                bodyPut(r, loop, &room, (uint8_t)orig[i]);
            lineStart = false;
            // A byte already read must not be lost, so another is fetched only after a complete
            // word. A -1 in next is caught at the top of the loop.
            c = next == NO_NEXT ? bodyByte(r, in) : next;
            continue;
        }
        bodyPut(r, loop, &room, c);
        if (c == '\n')
            lineStart = true;
        else if (!CDB_isBlank(r, c))
            lineStart = false;
        c = bodyByte(r, in);
    }
}


void startLoop(CdbReader* r, const char* var, const char* list)
{
    // A "FOR" line that ends the text has no body.
    CdbInput* from = r->top;
    if (!from || r->loops >= CDB_FOR_DEPTH)
        CDB_fail(r, MSG_CDB_FOR_BODY);
    CdbLoop* loop = (CdbLoop*)CDB_need(r, sizeof(CdbLoop));
    // Noted before the capture, which moves the input on past the body.
    loop->line = from->lineNo;
    captureBody(r, from, loop);
    // The loop takes its own copies, because CDB_directive frees the name and the list when this
    // returns while the words are needed for every pass.
    loop->var = CDB_needText(r, var, (int32_t)strlen(var));
    loop->list = CDB_needText(r, list, (int32_t)strlen(list));
    ARGV_split(r->gsv, loop->list, loop->words, &loop->count, CDB_FOR_WORDS);
    // The input owns the loop from here on: leaving it frees the loop.
    CdbInput* in = CDB_pushInput(r, from->origin, from->display, from->path);
    in->loop = loop;
    r->loops++;
    // The body takes over the identity of the file it came from, so an "INCLUDE" inside the loop
    // that names this file is still recognised.
    in->device = from->device;
    in->inode = from->inode;
    // An empty word list has no first word: the input is taken off again and the body is not read
    // even once.
    if (!CDB_nextLoopWord(r, in))
        CDB_popInput(r);
}

}  // namespace


// ---------------------------------------------------------------------
// Included files and command output.

namespace {

// False when the name (canonical: '/' separators, normalised) would
// leave the directory of the file given.
bool confined(GSV* gsv, const char* name)
{
    if (IO_isabsolute(gsv, name))
        return false;
    for (const char* p = name; *p;) {
        const char* end = strchr(p, '/');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        // Only a component that is exactly ".." is refused: "../x" fails, while "..x" passes.
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return false;
        if (!end)
            break;
        p = end + 1;
    }
    return true;
}


// Beside the file being read, then along the language list; a data-like
// read looks beside the file alone.
void include(CdbReader* r, const char* name)
{
    GSV* gsv = r->gsv;
    char canon[FNAME_BUFFER];
    // A name that cannot be made canonical and one that leaves the directory get the same message
    // as a file that cannot be opened.
    if (!FNAME_canonical(gsv, name, canon) || ((r->flags & CDB_READ_DATA) && !confined(gsv, canon)))
        CDB_fail(r, MSG_CDB_INCLUDE_OPEN);
    const char* base = r->top && r->top->path ? r->top->path : "";
    char path[IO_FIND_SIZE];
    if (IO_findfile(gsv, base, canon, path, IO_FIND_SIBLING) != TS_OK
        && ((r->flags & CDB_READ_DATA)
            || IO_findfile(gsv, base, canon, path, IO_FIND_LANGUAGE) != TS_OK))
        CDB_fail(r, MSG_CDB_INCLUDE_OPEN);
    // The nesting limit is tested first, so at the limit the file is not opened at all. On success
    // the new input is r->top, which the identity check below relies on.
    if (r->inputs >= CDB_INCLUDE_DEPTH || CDB_openInput(r, CDB_ORIGIN_INCLUDE, path, nullptr) != TS_OK)
        CDB_fail(r, MSG_CDB_INCLUDE_OPEN);
    CdbInput* in = r->top;
    for (CdbInput* up = in->next; up; up = up->next)
        if (up->device == in->device && up->inode == in->inode && (up->fd >= 0 || up->loop)) {
            CDB_popInput(r);
            CDB_failText(r, MSG_CDB_INCLUDE_SELF, path);
        }
}


// Writes the text quoted for a POSIX shell into out (room bytes with the
// NUL); a text that does not fit fills the room.
void shellQuote(const char* text, char* out, int32_t room)
{
    int32_t n = 0;
    auto put = [&](char c) {
        // One place is always kept for the NUL; characters beyond the room are dropped.
        if (n + 1 < room)
            out[n++] = c;
    };
    put('\'');
    for (const char* p = text; *p; p++) {
        // A quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
        // written and the quoting opened again: it's becomes 'it'\''s'.
        if (*p == '\'') {
            put('\'');
            put('\\');
            put('\'');
        }
        put(*p);
    }
    put('\'');
    out[n] = '\0';
}


// Called back by STR_expand for a name in the command. Defines come first, but only while
// substitution is on, then the environment; -1 reports a name found in neither. A define with an
// empty value still hides an environment variable of the same name.
int16_t resolveQuoted(GSV* gsv, void* data, const char* name, char* out, int32_t room)
{
    CdbReader* r = (CdbReader*)data;
    const char* value = nullptr;
    if (r->flags & CDB_READ_SUBST)
        if (CdbDefine* d = CDB_findDefine(r, name))
            value = d->value;
    if (!value)
        value = UTL_getenv(gsv, name);
    if (!value)
        return -1;
    shellQuote(value, out, room);
    return 0;
}


// A fresh file made exclusively (0600) for the command's output, never
// one that exists already; its path is a heap text that the reader
// deletes if the read ends early.
void makeTemporary(CdbReader* r, char* path, int32_t size)
{
    GSV* gsv = r->gsv;
    for (int32_t tries = 0; tries < TMP_TRIES; tries++) {
        const char* name = IO_tmpname(gsv);
        if (!name || (int32_t)strlen(name) >= size)
            break;
        strcpy(path, name);
        // With O_EXCL the open fails if the name exists. Only that error leads to another name;
        // any other ends the attempts, since a new name would not help.
        int fd = VOS_open(path, VOS_O_WRONLY | VOS_O_CREAT | VOS_O_EXCL);
        if (fd >= 0) {
            VOS_close(fd);
            // Recorded only once the file has been created here, so a name that belongs to someone
            // else is not noted for deletion.
            r->pendingTemp = CDB_needText(r, path, (int32_t)strlen(path));
            return;
        }
        if (PORT_errno() != PORT_EEXIST)
            break;
    }
    CDB_fail(r, MSG_CDB_SYSTEM_OPEN);
}


void runSystem(CdbReader* r, const char* command)
{
    GSV* gsv = r->gsv;
    char tmp[PATH_SIZE];
    // The file must exist before the command is expanded, because its quoted path is one of the
    // texts handed to STR_expand.
    makeTemporary(r, tmp, (int32_t)sizeof tmp);
    char quoted[PATH_SIZE * 2];
    shellQuote(tmp, quoted, (int32_t)sizeof quoted);
    char expanded[CDB_EXPAND_SIZE];
    if (STR_expand(gsv, command, expanded, (int32_t)sizeof expanded, quoted, nullptr,
                   resolveQuoted, r) == TS_FAIL) {
        // This path deletes the file itself and clears pendingTemp, so the clean-up after the
        // abort does not find it again.
        IO_unlink(gsv, tmp, 0);
        CDB_free(gsv, r->tree, r->pendingTemp);
        r->pendingTemp = nullptr;
        if (!(r->flags & CDB_READ_SILENT))
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_FORMAT, "SYSTEM: the command does not fit in %d bytes",
                     (int32_t)CDB_EXPAND_SIZE);
        CDB_abort(r);
    }
    // A failed command leaves pendingTemp set, and its file is deleted when the read ends.
    if (UTL_system(gsv, expanded, -1) != TS_OK)
        CDB_abort(r);
    char display[DISPLAY_CUT + 4];
    // The size counts the NUL, so 80 characters are kept. With "..." and the NUL that fills the 84
    // bytes of display exactly.
    STR_snprintf(gsv, display, DISPLAY_CUT + 1, "%s", expanded);
    if (strlen(expanded) > DISPLAY_CUT)
        strcat(display, "...");
    if (CDB_openInput(r, CDB_ORIGIN_SYSTEM, tmp, display) != TS_OK)
        CDB_fail(r, MSG_CDB_SYSTEM_OPEN);
    // From here the input answers for the file through its temporary mark, so the pending path is
    // given up.
    r->top->temporary = true;
    CDB_free(gsv, r->tree, r->pendingTemp);
    r->pendingTemp = nullptr;
}

}  // namespace


// ---------------------------------------------------------------------
// Listings, charmap, substitution.

namespace {

// "Sun Dec 27 19:07:47 2026", UTC.
void dateText(char* out, int32_t size, GSV* gsv)
{
    // The table starts with Thursday because day 0, 1970-01-01, was one.
    static const char days[] = "ThuFriSatSunMonTueWed";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int64_t t = VOS_time();
    int64_t day = t / 86400;
    int32_t sec = (int32_t)(t % 86400);
    // Civil date from days since 1970-01-01.
    int64_t z = day + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int32_t doe = (int32_t)(z - era * 146097);
    // For 2026-12-27, day is 20814 and z is 740282, giving era 5 and doe 9797. Then yoe is 26, doy
    // 301 and mp 9, hence d = 27, m = 12 and y = 26 + 5 * 400 = 2026.
    int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int32_t mp = (5 * doy + 2) / 153;
    int32_t d = doy - (153 * mp + 2) / 5 + 1;
    int32_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February end a year that began in March, so they belong to the next calendar
    // year.
    int32_t y = (int32_t)(yoe + era * 400) + (m <= 2);
    char dy[4] = { days[day % 7 * 3], days[day % 7 * 3 + 1], days[day % 7 * 3 + 2], 0 };
    char mon[4] = { months[(m - 1) * 3], months[(m - 1) * 3 + 1], months[(m - 1) * 3 + 2], 0 };
    STR_snprintf(gsv, out, size, "%s %s %02d %02d:%02d:%02d %d", dy, mon, d, sec / 3600,
                 sec / 60 % 60, sec % 60, y);
}


void writeHeader(CdbReader* r, OSTREAM* os, const char* directive)
{
    GSV* gsv = r->gsv;
    IoContext* io = IO_progname(gsv);
    const char* path = r->top && r->top->path ? r->top->path : "";
    const char* slash = strrchr(path, '/');
    char date[40];
    dateText(date, (int32_t)sizeof date, gsv);
    OSTREAM_printf(gsv, os, "# %s for %s - written by %s - %s\n", directive,
                   slash ? slash + 1 : path, io ? io->progName : "", date);
    // Makes the output start with the header directive that oneArgument accepts as "CONTROL" with
    // the value 1.
    OSTREAM_puts(gsv, os, "$control: 1");
}


// The directive's name, '.', the extension of the file being read, in
// lower case.
void defaultName(CdbReader* r, const char* directive, char* out)
{
    const char* path = r->top && r->top->path ? r->top->path : "";
    const char* slash = strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    // The extension is sought in the last path component only, so a dot in a directory name does
    // not count. "CPP" while reading "conf.d/App.CFG" gives "cpp.cfg".
    const char* dot = strrchr(base, '.');
    if (dot)
        STR_snprintf(r->gsv, out, DEFAULT_NAME_MAX + 1, "%s.%s", directive, dot + 1);
    else
        STR_snprintf(r->gsv, out, DEFAULT_NAME_MAX + 1, "%s", directive);
    LOC_lowercpy(LOC_current(r->gsv), out, out, DEFAULT_NAME_MAX + 1);
}


void refuseInData(CdbReader* r, const char* name)
{
    // In a data-like read the directive is reported as unknown, just like a name that does not
    // exist.
    if (r->flags & CDB_READ_DATA)
        CDB_failText(r, MSG_CDB_UNKNOWN, name);
}


void usage(CdbReader* r, const char* name, const char* file)
{
    refuseInData(r, name);
    // Set before the test for an open output, so "_USAGE" after "USAGE" still adds the hidden
    // keywords although its file name is ignored.
    if (is(r, name, "_USAGE"))
        r->tree->hidden = 1;
    if (r->tree->usage)
        return;
    if (OSTREAM_openFile(r->gsv, &r->tree->usage, file, 0) != TS_OK) {
        // Cleared so that closing the tree does not take the failed stream for an open one. The
        // listing itself is written later, by CDB_check; only the header goes out here.
        r->tree->usage = nullptr;
        CDB_abort(r);
    }
    writeHeader(r, r->tree->usage, name);
}


void cpp(CdbReader* r, const char* name, const char* file)
{
    refuseInData(r, name);
    // The first "CPP" decides the output; later ones are ignored.
    if (r->cpp)
        return;
    if (OSTREAM_openFile(r->gsv, &r->cpp, file, 0) != TS_OK) {
        r->cpp = nullptr;
        CDB_abort(r);
    }
    writeHeader(r, r->cpp, name);
}


void charmap(CdbReader* r, const char* name)
{
    GSV* gsv = r->gsv;
    const CdbCharmapHooks* hooks = gsv->cdbTypes ? gsv->cdbTypes->charmap : nullptr;
    if (!hooks || !hooks->open) {
        if (!(r->flags & CDB_READ_SILENT))
            MSG_post(gsv, MSG_CLASS_ERROR, MSG_FORMAT, "no converter for the charmap %s", name);
        CDB_abort(r);
    }
    void* converter = hooks->open(gsv, name);
    if (!converter)
        CDB_abort(r);
    // The old converter is closed only after the new one has opened, and through the hooks that
    // opened it, so r->hooks must not be replaced earlier.
    if (r->converter)
        r->hooks->close(gsv, r->converter);
    r->hooks = hooks;
    r->converter = converter;
}


// A value that is none of the six words leaves the setting as it was, without a message.
void subst(CdbReader* r, const char* value)
{
    Locale* loc = LOC_current(r->gsv);
    if (!strcmp(value, "1") || !LOC_stricmp(loc, value, "YES") || !LOC_stricmp(loc, value, "TRUE"))
        r->flags |= CDB_READ_SUBST;
    else if (!strcmp(value, "0") || !LOC_stricmp(loc, value, "NO") ||
             !LOC_stricmp(loc, value, "FALSE"))
        r->flags &= (uint16_t)~CDB_READ_SUBST;
}


void echoDirective(CdbReader* r, const char* name)
{
    if (!r->cpp)
        return;
    CDB_indent(r->gsv, r->cpp, r->cppIndent);
    OSTREAM_printf(r->gsv, r->cpp, "#$%s:", name);
    CDB_echoValues(r, r->values, r->valueCount);
}


// The directives that take one argument.
void oneArgument(CdbReader* r, const char* name, const char* a)
{
    if (is(r, name, "INCLUDE")) {
        include(r, a);
    } else if (is(r, name, "SYSTEM")) {
        refuseInData(r, name);
        runSystem(r, a);
    } else if (is(r, name, "CONTROL")) {
        if (strcmp(a, "1") != 0)
            CDB_fail(r, MSG_CDB_CONTROL);
        r->flags |= CDB_READER_HEADER;
    } else if (is(r, name, "SUBST")) {
        subst(r, a);
    } else if (is(r, name, "USAGE") || is(r, name, "_USAGE")) {
        usage(r, name, a);
    } else if (is(r, name, "CPP")) {
        cpp(r, name, a);
    } else if (is(r, name, "DEFINE")) {
        CDB_define(r, a, "");
    } else if (is(r, name, "UNDEF")) {
        CdbDefine* d = CDB_findDefine(r, a);
        if (!d)
            CDB_fail(r, MSG_CDB_UNDEF);
        // The entry stays in the list without a name; a later "DEFINE" of the same name adds a
        // fresh entry at the head.
        d->name[0] = '\0';
    } else if (is(r, name, "CHARMAP")) {
        charmap(r, a);
    } else {
        CDB_failText(r, MSG_CDB_UNKNOWN, name);
    }
}

}  // namespace


// Entered with the '$' already taken. Reads the name and the values, echoes the line, carries it
// out, and returns an item only for "BEGIN" and "END"; every other directive gives CDB_ITEM_NONE.
int32_t CDB_directive(CdbReader* r)
{
    int32_t c = CDB_getc(r);
    if (c == -1)
        CDB_fail(r, MSG_CDB_TEXT_ENDS);
    if (c == '$') {
        if (r->top)
            r->top->ended = true;
        return CDB_ITEM_NONE;
    }
    if (CDB_isBlank(r, c))
        c = CDB_skipBlanks(r);
    char name[CDB_NAME_MAX];
    CDB_readName(r, c, name);
    c = CDB_skipBlanks(r);
    // The colon is optional: any other character goes back to be read as part of the values.
    if (c != ':')
        CDB_unget(r, c);
    // Only "SYSTEM" passes false here. Its command is expanded in runSystem, where each value is
    // put in shell quotes.
    CDB_readValues(r, name, !is(r, name, "SYSTEM"));
    // The echo comes before the directive takes effect, so lines in inactive levels are echoed
    // too, while the "CPP" line that opens the output is not.
    echoDirective(r, name);
    int32_t item = CDB_ITEM_NONE;
    int32_t n = r->valueCount;
    // Conditionals must be handled before the level is tested; otherwise an inactive level would
    // never see its own "ELSE" or "ENDIF". Everything else in such a level, "BEGIN" and "END"
    // included, is read and dropped.
    if (conditional(r, name) || !levelActive(r)) {
        // processed, or ignored in an inactive level
    } else if (is(r, name, "BEGIN") || is(r, name, "END")) {
        if (n != 0)
            CDB_failText(r, MSG_CDB_NO_VALUES, name);
        item = is(r, name, "BEGIN") ? CDB_ITEM_OPEN : CDB_ITEM_CLOSE;
    } else if (n == 2 && is(r, name, "DEFINE")) {
        CDB_define(r, arg(r, 0), arg(r, 1));
    } else if (n == 2 && is(r, name, "FOR")) {
        // The values are dropped before the loop starts, so its two texts are copied out first.
        // The drop at the end then finds them already gone.
        char* var = CDB_needText(r, arg(r, 0), (int32_t)strlen(arg(r, 0)));
        char* list = CDB_needText(r, arg(r, 1), r->values[1].length);
        CDB_dropValues(r);
        startLoop(r, var, list);
        CDB_free(r->gsv, r->tree, var);
        CDB_free(r->gsv, r->tree, list);
    } else if (n == 1) {
        oneArgument(r, name, arg(r, 0));
    } else if (n == 0 && (is(r, name, "USAGE") || is(r, name, "_USAGE") || is(r, name, "CPP"))) {
        char file[DEFAULT_NAME_MAX + 1];
        defaultName(r, name, file);
        if (is(r, name, "CPP"))
            cpp(r, name, file);
        else
            usage(r, name, file);
    } else {
        // An unknown name also ends here unless it has exactly one value; with one value,
        // oneArgument reports it as unknown.
        CDB_failText(r, MSG_CDB_ONE_VALUE, name);
    }
    CDB_dropValues(r);
    return item;
}
