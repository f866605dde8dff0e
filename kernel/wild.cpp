// Wildcard patterns.
//
// The matcher walks the pattern and the text once per attempt. A star
// tries the rest of the pattern at each text position; without care that
// is exponential in the number of stars ("*a*a*a*a*b" against a long run
// of a's). The rest after a given star, from a given text position,
// always answers the same, and a star's loop from position j fails only
// when every position from j on fails. So each star keeps the lowest
// position from which its loop has failed, and no loop of that star ever
// looks at that position or beyond again: every answer stays what plain
// backtracking gives, and each star tries each text position at most
// once.
//
// Brace groups take one alternative each. Matching alternatives are
// numbered across the groups of one attempt; when the attempt fails after
// taking one that was not the last of its group, the attempt is run again
// taking the next one, so that "x{a,ab}c" matches "xabc".
#include "kernel/wild.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/str.h"

namespace {

constexpr char kSpecial[] = "{[?!*";

enum : int16_t {
    kNoMatch   = 0,
    kMatch     = 1,
    kFinalFail = 2,     // no retry follows
};

struct WildRun {
    GSV*      gsv;
    Locale*   loc;
    int16_t   caseBlind;
    uint32_t* failedFrom;   // per star: text byte from which its loop fails
};

// One attempt's place in the pattern and the text, and its brace counter.
struct WildAttempt {
    CharCursor pat;
    CharCursor txt;
    int32_t    left;    // text characters that may still be used
    int32_t    counter; // matching alternatives seen in this attempt
    int32_t    take;    // the number of the alternative to take
};


// The next character, 0 at the end (a malformed character ends the text).
int16_t wildRead(GSV* gsv, CharCursor* c, uint32_t* code)
{
    int16_t n = CS_readStep(gsv, c, code);
    if (n <= 0 || *code == 0) {
        *code = 0;
        return 0;
    }
    return n;
}


bool isSpecial(uint32_t code)
{
    return code != 0 && code < 0x80 && std::strchr(kSpecial, (int)code) != nullptr;
}


bool wildSame(const WildRun* run, uint32_t a, uint32_t b)
{
    if (a == b)
        return true;
    return run->caseBlind && LOC_toupper(run->loc, a) == LOC_toupper(run->loc, b);
}


uint32_t wildFold(const WildRun* run, uint32_t code)
{
    return run->caseBlind ? LOC_toupper(run->loc, code) : code;
}


// Steps a text cursor over n characters.
void wildSkip(GSV* gsv, CharCursor* c, int32_t n)
{
    uint32_t code;
    while (n-- > 0 && wildRead(gsv, c, &code) != 0) {
    }
}


// Past the ']' (or '}') that closes what the cursor is in; false when the
// pattern ends first.
bool wildSkipTo(GSV* gsv, CharCursor* pc, uint32_t close)
{
    uint32_t c;
    for (;;) {
        if (wildRead(gsv, pc, &c) == 0)
            return false;
        if (c == '\\') {
            if (wildRead(gsv, pc, &c) == 0)
                return false;
        } else if (c == close) {
            return true;
        }
    }
}


// A class against the text character t, the cursor just after '['; on
// acceptance the cursor is left after the class.
bool wildClass(const WildRun* run, CharCursor* pc, uint32_t t)
{
    GSV* gsv = run->gsv;
    uint32_t c;
    wildRead(gsv, pc, &c);
    bool negated = c == '^';
    if (negated)
        wildRead(gsv, pc, &c);
    bool first = true;
    uint32_t prev = 0;
    for (;; first = false, wildRead(gsv, pc, &c)) {
        if (c == 0)
            return false;
        if (c == ']')
            return negated;
        bool hit;
        if (c == '-' && !first) {
            uint32_t hi;
            if (wildRead(gsv, pc, &hi) == 0 || hi == ']')
                return false;
            if (hi == '\\' && wildRead(gsv, pc, &hi) == 0)
                return false;
            uint32_t ft = wildFold(run, t);
            hit = wildFold(run, prev) <= ft && ft <= wildFold(run, hi);
            prev = 0;
        } else {
            if (c == '\\' && wildRead(gsv, pc, &c) == 0)
                return false;
            hit = wildSame(run, c, t);
            prev = c;
        }
        if (hit)
            return !negated && wildSkipTo(gsv, pc, ']');
    }
}


// Whether the text at the cursor begins with the alternative's bytes.
bool wildAltAt(const WildRun* run, const CharCursor* txt, const char* alt, int32_t length)
{
    const char* at = reinterpret_cast<const char*>(txt->text) + txt->position;
    if (run->caseBlind)
        return LOC_strnicmp(run->loc, alt, at, length) == 0;
    for (int32_t i = 0; i < length; i++)
        if (at[i] != alt[i])
            return false;
    return true;
}


// A brace group, the pattern cursor just after '{': kMatch when an
// alternative was taken (the attempt moved past it and past the group),
// kFinalFail when none was, -2 for an alternative longer than the room.
int16_t wildBrace(const WildRun* run, WildAttempt* a, CharCursor* pc)
{
    GSV* gsv = run->gsv;
    for (;;) {
        char alt[WILD_ALT_MAX + 1];
        int32_t length = 0;
        int32_t chars = 0;
        uint32_t c;
        for (;;) {
            int16_t n = wildRead(gsv, pc, &c);
            if (n == 0)
                return kFinalFail;
            if (c == ',' || c == '}')
                break;
            if (c == '\\' && (n = wildRead(gsv, pc, &c)) == 0)
                return kFinalFail;
            if (length + n > WILD_ALT_MAX)
                return TS_FAIL;
            std::memcpy(alt + length, pc->text + pc->position - n, (size_t)n);
            length += n;
            chars++;
        }
        alt[length] = '\0';
        bool last = c == '}';
        if (length > 0 && chars <= a->left && wildAltAt(run, &a->txt, alt, length)) {
            if (a->counter++ == a->take) {
                a->take = last ? 0 : a->counter;
                wildSkip(gsv, &a->txt, chars);
                a->left -= chars;
                if (!last && !wildSkipTo(gsv, pc, '}'))
                    return kFinalFail;
                return kMatch;
            }
        }
        if (last)
            return kFinalFail;
    }
}


int16_t wildFrom(WildRun* run, const CharCursor& pat, const CharCursor& txt, int32_t left,
                 int32_t star);


// A run of stars at the attempt's place; pc just after the first.
int16_t wildStar(WildRun* run, const WildAttempt* a, CharCursor pc, int32_t star)
{
    GSV* gsv = run->gsv;
    CharCursor peek = pc;
    uint32_t c;
    while (wildRead(gsv, &peek, &c) != 0 && c == '*')
        pc = peek;
    if (c == 0)
        return kMatch;
    CharCursor txt = a->txt;
    uint32_t start = txt.position;
    uint32_t known = run->failedFrom != nullptr ? run->failedFrom[star] : UINT32_MAX;
    for (int32_t left = a->left; left > 0 && txt.position < known; left--) {
        CharCursor next = txt;
        if (wildRead(gsv, &next, &c) == 0)
            break;
        int16_t r = wildFrom(run, pc, txt, left, star + 1);
        if (r != kNoMatch)
            return r;
        txt = next;
    }
    if (run->failedFrom != nullptr && start < known)
        run->failedFrom[star] = start;
    return kNoMatch;
}


// One attempt: kMatch, kNoMatch (a retry may follow), kFinalFail, or -2.
int16_t wildAttempt(WildRun* run, WildAttempt* a, int32_t star)
{
    GSV* gsv = run->gsv;
    for (;;) {
        CharCursor pnext = a->pat;
        uint32_t p, t = 0;
        wildRead(gsv, &pnext, &p);
        CharCursor tnext = a->txt;
        bool textEnd = a->left <= 0 || wildRead(gsv, &tnext, &t) == 0;
        if (p == 0)
            return textEnd ? kMatch : kNoMatch;
        if (p == '*')
            return wildStar(run, a, pnext, star);
        if (textEnd)
            return kNoMatch;
        switch (p) {
        case '?':
        case '!':
            break;
        case '\\': {
            uint32_t q;
            if (wildRead(gsv, &pnext, &q) == 0 || !wildSame(run, q, t))
                return kNoMatch;
            break;
        }
        case '[':
            if (!wildClass(run, &pnext, t))
                return kNoMatch;
            break;
        case '{': {
            int16_t r = wildBrace(run, a, &pnext);
            if (r != kMatch)
                return r;
            a->pat = pnext;
            continue;
        }
        default:
            if (!wildSame(run, p, t))
                return kNoMatch;
            break;
        }
        a->pat = pnext;
        a->txt = tnext;
        a->left--;
    }
}


// The pattern from pat against the text from txt, with its retries.
int16_t wildFrom(WildRun* run, const CharCursor& pat, const CharCursor& txt, int32_t left,
                 int32_t star)
{
    int32_t take = 0;
    for (;;) {
        WildAttempt a{ pat, txt, left, 0, take };
        int16_t r = wildAttempt(run, &a, star);
        if (r == kMatch || r < 0)
            return r;
        if (r == kFinalFail || a.take == 0)
            return kNoMatch;
        take = a.take;
    }
}


// Stars the walk can meet: an upper bound on the rows of the table.
int32_t wildCountStars(GSV* gsv, CharCursor c)
{
    int32_t n = 0;
    uint32_t code;
    while (wildRead(gsv, &c, &code) != 0)
        n += code == '*';
    return n;
}


}  // namespace


