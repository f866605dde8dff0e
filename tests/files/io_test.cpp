// Search paths, file search and the install directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>

#include "files/fname.h"
#include "files/io.h"
#include "files/msgno.h"
#include "files/path.h"
#include "files/vct.h"
#include "kernel/charset.h"
#include "kernel/context.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

// PATH set for one test and put back after.
struct PathVariable {
    std::string old;
    // Tells an unset PATH from an empty one: the destructor removes the variable in the first case
    // and writes old back in the second.
    bool had;
    explicit PathVariable(const std::string& value)
    {
        const char* v = std::getenv("PATH");
        had = v != nullptr;
        old = had ? v : "";
        setenv("PATH", value.c_str(), 1);
    }
    ~PathVariable()
    {
        if (had)
            setenv("PATH", old.c_str(), 1);
        else
            unsetenv("PATH");
    }
};


// Moves the whole process into dir for one scope. old is read by its initializer before the
// constructor's body changes directory, and the destructor goes back, so a local object leaves the
// scratch root before the fixture removes it.
struct CurrentDirectory {
    std::string old = std::filesystem::current_path().string();
    explicit CurrentDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
    ~CurrentDirectory() { std::filesystem::current_path(old); }
};


std::vector<std::string> listOf(PathList list)
{
    std::vector<std::string> dirs;
    for (PathList n = list; n != nullptr; n = n->next)
        dirs.push_back(n->dir);
    return dirs;
}


bool contains(const std::vector<std::string>& v, const std::string& s)
{
    for (const std::string& x : v)
        if (x == s)
            return true;
    return false;
}


class Io : public ::testing::Test {
protected:
    GSV*       gsv = nullptr;
    ScratchDir root;

    void SetUp() override
    {
        // The allocation counters are cleared before the context is made, so that the live count
        // checked in TearDown covers what this test allocated and shows a leak.
        FAULT_reset();
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        ASSERT_EQ(IO_init(gsv), 0);
    }

    void TearDown() override
    {
        if (gsv->vct != nullptr)
            VCT_term(gsv, nullptr);
        TEST_contextFree(gsv);
        EXPECT_EQ(FAULT_live(), 0);
    }

    std::string at(const std::string& rel) const { return root.path + "/" + rel; }

    void file(const std::string& rel)
    {
        std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
        std::ofstream(at(rel)).put('\n');
    }

    void dir(const std::string& rel) { std::filesystem::create_directories(at(rel)); }

    std::string install() const
    {
        const char* d = IO_installdir(gsv);
        return d != nullptr ? d : "<none>";
    }
};

}  // namespace


// Each layout under the scratch root, the candidate given as the option,
// and the install directory found.
TEST_F(Io, CandidateFormsInOrder)
{
    // In the first case c itself holds english, so the install directory is its parent, the root.
    // In the second english lies in c/common, and the install directory is c. In the fourth a/b
    // holds no database, and the search climbs to common in the root. Files such as c/x just make
    // the candidate directory exist.
    struct {
        std::vector<std::string> files;
        const char* candidate;
        const char* install;      // relative to the root; "<none>" when not found
    } cases[] = {
        {{"c/english/zub20.rsd"}, "c", ""},
        {{"c/common/english/zub20.rsd"}, "c", "c"},
        {{"common/english/zub20.rsd", "c/x"}, "c", ""},
        {{"common/english/zub20.rsd", "a/b/x"}, "a/b", ""},
        {{"c/zubhome/english/zub20.rsd"}, "c", "c"},
        {{"c/english/zub20.rsd", "c/common/english/zub20.rsd"}, "c", ""},   // D comes first
        {{"c/common/english/zub20.rsd", "c/zubhome/english/zub20.rsd"}, "c", "c"},
        {{"c/english/other.rsd"}, "c", "<none>"},
        {{"c/english/zub20.rsd/x"}, "c", "<none>"},   // a directory is no database
    };
    for (const auto& c : cases) {
        // Each case needs an empty root, since files left from the last one could qualify too.
        // file() and at() read root.path, so the two paths are swapped; the swap back lets each
        // object keep its own directory.
        ScratchDir fresh;
        root.path.swap(fresh.path);
        for (const std::string& f : c.files)
            file(f);
        IO_setinstalldir(gsv, nullptr);
        PathVariable none("");
        int16_t st = IO_findinstalldir(gsv, nullptr, nullptr, at(c.candidate).c_str());
        // at("") would end in a slash, while the install directory is kept without one, hence
        // root.path itself.
        std::string want = c.install[0] == '<' ? c.install
                           : c.install[0] != 0 ? at(c.install) : root.path;
        EXPECT_EQ(install(), want) << c.files[0];
        EXPECT_EQ(st, want == "<none>" ? -2 : 0) << c.files[0];
        root.path.swap(fresh.path);
    }
    // Two of the nine cases find nothing, the one with other.rsd and the one where the database is
    // a directory, and each posts message 25 once.
    EXPECT_EQ(TEST_posted(gsv, 25, MSG_CLASS_ERROR), 2);
}


