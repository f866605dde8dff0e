// The configuration-database reader: inputs, characters, the scanner and
// records. Directives live in files/cdb_directive.cpp; both share the
// reader's state (files/cdb_reader.h).
//
// Every error leaves through CDB_fail/CDB_abort, a longjmp back to
// CDB_read. Nothing between owns anything but heap blocks of the tree and
// the inputs on the reader's stack, which CDB_read closes after the jump,
// so no code on that path may hold an object with a destructor.
#include "files/cdb_reader.h"

#include <cstring>

#include "files/cdb.h"
#include "files/msgno.h"
#include "files/futil.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"
#include "kernel/printf.h"
#include "kernel/str.h"
#include "kernel/vos.h"

namespace {

enum : int32_t {
    READ_CHUNK  = 4096,
    LINE_ROOM   = 4096,        // a converted line
    CH_SUB      = 26,          // ignored where blanks are skipped
    CLASS_SPACE = 0x08,
    CLASS_NAME  = 0x24,        // letters and digits
    // Marks an empty push-back slot. Zero would not do, since a zero byte can be read and pushed
    // back like any other.
    NO_BACK     = 0x7FFFFFFF,
};

// Gives the part after the last slash, so "conf/site.cdb" becomes "site.cdb". The result points
// into path rather than being a copy, and a path without a slash comes back whole.
const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace


// ---------------------------------------------------------------------
// Errors.

[[noreturn]] void CDB_abort(CdbReader* r)
{
    if (!(r->flags & CDB_READ_SILENT))
        MSG_post(r->gsv, MSG_CLASS_ERROR, MSG_CDB_ABORT, r->top ? r->top->display : "");
    VOS_longJump(r->jump, 1);
}


// Posts the specific message first and lets CDB_abort add the general one, so a failed read
// normally reports twice. CDB_READ_SILENT suppresses both but leaves the jump as it is.
[[noreturn]] void CDB_fail(CdbReader* r, int16_t number)
{
    if (!(r->flags & CDB_READ_SILENT))
        MSG_post(r->gsv, MSG_CLASS_ERROR, number);
    CDB_abort(r);
}


[[noreturn]] void CDB_failText(CdbReader* r, int16_t number, const char* text)
{
    if (!(r->flags & CDB_READ_SILENT))
        MSG_post(r->gsv, MSG_CLASS_ERROR, number, text);
    CDB_abort(r);
}


[[noreturn]] void CDB_failInt(CdbReader* r, int16_t number, int32_t value)
{
    if (!(r->flags & CDB_READ_SILENT))
        MSG_post(r->gsv, MSG_CLASS_ERROR, number, value);
    CDB_abort(r);
}


// Turns a failed allocation into the jump, so callers use the result without a test. Anything a
// caller holds outside the tree's heap at that moment must already be recorded in the reader, or
// cleanUp cannot release it.
void* CDB_need(CdbReader* r, uint32_t size)
{
    void* p = CDB_alloc(r->gsv, r->tree, size);
    if (!p)
        CDB_abort(r);
    return p;
}


// Copies exactly length bytes and adds the terminator itself, so text need not be terminated and
// zero bytes inside it are kept.
char* CDB_needText(CdbReader* r, const char* text, int32_t length)
{
    char* p = (char*)CDB_need(r, (uint32_t)length + 1);
    memcpy(p, text, (size_t)length);
    p[length] = '\0';
    return p;
}


// ---------------------------------------------------------------------
// Inputs.

CdbInput* CDB_pushInput(CdbReader* r, int32_t origin, const char* display, const char* path)
{
    // Fields not set here, such as loop, temporary and the line positions, are counted on to be
    // zero as they come from the allocation.
    CdbInput* in = (CdbInput*)CDB_need(r, sizeof(CdbInput));
    in->fd = -1;
    in->origin = origin;
    in->display = CDB_needText(r, display, (int32_t)strlen(display));
    in->path = path ? CDB_needText(r, path, (int32_t)strlen(path)) : nullptr;
    in->line = (char*)CDB_need(r, LINE_ROOM);
    // Linked only after the allocations above, so a jump out of one of them leaves the stack of
    // inputs as it was.
    in->next = r->top;
    r->top = in;
    r->inputs++;
    return in;
}


// Undoes CDB_pushInput and whatever was attached to the input since: descriptor, temporary file
// and loop. An empty stack is accepted and nothing happens.
void CDB_popInput(CdbReader* r)
{
    CdbInput* in = r->top;
    if (!in)
        return;
    r->top = in->next;
    r->inputs--;
    if (in->loop)
        r->loops--;
    if (in->fd >= 0)
        VOS_close(in->fd);
    GSV* gsv = r->gsv;
    // The unlink comes after the close and before the path is freed, because it still needs the
    // name.
    if (in->temporary && in->path)
        IO_unlink(gsv, in->path, 0);
    CDB_free(gsv, r->tree, in->buffer);
    CDB_free(gsv, r->tree, in->line);
    // in->display stays: the nodes read from the input point at it.
    CDB_free(gsv, r->tree, in->path);
    // The loop's parts go before the loop itself, since their pointers are read from it.
    if (in->loop) {
        CDB_free(gsv, r->tree, in->loop->body);
        CDB_free(gsv, r->tree, in->loop->list);
        CDB_free(gsv, r->tree, in->loop->var);
        CDB_free(gsv, r->tree, in->loop);
    }
    CDB_free(gsv, r->tree, in);
}


// Opens a file as the new top input: 0, or -2 when it cannot be opened.
int16_t CDB_openInput(CdbReader* r, int32_t origin, const char* path, const char* display)
{
    int fd = VOS_open(path, VOS_O_RDONLY);
    if (fd < 0)
        return TS_FAIL;
    OsFileInfo st;
    if (VOS_fstat(fd, &st) != 0) {
        VOS_close(fd);
        return TS_FAIL;
    }
    // The descriptor is parked in the reader while the next two calls may jump; cleanUp closes it
    // from there. The input keeps fd -1 until the handover below, so exactly one of the two places
    // owns the descriptor and it is not closed twice.
    r->pendingFd = fd;
    CdbInput* in = CDB_pushInput(r, origin, display ? display : baseName(path), path);
    in->buffer = (char*)CDB_need(r, READ_CHUNK);
    r->pendingFd = -1;
    in->fd = fd;
    // Device and inode identify the file itself, whichever path led to it.
    in->device = st.device;
    in->inode = st.inode;
    return TS_OK;
}


namespace {

// The next raw byte of the input's bytes, -1 at their end.
int32_t sourceByte(CdbReader* r, CdbInput* in)
{
    if (in->loop) {
        CdbLoop* loop = in->loop;
        // The cast matters: a byte of 0xFF must come out as 255, not as -1, which callers take for
        // the end. The two other returns of bytes in the input functions cast for the same reason.
        return loop->at < loop->length ? (uint8_t)loop->body[loop->at++] : -1;
    }
    // An input with neither a loop nor a descriptor has no bytes to give and is at its end at
    // once.
    if (in->fd < 0)
        return -1;
    if (in->pos >= in->fill) {
        int32_t got = VOS_read(in->fd, in->buffer, READ_CHUNK);
        // A read error ends the whole read instead of passing for the end of the file, which would
        // accept a cut-off database.
        if (got < 0)
            CDB_abort(r);
        in->fill = got;
        in->pos = 0;
        if (got == 0)
            return -1;
    }
    return (uint8_t)in->buffer[in->pos++];
}


// Takes the next line (at most CDB_LINE_MAX bytes, line end included)
// into the input's line buffer; false at the end of its bytes.
bool fetchLine(CdbReader* r, CdbInput* in)
{
    char raw[CDB_LINE_MAX + 1];
    int32_t n = 0;
    // A line longer than CDB_LINE_MAX is delivered in pieces by successive calls, and each piece
    // advances lineNo. The last line of a file may lack its newline.
    while (n < CDB_LINE_MAX) {
        int32_t c = sourceByte(r, in);
        if (c < 0)
            break;
        raw[n++] = (char)c;
        if (c == '\n')
            break;
    }
    if (n == 0)
        return false;
    // CR LF becomes a single newline, so the scanner has one line end to test for: "ab" with CR LF
    // arrives as 4 bytes and leaves as 3.
    if (n >= 2 && raw[n - 1] == '\n' && raw[n - 2] == '\r') {
        raw[n - 2] = '\n';
        n--;
    }
    raw[n] = '\0';
    // A loop body was converted when it was captured.
    if (r->converter && !in->loop) {
        int32_t m = r->hooks->convert(r->gsv, r->converter, raw, n, in->line, LINE_ROOM);
        if (m < 0)
            CDB_abort(r);
        in->lineLength = m;
    } else {
        // Copies the terminator too, so CDB_LINE_MAX must stay below LINE_ROOM.
        memcpy(in->line, raw, (size_t)n + 1);
        in->lineLength = n;
    }
    in->linePos = 0;
    in->lineNo++;
    return true;
}

}  // namespace


// Reads from this one input only, without the push-back slot and without moving on to the input
// below. Once ended is set, the rest of its text is no longer delivered, even if part of a line is
// still buffered.
int32_t CDB_inputByte(CdbReader* r, CdbInput* in)
{
    if (in->ended)
        return -1;
    if (in->linePos >= in->lineLength && !fetchLine(r, in))
        return -1;
    return (uint8_t)in->line[in->linePos++];
}


// Joins all inputs into one stream. When the top input runs dry, a loop may supply its next word;
// otherwise the input is popped and reading goes on in the one below. The caller sees -1 only when
// the stack is empty, and sees it again on each later call. Since a call can pop, r->top must not
// be kept across it.
int32_t CDB_getc(CdbReader* r)
{
    if (r->back != NO_BACK) {
        int32_t c = r->back;
        r->back = NO_BACK;
        return c;
    }
    while (r->top) {
        int32_t c = CDB_inputByte(r, r->top);
        if (c >= 0)
            return c;
        if (!CDB_nextLoopWord(r, r->top))
            CDB_popInput(r);
    }
    return -1;
}


// There is one slot, so a second unget without a CDB_getc between them would lose the first
// character. The end, -1, is not stored and needs no storing, because CDB_getc reports it again.
void CDB_unget(CdbReader* r, int32_t c)
{
    if (c >= 0)
        r->back = c;
}


// ---------------------------------------------------------------------
// Characters and names.

bool CDB_isBlank(CdbReader* r, int32_t c)
{
    return c >= 0 && c != '\n' &&
           (c == CH_SUB || (LOC_ctype(LOC_current(r->gsv), (uint32_t)c) & CLASS_SPACE));
}


bool CDB_isNameChar(CdbReader* r, int32_t c)
{
    return c >= 0 && ((LOC_ctype(LOC_current(r->gsv), (uint32_t)c) & CLASS_NAME) ||
                      c == '-' || c == '_' || c == '$');
}


// Returns the first character that is not blank, already consumed. That can be a newline or -1, so
// it does not leave the line.
int32_t CDB_skipBlanks(CdbReader* r)
{
    int32_t c;
    do
        c = CDB_getc(r);
    while (CDB_isBlank(r, c));
    return c;
}


// A comment counts as the end of its line: from '#' on, everything is dropped and the newline is
// returned. Callers therefore never see '#' from here.
int32_t CDB_nextNonBlank(CdbReader* r)
{
    int32_t c = CDB_skipBlanks(r);
    if (c == '#')
        do
            c = CDB_getc(r);
        while (c != '\n' && c != -1);
    return c;
}


// Collects name characters starting with first, which the caller has already read, and pushes back
// the one that stops it. If first is no name character the name is empty and the result 0. The
// buffer must hold CDB_NAME_MAX bytes.
int32_t CDB_readName(CdbReader* r, int32_t first, char* name)
{
    int32_t n = 0;
    int32_t c = first;
    while (CDB_isNameChar(r, c)) {
        // One byte is kept for the terminator, so the longest name has CDB_NAME_MAX - 1
        // characters.
        if (n + 1 >= CDB_NAME_MAX)
            CDB_failInt(r, MSG_CDB_LONG_NAME, CDB_NAME_MAX);
        name[n++] = (char)c;
        c = CDB_getc(r);
    }
    name[n] = '\0';
    CDB_unget(r, c);
    return n;
}


// ---------------------------------------------------------------------
// Values.

namespace {

struct EscapeSource {
    CdbReader* r;
};

int32_t escapeByte(void* state, void*)
{
    return CDB_getc(((EscapeSource*)state)->r);
}


// Keeps the length below CDB_VALUE_MAX, which leaves room in the scratch area for the terminator
// written later.
void putValueByte(CdbReader* r, int32_t* n, int32_t c)
{
    if (*n + 1 >= CDB_VALUE_MAX)
        CDB_failInt(r, MSG_CDB_LONG_VALUE, CDB_VALUE_MAX);
    r->scratch[(*n)++] = (char)c;
}


// A quoted value after its opening quote.
int32_t readQuoted(CdbReader* r, int32_t quote)
{
    // Blanks and '#' are ordinary text between quotes, and the other kind of quote is too. The
    // value must close on its own line. Length is counted apart from the text, because zero bytes
    // are not treated specially here.
    int32_t n = 0;
    for (;;) {
        int32_t c = CDB_getc(r);
        if (c == -1)
            CDB_fail(r, MSG_CDB_TEXT_ENDS);
        if (c == '\n')
            CDB_fail(r, MSG_CDB_OPEN_QUOTE);
        if (c == quote)
            return n;
        // With CDB_READ_RAW a backslash is plain text, so it cannot protect a closing quote
        // either.
        if (c == '\\' && !(r->flags & CDB_READ_RAW)) {
            EscapeSource source = { r };
            int32_t ahead = 0;
            c = STR_readEscape(&source, escapeByte, nullptr, &ahead);
            if (c == -1)
                CDB_fail(r, MSG_CDB_TEXT_ENDS);
            if (c == STR_BAD_ESCAPE)
                CDB_fail(r, STR_BAD_ESCAPE);
            // A result of 256 adds nothing to the value; any other result that gets this far is
            // one byte of it.
            if (c != 256)
                putValueByte(r, &n, c);
            // The escape reader may have had to read one character past the escape to find its
            // end. That character goes back, so that a closing quote, for instance, is still seen
            // by the loop.
            if (ahead != 0)
                CDB_unget(r, ahead);
            continue;
        }
        putValueByte(r, &n, c);
    }
}


int32_t readUnquoted(CdbReader* r, int32_t c)
{
    int32_t n = 0;
    for (;;) {
        if (c == -1)
            CDB_fail(r, MSG_CDB_TEXT_ENDS);
        if (c == '\n' || c == '#') {
            // A newline or '#' goes back so that the caller still finds the end of the line. A
            // blank, tested next, only separates values and is dropped.
            CDB_unget(r, c);
            return n;
        }
        if (CDB_isBlank(r, c))
            return n;
        putValueByte(r, &n, c);
        c = CDB_getc(r);
    }
}


// The callback through which STR_expand looks up a name; data is the reader. -1 reports an unknown
// name.
int16_t resolveDefine(GSV*, void* data, const char* name, char* out, int32_t room)
{
    CdbDefine* d = CDB_findDefine((CdbReader*)data, name);
    if (!d)
        return -1;
    // A value that does not fit fills the room, and the expansion fails.
    size_t n = strlen(d->value);
    // With room for 8 bytes, a value of 10 is cut to 7 and the terminator.
    size_t fit = n < (size_t)room ? n : (size_t)room - 1;
    memcpy(out, d->value, fit);
    out[fit] = '\0';
    return 0;
}


// The value in the scratch area after $name substitution, when that is on.
int32_t substitute(CdbReader* r, int32_t n)
{
    if (!(r->flags & CDB_READ_SUBST) || n >= CDB_SUBST_BELOW ||
        !memchr(r->scratch, '$', (size_t)n) || memchr(r->scratch, '\0', (size_t)n))
        return n;
    r->scratch[n] = '\0';
    char out[CDB_EXPAND_SIZE];
    if (STR_expand(r->gsv, r->scratch, out, (int32_t)sizeof out, nullptr, nullptr,
                   resolveDefine, r) == TS_FAIL)
        return n;
    n = (int32_t)strlen(out);
    memcpy(r->scratch, out, (size_t)n + 1);
    return n;
}

}  // namespace


// Leaves the value, terminated, in the shared scratch area and returns its length. The next value
// overwrites it, so the caller must copy what it keeps. c is the value's first character, already
// read; quote receives the quote character, or 0 for an unquoted value.
int32_t CDB_readValue(CdbReader* r, int32_t c, int32_t* quote, bool expand)
{
    int32_t n;
    if (c == '"' || c == '\'') {
        *quote = c;
        n = readQuoted(r, c);
    } else {
        *quote = 0;
        n = readUnquoted(r, c);
    }
    if (expand)
        n = substitute(r, n);
    r->scratch[n] = '\0';
    return n;
}


// Reads values to the end of the line into r->values, replacing any left from before. The texts
// belong to the reader until takeValues moves them or CDB_dropValues frees them. The newline is
// pushed back for the scanner.
int32_t CDB_readValues(CdbReader* r, const char* owner, bool expand)
{
    CDB_dropValues(r);
    for (;;) {
        int32_t c = CDB_nextNonBlank(r);
        if (c == '\n') {
            CDB_unget(r, c);
            break;
        }
        if (c == -1)
            break;
        // Tested before the value is read, so exactly CDB_MAX_VALUES values are accepted and one
        // more fails.
        if (r->valueCount == CDB_MAX_VALUES)
            CDB_failText(r, MSG_CDB_VALUES, owner);
        int32_t quote = 0;
        int32_t n = CDB_readValue(r, c, &quote, expand);
        CdbValue* v = &r->values[r->valueCount++];
        v->text = CDB_needText(r, r->scratch, n);
        v->length = (int16_t)n;
        v->parsed = (uintptr_t)quote;   // the quote until the value is placed
    }
    return r->valueCount;
}


void CDB_dropValues(CdbReader* r)
{
    for (int32_t i = 0; i < r->valueCount; i++)
        CDB_free(r->gsv, r->tree, r->values[i].text);
    r->valueCount = 0;
}


// Moves the values just read into the node.
static void takeValues(CdbReader* r, CdbNode* node)
{
    node->valueCount = r->valueCount;
    if (r->valueCount == 0)
        return;
    node->values = (CdbValue*)CDB_need(r, (uint32_t)(sizeof(CdbValue) * (uint32_t)r->valueCount));
    for (int32_t i = 0; i < r->valueCount; i++) {
        CdbValue* v = &r->values[i];
        node->values[i].text = v->text;
        // In list mode the length field carries the quote character instead of the length: "abc"
        // in double quotes gets 34, not 3, and an unquoted value gets 0. Code that reads such a
        // tree must measure the text itself.
        node->values[i].length = (r->flags & CDB_READ_LIST) ? (int16_t)v->parsed : v->length;
        node->values[i].parsed = 0;
    }
    // The node now owns the texts. Without this reset, CDB_dropValues would free them under it.
    r->valueCount = 0;
}


// ---------------------------------------------------------------------
// The preprocessed copy.

void CDB_echoValues(CdbReader* r, const CdbValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        const char* t = values[i].text;
        // A value containing a blank is quoted, so that reading the copy again gives one value and
        // not several: a b is written as 'a b'.
        bool blank = false;
        for (const char* p = t; *p && !blank; p++)
            blank = CDB_isBlank(r, (uint8_t)*p);
        // Written whole: values may be longer than a formatted line.
        OSTREAM_write(r->gsv, r->cpp, blank ? " '" : " ", blank ? 2 : 1);
        OSTREAM_write(r->gsv, r->cpp, t, (int32_t)strlen(t));
        if (blank)
            OSTREAM_write(r->gsv, r->cpp, "'", 1);
    }
    OSTREAM_puts(r->gsv, r->cpp, nullptr);
}


