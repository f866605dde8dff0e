// Value types: the dispatch through the context's type table and the four
// built-in kinds (string and file name, length-prefixed string, integer,
// enumeration).
//
// The string writer folds long texts into pieces joined by a backslash
// and a line end, which the reader takes as nothing. A piece ends only
// between whole characters and whole escapes, and a code without a letter
// escape is written as "\x" and two hexadecimal digits, never in octal:
// the reader would take a digit that follows an octal escape into it.
// So what is written reads back as the same bytes.
#include "files/cdb.h"
#include "files/fname.h"
#include "files/msgno.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/msg.h"
#include "kernel/printf.h"

// Turns value texts into one machine word and back, by kind. A CdbType names a kind and an aux
// word; the kind picks a slot of callbacks in the context's table, and aux is handed to them as
// the file-name mark or the enumeration's name list. CDB_typesRegisterBuiltins has to fill the
// table before the CDB_type calls can find a built-in slot. Parsers answer through *parsed, which
// may be a number or a pointer, and writers send their text piece by piece to the CdbWriter,
// stopping when it fails.
const CdbEnum CDB_boolNames[] = {
    { 0, "NO" }, { 1, "YES" }, { 0, "FALSE" }, { 1, "TRUE" }, { 0, "0" }, { 1, "1" },
    { 0, nullptr },
};

const CdbType CDB_typeString = { CDB_KIND_STRING, 0, nullptr };
const CdbType CDB_typeFname  = { CDB_KIND_STRING, 1, nullptr };
const CdbType CDB_typePstr   = { CDB_KIND_PSTR, 0, nullptr };
const CdbType CDB_typeInt    = { CDB_KIND_INT, 0, nullptr };
// Reading takes all six spellings; writing gives only NO or YES, since enumWrite stops at the
// first entry with the value.
const CdbType CDB_typeBool   = { CDB_KIND_ENUM, (uintptr_t)CDB_boolNames, nullptr };

// The index here is not the kind: entries 0 and 1 are both of the string kind, so from there on
// the two differ by one.
const CdbType* const CDB_types[5] = {
    &CDB_typeString, &CDB_typeFname, &CDB_typePstr, &CDB_typeInt, &CDB_typeBool,
};

namespace {

enum : int32_t {
    FNAME_ROOM   = 260,
    // The length is kept in a single byte.
    PSTR_MAX     = 255,
    PSTR_PER_PIECE = 16,
    ESCAPE_MAX   = 4,       // a backslash, x and two hexadecimal digits
};

const char* const CONTINUE = "\\\n";

// The slot of a type, or NULL after posting why there is none.
const CdbTypeSlot* slotOf(GSV* gsv, const CdbType* type, int16_t* status)
{
    // The kind is checked before it indexes the table. status is written only on failure, so
    // callers read it only after a null answer.
    if (type->kind > CDB_KIND_LAST) {
        *status = MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_TYPE_SLOT, (int32_t)type->kind);
        return nullptr;
    }
    const CdbTypeSlot* slot = gsv->cdbTypes ? &gsv->cdbTypes->slots[type->kind] : nullptr;
    // parse marks a slot as filled; a missing table is reported like an empty slot.
    if (!slot || !slot->parse) {
        *status = MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_TYPE_EMPTY, (int32_t)type->kind);
        return nullptr;
    }
    return slot;
}


// ---------------------------------------------------------------------
// String (kind 0).

int16_t stringParse(GSV* gsv, Cdb* tree, uintptr_t aux, const char* text, int16_t,
                    uintptr_t* parsed)
{
    // A plain string is not copied: parsed points at the caller's text, which must live as long as
    // the value is used.
    if (aux != 1) {
        *parsed = (uintptr_t)text;
        return TS_OK;
    }
    char  name[FNAME_ROOM];
    // name is a local buffer, so the canonical form is copied into the tree's heap to outlast this
    // call.
    char* copy = FNAME_canonical(gsv, text, name) ? CDB_strdup(gsv, tree, name) : nullptr;
    if (!copy)
        return TS_FAIL;
    *parsed = (uintptr_t)copy;
    return TS_OK;
}


// The escape of a one-byte character, or 0 when it is written as it is.
int32_t escapeOf(uint32_t c, char* out)
{
    // Pairs of a character and the letter written after the backslash; a line end becomes "\n",
    // while quotes and the backslash stand for themselves.
    static const char letters[] = "\bb\tt\nn\vv\ff\rr\"\"''\\\\";
    for (const char* p = letters; *p; p += 2)
        if ((uint8_t)*p == c) {
            out[0] = '\\';
            out[1] = p[1];
            return 2;
        }
    // Codes 32 to 126 and 128 to 254 pass unchanged; what remains goes out in hexadecimal.
    if (c >= 32 && c != 127 && c != 255)
        return 0;
    static const char hex[] = "0123456789ABCDEF";
    // Code 27 gives "\x1B": 27 >> 4 is 1 and 27 & 15 is 11, the digit B. No NUL is added; the
    // caller uses the returned length.
    out[0] = '\\';
    out[1] = 'x';
    out[2] = hex[(c >> 4) & 15];
    out[3] = hex[c & 15];
    return 4;
}


