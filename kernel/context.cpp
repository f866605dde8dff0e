// The library context.
//
// provisional: UTL_yield asks the application's callback; the posting of
// a non-zero answer (a message) comes with the message layer.
#include "kernel/context.h"

#include "kernel/gsv.h"


extern "C" int32_t UTL_yield(GSV* gsv, int32_t reason)
{
    if (gsv == nullptr || gsv->yield == nullptr)
        return 0;
    return gsv->yield(gsv->yieldArg, reason);
}