static void echoNode(CdbReader* r, const CdbNode* node, bool attribute)
{
    if (!r->cpp)
        return;
    GSV* gsv = r->gsv;
    // An attribute is set two columns deeper than its record. With a value it comes out as "/color
    // = red", the blank before the value being added by CDB_echoValues.
    CDB_indent(gsv, r->cpp, r->cppIndent + (attribute ? 2 : 0));
    if (attribute) {
        OSTREAM_printf(gsv, r->cpp, node->valueCount ? "/%s =" : "/%s", node->name);
    } else if (!(r->flags & CDB_READ_LIST)) {
        OSTREAM_printf(gsv, r->cpp, "%s:", node->name);
    }
    CDB_echoValues(r, node->values, node->valueCount);
}


static void echoLine(CdbReader* r, const char* text)
{
    if (!r->cpp)
        return;
    CDB_indent(r->gsv, r->cpp, r->cppIndent);
    OSTREAM_puts(r->gsv, r->cpp, text);
}


// ---------------------------------------------------------------------
// The scanner.

namespace {

// Levels count from 1, with depth 0 meaning no open conditional. Only the innermost state is
// looked at, so a level opened inside an inactive one must itself not be marked active.
bool levelActive(const CdbReader* r)
{
    return r->condDepth == 0 || r->cond[r->condDepth].state == CDB_COND_ACTIVE;
}


void restOfLineEmpty(CdbReader* r, int16_t error)
{
    int32_t c = CDB_nextNonBlank(r);
    if (c != '\n' && c != -1)
        CDB_fail(r, error);
    CDB_unget(r, c);
}


// Finds the next character that can begin an item, crossing blanks, empty lines and comments. It
// returns neither a blank nor a newline, only that character or -1.
int32_t skipAll(CdbReader* r)
{
    for (;;) {
        int32_t c = CDB_getc(r);
        if (c == '\n' || CDB_isBlank(r, c))
            continue;
        if (c == '#') {
            do
                c = CDB_getc(r);
            while (c != '\n' && c != -1);
            continue;
        }
        return c;
    }
}


void skipLine(CdbReader* r)
{
    int32_t c;
    do
        c = CDB_getc(r);
    while (c != '\n' && c != -1);
}


// Works off the difference in star depth, one item per call, before the record itself. With depth
// 2 and a record without stars, change is -2: two calls give CLOSE, the third gives RECORD. One
// more star than before gives OPEN, then RECORD. This is how star nesting and braces look the same
// to readRecords.
int32_t pendingItem(CdbReader* r)
{
    if (r->change == 0)
        return CDB_ITEM_RECORD;
    if (r->change < 0) {
        r->starDepth--;
        r->change++;
        return CDB_ITEM_CLOSE;
    }
    r->starDepth++;
    r->change--;
    return CDB_ITEM_OPEN;
}


int32_t scan(CdbReader* r)
{
    // A record's first character has been read but its line has not. Until readRecordLine clears
    // hasFirst, no further text may be scanned.
    if (r->hasFirst)
        return pendingItem(r);
    for (;;) {
        int32_t c = skipAll(r);
        if (c == -1) {
            // Star blocks have no closing mark, so the end of the text closes them, one per call,
            // before END is reported.
            if (r->starDepth > 0) {
                r->starDepth--;
                return CDB_ITEM_CLOSE;
            }
            return CDB_ITEM_END;
        }
        // Tested before levelActive, because directives inside an inactive part must still be
        // seen, or the part could not be ended.
        if (c == '$') {
            int32_t item = CDB_directive(r);
            if (item != CDB_ITEM_NONE)
                return item;
            continue;
        }
        if (!levelActive(r)) {
            if (c != '\n')
                skipLine(r);
            continue;
        }
        if (c == '/')
            return CDB_ITEM_ATTRIBUTE;
        if (c == '{') {
            restOfLineEmpty(r, MSG_CDB_AFTER_OPEN);
            return CDB_ITEM_OPEN;
        }
        if (c == '}') {
            restOfLineEmpty(r, MSG_CDB_AFTER_CLOSE);
            return CDB_ITEM_CLOSE;
        }
        int32_t stars = 0;
        while (c == '*') {
            stars++;
            c = CDB_skipBlanks(r);
        }
        // In list mode records have no names, so any character may start one.
        if (!(r->flags & CDB_READ_LIST) && !CDB_isNameChar(r, c))
            CDB_failInt(r, MSG_CDB_BAD_NAME, c);
        r->first = c;
        r->hasFirst = true;
        r->change = stars - r->starDepth;
        // Depth may grow by one star at a time, since each level needs a record to hang from. It
        // may shrink by any number.
        if (r->change > 1)
            CDB_fail(r, MSG_CDB_STAR_DEPTH);
        return pendingItem(r);
    }
}

}  // namespace


