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
// provisional: without a task system a wait is a yield to the
// task-switch hook; the task service completes it.
int16_t TASK_wait(GSV* gsv, int32_t type, uintptr_t object, int32_t milliseconds, void* lock);

}  // extern "C"

TS_OFFSET(TaskData, word, 0);
TS_OFFSET(TaskData, locale, 44);
TS_SIZE(TaskData, 48);

// ---------------------------------------------------------------------
// The Task record, as far as the call gate reads it.
// provisional: the task system completes it; fields in their final order.

struct Thread;

// Task flags the call gate changes.
enum : uint16_t {
    TASK_PREEMPTIVE   = 0x0001,
    TASK_IN_QUEUES    = 0x4000,  // eligible for the baton
    TASK_IN_DRIVER    = 0x8000,  // inside a driver call
};

struct Task {
    Task*      link;
    Task*      parent;
    Task*      nextSibling;
    Task*      firstChild;
    uint16_t   flags;
    int16_t    errors;
    int32_t    priority;
    int32_t    defaultPriority;
    void     (*start)(GSV* gsv, void* arg, Thread* thread);
    void*      startArg;
    int32_t    cancelCode;
    int32_t    waitType;
    uintptr_t  waitObject;
    uint32_t   wakeTick;
    intptr_t   wakeCode;
    Task*      joiners;
    Thread*    thread;
    void     (*describe)(GSV* gsv, char* buffer, int32_t size, void* arg);
    TaskData   data;
    char*      name;
};

TS_OFFSET(Task, flags, 16);
TS_OFFSET(Task, data, 68);
TS_SIZE(Task, 120);

// The calling thread's Task; NULL without a task system.
Task* TASK_current(GSV* gsv);
