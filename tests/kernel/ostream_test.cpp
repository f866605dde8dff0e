// Output streams: the standard streams on the console and on installed
// streams, file streams with per-line flush and prefix, console streams
// and their buffer, and whole lines of any length.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "kernel/ostream.h"
#include "support/capture_stream.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

// Exercises output streams end to end against a new context for each test, with the program name
// set because it appears in line prefixes. Writes go through the numbered standard streams or
// straight to a stream, and the result is read back from captured console output, a CaptureStream
// or a scratch file. Capture streams are locals of the test body and are installed by address, so
// they are gone before TearDown runs. TearDown therefore empties the stream slots before it frees
// the context. File contents are read only after the stream is closed.
class Ostream : public ::testing::Test {
protected:
    GSV*       gsv = nullptr;
    ScratchDir dir;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        ASSERT_EQ(IO_init(gsv), 0);
        std::strcpy(gsv->io->progName, "prog");
    }

    void TearDown() override
    {
        // The loop takes each slot by reference, so the assignment clears the context's own
        // pointer and not a copy.
        for (OSTREAM*& s : gsv->stdStream)
            s = nullptr;
        TEST_contextFree(gsv);
    }

    static std::string contents(const std::string& path)
    {
        // Binary mode keeps line ends as stored, so byte counts and texts compare exactly.
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};


TEST_F(Ostream, UninstalledStreamsAreTheConsole)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(IO_display(gsv, "one\n", 1), 0);
    EXPECT_EQ(IO_display(gsv, "two", 2), 0);
    EXPECT_EQ(IO_printf(gsv, 3, "%s=%d\n", "three", 3), 0);
    EXPECT_EQ(IO_puts(gsv, "four"), 0);
    // Number 4 is outside the range. The text still reaches stderr, while the complaint goes only
    // to the context's messages, since neither captured text contains it.
    display_string(gsv, "five", 4);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "one\nfour\n");
    EXPECT_EQ(err, "twothree=3\nfive") << "an invalid number writes as stream 2 does";
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: invalid arg to display_string");
}


TEST_F(Ostream, InstalledStreamsTakeWholeLines)
{
    CaptureStream s;
    s.head.flags = OSTREAM_FLUSH_LINES;
    EXPECT_EQ(IO_setstream(gsv, 2, &s.head), 0);
    EXPECT_EQ(IO_setstream(gsv, 0, &s.head), 0);
    // Numbers 0 and 4 also answer 0, so the return value does not tell whether a stream was
    // installed.
    EXPECT_EQ(IO_setstream(gsv, 4, &s.head), 0);
    EXPECT_EQ(gsv->stdStream[0], nullptr) << "other numbers are ignored";

    IO_display(gsv, "part ", 2);
    IO_display(gsv, "line\n", 2);
    EXPECT_EQ(s.text, "part line\n");
    EXPECT_EQ(s.flushes, 1) << "one flush, at the line end";

    std::string longLine(300, 'x');
    longLine += "\n";
    s.text.clear();
    IO_display(gsv, longLine.c_str(), 2);
    EXPECT_EQ(s.text, longLine) << "a line longer than 256 bytes is not cut";
}


TEST_F(Ostream, PrintfWritesALineOnlyWithItsLineEnd)
{
    CaptureStream s;
    s.head.flags = OSTREAM_FLUSH_LINES;
    EXPECT_EQ(OSTREAM_printf(gsv, &s.head, "%d apples", 3), 0);
    EXPECT_EQ(s.text, "3 apples");
    EXPECT_EQ(s.flushes, 0);
    EXPECT_EQ(OSTREAM_printf(gsv, &s.head, "%d pears\n", 4), 0);
    EXPECT_EQ(s.text, "3 apples4 pears\n");
    EXPECT_EQ(s.flushes, 1);
    // Empty text adds nothing, whereas a null text given to puts still ends the line. Together the
    // two calls add exactly one newline.
    EXPECT_EQ(OSTREAM_putText(gsv, &s.head, ""), 0);
    EXPECT_EQ(OSTREAM_puts(gsv, &s.head, nullptr), 0);
    EXPECT_EQ(s.text, "3 apples4 pears\n\n");
}