// Looks at the next item without taking it; repeated calls give the same answer until consume. The
// first call after that may run directives and open or pop inputs.
int32_t CDB_peek(CdbReader* r)
{
    if (r->item == CDB_ITEM_NONE)
        r->item = scan(r);
    return r->item;
}


static void consume(CdbReader* r)
{
    r->item = CDB_ITEM_NONE;
}


// ---------------------------------------------------------------------
// Records.

static CdbNode* newNode(CdbReader* r, CdbNode** link)
{
    CdbNode* node = (CdbNode*)CDB_need(r, sizeof(CdbNode));
    *link = node;
    node->origin = r->top ? r->top->origin : CDB_ORIGIN_FILE;
    node->file = r->top ? r->top->display : "";
    node->line = r->top ? r->top->lineNo : 0;
    return node;
}


static CdbNode* readRecordLine(CdbReader* r, CdbNode** link)
{
    int32_t first = r->first;
    // The pending record is taken over here. If hasFirst stayed set, the scanner would report the
    // same record again.
    r->hasFirst = false;
    consume(r);
    CdbNode* node = newNode(r, link);
    static char empty[] = "";
    if (r->flags & CDB_READ_LIST) {
        // Nameless nodes share this static string, so the name of such a node is not a heap block
        // and must not be freed or changed.
        node->name = empty;
        CDB_unget(r, first);
    } else {
        char name[CDB_NAME_MAX];
        int32_t n = CDB_readName(r, first, name);
        node->name = CDB_needText(r, name, n);
        if (CDB_nextNonBlank(r) != ':')
            CDB_failText(r, MSG_CDB_NO_COLON, node->name);
    }
    if (r->top)
        node->line = r->top->lineNo;
    CDB_readValues(r, node->name, true);
    takeValues(r, node);
    echoNode(r, node, false);
    return node;
}


