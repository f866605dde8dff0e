// Library context: start-up, shut-down and the yield callback.
//
// provisional: UTL_exit ends the process without the orderly shut-down,
// which comes with start-up itself.
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/vos.h"

int UTL_exit(GSV* gsv, int code)
{
    if (gsv && gsv->life < 0)
        return code;
    VOS_exit(code);
}


int UTL_isGenuine(const GSV* gsv)
{
    return gsv != nullptr && gsv->tag == GSV_TAG;
}


int UTL_yield(GSV* gsv, int reason)
{
    if (!gsv || !gsv->yield)
        return 0;
    int answer = gsv->yield(gsv->yieldArg, reason);
    if (answer && reason)
        MSG_post(gsv, MSG_CLASS_ERROR, -32757, answer);
    return answer;
}
