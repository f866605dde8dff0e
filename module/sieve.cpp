// The META filter: one service call reads up to five tokens from upstream
// and puts each one on; a markup token that opens with "<meta " gets a
// FIELD token of its own put just ahead of it. When upstream has no token
// left the filter puts an END token of its own.
//
// A markup token's text is read only within its length: a tag handed over
// without a NUL after it is copied before it is parsed.
//
// Running out of memory, or a put the host refuses, is never swallowed:
// the tokens the call holds are passed on and the call answers -2, so that
// a document that lost a field does not read as done.
#include <cstring>
#include <strings.h>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/task.h"
#include "kernel/vos.h"
#include "language/charset_def.h"
#include "module/sieve.h"
#include "streams/zone.h"

// Tokens read from upstream in one service call.
static const int SIEVE_READS_PER_CALL = 5;

static const char   SIEVE_META[]    = "<meta ";
static const size_t SIEVE_META_SIZE = sizeof SIEVE_META - 1;


// The host's context: the first word of its stream.
static GSV* SIEVE_context(const TstrFilterParams* params)
{
    GSV* gsv = nullptr;
    if (params->host != nullptr)
        std::memcpy(&gsv, params->host, sizeof gsv);
    return gsv;
}


// The run time's white-space class.
static bool SIEVE_isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}


static const char* SIEVE_skipSpace(const char* p)
{
    while (SIEVE_isSpace(*p))
        p++;
    return p;
}


int SIEVE_strnicmp(const char* a, const char* b, size_t n)
{
    return strncasecmp(a, b, n);
}


int16_t TstrNew(TstrFilterParams* params, void* unused)
{
    (void)params;
    (void)unused;
    return TS_OK;
}


// A token made by the filter: zero-filled, owned by the host stream.
static TstrToken* SIEVE_tokenNew(TstrFilterParams* params, int16_t type)
{
    TstrToken* tok = (TstrToken*)VOS_calloc(1, sizeof(TstrToken));
    if (tok == nullptr)
        return nullptr;
    tok->owner = params->host;
    tok->type = type;
    return tok;
}


int16_t TstrTokenFree(TstrFilterParams* params, TstrToken* token)
{
    (void)params;
    if (token == nullptr)
        return TS_OK;
    if (token->type == TSTR_TOK_FIELD) {
        VOS_free((void*)token->word[TSTR_FIELD_NAME]);
        VOS_free((void*)token->word[TSTR_FIELD_VALUE]);
    }
    VOS_free(token);
    return TS_OK;
}


// Whether a markup text opens with "<meta " (case-blind; the blank must
// be a blank). Only the bytes within its length are looked at. Most tags
// fail on their first two bytes: only "<" folds to "<" and only "M" and
// "m" fold to "m", so those are tested before the run time's compare.
bool SIEVE_isMetaText(const char* text, int32_t length)
{
    if (text == nullptr || length < (int32_t)SIEVE_META_SIZE)
        return false;
    if (text[0] != '<' || (text[1] | 0x20) != 'm')
        return false;
    return SIEVE_strnicmp(text, SIEVE_META, SIEVE_META_SIZE) == 0;
}


// A token put on that the host refuses goes back to its owner, so that
// nothing is lost silently: ours through TstrTokenFree, others through
// the host's free callback.
static int16_t SIEVE_refused(TstrFilterParams* params, TstrToken* tok, int16_t st)
{
    if (tok->owner == params->host)
        TstrTokenFree(params, tok);
    else
        params->callbacks->free(tok);
    return st < 0 ? st : (int16_t)TS_FAIL;
}


static int16_t SIEVE_put(TstrFilterParams* params, TstrToken* tok)
{
    int16_t st = params->callbacks->put(params->host, tok);
    return st == TS_OK ? st : SIEVE_refused(params, tok, st);
}


int16_t TstrService(TstrFilterParams* params, void* unused)
{
    (void)unused;
    // The block and its table stay put for the call: read once.
    Tstr* host = params->host;
    int16_t (*read)(Tstr*, TstrToken**) = params->callbacks->read;
    int16_t (*put)(Tstr*, TstrToken*) = params->callbacks->put;
    for (int reads = 0; reads < SIEVE_READS_PER_CALL; ) {
        TstrToken* tok = nullptr;
        int16_t st = read(host, &tok);
        reads++;
        if (st < TS_END)
            return st;
        int16_t type = tok != nullptr ? tok->type : (int16_t)TSTR_TOK_END;
        int16_t tagStatus = TS_OK;
        if (type == TSTR_TOK_MARKUP && SIEVE_isMetaText(tok->text, tok->length))
            tagStatus = SIEVE_parseTag(params, tok);
        if (tok == nullptr) {
            tok = SIEVE_tokenNew(params, TSTR_TOK_END);
            if (tok == nullptr)
                return TS_FAIL;
        }
        st = put(host, tok);
        if (st != TS_OK)
            return SIEVE_refused(params, tok, st);
        if (tagStatus < 0)
            return tagStatus;
        if (type == TSTR_TOK_END)
            break;
    }
    return TS_OK;
}