// An attribute line after its '/'.
static CdbNode* readAttribute(CdbReader* r, CdbNode** link)
{
    consume(r);
    CdbNode* node = newNode(r, link);
    char name[CDB_NAME_MAX];
    int32_t n = CDB_readName(r, CDB_skipBlanks(r), name);
    node->name = CDB_needText(r, name, n);
    // Tested after the name is stored, so the message can be given the node's own, empty, name.
    if (n == 0)
        CDB_failText(r, MSG_CDB_BAD_ATTR, node->name);
    int32_t c = CDB_nextNonBlank(r);
    // The '=' is optional. Without it the attribute has no value; with it exactly one value that
    // is not empty must follow, and anything further on the line except a comment fails.
    if (c == '=') {
        c = CDB_nextNonBlank(r);
        if (c == '\n' || c == -1)
            CDB_failText(r, MSG_CDB_BAD_ATTR, node->name);
        int32_t quote = 0;
        int32_t length = CDB_readValue(r, c, &quote, true);
        if (length == 0)
            CDB_failText(r, MSG_CDB_BAD_ATTR, node->name);
        node->valueCount = 1;
        node->values = (CdbValue*)CDB_need(r, sizeof(CdbValue));
        node->values[0].text = CDB_needText(r, r->scratch, length);
        node->values[0].length = (r->flags & CDB_READ_LIST) ? (int16_t)quote : (int16_t)length;
        c = CDB_nextNonBlank(r);
    }
    if (c != '\n' && c != -1)
        CDB_failText(r, MSG_CDB_BAD_ATTR, node->name);
    CDB_unget(r, c);
    echoNode(r, node, true);
    return node;
}


