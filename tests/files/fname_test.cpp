// File names: parsing, normalisation, join, inverse and relative paths,
// the path-text helpers, and the import from and export to the OS form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "files/fname.h"
#include "files/io.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/printf.h"
#include "kernel/sysutil.h"
#include "kernel/vos.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

// Checks file names from text to parsed FileName and back, along with the IO_ helpers that work on
// plain path text. The fixture gives each test a fresh context and the POSIX name form; tests that
// need Windows output switch the form themselves, and TearDown puts the earlier one back. The
// small helpers turn a FileName into a string and free it, so a table of cases can compare plain
// text. Names must be freed before the context, because TearDown ends by requiring that no
// allocation is left. A separate test at the end repeats parsing and joining with failing
// allocations.
class Fname : public ::testing::Test {
protected:
    GSV* gsv = nullptr;
    int  form = VOS_FORM_POSIX;

    void SetUp() override
    {
        // Resetting before the context is made lets the live count in TearDown cover the context's
        // own blocks too.
        FAULT_reset();
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        // The call returns the form that was set before, which TearDown needs to restore it.
        form = VOS_setNameForm(VOS_FORM_POSIX);
    }

    void TearDown() override
    {
        VOS_setNameForm(form);
        TEST_contextFree(gsv);
        EXPECT_EQ(FAULT_live(), 0);
    }

    // The text form of a parsed (or imported) name, "<null>" for none.
    std::string norm(const char* text, bool import = false)
    {
        FileName* fn = import ? FNAME_import(gsv, text) : FNAME_new(gsv, text);
        std::string s = fn ? FNAME_string(fn) : "<null>";
        FNAME_free(fn);
        return s;
    }

    // Takes over fn: the text is copied into s before the name is freed, so the caller must not
    // use fn afterwards. A null name gives "<null>", which makes a failed call show up as a
    // mismatch.
    std::string take(FileName* fn)
    {
        std::string s = fn ? FNAME_string(fn) : "<null>";
        FNAME_free(fn);
        return s;
    }

    std::string join(const char* a, const char* b)
    {
        FileName* x = FNAME_new(gsv, a);
        FileName* y = FNAME_new(gsv, b);
        // The joined name is separate from x and y. take() frees it first, and both inputs still
        // have to be freed here.
        std::string s = take(FNAME_join(x, y));
        FNAME_free(x);
        FNAME_free(y);
        return s;
    }
};


// The current directory moved into a scratch tree for one test.
struct InDirectory {
    ScratchDir  dir;
    std::string old;

    explicit InDirectory(const std::string& sub)
    {
        // The old directory is recorded before the move. The destructor body returns there before
        // the member dir is destroyed, so the process is no longer inside the tree at that point.
        old = std::filesystem::current_path().string();
        std::filesystem::create_directories(dir / sub);
        std::filesystem::current_path(dir / sub);
    }
    ~InDirectory() { std::filesystem::current_path(old); }
};


// Base callback for FNAME_inverse: builds a new name from the text in arg, in the context that
// owns the given name. The test keeps no pointer to the result, so FNAME_inverse has to take it
// over, or TearDown would count a leak.
FileName* fixedBase(FileName* name, void* arg)
{
    return FNAME_new(name->owner, (const char*)arg);
}

}  // namespace


