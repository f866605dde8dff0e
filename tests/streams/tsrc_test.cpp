// The "Buf", "File" and "Array" sources.
#include "stream_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "files/io.h"
#include "streams/tsrc.h"

namespace {

// What a line reader must give: lines end at LF, CR LF or a lone CR.
std::vector<std::string> referenceLines(const std::string& doc)
{
    // Works on the whole text at once, with no blocks, so it can serve as the measure for the
    // reader that sees the text in pieces.
    std::vector<std::string> lines;
    std::string cur;
    bool any = false;
    for (size_t i = 0; i < doc.size(); i++) {
        char c = doc[i];
        if (c == '\n' || c == '\r') {
            // CR LF is one line end, so its LF is skipped. In "a\r\r\nb" the first CR stands alone
            // and ends "a", and the pair then ends an empty line.
            if (c == '\r' && i + 1 < doc.size() && doc[i + 1] == '\n')
                i++;
            lines.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    // Text behind the last line end is a line too, but a document that ends in a line end gets no
    // empty line after it: "a\n" is just "a".
    if (any)
        lines.push_back(cur);
    return lines;
}

}  // namespace


// --- "Buf" ----------------------------------------------------------------

TEST_F(StreamTest, BufOverAnEmptyTextEndsAtOnce)
{
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_bufNew(gsv, &s, "", TSU_WHOLE, 0), 0);
    TstrToken* t = nullptr;
    EXPECT_EQ(TstrRead(s, &t), -1);
    EXPECT_EQ(t, nullptr);
    // This source has no file position to report, and says so with -1.
    EXPECT_EQ(TSU_filePos(s, 0), -1);
    TstrClose(s);
}


TEST_F(StreamTest, BufWithALengthHandsOutChunksOf16K)
{
    // 40000 bytes are two full chunks of 16384 and a rest of 7232.
    std::string data(40000, 'q');
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_bufNew(gsv, &s, data.data(), (uint32_t)data.size(), 0), 0);
    std::vector<int32_t> sizes;
    TstrToken* t;
    while (TstrRead(s, &t) == 0) {
        EXPECT_EQ(t->type, TSTR_TOK_CHUNK);
        // The first two words of a chunk token repeat its length and its text pointer, and have to
        // agree with them.
        EXPECT_EQ((int32_t)t->word[0], t->length);
        EXPECT_EQ((char*)t->word[1], t->text);
        sizes.push_back(t->length);
        TstrTokenRelease(t);
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{16384, 16384, 7232}));
    TstrClose(s);

    // TSU_WHOLE in place of a length takes the text up to its NUL, and no 16K limit applies to it.
    ASSERT_EQ(TSU_bufNew(gsv, &s, data.c_str(), TSU_WHOLE, 0), 0);
    ASSERT_EQ(TstrRead(s, &t), 0);
    EXPECT_EQ(t->length, 40000);               // a text goes out whole
    TstrTokenRelease(t);
    TstrClose(s);
}


// A consumer that holds several chunks at once (the module reads five
// tokens a call) gets a token of its own for each.
TEST_F(StreamTest, BufChunksHeldTogetherAreDistinctTokens)
{
    // Each chunk has a letter of its own, so a token whose text was replaced by a later read would
    // show the wrong one.
    std::string data = std::string(16384, 'a') + std::string(16384, 'b') + "cc";
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_bufNew(gsv, &s, data.data(), (uint32_t)data.size(), TSU_BUF_COPY), 0);
    TstrToken* held[3];
    // Nothing is released between these reads, so the stream cannot hand the same token record out
    // twice.
    for (TstrToken*& t : held)
        ASSERT_EQ(TstrRead(s, &t), 0);
    EXPECT_NE(held[0], held[1]);
    EXPECT_NE(held[1], held[2]);
    EXPECT_EQ(std::string(held[0]->text, 3), "aaa");
    EXPECT_EQ(std::string(held[1]->text, 3), "bbb");
    EXPECT_EQ(std::string(held[2]->text, 2), "cc");
    for (TstrToken* t : held)
        EXPECT_EQ(t->owner, s);
    // The tokens go back in another order than they came. Whatever the order, the embedded token
    // must be free again at the end.
    TstrTokenRelease(held[1]);
    TstrTokenRelease(held[0]);
    TstrTokenRelease(held[2]);
    EXPECT_EQ(s->embeddedFree, 1);
    TstrClose(s);
}


