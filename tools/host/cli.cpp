// sievehost: runs files through a chain of filters of the library (by
// default the zone filter in html mode and the tagsieve module) and
// prints the FIELD tokens the chain's last stage makes, one
// "name<TAB>value" line each (bytes outside printable ASCII, and the
// backslash, written as \xHH and \\). With -a every token that comes
// out is printed. Every write is checked: output that cannot be written
// fails the run.
#include "tools/host/cli.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/host/host.h"

// Turns command-line options into one chain command, runs it over each named file in turn and maps
// the outcome to an exit status. HOST_main settles options, set name and chain before it starts
// the library, so a usage mistake costs no start-up. HOST_runFile then hands each token to onField
// or onAnyToken, and a nonzero answer from either ends the document. The error flag of stdout is
// the state they share: single writes go unchecked, and outFailed looks at the flag afterwards.
static const char USAGE[] =
    "usage: sievehost [-a] [-c 850|8859] [-f CHAIN] FILE...\n"
    "  -a         print every token, not only the fields the chain's last stage makes\n"
    "  -c SET     the library's character set: 850 or 8859 (default 8859)\n"
    "  -f CHAIN   the filter commands from the file on, separated by '|'\n"
    "             (default \"" HOST_DEFAULT_CHAIN "\"); filters that are not built in\n"
    "             are bound by name from the installation\n"
    "exit status: 0 done, 1 a filter failed, 2 usage, 3 a file could not be read,\n"
    "             4 a filter of the chain could not be made, 5 the library did not\n"
    "             start (no installation), 6 the output could not be written\n";


// Nonzero once a write to the output failed.
static int outFailed(FILE* out = stdout)
{
    // The stream's error flag stays set once raised, so one look after several writes catches a
    // failure in any of them. Buffered bytes can still fail later, at the flush.
    return ferror(out) != 0;
}


static void printEscaped(FILE* out, const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        // Without the unsigned cast, a byte such as 0xE5 could be negative where char is signed
        // and print as \xFFFFFFE5 instead of \xE5. Tabs and newlines inside a value become \x09
        // and \x0A, so they cannot break the line format.
        unsigned char c = (unsigned char)s[i];
        if (c == '\\')
            fputs("\\\\", out);
        else if (c >= 0x20 && c < 0x7F)
            putc(c, out);
        else
            fprintf(out, "\\x%02X", c);
    }
}


static void printText(FILE* out, const char* s)
{
    if (s != nullptr)
        printEscaped(out, s, std::strlen(s));
}


static void printField(FILE* out, const TstrToken* tok)
{
    const char* value = reinterpret_cast<const char*>(tok->word[3]);
    uintptr_t length = tok->word[2];
    printText(out, reinterpret_cast<const char*>(tok->word[0]));
    putc('\t', out);
    // A length of 0 means the value is read up to its terminating zero; a nonzero length is taken
    // as it is, and zero bytes inside it print as \x00.
    if (length != 0 && value != nullptr)
        printEscaped(out, value, (size_t)length);
    else
        printText(out, value);
    putc('\n', out);
}


int HOST_printToken(FILE* out, const TstrToken* tok, bool all)
{
    if (!all) {
        if (tok->type == TSTR_TOK_FIELD)
            printField(out, tok);
        return outFailed(out);
    }
    const char* text = tok->text;
    // A negative length counts as 0; cast directly, -1 would become a huge size_t.
    size_t length = tok->length > 0 ? (size_t)tok->length : 0;
    switch (tok->type) {
    case TSTR_TOK_FIELD:
        fputs("FIELD\t", out);
        printField(out, tok);
        return outFailed(out);
    case TSTR_TOK_ATTRIBUTE:
        fputs("ATTRIBUTE\t", out);
        printField(out, tok);
        return outFailed(out);
    case TSTR_TOK_ZONE:
        fputs(TSTR_tokHalf(tok, 28) ? "ZONE END\t" : "ZONE\t", out);
        text = reinterpret_cast<const char*>(tok->word[0]);
        length = text != nullptr ? std::strlen(text) : 0;
        break;
    case TSTR_TOK_MARKUP:
        fputs("MARKUP\t", out);
        break;
    case TSTR_TOK_PUNCT:
        fputs("PUNCT\t", out);
        break;
    case TSTR_TOK_CHUNK:
        fputs("CHUNK\t", out);
        // A chunk carries its bytes in word 1 and their count in word 0, so the token's own text
        // and length are not used.
        text = reinterpret_cast<const char*>(tok->word[1]);
        length = (size_t)tok->word[0];
        break;
    default:
        fprintf(out, "TOKEN %d\t", tok->type);
        break;
    }
    if (text != nullptr && length > 0)
        printEscaped(out, text, length);
    putc('\n', out);
    return outFailed(out);
}


