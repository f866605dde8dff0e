// Sinks, the text-file reader and the character reader.
#include "stream_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "files/futil.h"
#include "files/io.h"
#include "streams/tchar.h"
#include "streams/tsink.h"
#include "streams/tsrc.h"
#include "streams/txtfile.h"
#include "support/uio_fault.h"


// Adds the I/O layer to the stream fixture and points its temporary directory at the scratch
// directory, so files made by the sinks land where the tests can look for them.
class SinkTest : public StreamTest {
protected:
    void SetUp() override
    {
        // The base fixture makes the context, which IO_init and IO_settmpdir need.
        StreamTest::SetUp();
        ASSERT_EQ(IO_init(gsv), 0);
        ASSERT_EQ(IO_settmpdir(gsv, dir.path.c_str()), 0);
    }
    void TearDown() override
    {
        // I/O is shut down first because the base TearDown frees the context it is handed.
        IO_term(gsv, nullptr);
        StreamTest::TearDown();
    }

    Tstr* bufOf(const std::string& text)
    {
        Tstr* s = nullptr;
        // The copy is needed: callers pass literals, and the std::string made from one is gone
        // once the call returns, while the stream is still to be read.
        EXPECT_EQ(TSU_bufNew(gsv, &s, text.data(), (uint32_t)text.size(), TSU_BUF_COPY), 0);
        return s;
    }
};


TEST_F(SinkTest, ToFileWritesEveryTokensText)
{
    // At 40004 bytes the text leaves the "Buf" source in three chunks, 16384 + 16384 + 7236, so
    // the total has to be a sum over tokens.
    std::string doc(40000, 'w');
    doc += "tail";
    std::string path = dir / "out.txt";
    Tstr* s = bufOf(doc);
    int32_t total = -1;
    EXPECT_EQ(TSNK_toFile(gsv, gsv, path.c_str(), s, &total), 0);
    EXPECT_EQ(total, (int32_t)doc.size());
    EXPECT_EQ(readFile(path), doc);
    TstrClose(s);

    // The old content is longer than the new, so a file that was not cut to length would still
    // show its tail.
    writeFile("old.txt", "a much longer old content");
    s = bufOf("new");
    EXPECT_EQ(TSNK_toFile(gsv, nullptr, (dir / "old.txt").c_str(), s, nullptr), 0);
    EXPECT_EQ(readFile(dir / "old.txt"), "new");
    TstrClose(s);

    s = bufOf("x");
    // The total still holds 40004 from the first copy, so the 0 shows that a failed open resets
    // it.
    EXPECT_EQ(TSNK_toFile(gsv, gsv, (dir / "no/such/dir.txt").c_str(), s, &total), -2);
    EXPECT_EQ(total, 0);
    TstrClose(s);
}


TEST_F(SinkTest, ToChannelReportsAFailedRead)
{
    Tstr* s = nullptr;
    ASSERT_EQ(TstrCreate(gsv, &s, 1, 0, "Failing"), 0);   // Fill answers -2
    std::string path = dir / "fail.txt";
    EXPECT_EQ(TSNK_toFile(gsv, gsv, path.c_str(), s, nullptr), -2);
    TstrClose(s);
}


// A file that fails to read part-way is a failed copy, never a short one
// reported as done; in lines the failure is the reader's status too.
TEST_F(SinkTest, FileSourceThatFailsToReadIsAFailedCopy)
{
    std::string from = writeFile("from.txt", "one\ntwo\nthree\n");
    for (int16_t mode : {TSU_FILE_BLOCKS, TSU_FILE_LINES}) {
        Tstr* s = nullptr;
        ASSERT_EQ(TSU_fileNew(gsv, &s, from.c_str(), mode, 0, -1), 0);
        ASSERT_EQ(TSU_fileBlockSize(s, 4), 0);
        UioFaultPlan plan;
        // With blocks of 4 the first read brings "one\n" and the second fails, so there is output
        // before the failure.
        plan.failReadAt = 2;
        UioFaultScope faults(plan);
        int32_t total = 0;
        EXPECT_EQ(TSNK_toFile(gsv, gsv, (dir / "to.txt").c_str(), s, &total), -2) << mode;
        EXPECT_EQ(total, mode == TSU_FILE_BLOCKS ? 4 : 3) << mode;  // "one\n", or "one"
        TstrClose(s);
    }
}


TEST_F(SinkTest, ToTempMakesAPrivateNewFile)
{
    Tstr* s = bufOf("temporary");
    // A NULL name asks for one to be allocated; it comes from the main heap and the caller frees
    // it there.
    char* name = nullptr;
    int32_t total = 0;
    ASSERT_EQ(TSNK_toTemp(gsv, &name, s, &total), 0);
    ASSERT_NE(name, nullptr);
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(std::string(name).rfind(dir.path, 0), 0u) << name;
    EXPECT_EQ(readFile(name), "temporary");
    EXPECT_EQ(total, 9);
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    HEAP_free(gsv, gsv->heap0, name);
    TstrClose(s);

    // Given a buffer instead, the sink writes the name there and leaves the pointer as it was.
    char buffer[TSNK_NAME_SIZE];
    char* into = buffer;
    s = bufOf("again");
    ASSERT_EQ(TSNK_toTemp(gsv, &into, s, nullptr), 0);
    EXPECT_EQ(into, buffer);
    EXPECT_EQ(readFile(buffer), "again");
    TstrClose(s);
}


