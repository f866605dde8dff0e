// The "Array" source: tokens made elsewhere, named by the request's
// "Array" entries, handed out from the stream's own queue. The tokens
// keep their owners; the request goes no further upstream.
#include "streams/tsrc.h"

#include "streams/tqueue.h"


int16_t TSU_arrayNew(GSV* gsv, Tstr** out)
{
    if (TstrCreate(gsv, out, 1, (int16_t)sizeof(Tstr), TSU_ARRAY_NAME) != TS_OK)
        return TS_FAIL;
    (*out)->Service = TSU_arrayService;
    (*out)->Fill = TSU_arrayFill;
    return TS_OK;
}


int16_t TSU_arrayPut(Tstr* s, TstrToken* first, int16_t count, int16_t stride)
{
    if (!s->queue)
        return TS_FAIL;
    return TstrQueuePutN(s->queue, first, count, stride ? stride : (int16_t)sizeof(TstrToken));
}


int16_t TSU_arrayService(Tstr* s, TstrRequest* request)
{
    TstrQueueFlush(s->queue);
    TstrRequestEntry* array = TstrRequestFind(request, TSTR_GROUP_ARRAY, TSTR_KEY_ARRAY);
    TstrRequestEntry* count = TstrRequestFind(request, TSTR_GROUP_ARRAY, TSTR_KEY_COUNT);
    if (!array || !count || !array->value)
        return TS_OK;
    return TSU_arrayPut(s, (TstrToken*)array->value, (int16_t)(count->value & 0xFFFF), 0);
}


int16_t TSU_arrayFill(Tstr*)
{
    return TS_END;
}