int16_t stringWrite(GSV* gsv, uintptr_t, uintptr_t parsed, CdbWriter writer, void* arg)
{
    // A zero word is written as an empty quoted string.
    const char* text = parsed ? (const char*)parsed : "";
    Locale*     loc = LOC_current(gsv);
    CharSet*    cs = loc ? loc->charSet : nullptr;
    CharCursor  cursor;
    if (CS_cursorOpen(gsv, cs, &cursor, text, 0) != TS_OK)
        return TS_FAIL;
    char    piece[CDB_PIECE + 1];
    int32_t used = 0;
    if (writer(gsv, arg, "\"") != TS_OK)
        return TS_FAIL;
    for (;;) {
        uint32_t start = cursor.position;
        uint32_t code = 0;
        CS_nextchar(cs, &cursor, &code);
        // The cursor's advance is the character's length in bytes, which may exceed one in a
        // multibyte set.
        int32_t bytes = (int32_t)(cursor.position - start);
        // Stops at the closing NUL, and also when the cursor does not move, which would otherwise
        // loop for ever.
        if (code == 0 || bytes <= 0)
            break;
        char    escape[ESCAPE_MAX];
        // Only one-byte characters are escaped; the bytes of a longer one are copied whole, even
        // if one of them equals a quote or backslash.
        int32_t n = bytes == 1 ? escapeOf(code, escape) : 0;
        int32_t need = n ? n : bytes;
        // The piece is sent before a unit that would not fit. With CDB_PIECE - 1 bytes held, a
        // four-byte "\x1B" opens the next piece. The array's extra byte is for the NUL.
        if (used + need > CDB_PIECE) {
            piece[used] = 0;
            if (writer(gsv, arg, piece) != TS_OK || writer(gsv, arg, CONTINUE) != TS_OK)
                return TS_FAIL;
            used = 0;
        }
        memcpy(piece + used, n ? escape : text + start, (size_t)need);
        used += need;
    }
    piece[used] = 0;
    if (writer(gsv, arg, piece) != TS_OK)
        return TS_FAIL;
    return writer(gsv, arg, "\"");
}


int16_t stringUsage(GSV* gsv, CdbUsage*, const CdbType* type, CdbWriter writer, void* arg)
{
    return writer(gsv, arg, type->aux == 1 ? "<fname>" : "<str>");
}


// ---------------------------------------------------------------------
// Length-prefixed string (kind 1).

int16_t pstrParse(GSV* gsv, Cdb* tree, uintptr_t, const char* text, int16_t length,
                  uintptr_t* parsed)
{
    // The length is read as unsigned: 40000 arrives in an int16_t as -25536, becomes 40000 again
    // and is refused below, instead of passing the test as a negative number.
    int32_t n = (uint16_t)length;
    if (n > PSTR_MAX)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_PSTR_LONG, n);
    // One count byte, then the bytes without a closing NUL. The count alone marks the end, so zero
    // bytes may occur inside.
    uint8_t* block = (uint8_t*)CDB_alloc(gsv, tree, (uint32_t)n + 1);
    if (!block)
        return TS_FAIL;
    block[0] = (uint8_t)n;
    memcpy(block + 1, text, (size_t)n);
    *parsed = (uintptr_t)block;
    return TS_OK;
}


int16_t pstrWrite(GSV* gsv, uintptr_t, uintptr_t parsed, CdbWriter writer, void* arg)
{
    const uint8_t* block = (const uint8_t*)parsed;
    int32_t        n = block ? block[0] : 0;
    // Each byte takes four characters, so a full piece is 64 and the NUL.
    char           piece[PSTR_PER_PIECE * 4 + 1];
    if (writer(gsv, arg, "\"") != TS_OK)
        return TS_FAIL;
    // Every byte is written in hexadecimal, printable or not. A 20-byte string gives 64
    // characters, a continuation, then 16 more; the test on i keeps a continuation from coming
    // before the first piece.
    for (int32_t i = 0; i < n; i += PSTR_PER_PIECE) {
        if (i && writer(gsv, arg, CONTINUE) != TS_OK)
            return TS_FAIL;
        int32_t used = 0;
        for (int32_t j = i; j < n && j < i + PSTR_PER_PIECE; j++)
            used += STR_snprintf(gsv, piece + used, (int32_t)sizeof piece - used,
                                 "\\x%02.2X", (uint32_t)block[1 + j]);
        if (writer(gsv, arg, piece) != TS_OK)
            return TS_FAIL;
    }
    return writer(gsv, arg, "\"");
}


