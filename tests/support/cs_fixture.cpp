// Test character sets.
#include "support/cs_fixture.h"

#include <cstring>

#include "kernel/cursor.h"

namespace {

// Reads one character of the stateful set, following the shift codes
// before it; move = false only peeks.
int16_t statefulRead(CharCursor* c, uint32_t* code, bool move)
{
    // Works on a copy of the cursor, so a peek leaves the caller's position and shift state as
    // they were.
    CharCursor at = *c;
    for (;;) {
        uint8_t b = at.text[at.position];
        if (b == FIX_SHIFT_OUT || b == FIX_SHIFT_IN) {
            at.flags = (uint16_t)(b == FIX_SHIFT_OUT ? at.flags | CS_CUR_SHIFTED : at.flags & ~CS_CUR_SHIFTED);
            at.position++;
            continue;
        }
        int16_t n;
        if (b == 0) {
            *code = 0;
            // The position stays on the NUL, so a repeated read answers 0 again instead of running
            // past the text.
            n = 0;
        } else if (!(at.flags & CS_CUR_SHIFTED)) {
            *code = b;
            at.position++;
            n = 1;
        } else if (at.text[at.position + 1] == 0) {
            *code = b;
            at.position++;
            // A lead byte cut off by the NUL answers -2 and takes one byte only, so the next read
            // meets the NUL.
            n = -2;
        } else {
            *code = (uint32_t)b << 8 | at.text[at.position + 1];
            // The second byte is taken as it is, even if it equals a shift code. With 0E 81 40 0F
            // 41, the first read gives 0x8140 and 2, the next skips 0F and gives 0x41 and 1.
            at.position += 2;
            n = 2;
        }
        if (move) {
            c->position = at.position;
            c->flags = at.flags;
        }
        return n;
    }
}


int32_t statefulNext(uintptr_t, uintptr_t cursor, uintptr_t code)
{
    return statefulRead(reinterpret_cast<CharCursor*>(cursor), reinterpret_cast<uint32_t*>(code), true);
}


int32_t statefulPeek(uintptr_t, uintptr_t cursor, uintptr_t code)
{
    return statefulRead(reinterpret_cast<CharCursor*>(cursor), reinterpret_cast<uint32_t*>(code), false);
}

}  // namespace


void FIX_plainSet(GSV* gsv, CharSet* cs, int32_t type)
{
    std::memset(cs, 0, sizeof *cs);
    cs->gsv = gsv;
    cs->type = type;
    cs->heap = gsv != nullptr ? gsv->heap0 : nullptr;
    cs->maxBytes = type == CS_TYPE_TWOBYTE ? 2 : type == CS_TYPE_FOURBYTE ? 4 : 1;
}


void FIX_statefulSet(GSV* gsv, CharSet* cs)
{
    // Must come first, since it zeroes the whole record and would wipe the shift fields and slots
    // set below.
    FIX_plainSet(gsv, cs, CS_TYPE_MULTI);
    cs->hasShift = 1;
    cs->shiftOut = FIX_SHIFT_OUT;
    cs->shiftIn = FIX_SHIFT_IN;
    cs->maxBytes = 2;
    FIX_fillSlot(cs, CS_SLOT_NEXTCHAR, FIX_entry(statefulNext));
    FIX_fillSlot(cs, CS_SLOT_CURRCHAR, FIX_entry(statefulPeek));
}
