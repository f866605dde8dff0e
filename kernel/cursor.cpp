// Cursor operations.
//
// provisional: opening a cursor for single-byte and multibyte sets, until
// the cursor operations land.
#include "kernel/cursor.h"

#include "language/charset_def.h"


extern "C" int16_t CS_cursorOpen(GSV*, CharSet* cs, CharCursor* cursor, const char* text,
                                 int32_t startShifted)
{
    if (!text)
        return TS_FAIL;
    cursor->text = (const uint8_t*)text;
    cursor->position = 0;
    cursor->spare = 0;
    cursor->history = 0;
    cursor->flags = CS_CUR_BYTES;
    if (cs && cs->type == CS_TYPE_MULTI) {
        cursor->flags = CS_CUR_CHARSET;
        if (cs->hasShift)
            cursor->flags |= CS_CUR_SHIFTING | ((startShifted & 0xFF) ? CS_CUR_SHIFTED : 0);
    } else if (cs && cs->type == CS_TYPE_TWOBYTE) {
        cursor->flags = CS_CUR_UNITS16;
    } else if (cs && cs->type == CS_TYPE_FOURBYTE) {
        cursor->flags = CS_CUR_UNITS32;
    }
    return TS_OK;
}
