// Messages: keys, classes and the mask, built-in texts and overrides,
// posting with typed arguments and the captured OS error, the error
// stack, the standard sink in both modes, and lookups in a message
// database (a table behind the database seam).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/locale_rec.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"
#include "kernel/port.h"
#include "kernel/vos.h"
#include "support/capture_stream.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"
#include "support/threading.h"
#include "vdb/vdb.h"

namespace {

// Replaces the context's own sink with one that records each post in keptPosts(), so tests can
// check class, number, text and group. The original sink and its argument are kept for TearDown
// and for the test that reads the last internal error.
class Msg : public ::testing::Test {
protected:
    GSV*       gsv = nullptr;
    MsgHandler testSink{};
    uintptr_t  testArg{};

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        testSink = gsv->msg.sink;
        testArg  = gsv->msg.sinkArg;
        ASSERT_EQ(MSG_init(gsv, nullptr), 0);
        MSG_sethandler(gsv, keepingSink, 0);
        // Tests address posts by index, so the list has to start empty.
        keptPosts().clear();
    }

    void TearDown() override
    {
        MSG_term(gsv, nullptr);
        // Tests point these streams and the locale at objects of their own, which the context does
        // not own. They are detached before the context is freed.
        for (OSTREAM*& s : gsv->stdStream)
            s = nullptr;
        gsv->locale = nullptr;
        MSG_sethandler(gsv, testSink, testArg);
        TEST_contextFree(gsv);
    }

    // Counts posts by number, for tests where other messages may be posted alongside the one of
    // interest.
    int posts(int16_t number)
    {
        int n = 0;
        for (const KeptPost& p : keptPosts())
            n += p.number == number;
        return n;
    }

    // Looks a text up without asking for facility or group, and returns a copy because the buffer
    // is local.
    std::string lookup(int16_t number, int16_t* status = nullptr)
    {
        char text[MSG_TEXT_SIZE];
        int16_t st = MSG_lookup(gsv, number, nullptr, nullptr, text);
        if (status)
            *status = st;
        return text;
    }
};


TEST_F(Msg, KeysFromTheNumberBits)
{
    // The sign bit gives E or M, the next four bits a hex digit, then five bits of group and six
    // of index. -32501 is 0x810B: E, 0, group 4, index 11, so E0-0411. Small numbers such as 5 and
    // 29 have an empty key, while -1 and -2 have names.
    struct Case { int16_t number; const char* key; };
    const Case cases[] = {
        { -32501, "E0-0411" }, { 448, "M0-0700" }, { 30, "M0-0030" }, { 5, "" },
        { 0, "" }, { 29, "" }, { -1, "EOF" }, { -2, "FAIL" }, { -32768, "E0-0000" },
        { -32574, "E0-0302" }, { 32767, "MF-3163" }, { -3, "EF-3161" },
    };
    for (const Case& c : cases) {
        char key[MSG_KEY_SIZE];
        EXPECT_STREQ(MSG_numberText(gsv, c.number, key), c.key) << c.number;
    }
}


TEST_F(Msg, TheMaskFiltersClassesAndKeepsFatal)
{
    // 31 sets bits 0 to 4 and a class is tested by its own bit, so classes 1 to 4 pass and 5 to 7
    // are dropped. MSG_post returns the number either way.
    EXPECT_EQ(gsv->classMask, 31);
    for (int16_t cls = 1; cls <= 7; cls++)
        EXPECT_EQ(MSG_post(gsv, cls, -4, "x"), -4);
    ASSERT_EQ(keptPosts().size(), 4u) << "classes 1 to 4 are on by default";
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(keptPosts()[i].cls, i + 1);

    // MSG_setmask returns the previous mask. Bit 1, the fatal class, is forced on, so 0 is stored
    // as 2.
    EXPECT_EQ(MSG_setmask(gsv, 0), 31);
    EXPECT_EQ(gsv->classMask, 2) << "class 1 stays on";
    keptPosts().clear();
    MSG_post(gsv, MSG_CLASS_ERROR, -4, "x");
    MSG_post(gsv, MSG_CLASS_FATAL, -4, "x");
    ASSERT_EQ(keptPosts().size(), 1u);
    EXPECT_EQ(keptPosts()[0].cls, MSG_CLASS_FATAL);
    EXPECT_EQ(MSG_setmask(gsv, 1 << MSG_CLASS_DEBUG), 2);
    // Bit 7 for debug plus the forced bit 1.
    EXPECT_EQ(gsv->classMask, 0x82);
}


