// Tasks.
// provisional: no task system yet, so no thread has a task.
#include "kernel/task.h"


Task* TASK_current(GSV* gsv)
{
    (void)gsv;
    return nullptr;
}