// The option, then the application's directory, then the program's,
// then PATH; the search lists that the found directory fills.
TEST_F(Io, CandidatesInOrderAndTheLists)
{
    file("opt/english/zub20.rsd");
    file("app/english/zub20.rsd");
    file("prog/english/zub20.rsd");
    file("path/common/english/zub20.rsd");
    std::string prog = at("prog/tool");
    struct { bool option, app, program; const char* found; } cases[] = {
        {true, true, true, "opt"},
        {false, true, true, "app"},
        {false, false, true, "prog"},
        {false, false, false, "path"},
    };
    // The first two elements are relative and empty and get passed over. path/bin does not exist
    // either, but the search looks beside it and finds path/common.
    PathVariable path("relative/dir::" + at("path/bin"));
    for (const auto& c : cases) {
        IO_setinstalldir(gsv, nullptr);
        std::string opt = at("opt"), app = at("app");
        ASSERT_EQ(IO_findinstalldir(gsv, c.app ? app.c_str() : nullptr,
                                    c.program ? prog.c_str() : nullptr,
                                    c.option ? opt.c_str() : nullptr),
                  0);
        std::string want = std::string(c.found) == "opt" || std::string(c.found) == "app"
                               || std::string(c.found) == "prog"
                           ? root.path
                           : at(c.found);
        EXPECT_EQ(install(), want) << c.found;
        std::vector<std::string> common = listOf(IO_getsearchpath(gsv));
        ASSERT_FALSE(common.empty());
        // Lists keep a closing slash: opt/ for the first case, path/common/ for the last. This
        // directory must come first in the common list. The language list gets it too, with its
        // english subdirectory.
        std::string e = std::string(c.found) == "path" ? at("path/common/") : at(c.found) + "/";
        EXPECT_EQ(common[0], e) << c.found;
        std::vector<std::string> language = listOf(gsv->io->language);
        EXPECT_TRUE(contains(language, e + "english/")) << c.found;
        EXPECT_TRUE(contains(language, e)) << c.found;
        // The program's directory joins the common list even when an
        // earlier candidate qualified.
        if (c.program && std::string(c.found) != "prog") {
            EXPECT_TRUE(contains(common, at("prog/"))) << c.found;
        }
    }
}


