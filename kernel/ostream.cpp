// Output streams.
//
// Every text for a standard stream passes display_string: converted into
// the display charmap when the context has one, then written to the
// installed stream as whole lines, or to the console. A line is never
// cut to a buffer: a console stream hands a text longer than its buffer
// on whole (as a terminated copy), and a line of any length is written
// with its line end.
#include "kernel/ostream.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/fileops.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "kernel/port.h"
#include "kernel/vcon.h"
#include "language/cmapconv.h"
#include "language/date.h"

// The two kinds of stream, private to this file: a file stream over a
// channel, a console stream over its line buffer.
struct OstreamFile {
    // The header comes first in both kinds, because streams travel as OSTREAM pointers and each
    // operation casts the pointer back to its own record.
    OSTREAM   head;
    uint32_t  channel;
    // Set by FOPS_streamOpen, then advanced by fileWrite; OSTREAM_fileSize answers it.
    int32_t   written;            // running write offset
};

struct OstreamConsole {
    OSTREAM head;
    // One byte more than the limit, so that a full buffer of 256 still has room for the NUL that
    // consoleFlush adds.
    char    buffer[OSTREAM_BUFFER + 1];
    int32_t fill;
};

TS_OFFSET(OstreamFile, channel, 24);
TS_OFFSET(OstreamFile, written, 28);
TS_SIZE(OstreamFile, 32);
TS_OFFSET(OstreamConsole, buffer, 24);
// The header takes 24 bytes and the buffer 257, which ends at 281; alignment moves the count to
// 284.
TS_OFFSET(OstreamConsole, fill, 284);
TS_SIZE(OstreamConsole, 288);

namespace {

const StrArgList kNoArgs = { nullptr, 0 };


// ---- file streams ----

int16_t fileWrite(GSV* gsv, OSTREAM* os, const char* bytes, int32_t length)
{
    OstreamFile* f = reinterpret_cast<OstreamFile*>(os);
    int32_t n = FOPS_streamWrite(gsv, f->channel, f->written, length, bytes);
    // A short write still moves the offset by the bytes that went out, though the call reports
    // failure; a negative result leaves it alone.
    if (n > 0)
        f->written += n;
    return n == length ? TS_OK : TS_FAIL;
}


int16_t fileFlush(GSV* gsv, OSTREAM* os)
{
    return FOPS_streamFlush(gsv, reinterpret_cast<OstreamFile*>(os)->channel);
}


int16_t fileClose(GSV* gsv, OSTREAM* os)
{
    int16_t st = FOPS_streamClose(gsv, reinterpret_cast<OstreamFile*>(os)->channel, 1);
    // The record goes even when closing the channel failed, so the caller must not use the stream
    // again whatever the status.
    HEAP_free(gsv, gsv->heap0, os);
    return st;
}


// ---- console streams ----

int16_t consoleFlush(GSV* gsv, OSTREAM* os)
{
    OstreamConsole* c = reinterpret_cast<OstreamConsole*>(os);
    if (c->fill == 0)
        return TS_OK;
    // The fill is at most 256, so the NUL lands at worst in the last byte. The count is reset
    // before the text is handed on, so a failed display drops the text and does not repeat it at
    // the next flush.
    c->buffer[c->fill] = 0;
    c->fill = 0;
    return IO_display(gsv, c->buffer, 1);
}


// A write that does not fit the buffer goes on at once, terminated.
int16_t consoleWriteLong(GSV* gsv, const char* bytes, int32_t length)
{
    // The caller gives a length and need not terminate its bytes, while IO_display reads up to a
    // NUL; hence the copy with one byte added.
    char* copy = static_cast<char*>(HEAP_alloc(gsv, gsv->heap0, (uint32_t)length + 1,
                                               HEAP_COLOUR_ANY | HEAP_NO_ZERO));
    if (copy == nullptr)
        return TS_FAIL;
    std::memcpy(copy, bytes, (size_t)length);
    copy[length] = 0;
    int16_t st = IO_display(gsv, copy, 1);
    HEAP_free(gsv, gsv->heap0, copy);
    return st;
}


int16_t consoleWrite(GSV* gsv, OSTREAM* os, const char* bytes, int32_t length)
{
    OstreamConsole* c = reinterpret_cast<OstreamConsole*>(os);
    if (length <= 0)
        return TS_OK;
    // Pending text goes out first to keep the order. With 200 bytes pending, a write of 100 makes
    // 300, so the 200 are flushed and the 100 start an empty buffer; a total of exactly 256 still
    // fits.
    if (c->fill + length > OSTREAM_BUFFER && consoleFlush(gsv, os) != TS_OK)
        return TS_FAIL;
    if (length > OSTREAM_BUFFER)
        return consoleWriteLong(gsv, bytes, length);
    std::memcpy(c->buffer + c->fill, bytes, (size_t)length);
    c->fill += length;
    return TS_OK;
}


int16_t consoleClose(GSV* gsv, OSTREAM* os)
{
    // Pending text is not written here; OSTREAM_close flushes before it calls this.
    HEAP_free(gsv, gsv->heap0, os);
    return TS_OK;
}


// ---- lines ----

int16_t writePrefix(GSV* gsv, OSTREAM* os)
{
    const char* prog = FOPS_progName(gsv);
    const char* now  = DATE_nowText(gsv);
    char prefix[OSTREAM_PREFIX_SIZE];
    int32_t n = STR_snprintf(gsv, prefix, sizeof prefix, "%s (%s): ",
                             prog != nullptr ? prog : "", now != nullptr ? now : "");
    if (n < 0)
        return TS_FAIL;
    // Goes to the stream's own operation and not through OSTREAM_write, which is the caller here.
    return os->write(gsv, os, prefix, n);
}


// A text ending in a line end is a line: the text, then the line end as
// OSTREAM_puts writes it.
int16_t putLine(GSV* gsv, OSTREAM* os, const char* text, size_t length)
{
    // Only a line end at the very end counts. A text without one is written as it stands, with no
    // flush and no new prefix, so the line can be continued by the next call.
    if (length == 0 || text[length - 1] != '\n')
        return OSTREAM_write(gsv, os, text, (int32_t)length);
    // For "abc\n" this writes 3 bytes and OSTREAM_puts adds the line end, flushes and arms the
    // next prefix. For "\n" alone the length is 0, but a pending prefix is still written.
    if (OSTREAM_write(gsv, os, text, (int32_t)length - 1) != TS_OK)
        return TS_FAIL;
    return OSTREAM_puts(gsv, os, nullptr);
}


}  // namespace


