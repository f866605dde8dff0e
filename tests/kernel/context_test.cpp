// Start-up and shut-down of a library context.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/cdb.h"
#include "files/driver.h"
#include "files/io.h"
#include "files/pref.h"
#include "files/vct.h"
#include "kernel/context.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/mem.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"
#include "kernel/task.h"
#include "language/cmapconv.h"
#include "language/date.h"
#include "language/locobj.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"

namespace {

struct Posted {
    int16_t     cls;
    int16_t     number;
    // Held as a string of its own, so it can be read after the library has let go of the text it
    // passed, even after the context has ended.
    std::string text;
};

// The application's sink: keeps every message.
struct Sink {
    std::vector<Posted> posted;

    bool has(int16_t number) const
    {
        for (const Posted& p : posted)
            if (p.number == number)
                return true;
        return false;
    }

    // The pointer reaches into the vector, so it holds only until the next message is posted or
    // the list is cleared. It is null when the number never came, and the first match is the one
    // returned.
    const Posted* find(int16_t number) const
    {
        for (const Posted& p : posted)
            if (p.number == number)
                return &p;
        return nullptr;
    }
};

// The sink arrives as the word given in params.msgArg. Because it belongs to the test and not to
// the context, messages posted during shut-down can still be read afterwards.
int16_t recordMessage(GSV*, uintptr_t arg, int16_t cls, int16_t number, const char*,
                      const char* text)
{
    ((Sink*)arg)->posted.push_back({cls, number, text ? text : ""});
    return 0;
}


// A directory that qualifies as an install directory: it holds
// "english/zub20.rsd".
struct InstallDir {
    ScratchDir  dir;
    std::string root;

    // dir is declared before root and so exists by the time its path is copied. root keeps the
    // string whose characters params.appDir points to, so it has to outlive the start.
    InstallDir() : root(dir.path)
    {
        std::filesystem::create_directory(dir / "english");
        std::ofstream(dir / "english/zub20.rsd").put('\n');
    }
};


// An argument vector the library may rearrange.
struct Args {
    std::vector<std::string> words;
    std::vector<char*>       ptrs;
    int                      argc = 0;
    char**                   argv = nullptr;

    Args(std::vector<std::string> list) : words(std::move(list))
    {
        // The pointers lead into the strings in words, so words must not change after this. The
        // closing null is left out of argc, as in main's own vector.
        for (std::string& w : words)
            ptrs.push_back(w.data());
        ptrs.push_back(nullptr);
        argc = (int)words.size();
        argv = ptrs.data();
    }
    // A copy would hold pointers into the strings of the original, so copying is ruled out.
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
};


class Context : public ::testing::Test {
protected:
    InstallDir    install;
    Sink          sink;
    UtlInitParams params;

    void SetUp() override
    {
        FAULT_reset();
        // A zeroed record leaves each option unset. Start-up also writes the options it settles on
        // back into this record, where tests read them.
        memset(&params, 0, sizeof params);
        // With all three callbacks routed through the fault allocator, FAULT_live() tells after
        // the end whether any block was left behind.
        params.alloc = FAULT_alloc;
        params.free = FAULT_free;
        params.realloc = FAULT_realloc;
        params.msgHandler = recordMessage;
        params.msgArg = (uintptr_t)&sink;
        params.appDir = install.root.c_str();
    }

    int16_t start(GSV** gsv, Args* args = nullptr)
    {
        // The vector is passed by address because start-up takes its own options out of it; a test
        // that gives Args can see what remains.
        if (args)
            return UTL_init(gsv, &args->argc, &args->argv, 0, &params);
        int argc = 0;
        // Without Args the program has an empty vector: a count of 0 and just the closing null.
        char* none[] = {nullptr};
        char** argv = none;
        return UTL_init(gsv, &argc, &argv, 0, &params);
    }
};


TEST_F(Context, StartsAndEndsWithARecord)
{
    GSV* gsv = nullptr;
    Args args({"/opt/app/prog"});
    ASSERT_EQ(start(&gsv, &args), 0);
    ASSERT_NE(gsv, nullptr);
    EXPECT_EQ(gsv->tag, GSV_TAG);
    EXPECT_EQ(gsv->life, GSV_LIFE_READY);
    EXPECT_EQ(gsv->stamp, UTL_instanceStamp());
    EXPECT_TRUE(UTL_isGenuine(gsv));
    EXPECT_EQ(gsv->multithreading, 0);
    EXPECT_NE(gsv->heap0, nullptr);
    EXPECT_NE(gsv->taskData, nullptr);
    EXPECT_EQ(gsv->msg.sink, recordMessage);
    EXPECT_EQ(gsv->exitCount, 12);
    EXPECT_GT(FAULT_live(), 0);

    const Posted* banner = sink.find(10);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->cls, MSG_CLASS_INFO);
    // The program name in the message is the last part of the path: "/opt/app/prog" gives "prog".
    EXPECT_EQ(banner->text, "prog - Tagsieve 2.7.0 (_nti40, Feb 15 2001)");