static int onField(void*, const TstrToken* tok, bool lastStage)
{
    // Tokens an earlier stage owns print nothing, but still report a failed output so that the run
    // stops.
    return lastStage ? HOST_printToken(stdout, tok, false) : outFailed();
}


static int onAnyToken(void*, const TstrToken* tok, bool)
{
    return HOST_printToken(stdout, tok, true);
}


// The message for a document that failed; the exit status it sets.
static int documentFailed(const char* path, int16_t st)
{
    switch (st) {
    case HOST_DOC_OUTPUT_FAILED:
        // No message here: HOST_main prints one for the whole run after its loop.
        return HOST_NO_OUTPUT;
    case HOST_DOC_NO_SOURCE:
        fprintf(stderr, "sievehost: cannot read %s\n", path);
        return HOST_NO_INPUT;
    case HOST_DOC_NO_CHAIN:
        fprintf(stderr, "sievehost: %s: a filter of the chain could not be made\n", path);
        return HOST_NO_CHAIN;
    default:
        fprintf(stderr, "sievehost: %s: the chain answered %d\n", path, st);
        return HOST_FILTER_FAILED;
    }
}


int HOST_main(int argc, char** argv)
{
    bool all = false;
    const char* setName = "8859";
    const char* chainText = HOST_DEFAULT_CHAIN;
    int opt;
    while ((opt = getopt(argc, argv, "ac:f:h")) != -1) {
        switch (opt) {
        case 'a': all = true; break;
        case 'c': setName = optarg; break;
        case 'f': chainText = optarg; break;
        case 'h':
            fputs(USAGE, stdout);
            // The flush forces the buffered text out, so a help text that cannot be written gives
            // status 6.
            return fflush(stdout) == 0 && !outFailed() ? HOST_OK : HOST_NO_OUTPUT;
        default: fputs(USAGE, stderr); return HOST_USAGE;
        }
    }
    // hostLocale takes every name but "8859" as english, so other names must stop here.
    if (std::strcmp(setName, "850") != 0 && std::strcmp(setName, "8859") != 0) {
        fprintf(stderr, "sievehost: unknown character set \"%s\" (850 or 8859)\n", setName);
        return HOST_USAGE;
    }
    HostChain chain;
    if (HOST_chainParse(&chain, chainText) != TS_OK) {
        fprintf(stderr, "sievehost: the chain \"%s\" has an empty or too long stage\n", chainText);
        return HOST_USAGE;
    }
    if (optind >= argc) {
        fputs(USAGE, stderr);
        return HOST_USAGE;
    }
    HostLibrary lib;
    int16_t st = HOST_libraryStart(&lib, nullptr, setName);
    if (st != TS_OK) {
        fprintf(stderr, "sievehost: the library did not start (%d): no installation found from"
                        " the program's directory (ZUB20COMMON names one)\n", st);
        // HOST_libraryStart has already cleaned up after its own failure, so there is nothing to
        // end.
        return HOST_NO_LIBRARY;
    }

    int result = HOST_OK;
    int files = argc - optind;
    for (int i = optind; i < argc && result != HOST_NO_OUTPUT; i++) {
        if (files > 1)
            printf("# %s\n", argv[i]);
        st = outFailed() ? (int16_t)HOST_DOC_OUTPUT_FAILED
                         : HOST_runFile(lib.gsv, &chain, argv[i], all ? onAnyToken : onField, nullptr);
        if (st != TS_OK) {
            int failure = documentFailed(argv[i], st);
            // The first failure is kept, except that an output failure replaces it: 3 then 1 stays
            // 3, 3 then 6 becomes 6.
            if (result == HOST_OK || failure == HOST_NO_OUTPUT)
                result = failure;
        }
    }
    // Short output may reach the device only at this flush; without it a failed write could still
    // exit 0.
    if ((fflush(stdout) != 0 || outFailed()) && result != HOST_NO_OUTPUT)
        result = HOST_NO_OUTPUT;
    if (result == HOST_NO_OUTPUT)
        fprintf(stderr, "sievehost: cannot write the output: %s\n", std::strerror(errno ? errno : EIO));
    HOST_libraryEnd(&lib);
    return result;
}