TEST_F(Ostream, AFileStreamPrefixesEveryLine)
{
    std::string path = dir / "log.txt";
    OSTREAM* os = nullptr;
    ASSERT_EQ(OSTREAM_openFile(gsv, &os, path.c_str(), OSTREAM_PREFIX_LINES), 0);
    EXPECT_EQ(os->kind, OSTREAM_KIND_FILE);
    // The pending flag is set from the start, so the first write gets a prefix. The second write
    // continues the same line and gets none.
    EXPECT_EQ(os->flags, OSTREAM_PREFIX_LINES | OSTREAM_PREFIX_PENDING);
    EXPECT_EQ(OSTREAM_write(gsv, os, "one ", 4), 0);
    EXPECT_EQ(OSTREAM_write(gsv, os, "piece", 5), 0);
    // An empty puts supplies just the line end that completes "one piece" and makes the next write
    // start with a prefix.
    EXPECT_EQ(OSTREAM_puts(gsv, os, ""), 0);
    EXPECT_EQ(OSTREAM_putText(gsv, os, "two\n"), 0);
    // The size includes the prefixes: "prog (): " is 9 bytes and occurs twice, "one piece" with
    // its newline is 10 and "two" with its newline is 4, which makes 32.
    EXPECT_EQ(OSTREAM_fileSize(gsv, os), (int32_t)(2 * 9 + 10 + 4));
    EXPECT_EQ(OSTREAM_close(gsv, os), 0);
    EXPECT_EQ(contents(path), "prog (): one piece\nprog (): two\n");
}


TEST_F(Ostream, AppendingCountsFromTheFileSize)
{
    std::string path = dir / "data.txt";
    // The temporary stream closes at the end of this statement, so the 100 bytes are in the file
    // before it is opened for appending.
    std::ofstream(path) << std::string(100, 'a');
    OSTREAM* os = nullptr;
    ASSERT_EQ(OSTREAM_openFile(gsv, &os, path.c_str(), OSTREAM_APPEND | OSTREAM_FLUSH_LINES), 0);
    EXPECT_EQ(OSTREAM_fileSize(gsv, os), 100);
    EXPECT_EQ(OSTREAM_write(gsv, os, "0123456789", 10), 0);
    EXPECT_EQ(OSTREAM_fileSize(gsv, os), 110);
    EXPECT_EQ(OSTREAM_close(gsv, os), 0);
    EXPECT_EQ(contents(path), std::string(100, 'a') + "0123456789");

    ASSERT_EQ(OSTREAM_openFile(gsv, &os, path.c_str(), 0), 0);
    EXPECT_EQ(OSTREAM_fileSize(gsv, os), 0) << "without append the file is made anew";
    EXPECT_EQ(OSTREAM_close(gsv, os), 0);
    EXPECT_EQ(contents(path), "");
}