    UTL_term(gsv, 0);
    EXPECT_EQ(FAULT_live(), 0);
    const Posted* done = sink.find(12);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text, "prog done");
    EXPECT_FALSE(sink.has(11));
}


// The first stage pushes its shut-downs in a fixed order, the second
// adds the memory budget's; they run from the back.
TEST_F(Context, StartUpPushesItsHandlersInOrder)
{
    params.osWord = 0x1234;
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    // HEAP_term and HEAP0_term stand at 0 and 1 and so run last, after the services pushed above
    // them. A handler inserted at another place changes what its neighbours can still use when
    // they end.
    const ExitHandler want[] = {HEAP_term, HEAP0_term, VCT_term, TASK_term, IO_stdclose,
                                IO_term, MSG_term, DRVR_term, CMAP_term, LOC_term,
                                PREF_term, RAM_term};
    ASSERT_EQ(gsv->exitCount, (int32_t)(sizeof want / sizeof want[0]));
    for (int32_t i = 0; i < gsv->exitCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gsv->exitFn[i], want[i]);
        EXPECT_EQ(gsv->exitArg[i], nullptr);
    }
    ASSERT_NE(gsv->io, nullptr);
    EXPECT_EQ(gsv->io->osWord, 0x1234);
    UTL_term(gsv, 1);
}


// (process id << 16) XOR seconds since 1904, made within this process.
TEST_F(Context, StampIsProcessIdOverTheClock)
{
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    // XOR with the same shifted process id cancels it and leaves the clock value alone.
    uint32_t made = gsv->stamp ^ ((uint32_t)getpid() << 16);
    uint32_t now = DT_now(gsv);
    EXPECT_LE(made, now);
    // The stamp may date from an earlier start in this process, so up to a day is allowed instead
    // of asking for the same second.
    EXPECT_LT(now - made, 86400u);
    UTL_term(gsv, 1);
}


TEST_F(Context, StartsWithoutARecord)
{
    GSV* gsv = nullptr;
    Args args({"prog", "-COMMON", install.root});
    ASSERT_EQ(UTL_init(&gsv, &args.argc, &args.argv, 0, nullptr), 0);
    ASSERT_NE(gsv, nullptr);
    EXPECT_EQ(gsv->multithreading, 0);
    EXPECT_EQ(gsv->msg.sink, MsgHandlerStdio);
    EXPECT_EQ(gsv->msg.sinkArg, 1u);   // stream mode once memory stands
    UTL_term(gsv, 1);

    // No argument and no install directory anywhere to be found.
    int argc = 0;
    char* none[] = {nullptr};
    char** argv = none;
    // Any non-null value will do; it shows that a failed start clears the caller's pointer.
    gsv = (GSV*)&argc;
    EXPECT_EQ(UTL_init(&gsv, &argc, &argv, 0, nullptr), UTL_NO_INSTALL_DIR);
    EXPECT_EQ(gsv, nullptr);
}