extern "C" int16_t WILD_isLiteral(GSV* gsv, const char* pattern, int16_t dashCheck,
                                  int16_t commaCheck)
{
    CharCursor c;
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, pattern, 0) != TS_OK)
        return TS_FAIL;
    bool inClass = false, inBrace = false;
    int16_t literal = 1;
    uint32_t code;
    while (wildRead(gsv, &c, &code) != 0) {
        switch (code) {
        case '\\':
            if (wildRead(gsv, &c, &code) == 0)
                return TS_FAIL;
            break;
        case '[':
        case '{':
            if (inClass || inBrace)
                return TS_FAIL;
            (code == '[' ? inClass : inBrace) = true;
            break;
        case ']':
            if (!inClass)
                return TS_FAIL;
            inClass = false;
            break;
        case '}':
            if (!inBrace)
                return TS_FAIL;
            inBrace = false;
            break;
        case '-':
            if (dashCheck && !inClass)
                return TS_FAIL;
            break;
        case ',':
            if (commaCheck && !inBrace)
                return TS_FAIL;
            break;
        default:
            break;
        }
        if (isSpecial(code))
            literal = 0;
    }
    if (inClass || inBrace)
        return TS_FAIL;
    return literal;
}


extern "C" int16_t WILD_prefix(GSV* gsv, const char* pattern, char* out, int32_t size)
{
    CharCursor c;
    if (out == nullptr || CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, pattern, 0) != TS_OK)
        return TS_FAIL;
    int32_t start = (int32_t)std::strlen(out);
    int32_t used = start;
    uint32_t code;
    while (wildRead(gsv, &c, &code) != 0) {
        if (isSpecial(code)) {
            uint32_t next;
            return code == '*' && wildRead(gsv, &c, &next) == 0 ? 1 : 0;
        }
        if (code == '\\' && wildRead(gsv, &c, &code) == 0)
            break;
        if (STR_charcatN(gsv, out, &used, size, code) != TS_OK) {
            out[start] = '\0';
            return TS_FAIL;
        }
    }
    return 0;
}


