// File names in the operating system's form: the export of a FileName,
// separator unification, and the two text-to-text calls FNAME_canonical
// and FNAME_native.
//
// The form comes from the OS layer (VOS_nameForm). In the POSIX form a
// name keeps its '/'; a drive or server that the OS layer maps onto a
// local directory is replaced by that directory, an unmapped drive stays
// as it is (it is then an ordinary relative name) and an unmapped server
// is refused, so that "//host/x" never quietly becomes "/host/x".
#include "files/fname.h"
#include "files/fname_buf.h"

#include <cstring>

#include "files/io.h"
#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/port.h"
#include "kernel/vos.h"

namespace {

// A text that grows by each piece added, on the IoContext's heap.
struct Out {
    GSV*    gsv;
    char*   text;
    int32_t length;
    int32_t room;
    bool    failed;
    bool    inRun;     // the last byte written was a separator
};


void put(Out& o, const char* text, int32_t n)
{
    if (o.failed)
        return;
    if (o.length + n + 1 > o.room) {
        int32_t room = o.length + n + 1;
        char* bigger = o.gsv->io != nullptr
                           ? (char*)HEAP_alloc_huge(o.gsv, o.gsv->io->heap, (uint32_t)room, 0)
                           : nullptr;
        if (bigger == nullptr) {
            o.failed = true;
            return;
        }
        if (o.text != nullptr) {
            std::memcpy(bigger, o.text, (size_t)o.length);
            HEAP_free_huge(o.gsv, o.gsv->io->heap, o.text);
        }
        o.text = bigger;
        o.room = room;
    }
    std::memcpy(o.text + o.length, text, (size_t)n);
    o.length += n;
    o.text[o.length] = 0;
}


void putText(Out& o, const char* text)
{
    put(o, text, (int32_t)std::strlen(text));
}


// The path with each run of '/' written as one separator of the form.
void putPath(Out& o, const char* path, char sep)
{
    CharCursor c;
    if (CS_cursorOpen(o.gsv, CS_contextCharSet(o.gsv), &c, path, 0) != TS_OK) {
        o.failed = true;
        return;
    }
    for (;;) {
        uint32_t at = c.position;
        uint32_t code = 0;
        CS_readStep(o.gsv, &c, &code);
        if (c.position == at)
            return;
        if (code == '/') {
            if (!o.inRun)
                put(o, &sep, 1);
            o.inRun = true;
        } else {
            put(o, path + at, (int32_t)(c.position - at));
            o.inRun = false;
        }
    }
}


char* failExport(Out& o)
{
    if (o.text != nullptr)
        HEAP_free_huge(o.gsv, o.gsv->io->heap, o.text);
    return nullptr;
}


// The text of the drive (the component before the mark).
bool driveName(const FileName* fn, char* out, int32_t size)
{
    int32_t n = fn->drive->length;
    if (n >= size)
        return false;
    std::memcpy(out, fn->text, (size_t)n);
    out[n] = 0;
    return true;
}


// A local name in the POSIX form; false when it must be refused.
bool exportPosix(Out& o, const FileName* fn, bool withServer)
{
    char root[FNAME_BUFFER];
    if (withServer && fn->server != nullptr) {
        if (VOS_rootOf(VOS_ROOT_SERVER, fn->server, root, (int32_t)sizeof root) != 1)
            return false;
        putPath(o, root, '/');
        putPath(o, fn->pathText, '/');
        return true;
    }
    char drive[FNAME_BUFFER];
    if (fn->drive != nullptr && driveName(fn, drive, (int32_t)sizeof drive)
        && VOS_rootOf(VOS_ROOT_DRIVE, drive, root, (int32_t)sizeof root) == 1) {
        putPath(o, root, '/');
        if (!o.inRun && fn->pathText[0] != '/') {
            put(o, "/", 1);
            o.inRun = true;
        }
        putPath(o, fn->pathText, '/');
        return true;
    }
    putPath(o, fn->text, '/');
    return true;
}


void exportWindows(Out& o, const FileName* fn, bool withServer)
{
    if (withServer && fn->server != nullptr) {
        putText(o, "\\\\");
        putText(o, fn->server);
    }
    putPath(o, fn->text, '\\');
}


bool endsInSeparator(const char* text)
{
    size_t n = std::strlen(text);
    return n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
}

}  // namespace