TEST_F(Msg, NothingIsPostedForNumberZeroOrWithoutASink)
{
    EXPECT_EQ(MSG_post(gsv, MSG_CLASS_ERROR, 0, "x"), 0);
    // The announce class is off in the default mask, so nothing reaches the sink although the
    // number is still returned.
    EXPECT_EQ(MSG_post(gsv, MSG_CLASS_ANNOUNCE, -32501, "x"), -32501);
    MSG_sethandler(gsv, nullptr, 0);
    EXPECT_EQ(MSG_post(gsv, MSG_CLASS_ERROR, 12, "x"), 12);
    EXPECT_TRUE(keptPosts().empty());
}


TEST_F(Msg, BuiltInTextsAndOverrides)
{
    EXPECT_EQ(lookup(1), "EOF");
    EXPECT_EQ(lookup(-2), "FAIL");
    EXPECT_EQ(lookup(9), "Assert \"%s\" at (%d:%s)");
    EXPECT_EQ(lookup(14), "Warning initializing ");
    EXPECT_EQ(lookup(27), "Installing shared-library driver %$1s from %$2v");
    EXPECT_EQ(lookup(13), "???");
    // Starts at 1 so that the 0 checked below must have been written by the lookup.
    int16_t st = 1;
    EXPECT_EQ(lookup(0, &st), "");
    EXPECT_EQ(st, 0);

    // The entry numbered 0 ends the table, so 4 keeps its built-in text. The entry for -1 does not
    // change the EOF text that number 1 answers.
    const MsgOverride overrides[] = {
        { 12, "%s finished" }, { 13, "thirteen" }, { 30, "ignored" }, { -1, "ignored" },
        { 0, "end" }, { 4, "after the end" },
    };
    MSG_init(gsv, overrides);
    EXPECT_EQ(lookup(12), "%s finished");
    EXPECT_EQ(lookup(13), "thirteen");
    EXPECT_EQ(lookup(1), "EOF");
    EXPECT_EQ(lookup(4), "Error %s (%s): %s");
    // The sink set in SetUp is still in place after the second MSG_init, so this post is recorded.
    MSG_post(gsv, MSG_CLASS_INFO, 12, "prog");
    ASSERT_FALSE(keptPosts().empty());
    EXPECT_EQ(keptPosts().back().text, "prog finished");
    EXPECT_EQ(keptPosts().back().group, "") << "built-in texts have no group";
}


TEST_F(Msg, PseudoNumbersCarryTheirText)
{
    // With -4 the text is taken literally, percent signs included. With -3 and -5 it is a format,
    // and %$2s picks the second argument wherever it stands. A -3 without any format gives an
    // empty text.
    MSG_post(gsv, MSG_CLASS_ERROR, -4, "100% sure %s %$1d");
    MSG_post(gsv, MSG_CLASS_ERROR, -3, "%$2s before %$1d", 7, "b");
    MSG_post(gsv, MSG_CLASS_ERROR, -5, "%d and %s", 3, "c");
    MSG_post(gsv, MSG_CLASS_ERROR, -3);
    ASSERT_EQ(keptPosts().size(), 4u);
    EXPECT_EQ(keptPosts()[0].text, "100% sure %s %$1d");
    EXPECT_EQ(keptPosts()[1].text, "b before 7");
    EXPECT_EQ(keptPosts()[2].text, "3 and c");
    EXPECT_EQ(keptPosts()[3].text, "");
}