TEST_F(Fname, Normalisation)
{
    // A ".." removes the name before it, but not another leading ".." and not the root. In
    // "../a/../../b" the first inner ".." cancels "a" and the next one has nothing left to cancel,
    // which gives "../../b". A relative path that cancels out becomes ".", while an empty text
    // stays empty and "C:x/.." leaves just the drive.
    struct { const char* in; const char* want; } cases[] = {
        {"a/./b//c/", "a/b/c"},
        {"a/..", "."},
        {"../a/../../b", "../../b"},
        {"C:/x/..", "C:/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"a/../b", "b"},
        {"", ""},
        {"a/.", "a"},
        {"/.", "/"},
        {"./a", "a"},
        {".", "."},
        {"./", "."},
        {"a//", "a"},
        {"/", "/"},
        {"..x/.profile/...", "..x/.profile/..."},
        {"x/a:b", "x/a:b"},
        {"abc:def/../g", "abc:g"},
        {"C:x/..", "C:"},
        {"a\\b/../c", "c"},                      // '\' is an ordinary character here
        {"//srv/a/../b", "//srv/b"},
        {"\\/srv/a", "//srv/a"},                 // the server pair may mix both
        {"//srv", "/srv"},                       // no separator after it: a rooted path
        {"abc://host/a/../b", "abc://host/b"},
        {"http://h:80", "http://h:80"},
        {"C://x", "C:/x"},                       // one letter then ':' is a drive, not a scheme
        {"a b://h/x", "a b:/h/x"},               // a blank is no scheme character
    };
    for (const auto& c : cases)
        EXPECT_EQ(norm(c.in), c.want) << c.in;
}


TEST_F(Fname, DrivesNamesAndKinds)
{
    FileName* fn = FNAME_new(gsv, "abc:def");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->kind, FNAME_LOCAL);
    ASSERT_NE(fn->drive, nullptr);
    // The drive's length leaves out the ':'. The drive takes up two entries, with its mark in
    // comps[1], so the path starts at comps + 2.
    EXPECT_EQ(fn->drive->length, 3);
    EXPECT_EQ(fn->comps[1].kind, FNAME_C_DRIVE);
    EXPECT_EQ(fn->pathStart, fn->comps + 2);
    EXPECT_STREQ(fn->pathText, "def");
    EXPECT_EQ(FNAME_isAbsolute(fn), 1);
    FNAME_free(fn);

    fn = FNAME_new(gsv, "x/a:b");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->drive, nullptr);
    // The separator has an entry of its own: "x", "/" and "a:b" make three. The end mark in
    // comps[3] is not counted. A ':' after a separator is part of the name, so there is no drive.
    ASSERT_EQ(fn->count, 3);
    EXPECT_EQ(fn->comps[2].kind, FNAME_C_NAME);
    EXPECT_EQ(fn->comps[2].length, 3);
    EXPECT_EQ(fn->comps[3].kind, FNAME_C_END);
    EXPECT_EQ(FNAME_isAbsolute(fn), 0);
    FNAME_free(fn);

    // Just "." and ".." on their own are special; other names that begin with dots are ordinary
    // names.
    for (const char* name : {"..x", ".profile", "..."}) {
        fn = FNAME_new(gsv, name);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn->count, 1) << name;
        EXPECT_EQ(fn->comps[0].kind, FNAME_C_NAME) << name;
        FNAME_free(fn);
    }

    fn = FNAME_new(gsv, "ftp://host.org/pub/x");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->kind, FNAME_URL);
    EXPECT_STREQ(fn->scheme, "ftp");
    EXPECT_STREQ(fn->server, "host.org");
    // For a URL, text holds the path alone. Scheme and server have their own fields, and
    // FNAME_string puts the three together.
    EXPECT_STREQ(fn->text, "/pub/x");
    FileName* copy = FNAME_copy(fn);
    EXPECT_EQ(take(copy), "ftp://host.org/pub/x");
    FNAME_free(fn);

    EXPECT_EQ(FNAME_isAbsolute(nullptr), 0);
    EXPECT_EQ(FNAME_new(gsv, nullptr), nullptr);
    FNAME_free(nullptr);
}


TEST_F(Fname, ParentAndJoin)
{
    // The parent acts like adding ".." and normalising: "a" gives ".", and ".." climbs further to
    // "../..". A root is its own parent.
    struct { const char* in; const char* want; } parents[] = {
        {"C:/", "C:/"}, {"a", "."}, {".", ".."}, {"a/b", "a"}, {"/", "/"}, {"..", "../.."},
    };
    for (const auto& c : parents) {
        FileName* fn = FNAME_new(gsv, c.in);
        EXPECT_EQ(take(FNAME_parent(fn)), c.want) << c.in;
        FNAME_free(fn);
    }

    // An absolute second name replaces the first. Otherwise the two are put together and
    // normalised, so "a" and "../.." give "..": one ".." cancels "a" and the other remains.
    struct { const char* a; const char* b; const char* want; } joins[] = {
        {"a", "b", "a/b"},
        {"a/b", "../c", "a/c"},
        {"a", "/x", "/x"},
        {"a", "C:y", "C:y"},                     // a drive makes the second absolute
        {"C:/x", "y", "C:/x/y"},
        {"//srv/a", "b", "//srv/a/b"},
        {"abc://h/p", "q", "abc://h/p/q"},
        {"a", "../..", ".."},
        {".", "b", "b"},
        {"", "b", "b"},                          // an empty path adds nothing
        {"/", "b", "/b"},
    };
    for (const auto& c : joins)
        EXPECT_EQ(join(c.a, c.b), c.want) << c.a << " + " << c.b;

    // Growing past the first arrays and texts.
    std::string deep, want;
    // The 40 names make 149 characters once the last '/' is gone, so the join has 80 names and 299
    // characters.
    for (int i = 0; i < 40; i++)
        deep += "d" + std::to_string(i) + "/";
    deep.pop_back();
    EXPECT_EQ(join(deep.c_str(), deep.c_str()), deep + "/" + deep);
    EXPECT_EQ(FNAME_join(nullptr, nullptr), nullptr);
}