TEST_F(Context, StartsMultithreaded)
{
    params.multithreading = 1;
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    EXPECT_EQ(gsv->multithreading, 1);
    EXPECT_EQ(params.multithreading, 1);
    EXPECT_NE(gsv->taskData, nullptr);
    EXPECT_EQ(gsv->mem.mutex.kind, SEMA_KIND_MUTEX);
    UTL_term(gsv, 1);
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, OverridesReplaceBuiltInTexts)
{
    // The entry with a null text ends the list. "%s" takes the program name, giving "hello prog",
    // while "bye" has no place for it and is posted as it stands.
    const MsgOverride overrides[] = {{10, "hello %s"}, {12, "bye"}, {0, nullptr}};
    params.messages = overrides;
    GSV* gsv = nullptr;
    Args args({"prog"});
    ASSERT_EQ(start(&gsv, &args), 0);
    UTL_term(gsv, 0);
    ASSERT_NE(sink.find(10), nullptr);
    EXPECT_EQ(sink.find(10)->text, "hello prog");
    EXPECT_EQ(sink.find(12)->text, "bye");
}


TEST_F(Context, QuietContextPostsNoBanner)
{
    params.debugFlags = GSV_QUIET;
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    EXPECT_EQ(gsv->flags, GSV_QUIET);
    // Code -1 would otherwise post both 11 and 12, as the next test shows, so this proves that the
    // quiet flag covers shut-down as well as the banner.
    UTL_term(gsv, -1);
    EXPECT_FALSE(sink.has(10));
    EXPECT_FALSE(sink.has(11));
    EXPECT_FALSE(sink.has(12));
}


TEST_F(Context, ShutDownCodesChooseTheMessages)
{
    struct Case {
        int  code;
        bool fatal;
        bool done;
    };
    // -1 posts the fatal message and the closing one, 0 only the closing one, and 1 neither. Tests
    // that do not care about the closing messages therefore end with 1.
    const Case cases[] = {{-1, true, true}, {0, false, true}, {1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The sink outlives each context, so messages of the previous case would otherwise satisfy
        // this one.
        sink.posted.clear();
        GSV* gsv = nullptr;
        ASSERT_EQ(start(&gsv), 0);
        UTL_term(gsv, c.code);
        EXPECT_EQ(sink.has(11), c.fatal);
        EXPECT_EQ(sink.has(12), c.done);
        EXPECT_EQ(FAULT_live(), 0);
    }
}


TEST_F(Context, OptionsComeFromCommandLineThenEnvironmentThenRecord)
{
    struct Case {
        const char* cmd;     // -LOCALE value, or null
        const char* env;     // ZUB20LOCALE, or null
        const char* want;
    };
    const Case cases[] = {
        {"cmd", "env", "cmd"},
        {nullptr, "env", "env"},
        {nullptr, nullptr, "rec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        // Start-up overwrites this field with the value it chose, so it is set again for each
        // case; otherwise the last case would find "env" here and not "rec".
        params.language = "rec";
        if (c.env)
            setenv("ZUB20LOCALE", c.env, 1);
        else
            unsetenv("ZUB20LOCALE");
        Args args(c.cmd ? std::vector<std::string>{"prog", "-LOCALE", c.cmd, "rest"}
                        : std::vector<std::string>{"prog", "rest"});
        GSV* gsv = nullptr;
        ASSERT_EQ(start(&gsv, &args), 0);
        EXPECT_STREQ(params.language, c.want);
        // Of the four words in the first case only "prog" and "rest" remain, moved together so
        // that "rest" is now at index 1.
        ASSERT_EQ(args.argc, 2);   // the option and its value are taken out
        EXPECT_STREQ(args.argv[1], "rest");
        UTL_term(gsv, 1);
    }
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("ZUB20LOCALE");
}


TEST_F(Context, LaterOptionsWinOverTheirAliases)
{
    // Both words of a pair set one field and the second given wins: "french" over "german", 20
    // over 10. "/DISKCACHE=7" checks the other spelling, with a slash and the value in the same
    // word.
    Args args({"prog", "-LANGUAGE", "german", "-LOCALE", "french",
               "-_MAX_FILES", "10", "-MAXFILES", "20", "-MAXMEMORY", "10000",
               "/DISKCACHE=7", "-_DEBUG", "9"});
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv, &args), 0);
    // Only the program name is left, so every option was recognised and removed together with its
    // value.
    EXPECT_EQ(args.argc, 1);
    EXPECT_STREQ(params.language, "french");
    EXPECT_EQ(params.maxFiles, 20);
    EXPECT_EQ(params.diskCache, 7);
    EXPECT_EQ(params.maxMemoryKB, 10000);
    EXPECT_EQ(gsv->mem.requestedKB, 10000);
    ASSERT_NE(gsv->vct, nullptr);
    EXPECT_EQ(gsv->flags, 9);
    EXPECT_FALSE(sink.has(10));   // _DEBUG 9 is quiet
    UTL_term(gsv, 1);
}