// Records up to the end of the level, iteratively: each open block keeps
// the link to go on at in a small frame of the tree's heap, so deep
// nesting costs heap, not the machine stack.
static void readRecords(CdbReader* r, CdbNode** tail)
{
    for (;;) {
        int32_t item = CDB_peek(r);
        if (item == CDB_ITEM_RECORD) {
            CdbNode* node = readRecordLine(r, tail);
            // Siblings hang from next; attributes and nested records share the child list,
            // attributes first. For A { B } C, A's child is B and A's next is C.
            tail = &node->next;
            CdbNode** children = &node->child;
            while (CDB_peek(r) == CDB_ITEM_ATTRIBUTE)
                children = &readAttribute(r, children)->next;
            if (CDB_peek(r) != CDB_ITEM_OPEN)
                continue;
            consume(r);
            echoLine(r, "{");
            r->cppIndent += 2;
            CdbBlock* block = (CdbBlock*)CDB_need(r, sizeof(CdbBlock));
            block->up = r->blocks;
            block->tail = tail;
            r->blocks = block;
            // Nested records go on where the attributes stopped. The frame keeps the link behind
            // the record itself, to which the closing item returns.
            tail = children;
            continue;
        }
        // At the outer level anything but a record ends the loop without an error here; readAll
        // then insists that it is the end. Inside a block only CLOSE is accepted, so text that
        // ends in an open brace block fails below.
        if (!r->blocks)
            break;
        if (item != CDB_ITEM_CLOSE)
            CDB_fail(r, MSG_CDB_BLOCK_OPEN);
        consume(r);
        r->cppIndent -= 2;
        echoLine(r, "}");
        CdbBlock* block = r->blocks;
        tail = block->tail;
        r->blocks = block->up;
        CDB_free(r->gsv, r->tree, block);
    }
}