// Relative and empty PATH elements are never tried: the current
// directory must not choose the installation.
TEST_F(Io, PathTriesOnlyAbsoluteElements)
{
    file("cwd/english/zub20.rsd");
    file("cwd/rel/english/zub20.rsd");
    CurrentDirectory here(at("cwd"));
    // Both english directories would qualify: rel would find cwd/rel, the other three elements cwd
    // itself. So -2 shows that none of the four was tried.
    PathVariable path("rel::.:./");
    EXPECT_EQ(IO_findinstalldir(gsv, nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(TEST_posted(gsv, 25, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(IO_installdir(gsv), nullptr);
}


TEST_F(Io, ApplicationDirectoryJoinsTheCommonListWhenItFails)
{
    file("home/english/zub20.rsd");
    dir("app");
    PathVariable none("");
    std::string app = at("app"), home = at("home");
    ASSERT_EQ(IO_findinstalldir(gsv, app.c_str(), nullptr, home.c_str()), 0);
    // home qualified first, so the application's directory was not reached and does not join. The
    // program's directory differs here: it joins even when an earlier candidate wins.
    EXPECT_FALSE(contains(listOf(IO_getsearchpath(gsv)), at("app/")));   // not tried
    IO_setinstalldir(gsv, nullptr);
    // Nothing qualifies now. Both directories join the common list all the same, and at("nothing")
    // does so without existing.
    ASSERT_EQ(IO_findinstalldir(gsv, app.c_str(), nullptr, at("nothing").c_str()), -2);
    std::vector<std::string> common = listOf(IO_getsearchpath(gsv));
    EXPECT_TRUE(contains(common, at("nothing/"))) << "the option becomes the common list";
    EXPECT_TRUE(contains(common, at("app/")));
}


TEST_F(Io, LegacyDirectoryJoinsBothLists)
{
    file("c/english/zub20.rsd");
    file("c/legacy/quarl31.ddd");
    PathVariable none("");
    ASSERT_EQ(IO_findinstalldir(gsv, nullptr, nullptr, at("c").c_str()), 0);
    // legacy is looked for below c, the candidate, and not below the install directory, which is
    // the parent of c here.
    EXPECT_TRUE(contains(listOf(gsv->io->language), at("c/legacy/")));
    EXPECT_TRUE(contains(listOf(gsv->io->common), at("c/legacy/")));
}


TEST_F(Io, LanguageNameIsOneName)
{
    gsv->pendingLocale = "german";
    EXPECT_STREQ(IO_language(gsv, "/x/"), "german");
    gsv->pendingLocale = "../../etc";
    EXPECT_STREQ(IO_language(gsv, "/x/"), "english");
    gsv->pendingLocale = nullptr;
    dir("d/default");
    // Without a locale, a default directory below the given path decides: d has one, e does not
    // and falls back to english.
    EXPECT_STREQ(IO_language(gsv, at("d/").c_str()), "default");
    EXPECT_STREQ(IO_language(gsv, at("e/").c_str()), "english");
}


TEST_F(Io, PathElements)
{
    // Quotes keep a ; inside an element, a backslash turns into a slash, a . part is dropped and a
    // closing slash is added: the second text gives x y/ and z/w/. Empty stretches between
    // separators give no element.
    struct { const char* text; std::vector<std::string> want; } cases[] = {
        {"a;;'b;c';", {"a/", "b;c/"}},
        {"\"x y\";z\\w", {"x y/", "z/w/"}},
        {"''q", {"'q/"}},                         // a doubled quote reads unquoted
        {"d/./e/", {"d/e/"}},
        {"''", {"'/"}},
        {";;;", {}},
        {"'", {"./"}},                            // an empty element is the current directory
    };
    for (const auto& c : cases) {
        CharCursor cur;
        ASSERT_EQ(CS_cursorOpen(gsv, nullptr, &cur, c.text, 0), 0);
        std::vector<std::string> got;
        char out[PATH_ELEMENT_SIZE];
        while (PATH_nextElement(gsv, &cur, out) == 0)
            got.push_back(out);
        EXPECT_EQ(got, c.want) << c.text;
    }
    CharCursor cur;
    std::string longOne = std::string(300, 'l') + ";ok";
    ASSERT_EQ(CS_cursorOpen(gsv, nullptr, &cur, longOne.c_str(), 0), 0);
    char out[PATH_ELEMENT_SIZE];
    // 300 letters do not fit PATH_ELEMENT_SIZE. The answer 1 tells this apart from a good element,
    // and the cursor has moved past it, so the next call yields ok/.
    EXPECT_EQ(PATH_nextElement(gsv, &cur, out), 1);     // refused, not cut
    EXPECT_EQ(PATH_nextElement(gsv, &cur, out), 0);
    EXPECT_STREQ(out, "ok/");
}


TEST_F(Io, ListsAppendPushParseAndJoin)
{
    PathList list = nullptr;
    // b and b/ count as the same directory because a closing slash is added. Append skips a
    // directory already listed, while push puts one in front regardless, so a/, b/ becomes b/, a/,
    // b/.
    EXPECT_EQ(PATH_append(gsv, &list, "a"), 0);
    EXPECT_EQ(PATH_append(gsv, &list, "b/"), 0);
    EXPECT_EQ(PATH_append(gsv, &list, "b"), 0);          // already there
    EXPECT_EQ(PATH_append(gsv, &list, "a/"), 0);
    EXPECT_EQ(PATH_push(gsv, &list, "b"), 0);            // push always adds
    EXPECT_EQ(listOf(list), (std::vector<std::string>{"b/", "a/", "b/"}));
    // A space follows each element, the last one too. The text is the caller's and goes back to
    // heap0.
    char* joined = PATH_join(gsv, list);
    EXPECT_STREQ(joined, "b/ a/ b/ ");
    HEAP_free_huge(gsv, gsv->heap0, joined);
    char out[IO_FIND_SIZE];
    // PATH_next moves the pointer it is given, so a copy walks the list and list still names the
    // head for PATH_free. Three steps use up the elements, the fourth answers -2.
    PathList cursor = list;
    EXPECT_EQ(PATH_next(gsv, &cursor, "n", out), 0);
    EXPECT_STREQ(out, "b/n");
    EXPECT_EQ(PATH_next(gsv, &cursor, nullptr, out), 0);
    EXPECT_STREQ(out, "a/");
    PATH_next(gsv, &cursor, "n", out);
    EXPECT_EQ(PATH_next(gsv, &cursor, "n", out), -2);
    PATH_free(gsv, &list);
    EXPECT_EQ(list, nullptr);

    dir("d1");
    dir("base/rel");
    std::string text = at("d1") + ";" + at("missing") + ";rel";
    // d1 stands, rel is taken from base/, and missing is refused with one message. The 1 says that
    // something was refused, yet the other directories are in use.
    EXPECT_EQ(IO_setdatapath(gsv, text.c_str(), at("base/").c_str()), 1);
    EXPECT_EQ(listOf(IO_getdatapath(gsv)),
              (std::vector<std::string>{at("d1/"), at("base/rel/")}));
    EXPECT_EQ(TEST_posted(gsv, MSG_DIR_REFUSED, MSG_CLASS_ERROR), 1);
    dir("d2");
    EXPECT_EQ(IO_adddatapath(gsv, at("d2").c_str()), 0);
    EXPECT_EQ(listOf(IO_getdatapath(gsv)).back(), at("d2/"));
    EXPECT_EQ(IO_setsearchpath(gsv, "x;y"), 0);           // no existence check
    EXPECT_EQ(listOf(IO_getsearchpath(gsv)), (std::vector<std::string>{"x/", "y/"}));
}


TEST_F(Io, FindFileModes)
{
    file("d/here.txt");
    file("data/found.txt");
    file("data/b/b.ext");
    file("common/zub20.cfg");
    file("common/cfgx");
    dir("empty");
    std::string d = at("d/anything"), data = at("data"), common = at("common");
    ASSERT_EQ(IO_setdatapath(gsv, data.c_str(), nullptr), 0);
    ASSERT_EQ(IO_setsearchpath(gsv, common.c_str()), 0);
    std::string abs = at("d/here.txt");
    char out[IO_FIND_SIZE];
    struct {
        const char* dirPath;
        std::string name;
        int16_t mode;
        // 0 is found or, in mode 0, merely built. -2 and 1 both mean not found, with a path still
        // in out: mode 1 and the absolute name in mode 4 keep the path tried, while the misses in
        // modes 3 to 5 that answer 1 propose a place for the file.
        int16_t want;
        std::string path;
    } cases[] = {
        {d.c_str(), "x.txt", 0, 0, at("d/x.txt")},             // the name only
        {d.c_str(), abs, 0, 0, abs},
        {d.c_str(), "here.txt", 1, 0, at("d/here.txt")},
        {d.c_str(), "gone.txt", 1, -2, at("d/gone.txt")},
        {"nosep", "plain", 1, -2, "plain"},                    // no separator: the name
        {d.c_str(), abs, 1, 0, abs},
        {d.c_str(), at("d/none"), 4, -2, at("d/none")},        // absolute: tested as it is
        {d.c_str(), "here.txt", 3, 0, at("d/here.txt")},
        {d.c_str(), "found.txt", 3, 0, at("data/found.txt")},
        {d.c_str(), "lost.txt", 3, 1, at("d/lost.txt")},
        {d.c_str(), "b.ext", 2, 0, at("data/b/b.ext")},        // the directory form
        {d.c_str(), "cfg", 5, 0, at("common/zub20.cfg")},      // three bytes: prefixed
        {d.c_str(), "cfgx", 5, 0, at("common/cfgx")},
        {d.c_str(), "zzz", 5, 1, at("common/zub20.zzz")},      // the first directory
        {d.c_str(), "abc", 4, 1, "zub20.abc"},                 // empty language list
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IO_findfile(gsv, c.dirPath, c.name.c_str(), out, c.mode), c.want)
            << c.name << " mode " << c.mode;
        EXPECT_EQ(std::string(out), c.path) << c.name << " mode " << c.mode;
    }
    EXPECT_EQ(IO_findfile(gsv, d.c_str(), nullptr, out, 1), -2);
    EXPECT_STREQ(out, "");
    // out is filled beforehand to show that an unknown mode leaves it alone, while the null name
    // above empties it.
    std::strcpy(out, "kept");
    EXPECT_EQ(IO_findfile(gsv, d.c_str(), "x", out, 9), -2);
    EXPECT_STREQ(out, "kept");
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: IO_findfile(gsv, 9)");
    std::string longName(300, 'n');
    EXPECT_EQ(IO_findfile(gsv, d.c_str(), longName.c_str(), out, 0), -2);   // never cut

    // Another data-path list first, then the context's own.
    file("other/only.txt");
    PathList other = nullptr;
    PATH_append(gsv, &other, at("other").c_str());
    EXPECT_EQ(IO_findfileIn(gsv, d.c_str(), "only.txt", other, out, 3), 0);
    EXPECT_EQ(std::string(out), at("other/only.txt"));
    EXPECT_EQ(IO_findfileIn(gsv, d.c_str(), "found.txt", other, out, 3), 0);
    EXPECT_EQ(std::string(out), at("data/found.txt"));
    // The extra list is lent for the call: the context's own data path is unchanged, and the test
    // frees other itself.
    EXPECT_EQ(listOf(IO_getdatapath(gsv)), (std::vector<std::string>{at("data/")}));
    PATH_free(gsv, &other);

    // A missing data file is proposed in its directory form when that
    // directory exists.
    dir("data2/q");
    std::string q = at("data2/q.ext");
    EXPECT_EQ(IO_finddatafile(gsv, q.c_str(), out), -2);
    EXPECT_EQ(std::string(out), at("data2/q/q.ext"));
    char sibling[IO_FIND_SIZE];
    // c is dropped from a/b/c, then ../x is resolved against a/b/, giving a/x. Without a base path
    // the name stands alone.
    EXPECT_STREQ(IO_siblingpath(gsv, "a/b/c", "../x", sibling), "a/x");
    EXPECT_STREQ(IO_siblingpath(gsv, nullptr, "x", sibling), "x");
}


TEST_F(Io, ExistKeepsItsLastHandleWhenAsked)
{
    ASSERT_EQ(VCT_init(gsv, 0, 0), 0);
    file("one");
    file("two");
    std::string one = at("one"), two = at("two");
    EXPECT_EQ(IO_exist(gsv, one.c_str()), 1);
    EXPECT_EQ((uint32_t)gsv->vct->kept, 0u);                       // switch off: closed
    // IO_keepopen returns the setting it replaces: 0 here, 1 when it is switched off at the end.
    EXPECT_EQ(IO_keepopen(gsv, 1), 0);
    EXPECT_EQ(IO_exist(gsv, one.c_str()), 1);
    uint32_t first = (uint32_t)gsv->vct->kept;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(gsv->vct->keptKind, 2u);
    EXPECT_EQ(std::string(gsv->vct->keptName), one);
    // The low 16 bits of a handle are the file descriptor: 0x30007 would be descriptor 7. It lets
    // the test ask the system itself whether the file is still open.
    int fd = (int)(first & 0xFFFF);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(IO_exist(gsv, at("missing").c_str()), 0);      // the kept one goes first
    EXPECT_EQ((uint32_t)gsv->vct->kept, 0u);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(IO_exist(gsv, two.c_str()), 1);
    EXPECT_NE((uint32_t)gsv->vct->kept, 0u);
    EXPECT_EQ(IO_exist(gsv, at("").c_str()), 0);              // a directory is no file
    EXPECT_EQ(IO_exist(gsv, two.c_str()), 1);
    EXPECT_EQ(IO_keepopen(gsv, 0), 1);
    EXPECT_EQ((uint32_t)gsv->vct->kept, 0u);
}


// The kept handle serves the next read of its name without a second OS
// open; an open of another kind of access closes it first.
TEST_F(Io, ReadOpenAfterExistTakesTheKeptHandle)
{
    ASSERT_EQ(VCT_init(gsv, 0, 0), 0);
    file("one");
    std::string one = at("one");
    IO_keepopen(gsv, 1);
    ASSERT_EQ(IO_exist(gsv, one.c_str()), 1);
    VctHandle kept = (VctHandle)gsv->vct->kept;
    int32_t opens = gsv->vct->uioOpens;
    VctHandle h = 0;
    ASSERT_EQ(VCT_open(gsv, 0, &h, one.c_str(), VCT_ACCESS_READ, 0, nullptr), 0);
    // The handle passes from the slot to the caller, so the slot is 0 and the caller closes it.
    // Left in both places, it would be closed twice.
    EXPECT_EQ(h, kept);
    EXPECT_EQ(gsv->vct->uioOpens, opens) << "not opened again";
    EXPECT_EQ(gsv->vct->kept, 0);
    VCT_close(gsv, h, 0);

    ASSERT_EQ(IO_exist(gsv, one.c_str()), 1);
    // IO_exist opened the file again, so the count is taken afresh; the update open must then add
    // exactly one.
    opens = gsv->vct->uioOpens;
    ASSERT_EQ(VCT_open(gsv, 0, &h, one.c_str(), VCT_ACCESS_UPDATE, 0, nullptr), 0);
    EXPECT_EQ(gsv->vct->kept, 0);
    EXPECT_EQ(gsv->vct->uioOpens, opens + 1);
    VCT_close(gsv, h, 0);
    IO_keepopen(gsv, 0);
}


// VCT_open compares the kept name with the normal form of the name it
// opens, so the slot keeps the normal form.
TEST_F(Io, TheKeptNameIsItsNormalForm)
{
    ASSERT_EQ(VCT_init(gsv, 0, 0), 0);
    file("one");
    std::string one = at("one");
    IO_keepopen(gsv, 1);
    // at(".//one") is the root followed by /.//one, which reduces to the root followed by /one,
    // the name opened below.
    ASSERT_EQ(IO_exist(gsv, at(".//one").c_str()), 1);
    VctHandle kept = (VctHandle)gsv->vct->kept;
    ASSERT_NE(kept, 0u);
    VctHandle h = 0;
    ASSERT_EQ(VCT_open(gsv, 2, &h, one.c_str(), VCT_ACCESS_READ, 0, nullptr), 0);
    EXPECT_EQ(h, kept);
    EXPECT_EQ(gsv->vct->kept, 0);
    VCT_close(gsv, h, 0);
    IO_keepopen(gsv, 0);
}


TEST_F(Io, ProgramNameIsTheBaseName)
{
    IO_setprogname(gsv, "C:\\tools\\bin\\prog.exe");
    EXPECT_STREQ(IO_progname(gsv)->progName, "prog.exe");
    IO_setprogname(gsv, ("/x/" + std::string(40, 'p')).c_str());
    EXPECT_EQ(std::string(gsv->io->progName), std::string(31, 'p'));
}


// Start-up without an installation anywhere fails with message 25 and -3.
TEST(IoStartUp, MissingInstallationFailsStartUp)
{
    ScratchDir empty;
    PathVariable none("");
    std::vector<int16_t> numbers;
    UtlInitParams params{};
    params.appDir = empty.path.c_str();
    // The handler has no captures, so it reaches numbers through msgArg, where the address of the
    // vector travels as an integer.
    params.msgHandler = [](GSV*, uintptr_t arg, int16_t, int16_t number, const char*,
                           const char*) -> int16_t {
        ((std::vector<int16_t>*)arg)->push_back(number);
        return 0;
    };
    params.msgArg = (uintptr_t)&numbers;
    GSV* gsv = nullptr;
    int argc = 1;
    char prog[] = "prog";
    char* args[] = {prog, nullptr};
    char** argv = args;
    EXPECT_EQ(UTL_init(&gsv, &argc, &argv, 0, &params), UTL_NO_INSTALL_DIR);
    EXPECT_EQ(gsv, nullptr);
    bool posted = false;
    for (int16_t n : numbers)
        posted = posted || n == 25;
    EXPECT_TRUE(posted);

    // The same start-up finds the installation through the option.
    std::filesystem::create_directories(empty.path + "/common/english");
    std::ofstream(empty.path + "/common/english/zub20.rsd").put('\n');
    // appDir still names the same directory. With english below common, the candidate itself is
    // the install directory and not its parent.
    ASSERT_EQ(UTL_init(&gsv, &argc, &argv, 0, &params), 0);
    EXPECT_EQ(std::string(IO_installdir(gsv)), empty.path);
    UTL_term(gsv, 1);
}
