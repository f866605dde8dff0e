// Path texts: separators, base and root names, extensions, the directory
// test, and the text forms of FileName operations.
//
// Every loop reads the text through the CharSet of the context's Locale.
// Results go into the callers' buffers of FNAME_BUFFER bytes (the root
// name into the IoContext's own); a result that does not fit fails, it
// is never cut.
#include "files/io.h"

#include <cstring>

#include "files/fname.h"
#include "files/fname_buf.h"
#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/vos.h"

namespace {

bool openCursor(GSV* gsv, CharCursor* c, const char* text)
{
    return text != nullptr && CS_cursorOpen(gsv, CS_contextCharSet(gsv), c, text, 0) == TS_OK;
}


// One character and its byte count; 0 at the end, negative when the text
// cannot be read.
int16_t step(GSV* gsv, CharCursor* c, uint32_t* code)
{
    uint32_t before = c->position;
    int16_t n = CS_readStep(gsv, c, code);
    if (n < 0)
        return TS_FAIL;
    if (c->position == before)
        return 0;
    return (int16_t)(c->position - before);
}


// The first '.' of the base name, or its end.
const char* firstDot(GSV* gsv, const char* base)
{
    CharCursor c;
    if (!openCursor(gsv, &c, base))
        return nullptr;
    for (;;) {
        uint32_t at = c.position, code = 0;
        int16_t n = step(gsv, &c, &code);
        if (n < 0)
            return nullptr;
        if (n == 0 || code == '.')
            return base + at;
    }
}

}  // namespace


char* IO_normpath(GSV* gsv, char* text)
{
    if (text == nullptr)
        return nullptr;
    FileName* fn = FNAME_new(gsv, text);
    const char* form = FNAME_string(fn);
    // The normal form is never longer than the text it came from.
    bool ok = form != nullptr && std::strlen(form) <= std::strlen(text);
    if (ok)
        std::memmove(text, form, std::strlen(form) + 1);
    FNAME_free(fn);
    return ok ? text : nullptr;
}


int16_t IO_parentdir(GSV* gsv, const char* text, char* out)
{
    out[0] = 0;
    FileName* fn = FNAME_new(gsv, text);
    FileName* parent = FNAME_parent(fn);
    const char* form = FNAME_string(parent);
    bool ok = form != nullptr && fnameCopyFits(form, out, FNAME_BUFFER);
    FNAME_free(parent);
    FNAME_free(fn);
    if (!ok)
        out[0] = 0;
    return ok ? 1 : 0;
}


int16_t IO_isabsolute(GSV* gsv, const char* text)
{
    FileName* fn = FNAME_new(gsv, text);
    int16_t absolute = FNAME_isAbsolute(fn);
    FNAME_free(fn);
    return absolute;
}


char* IO_inversepath(GSV* gsv, const char* text, char* out)
{
    out[0] = 0;
    FileName* fn = FNAME_new(gsv, text);
    FileName* inverse = FNAME_inverse(fn, nullptr, nullptr);
    const char* form = FNAME_string(inverse);
    if (form == nullptr || !fnameCopyFits(form, out, FNAME_BUFFER))
        out[0] = 0;
    FNAME_free(inverse);
    FNAME_free(fn);
    return out;
}


int32_t IO_lastsep(GSV* gsv, const char* text)
{
    if (text == nullptr || text[0] == 0)
        return -1;
    CharCursor c;
    if (!openCursor(gsv, &c, text))
        return TS_FAIL;
    int32_t last = -1;
    for (;;) {
        uint32_t at = c.position, code = 0;
        int16_t n = step(gsv, &c, &code);
        if (n < 0)
            return TS_FAIL;
        if (n == 0)
            return last;
        if (code == '/' || code == '\\' || code == ':')
            last = (int32_t)at;
    }
}


const char* IO_basename(GSV* gsv, const char* text)
{
    if (text == nullptr)
        return nullptr;
    int32_t last = IO_lastsep(gsv, text);
    return last >= 0 ? text + last + 1 : text;
}


// The root name fills the IoContext's 64-byte buffer; a longer one is
// refused (NULL, empty buffer) rather than cut.
const char* IO_rootname(GSV* gsv, const char* text)
{
    if (gsv->io == nullptr && IO_init(gsv) != TS_OK)
        return nullptr;
    char* buf = gsv->io->nameBuf;
    buf[0] = 0;
    const char* base = IO_basename(gsv, text);
    const char* dot = base != nullptr ? firstDot(gsv, base) : nullptr;
    if (dot == nullptr || dot - base >= IO_NAMEBUF_SIZE)
        return nullptr;
    std::memcpy(buf, base, (size_t)(dot - base));
    buf[dot - base] = 0;
    return buf;
}


const char* IO_extension(GSV* gsv, const char* text)
{
    const char* base = IO_basename(gsv, text);
    return base != nullptr ? firstDot(gsv, base) : nullptr;
}


char* IO_setext(GSV* gsv, char* text, const char* ext, int16_t force)
{
    if (text == nullptr || ext == nullptr)
        return nullptr;
    char* at = const_cast<char*>(IO_extension(gsv, text));
    if (at == nullptr)
        return nullptr;
    if (*at != 0 && !force)
        return text;
    if (ext[0] != '.')
        *at++ = '.';
    std::strcpy(at, ext);
    return text;
}


int16_t IO_isdir(GSV* gsv, const char* text)
{
    if (text == nullptr || text[0] == 0)
        return 0;
    size_t n = std::strlen(text);
    if (n > (size_t)IO_ISDIR_MAX)
        return TS_FAIL;
    uint32_t codes[4];
    int16_t count = CS_toCodes(gsv, text, codes, 4);
    if (count < 0)
        return TS_FAIL;
    if (count >= 2 && codes[1] == ':' && (count == 2 || (count == 3 && codes[2] == '/')))
        return 1;
    char path[IO_ISDIR_MAX + 1];
    std::memcpy(path, text, n + 1);
    if (path[n - 1] == '/') {
        if (n == 1)
            return 1;
        path[n - 1] = 0;
    }
    char native[FNAME_BUFFER];
    if (FNAME_native(gsv, path, native) == nullptr)
        return 0;
    OsFileInfo info;
    if (VOS_stat(native, &info) != 0)
        return 0;
    return info.directory == 1 ? 1 : 0;
}