// ---------------------------------------------------------------------
// The read.

namespace {

void defineStartNames(CdbReader* r, const char* const* defines)
{
    GSV* gsv = r->gsv;
    char platform[16];
    STR_snprintf(gsv, platform, (int32_t)sizeof platform, "QR%s", CDB_PLATFORM);
    IoContext* io = IO_progname(gsv);
    CDB_define(r, "QR_NTOS", "");
    CDB_define(r, "QR_OS", "NTOS");
    CDB_define(r, "QR_PROG", io ? io->progName : "");
    CDB_define(r, platform, "");
    CDB_define(r, "QR_MKENV", CDB_PLATFORM);
    CDB_define(r, "QR_VERSION", CDB_VERSION);
    if (CdbTypeTable* types = gsv->cdbTypes)
        for (int32_t i = 0; i < types->driverNameCount; i++)
            CDB_defineText(r, types->driverNames[i]);
    // The caller's definitions come after the built-in ones. The list ends at a null pointer and
    // may itself be null.
    for (const char* const* d = defines; d && *d; d++)
        CDB_defineText(r, *d);
}


void postOpenFailure(CdbReader* r, int16_t kind)
{
    if (r->flags & CDB_READ_SILENT)
        return;
    GSV* gsv = r->gsv;
    int16_t number = kind ? kind : (int16_t)MSG_CDB_KIND_DEFAULT;
    // Copied so that the text does not depend on MSG_text's storage while MSG_post runs.
    // CDB_strdup is used rather than CDB_needText, so running out of memory gives an empty text
    // instead of a jump.
    char* text = CDB_strdup(gsv, r->tree, MSG_text(gsv, number));
    MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_CANNOT_OPEN, text ? text : "");
    CDB_free(gsv, r->tree, text);
}