TEST_F(Msg, ATextNeverReadsAnArgumentThatWasNotPosted)
{
    // Gives number 17 a format with two integer arguments, so the posts below can supply too few
    // or one of the wrong type.
    const MsgOverride overrides[] = { { 17, "Available files (%d) less than min %d" }, { 0, 0 } };
    MSG_init(gsv, overrides);
    MSG_sethandler(gsv, keepingSink, 0);
    MSG_post(gsv, MSG_CLASS_ERROR, 17, 5);          // the text wants two
    MSG_post(gsv, MSG_CLASS_ERROR, 17, "five", 6);  // a text where a number goes
    MSG_post(gsv, MSG_CLASS_ERROR, -3, "%$1s %$2s", "one");
    std::vector<std::string> texts;
    // Each bad format also produces an internal error report, itself posted as -3. The reports are
    // left out here and counted separately below, which leaves the three posts themselves.
    for (const KeptPost& p : keptPosts())
        if (p.number != -3 || p.text.rfind("Internal error", 0) != 0)
            texts.push_back(p.text);
    ASSERT_EQ(texts.size(), 3u);
    for (const std::string& t : texts)
        EXPECT_EQ(t, "") << "an invalid format gives an empty text";
    int reports = 0;
    for (const KeptPost& p : keptPosts())
        reports += p.text.rfind("Internal error: STR_sprintf: Invalid format", 0) == 0;
    EXPECT_EQ(reports, 3);
}


TEST_F(Msg, TheCapturedOsErrorIsQuotedAndKept)
{
    // The failed open provides the OS error that the next post captures.
    ASSERT_LT(VOS_open("/nonexistent-dir/none", VOS_O_RDONLY), 0);
    const std::string reason = PORT_strerror(PORT_ENOENT);
    // %$1s takes a posted argument, while %$$s and %$$d take the text and the number of the
    // captured OS error.
    MSG_post(gsv, MSG_CLASS_ERROR, -3, "open %$1s: %$$s (%$$d)", "none");
    ASSERT_EQ(keptPosts().size(), 1u);
    EXPECT_EQ(keptPosts()[0].text, "open none: " + reason + " (2)");
    ASSERT_NE(gsv->msg.lastOsError, nullptr);
    EXPECT_STREQ(gsv->msg.lastOsError, keptPosts()[0].text.c_str());

    MSG_post(gsv, MSG_CLASS_ERROR, -3, "no OS error here %$1s", "x");
    EXPECT_STREQ(gsv->msg.lastOsError, keptPosts()[0].text.c_str()) << "kept until quoted again";
    // The report of the bad conversion is posted before the message that caused it, so it is
    // second from the end.
    MSG_post(gsv, MSG_CLASS_ERROR, -3, "%$$c");
    ASSERT_GE(keptPosts().size(), 2u);
    EXPECT_EQ(keptPosts()[keptPosts().size() - 2].text.rfind("Internal error", 0), 0u)
        << "c is not an OS value";
    EXPECT_EQ(keptPosts().back().text, "");
}


TEST_F(Msg, ErrValueAnswersTheCapturedNumberAndItsText)
{
    // Holds the captured error number and a used flag that starts at 0. The flag is 1 once a value
    // has been handed out.
    MsgErrValue v = { (uintptr_t)PORT_EACCES, 0 };
    StrArg out{};
    // X answers the number as an integer and s answers its text; any pointer conversion such as p
    // is refused with -2.
    EXPECT_EQ(MSG_errValue(gsv, &v, 'X', &out), 0);
    EXPECT_EQ(out.kind, STR_ARG_INT);
    EXPECT_EQ(out.word, (uintptr_t)PORT_EACCES);
    EXPECT_EQ(MSG_errValue(gsv, &v, 's', &out), 0);
    EXPECT_STREQ((const char*)out.word, PORT_strerror(PORT_EACCES));
    EXPECT_EQ(MSG_errValue(gsv, &v, 'p', &out), -2);
    EXPECT_EQ(v.used, 1);
    // As an unsigned word, -1 becomes a huge number. Like the one just past PORT_ELAST, it has no
    // text and gives null.
    EXPECT_EQ(MSG_strerror(gsv, (uintptr_t)(intptr_t)-1), nullptr);
    EXPECT_EQ(MSG_strerror(gsv, PORT_ELAST + 1), nullptr);
}


