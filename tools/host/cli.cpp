// sievehost: runs HTML files through the tagsieve module and prints the
// FIELD tokens it puts ahead of META tags, one "name<TAB>value" line each
// (bytes outside printable ASCII, and the backslash, written as \xHH and
// \\). With -a every token that comes out is printed. Every write is
// checked: output that cannot be written fails the run.
#include "tools/host/cli.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/vos.h"
#include "tools/host/host.h"

static const char USAGE[] =
    "usage: sievehost [-a] [-c 850|8859] [-m MODULE] FILE...\n"
    "  -a         print every token, not only the fields\n"
    "  -c SET     name of the host's character set: 850 or 8859 (default 8859)\n"
    "  -m MODULE  the module file (default: tagsieve.so beside this program)\n"
    "exit status: 0 done, 1 the module failed, 2 usage, 3 a file could not be read\n"
    "             or handled, 4 the module did not load, 5 its driver table is wrong,\n"
    "             6 the output could not be written\n";


// Nonzero once a write to the output failed.
static int outFailed(FILE* out = stdout)
{
    return ferror(out) != 0;
}


static void printEscaped(FILE* out, const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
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
    const char* value = reinterpret_cast<const char*>(tok->word[TSTR_FIELD_VALUE]);
    uintptr_t length = tok->word[TSTR_FIELD_LENGTH];
    printText(out, reinterpret_cast<const char*>(tok->word[TSTR_FIELD_NAME]));
    putc('\t', out);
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
    switch (tok->type) {
    case TSTR_TOK_FIELD:
        fputs("FIELD\t", out);
        printField(out, tok);
        return outFailed(out);
    case TSTR_TOK_MARKUP:
        fputs("MARKUP\t", out);
        break;
    case TSTR_TOK_CHUNK:
        fputs("CHUNK\t", out);
        break;
    default:
        fprintf(out, "TOKEN %d\t", tok->type);
        break;
    }
    if (tok->text != nullptr && tok->length > 0)
        printEscaped(out, tok->text, (size_t)tok->length);
    putc('\n', out);
    return outFailed(out);
}


static int onField(void* arg, const TstrToken* tok)
{
    (void)arg;
    return HOST_printToken(stdout, tok, false);
}


static int onAnyToken(void* arg, const TstrToken* tok)
{
    (void)arg;
    return HOST_printToken(stdout, tok, true);
}


static std::string defaultModule()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "tagsieve.so";
    self[n] = 0;
    std::string dir(self);
    size_t slash = dir.rfind('/');
    return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/tagsieve.so";
}


char* HOST_readFile(const char* path, size_t* size, bool* noMemory)
{
    *noMemory = false;
    *size = 0;
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return nullptr;
    size_t cap = 65536, used = 0;
    char* data = static_cast<char*>(VOS_malloc(cap + 1));
    bool failed = data == nullptr;
    while (!failed) {
        if (used == cap) {
            char* grown = cap <= (SIZE_MAX - 1) / 2 ? static_cast<char*>(VOS_realloc(data, 2 * cap + 1)) : nullptr;
            if (grown == nullptr) {
                failed = true;
                break;
            }
            data = grown;
            cap *= 2;
        }
        size_t n = fread(data + used, 1, cap - used, f);
        used += n;
        if (n == 0)
            break;
    }
    *noMemory = failed;
    if (ferror(f) != 0)
        failed = true;
    int saved = errno;
    fclose(f);
    if (failed) {
        VOS_free(data);
        errno = *noMemory ? ENOMEM : saved;
        return nullptr;
    }
    data[used] = 0;
    *size = used;
    return data;
}


// The message for a document that failed; the exit status it sets.
static int documentFailed(const char* path, int16_t st, const HostStream* hs)
{
    if (st == HOST_DOC_OUTPUT_FAILED)
        return HOST_NO_OUTPUT;
    if (st == HOST_DOC_HOST_FAILED) {
        if (hs->hostStatus == HOST_ST_TOO_LONG)
            fprintf(stderr, "sievehost: %s: a tag is longer than a token can hold\n", path);
        else
            fprintf(stderr, "sievehost: %s: the host ran out of memory\n", path);
        return HOST_NO_INPUT;
    }
    fprintf(stderr, "sievehost: %s: the module answered %d\n", path, st);
    return HOST_FILTER_FAILED;
}


int HOST_main(int argc, char** argv)
{
    bool all = false;
    const char* setName = "8859";
    std::string modulePath;
    int opt;
    while ((opt = getopt(argc, argv, "ac:m:h")) != -1) {
        switch (opt) {
        case 'a': all = true; break;
        case 'c': setName = optarg; break;
        case 'm': modulePath = optarg; break;
        case 'h':
            fputs(USAGE, stdout);
            return fflush(stdout) == 0 && !outFailed() ? HOST_OK : HOST_NO_OUTPUT;
        default: fputs(USAGE, stderr); return HOST_USAGE;
        }
    }
    if (std::strcmp(setName, "850") != 0 && std::strcmp(setName, "8859") != 0) {
        fprintf(stderr, "sievehost: unknown character set \"%s\" (850 or 8859)\n", setName);
        return HOST_USAGE;
    }
    if (optind >= argc) {
        fputs(USAGE, stderr);
        return HOST_USAGE;
    }
    if (modulePath.empty())
        modulePath = defaultModule();

    HostModule module;
    int st = HOST_moduleOpen(&module, modulePath.c_str(), "tagsieve");
    if (st != HOST_OK) {
        fprintf(stderr, "sievehost: %s\n", module.error);
        HOST_moduleClose(&module);
        return st;
    }
    HostContext ctx;
    HOST_contextInit(&ctx, setName);
    HostStream stream;
    int16_t fst = HOST_streamOpen(&stream, &ctx, &module, "tagsieve");
    if (fst != TS_OK) {
        fprintf(stderr, "sievehost: module %s: \"TstrNew\" answered %d\n", modulePath.c_str(), fst);
        HOST_moduleClose(&module);
        return HOST_FILTER_FAILED;
    }

    int result = HOST_OK;
    int files = argc - optind;
    for (int i = optind; i < argc && result != HOST_NO_OUTPUT; i++) {
        size_t size = 0;
        bool noMemory = false;
        char* data = HOST_readFile(argv[i], &size, &noMemory);
        if (data == nullptr) {
            if (noMemory)
                fprintf(stderr, "sievehost: cannot read %s: out of memory\n", argv[i]);
            else
                fprintf(stderr, "sievehost: cannot read %s: %s\n", argv[i], std::strerror(errno));
            result = HOST_NO_INPUT;
            continue;
        }
        if (files > 1)
            printf("# %s\n", argv[i]);
        fst = outFailed() ? (int16_t)HOST_DOC_OUTPUT_FAILED
                          : HOST_runDocument(&stream, data, size, all ? onAnyToken : onField, nullptr);
        VOS_free(data);
        if (fst != TS_OK) {
            int failure = documentFailed(argv[i], fst, &stream);
            if (result == HOST_OK || failure == HOST_NO_OUTPUT)
                result = failure;
        }
    }
    if ((fflush(stdout) != 0 || outFailed()) && result != HOST_NO_OUTPUT)
        result = HOST_NO_OUTPUT;
    if (result == HOST_NO_OUTPUT)
        fprintf(stderr, "sievehost: cannot write the output: %s\n", std::strerror(errno ? errno : EIO));
    HOST_streamClose(&stream);
    HOST_moduleClose(&module);
    return result;
}