TEST_F(StreamTest, BufOptions)
{
    char plain[] = "Hello, world";
    char scrambled[sizeof plain];
    // The loop masks the closing NUL as well, but n leaves it out, so the stream sees the 12
    // characters only. XOR with the same mask restores the text.
    for (size_t i = 0; i < sizeof plain; i++)
        scrambled[i] = (char)(plain[i] ^ TSU_BUF_MASK);
    const uint32_t n = (uint32_t)strlen(plain);

    Tstr* s = nullptr;
    ASSERT_EQ(TSU_bufNew(gsv, &s, scrambled, n, TSU_BUF_SCRAMBLED), 0);
    std::vector<std::string> texts;
    EXPECT_EQ(drain(s, &texts), -1);
    EXPECT_EQ(joined(texts), "Hello, world");
    EXPECT_EQ((uint8_t)scrambled[0], (uint8_t)('H' ^ TSU_BUF_MASK));  // the caller's block untouched
    TstrClose(s);

    char data[] = "copied";
    ASSERT_EQ(TSU_bufNew(gsv, &s, data, TSU_WHOLE, TSU_BUF_COPY), 0);
    // The caller's block changes after the stream is made but before it is read; only a copy taken
    // at creation still says "copied".
    data[0] = 'X';
    texts.clear();
    drain(s, &texts);
    EXPECT_EQ(joined(texts), "copied");
    TstrClose(s);

    // The stream frees a main-heap block it was given to own.
    char* block = HEAP_strdup(gsv, gsv->heap0, "owned text", HEAP_COLOUR_ANY);
    // From here the block is the stream's, so the test must not free it; closing the stream does.
    ASSERT_EQ(TSU_bufNew(gsv, &s, block, TSU_WHOLE, TSU_BUF_OWN), 0);
    texts.clear();
    drain(s, &texts);
    EXPECT_EQ(joined(texts), "owned text");
    TstrClose(s);
}


TEST_F(StreamTest, BufCopyOutOfMemoryKeepsNothing)
{
    std::string big(20000, 'z');
    // The junk pointer shows that a failed creation writes NULL and leaves the caller no half-made
    // stream.
    Tstr* s = reinterpret_cast<Tstr*>(1);
    // One past the current count is the next allocation. The fault stays armed until TearDown
    // clears it.
    FAULT_failAt(FAULT_count() + 1, true);
    EXPECT_EQ(TSU_bufNew(gsv, &s, big.data(), (uint32_t)big.size(), TSU_BUF_COPY), -2);
    EXPECT_EQ(s, nullptr);
}


// --- "File" ---------------------------------------------------------------

TEST_F(StreamTest, FileThatCannotBeOpenedPostsItsName)
{
    Tstr* s = reinterpret_cast<Tstr*>(1);
    std::string missing = dir / "missing.txt";
    // The failure answers with the message number, not with -2, and the same message is posted
    // once as an error.
    EXPECT_EQ(TSU_fileNew(gsv, &s, missing.c_str(), TSU_FILE_BLOCKS, 0, -1), MSG_TSU_OPEN);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(TEST_posted(gsv, MSG_TSU_OPEN, MSG_CLASS_ERROR), 1);
}


TEST_F(StreamTest, FileBlocksAreNulTerminatedAndCounted)
{
    std::string doc;
    // The letters repeat every 26 bytes, which does not divide 65536: the second block starts with
    // 'q', not 'a', so a block repeated or left out changes the text.
    for (int i = 0; i < 150000; i++)
        doc += (char)('a' + i % 26);
    std::string path = writeFile("blocks.txt", doc);
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_BLOCKS, 0, -1), 0);
    std::vector<int32_t> sizes;
    std::string all;
    TstrToken* t;
    int32_t pos = 0;
    while (TstrRead(s, &t) == 0) {
        EXPECT_EQ(t->type, TSTR_TOK_CHUNK);
        // The NUL lies behind the counted bytes, so it is not part of the length and must not
        // reach the joined text.
        EXPECT_EQ(t->text[t->length], 0);
        EXPECT_EQ((int32_t)t->word[0], t->length);
        sizes.push_back(t->length);
        all.append(t->text, (size_t)t->length);
        pos += t->length;
        EXPECT_EQ(TSU_filePos(s, 0), pos);
        // The second argument is taken off the position: after the first block the two calls give
        // 65536 and 65526. A consumer can so name a place some bytes back from the end of its
        // token.
        EXPECT_EQ(TSU_filePos(s, 10), pos - 10);
        TstrTokenRelease(t);
    }
    // 150000 bytes make two blocks of 65536 and a rest of 18928.
    EXPECT_EQ(sizes, (std::vector<int32_t>{65536, 65536, 18928}));
    EXPECT_EQ(all, doc);
    TstrClose(s);
}