TEST_F(Msg, TheErrorStackHoldsSeventeenNewestFirst)
{
    int32_t cursor = 0;
    EXPECT_EQ(MSG_errnext(gsv, &cursor, nullptr, nullptr, nullptr), -2) << "empty";
    // All eighteen pushes answer 0, but the stack stops at 17 entries: numbers 100 to 116 are kept
    // and 117 is not. Classes alternate between 2 and 3, so a class paired with the wrong entry
    // would show.
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(MSG_errpush(gsv, (int16_t)(2 + i % 2), (int16_t)(100 + i),
                              std::to_string(i).c_str()), 0);
    EXPECT_EQ(gsv->msg.stackCount, 17);

    cursor = 0;
    int16_t cls = 0, number = 0;
    const char* text = nullptr;
    // The cursor starts at 0 and each call moves it to the next older entry, so the numbers run
    // from 116 down to 100.
    for (int i = 16; i >= 0; i--) {
        ASSERT_EQ(MSG_errnext(gsv, &cursor, &cls, &number, &text), 0);
        EXPECT_EQ(number, 100 + i);
        EXPECT_EQ(cls, 2 + i % 2);
        EXPECT_EQ(std::string(text), std::to_string(i));
    }
    EXPECT_EQ(MSG_errnext(gsv, &cursor, &cls, &number, &text), -2);
    // Reading past the end is repeatable and keeps answering -2.
    EXPECT_EQ(MSG_errnext(gsv, &cursor, &cls, &number, &text), -2);

    cursor = 0;
    ASSERT_EQ(MSG_errnext(gsv, &cursor, nullptr, nullptr, nullptr), 0);
    MSG_errclear(gsv);
    EXPECT_EQ(gsv->msg.stackCount, 0);
    EXPECT_EQ(MSG_errnext(gsv, &cursor, nullptr, nullptr, &text), -2)
        << "a cursor from before the clear finds the end";
}


TEST_F(Msg, DisplayPostsTheStackNewestFirstAndClearsIt)
{
    MSG_errdisplay(gsv);
    EXPECT_TRUE(keptPosts().empty()) << "nothing for an empty stack";
    // The percent sign checks that stacked text is not formatted a second time: entries are posted
    // as -4, which takes its text literally.
    MSG_errpush(gsv, 2, 5, "older 100%");
    MSG_errpush(gsv, 3, 6, "newer");
    MSG_errdisplay(gsv);
    ASSERT_EQ(keptPosts().size(), 3u);
    EXPECT_EQ(keptPosts()[0].number, 6);
    EXPECT_EQ(keptPosts()[0].text, "Error stack display:");
    EXPECT_EQ(keptPosts()[1].number, -4);
    EXPECT_EQ(keptPosts()[1].text, "newer");
    EXPECT_EQ(keptPosts()[2].text, "older 100%");
    for (const KeptPost& p : keptPosts())
        EXPECT_EQ(p.cls, MSG_CLASS_INFO);
    EXPECT_EQ(gsv->msg.stackCount, 0);
}


TEST_F(Msg, OsErrorPostsWithAndWithoutText)
{
    MSG_setmask(gsv, 0x7FFF);
    // With a reason text the number is -32765, without one -32766. Both are posted as errors.
    EXPECT_EQ(MSG_oserror(gsv, "open", "denied"), -32765);
    EXPECT_EQ(MSG_oserror(gsv, "close", nullptr), -32766);
    EXPECT_EQ(posts(-32765), 1);
    EXPECT_EQ(posts(-32766), 1);
    EXPECT_EQ(keptPosts().back().cls, MSG_CLASS_ERROR);
}


// ---- the standard sink ----

class MsgStdio : public Msg {
protected:
    // Stand in for streams 1 and 3, so that what the sink writes can be read back as a string.
    CaptureStream out1, out3;

    void SetUp() override
    {
        // The base SetUp creates the context that the streams are attached to, so it has to run
        // first.
        Msg::SetUp();
        IO_setstream(gsv, 1, &out1.head);
        IO_setstream(gsv, 3, &out3.head);
    }
};


