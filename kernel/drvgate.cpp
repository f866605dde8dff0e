// The driver call gate.
//
// Bookkeeping first (driver-call depth, the caller's TaskData set aside,
// the task gate released when the slot lets it go, the instance mutex),
// then the entry under the fault guard, then the bookkeeping undone in the
// opposite order. The guard sits around the entry call alone, so a driver
// that faults cannot leave the context's depth, gate or task data changed.
#include "kernel/drvgate.h"

#include <cstring>

#include "kernel/driver_rec.h"
#include "kernel/gsv.h"
#include "kernel/sema.h"
#include "kernel/task.h"
#include "kernel/vos_guard.h"

namespace {

// What the gate set aside before the call.
struct GateState {
    uint8_t  work;          // the mode byte with the gate's working bits
    bool     wasInDriver;
    TaskData saved;
};

}  // namespace


static bool gateKnownSize(int16_t argSize)
{
    return argSize == DRVR_ARGS_2 || argSize == DRVR_ARGS_2S || argSize == DRVR_ARGS_3
        || argSize == DRVR_ARGS_3S || argSize == DRVR_ARGS_4;
}


// Entries come in many forms; the argument size tells which one to call,
// and the entry is called through exactly that form's type.
template <typename Form>
static inline Form gateAs(DriverEntryFn entry)
{
    return reinterpret_cast<Form>(reinterpret_cast<void (*)(void)>(entry));
}


static void gateInvoke(void* arg)
{
    DriverCall* c = static_cast<DriverCall*>(arg);
    if (c->invoke != nullptr) {
        c->result = c->invoke(c->entry, c->args);
        return;
    }
    const uintptr_t* a = c->args;
    switch (c->argSize) {
    case DRVR_ARGS_2:
        c->result = gateAs<DriverEntry2>(c->entry)(a[0], a[1]);
        break;
    case DRVR_ARGS_2S:
        c->result = gateAs<DriverEntry2S>(c->entry)(a[0], a[1], c->shortArg);
        break;
    case DRVR_ARGS_3:
        c->result = gateAs<DriverEntry3>(c->entry)(a[0], a[1], a[2]);
        break;
    case DRVR_ARGS_3S:
        c->result = gateAs<DriverEntry3S>(c->entry)(a[0], a[1], a[2], c->shortArg);
        break;
    case DRVR_ARGS_4:
        c->result = gateAs<DriverEntry4>(c->entry)(a[0], a[1], a[2], a[3]);
        break;
    default:
        break;
    }
}


// Threaded driver calls run under the task gate only once it is set up.
static bool gateThreaded(GSV* gsv)
{
    return (gsv->multithreading & GSV_MT_GATED) != 0 && gsv->taskGate.kind == SEMA_KIND_SEMA;
}


// A threaded call: the task's data and flags kept, the task gate given
// up unless the slot keeps it.
static void gateEnter(GSV* gsv, uint8_t mode, GateState* st)
{
    gsv->driverDepth++;
    if (mode & ENTRY_KEEP_GATE)
        return;
    Task* task = TASK_current(gsv);
    if (task != nullptr) {
        std::memcpy(&st->saved, &task->data, sizeof(TaskData));
        st->work |= ENTRY_CONTEXT_SAVED;
        st->wasInDriver = (task->flags & TASK_IN_DRIVER) != 0;
        task->flags = (uint16_t)((task->flags | TASK_IN_DRIVER) & ~TASK_IN_QUEUES);
    }
    if (SEMA_post(gsv, &gsv->taskGate) == TS_OK)
        st->work |= ENTRY_GATE_RELEASED;
}


static void gateLeave(GSV* gsv, uint8_t mode, GateState* st)
{
    if (!(mode & ENTRY_KEEP_GATE) && (st->work & ENTRY_GATE_RELEASED))
        SEMA_wait(gsv, &gsv->taskGate);
    Task* task = TASK_current(gsv);
    if (task != nullptr) {
        if (st->work & ENTRY_CONTEXT_SAVED) {
            std::memcpy(&task->data, &st->saved, sizeof(TaskData));
            task->flags = (uint16_t)(st->wasInDriver ? (task->flags | TASK_IN_DRIVER)
                                                     : (task->flags & ~TASK_IN_DRIVER));
        }
        task->flags |= TASK_IN_QUEUES;
        if (!(task->flags & TASK_PREEMPTIVE))
            gsv->taskData = &task->data;
    }
    gsv->driverDepth--;
}


// The instance's mutex around the guarded entry; a fault marks the
// instance unusable. A mutex never made (threading was off when the
// instance opened) would lock nothing: it is not asked. An unknown size
// must not read as success: nothing is called.
static inline int16_t gateGuarded(DriverCall* call, DriverInstance* instance)
{
    Driver* driver = instance != nullptr ? instance->driver : nullptr;
    bool serialise = driver != nullptr && (driver->flags & DRVR_THREAD_MASK) != DRVR_FREE_THREADED
        && instance->mutex.kind == SEMA_KIND_MUTEX;
    if (serialise)
        SEMA_mutexLock(driver->gsv, &instance->mutex);
    int16_t status = TS_FAIL;
    bool usable = instance == nullptr || !(instance->flags & DRVR_INST_FAULTED);
    VosGuardedFn run = call->run != nullptr ? call->run : gateInvoke;
    bool callable = call->run != nullptr || call->invoke != nullptr || gateKnownSize(call->argSize);
    if (call->entry != nullptr && callable && usable) {
        if (VOS_guardCall(run, call, nullptr) == TS_OK)
            status = (int16_t)(call->result & 0xFFFF);
        else if (instance != nullptr)
            instance->flags |= DRVR_INST_FAULTED;
    }
    if (serialise)
        SEMA_mutexUnlock(driver->gsv, &instance->mutex);
    return status;
}


// Without the task gate only the depth and the caller's task data are
// kept around the call: nothing is given up that must be taken back.
static inline int16_t gateRunPlain(GSV* gsv, DriverCall* call, DriverInstance* instance)
{
    gsv->driverDepth++;
    TaskData saved;
    bool kept = gsv->taskData != nullptr;
    if (kept)
        std::memcpy(&saved, gsv->taskData, sizeof(TaskData));
    int16_t status = gateGuarded(call, instance);
    if (kept && gsv->taskData != nullptr)
        std::memcpy(gsv->taskData, &saved, sizeof(TaskData));
    gsv->driverDepth--;
    return status;
}


int16_t DRVR_callGateRun(GSV* gsv, DriverCall* call, DriverInstance* instance)
{
    if (gsv != nullptr && !gateThreaded(gsv))
        return gateRunPlain(gsv, call, instance);
    uint8_t mode = call->mode;
    GateState st;
    st.work = (uint8_t)(mode & ~(ENTRY_GATE_RELEASED | ENTRY_CONTEXT_SAVED));
    st.wasInDriver = false;
    if (gsv != nullptr)
        gateEnter(gsv, mode, &st);
    int16_t status = gateGuarded(call, instance);
    if (gsv != nullptr)
        gateLeave(gsv, mode, &st);
    return status;
}


int16_t DRVR_callGate(GSV* gsv, int16_t argSize, DriverEntryFn entry,
                      uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      int16_t shortArg, uint8_t mode, DriverInstance* instance)
{
    DriverCall call = {entry, nullptr, {a1, a2, a3, a4}, argSize, shortArg, mode, 0, nullptr};
    return DRVR_callGateRun(gsv, &call, instance);
}

