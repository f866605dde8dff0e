// Messages.
// provisional: a post reaches the context's sink with its number and an
// empty text, under the class mask; lookup and formatting come with the
// message layer.
#include "kernel/msg.h"

#include "kernel/gsv.h"


int16_t MSG_post(GSV* gsv, int16_t cls, int16_t number, ...)
{
    if (gsv == nullptr || number == 0 || gsv->msg.sink == nullptr)
        return number;
    if (!(gsv->classMask & (1 << (cls & 31))))
        return number;
    gsv->msg.sink(gsv, gsv->msg.sinkArg, cls, number, "", "");
    return number;
}
