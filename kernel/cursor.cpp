// Cursors: a position in a text walked one character at a time.
// provisional: opening only; the other cursor operations come with the
// full character-set layer.
#include "kernel/cursor.h"

#include "kernel/charset.h"
#include "language/charset_def.h"


int16_t CS_cursorOpen(GSV* gsv, CharSet* cs, CharCursor* cursor, const char* text, int32_t startShifted)
{
    (void)gsv;
    if (text == nullptr)
        return TS_FAIL;
    cursor->text = reinterpret_cast<const uint8_t*>(text);
    cursor->position = 0;
    cursor->spare = 0;
    cursor->history = 0;
    uint16_t flags = CS_CUR_BYTES;
    if (cs != nullptr) {
        switch (cs->type) {
        case CS_TYPE_MULTI:
            flags = CS_CUR_CHARSET;
            if (cs->hasShift)
                flags |= CS_CUR_SHIFTING | ((startShifted & 0xFF) ? CS_CUR_SHIFTED : 0);
            break;
        case CS_TYPE_TWOBYTE:
            flags = CS_CUR_UNITS16;
            break;
        case CS_TYPE_FOURBYTE:
            flags = CS_CUR_UNITS32;
            break;
        default:
            break;
        }
    }
    cursor->flags = flags;
    return TS_OK;
}