TEST_F(Context, CommonWithZubhomeFails)
{
    Args args({"prog", "-COMMON", "/a", "-ZUBHOME", "/b"});
    GSV* gsv = (GSV*)&args;
    EXPECT_EQ(start(&gsv, &args), TS_FAIL);
    EXPECT_EQ(gsv, nullptr);
    ASSERT_NE(sink.find(23), nullptr);
    EXPECT_EQ(sink.find(23)->cls, MSG_CLASS_ERROR);
    // Message 11 shows that a start failing this late ends as UTL_term does with -1, and does not
    // merely return.
    EXPECT_TRUE(sink.has(11));   // the half-built context was shut down
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, BadCommandLineFails)
{
    Args args({"prog", "-CHARMAP"});   // no value
    GSV* gsv = nullptr;
    EXPECT_EQ(start(&gsv, &args), TS_FAIL);
    EXPECT_EQ(gsv, nullptr);
    EXPECT_TRUE(sink.has(23));
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, InstallDirFromOptionOrMissing)
{
    // Without this the fixture's directory would serve and the option would not be what decides.
    params.appDir = nullptr;
    std::string dir = install.root;
    Args found({"prog", "-COMMON", dir});
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv, &found), 0);
    UTL_term(gsv, 1);

    sink.posted.clear();
    Args missing({"prog", "-ZUBHOME", "/nonexistent/tsctx"});
    EXPECT_EQ(start(&gsv, &missing), UTL_NO_INSTALL_DIR);
    EXPECT_EQ(gsv, nullptr);
    std::vector<int16_t> numbers;
    for (const Posted& p : sink.posted)
        if (p.number == 10 || p.number == 25 || p.number == 11 || p.number == 12)
            numbers.push_back(p.number);
    // The banner comes before the directory is looked for, so a failed start still shows it; then
    // come the error and the two messages of a shut-down with -1. Other numbers are filtered out
    // so that only this order is fixed.
    EXPECT_EQ(numbers, (std::vector<int16_t>{10, 25, 11, 12}));
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, WarningModesDecideAnUnknownCharmap)
{
    struct Case {
        uint8_t mode;
        int16_t status;
        bool    handedOut;
    };
    // The last two modes return the same status and differ only in whether a context comes with
    // it. A caller that asked for UTL_WARN_RETURN therefore has to end the context in spite of the
    // non-zero status.
    const Case cases[] = {
        {UTL_WARN_IGNORE, 0, true},
        {UTL_WARN_RETURN, UTL_WARN_CHARMAP, true},
        {UTL_WARN_FAIL, UTL_WARN_CHARMAP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        sink.posted.clear();
        params.warningMode = c.mode;
        params.charmap = "no-such-charmap";
        GSV* gsv = nullptr;
        EXPECT_EQ(start(&gsv), c.status);
        EXPECT_EQ(gsv != nullptr, c.handedOut);
        EXPECT_EQ(sink.has(14), c.handedOut);
        if (sink.has(14)) {
            EXPECT_EQ(sink.find(14)->cls, MSG_CLASS_ERROR);
        }
        // In the failing mode gsv is null here, so this also covers ending a context that was
        // never handed out.
        UTL_term(gsv, 1);
        EXPECT_EQ(FAULT_live(), 0);
    }
}


int32_t yieldAnswer;
int32_t yieldReason;

// Counts through arg, which proves that the registered pointer is passed on, and answers whatever
// the test has put in yieldAnswer.
int32_t testYield(void* arg, int32_t reason)
{
    yieldReason = reason;
    *(int32_t*)arg += 1;
    return yieldAnswer;
}


TEST_F(Context, LinkedInTablesAndUtlFncs)
{
    int32_t calls = 0;
    // The first word names the kind of table; after it keywords and values alternate until a null
    // text. The odd spellings "yieldfnc" and "YIELDARG" check that case does not matter.
    const DriverWord utlFncs[] = {
        {.text = "UtlFncs"},
        {.text = "yieldfnc"}, {.fn = (void (*)(void))testYield},
        {.text = "YIELDARG"}, {.ptr = &calls},
        {.text = nullptr},
    };
    const DriverWord other[] = {{.text = "CharSet"}, {.text = nullptr}};
    const DriverLink links[] = {{"UTLFNCS", utlFncs}, {"mycs", other}};
    // The empty place in the middle counts towards driverCount but is skipped, so three places
    // yield two driver names.
    const DriverLink* list[] = {&links[0], nullptr, &links[1]};
    params.drivers = list;
    params.driverCount = 3;

    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    EXPECT_EQ(gsv->yield, testYield);
    EXPECT_EQ(gsv->yieldArg, &calls);
    ASSERT_NE(gsv->cdbTypes, nullptr);
    ASSERT_EQ(gsv->cdbTypes->driverNameCount, 2);
    // The UtlFncs table is listed among the drivers too, although its contents are also used to
    // set the yield callback. Each name is "Driver_" followed by the link's own name in its own
    // spelling.
    EXPECT_STREQ(gsv->cdbTypes->driverNames[0], "Driver_UTLFNCS");
    EXPECT_STREQ(gsv->cdbTypes->driverNames[1], "Driver_mycs");

    calls = 0;   // start-up's own file calls yield too
    yieldAnswer = 0;
    EXPECT_EQ(UTL_yield(gsv, 5), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(yieldReason, 5);
    EXPECT_FALSE(sink.has(-32757));
    // The callback's answer is handed back in each case, but the message needs both a non-zero
    // answer and a non-zero reason: 3 for reason 0 stays silent, 3 for reason 7 posts it.
    yieldAnswer = 3;
    EXPECT_EQ(UTL_yield(gsv, 0), 3);
    EXPECT_FALSE(sink.has(-32757));
    EXPECT_EQ(UTL_yield(gsv, 7), 3);
    ASSERT_NE(sink.find(-32757), nullptr);
    EXPECT_EQ(sink.find(-32757)->cls, MSG_CLASS_ERROR);
    UTL_term(gsv, 1);
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, BadUtlFncsTableFailsTheStart)
{
    // The unknown keyword is followed by a value, so the table is well formed and only the word
    // itself can be the cause of the failure.
    const DriverWord utlFncs[] = {
        {.text = "UtlFncs"}, {.text = "Nonsense"}, {.value = 1}, {.text = nullptr},
    };
    const DriverLink link = {"UtlFncs", utlFncs};
    const DriverLink* list[] = {&link};
    params.drivers = list;
    params.driverCount = 1;
    GSV* gsv = nullptr;
    EXPECT_EQ(start(&gsv), TS_FAIL);
    EXPECT_EQ(gsv, nullptr);
    EXPECT_EQ(FAULT_live(), 0);
}


TEST(ContextYield, NoCallbackAnswersZero)
{
    EXPECT_EQ(UTL_yield(nullptr, 4), 0);
    // A zeroed record that was never started is enough here, since it has no yield callback to
    // call.
    GSV gsv;
    memset(&gsv, 0, sizeof gsv);
    EXPECT_EQ(UTL_yield(&gsv, 4), 0);
}


// Exit handlers record the order they ran in and what they saw.
struct HandlerLog {
    std::vector<int> order;
    std::vector<int> countSeen;
    bool             heapStood = true;
    int              exitAnswer = 0;
};

HandlerLog* theLog;

// Handlers are plain functions without state of their own, so the number is a template argument:
// each N makes a distinct function that can be told apart in the log.
template <int N>
void logHandler(GSV* gsv, void* arg)
{
    theLog->order.push_back(N);
    // The count is lowered before a handler is called, so the handler no longer finds itself on
    // the list.
    theLog->countSeen.push_back(gsv->exitCount);
    theLog->heapStood = theLog->heapStood && gsv->heap0 != nullptr;
    // A non-null arg makes the handler try to end the context from inside its own shut-down.
    // UTL_exit would normally not return; here it has to hand back its code and leave the outer
    // run to finish.
    if (arg) {
        UTL_term(gsv, 0);                         // already ending: nothing
        theLog->exitAnswer = UTL_exit(gsv, 7);    // likewise, answers the code
    }
}


TEST_F(Context, ExitHandlersRunNewestFirst)
{
    HandlerLog log;
    theLog = &log;
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    int32_t base = gsv->exitCount;
    EXPECT_EQ(UTL_atexit(gsv, logHandler<1>, nullptr), 0);
    // Only the middle handler re-enters, so that handler 1 still has to run afterwards, and just
    // once.
    EXPECT_EQ(UTL_atexit(gsv, logHandler<2>, &log), 0);
    EXPECT_EQ(UTL_atexit(gsv, logHandler<3>, nullptr), 0);
    UTL_term(gsv, 0);
    EXPECT_EQ(log.order, (std::vector<int>{3, 2, 1}));
    // With the start-up's 12 handlers as base, three more make 15, and the counts seen are 14, 13
    // and 12.
    EXPECT_EQ(log.countSeen, (std::vector<int>{base + 2, base + 1, base}));
    EXPECT_TRUE(log.heapStood);   // before the start-up's own handlers
    EXPECT_EQ(log.exitAnswer, 7);
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, ExitHandlerBeyondTheRoomIsRefused)
{
    HandlerLog log;
    theLog = &log;
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    while (gsv->exitCount < GSV_EXIT_HANDLERS)
        ASSERT_EQ(UTL_atexit(gsv, logHandler<1>, nullptr), 0);
    // Kept so that the refused call can be shown to have written nothing here.
    void* nextField = gsv->exitArg[0];
    EXPECT_EQ(UTL_atexit(gsv, logHandler<2>, nullptr), TS_FAIL);
    EXPECT_EQ(gsv->exitCount, GSV_EXIT_HANDLERS);
    EXPECT_EQ(gsv->exitArg[0], nextField);
    EXPECT_EQ(UTL_atexit(gsv, nullptr, nullptr), TS_FAIL);
    UTL_term(gsv, 1);
    // 12 of the places were taken by start-up. Each handler accepted after them ran, and the
    // refused one left no entry.
    EXPECT_EQ(log.order.size(), (size_t)(GSV_EXIT_HANDLERS - 12));
    EXPECT_EQ(FAULT_live(), 0);
}


// What a service's handler finds when it runs: the messages and the
// error stack are out, keep-open is off and no locale is left.
struct TermView {
    Sink*  sink = nullptr;
    size_t postedBefore = 0;
    // This flag and the next start as true, so the test also fails if the handler never runs.
    bool   keepOpen = true;
    bool   locale = true;
};

TermView* theView;

// Pushed last and therefore run first, so what it records is the state after the steps that
// precede all handlers.
void viewHandler(GSV* gsv, void*)
{
    theView->postedBefore = theView->sink->posted.size();
    theView->keepOpen = gsv->vct && gsv->vct->keepOpen;
    theView->locale = gsv->locale != nullptr;
}


TEST_F(Context, ShutDownRunsItsStepsInOrder)
{
    TermView view;
    view.sink = &sink;
    theView = &view;
    GSV* gsv = nullptr;
    Args args({"prog"});
    ASSERT_EQ(start(&gsv, &args), 0);
    // Switched on here so that finding it off in the handler means shut-down did it.
    IO_keepopen(gsv, 1);
    MSG_errpush(gsv, MSG_CLASS_ERROR, 16, "stacked");
    UTL_atexit(gsv, viewHandler, nullptr);
    // Start-up messages such as the banner go, so the counting in the handler begins with
    // shut-down.
    sink.posted.clear();
    UTL_term(gsv, -1);

    std::vector<int16_t> numbers;
    // Only messages posted before the handler ran are compared; anything a later handler posts is
    // left out.
    for (size_t i = 0; i < view.postedBefore && i < sink.posted.size(); i++)
        numbers.push_back(sink.posted[i].number);
    ASSERT_EQ(numbers, (std::vector<int16_t>{11, 6, -4, 12}));
    EXPECT_EQ(sink.posted[2].text, "stacked");
    EXPECT_EQ(sink.posted[3].text, "prog done");
    EXPECT_FALSE(view.keepOpen);
    EXPECT_FALSE(view.locale);
}


// A free callback that keeps the GSV's block, so that the ended record
// can be looked at.
std::vector<void*> keptBlocks;

// The block is only noted, not given back; otherwise the test would read freed memory when it
// looks at the ended record.
void keepingFree(GSV*, void* block)
{
    keptBlocks.push_back(block);
}


TEST_F(Context, SecondTermDoesNothing)
{
    HandlerLog log;
    theLog = &log;
    params.free = keepingFree;
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    UTL_atexit(gsv, logHandler<1>, nullptr);
    UTL_term(gsv, 0);
    // The cleared life word is what a second call has to recognise, because the handlers must not
    // run again.
    EXPECT_EQ(gsv->life, GSV_LIFE_NEW);   // the record is cleared
    UTL_term(gsv, 0);
    EXPECT_EQ(log.order.size(), 1u);
    // The blocks came from the fault allocator and go back to it now, which brings its live count
    // to 0.
    for (void* b : keptBlocks)
        FAULT_free(nullptr, b);
    keptBlocks.clear();
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, ForeignStampIsAnInternalError)
{
    params.debugFlags = GSV_POST_INTERNAL;   // posted instead of ending
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    // One flipped bit is enough, since the stamp is compared with the one made for this process.
    gsv->stamp ^= 1;
    EXPECT_FALSE(UTL_isGenuine(gsv));
    UTL_term(gsv, 1);
    bool reported = false;
    for (const Posted& p : sink.posted)
        reported = reported
                   || (p.cls == MSG_CLASS_FATAL
                       && p.text.find("GSV Instance Mismatch") != std::string::npos);
    EXPECT_TRUE(reported);
    // The mismatch is reported, yet with posting switched on the shut-down still goes through and
    // returns all its memory.
    EXPECT_EQ(FAULT_live(), 0);
}


TEST_F(Context, AssertPostsAFatalMessage)
{
    GSV* gsv = nullptr;
    ASSERT_EQ(start(&gsv), 0);
    EXPECT_EQ(UTL_assert(gsv, "ctx.c", 12, "n > 0"), TS_FAIL);
    // A null expression is shown as empty and a null file name as "Unknown-File", so incomplete
    // arguments still give a readable message.
    EXPECT_EQ(UTL_assert(gsv, nullptr, 3, nullptr), TS_FAIL);
    UTL_term(gsv, 1);
    std::vector<std::string> texts;
    for (const Posted& p : sink.posted)
        if (p.number == 9 && p.cls == MSG_CLASS_FATAL)
            texts.push_back(p.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Assert \"n > 0\" at (12:ctx.c)",
                                               "Assert \"\" at (3:Unknown-File)"}));
}