TEST_F(Fname, InverseAgainstABase)
{
    // The inverse is the way back to the base from the place the name leads to. For "../a" from
    // x/y/z, one step up leaves "z" and one step goes down into "a", so the way back is ".." and
    // then "z".
    struct { const char* in; const char* want; } cases[] = {
        {"../a", "../z"},
        {"../..", "y/z"},
        {"../../../../../..", "x/y/z"},          // the base has fewer names
        {"a/b", "../.."},
        {"a", ".."},
        {".", "."},
        {"/q", "C:/x/y/z"},                      // absolute: the base itself
    };
    // A writable array, because the callback argument is passed as a plain void pointer.
    char base[] = "C:/x/y/z";
    for (const auto& c : cases) {
        FileName* fn = FNAME_new(gsv, c.in);
        EXPECT_EQ(take(FNAME_inverse(fn, fixedBase, base)), c.want) << c.in;
        FNAME_free(fn);
    }
}


TEST_F(Fname, RelativeAgainstTheCurrentDirectory)
{
    // The three known directories supply the names that the expected results contain, wherever the
    // scratch tree lies.
    InDirectory here("x/y/z");
    // The first name is treated as a directory to start from, so "a" to "b" needs "../b". In the
    // second case the names are x/a and x/y/b: one step up reaches x, then "y/b" follows.
    struct { const char* from; const char* to; const char* want; } cases[] = {
        {"a/b", "a/c", "../c"},
        {"../../a", "../b", "../y/b"},
        {"a", "a", "."},
        {"a", "b", "../b"},
    };
    for (const auto& c : cases) {
        FileName* f = FNAME_new(gsv, c.from);
        FileName* t = FNAME_new(gsv, c.to);
        EXPECT_EQ(take(FNAME_relative(f, t)), c.want) << c.from << " -> " << c.to;
        FNAME_free(f);
        FNAME_free(t);
    }
    FileName* cwd = FNAME_cwd(gsv);
    ASSERT_NE(cwd, nullptr);
    EXPECT_EQ(std::string(FNAME_string(cwd)), std::filesystem::current_path().string());
    FNAME_free(cwd);
    char out[FNAME_BUFFER];
    // Here the current directory is the base. Two steps up from x/y/z leave x, and "y/z" leads
    // back.
    EXPECT_STREQ(IO_inversepath(gsv, "../..", out), "y/z");
}


TEST_F(Fname, Extensions)
{
    FileName* fn = FNAME_new(gsv, "d.x/a.b.c");
    // The two calls differ: FNAME_extension starts at the last dot, IO_extension at the first dot
    // of the base name. Neither takes the dot in "d.x" for an extension.
    EXPECT_STREQ(FNAME_extension(fn), ".c");
    EXPECT_STREQ(IO_extension(gsv, "d.x/a.b.c"), ".b.c");
    // With force 0 an extension already there is kept, with 1 it is replaced. The new one may be
    // given with or without its dot.
    struct { const char* in; const char* ext; int16_t force; const char* want; } cases[] = {
        {"a/b", "txt", 0, "a/b.txt"},
        {"a/b.c", "txt", 0, "a/b.c"},
        {"a/b.c", ".txt", 1, "a/b.txt"},
        {"a.d/b", "x", 0, "a.d/b.x"},
    };
    for (const auto& c : cases) {
        FileName* n = FNAME_new(gsv, c.in);
        EXPECT_EQ(take(FNAME_setExt(n, c.ext, c.force)), c.want) << c.in;
        FNAME_free(n);

        // IO_setext changes the text in place, so the array must have room for the longer result.
        char text[64];
        std::strcpy(text, c.in);
        IO_setext(gsv, text, c.ext, c.force);
        EXPECT_STREQ(text, c.want) << c.in;
    }
    char text[32] = "a.b.c";
    // Replacement starts at the first dot here, so ".b.c" goes as a whole.
    EXPECT_STREQ(IO_setext(gsv, text, "z", 1), "a.z");
    FNAME_free(fn);
}


