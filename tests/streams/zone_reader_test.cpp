// The zone reader: characters, lines, pushbacks and tokens between text.
#include <gtest/gtest.h>

#include <string>

#include "streams/zone.h"
#include "support/cs_fixture.h"
#include "tests/streams/zone_fixture.h"
#include "tests/streams/zone_harness.h"

namespace {

using zoneharness::Bench;
using zoneharness::Piece;

// Feeds documents, cut into pieces, through the bench's upstream source and checks what the zone
// reader hands back, by character or by line. A test sets the pieces, opens the bench, then reads
// through readAll or readLines, or calls the reader itself when it needs to look between two
// reads. Both helpers stop at status -1 and bound their loops, so a reader that never reports the
// end fails a comparison instead of hanging the run. After each test the source's count of live
// tokens has to be back at zero.
class ZoneReaderTest : public ZoneTest {
protected:
    void TearDown() override
    {
        // Tests that loop over block sizes close the bench themselves, so there may be no source
        // left to ask. When there is one, the count is read after the drain and before the close.
        if (bench.source) {
            bench.drain();
            EXPECT_EQ(bench.source->live, 0) << "upstream tokens not released";
        }
        bench.close();
        ZoneTest::TearDown();
    }

    // Every character up to the end; tokens as "<type>".
    std::string readAll()
    {
        std::string s;
        for (int guard = 0; guard < 100000; guard++) {
            // Reset on every round, because a non-null t is what tells a token from a character
            // after a status of 0.
            uint32_t code = 0;
            TstrToken* t = nullptr;
            int16_t st = ZONE_getc(gsv, &bench.reader, &code, &t);
            if (st == -1)
                return s;
            EXPECT_EQ(st, 0);
            if (st != 0)
                return s + "!";
            if (t) {
                s += "<" + std::to_string(t->type) + ">";
                TstrTokenRelease(t);
            } else {
                s += (char)code;
            }
        }
        return s + "...";
    }

    std::vector<std::string> readLines()
    {
        std::vector<std::string> lines;
        ZoneText* line = nullptr;
        for (int guard = 0; guard < 10000; guard++) {
            // One buffer serves all the calls: the first read creates it, and it is emptied before
            // each later one so that its text is just the line last read.
            if (line)
                ZTXT_clear(line);
            int16_t st = ZONE_readLine(gsv, &bench.reader, &line);
            if (st != 1) {
                EXPECT_EQ(st, -1);
                break;
            }
            lines.push_back(line->text);
        }
        ZTXT_free(gsv, line);
        return lines;
    }

