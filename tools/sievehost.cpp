// sievehost: runs HTML files through the tagsieve module and prints the
// FIELD tokens it puts ahead of META tags, one "name<TAB>value" line each
// (bytes outside printable ASCII, and the backslash, written as \xHH and
// \\). With -a every token that comes out is printed.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/sievehost.h"

static const char USAGE[] =
    "usage: sievehost [-a] [-c 850|8859] [-m MODULE] FILE...\n"
    "  -a         print every token, not only the fields\n"
    "  -c SET     name of the host's character set: 850 or 8859 (default 8859)\n"
    "  -m MODULE  the module file (default: tagsieve.so beside this program)\n"
    "exit status: 0 done, 1 the module failed, 2 usage, 3 a file could not be read,\n"
    "             4 the module did not load, 5 its driver table is wrong\n";


static void printEscaped(const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == '\\')
            fputs("\\\\", stdout);
        else if (c >= 0x20 && c < 0x7F)
            putchar(c);
        else
            printf("\\x%02X", c);
    }
}


static void printText(const char* s)
{
    if (s != nullptr)
        printEscaped(s, std::strlen(s));
}


static void printField(const TstrToken* tok)
{
    const char* value = reinterpret_cast<const char*>(tok->word[3]);
    printText(reinterpret_cast<const char*>(tok->word[0]));
    putchar('\t');
    if (tok->word[2] != 0 && value != nullptr)
        printEscaped(value, (size_t)(int32_t)tok->word[2]);
    else
        printText(value);
    putchar('\n');
}


static void onField(void* arg, const TstrToken* tok)
{
    (void)arg;
    if (tok->type == TSTR_TOK_FIELD)
        printField(tok);
}


static void onAnyToken(void* arg, const TstrToken* tok)
{
    (void)arg;
    switch (tok->type) {
    case TSTR_TOK_FIELD:
        fputs("FIELD\t", stdout);
        printField(tok);
        return;
    case TSTR_TOK_MARKUP:
        fputs("MARKUP\t", stdout);
        break;
    case TSTR_TOK_CHUNK:
        fputs("CHUNK\t", stdout);
        break;
    default:
        printf("TOKEN %d\t", tok->type);
        break;
    }
    if (tok->text != nullptr)
        printEscaped(tok->text, (size_t)tok->length);
    putchar('\n');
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


// The whole file with a NUL after it; NULL when it cannot be read.
static char* readFile(const char* path, size_t* size)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return nullptr;
    std::string data;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        data.append(chunk, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        return nullptr;
    char* buf = static_cast<char*>(std::malloc(data.size() + 1));
    if (buf == nullptr)
        return nullptr;
    std::memcpy(buf, data.data(), data.size());
    buf[data.size()] = 0;
    *size = data.size();
    return buf;
}


int main(int argc, char** argv)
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
        case 'h': fputs(USAGE, stdout); return HOST_OK;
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
        fprintf(stderr, "sievehost: \"TstrNew\" answered %d\n", fst);
        HOST_moduleClose(&module);
        return HOST_FILTER_FAILED;
    }

    int result = HOST_OK;
    int files = argc - optind;
    for (int i = optind; i < argc; i++) {
        size_t size = 0;
        char* data = readFile(argv[i], &size);
        if (data == nullptr) {
            fprintf(stderr, "sievehost: cannot read %s: %s\n", argv[i], std::strerror(errno));
            result = HOST_NO_INPUT;
            continue;
        }
        if (files > 1)
            printf("# %s\n", argv[i]);
        fst = HOST_runDocument(&stream, data, size, all ? onAnyToken : onField, nullptr);
        std::free(data);
        if (fst != TS_OK) {
            fprintf(stderr, "sievehost: %s: the module answered %d\n", argv[i], fst);
            if (result == HOST_OK)
                result = HOST_FILTER_FAILED;
        }
    }
    fflush(stdout);
    HOST_streamClose(&stream);
    HOST_moduleClose(&module);
    return result;
}