// The keywords of a META tag, tested as prefixes at the start of a word.
enum SieveKeyword { SIEVE_KW_NONE, SIEVE_KW_NAME, SIEVE_KW_VALUE };

struct SieveKeywordRow {
    const char*  word;
    size_t       size;
    SieveKeyword kind;
};

static const SieveKeywordRow SIEVE_keywords[] = {
    { "NAME",    4, SIEVE_KW_NAME  },
    { "CONTENT", 7, SIEVE_KW_VALUE },
    { "VALUE",   5, SIEVE_KW_VALUE },
};


static const SieveKeywordRow* SIEVE_keyword(const char* p)
{
    for (const SieveKeywordRow& row : SIEVE_keywords)
        if (SIEVE_strnicmp(p, row.word, row.size) == 0)
            return &row;
    return nullptr;
}


// The attribute value after a keyword: "=" and either a double-quoted
// text (to the closing quote or the end) or a bare word (to white space,
// ">" or the end). No "=" means no value. The whole value is copied.
int16_t SIEVE_attrValue(const char* pos, char** value, const char** next)
{
    const char* p = SIEVE_skipSpace(pos);
    *value = nullptr;
    *next = p;
    if (*p != '=')
        return TS_OK;
    p = SIEVE_skipSpace(p + 1);
    const char* start;
    const char* end;
    if (*p == '"') {
        start = p + 1;
        end = std::strchr(start, '"');
        if (end == nullptr)
            end = start + std::strlen(start);
        *next = *end == '"' ? end + 1 : end;
    } else {
        start = p;
        end = p;
        while (*end && !SIEVE_isSpace(*end) && *end != '>')
            end++;
        *next = end;
    }
    size_t n = (size_t)(end - start);
    char* copy = (char*)VOS_malloc(n + 1);
    if (copy == nullptr)
        return TS_FAIL;
    std::memcpy(copy, start, n);
    copy[n] = 0;
    *value = copy;
    return TS_OK;
}


// Reads the tag's first NAME and first CONTENT or VALUE that have values;
// -2 when memory runs out.
static int16_t SIEVE_readAttributes(const char* text, char** name, char** value)
{
    const char* p = text + SIEVE_META_SIZE;
    while (*p) {
        p = SIEVE_skipSpace(p);
        const SieveKeywordRow* kw = SIEVE_keyword(p);
        if (kw == nullptr) {
            while (*p && !SIEVE_isSpace(*p))
                p++;
            continue;
        }
        p += kw->size;
        char** slot = kw->kind == SIEVE_KW_NAME ? name : value;
        if (*slot == nullptr && SIEVE_attrValue(p, slot, &p) != TS_OK)
            return TS_FAIL;
    }
    return TS_OK;
}


int16_t SIEVE_parseTag(TstrFilterParams* params, TstrToken* markup)
{
    // The text as a NUL-terminated text no longer than the token says.
    char* copy = nullptr;
    const char* text = markup->text;
    if (std::memchr(text, 0, (size_t)markup->length) == nullptr) {
        copy = (char*)VOS_malloc((size_t)markup->length + 1);
        if (copy == nullptr)
            return TS_FAIL;
        std::memcpy(copy, text, (size_t)markup->length);
        copy[markup->length] = 0;
        text = copy;
    }

    char* name = nullptr;
    char* value = nullptr;
    char* decoded = nullptr;
    int16_t st = SIEVE_readAttributes(text, &name, &value) == TS_OK ? (int16_t)TS_OK : (int16_t)TS_FAIL;
    VOS_free(copy);
    if (st == TS_OK && (name == nullptr || value == nullptr))
        st = SIEVE_NO_FIELD;

    GSV* gsv = SIEVE_context(params);
    const char* csName = nullptr;
    if (params->locale != nullptr && params->locale->charSet != nullptr)
        csName = params->locale->charSet->name;
    if (st == TS_OK && SIEVE_decodeEntities(gsv, csName, value, &decoded) != TS_OK)
        st = TS_FAIL;
    VOS_free(value);

    TstrToken* field = nullptr;
    if (st == TS_OK) {
        field = SIEVE_tokenNew(params, TSTR_TOK_FIELD);
        if (field == nullptr)
            st = TS_FAIL;
    }
    if (st != TS_OK) {
        VOS_free(name);
        VOS_free(decoded);
        return st;
    }
    field->flags = TSTR_FLAG_FIELD;
    field->word[TSTR_FIELD_NAME] = (uintptr_t)name;
    field->word[TSTR_FIELD_LENGTH] = 0;
    field->word[TSTR_FIELD_VALUE] = (uintptr_t)decoded;
    return SIEVE_put(params, field);
}