TEST(ContextJmpBuf, FitsTheRoomKept)
{
    EXPECT_EQ(UTL_checkJmpBuf(), 0);
}


// Every allocation of start-up fails in turn, once and from then on,
// single- and multithreaded; each failure ends in a clean shut-down.
TEST_F(Context, EveryStartUpAllocationMayFail)
{
    params.charmap = "850";
    const DriverWord other[] = {{.text = "CharSet"}, {.text = nullptr}};
    const DriverLink link = {"mycs", other};
    const DriverLink* list[] = {&link};
    params.drivers = list;
    params.driverCount = 1;

    for (int mode = 0; mode < 4; mode++) {
        // Bit 0 of mode chooses between one failure and failure from then on, bit 1 turns
        // multithreading on: mode 3 has both.
        bool persistent = mode & 1;
        params.multithreading = mode >> 1;
        SCOPED_TRACE(mode);
        int run = 0;
        int failures = FAULT_eachFailure(
            persistent, [&] { FAULT_reset(); sink.posted.clear(); },
            [&] {
                SCOPED_TRACE(++run);
                // Built anew in each run, because start-up removes the options it has read; the
                // second run would otherwise start without them.
                Args args({"prog", "-DATEFMT", "$dd", "-DATE_EXPORT", "$mm"});
                GSV* gsv = nullptr;
                int16_t status = start(&gsv, &args);
                // A start may come through in spite of a failed allocation. Then the context is
                // complete and is ended here; otherwise the status must be negative and nothing
                // handed out.
                if (status == 0) {
                    ASSERT_NE(gsv, nullptr);
                    UTL_term(gsv, 1);
                } else {
                    EXPECT_LT(status, 0);
                    EXPECT_EQ(gsv, nullptr);
                }
            },
            [&] { EXPECT_EQ(FAULT_live(), 0); });
        // A lower limit, so that the test cannot pass by having made hardly any allocation fail.
        EXPECT_GE(failures, 5);
    }
}