int16_t pstrUsage(GSV* gsv, CdbUsage*, const CdbType*, CdbWriter writer, void* arg)
{
    return writer(gsv, arg, "<pstr>");
}


// ---------------------------------------------------------------------
// Integer (kind 2). Hexadecimal after "x" or "0x", else decimal with an
// optional minus sign. Every digit is checked and a value that does not
// fit in 32 bits is refused rather than wrapped.

bool readHex(const char* p, uint32_t* out)
{
    uint32_t v = 0;
    // A bare "x" or "0x" is not a number.
    if (!*p)
        return false;
    for (; *p; p++) {
        int16_t d = STR_hexdigit((uint8_t)*p);
        // A bit set in the top four would be lost by the next shift. For 123456789, v is
        // 0x12345678 before the 9 and v >> 28 is 1, so it is refused; leading zeros do no harm.
        if (d < 0 || (v >> 28) != 0)
            return false;
        v = (v << 4) | (uint32_t)d;
    }
    *out = v;
    return true;
}


bool readDecimal(GSV* gsv, const char* p, int32_t* out)
{
    Locale*  loc = LOC_current(gsv);
    bool     minus = *p == '-';
    // A negative number may reach one further than a positive one. The digits are gathered
    // unsigned, so -2147483648 needs no signed value that cannot exist.
    uint32_t limit = minus ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t v = 0;
    for (p += minus; *p; p++) {
        if (!(LOC_ctype(loc, (uint8_t)*p) & 4) || *p < '0' || *p > '9')
            return false;
        uint32_t d = (uint32_t)(*p - '0');
        // Tests v * 10 + d against the limit without computing it, as that could wrap. For
        // 2147483648, v is 214748364 and d is 8: (2147483647 - 8) / 10 is 214748363, so it is
        // refused; after a minus sign the quotient is 214748364 and it passes.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = minus ? (int32_t)(0u - v) : (int32_t)v;
    return true;
}


int16_t intParse(GSV* gsv, Cdb*, uintptr_t, const char* text, int16_t, uintptr_t* parsed)
{
    Locale*     loc = LOC_current(gsv);
    const char* digits = nullptr;
    // "x1F" and "0x1F" both give 31. A sign is taken only in decimal, so "-0x10" fails at its x.
    if (LOC_toupper(loc, (uint8_t)text[0]) == 'X')
        digits = text + 1;
    else if (text[0] == '0' && LOC_toupper(loc, (uint8_t)text[1]) == 'X')
        digits = text + 2;
    int32_t  value = 0;
    uint32_t hex = 0;
    bool     ok = digits ? readHex(digits, &hex) : readDecimal(gsv, text, &value);
    if (!ok)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_NOT_INT, text);
    // Hexadecimal may use all 32 bits, so "xFFFFFFFF" becomes -1 and is sign-extended into parsed
    // like a decimal -1.
    if (digits)
        value = (int32_t)hex;
    *parsed = (uintptr_t)(intptr_t)value;
    return TS_OK;
}


int16_t intWrite(GSV* gsv, uintptr_t, uintptr_t parsed, CdbWriter writer, void* arg)
{
    char text[16];
    // Only the low 32 bits count, and the output is decimal even for a value read as hexadecimal.
    STR_snprintf(gsv, text, (int32_t)sizeof text, "%ld", (int32_t)parsed);
    return writer(gsv, arg, text);
}


int16_t intUsage(GSV* gsv, CdbUsage*, const CdbType*, CdbWriter writer, void* arg)
{
    return writer(gsv, arg, "<int>");
}


// ---------------------------------------------------------------------
// Enumeration (kind 3).

int16_t enumParse(GSV* gsv, Cdb*, uintptr_t aux, const char* text, int16_t,
                  uintptr_t* parsed)
{
    Locale* loc = LOC_current(gsv);
    // Case does not matter. A null or empty list matches nothing and ends in the error.
    for (const CdbEnum* e = (const CdbEnum*)aux; e && e->name; e++)
        if (LOC_stricmp(loc, e->name, text) == 0) {
            *parsed = (uintptr_t)(intptr_t)e->value;
            return TS_OK;
        }
    return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_ENUM_NAME, text);
}


int16_t enumWrite(GSV* gsv, uintptr_t aux, uintptr_t parsed, CdbWriter writer, void* arg)
{
    // With several names for one value the first in the list is written, so their order matters.
    // An unknown value posts an error and writes nothing.
    for (const CdbEnum* e = (const CdbEnum*)aux; e && e->name; e++)
        if (e->value == (int32_t)parsed)
            return writer(gsv, arg, e->name);
    return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_ENUM_VALUE, (int32_t)parsed);
}


