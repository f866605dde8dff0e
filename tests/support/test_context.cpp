// The minimal test context.
// provisional: replaced by the memory layer's, which builds the context
// the way start-up does.
#include "support/test_context.h"

#include <cstdlib>

#include "kernel/heap.h"

namespace {

const int16_t ALL_CLASSES = 0x7FFF;


int16_t keepMessage(GSV*, uintptr_t arg, int16_t cls, int16_t number, const char*,
                    const char* text)
{
    reinterpret_cast<std::vector<TestMessage>*>(arg)->push_back({cls, number, text});
    return 0;
}

}  // namespace


int16_t TEST_contextNew(GSV** out, int16_t flags)
{
    GSV* gsv = static_cast<GSV*>(std::calloc(1, sizeof(GSV)));
    *out = nullptr;
    if (gsv == nullptr)
        return -2;
    gsv->tag = GSV_TAG;
    gsv->flags = flags;
    gsv->classMask = ALL_CLASSES;
    gsv->msg.sink = keepMessage;
    gsv->msg.sinkArg = reinterpret_cast<uintptr_t>(new std::vector<TestMessage>);
    gsv->heap0 = HEAP_create(gsv, 0, 0, "HEAP0");
    if (gsv->heap0 == nullptr) {
        TEST_contextFree(gsv);
        return -2;
    }
    *out = gsv;
    return 0;
}


void TEST_contextFree(GSV* gsv)
{
    delete &TEST_messages(gsv);
    HEAP* heap0 = gsv->heap0;
    gsv->heap0 = nullptr;
    HEAP_destroy(gsv, heap0);
    std::free(gsv);
}


std::vector<TestMessage>& TEST_messages(GSV* gsv)
{
    return *reinterpret_cast<std::vector<TestMessage>*>(gsv->msg.sinkArg);
}


void TEST_clearMessages(GSV* gsv)
{
    TEST_messages(gsv).clear();
}


int TEST_posted(GSV* gsv, int16_t number, int16_t cls)
{
    int n = 0;
    for (const TestMessage& m : TEST_messages(gsv))
        if (m.number == number && (cls == 0 || m.cls == cls))
            n++;
    return n;
}