// Steps after the file is open; returns the status.
int16_t readAll(CdbReader* r, uint16_t callerFlags)
{
    // Scanning to the first item runs the directives in front of it, so the header flag is tested
    // after them.
    CDB_peek(r);
    if (!(r->flags & CDB_READER_HEADER) && !(r->flags & CDB_READ_NOHEADER)) {
        // CDB_READ_SKIP is read from the caller's flags because CDB_read does not copy it into
        // r->flags.
        if (callerFlags & CDB_READ_SKIP)
            return TS_NOTFOUND;
        CDB_fail(r, MSG_CDB_NO_HEADER);
    }
    // New records go behind those already in the tree, so several reads can fill one tree in turn.
    CdbNode** tail = &r->tree->root.child;
    while (*tail)
        tail = &(*tail)->next;
    if (r->flags & CDB_READ_LIST)
        while (CDB_peek(r) == CDB_ITEM_ATTRIBUTE)
            tail = &readAttribute(r, tail)->next;
    readRecords(r, tail);
    if (CDB_peek(r) != CDB_ITEM_END)
        CDB_fail(r, MSG_CDB_TRAILING);
    if (r->condDepth != 0)
        CDB_fail(r, MSG_CDB_COND_OPEN);
    if (r->cpp) {
        OSTREAM_puts(r->gsv, r->cpp, "$$");
        OSTREAM* cpp = r->cpp;
        // Cleared before the close: if the close fails, the jump leads to cleanUp, which would
        // otherwise close the stream a second time.
        r->cpp = nullptr;
        if (OSTREAM_close(r->gsv, cpp) != TS_OK)
            CDB_abort(r);
    }
    return TS_OK;
}


