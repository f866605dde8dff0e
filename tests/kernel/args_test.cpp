/*
 * Checks how a command line is cut into words and how options are then taken out of an argument
 * vector. The split() helper runs ARGV_split on a writable copy of the text, and parse() runs
 * ARG_parse on a vector it may rearrange, then copies out what is left. The parser tests mostly
 * share one option table, whose rows and results are reached through the same enum. Values may
 * come from dash forms, slash forms or the environment, and the environment test must unset its
 * variables again, because the other parses would see them. The usage tests compare the captured
 * standard output to the letter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/args.h"
#include "support/test_context.h"

namespace {

// The vector has one slot more than max for the closing null, and is filled with a non-null value
// first, so a null at argv[*count] can only have been put there by the call. With max 2 and "a b c
// d", count is 2 and argv[2] must be null. The words are copied into strings because the text they
// were cut from ends with this function.
std::vector<std::string> split(GSV* gsv, const char* input, int32_t max, int32_t* count)
{
    std::string          text = input;
    std::vector<char*>   argv(static_cast<size_t>(max) + 1, reinterpret_cast<char*>(1));
    EXPECT_EQ(ARGV_split(gsv, text.data(), argv.data(), count, max), TS_OK);
    std::vector<std::string> words;
    for (int32_t k = 0; k < *count; ++k)
        words.push_back(argv[k]);
    EXPECT_EQ(argv[*count], nullptr);
    return words;
}

using Words = std::vector<std::string>;

}  // namespace


TEST(ArgvSplit, CutsWordsQuotesAndEscapes)
{
    ScopedContext ctx;
    struct Case {
        const char* text;
        Words       words;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t\n ", {}},
        {"zone -n 5", {"zone", "-n", "5"}},
        {"  lead   and\ttrail  ", {"lead", "and", "trail"}},
        {"say 'two words' \"and more\" end", {"say", "two words", "and more", "end"}},
        {"open 'runs to the end", {"open", "runs to the end"}},
        {"a\\ b c", {"a\\ b", "c"}},                 // the backslash stays
        {"it's here", {"it's", "here"}},             // a quote inside a word is plain
        {"\"a\\\"b\" c", {"a\\\"b", "c"}},           // escaped quote inside quotes
        {"\\ x", {"\\", "x"}},                       // first character is no escape
        {"'' x", {"", "x"}},                         // empty quoted word
        {"\"ab\"cd", {"ab", "cd"}},
        {"end\\", {"end\\"}},                        // backslash at the very end
        {"'open\\", {"open\\"}},
        {"x \\", {"x", "\\"}},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that a count of 0 for empty text must really have been written.
        int32_t count = -1;
        EXPECT_EQ(split(ctx.get(), c.text, 10, &count), c.words) << "text: " << c.text;
        EXPECT_EQ(count, static_cast<int32_t>(c.words.size()));
    }
}


TEST(ArgvSplit, StopsAtTheMaximum)
{
    ScopedContext ctx;
    int32_t count = 0;
    // Words beyond the maximum are dropped and the status is still TS_OK, which split() checks.
    // With a maximum of 0 the vector still receives its closing null.
    EXPECT_EQ(split(ctx.get(), "a b c d", 2, &count), (Words{"a", "b"}));
    EXPECT_EQ(split(ctx.get(), "a b c d", 0, &count), Words{});
}


TEST(ArgvSplit, CountingAloneLeavesTheText)
{
    ScopedContext ctx;
    std::string text = "one 'two three' four\\ five";
    std::string before = text;
    int32_t     count = -1;
    // Without a vector the call only counts, and the maximum of 0 does not limit it: the quoted
    // pair and the escaped blank each make one word, so three in all.
    EXPECT_EQ(ARGV_split(ctx.get(), text.data(), nullptr, &count, 0), TS_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(text, before);

    // A null text counts as no words and is no error.
    EXPECT_EQ(ARGV_split(ctx.get(), nullptr, nullptr, &count, 0), TS_OK);
    EXPECT_EQ(count, 0);
}


namespace {

// The order must match the rows of kOptions, since these values index both the table and the
// results. OPTIONS comes last and so gives their number.
enum { LANGUAGE, VERBOSE, FILES, DEBUG, LIMIT, NAME, SKIP, OPTIONS };

// A letter of 0 means there is no short form. A name that starts with "_" is hidden: usage leaves
// it out unless asked, and its letter must be written with the underscore too, as in -_d.
const ArgOption kOptions[OPTIONS] = {
    {0,   "LANGUAGE", ARG_STR},
    {'v', "verbose",  ARG_FLAG},
    {'f', "files",    ARG_INT},
    {'d', "_DEBUG",   ARG_INT},
    {0,   "limit",    ARG_LONG},
    {0,   "name",     ARG_FNAME},
    {'s', "skip",     ARG_OPT},
};

// An argument vector that the parser may rearrange.
struct Argv {
    std::vector<std::string> text;
    std::vector<char*>       ptrs;

    // The pointers are taken only once all strings are in place, because a short string keeps its
    // bytes inside the object and would carry them away if the vector grew. For the same reason a
    // copied Argv would still point into the strings of the first one.
    explicit Argv(std::vector<std::string> words) : text(std::move(words))
    {
        for (std::string& s : text)
            ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    // Reads through the pointers, not the strings, and so sees the order the parser left.
    Words words(int32_t count) const
    {
        Words w;
        for (int32_t k = 0; k < count; ++k)
            w.push_back(ptrs[k]);
        return w;
    }
};

struct Parsed {
    int16_t   status;
    Words     left;
    ArgResult results[OPTIONS];
};

Parsed parse(GSV* gsv, std::vector<std::string> words)
{
    Argv    argv(std::move(words));
    int32_t argc = static_cast<int32_t>(argv.text.size());
    char**  av   = argv.ptrs.data();
    Parsed  p{};
    // The parser gets the address of av, but the words are read back from argv.ptrs, so this
    // relies on the array being rearranged in place from its first slot.
    p.status = ARG_parse(gsv, &argc, &av, OPTIONS, kOptions, p.results);
    p.left   = argv.words(argc);
    // The closing null must have moved down to the new end.
    EXPECT_EQ(argv.ptrs[argc], nullptr);
    for (int k = 0; k < OPTIONS; ++k)
        if (kOptions[k].type == ARG_STR && p.results[k].given)
            p.results[k].value = 0;  // points into the vector, gone now
    // This runs after a failed parse as well. It must leave the given flags and the integer values
    // alone, since the tests read them from the returned copy.
    ARG_free(gsv, OPTIONS, kOptions, p.results);
    return p;
}

}  // namespace


TEST(ArgParse, DashAndSlashFormsTakeOptionsOut)
{
    ScopedContext ctx;
    struct Case {
        Words                    in;
        int16_t                  status;
        Words                    left;
        std::vector<int>         given;
    };
    // An unknown option stays and may be followed by one plain word, which is passed over:
    // "-unknown value -v" still takes -v. With "-unknown a b -v" the second plain word ends the
    // parse and -v stays. A repeated option fails, but the first one keeps its value and is
    // already taken out, so only /language=b is left.
    const Case cases[] = {
        {{"prog", "-LANGUAGE", "german"}, TS_OK, {"prog"}, {LANGUAGE}},
        {{"prog", "-language", "german", "rest"}, TS_OK, {"prog", "rest"}, {LANGUAGE}},
        {{"prog", "/language=german"}, TS_OK, {"prog"}, {LANGUAGE}},
        {{"prog", "/LANG=german"}, TS_OK, {"prog", "/LANG=german"}, {}},      // prefix of the text, not of the name
        {{"prog", "/language="}, TS_OK, {"prog", "/language="}, {}},          // empty value: no match
        {{"prog", "-LANGUAGE"}, TS_FAIL, {"prog", "-LANGUAGE"}, {}},          // no value
        {{"prog", "-LANGUAGE", "-v"}, TS_FAIL, {"prog", "-LANGUAGE", "-v"}, {}},
        {{"prog", "-LANGUAGE", "a", "/language=b"}, TS_FAIL, {"prog", "/language=b"}, {LANGUAGE}},
        {{"prog", "-v", "-F", "3", "x"}, TS_OK, {"prog", "x"}, {VERBOSE, FILES}},
        {{"prog", "-verbose"}, TS_OK, {"prog"}, {VERBOSE}},
        {{"prog", "/verbose"}, TS_OK, {"prog"}, {VERBOSE}},
        {{"prog", "/verbose=1"}, TS_OK, {"prog", "/verbose=1"}, {}},          // a flag is the name alone
        {{"prog", "-d", "1"}, TS_OK, {"prog", "-d", "1"}, {}},                // hidden letter needs "_"
        {{"prog", "-_d", "1"}, TS_OK, {"prog"}, {DEBUG}},
        {{"prog", "-_debug", "0x10"}, TS_OK, {"prog"}, {DEBUG}},
        {{"prog", "-s", "ignored"}, TS_OK, {"prog"}, {SKIP}},
        {{"prog", "-unknown", "value", "-v"}, TS_OK, {"prog", "-unknown", "value"}, {VERBOSE}},
        {{"prog", "plain", "-v"}, TS_OK, {"prog", "plain", "-v"}, {}},        // a plain word ends the parse
        {{"prog", "-", "x", "-v"}, TS_OK, {"prog", "-", "x"}, {VERBOSE}},
        {{"prog", "-unknown", "a", "b", "-v"}, TS_OK, {"prog", "-unknown", "a", "b", "-v"}, {}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(ctx.get(), c.in);
        std::string what;
        for (const std::string& w : c.in)
            what += w + " ";
        EXPECT_EQ(p.status, c.status) << what;
        EXPECT_EQ(p.left, c.left) << what;
        for (int k = 0; k < OPTIONS; ++k) {
            // Compared for each option in both directions, so an option set by mistake fails the
            // case as much as a missing one.
            bool want = std::find(c.given.begin(), c.given.end(), k) != c.given.end();
            EXPECT_EQ(p.results[k].given != 0, want) << what << " option " << kOptions[k].name;
        }
    }
}


TEST(ArgParse, ValuesAreStoredByType)
{
    ScopedContext ctx;
    Argv      argv({"prog", "-files", "42", "/limit=-7", "-LANGUAGE", "german", "/name=a\\b.txt", "-_d", "x1F"});
    char**    av = argv.ptrs.data();
    ArgResult r[OPTIONS];
    // With no argc the end is found by the closing null alone. The result array is not cleared
    // beforehand, so the zero expected for SKIP must come from the parser.
    ASSERT_EQ(ARG_parse(ctx.get(), nullptr, &av, OPTIONS, kOptions, r), TS_OK);
    EXPECT_EQ(argv.words(1), Words{"prog"});
    EXPECT_EQ(av[1], nullptr);
    EXPECT_EQ(static_cast<int32_t>(r[FILES].value), 42);
    EXPECT_EQ(static_cast<int32_t>(r[LIMIT].value), -7);
    // The hex form is also accepted without a leading zero: x1F is 31.
    EXPECT_EQ(static_cast<int32_t>(r[DEBUG].value), 0x1F);
    EXPECT_STREQ(reinterpret_cast<const char*>(r[LANGUAGE].value), "german");
    // A file name has its backslashes turned into slashes, unlike a plain string value.
    EXPECT_STREQ(reinterpret_cast<const char*>(r[NAME].value), "a/b.txt");
    EXPECT_EQ(r[SKIP].given, 0);
    EXPECT_EQ(ARG_free(ctx.get(), OPTIONS, kOptions, r), TS_OK);
    // ARG_free clears the value of the file name, so no old pointer is left in the result.
    EXPECT_EQ(r[NAME].value, 0u);
}


TEST(ArgParse, IntegerValuesThatOverflowAreRefused)
{
    ScopedContext ctx;
    struct Case {
        const char* text;
        bool        fits;
        int32_t     value;
    };
    // Decimal values must fit a signed 32-bit integer, while hex is taken as a 32-bit pattern:
    // 0xFFFFFFFF gives -1 and one more digit no longer fits. Leading blanks are skipped and
    // reading stops at the first character that is no digit, so "  12abc" gives 12.
    const Case cases[] = {
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"0xFFFFFFFF", true, -1},
        {"0x100000000", false, 0},
        {"  12abc", true, 12},
        {"+5", true, 0},
    };
    for (const Case& c : cases) {
        // The slash form, since a value after "-files" may not begin with "-".
        Parsed p = parse(ctx.get(), {"prog", std::string("/files=") + c.text});
        // A value that does not fit fails the parse and also leaves the option marked as not
        // given.
        EXPECT_EQ(p.status, c.fits ? TS_OK : TS_FAIL) << c.text;
        EXPECT_EQ(p.results[FILES].given != 0, c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(static_cast<int32_t>(p.results[FILES].value), c.value) << c.text;
        }
    }
}


TEST(ArgParse, OptionsNotGivenComeFromTheEnvironment)
{
    ScopedContext ctx;
    // The variable name is ZUB20 followed by the option name in upper case, with the underscore of
    // a hidden option kept.
    setenv("ZUB20LANGUAGE", "swedish", 1);
    setenv("ZUB20_DEBUG", "3", 1);
    // Too large for 32 bits, yet the first parse succeeds: -files is on the command line, so this
    // value does not count. The second parse has no -files and fails on it.
    setenv("ZUB20FILES", "99999999999", 1);

    Argv      argv({"prog", "-files", "8"});
    int32_t   argc = 3;
    char**    av = argv.ptrs.data();
    ArgResult r[OPTIONS];
    EXPECT_EQ(ARG_parse(ctx.get(), &argc, &av, OPTIONS, kOptions, r), TS_OK);
    EXPECT_EQ(argc, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(r[LANGUAGE].value), "swedish");
    EXPECT_EQ(static_cast<int32_t>(r[DEBUG].value), 3);
    EXPECT_EQ(static_cast<int32_t>(r[FILES].value), 8);   // the command line wins
    EXPECT_EQ(r[VERBOSE].given, 0);

    // An overflowing value from the environment fails like one on the command line.
    Argv argv2({"prog"});
    // Both were changed by the first parse and have to be set again.
    argc = 1;
    av = argv2.ptrs.data();
    EXPECT_EQ(ARG_parse(ctx.get(), &argc, &av, OPTIONS, kOptions, r), TS_FAIL);

    // The environment belongs to the whole process, so variables left here would reach later
    // tests.
    unsetenv("ZUB20LANGUAGE");
    unsetenv("ZUB20_DEBUG");
    unsetenv("ZUB20FILES");
    EXPECT_EQ(UTL_getenv(ctx.get(), "ZUB20LANGUAGE"), nullptr);
}


TEST(ArgUsage, ListsTheOptionsAfterArgs)
{
    ScopedContext ctx;
    testing::internal::CaptureStdout();
    // The last argument of 0 leaves out _DEBUG, which would stand between FILES and LIMIT. Names
    // are printed in upper case however the table spells them.
    ARG_usage(ctx.get(), OPTIONS, kOptions, '-', 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Args:\n"
              "  -LANGUAGE <str>\n"
              "  -VERBOSE                (-v)\n"
              "  -FILES <int>            (-f)\n"
              "  -LIMIT <long>\n"
              "  -NAME <fname>\n"
              "  -SKIP <opt>             (-s)\n");

    testing::internal::CaptureStdout();
    // The slash form joins the value with "=" and shows no short letters.
    ARG_usage(ctx.get(), OPTIONS, kOptions, '/', 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Args:\n"
              "  /LANGUAGE=<str>\n"
              "  /VERBOSE\n"
              "  /FILES=<int>\n"
              "  /_DEBUG=<int>\n"
              "  /LIMIT=<long>\n"
              "  /NAME=<fname>\n"
              "  /SKIP=<opt>\n");

    const ArgOption longer[] = {
        {'x', "_HIDDENFLAG", ARG_FLAG},
        {'q', "AVERYLONGOPTIONNAME", ARG_STR},
    };
    testing::internal::CaptureStdout();
    // A line too long for the letter column is not cut; two blanks then part it from the letter.
    ARG_usage(ctx.get(), 2, longer, '-', 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Args:\n"
              "  -_HIDDENFLAG           (-_x)\n"
              "  -AVERYLONGOPTIONNAME <str>  (-q)\n");
}


TEST(ArgParse, QuestionMarkPrintsUsageAndStays)
{
    ScopedContext ctx;
    const ArgOption one[] = {{'v', "verbose", ARG_FLAG}, {0, "_secret", ARG_FLAG}};
    struct Case {
        const char* arg;
        const char* out;
    };
    // The character before the question mark picks the form in which options are listed, and the
    // underscore adds the hidden ones.
    const Case cases[] = {
        {"-?", "Args:\n  -VERBOSE                (-v)\n"},
        {"-_?", "Args:\n  -VERBOSE                (-v)\n  -_SECRET\n"},
        {"/?", "Args:\n  /VERBOSE\n"},
        {"/_?", "Args:\n  /VERBOSE\n  /_SECRET\n"},
    };
    for (const Case& c : cases) {
        Argv      argv({"prog", c.arg});
        int32_t   argc = 2;
        char**    av = argv.ptrs.data();
        ArgResult r[2];
        testing::internal::CaptureStdout();
        EXPECT_EQ(ARG_parse(ctx.get(), &argc, &av, 2, one, r), TS_OK);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.arg;
        // The question mark is not taken out, so the caller can still find it and decide what to
        // do.
        EXPECT_EQ(argc, 2);
    }
}


TEST(ArgParse, SmallQueries)
{
    ScopedContext ctx;
    EXPECT_STREQ(ARG_typeName(ctx.get(), ARG_INT), "int");
    EXPECT_STREQ(ARG_typeName(ctx.get(), ARG_LONG), "long");
    EXPECT_STREQ(ARG_typeName(ctx.get(), ARG_STR), "str");
    EXPECT_STREQ(ARG_typeName(ctx.get(), ARG_FNAME), "fname");
    EXPECT_STREQ(ARG_typeName(ctx.get(), ARG_OPT), "opt");
    // A flag takes no value and so has no type name; a number that is no type gives null as well.
    EXPECT_EQ(ARG_typeName(ctx.get(), ARG_FLAG), nullptr);
    EXPECT_EQ(ARG_typeName(ctx.get(), 5), nullptr);

    EXPECT_TRUE(ARG_isOption(ctx.get(), "-x"));
    EXPECT_TRUE(ARG_isOption(ctx.get(), "/?"));
    EXPECT_FALSE(ARG_isOption(ctx.get(), "-"));
    // This is narrower than what the parser takes: ARG_parse accepts /limit=-7, but a slash word
    // with a value is no option here.
    EXPECT_FALSE(ARG_isOption(ctx.get(), "/x=1"));
    EXPECT_FALSE(ARG_isOption(ctx.get(), "/??"));
    EXPECT_FALSE(ARG_isOption(ctx.get(), "plain"));
}