TEST_F(StreamTest, FileLines)
{
    const struct {
        const char*              doc;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"\r", {""}},
        {"last line without end", {"last line without end"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\n\r\n\r", {"", "", ""}},
    };
    // The cases cover each kind of line end alone, mixed and doubled, with and without text behind
    // the last one. The same file name is written anew for each case.
    for (const auto& c : cases) {
        std::string path = writeFile("lines.txt", c.doc);
        Tstr* s = nullptr;
        ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_LINES, 0, -1), 0);
        std::vector<std::string> lines;
        TstrToken* t;
        while (TstrRead(s, &t) == 0) {
            EXPECT_EQ(t->type, TSTR_TOK_LINE);
            // The line is closed by a NUL in place of its line end, and the length counts neither.
            EXPECT_EQ(t->text[t->length], 0);
            lines.emplace_back(t->text, (size_t)t->length);
            TstrTokenRelease(t);
        }
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.doc);
        TstrClose(s);
    }
}


TEST_F(StreamTest, FileLineEndAtTheBlockBoundaryIsOneLineEnd)
{
    // With blocks of 65536 bytes, 65534 puts CR LF at the very end of the first block, 65535 puts
    // the CR there and the LF at the start of the second, and 65536 puts both in the second block
    // behind a line that fills the first.
    for (size_t before : {65534u, 65535u, 65536u}) {
        std::string doc = std::string(before, 'x') + "\r\ny\r\n";
        std::string path = writeFile("boundary.txt", doc);
        Tstr* s = nullptr;
        ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_LINES, 0, -1), 0);
        std::vector<std::string> lines;
        EXPECT_EQ(drain(s, &lines), -1);
        // An LF taken for a line end of its own would give a third, empty line. The count is
        // asserted because the lines are indexed below.
        ASSERT_EQ(lines.size(), 2u) << before;
        EXPECT_EQ(lines[0].size(), before);
        EXPECT_EQ(lines[1], "y");
        TstrClose(s);
    }
}


TEST_F(StreamTest, FileLongLineGrowsItsBuffer)
{
    // The short line behind the long one shows that reading goes on correctly once the buffer has
    // grown.
    std::string line(10001, 'L');
    std::string path = writeFile("long.txt", line + "\nshort");
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_LINES, 0, -1), 0);
    std::vector<std::string> lines;
    drain(s, &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{line, "short"}));
    TstrClose(s);
}


TEST_F(StreamTest, FileLinePositionsCountWhatWasHandedOut)
{
    std::string path = writeFile("pos.txt", "abc\r\nde\nf");
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_LINES, 0, -1), 0);
    // The blocks are "abc\r", "\nde\n" and "f".
    ASSERT_EQ(TSU_fileBlockSize(s, 4), 0);     // the CR LF split across blocks
    // The lines take 5, 3 and 1 bytes with their line ends, so the positions are 5, 8 and 9. The
    // first is 5 although the LF comes with the second block, and not 8, which is how far the file
    // has been read by then.
    int32_t want[] = {5, 8, 9};
    TstrToken* t;
    for (int32_t w : want) {
        ASSERT_EQ(TstrRead(s, &t), 0);
        EXPECT_EQ(TSU_filePos(s, 0), w);
        TstrTokenRelease(t);
    }
    TstrClose(s);
}


TEST_F(StreamTest, FileServicedAgainReadsFromTheStartOffset)
{
    std::string path = writeFile("again.txt", "0123456789");
    Tstr* s = nullptr;
    // Start 3 and length 4 select "3456" of the ten digits; the source has to end there and not at
    // the end of the file.
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_BLOCKS, 3, 4), 0);
    TstrRequest req{};
    for (int round = 0; round < 3; round++) {
        // Servicing starts a new document. In the first round nothing has been read yet; in the
        // later ones the source is at its end and would otherwise stay there.
        ASSERT_EQ(TstrServiceCall(s, &req), 0);
        std::vector<std::string> texts;
        EXPECT_EQ(drain(s, &texts), -1);
        EXPECT_EQ(joined(texts), "3456") << round;
    }
    TstrClose(s);
}