extern "C" int16_t WILD_match(GSV* gsv, const char* pattern, const char* text, int32_t maxChars,
                              int16_t caseBlind)
{
    if (pattern == nullptr)
        return 1;
    if (text == nullptr)
        return 0;
    CharSet* cs = CS_contextCharSet(gsv);
    CharCursor pat, txt;
    if (CS_cursorOpen(gsv, cs, &pat, pattern, 0) != TS_OK
        || CS_cursorOpen(gsv, cs, &txt, text, 0) != TS_OK)
        return TS_FAIL;
    WildRun run{ gsv, LOC_current(gsv), caseBlind, nullptr };
    // One star tries each position once anyway; two or more need the
    // table (a context without memory runs without it).
    int32_t stars = wildCountStars(gsv, pat);
    HEAP* heap = gsv != nullptr ? gsv->heap0 : nullptr;
    if (stars >= 2 && heap != nullptr) {
        uint32_t bytes = (uint32_t)stars * (uint32_t)sizeof(uint32_t);
        run.failedFrom = static_cast<uint32_t*>(HEAP_alloc_huge(gsv, heap, bytes, HEAP_NO_ZERO));
        if (run.failedFrom == nullptr)
            return TS_FAIL;
        for (int32_t i = 0; i < stars; i++)
            run.failedFrom[i] = UINT32_MAX;
    }
    int16_t r = wildFrom(&run, pat, txt, maxChars, 0);
    if (run.failedFrom != nullptr)
        HEAP_free_huge(gsv, heap, run.failedFrom);
    if (r < 0)
        return TS_FAIL;
    return r == kMatch ? 1 : 0;
}