TEST_F(MsgStdio, StreamModeWritesOrKeepsEachClass)
{
    // Fatal text goes to stream 1 with key and group, followed by a closing line. Classes 2 and 3
    // are stacked and write nothing, and debug goes to stream 3. Values outside 1 to 9 give the
    // invalid-class line instead of the message.
    struct Case { int16_t cls; const char* out1; const char* out3; int stacked; };
    const Case cases[] = {
        { 1, "Fatal Error E0-0411 (VDB): bad id\nMsgHandlerStdio(): Fatal error\n", "", 0 },
        { 2, "", "", 1 },
        { 3, "", "", 1 },
        { 4, "bad id\n", "", 0 },
        { 5, "bad id\n", "", 0 },
        { 6, "bad id\n", "", 0 },
        { 7, "", "Debug E0-0411 (VDB): bad id\n", 0 },
        { 8, "bad id\n", "", 0 },
        { 9, "bad id\n", "", 0 },
        { 0, "MsgHandlerStdio: MCLASS_INVALID\n", "", 0 },
        { 10, "MsgHandlerStdio: MCLASS_INVALID\n", "", 0 },
        { -1, "MsgHandlerStdio: MCLASS_INVALID\n", "", 0 },
    };
    for (const Case& c : cases) {
        out1.text.clear();
        out3.text.clear();
        // Cleared for each case, so the count shows what this one call stacked.
        MSG_errclear(gsv);
        MsgHandlerStdio(gsv, 1, c.cls, -32501, "VDB", "bad id");
        EXPECT_EQ(out1.text, c.out1) << c.cls;
        EXPECT_EQ(out3.text, c.out3) << c.cls;
        EXPECT_EQ(gsv->msg.stackCount, c.stacked) << c.cls;
    }
}


TEST_F(MsgStdio, ErrorsAndWarningsGoOnTheStack)
{
    MsgHandlerStdio(gsv, 1, 2, -32501, "VDB", "bad id");
    // Number 20 has no key and the group is empty, which explains the double space and the empty
    // parentheses in the expected text.
    MsgHandlerStdio(gsv, 1, 3, 20, "", "no database");
    int32_t cursor = 0;
    int16_t cls = 0, number = 0;
    const char* text = nullptr;
    ASSERT_EQ(MSG_errnext(gsv, &cursor, &cls, &number, &text), 0);
    EXPECT_STREQ(text, "Warning  (): no database");
    EXPECT_EQ(cls, 3);
    ASSERT_EQ(MSG_errnext(gsv, &cursor, &cls, &number, &text), 0);
    // The stack holds the finished line with its prefix, while the number is kept beside it
    // unchanged.
    EXPECT_STREQ(text, "Error E0-0411 (VDB): bad id");
    EXPECT_EQ(number, -32501);
    EXPECT_TRUE(out1.text.empty());

    // Shown at a fatal end, through the same sink.
    MSG_sethandler(gsv, MsgHandlerStdio, 1);
    // The entries are posted in the info class, which the sink writes as bare text. The prefixes
    // seen here were therefore added when the entries were stacked.
    MSG_errdisplay(gsv);
    EXPECT_EQ(out1.text, "Error stack display:\nWarning  (): no database\n"
                         "Error E0-0411 (VDB): bad id\n");
}


TEST_F(MsgStdio, ALongTextIsCutToTheLineNotPastIt)
{
    std::string text(400, 'a');
    MsgHandlerStdio(gsv, 1, 1, -32501, "VDB", text.c_str());
    const std::string head = "Fatal Error E0-0411 (VDB): ";
    const std::string tail = "MsgHandlerStdio(): Fatal error\n";
    ASSERT_GT(out1.text.size(), tail.size());
    std::string line = out1.text.substr(0, out1.text.size() - tail.size());
    // The head takes 27 characters, leaving room for 260 of the 400 letters before the cut at 287.
    // The line end is still written after it.
    EXPECT_EQ(line, head + std::string(287 - head.size(), 'a') + "\n");
}


TEST_F(Msg, ConsoleModeWritesErrorsOnStandardError)
{
    // Classes 1 to 3 on standard error, every other class on standard
    // output, the text alone with its line end.
    const int16_t classes[] = { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    for (int16_t cls : classes) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A second argument of 0 selects console mode. It adds no prefix, stacks nothing and does
        // not reject classes outside 1 to 9.
        MsgHandlerStdio(gsv, 0, cls, -32501, "VDB", "text");
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        bool toErr = cls >= 1 && cls <= 3;
        EXPECT_EQ(err, toErr ? "text\n" : "") << cls;
        EXPECT_EQ(out, toErr ? "" : "text\n") << cls;
    }
    EXPECT_EQ(gsv->msg.stackCount, 0);
}