TEST_F(Fname, PathTexts)
{
    EXPECT_EQ(IO_lastsep(gsv, ""), -1);
    EXPECT_EQ(IO_lastsep(gsv, nullptr), -1);
    EXPECT_EQ(IO_lastsep(gsv, "abc"), -1);
    EXPECT_EQ(IO_lastsep(gsv, "/abc"), 0);
    // The ':' counts as a separator as well, and at index 3 it is the last one. That is also why
    // the base name of "C:x" is "x".
    EXPECT_EQ(IO_lastsep(gsv, "a\\b:c"), 3);
    EXPECT_STREQ(IO_basename(gsv, "/abc"), "abc");
    EXPECT_STREQ(IO_basename(gsv, "abc"), "abc");
    EXPECT_STREQ(IO_basename(gsv, "C:x"), "x");
    EXPECT_EQ(IO_basename(gsv, nullptr), nullptr);
    // The root name ends at the first dot, so a name that starts with a dot has an empty one.
    EXPECT_STREQ(IO_rootname(gsv, "dir/archive.tar.gz"), "archive");
    EXPECT_STREQ(IO_rootname(gsv, ".profile"), "");
    EXPECT_STREQ(IO_rootname(gsv, std::string(63, 'r').c_str()), std::string(63, 'r').c_str());
    EXPECT_EQ(IO_rootname(gsv, std::string(64, 'r').c_str()), nullptr);   // never cut
    // The failed call leaves the shared buffer empty, so the root name of the call before can't be
    // mistaken for a result.
    EXPECT_STREQ(gsv->io->nameBuf, "");
    EXPECT_STREQ(IO_extension(gsv, "a/b"), "");
    EXPECT_EQ(IO_isabsolute(gsv, "C:x"), 1);
    EXPECT_EQ(IO_isabsolute(gsv, "x/y"), 0);

    char text[] = "a/./b//c/";
    EXPECT_STREQ(IO_normpath(gsv, text), "a/b/c");
    char out[FNAME_BUFFER];
    // The return value tells whether out holds a parent. When it doesn't fit, the result is 0 and
    // out is emptied.
    EXPECT_EQ(IO_parentdir(gsv, "a/b/c", out), 1);
    EXPECT_STREQ(out, "a/b");
    EXPECT_EQ(IO_parentdir(gsv, (std::string(300, 'p') + "/x").c_str(), out), 0);   // does not fit
    EXPECT_STREQ(out, "");
}


TEST_F(Fname, DirectoryTest)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    std::ofstream(dir / "file").put('x');
    // A name that is too long gives -2, which keeps it apart from the 0 for something that is not
    // a directory.
    struct { std::string in; int16_t want; } cases[] = {
        {"", 0},
        {"Q:", 1},                               // whatever the drive
        {"Q:/", 1},
        {"/", 1},
        {dir / "sub", 1},
        {dir / "sub/", 1},
        {dir / "file", 0},
        {dir / "missing", 0},
        {"//srv/share", 0},                      // an unmapped server is refused
        {std::string(300, 'd'), -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IO_isdir(gsv, c.in.c_str()), c.want) << c.in;
    // Tested outside the table because its std::string field can't hold a null pointer.
    EXPECT_EQ(IO_isdir(gsv, nullptr), 0);
}