TEST_F(Context, FailingMemoryIsMessage15)
{
    // The first allocation and those after it fail, so message 15 has to reach the sink without
    // any memory from the callbacks.
    FAULT_failAt(1, true);
    GSV* gsv = nullptr;
    EXPECT_EQ(start(&gsv), TS_FAIL);
    EXPECT_EQ(gsv, nullptr);
    ASSERT_NE(sink.find(15), nullptr);
    EXPECT_EQ(sink.find(15)->cls, MSG_CLASS_ERROR);
    EXPECT_EQ(FAULT_live(), 0);
}


// Ends the child with the exit status of UTL_exit; bounded wait.
int waitChild(pid_t pid)
{
    for (int i = 0; i < 500; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    // Collects the killed child, so that it does not remain as a zombie.
    waitpid(pid, nullptr, 0);
    return -2;
}

int childPipe = -1;

void reportFromChild(GSV*, void*)
{
    char c = 'x';
    if (write(childPipe, &c, 1) != 1)
        _exit(99);
}


TEST_F(Context, ExitEndsTheProcessWithItsCode)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Empties the output buffers first; the child would inherit any pending text and could print
    // it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        childPipe = fds[1];
        GSV* gsv = nullptr;
        // Each way of going wrong has its own code: 98 for a failed start, 97 if UTL_exit returns,
        // 99 if the handler cannot write. _exit is used so that the child does not go on into the
        // test program's own exit work.
        if (start(&gsv) != 0)
            _exit(98);
        UTL_atexit(gsv, reportFromChild, nullptr);
        UTL_exit(gsv, 42);
        _exit(97);
    }
    // With the parent's write end closed, the read below sees end of file if the child wrote
    // nothing, and does not block.
    close(fds[1]);
    EXPECT_EQ(waitChild(pid), 42);
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 1);   // its exit handler ran
    close(fds[0]);

    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Without a context there are no handlers to run, but the process still has to end with
        // the given code.
        UTL_exit(nullptr, 3);
        _exit(97);
    }
    EXPECT_EQ(waitChild(pid), 3);
}