// ---- the message database ----

VdbSeamRecord rec(const char* text) { return { text, -1 }; }

// Field M0: facility "General"; groups 0 (base 10) and 7 (base 12).
const VdbSeamRecord kM0[] = {
    rec("General"), { "Core\0" "10", 8 }, rec(""), rec(""), rec(""), rec(""), rec(""),
    rec(""), { "Driver\0" "12", 10 }, rec(""), rec(""), rec(""),
    rec("Opened %$1v under %$2s"), rec("Second of seven: %$1d"),
};
// Field E0: group 0 holds the version at its index 0.
const VdbSeamRecord kE0[] = {
    rec("Errors"), { "Kernel\0" "3", 9 }, rec(""), rec("7"), rec("bad id %$2d in %$1s"),
};
// Record 0 is the facility. Record g + 1 holds the name of group g, a zero byte, and the record
// number where its texts start. Group 0 starts at record 2 here, so index 0 reads version 6. The
// explicit length 9 is needed because the data contains a zero byte.
const VdbSeamRecord kE0Old[] = { rec("Errors"), { "Kernel\0" "2", 9 }, rec("6") };
// Has no record for group 0, so no version can be read from it.
const VdbSeamRecord kE0None[] = { rec("Errors") };

// The last value is the record count. The second field is named e0 in lower case, yet lookups for
// E0 find it.
const VdbSeamField kFields[] = { { "M0", kM0, 14 }, { "e0", kE0, 5 } };
const VdbSeamField kOldFields[] = { { "E0", kE0Old, 3 } };
const VdbSeamField kNoVersion[] = { { "E0", kE0None, 1 } };
const VdbSeamTable kTable = { kFields, 2 };
const VdbSeamTable kOldTable = { kOldFields, 1 };
const VdbSeamTable kNoVersionTable = { kNoVersion, 1 };


// Runs lookups against in-memory tables registered for paths in a scratch install directory. Every
// class is switched on, because the post that announces an opened database is masked by default.
class MsgDatabase : public Msg {
protected:
    ScratchDir dir;
    std::string installDir;
    // Paths given a table by place(). TearDown unregisters them so that no table carries over to a
    // later test.
    std::vector<std::string> registered;

    void SetUp() override
    {
        Msg::SetUp();
        installDir = dir.path + "/";
        ASSERT_EQ(IO_init(gsv), 0);
        ASSERT_EQ(IO_setinstalldir(gsv, installDir.c_str()), 0);
        MSG_setmask(gsv, 0x7FFF);
    }

    void TearDown() override
    {
        for (const std::string& p : registered)
            VDB_seamRegister(p.c_str(), nullptr);
        // The database is closed through the context, so this has to happen before the base
        // TearDown frees it.
        if (gsv->msg.database)
            VDB_close(gsv, gsv->msg.database);
        Msg::TearDown();
    }

    // Creates a real file at the path, so that it exists on disk, and registers the table that
    // answers for it. Returns the full path for use in expected texts.
    std::string place(const std::string& sub, const VdbSeamTable* table)
    {
        std::filesystem::create_directories(dir / sub);
        std::string path = dir / (sub + "/zub20.rsd");
        std::ofstream(path) << "seam";
        EXPECT_EQ(VDB_seamRegister(path.c_str(), table), 0);
        registered.push_back(path);
        return path;
    }
};