// ---- standard streams ----

int16_t display_string(GSV* gsv, const char* text, int stream)
{
    if (text == nullptr)
        return TS_OK;
    // Without a context there is neither a display charmap nor a stream slot, so the text goes
    // straight to the console.
    if (gsv == nullptr)
        return VCON_write(gsv, text, (int32_t)std::strlen(text), stream != 1);
    if (stream < 1 || stream > GSV_STD_STREAMS) {
        // At level -2 this may end the process, so the text below is written only when the context
        // asks for posted messages. The report itself uses stream 1, which is in range, and so
        // cannot come back here.
        PORT_internalError(gsv, -2, "invalid arg to display_string");
        return VCON_write(gsv, text, CS_strlen(CS_contextCharSet(gsv), text), 1);
    }
    char*       shown = CMAP_displayString(gsv, text);
    const char* out   = shown != nullptr ? shown : text;
    OSTREAM*    os    = gsv->stdStream[stream - 1];
    int16_t     st;
    if (os != nullptr) {
        st = OSTREAM_putText(gsv, os, out);
    } else {
        st = VCON_write(gsv, out, CS_strlen(CS_contextCharSet(gsv), out), stream != 1);
    }
    // The converted copy is released only after the write, since out points into it.
    if (shown != nullptr)
        CMAP_freeString(gsv, shown);
    return st;
}


int16_t IO_display(GSV* gsv, const char* text, int stream)
{
    return display_string(gsv, text, stream);
}


int16_t IO_puts(GSV* gsv, const char* text)
{
    // The line end is tried even when the text failed, and a NULL text gives an empty line.
    int16_t a = display_string(gsv, text, 1);
    int16_t b = display_string(gsv, "\n", 1);
    return a == TS_OK && b == TS_OK ? TS_OK : TS_FAIL;
}


int16_t IO_vprintf(GSV* gsv, int stream, const char* format, const StrArgList* args)
{
    char text[MSG_TEXT_SIZE];
    // An invalid format leaves the text empty, so nothing of it is shown; a long result is cut to
    // the buffer.
    STR_sprintf(gsv, text, sizeof text, format, args ? args : &kNoArgs, nullptr, nullptr);
    return display_string(gsv, text, stream);
}


int16_t IO_setstream(GSV* gsv, int stream, OSTREAM* os)
{
    if (stream < 1 || stream > GSV_STD_STREAMS)
        return TS_OK;
    // A console stream flushes through stream 1; installed there, it would feed its text back into
    // itself.
    if (stream == 1 && os != nullptr && os->kind == OSTREAM_KIND_CONSOLE)
        return TS_FAIL;
    // The stream replaced is neither flushed nor closed; NULL empties the slot.
    gsv->stdStream[stream - 1] = os;
    return TS_OK;
}


void IO_stdclose(GSV* gsv, void*)
{
    gsv->traceFlags = 0;
    for (int i = 0; i < GSV_STD_STREAMS; i++) {
        OSTREAM* os = gsv->stdStream[i];
        if (os == nullptr)
            continue;
        // One stream may fill several slots. All of them are emptied before the close, so it is
        // closed once and no slot is left pointing at the freed record. Slots before i are already
        // empty.
        for (int j = i; j < GSV_STD_STREAMS; j++)
            if (gsv->stdStream[j] == os)
                gsv->stdStream[j] = nullptr;
        OSTREAM_close(gsv, os);
    }
}


// ---- streams ----