TEST_F(Ostream, AFileThatCannotBeOpenedPostsItsName)
{
    std::string path = dir / "missing/log.txt";
    // The pointer starts as a non-null dummy, so the null check below proves that a failed open
    // resets it.
    OSTREAM* os = reinterpret_cast<OSTREAM*>(1);
    EXPECT_EQ(OSTREAM_openFile(gsv, &os, path.c_str(), 0), -2);
    EXPECT_EQ(os, nullptr);
    EXPECT_EQ(TEST_posted(gsv, -32574, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(OSTREAM_fileSize(gsv, nullptr), 0);
}


TEST_F(Ostream, AConsoleStreamGathersUntilItsBufferIsFull)
{
    OSTREAM* os = nullptr;
    // A null path selects the console. Line flushing is switched on although the caller passed no
    // flags.
    ASSERT_EQ(OSTREAM_openFile(gsv, &os, nullptr, 0), 0);
    EXPECT_EQ(os->kind, OSTREAM_KIND_CONSOLE);
    EXPECT_EQ(os->flags, OSTREAM_FLUSH_LINES);
    EXPECT_EQ(OSTREAM_fileSize(gsv, os), 0);
    EXPECT_EQ(IO_setstream(gsv, 1, os), -2) << "it writes through stream 1";
    EXPECT_EQ(gsv->stdStream[0], nullptr);

    CaptureStream out;
    ASSERT_EQ(IO_setstream(gsv, 1, &out.head), 0);
    // 200 and 56 bytes fill the 256-byte buffer exactly. The next single byte pushes those 256 out
    // and stays behind until the flush.
    std::string a(200, 'a'), b(56, 'b'), c(1, 'c');
    OSTREAM_write(gsv, os, a.data(), (int32_t)a.size());
    OSTREAM_write(gsv, os, b.data(), (int32_t)b.size());
    EXPECT_EQ(out.text, "") << "256 bytes still fit";
    OSTREAM_write(gsv, os, c.data(), 1);
    EXPECT_EQ(out.text, a + b);
    EXPECT_EQ(OSTREAM_flush(gsv, os), 0);
    EXPECT_EQ(out.text, a + b + c);
    EXPECT_EQ(OSTREAM_flush(gsv, os), 0);
    EXPECT_EQ(out.text, a + b + c) << "an empty buffer writes nothing";

    // A write longer than the buffer goes on whole, after what was pending.
    std::string big(600, 'z');
    out.text.clear();
    OSTREAM_write(gsv, os, "pending", 7);
    EXPECT_EQ(OSTREAM_write(gsv, os, big.data(), (int32_t)big.size()), 0);
    EXPECT_EQ(out.text, "pending" + big);

    out.text.clear();
    EXPECT_EQ(OSTREAM_puts(gsv, os, "line"), 0);
    EXPECT_EQ(out.text, "line\n") << "flushed at the line end";
    EXPECT_EQ(OSTREAM_close(gsv, os), 0);
}


TEST_F(Ostream, StdcloseClosesEachStreamOnce)
{
    CaptureStream s, t;
    IO_setstream(gsv, 1, &s.head);
    IO_setstream(gsv, 2, &t.head);
    // The same stream sits under numbers 1 and 3, yet it must be flushed and closed a single time.
    IO_setstream(gsv, 3, &s.head);
    // Set beforehand to show that closing the standard streams also clears the trace flags.
    gsv->traceFlags = GSV_TRACE_HEAP;
    IO_stdclose(gsv, nullptr);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.flushes, 1);
    EXPECT_EQ(t.closes, 1);
    EXPECT_EQ(gsv->traceFlags, 0);
    for (OSTREAM* os : gsv->stdStream)
        EXPECT_EQ(os, nullptr);
}


TEST_F(Ostream, TheStandardSinkWritesThroughTheStreams)
{
    std::string path = dir / "messages.txt";
    OSTREAM* os = nullptr;
    ASSERT_EQ(OSTREAM_openFile(gsv, &os, path.c_str(), OSTREAM_FLUSH_LINES), 0);
    IO_setstream(gsv, 1, os);
    // The test context's own sink is kept here and put back once the standard sink has written its
    // lines.
    MsgHandler testSink = gsv->msg.sink;
    uintptr_t  testArg  = gsv->msg.sinkArg;
    MSG_init(gsv, nullptr);
    MSG_sethandler(gsv, MsgHandlerStdio, 1);
    MSG_post(gsv, MSG_CLASS_INFO, 12, "prog");
    // This error is not printed when posted. It comes out last, under the stack heading, after the
    // fatal message posted later.
    MSG_post(gsv, MSG_CLASS_ERROR, 23);
    MSG_post(gsv, MSG_CLASS_FATAL, 11);
    MSG_errdisplay(gsv);
    MSG_sethandler(gsv, testSink, testArg);
    // Closes the file stream installed as stream 1, so its text is complete before the file is
    // read.
    IO_stdclose(gsv, nullptr);
    EXPECT_EQ(contents(path), "prog done\n"
                              "Fatal Error  (): Fatal error - exiting\n"
                              "MsgHandlerStdio(): Fatal error\n"
                              "Error stack display:\n"
                              "Error  (): Error parsing command arguments\n");
    MSG_term(gsv, nullptr);
}

}  // namespace