int16_t SIEVE_entityLookup(GSV* gsv, const char* csName, const char* name, char** text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    const SieveEntity* table = CS_streq(cs, csName, "850") ? SIEVE_entities850 : SIEVE_entities8859;
    *text = nullptr;
    for (const SieveEntity* row = table; row->name != nullptr; row++) {
        if (!CS_streq(cs, row->name, name))
            continue;
        size_t n = std::strlen(row->text);
        char* copy = (char*)VOS_malloc(n + 1);
        if (copy == nullptr)
            return SIEVE_NO_MEMORY;
        std::memcpy(copy, row->text, n + 1);
        *text = copy;
        return TS_OK;
    }
    return TS_FAIL;
}


static bool SIEVE_isNameChar(Locale* loc, uint32_t code)
{
    return (LOC_ctype(loc, code) & (LOC_DIGIT | LOC_ALPHA)) != 0
        || code == '_' || code == '-' || code == '#';
}


// One reference, the cursor just past its "&": the name characters, then
// the terminator (none at the end of the text). The name is the bytes in
// between; what the reference stands for is appended to the buffer.
static SieveBuf* SIEVE_decodeReference(GSV* gsv, const char* csName, SieveBuf* buf,
                                       CharCursor* cur, uint32_t ampAt)
{
    CharSet* cs = CS_contextCharSet(gsv);
    Locale* loc = LOC_current(gsv);
    const char* text = (const char*)cur->text;
    uint32_t p = cur->position;
    uint32_t term = 0;
    int16_t termBytes = 0;
    for (;;) {
        uint32_t code;
        uint32_t before = cur->position;
        int16_t n = CS_nextchar(cs, cur, &code);
        if (n == 0)
            break;
        if (n > 0 && SIEVE_isNameChar(loc, code))
            continue;
        term = code;
        termBytes = (int16_t)(cur->position - before);
        if (termBytes <= 0) {  // a reader that did not move: step over the byte
            cur->position = before + 1;
            termBytes = 1;
        }
        break;
    }
    uint32_t q = cur->position;
    if (q == p)
        return SIEVE_bufAppendBytes(gsv, buf, "&", 1);

    uint32_t nameBytes = q - p - (uint32_t)termBytes;
    char* name = (char*)VOS_malloc(nameBytes + 1);
    if (name == nullptr) {
        VOS_free(buf);
        return nullptr;
    }
    std::memcpy(name, text + p, nameBytes);
    name[nameBytes] = 0;

    char* repl = nullptr;
    uint32_t code = 0;
    int16_t found = SIEVE_entityLookup(gsv, csName, name, &repl);
    bool replaced = found == TS_OK;
    if (found == SIEVE_NO_MEMORY) {
        VOS_free(name);
        VOS_free(buf);
        return nullptr;
    }
    if (!replaced)
        code = ZONE_numericRef(gsv, name);
    VOS_free(name);

    if (replaced) {
        buf = SIEVE_bufAppend(gsv, buf, repl);
        VOS_free(repl);
    } else if (code != 0) {
        buf = SIEVE_bufAppendChar(gsv, buf, code);
    } else {
        return SIEVE_bufAppendBytes(gsv, buf, text + ampAt, (int32_t)(q - ampAt));
    }
    if (buf != nullptr && termBytes > 0 && term != ';')
        buf = SIEVE_bufAppendChar(gsv, buf, term);
    return buf;
}


int16_t SIEVE_decodeEntities(GSV* gsv, const char* csName, const char* value, char** decoded)
{
    CharSet* cs = CS_contextCharSet(gsv);
    *decoded = nullptr;
    SieveBuf* buf = SIEVE_bufNew(gsv, 4096);
    if (buf == nullptr)
        return TS_FAIL;
    CharCursor cur;
    if (CS_cursorOpen(gsv, cs, &cur, value, 0) != TS_OK) {
        VOS_free(buf);
        return TS_FAIL;
    }
    for (;;) {
        uint32_t at = cur.position;
        uint32_t code;
        int16_t n = CS_nextchar(cs, &cur, &code);
        if (n == 0)
            break;
        if (cur.position == at)  // a reader that did not move: step over the byte
            cur.position = at + 1;
        if (n > 0 && code == '&')
            buf = SIEVE_decodeReference(gsv, csName, buf, &cur, at);
        else
            buf = SIEVE_bufAppendChar(gsv, buf, code);
        if (buf == nullptr)
            return TS_FAIL;
    }
    *decoded = SIEVE_bufString(gsv, buf);
    VOS_free(buf);
    return *decoded != nullptr ? TS_OK : TS_FAIL;
}
