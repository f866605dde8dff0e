// The zone filter's markup reader: it cuts document text into lexemes
// and runs a small state machine that builds one token a call (text as
// CHUNK, tags, comments and script bodies as MARKUP, elements as ZONE
// begin or end, or END), collecting a start tag's attributes on the way.
// Each token is handed to the zone filter's emit step, which queues it
// with its ATTRIBUTE, FIELD and MARKUP companions.
//
// The reader works on a ZoneMarkup record that the zone filter keeps in
// its own record, and reaches the filter only through the ZoneMarkupOps
// table there, so that it can be driven without the filter.
#pragma once

#include "kernel/base.h"
#include "kernel/charset.h"
#include "kernel/loc.h"
#include "streams/tstr_token.h"
#include "streams/zone.h"

extern "C" {

struct ZoneState;  // the zone filter's record

// What the markup reader asks of the zone filter.
struct ZoneMarkupOps {
    // ZONE_emit: queue the token (CHUNK, MARKUP, ZONE begin or end, END)
    // with its companions; it takes over every text the token points to
    // (queues or frees it), also when it fails. For a ZONE token the tag as
    // written is ZoneMarkup::written while the reader has set it (in the
    // markup text buffer, or where the tag stands in the reader's buffer),
    // else the markup text buffer. Status 0, or -2 when an element cannot
    // be pushed.
    int16_t (*emit)(GSV* gsv, ZoneState* zone, TstrToken* token, ZoneAttrList* attrs);
    // ZONE_elementIgnored: the element (an upper-cased tag name) yields no
    // ZONE tokens; 1 or 0.
    int16_t (*elementIgnored)(GSV* gsv, ZoneState* zone, const char* name);
    // A NUL-terminated copy of length bytes for a token's text, which
    // emit frees as its own; NULL when memory is short. Not set: heap copies.
    char* (*textDup)(GSV* gsv, ZoneState* zone, const char* bytes, int32_t length) = nullptr;
};

// The markup reader's fields of the zone filter's record.
struct ZoneMarkup {
    const ZoneMarkupOps* ops;
    ZoneState*    zone;        // handed back through ops
    ZoneReader*   reader;      // where characters come from
    ZoneElement** elements;    // the filter's element table slot (attribute definitions)
    ZoneText*     lexeme;      // the current lexeme (the header reader's line buffer too)
    ZoneText*     text;        // the token being built: a text run, or a tag as written
    const char*   written;     // while the reader emits a ZONE token, its tag as
    int32_t       writtenLength;  //   written; else NULL
    int32_t       state;       // ZONE_M_*, kept from call to call
    uint8_t       inTag;       // from a '<' that may open a tag until the construct ends
    uint8_t       inValue;     // right after '=' and over white space after it
    uint8_t       markupOn;    // 0: every lexeme is text
    ZoneAttrList  attrs;       // the tag's attributes; its items kept from token to token
    ZoneText*     name;        // the tag name upper-cased, kept from token to token
    const void*   classLocale;   // the locale and set the classes were made for
    const void*   classSet;
    uint32_t      classInvalid;  // and the set's invalid code below 256, or 0
    uint16_t      classes[256];  // the lexer's classes of each character code below 256
    uint8_t       lexBytes;      // ZONE_lexReady: the set reads one byte as one character
    uint8_t       lexMulti;      //   and appends characters through itself (a multibyte set)
    uint8_t       scriptFirst[256];  // per first byte of a name: 1 it may be "script",
                                     // 2 "applet" (made with the classes)
    uint8_t       scriptKnown;   // scriptFirst holds: 0 never, 1 always, 2 while the
    const void*   scriptSet;     //   locale's context reads this set byte by byte
    uint8_t       scriptWalk[2][6][256];  // while it holds, what the compare with "script"
                                          // and "applet" does at each byte, as found (0 not yet)
    uint8_t       upperBytes[256];  // each byte upper-cased alone (made with the classes)
    uint8_t       upperKnown;    // upperBytes gives what upper-casing gives: 0 never,
    const void*   upperSet;      //   1 always, 2 while the context reads this set so
    const uint8_t* upperNow;     // ZONE_lexReady: upperBytes where it holds, else NULL
    const uint8_t* scriptNow;    //   and scriptFirst where it holds, else NULL
    // What ZONE_lexReady looked at last (readyLoc NULL: nothing kept): while
    // all of it is as it was, it would answer as it did.
    const void*   readyLoc;      // the locale in force
    const void*   readyCs;       // the context's set
    const void*   readySet;      // the locale's own set
    const void*   readyContext;  // the set of the locale's own context
    uintptr_t     readyReader;   // the set's reading entries, or-ed
    uint32_t      readyInvalid;  // the set's invalid code and type
    int32_t       readyType;
};

// Markup states.
enum : int32_t {
    ZONE_M_TEXT = 1,
    ZONE_M_LT,             // after '<'
    ZONE_M_LT_SLASH,       // after "</"
    ZONE_M_TAG,            // in a tag
    ZONE_M_ATTR,           // after an attribute word
    ZONE_M_EQ,             // after '='
    ZONE_M_BANG,           // after "<!"
    ZONE_M_BANG_DASH,      // after "<!-"
    ZONE_M_COMMENT,        // comment body
    ZONE_M_COMMENT_DASH,   // one '-' in a comment
    ZONE_M_COMMENT_DASH2,  // two dashes in a comment
    ZONE_M_SCRIPT,         // script body
    ZONE_M_SCRIPT_LT,      // '<' in a script body
    ZONE_M_SCRIPT_LT_SLASH,  // "</" in a script body
    ZONE_M_SCRIPT_END,     // "</" and a name in a script body
    ZONE_M_DONE,           // finished: END at every call
};

// Lexical classes.
enum : int16_t {
    ZONE_L_LT       = 1,
    ZONE_L_QUESTION = 2,
    ZONE_L_BANG     = 3,
    ZONE_L_SLASH    = 4,
    ZONE_L_DASH     = 5,
    ZONE_L_WORD     = 6,   // followed by white space, '>' or '='
    ZONE_L_GT       = 7,
    ZONE_L_EQ       = 8,
    ZONE_L_QUOTED   = 9,   // a quoted value or a bracketed section
    ZONE_L_EMPTY_END = 10, // '/' directly before '>' (an empty element)
    ZONE_L_SPACE    = 11,
    ZONE_L_OTHER    = 12,  // a text run, or one other character in a tag
    ZONE_L_TOKEN    = 13,  // a token from upstream that is not text
    ZONE_L_END      = 14,
};

enum : int32_t {
    ZONE_RUN_MAX      = 4095,  // bytes a text run takes after its first character
    ZONE_PLAIN_CHUNK  = 6144,  // markup off: text is emitted once longer than this
    ZONE_NAME_FIRST   = 256,   // bytes of the name buffer at first
};

// Per document: state ZONE_M_TEXT, outside any tag.
void    ZONE_markupStart(ZoneMarkup* markup);
// Frees what the reader keeps from token to token (the attribute list and
// the name buffer).
void    ZONE_markupEnd(GSV* gsv, ZoneMarkup* markup);
// Build and emit one token; 0, or -2 on a reader failure or a failed emit.
int16_t ZONE_markupFill(GSV* gsv, ZoneMarkup* markup);
// The class of the next lexeme, in markup->lexeme; ZONE_L_TOKEN with
// *token set, ZONE_L_END at the end, -2 on a failure.
int16_t ZONE_lex(GSV* gsv, ZoneMarkup* markup, TstrToken** token);
// The same in two steps, for a caller that reads many lexemes under one
// locale: ZONE_lexReady looks at the locale in force and its set, and
// ZONE_lexNext reads on as ZONE_lex under them.
void    ZONE_lexReady(GSV* gsv, ZoneMarkup* markup);
int16_t ZONE_lexNext(GSV* gsv, ZoneMarkup* markup, TstrToken** token);
// ZONE_lexReady, at the cost of a look where nothing it reads has changed
// since its last call (the fill's case: the locale and set stay).
static inline void ZONE_lexReadyKept(GSV* gsv, ZoneMarkup* m)
{
    Locale* loc = LOC_current(gsv);
    CharSet* cs = CS_contextCharSet(gsv);
    if (loc != nullptr && cs != nullptr && loc == m->readyLoc && cs == m->readyCs
        && loc->charSet == m->readySet && cs->invalid == m->readyInvalid
        && (int32_t)cs->type == m->readyType
        && ((uintptr_t)cs->nextChar | (uintptr_t)cs->slot[CS_SLOT_NEXTCHAR].entry) == m->readyReader
        && (loc->gsv == gsv ? cs : CS_contextCharSet(loc->gsv)) == m->readyContext)
        return;
    ZONE_lexReady(gsv, m);
}
// Name the item from the element's attribute definitions: the first one
// whose values list holds the item's value, else no name.
void    ZONE_resolveAttrName(GSV* gsv, ZoneMarkup* markup, const char* tagName,
                             ZoneAttrList* attrs, int32_t index);
// Each byte upper-cased alone, where upper-casing a name under the locale
// in force maps its bytes one to one (as found with the classes); NULL
// where the locale's own copy must do it.
const uint8_t* ZONE_upperBytes(GSV* gsv, const ZoneMarkup* markup);

}  // extern "C"