TEST_F(SinkTest, ToTempDeletesTheFileOnFailure)
{
    Tstr* s = nullptr;
    ASSERT_EQ(TstrCreate(gsv, &s, 1, 0, "Failing"), 0);
    char buffer[TSNK_NAME_SIZE];
    char* into = buffer;
    EXPECT_EQ(TSNK_toTemp(gsv, &into, s, nullptr), -2);
    // The pointer is cleared on failure, so the check for a leftover file goes through the buffer.
    EXPECT_EQ(into, nullptr);
    EXPECT_NE(access(buffer, F_OK), 0);
    TstrClose(s);
}


TEST_F(SinkTest, TextFileReaderHandsOutLines)
{
    std::string path = writeFile("text.txt", "first\r\nsecond\n\nfourth");
    TxtFile* r = nullptr;
    ASSERT_EQ(TXTFILE_open(gsv, &r, path.c_str()), 0);
    const char* text = nullptr;
    int32_t length = -1;
    std::vector<std::string> lines;
    while (TXTFILE_getline(r, &text, &length) == 0) {
        EXPECT_EQ((int32_t)strlen(text), length);
        lines.push_back(text);
    }
    // At the end the text is NULL, and asking again gives the same -1; the length pointer may be
    // NULL.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "fourth"}));
    EXPECT_EQ(TXTFILE_getline(r, &text, nullptr), -1);
    TXTFILE_close(r);

    // Offset 7 is just behind "first\r\n". "second\n" takes 7 more bytes, so the position is 14,
    // counted from the start of the file.
    ASSERT_EQ(TXTFILE_openAt(gsv, &r, path.c_str(), 7), 0);
    ASSERT_EQ(TXTFILE_getline(r, &text, &length), 0);
    EXPECT_STREQ(text, "second");
    EXPECT_EQ(TXTFILE_pos(r, 0), 14);
    TXTFILE_close(r);

    // A junk pointer shows that a failed open writes NULL.
    r = reinterpret_cast<TxtFile*>(1);
    EXPECT_EQ(TXTFILE_open(gsv, &r, (dir / "missing").c_str()), -2);
    EXPECT_EQ(r, nullptr);
}


TEST_F(SinkTest, CharReaderGivesLinesWithLineFeedsAndChunksAsTheyAre)
{
    std::string path = writeFile("chars.txt", "ab\r\nc");
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_LINES, 0, -1), 0);
    TstrCharReader r;
    TstrCharInit(&r, s);
    std::string got;
    int16_t c;
    // Characters come back as 0 to 255, so a negative value can only be a status.
    while ((c = TstrCharGet(gsv, &r)) >= 0)
        got += (char)c;
    EXPECT_EQ(c, -1);
    // The last line gets a line feed although the file ends without one.
    EXPECT_EQ(got, "ab\nc\n");
    TstrCharFree(&r);
    TstrClose(s);

    // Byte 0xFF has to arrive as 255; sign-extended it would be -1 and end the loop at once. The
    // length also crosses a chunk boundary.
    std::string doc(20000, '\xFF');
    doc[19999] = 'e';
    s = bufOf(doc);
    TstrCharInit(&r, s);
    got.clear();
    while ((c = TstrCharGet(gsv, &r)) >= 0)
        got += (char)c;
    EXPECT_EQ(got, doc);
    TstrCharFree(&r);
    TstrClose(s);
}


TEST_F(SinkTest, CharReaderStopsAtTheFirstTokenThatIsNotText)
{
    CountingStream* owner = newCounting(gsv, false);
    static char line[] = "x\0y";
    TstrToken toks[4]{};
    for (TstrToken& t : toks)
        t.owner = &owner->base;
    toks[0].type = TSTR_TOK_CHUNK;                       // empty: passed over
    toks[1].type = TSTR_TOK_LINE;
    toks[1].text = line;
    toks[1].length = 3;
    toks[2].type = TSTR_TOK_FIELD;
    toks[3].type = TSTR_TOK_CHUNK;
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_arrayNew(gsv, &s), 0);
    ASSERT_EQ(TSU_arrayPut(s, toks, 4, 0), 0);

    TstrCharReader r;
    TstrCharInit(&r, s);
    EXPECT_EQ(TstrCharGet(gsv, &r), 'x');
    EXPECT_EQ(TstrCharGet(gsv, &r), '\n');               // the NUL ends the line
    // The FIELD token is not passed over: each further call gives the same answer.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(TstrCharGet(gsv, &r), TSTR_CHAR_OTHER);
    // The empty chunk and the line are back; the reader holds the FIELD token until TstrCharFree.
    EXPECT_EQ(owner->released, 2);
    TstrCharFree(&r);
    EXPECT_EQ(owner->released, 3);
    EXPECT_EQ(r.stream, nullptr);
    TstrClose(s);                                        // the last token goes back too
    EXPECT_EQ(owner->released, 4);
    // The owner is closed last, since the tokens are released through it.
    TstrClose(&owner->base);
}
