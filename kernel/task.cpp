// Tasks: the units of work of a multithreaded context.
//
// provisional: no task system yet, so no thread has a task. A
// multithreaded context gets the root's per-task data on its main heap;
// the task service replaces this file.
#include "kernel/task.h"

#include "kernel/gsv.h"
#include "kernel/heap.h"


Task* TASK_current(GSV*)
{
    return nullptr;
}


int16_t TASK_init(GSV* gsv)
{
    gsv->taskData = (TaskData*)HEAP_alloc(gsv, gsv->heap0, sizeof(TaskData), 0);
    return gsv->taskData ? TS_OK : TS_FAIL;
}


void TASK_term(GSV*, void*)
{
}


int16_t TASK_wait(GSV* gsv, int32_t, uintptr_t, int32_t, void*)
{
    if (gsv != nullptr && gsv->taskSwitchHook != nullptr)
        gsv->taskSwitchHook(gsv);
    return TS_OK;
}