int16_t OSTREAM_openFile(GSV* gsv, OSTREAM** out, const char* name, int32_t flags)
{
    *out = nullptr;
    if (name == nullptr)
        return OSTREAM_openConsole(gsv, out);
    OstreamFile* f = static_cast<OstreamFile*>(
        HEAP_alloc(gsv, gsv->heap0, sizeof(OstreamFile), HEAP_COLOUR_ANY));
    if (f == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_STREAM_OPEN, name);
        return TS_FAIL;
    }
    int16_t append = (flags & OSTREAM_APPEND) != 0;
    if (FOPS_streamOpen(gsv, name, append, &f->channel, &f->written) != TS_OK) {
        HEAP_free(gsv, gsv->heap0, f);
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_STREAM_OPEN, name);
        return TS_FAIL;
    }
    f->head.kind  = OSTREAM_KIND_FILE;
    f->head.flags = (uint16_t)(flags & (OSTREAM_FLUSH_LINES | OSTREAM_PREFIX_LINES));
    // Armed at once so that the first line gets its prefix too. Flags of 7 are stored as 6,
    // without the append bit, and become 14 here.
    if (flags & OSTREAM_PREFIX_LINES)
        f->head.flags |= OSTREAM_PREFIX_PENDING;
    f->head.close = fileClose;
    f->head.write = fileWrite;
    f->head.flush = fileFlush;
    *out = &f->head;
    return TS_OK;
}


int16_t OSTREAM_openConsole(GSV* gsv, OSTREAM** out)
{
    *out = nullptr;
    OstreamConsole* c = static_cast<OstreamConsole*>(
        HEAP_alloc(gsv, gsv->heap0, sizeof(OstreamConsole), HEAP_COLOUR_ANY));
    if (c == nullptr)
        return TS_FAIL;
    c->head.kind  = OSTREAM_KIND_CONSOLE;
    c->head.flags = OSTREAM_FLUSH_LINES;
    c->head.close = consoleClose;
    c->head.write = consoleWrite;
    c->head.flush = consoleFlush;
    c->fill = 0;
    *out = &c->head;
    return TS_OK;
}


int16_t OSTREAM_close(GSV* gsv, OSTREAM* os)
{
    if (os == nullptr)
        return TS_FAIL;
    // The flush must come first because close frees the record; a failed flush does not stop the
    // close, only the status shows it.
    int16_t a = os->flush(gsv, os);
    int16_t b = os->close(gsv, os);
    return a == TS_OK && b == TS_OK ? TS_OK : TS_FAIL;
}


int16_t OSTREAM_write(GSV* gsv, OSTREAM* os, const char* bytes, int32_t length)
{
    if (os->flags & OSTREAM_PREFIX_PENDING) {
        // Cleared before the prefix is written, so a failed prefix is not tried again. This
        // precedes the length test, which is how an empty line gets its prefix.
        os->flags &= (uint16_t)~OSTREAM_PREFIX_PENDING;
        if (writePrefix(gsv, os) != TS_OK)
            return TS_FAIL;
    }
    if (length <= 0)
        return TS_OK;
    return os->write(gsv, os, bytes, length) == TS_OK ? TS_OK : TS_FAIL;
}


int16_t OSTREAM_flush(GSV* gsv, OSTREAM* os)
{
    return os->flush(gsv, os) == TS_OK ? TS_OK : TS_FAIL;
}


int16_t OSTREAM_puts(GSV* gsv, OSTREAM* os, const char* text)
{
    if (text != nullptr && OSTREAM_write(gsv, os, text, (int32_t)std::strlen(text)) != TS_OK)
        return TS_FAIL;
    if (OSTREAM_write(gsv, os, "\n", 1) != TS_OK)
        return TS_FAIL;
    if ((os->flags & OSTREAM_FLUSH_LINES) && OSTREAM_flush(gsv, os) != TS_OK)
        return TS_FAIL;
    // Armed only after the line end is out, so the pieces of one line share a single prefix.
    if (os->flags & OSTREAM_PREFIX_LINES)
        os->flags |= OSTREAM_PREFIX_PENDING;
    return TS_OK;
}


int16_t OSTREAM_putText(GSV* gsv, OSTREAM* os, const char* text)
{
    return putLine(gsv, os, text, std::strlen(text));
}


int16_t OSTREAM_vprintf(GSV* gsv, OSTREAM* os, const char* format, const StrArgList* args)
{
    char    text[MSG_TEXT_SIZE];
    int32_t n = STR_sprintf(gsv, text, sizeof text, format, args ? args : &kNoArgs, nullptr,
                            nullptr);
    // The count only tells success from failure; the length in bytes is measured anew. After an
    // invalid format it is 0.
    return putLine(gsv, os, text, n > 0 ? std::strlen(text) : 0);
}


int32_t OSTREAM_fileSize(GSV*, OSTREAM* os)
{
    if (os == nullptr || os->kind != OSTREAM_KIND_FILE)
        return 0;
    return reinterpret_cast<OstreamFile*>(os)->written;
}