TEST_F(StreamTest, FileReferenceGivesOneTokenADocument)
{
    std::string path = writeFile("ref.txt", "whatever");
    Tstr* s = nullptr;
    // In this mode the content is not read: the token carries the name, the start and the length
    // as given here, for the consumer to use.
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_REF, 2, 0), 0);
    TstrRequest req{};
    for (int round = 0; round < 2; round++) {
        TstrToken* t = nullptr;
        ASSERT_EQ(TstrRead(s, &t), 0);
        EXPECT_EQ(t->type, TSTR_TOK_FILEREF);
        EXPECT_STREQ((const char*)t->word[0], path.c_str());
        EXPECT_EQ((int32_t)t->word[1], 2);
        EXPECT_EQ((int32_t)t->word[2], 0);
        EXPECT_EQ(t->word[3], 1u);
        EXPECT_EQ(t->text, nullptr);
        TstrTokenRelease(t);
        EXPECT_EQ(TstrRead(s, &t), -1);
        // The one reference is used up until the stream is serviced; only then does the second
        // round get its token.
        TstrServiceCall(s, &req);
    }
    TstrClose(s);

    // A source made from a handle, with NULL for the name, ends at once in this mode.
    ASSERT_EQ(TSU_fileNewHandle(gsv, &s, 0, TSU_FILE_REF, 0, 0, nullptr), 0);
    TstrToken* t = nullptr;
    EXPECT_EQ(TstrRead(s, &t), -1);            // nothing to name
    TstrClose(s);
}


TEST_F(StreamTest, FileDeletedOnCloseWhenAsked)
{
    std::string path = writeFile("gone.txt", "x");
    Tstr* s = nullptr;
    // The delete flag is combined with a read mode. Nothing is read before the close, so the
    // deletion does not depend on reaching the end.
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_BLOCKS | TSU_FILE_DELETE, 0, -1), 0);
    TstrClose(s);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}


TEST_F(StreamTest, FileBlockOutOfMemoryEndsTheSource)
{
    std::string path = writeFile("nomem.txt", "some text");
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_LINES, 0, -1), 0);
    // The fault is armed after the source is made, so it hits the first read, which is what needs
    // memory for the block.
    FAULT_failAt(FAULT_count() + 1, true);
    TstrToken* t = nullptr;
    // The status is the same as at a normal end; only the posted message tells the two apart.
    EXPECT_EQ(TstrRead(s, &t), -1);
    EXPECT_EQ(TEST_posted(gsv, MSG_TSU_NO_MEMORY, MSG_CLASS_ERROR), 1);
    FAULT_failAt(0, false);
    // Memory is available again here, but the source does not try once more by itself.
    EXPECT_EQ(TstrRead(s, &t), -1);            // ended until serviced
    TstrClose(s);
}


// A line buffer that cannot be had ends the source: the rest of the
// block is not handed out as lines with a byte missing.
TEST_F(StreamTest, FileLineOutOfMemoryEndsTheSource)
{
    // The file fits one block, so after "a" the second line needs no further read from the file,
    // only a larger line buffer.
    std::string path = writeFile("nomemline.txt", "a\n" + std::string(5000, 'x') + "\nlast\n");
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), TSU_FILE_LINES, 0, -1), 0);
    TstrToken* t = nullptr;
    ASSERT_EQ(TstrRead(s, &t), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->text), "a");
    TstrTokenRelease(t);

    FAULT_failAt(FAULT_count() + 1, true);
    std::vector<void*> blocks;
    // The armed fault hits only when the heap has to ask for more memory itself. Taking blocks of
    // the line buffer's step until none is left uses up the room it still has, so that the buffer
    // cannot grow from it.
    while (void* b = HEAP_alloc(gsv, gsv->heap0, TSU_LINE_STEP, 0))
        blocks.push_back(b);
    EXPECT_EQ(TstrRead(s, &t), -1);
    EXPECT_EQ(TEST_posted(gsv, MSG_TSU_NO_MEMORY, MSG_CLASS_ERROR), 1);
    // The fault is cleared before the blocks go back and before the last read, which shows that
    // the end is remembered and not caused by a new failure.
    FAULT_failAt(0, false);
    for (void* b : blocks)
        HEAP_free(gsv, gsv->heap0, b);
    EXPECT_EQ(TstrRead(s, &t), -1) << "ended until serviced";
    TstrTokenRelease(t);
    TstrClose(s);
}