TEST_F(Fname, Import)
{
    // Import reads backslashes as separators even while the POSIX form is set; the server moves to
    // its own field and the path is kept with '/'.
    FileName* fn = FNAME_import(gsv, "\\\\srv\\a\\b");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->kind, FNAME_LOCAL);
    EXPECT_STREQ(fn->server, "srv");
    EXPECT_STREQ(fn->text, "/a/b");
    // Export follows the form in force, so it has to be switched before this call. It stays
    // switched for the rest of the test, and the backslashes expected from FNAME_native below
    // depend on it.
    VOS_setNameForm(VOS_FORM_WINDOWS);
    char* native = FileNameExport(fn);
    EXPECT_STREQ(native, "\\\\srv\\a\\b");
    // An exported text is released through the name it came from, so this must happen before that
    // name is freed.
    FNAME_freeExport(fn, native);
    FNAME_free(fn);

    EXPECT_EQ(norm("C:\\dir\\..\\x", true), "C:/x");
    EXPECT_EQ(norm("\\\\srv", true), "/srv");
    EXPECT_EQ(norm("a\\\\b//c", true), "a/b/c");
    EXPECT_EQ(norm("abc://host/a\\b", true), "abc://host/a\\b");   // a URL keeps its path

    char out[FNAME_BUFFER];
    // FNAME_native keeps a trailing separator, whereas a name parsed with FNAME_new loses it.
    EXPECT_STREQ(FNAME_native(gsv, "C:/dir/sub/", out), "C:\\dir\\sub\\");
    EXPECT_STREQ(FNAME_native(gsv, "C:/", out), "C:\\");
    EXPECT_STREQ(FNAME_canonical(gsv, "abc://host/a/../b", out), "abc://host/b");
    EXPECT_STREQ(FNAME_unifySeparators(gsv, "a\\\\b//c\\", out), "a/b/c/");
    EXPECT_STREQ(FNAME_unifySeparators(gsv, nullptr, out), "");
}


// import -> export -> import gives the same name, in either form.
TEST_F(Fname, RoundTrips)
{
    struct { int form; const char* text; } cases[] = {
        {VOS_FORM_WINDOWS, "\\\\srv\\a\\b"},
        {VOS_FORM_WINDOWS, "C:\\x\\y"},
        {VOS_FORM_WINDOWS, "rel\\p\\..\\q"},
        {VOS_FORM_WINDOWS, "abc://host/a/b"},
        {VOS_FORM_POSIX, "/usr/share/doc"},
        {VOS_FORM_POSIX, "rel/./p"},
        {VOS_FORM_POSIX, "C:/x"},
        {VOS_FORM_POSIX, "http://h/x/y"},
    };
    for (const auto& c : cases) {
        VOS_setNameForm(c.form);
        FileName* first = FNAME_import(gsv, c.text);
        ASSERT_NE(first, nullptr) << c.text;
        char* native = FileNameExport(first);
        ASSERT_NE(native, nullptr) << c.text;
        FileName* again = FNAME_import(gsv, native);
        ASSERT_NE(again, nullptr) << native;
        // The parsed names are compared, not the native texts: "rel\p\..\q" is normalised on the
        // first import and does not come back as it was written.
        EXPECT_STREQ(FNAME_string(again), FNAME_string(first)) << c.text;
        FNAME_freeExport(first, native);
        FNAME_free(again);
        FNAME_free(first);
    }
}


// On Linux names keep '/'; mapped drives and servers become their
// directories, an unmapped drive passes through, an unmapped server is
// refused.
TEST_F(Fname, NativeFormOnLinux)
{
    char out[FNAME_BUFFER];
    EXPECT_STREQ(FNAME_native(gsv, "dir//sub/./x", out), "dir/sub/x");
    EXPECT_STREQ(FNAME_native(gsv, "dir/", out), "dir/");
    EXPECT_STREQ(FNAME_native(gsv, "C:/x", out), "C:/x");
    // A refusal returns null and also empties out, so the result of the call before is gone.
    EXPECT_EQ(FNAME_native(gsv, "//srv/a", out), nullptr);
    EXPECT_STREQ(out, "");

    // The mappings are set without a context, so the test removes them itself further down.
    ASSERT_EQ(VOS_mapRoot(VOS_ROOT_SERVER, "srv", "/mnt/srv"), 0);
    // The '/' at the end of the target is not doubled: "D:/x" gives "/data/x". "D:x" gives the
    // same, as a mapped drive has no current directory of its own here.
    ASSERT_EQ(VOS_mapRoot(VOS_ROOT_DRIVE, "D", "/data/"), 0);
    EXPECT_STREQ(FNAME_native(gsv, "//srv/a/b", out), "/mnt/srv/a/b");
    EXPECT_STREQ(FNAME_native(gsv, "D:/x", out), "/data/x");
    EXPECT_STREQ(FNAME_native(gsv, "D:x", out), "/data/x");
    EXPECT_STREQ(FNAME_native(gsv, "E:/x", out), "E:/x");
    // A null target removes the mapping, and the refusal checked below proves that it is gone.
    EXPECT_EQ(VOS_mapRoot(VOS_ROOT_SERVER, "srv", nullptr), 0);
    EXPECT_EQ(VOS_mapRoot(VOS_ROOT_DRIVE, "D", nullptr), 0);
    EXPECT_EQ(FNAME_native(gsv, "//srv/a", out), nullptr);

    // The formatter writes the native form.
    char line[64];
    STR_snprintf(gsv, line, (int32_t)sizeof line, "[%v]", "a//b/");
    EXPECT_STREQ(line, "[a/b/]");
}