// Runs after success and after a jump alike, so each step must cope with a reader that is only
// partly set up. Nothing called here may use CDB_need or CDB_fail: their jump would land in
// CDB_read and start the clean-up again. The nodes read so far stay in the tree.
void cleanUp(CdbReader* r)
{
    while (r->top)
        CDB_popInput(r);
    if (r->pendingFd >= 0)
        VOS_close(r->pendingFd);
    if (r->pendingTemp)
        IO_unlink(r->gsv, r->pendingTemp, 0);
    // Must precede the freeing of r->values, from which it takes the texts.
    CDB_dropValues(r);
    if (r->converter)
        r->hooks->close(r->gsv, r->converter);
    r->converter = nullptr;
    if (r->cpp)
        OSTREAM_close(r->gsv, r->cpp);
    r->cpp = nullptr;
    while (CdbBlock* block = r->blocks) {
        r->blocks = block->up;
        CDB_free(r->gsv, r->tree, block);
    }
    CDB_free(r->gsv, r->tree, r->scratch);
    CDB_free(r->gsv, r->tree, r->values);
}

}  // namespace


int16_t CDB_read(GSV* gsv, Cdb* tree, const char* file, int16_t kind,
                 const char* const* defines, uint16_t flags)
{
    CdbReader reader;
    CdbReader* r = &reader;
    memset(r, 0, sizeof *r);
    r->gsv = gsv;
    r->tree = tree;
    r->back = NO_BACK;
    r->pendingFd = -1;
    // Set before the jump point, so a read that jumps out returns TS_FAIL; only a normal return
    // from readAll replaces it.
    r->status = TS_FAIL;
    // List text carries no header, so list mode implies that none is demanded.
    if (flags & CDB_READ_LIST)
        flags |= CDB_READ_NOHEADER;
    r->flags = flags & (CDB_READ_LIST | CDB_READ_SUBST | CDB_READ_NOHEADER | CDB_READ_RAW |
                        CDB_READ_SILENT | CDB_READ_DATA);
    if (VOS_setJump(r->jump) == 0) {
        r->scratch = (char*)CDB_need(r, CDB_VALUE_MAX + 1);
        r->values = (CdbValue*)CDB_need(r, sizeof(CdbValue) * CDB_MAX_VALUES);
        defineStartNames(r, defines);
        if (!file || CDB_openInput(r, CDB_ORIGIN_FILE, file, nullptr) != TS_OK)
            postOpenFailure(r, kind);
        else
            r->status = readAll(r, flags);
    }
    cleanUp(r);
    return r->status;
}


// Creates the type table on first use. The pointer is stored, not a copy, so the hooks must stay
// valid as long as reads may use them.
int16_t CDB_setCharmapHooks(GSV* gsv, const CdbCharmapHooks* hooks)
{
    if (!gsv->cdbTypes && CDB_typesInit(gsv) != TS_OK)
        return TS_FAIL;
    gsv->cdbTypes->charmap = hooks;
    return TS_OK;
}