// Plain callbacks that two threads may share.
void* plainAlloc(GSV*, uint32_t size)
{
    return std::malloc(size);
}

void plainFree(GSV*, void* block)
{
    std::free(block);
}

void* plainRealloc(GSV*, void* block, uint32_t size)
{
    return std::realloc(block, size);
}


// Named for the threaded runs: two first start-ups of the process race
// for the instance stamp.
TEST(ThreadedStartUp, StampIsMadeOnceWhenTwoStartAtOnce)
{
    InstallDir install;
    GSV* gsv[2] = {nullptr, nullptr};
    // A value that neither success nor an untouched result could be confused with, so a thread
    // that never stored its status fails the test.
    int16_t status[2] = {-9, -9};
    std::atomic<int> ready{0};
    // Each thread has its own parameters, argument vector and result places; they share only the
    // install directory, the ready counter and what the library keeps per process.
    auto run = [&](int i) {
        UtlInitParams p = {};
        p.alloc = plainAlloc;
        p.free = plainFree;
        p.realloc = plainRealloc;
        p.appDir = install.root.c_str();
        p.debugFlags = GSV_QUIET;
        ready++;
        // Spins until both threads have arrived, so that the two calls of UTL_init overlap as
        // closely as possible.
        while (ready.load() < 2) {
        }
        int argc = 0;
        char* none[] = {nullptr};
        char** argv = none;
        status[i] = UTL_init(&gsv[i], &argc, &argv, 0, &p);
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    // Both threads are joined before their results are read; the arrays are plain memory, and the
    // join is what makes the writes visible here.
    a.join();
    b.join();
    ASSERT_EQ(status[0], 0);
    ASSERT_EQ(status[1], 0);
    EXPECT_EQ(gsv[0]->stamp, gsv[1]->stamp);
    EXPECT_EQ(gsv[0]->stamp, UTL_instanceStamp());
    UTL_term(gsv[0], 1);
    UTL_term(gsv[1], 1);
}

}  // namespace