// A name longer than a buffer fails; it is never cut.
TEST_F(Fname, LongNamesFail)
{
    char out[FNAME_BUFFER];
    // 255 characters and the closing zero are the most that fits. One more character, be it a
    // trailing '/' or another 'n', has to fail.
    std::string name = "/" + std::string(254, 'n');
    EXPECT_STREQ(FNAME_native(gsv, name.c_str(), out), name.c_str());
    EXPECT_STREQ(FNAME_canonical(gsv, name.c_str(), out), name.c_str());
    EXPECT_EQ(FNAME_native(gsv, (name + "/").c_str(), out), nullptr);   // room for no '/'
    name += "n";
    EXPECT_EQ(FNAME_native(gsv, name.c_str(), out), nullptr);
    EXPECT_EQ(FNAME_canonical(gsv, name.c_str(), out), nullptr);
    EXPECT_STREQ(out, "");

    // The 16-bit fields: a text of 32767 bytes or more is refused.
    std::string huge(40000, 'h');
    EXPECT_EQ(FNAME_new(gsv, huge.c_str()), nullptr);
    // 30000 bytes stay below the text limit, so this one is refused for its number of components.
    std::string seps(30000, '/');
    EXPECT_EQ(FNAME_new(gsv, seps.c_str()), nullptr);   // too many components
    std::string big(20000, 'b');
    // The limit of FNAME_BUFFER applies to the output buffers; a FileName itself can hold a much
    // longer text.
    EXPECT_EQ(norm(big.c_str()), big);
}


TEST_F(Fname, OptionValuesTakeTheLibrarysForm)
{
    // Backslashes are converted although the fixture set the POSIX form, and the trailing one is
    // dropped. The copy belongs to the caller, who gives it back to heap0.
    char* copy = UTL_fnameDup(gsv, "C:\\dir\\..\\x\\");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "C:/x");
    HEAP_free_huge(gsv, gsv->heap0, copy);
}


// Every allocation that fails gives NULL and leaks nothing.
TEST(FnameMemory, FailuresGiveNull)
{
    // Declared outside the lambdas because setup, body and cleanup share it. Each run makes and
    // frees its own context, so the fixture isn't used here.
    GSV* gsv = nullptr;
    std::string a(9000, 'a'), b(9000, 'b');
    a += "/x/../y";
    FAULT_reset();
    int runs = FAULT_eachFailure(
        false, [&] { ASSERT_EQ(TEST_contextNew(&gsv), 0); },
        [&] {
            FileName* x = FNAME_new(gsv, a.c_str());
            FileName* y = FNAME_import(gsv, b.c_str());
            // x or y may be null when an earlier allocation failed. The join and the frees are
            // still called, so they have to accept null.
            FileName* j = FNAME_join(x, y);
            // A null result is allowed, but a result that does arrive must be complete: "/x/../y"
            // shrinks to "/y", and b follows in full.
            if (j != nullptr) {
                EXPECT_EQ(std::string(FNAME_string(j)), std::string(9000, 'a') + "/y/" + b);
            }
            FNAME_free(j);
            FNAME_free(y);
            FNAME_free(x);
        },
        [&] {
            TEST_contextFree(gsv);
            // Checked after each run, so a leak is tied to the failure that caused it.
            EXPECT_EQ(FAULT_live(), 0);
        });
    // Guards against a run count so low that the failure paths were hardly reached.
    EXPECT_GT(runs, 3);
}