TEST_F(MsgDatabase, FoundTextsWithFacilityAndGroup)
{
    std::string path = place("common/english", &kTable);
    char facility[MSG_NAME_SIZE], group[MSG_NAME_SIZE], text[MSG_TEXT_SIZE];
    // 449 is 7 * 64 + 1: field M0, group 7, index 1. Record 8 names the group Driver and says its
    // texts start at 12, so the text is record 13.
    EXPECT_EQ(MSG_lookup(gsv, 449, facility, group, text), 0);
    EXPECT_STREQ(facility, "General");
    EXPECT_STREQ(group, "Driver");
    EXPECT_STREQ(text, "Second of seven: %$1d");
    ASSERT_EQ(posts(448), 1) << "the first lookup announces the database";
    const KeptPost* opened = nullptr;
    for (const KeptPost& p : keptPosts())
        if (p.number == 448)
            opened = &p;
    EXPECT_EQ(opened->cls, MSG_CLASS_ANNOUNCE);
    EXPECT_EQ(opened->text, "Opened " + path + " under " + installDir);
    EXPECT_EQ(opened->group, "Driver");

    keptPosts().clear();
    // -32767 is E0, group 0, index 1. Its texts start at record 3, so record 4 is used, which
    // takes its two arguments in reverse order.
    MSG_post(gsv, MSG_CLASS_ERROR, -32767, "system", 3);
    ASSERT_EQ(keptPosts().size(), 1u);
    EXPECT_EQ(keptPosts()[0].text, "bad id 3 in system");
    EXPECT_EQ(keptPosts()[0].group, "Kernel");
    EXPECT_EQ(std::string(MSG_text(gsv, 448)), "Opened %$1v under %$2s");
    char* dup = MSG_textDup(gsv, 449);
    EXPECT_STREQ(dup, "Second of seven: %$1d");
    // The duplicate is allocated on heap0 and belongs to the caller.
    HEAP_free(gsv, gsv->heap0, dup);
}


TEST_F(MsgDatabase, MissingTextsPostTheKey)
{
    place("common/english", &kTable);
    struct Case { int16_t number; const char* text; };
    // 450 leads to record 12 + 2 = 14, one past the last. For group 13 the group record itself
    // would be 14, so the search ends one step earlier.
    const Case cases[] = {
        { 450, "Message M0-0702 Missing" },     // beyond the field's records
        { 13 << 6, "Message M0-1300 Missing" }, // no record for the group
        { -30720, "Message E1-0000 Missing" },  // no field E1
    };
    for (const Case& c : cases) {
        int16_t st = 0;
        EXPECT_EQ(lookup(c.number, &st), c.text);
        EXPECT_EQ(st, -2);
    }
    keptPosts().clear();
    MSG_post(gsv, MSG_CLASS_ERROR, 450, "x");
    ASSERT_EQ(keptPosts().size(), 1u);
    EXPECT_EQ(keptPosts()[0].text, "Message M0-0702 Missing");

    // A lookup can post messages of its own, which need lookups too. While the depth is not zero,
    // the key text is given instead of reading the database.
    gsv->msg.lookupDepth = 1;   // inside another lookup
    EXPECT_EQ(lookup(449), "Message M0-0701 Missing");
    gsv->msg.lookupDepth = 0;
    EXPECT_EQ(lookup(449), "Second of seven: %$1d");
}


TEST_F(MsgDatabase, WithoutADatabaseEveryLookupTriesAgain)
{
    int16_t st = 0;
    EXPECT_EQ(lookup(449, &st), "");
    EXPECT_EQ(st, 2);
    MSG_post(gsv, MSG_CLASS_ERROR, 449, 5);
    // One report from the lookup and one from the post: a failed open is not remembered, so each
    // attempt searches again.
    EXPECT_EQ(posts(20), 2);
    ASSERT_FALSE(keptPosts().empty());
    EXPECT_EQ(keptPosts().back().text, "") << "posted with an empty text";
    EXPECT_EQ(keptPosts().front().text,
              "Couldn't find message database " + installDir + "common/english/zub20.rsd");
    EXPECT_EQ(gsv->msg.database, nullptr);
}