extern "C" char* FileNameExport(FileName* fn)
{
    if (fn == nullptr || fn->owner == nullptr || fn->owner->io == nullptr)
        return nullptr;
    Out o{fn->owner, nullptr, 0, 0, false, false};
    bool windows = VOS_nameForm() == VOS_FORM_WINDOWS;
    bool withServer = true;
    switch (fn->kind) {
    case FNAME_URL:
        putText(o, fn->scheme != nullptr ? fn->scheme : "");
        putText(o, "://");
        putText(o, fn->server != nullptr ? fn->server : "");
        putText(o, fn->text);
        return o.failed ? failExport(o) : o.text;
    case FNAME_LOCAL:
        break;
    default:
        PORT_internalError(fn->owner, -2, "FileNameExport: invalid source %d", (int)fn->kind);
        withServer = false;
        break;
    }
    put(o, "", 0);
    if (windows)
        exportWindows(o, fn, withServer);
    else if (!exportPosix(o, fn, withServer))
        o.failed = true;
    return o.failed ? failExport(o) : o.text;
}


extern "C" void FNAME_freeExport(FileName* fn, char* text)
{
    if (fn != nullptr && text != nullptr && fn->owner->io != nullptr)
        HEAP_free_huge(fn->owner, fn->owner->io->heap, text);
}


extern "C" char* FNAME_unifySeparators(GSV* gsv, const char* text, char* out)
{
    if (out == nullptr)
        return nullptr;
    out[0] = 0;
    if (text == nullptr || text[0] == 0)
        return out;
    CharCursor c;
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0) != TS_OK)
        return nullptr;
    char* w = out;
    bool inRun = false;
    for (;;) {
        uint32_t at = c.position;
        uint32_t code = 0;
        CS_readStep(gsv, &c, &code);
        if (c.position == at)
            break;
        if (code == '/' || code == '\\') {
            if (!inRun)
                *w++ = '/';
            inRun = true;
        } else {
            std::memcpy(w, text + at, c.position - at);
            w += c.position - at;
            inRun = false;
        }
    }
    *w = 0;
    return out;
}


extern "C" char* FNAME_canonical(GSV* gsv, const char* text, char* out)
{
    if (out == nullptr)
        return nullptr;
    out[0] = 0;
    FileName* fn = FNAME_import(gsv, text);
    const char* form = FNAME_string(fn);
    bool ok = form != nullptr && fnameCopyFits(form, out, FNAME_BUFFER);
    FNAME_free(fn);
    if (!ok)
        out[0] = 0;
    return ok ? out : nullptr;
}


extern "C" char* FNAME_native(GSV* gsv, const char* text, char* out)
{
    if (out == nullptr)
        return nullptr;
    out[0] = 0;
    FileName* fn = FNAME_new(gsv, text);
    char* native = FileNameExport(fn);
    bool ok = native != nullptr && fnameCopyFits(native, out, FNAME_BUFFER);
    if (ok && endsInSeparator(text) && !endsInSeparator(out)) {
        size_t n = std::strlen(out);
        ok = n + 1 < (size_t)FNAME_BUFFER;
        if (ok) {
            out[n] = VOS_nameForm() == VOS_FORM_WINDOWS ? '\\' : '/';
            out[n + 1] = 0;
        }
    }
    FNAME_freeExport(fn, native);
    FNAME_free(fn);
    if (!ok)
        out[0] = 0;
    return ok ? out : nullptr;
}
