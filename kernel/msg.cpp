// Messages and the error stack.
//
// provisional: a lookup that finds no text, until the messages layer lands.
#include "kernel/msg.h"


extern "C" int16_t MSG_lookup(GSV*, int16_t, char* facility, char* group, char* text)
{
    if (facility)
        facility[0] = 0;
    if (group)
        group[0] = 0;
    if (text)
        text[0] = 0;
    return TS_FAIL;
}