int16_t enumUsage(GSV* gsv, CdbUsage* usage, const CdbType* type, CdbWriter writer, void* arg)
{
    char text[24];
    // The number stands for the name list, which enumList prints under the same label.
    STR_snprintf(gsv, text, (int32_t)sizeof text, "<enum%d>", CDB_usageEnum(gsv, usage, type));
    return writer(gsv, arg, text);
}


int16_t enumList(GSV* gsv, int32_t number, const CdbType* type, CdbWriter writer, void* arg)
{
    char text[24];
    // For CDB_typeBool as number 1 the line is "# <enum1>: NO YES FALSE TRUE 0 1"; the leading '#'
    // makes it a comment to the reader.
    STR_snprintf(gsv, text, (int32_t)sizeof text, "# <enum%d>:", number);
    if (writer(gsv, arg, text) != TS_OK)
        return TS_FAIL;
    for (const CdbEnum* e = (const CdbEnum*)type->aux; e && e->name; e++)
        if (writer(gsv, arg, " ") != TS_OK || writer(gsv, arg, e->name) != TS_OK)
            return TS_FAIL;
    return writer(gsv, arg, "\n");
}

}  // namespace


// Registers the built-in kinds into a fresh table (files/cdb.cpp).
int16_t CDB_typesRegisterBuiltins(GSV* gsv)
{
    // Stops at the first failure and leaves the earlier slots filled. A second call on the same
    // table fails, as the string slot is taken.
    if (CDB_typeRegister(gsv, CDB_KIND_STRING, stringParse, stringWrite, stringUsage, nullptr) ||
        CDB_typeRegister(gsv, CDB_KIND_PSTR, pstrParse, pstrWrite, pstrUsage, nullptr) ||
        CDB_typeRegister(gsv, CDB_KIND_INT, intParse, intWrite, intUsage, nullptr) ||
        CDB_typeRegister(gsv, CDB_KIND_ENUM, enumParse, enumWrite, enumUsage, enumList))
        return TS_FAIL;
    return TS_OK;
}


int16_t CDB_typeRegister(GSV* gsv, int32_t slot, CdbParseFn parse, CdbWriteFn write,
                         CdbUsageFn usage, CdbEnumListFn enumList)
{
    if (slot < 0 || slot > CDB_KIND_LAST)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_TYPE_SLOT, slot);
    if (!gsv->cdbTypes)
        return TS_FAIL;
    CdbTypeSlot* s = &gsv->cdbTypes->slots[slot];
    // A slot is filled once and not replaced. Since parse is the mark, a registration needs one
    // for the slot to count as filled.
    if (s->parse)
        return MSG_post(gsv, MSG_CLASS_ERROR, MSG_CDB_TYPE_TAKEN, slot);
    *s = CdbTypeSlot{ parse, write, usage, enumList };
    return TS_OK;
}


int16_t CDB_typeParse(GSV* gsv, Cdb* tree, CdbValue* value, const CdbType* type)
{
    int16_t            status = TS_FAIL;
    const CdbTypeSlot* slot = slotOf(gsv, type, &status);
    if (!slot)
        return status;
    // Parsers may read text[0] unchecked because a null text becomes "" here.
    return slot->parse(gsv, tree, type->aux, value->text ? value->text : "", value->length,
                       &value->parsed);
}


int16_t CDB_typeWrite(GSV* gsv, uintptr_t parsed, const CdbType* type, CdbWriter writer,
                      void* arg)
{
    int16_t            status = TS_FAIL;
    const CdbTypeSlot* slot = slotOf(gsv, type, &status);
    if (!slot)
        return status;
    // A kind without a writer fails, and nothing is posted for it.
    return slot->write ? slot->write(gsv, type->aux, parsed, writer, arg) : (int16_t)TS_FAIL;
}


int16_t CDB_typeUsage(GSV* gsv, CdbUsage* usage, const CdbType* type, CdbWriter writer,
                      void* arg)
{
    int16_t            status = TS_FAIL;
    const CdbTypeSlot* slot = slotOf(gsv, type, &status);
    if (!slot)
        return status;
    // Unlike a missing writer, a missing usage callback counts as success with no output.
    return slot->usage ? slot->usage(gsv, usage, type, writer, arg) : (int16_t)TS_OK;
}


int16_t CDB_typeEnumList(GSV* gsv, int32_t number, const CdbType* type, CdbWriter writer,
                         void* arg)
{
    int16_t            status = TS_FAIL;
    const CdbTypeSlot* slot = slotOf(gsv, type, &status);
    if (!slot)
        return status;
    // Among the built-in kinds only the enumeration lists names; the others succeed without
    // writing.
    return slot->enumList ? slot->enumList(gsv, number, type, writer, arg) : (int16_t)TS_OK;
}