TEST_F(MsgDatabase, TheSecondCandidateAndTheLocaleChain)
{
    place("english", &kTable);
    // Nothing is at common/english, so the search goes on to english under the install directory.
    EXPECT_EQ(lookup(449), "Second of seven: %$1d");

    // The open database would be reused, so it is closed and cleared to make the next lookup
    // search again.
    VDB_close(gsv, gsv->msg.database);
    gsv->msg.database = nullptr;
    std::string langDir = dir.path + "/lang/";
    std::string oldDir  = dir.path + "/old";
    place("old", &kOldTable);
    // The derived locale's directory holds no database, so the search follows templ to the base
    // locale. It stops at the version 6 file there, although english still holds a matching one.
    Locale base{}, derived{};
    base.directory = oldDir.data();
    derived.foundDir = langDir.data();
    derived.templ = &base;
    gsv->locale = &derived;
    keptPosts().clear();
    int16_t st = 0;
    EXPECT_EQ(lookup(449, &st), "");
    EXPECT_EQ(st, 3) << "the locale's fall-back holds a version 6 database";
    ASSERT_EQ(posts(21), 1);
    EXPECT_EQ(keptPosts().back().cls, MSG_CLASS_WARNING);
    EXPECT_EQ(keptPosts().back().text,
              "Incorrect message database version (6) " + oldDir + "/zub20.rsd");
    EXPECT_NE(gsv->msg.database, nullptr) << "left open";
}


TEST_F(MsgDatabase, OpeningChecksTheVersion)
{
    std::string path = place("common/english", &kNoVersionTable);
    // The null name selects zub20. The table has no version record, so the open fails with 2,
    // posts 24 and leaves no database behind.
    EXPECT_EQ(MSG_openDatabase(gsv, nullptr, 7), 2);
    EXPECT_EQ(gsv->msg.database, nullptr);
    ASSERT_EQ(posts(24), 1);
    EXPECT_EQ(keptPosts().back().text, "Error initializing message database " + path);

    VDB_seamRegister(path.c_str(), &kTable);
    EXPECT_EQ(MSG_openDatabase(gsv, nullptr, 7), 0);
    // The table holds version 7, so asking for 8 gives 3.
    EXPECT_EQ(MSG_openDatabase(gsv, nullptr, 8), 3) << "an open database is reopened";
    EXPECT_EQ(MSG_openDatabase(gsv, "other", 7), 2);
    EXPECT_EQ(keptPosts().back().text,
              "Couldn't find message database " + installDir + "common/english/other.rsd");
    EXPECT_EQ(gsv->classMask, 0x7FFF) << "the mask comes back";
}


TEST_F(Msg, AContextFromElsewhereIsAnInternalError)
{
    // The wrong tag makes the lookup reject the context. The original sink is put back first,
    // because TEST_lastInternalError reads what that one recorded.
    gsv->tag = 2;
    MSG_sethandler(gsv, testSink, testArg);
    int16_t st = 0;
    EXPECT_EQ(lookup(449, &st), "");
    EXPECT_EQ(st, -2);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: GSV Instance Mismatch");
    // The tag is restored before TearDown passes the context to more library calls.
    gsv->tag = GSV_TAG;
    MSG_sethandler(gsv, keepingSink, 0);
}

}  // namespace


namespace {

TEST_F(MsgDatabase, AContendedLookupGivesTheMissingText)
{
    threadedContext();   // threading on in the process
    place("common/english", &kTable);
    gsv->multithreading = 1;
    // Initialised again with multithreading on, so that the message mutex is set up for the
    // threaded case.
    ASSERT_EQ(MSG_init(gsv, nullptr), 0);
    MSG_setmask(gsv, 0x7FFF);
    // Opens the database before there is any contention, so the failure below can come from the
    // held mutex alone.
    EXPECT_EQ(lookup(449), "Second of seven: %$1d");

    // 1 means the holder has the mutex, 2 tells it to let go.
    std::atomic<int> step{0};
    std::thread holder([&] {
        SEMA_mutexLock(gsv, &gsv->msg.mutex);
        step = 1;
        waitUntil([&] { return step.load() == 2; });
        SEMA_mutexUnlock(gsv, &gsv->msg.mutex);
    });
    ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }));
    int16_t st = 0;
    EXPECT_EQ(lookup(449, &st), "Message M0-0701 Missing") << "no wait for the holder";
    EXPECT_EQ(st, -2);
    // Set before the join, because the holder keeps the mutex until it sees 2.
    step = 2;
    holder.join();
    EXPECT_EQ(lookup(449), "Second of seven: %$1d");
    // Terminated while multithreading is still on, to match the initialisation. The MSG_init after
    // it gives TearDown a state to terminate.
    MSG_term(gsv, nullptr);
    gsv->multithreading = 0;
    MSG_init(gsv, nullptr);
}

}  // namespace