// However the bytes are split, the texts are the same: every block size
// from 1 byte upward, in blocks and in lines, against the "Buf" source.
TEST_F(StreamTest, TokensDoNotDependOnHowTheBytesWereSplit)
{
    std::string doc = "<html>\r\n<head><meta name=a content=\"b\r\nc\"></head>\r"
                      "\n\n\r\r\nplain text line\nwith \xE9 bytes\r\r\r\n";
    for (int i = 0; i < 40; i++)
        doc += std::string((size_t)i, (char)('a' + i % 26)) + (i % 3 ? "\r\n" : i % 2 ? "\r" : "\n");
    std::string path = writeFile("split.txt", doc);
    const std::vector<std::string> wantLines = referenceLines(doc);

    Tstr* buf = nullptr;
    // The "Buf" source leaves line ends alone, so its joined texts must be the document itself
    // before they can serve as the measure for the blocks.
    ASSERT_EQ(TSU_bufNew(gsv, &buf, doc.data(), (uint32_t)doc.size(), 0), 0);
    std::vector<std::string> bufTexts;
    ASSERT_EQ(drain(buf, &bufTexts), -1);
    TstrClose(buf);
    ASSERT_EQ(joined(bufTexts), doc);

    std::vector<int32_t> sizes;
    for (int32_t n = 1; n <= 130; n++)
        sizes.push_back(n);
    // The document is 933 bytes long, so 255 to 257 still split it while 1000 and above read it in
    // one block.
    for (int32_t n : {255, 256, 257, 1000, 4096, 65536})
        sizes.push_back(n);
    for (int32_t n : sizes) {
        for (int16_t mode : {TSU_FILE_BLOCKS, TSU_FILE_LINES}) {
            Tstr* s = nullptr;
            ASSERT_EQ(TSU_fileNew(gsv, &s, path.c_str(), mode, 0, -1), 0);
            ASSERT_EQ(TSU_fileBlockSize(s, n), 0);
            std::vector<std::string> texts;
            ASSERT_EQ(drain(s, &texts), -1);
            // The number of chunks changes with the block size, so only their joined text can be
            // compared; lines have to match one by one.
            if (mode == TSU_FILE_BLOCKS)
                ASSERT_EQ(joined(texts), joined(bufTexts)) << "block size " << n;
            else
                ASSERT_EQ(texts, wantLines) << "block size " << n;
            TstrClose(s);
        }
    }
}


// --- "Array" --------------------------------------------------------------

TEST_F(StreamTest, ArrayHandsOutTheRequestsTokensWithTheirOwners)
{
    // The tokens belong to this stream, which is not in the chain that is read, so its count shows
    // who gets them back.
    CountingStream* owner = newCounting(gsv, false);
    TstrToken toks[3]{};
    for (int i = 0; i < 3; i++) {
        toks[i].owner = &owner->base;
        toks[i].type = TSTR_TOK_WORD;
        toks[i].length = i;
    }
    Tstr* s = nullptr;
    ASSERT_EQ(TSU_arrayNew(gsv, &s), 0);
    // An upstream is connected only to show whether the request is passed on to it.
    CountingStream* up = newCounting(gsv, false);
    TstrSetInput(s, &up->base);

    TstrRequest req{};
    req.task = gsv;
    TstrRequestEntry array, count;
    TstrRequestPush(&req, &array, "Array", "Array", (uintptr_t)toks);
    // The upper half of the value does not count: 0x10003 has 3 in its low 16 bits, and 3 tokens
    // come out. The group and key are found whatever their case.
    TstrRequestPush(&req, &count, "array", "count", 0x10003);
    ASSERT_EQ(TstrServiceCall(s, &req), 0);
    EXPECT_EQ(up->serviced, 0);                // not forwarded
    TstrToken* t;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(TstrRead(s, &t), 0);
        // The tokens handed out are the caller's own records, not copies, so the array has to
        // outlive the reading.
        EXPECT_EQ(t, &toks[i]);
        TstrTokenRelease(t);
    }
    EXPECT_EQ(TstrRead(s, &t), -1);
    EXPECT_EQ(owner->released, 3);

    // A request without the array entries leaves the source with nothing to give.
    TstrRequest none{};
    ASSERT_EQ(TstrServiceCall(s, &none), 0);
    EXPECT_EQ(TstrRead(s, &t), -1);
    // Tokens can also be put directly, without a request. These two are never read, and servicing
    // releases them to their owner: 3 + 2 = 5.
    EXPECT_EQ(TSU_arrayPut(s, toks, 2, 0), 0);
    ASSERT_EQ(TstrServiceCall(s, &none), 0);   // a new document drops what was left
    EXPECT_EQ(owner->released, 5);
    EXPECT_EQ(TstrRead(s, &t), -1);
    TstrClose(s);
    TstrClose(&owner->base);
}
