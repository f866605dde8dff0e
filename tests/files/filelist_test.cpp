// File lists: plain names, list files, wild cards and the default
// extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "files/filelist.h"
#include "files/msgno.h"
#include "support/io_fixture.h"

namespace {

// Feeds name arrays to a FileList and checks which names come out and how the walk ends. Each test
// builds its input, a list file, matching files or plain names, and passes it to walk(), which
// opens the list, draws names until the status is nonzero and closes it again. The names come back
// as the result and the final status through last, so a test can tell a normal end (FILELIST_DONE)
// from a failure (FILELIST_FAILED).
class FileListTest : public IoFixture {
protected:
    std::vector<std::string> walk(int32_t count, const char** names, const char* ext,
                                  int16_t* last)
    {
        FileList list;
        EXPECT_EQ(FILELIST_init(gsv, &list, count, names, ext), 0);
        std::vector<std::string> seen;
        char out[256];
        // The status is stored before it is compared, so the value that ends the loop reaches the
        // caller. out is read after a 0 status alone.
        while ((*last = FILELIST_next(gsv, &list, out)) == 0)
            seen.push_back(out);
        FILELIST_term(gsv, &list);
        return seen;
    }
};


TEST_F(FileListTest, ListFileLines)
{
    std::string list = dir / "names.lst";
    // Comment and empty lines yield nothing, and blanks around a name go, even inside quotes. Text
    // after the closing quote is dropped, CR LF is accepted, and the last line needs no line end.
    std::ofstream(list) << "# a comment\n"
                        << "  first.txt  \n"
                        << "\n"
                        << "\"  with blanks.txt \" trailing\n"
                        << "'single'\r\n"
                        << "last";
    // The '@' entry is replaced in place by the names in its file, so "plain" comes out after
    // "last".
    std::string at = "@" + list;
    const char* names[] = { at.c_str(), "plain" };
    int16_t last;
    EXPECT_EQ(walk(2, names, nullptr, &last),
              (std::vector<std::string>{ "first.txt", "with blanks.txt", "single", "last",
                                         "plain" }));
    EXPECT_EQ(last, FILELIST_DONE);

    // count -1: the names field is itself the list file's name.
    EXPECT_EQ(walk(-1, reinterpret_cast<const char**>(const_cast<char*>(list.c_str())), nullptr,
                   &last).size(), 4u);
    EXPECT_EQ(last, FILELIST_DONE);
}


TEST_F(FileListTest, MissingListFileFails)
{
    std::string at = "@" + (dir / "none.lst");
    const char* names[] = { at.c_str() };
    int16_t last;
    // walk() still expects FILELIST_init to return 0 here: a list file that can't be opened shows
    // up at the first FILELIST_next.
    EXPECT_TRUE(walk(1, names, nullptr, &last).empty());
    EXPECT_EQ(last, FILELIST_FAILED);
    EXPECT_EQ(TEST_posted(gsv, MSG_LISTFILE_OPEN), 1);
}


TEST_F(FileListTest, WildCardsInTheBaseNameOnly)
{
    for (const char* n : { "a.c", "b.c", "c.h" })
        std::ofstream(dir / n) << "x";
    std::string pattern = dir / "*.c";
    // A '*' in the directory part is not expanded, so this name must come back unchanged although
    // no such file exists.
    std::string inDir = dir.path + "/*/x.c";
    const char* names[] = { pattern.c_str(), inDir.c_str() };
    int16_t last;
    std::vector<std::string> seen = walk(2, names, nullptr, &last);
    // The two matches may arrive in either order. The third name stays outside the sort, which
    // also checks that it follows them.
    std::sort(seen.begin(), seen.begin() + 2);
    EXPECT_EQ(seen, (std::vector<std::string>{ dir / "a.c", dir / "b.c", inDir }));
    EXPECT_EQ(last, FILELIST_DONE);
}


TEST_F(FileListTest, DefaultExtension)
{
    // The dot in "dir.d" belongs to a directory, so "readme" still counts as having no extension.
    const char* names[] = { "report", "notes.txt", "dir.d/readme" };
    int16_t last;
    EXPECT_EQ(walk(3, names, "doc", &last),
              (std::vector<std::string>{ "report.doc", "notes.txt", "dir.d/readme.doc" }));
    // 253 characters plus ".doc" make 257, more than the 256 bytes of out can hold.
    std::string longName(253, 'n');
    const char* tooLong[] = { longName.c_str() };
    EXPECT_TRUE(walk(1, tooLong, "doc", &last).empty());
    EXPECT_EQ(last, FILELIST_FAILED);
}

}  // namespace