    Bench bench;
};


TEST_F(ZoneReaderTest, LineEndsReadAsOneLineFeedAtEveryBlockSize)
{
    // CR LF, a lone CR and a lone LF each count as one line end, so "\n\r\n" gives two. At block
    // size 3 the first block is "ab\r" and its LF arrives only with the next one.
    const std::string doc = "ab\r\ncd\ref\n\r\ng\r";
    for (size_t block = 1; block <= doc.size(); block++) {
        SCOPED_TRACE(block);
        bench.setDocument(doc, block);
        ASSERT_EQ(bench.open(gsv), 0);
        EXPECT_EQ(readAll(), "ab\ncd\nef\n\ng\n");
        bench.close();
    }
}


TEST_F(ZoneReaderTest, ACrLfSplitAtTheMarginStillReadsAsOneLineFeed)
{
    // the CR is the last byte of a long first block
    std::string first(6150, 'x');
    first += '\r';
    bench.pieces = {{first}, {"\nz"}};
    ASSERT_EQ(bench.open(gsv), 0);
    EXPECT_EQ(readAll(), std::string(6150, 'x') + "\nz");
}


// Dropping what was read, or a buffer that moves, keeps the shift state
// the text is read in.
TEST_F(ZoneReaderTest, ShiftedTextAcrossTheMarginKeepsItsState)
{
    CharSet shifting;
    FIX_statefulSet(gsv, &shifting);
    // The set lives in this test's frame, so the locale has to point at cs again before the test
    // returns and TearDown runs.
    loc.charSet = &shifting;
    std::string run;
    for (int i = 0; i < 40; i++)
        run += "\x81\x41";
    // The leads put the start of the 80-byte run at offsets 6101, 6131 and 6138, so pairs begin on
    // odd offsets twice and on even ones once. Pieces of 97 bytes split some pairs as well.
    for (size_t lead : {6100u, 6130u, 6137u}) {
        SCOPED_TRACE(lead);
        bench.setDocument(std::string(lead, 'x') + "\x0E" + run + "\x0F" + "y", 97);
        ASSERT_EQ(bench.open(gsv), 0);
        // a double-byte code reads here as its low byte
        EXPECT_EQ(readAll().substr(lead), std::string(40, 'A') + "y");
        bench.close();
    }
    loc.charSet = &cs;
}


TEST_F(ZoneReaderTest, TokensComeAfterTheTextBeforeThem)
{
    // A token piece carries no text. The numbers in the expected string are the token types as
    // readAll prints them.
    bench.pieces = {{"ab"}, {"", TSTR_TOK_MARKUP}, {"cd"}, {"", TSTR_TOK_FIELD}};
    ASSERT_EQ(bench.open(gsv), 0);
    EXPECT_EQ(readAll(), "ab<309>cd<340>");
}


TEST_F(ZoneReaderTest, NulBytesAreDroppedAndTheTextAfterThemRead)
{
    // The lengths are given because a plain literal would end at its first NUL. The second piece
    // also starts with NULs, so dropping them has to work at the head of a block.
    bench.pieces = {{std::string("a\0b", 3)}, {std::string("\0\0c", 3)}};
    ASSERT_EQ(bench.open(gsv), 0);
    EXPECT_EQ(readAll(), "abc");
}


TEST_F(ZoneReaderTest, PushbacksComeFirst)
{
    bench.setDocument("xyz");
    ASSERT_EQ(bench.open(gsv), 0);
    ZoneText* line = ZTXT_setText(gsv, ZTXT_new(gsv, 0), "L\n");
    ASSERT_EQ(ZONE_pushLine(gsv, &bench.reader, line), 0);
    ZTXT_clear(line);  // the reader keeps its own copy
    // Pushed after the line and still read before it: characters pushed back come first, then the
    // line, then the document.
    ZONE_ungetc(gsv, &bench.reader, 'p');
    ZONE_ungetc(gsv, &bench.reader, 0);  // ignored
    EXPECT_EQ(readAll(), "pL\nxyz");
    ZTXT_free(gsv, line);
}


TEST_F(ZoneReaderTest, LinesAtEveryBlockSize)
{
    const std::string doc = "From: x\r\nSubject: a\n  b\r\rlast";
    for (size_t block = 1; block <= doc.size(); block++) {
        SCOPED_TRACE(block);
        bench.setDocument(doc, block);
        ASSERT_EQ(bench.open(gsv), 0);
        // In "b\r\rlast" the first CR ends the line and the second makes an empty one. A last line
        // without an end is given one here, which reading by character does not do.
        std::vector<std::string> want = {"From: x\n", "Subject: a\n", "  b\n", "\n", "last\n"};
        EXPECT_EQ(readLines(), want);
        bench.close();
    }
}


TEST_F(ZoneReaderTest, APushedBackLineComesBackAndTokensPassAheadOfLines)
{
    bench.pieces = {{"a\n"}, {"", TSTR_TOK_MARKUP}, {"b\n"}};
    ASSERT_EQ(bench.open(gsv), 0);
    ZoneText* line = nullptr;
    ASSERT_EQ(ZONE_readLine(gsv, &bench.reader, &line), 1);
    EXPECT_STREQ(line->text, "a\n");
    ASSERT_EQ(ZONE_pushLine(gsv, &bench.reader, line), 0);
    ZTXT_clear(line);
    ASSERT_EQ(ZONE_readLine(gsv, &bench.reader, &line), 1);
    EXPECT_STREQ(line->text, "a\n");
    ZTXT_clear(line);
    ASSERT_EQ(ZONE_readLine(gsv, &bench.reader, &line), 1);
    EXPECT_STREQ(line->text, "b\n");
    // the MARKUP token goes on at the next call: the caller reads a line ahead
    EXPECT_EQ(TstrQueuePeek(bench.owner->queue, nullptr), 0);
    ZTXT_clear(line);
    // The call that finds the end still passes the held token on, so the queue goes from 0 to 1
    // although no line comes back.
    EXPECT_EQ(ZONE_readLine(gsv, &bench.reader, &line), -1);
    EXPECT_EQ(TstrQueuePeek(bench.owner->queue, nullptr), 1);
    ZTXT_free(gsv, line);
}


TEST_F(ZoneReaderTest, UpstreamFailuresAreReturned)
{
    bench.setDocument("abc");
    ASSERT_EQ(bench.open(gsv), 0);
    // Replaced only after the open, so that the reader starts normally and the failure comes from
    // a later read. Its status has to reach the caller unchanged.
    bench.source->base.Read = [](Tstr*, TstrToken** out) -> int16_t {
        *out = nullptr;
        return -5;
    };
    uint32_t code = 0;
    TstrToken* t = nullptr;
    EXPECT_EQ(ZONE_getc(gsv, &bench.reader, &code, &t), -5);
    ZoneText* line = nullptr;
    EXPECT_EQ(ZONE_readLine(gsv, &bench.reader, &line), -5);
    EXPECT_EQ(line, nullptr);
}


TEST_F(ZoneReaderTest, ServicedAgainItReadsTheNextDocument)
{
    bench.setDocument("one");
    ASSERT_EQ(bench.open(gsv), 0);
    EXPECT_EQ(readAll(), "one");
    bench.pieces = {{"two"}};
    // The source is rewound and the reader started again without a close, so the end met in the
    // first document must not stick.
    bench.source->next = 0;
    ASSERT_EQ(ZONE_readerStart(gsv, bench.owner, &bench.reader, nullptr), 0);
    EXPECT_EQ(readAll(), "two");
}

}  // namespace
