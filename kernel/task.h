// TaskData: the twelve words of per-task data that the driver call gate
// saves and restores around every driver call; the last word is the
// task's own Locale. The tasks themselves live in kernel/task.cpp.
#pragma once

#include "kernel/base.h"

struct Locale;

extern "C" {

// Called with the context whenever a cooperative task gives up the processor.
typedef void (*TaskSwitchHook)(GSV* gsv);

enum : int32_t {
    TASK_DATA_WORDS = 12,
};

struct TaskData {
    uintptr_t word[TASK_DATA_WORDS - 1];
    Locale*   locale;
};

// provisional: the start-up hooks only; the task system completes them.
int16_t TASK_init(GSV* gsv);
void    TASK_term(GSV* gsv, void* arg);

}  // extern "C"

TS_OFFSET(TaskData, word, 0);
TS_OFFSET(TaskData, locale, 44);
TS_SIZE(TaskData, 48);
