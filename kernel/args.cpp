// Argument vectors, option tables and the environment lookup.
//
// Options are matched case-blind under the locale in force: "-name" and
// a one-letter alias "-x" take the next argument as their value, "/name="
// carries it in the same argument. Recognised options leave the vector,
// so that what remains is the caller's own arguments. Options not given
// are read from the environment under "ZUB20" and the option's name.
#include "kernel/args.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/ostream.h"
#include "kernel/printf.h"
#include "kernel/str.h"
#include "kernel/sysutil.h"
#include "kernel/vos.h"

namespace {

constexpr uint16_t kClassSpace   = 8;
constexpr int32_t  kCountOnlyMax = 32767;
constexpr size_t   kUsageColumn  = 24;
constexpr char     kEnvPrefix[]  = "zub20";


bool isSpace(Locale* loc, char c)
{
    return (LOC_ctype(loc, static_cast<unsigned char>(c)) & kClassSpace) != 0;
}


bool isHidden(const ArgOption* option)
{
    return option->name != nullptr && option->name[0] == '_';
}


bool takesValue(const ArgOption* option)
{
    return option->type != ARG_FLAG;
}


// The end of the word that starts at p: its closing quote, the white space
// after it, or the end of the text. A backslash keeps the next character
// in the word, but never the terminator of the text.
char* wordEnd(Locale* loc, char* word, char quote)
{
    char* p = word;
    for (;;) {
        char c = *p;
        if (c == '\0')
            return p;
        if (quote != '\0' ? c == quote : isSpace(loc, c))
            return p;
        if (c == '\\' && p != word && p[1] != '\0')
            p += 2;
        else
            ++p;
    }
}


// Whether an integer text read by STR_atoi fits in 32 bits: decimal values
// within the signed range, hexadecimal ones within 32 bits.
bool intTextFits(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    bool hex = false;
    if (p[0] == 'x' || p[0] == 'X') {
        hex = true;
        p += 1;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        hex = true;
        p += 2;
    }
    uint64_t value = 0;
    if (hex) {
        for (int16_t d; (d = STR_hexdigit(static_cast<unsigned char>(*p))) >= 0; ++p) {
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > UINT32_MAX)
                return false;
        }
        return true;
    }
    uint64_t limit = static_cast<uint64_t>(INT32_MAX);
    if (*p == '-') {
        limit += 1;
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > limit)
            return false;
    }
    return true;
}


int32_t vectorCount(char** argv)
{
    int32_t n = 0;
    while (argv[n] != nullptr)
        ++n;
    return n;
}


// Takes k arguments at index i out of the vector.
void removeArgs(char** argv, int32_t* count, int32_t i, int32_t k)
{
    std::memmove(argv + i, argv + i + k, sizeof(char*) * static_cast<size_t>(*count - i - k));
    *count -= k;
    argv[*count] = nullptr;
}


// "-name": the option whose name equals the text after the minus sign, or
// whose letter equals a single character there (an underscore before the
// letter asks for a hidden option). -1 when none.
int32_t findDashOption(GSV* gsv, const char* text, int32_t n, const ArgOption* table)
{
    Locale* loc = LOC_current(gsv);
    size_t  len = std::strlen(text);
    if (len >= 2)
        for (int32_t k = 0; k < n; ++k)
            if (table[k].name != nullptr && LOC_stricmp(loc, table[k].name, text) == 0)
                return k;

    bool hidden = text[0] == '_' && len == 2;
    if (len != 1 && !hidden)
        return -1;
    uint32_t want = LOC_toupper(loc, static_cast<unsigned char>(text[hidden ? 1 : 0]));
    for (int32_t k = 0; k < n; ++k) {
        uint32_t letter = static_cast<uint32_t>(table[k].letter) & 0xFF;
        if (letter != 0 && isHidden(&table[k]) == hidden && LOC_toupper(loc, letter) == want)
            return k;
    }
    return -1;
}


// "/name=value" (or "/name" for a flag): the option whose name begins the
// text, case-blind; the value is handed out. -1 when none.
int32_t findSlashOption(GSV* gsv, const char* text, int32_t n, const ArgOption* table,
                        const char** value)
{
    Locale* loc = LOC_current(gsv);
    for (int32_t k = 0; k < n; ++k) {
        const char* name = table[k].name;
        if (name == nullptr)
            continue;
        size_t len = std::strlen(name);
        if (LOC_strnicmp(loc, text, name, static_cast<int32_t>(len)) != 0)
            continue;
        const char* rest = text + len;
        if (!takesValue(&table[k])) {
            if (*rest == '\0') {
                *value = nullptr;
                return k;
            }
        } else if (rest[0] == '=' && rest[1] != '\0') {
            *value = rest + 1;
            return k;
        }
    }
    return -1;
}


// Stores a recognised option found at index i and takes its arguments out.
int16_t takeOption(GSV* gsv, char** argv, int32_t* count, int32_t i, int32_t used,
                   const ArgOption* option, ArgResult* result, const char* value)
{
    if (result->given)
        return TS_FAIL;
    if (ARG_setValue(gsv, option, result, value) != TS_OK)
        return TS_FAIL;
    removeArgs(argv, count, i, used);
    return TS_OK;
}


int16_t parseArgs(GSV* gsv, char** argv, int32_t* count, int32_t n,
                  const ArgOption* table, ArgResult* results)
{
    int32_t i = 1;
    while (i < *count) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            const char* text = arg + 1;
            if (text[0] == '\0') {
                ++i;
                continue;
            }
            if (std::strcmp(text, "?") == 0 || std::strcmp(text, "_?") == 0) {
                ARG_usage(gsv, n, table, '-', text[0] == '_');
                ++i;
                continue;
            }
            int32_t k = findDashOption(gsv, text, n, table);
            if (k < 0) {
                ++i;
                continue;
            }
            const char* value = nullptr;
            int32_t     used  = 1;
            if (takesValue(&table[k])) {
                if (i + 1 >= *count || argv[i + 1][0] == '-')
                    return TS_FAIL;
                value = argv[i + 1];
                used  = 2;
            }
            if (takeOption(gsv, argv, count, i, used, &table[k], &results[k], value) != TS_OK)
                return TS_FAIL;
        } else if (arg[0] == '/') {
            const char* text = arg + 1;
            if (std::strcmp(text, "?") == 0 || std::strcmp(text, "_?") == 0) {
                ARG_usage(gsv, n, table, '/', text[0] == '_');
                ++i;
                continue;
            }
            const char* value = nullptr;
            int32_t     k     = findSlashOption(gsv, text, n, table, &value);
            if (k < 0) {
                ++i;
                continue;
            }
            if (takeOption(gsv, argv, count, i, 1, &table[k], &results[k], value) != TS_OK)
                return TS_FAIL;
        } else {
            // A plain word right after an unrecognised "-" argument is its
            // value; any other ends the options.
            if (i > 1 && argv[i - 1][0] == '-') {
                ++i;
                continue;
            }
            break;
        }
    }
    return TS_OK;
}


int16_t parseEnvironment(GSV* gsv, int32_t n, const ArgOption* table, ArgResult* results)
{
    char name[256];
    for (int32_t k = 0; k < n; ++k) {
        if (results[k].given || table[k].name == nullptr)
            continue;
        size_t len = std::strlen(table[k].name);
        if (sizeof kEnvPrefix + len > sizeof name)
            return TS_FAIL;
        std::memcpy(name, kEnvPrefix, sizeof kEnvPrefix - 1);
        std::memcpy(name + sizeof kEnvPrefix - 1, table[k].name, len + 1);
        STR_upper(gsv, name, sizeof name);
        const char* value = UTL_getenv(gsv, name);
        if (value != nullptr && ARG_setValue(gsv, &table[k], &results[k], value) != TS_OK)
            return TS_FAIL;
    }
    return TS_OK;
}

}  // namespace


extern "C" int16_t ARGV_split(GSV* gsv, char* text, char** argv, int32_t* count, int32_t max)
{
    Locale* loc   = LOC_current(gsv);
    bool    store = argv != nullptr;
    int32_t limit = store ? max : (max > 0 ? max : kCountOnlyMax);
    int32_t n     = 0;
    char*   p     = text;
    while (p != nullptr && n < limit) {
        while (*p != '\0' && isSpace(loc, *p))
            ++p;
        if (*p == '\0')
            break;
        char quote = '\0';
        if (*p == '"' || *p == '\'')
            quote = *p++;
        char* word = p;
        p = wordEnd(loc, word, quote);
        if (store)
            argv[n] = word;
        ++n;
        if (*p != '\0') {
            // Counting alone leaves the text as it is.
            if (store)
                *p = '\0';
            ++p;
        }
    }
    if (store)
        argv[n] = nullptr;
    if (count != nullptr)
        *count = n;
    return TS_OK;
}


extern "C" int16_t ARG_parse(GSV* gsv, int32_t* argc, char*** argv, int32_t n,
                             const ArgOption* table, ArgResult* results)
{
    std::memset(results, 0, sizeof(ArgResult) * static_cast<size_t>(n > 0 ? n : 0));
    char**  av    = *argv;
    int32_t count = argc != nullptr ? *argc : vectorCount(av);

    int16_t status = parseArgs(gsv, av, &count, n, table, results);
    if (status == TS_OK)
        status = parseEnvironment(gsv, n, table, results);
    // The vector has lost the arguments taken so far, even on failure.
    if (argc != nullptr)
        *argc = count;
    return status;
}


extern "C" const char* ARG_typeName(GSV*, int32_t type)
{
    switch (type) {
    case ARG_INT:   return "int";
    case ARG_LONG:  return "long";
    case ARG_STR:   return "str";
    case ARG_FNAME: return "fname";
    case ARG_OPT:   return "opt";
    default:        return nullptr;
    }
}


extern "C" int16_t ARG_usage(GSV* gsv, int32_t n, const ArgOption* table, char introducer, int showHidden)
{
    IO_display(gsv, "Args:\n", 1);
    for (int32_t k = 0; k < n; ++k) {
        const ArgOption* option = &table[k];
        if (option->name == nullptr || (isHidden(option) && !showHidden))
            continue;
        char   name[256];
        char   line[sizeof name + 64];
        size_t len = std::strlen(option->name);
        if (len >= sizeof name)
            len = sizeof name - 1;
        std::memcpy(name, option->name, len);
        name[len] = '\0';
        STR_upper(gsv, name, sizeof name);

        const char* typeName = ARG_typeName(gsv, option->type);
        int         letter   = option->letter & 0xFF;
        if (introducer == '-' && letter != 0) {
            // The alias goes after the line, from column 24 on.
            size_t width = 3 + std::strlen(name) + (typeName != nullptr ? 3 + std::strlen(typeName) : 0);
            int    pad   = width < kUsageColumn ? static_cast<int>(kUsageColumn - width) : 0;
            bool   hidden = isHidden(option);
            if (typeName != nullptr)
                STR_snprintf(gsv, line, sizeof line, hidden ? "  -%s <%s>%*s (-_%c)\n" : "  -%s <%s>%*s  (-%c)\n",
                             name, typeName, pad, "", letter);
            else
                STR_snprintf(gsv, line, sizeof line, hidden ? "  %c%s%*s (-_%c)\n" : "  %c%s%*s  (-%c)\n",
                             introducer, name, pad, "", letter);
        } else if (typeName == nullptr) {
            STR_snprintf(gsv, line, sizeof line, "  %c%s\n", introducer, name);
        } else if (introducer == '-') {
            STR_snprintf(gsv, line, sizeof line, "  -%s <%s>\n", name, typeName);
        } else {
            STR_snprintf(gsv, line, sizeof line, "  /%s=<%s>\n", name, typeName);
        }
        IO_display(gsv, line, 1);
    }
    return TS_OK;
}


extern "C" int16_t ARG_setValue(GSV* gsv, const ArgOption* option, ArgResult* result, const char* text)
{
    if (takesValue(option) && text == nullptr)
        return TS_FAIL;
    switch (option->type) {
    case ARG_INT:
    case ARG_LONG:
        // A number that does not fit is refused rather than wrapped.
        if (!intTextFits(text))
            return TS_FAIL;
        result->value = static_cast<uintptr_t>(static_cast<intptr_t>(STR_atoi(text)));
        break;
    case ARG_STR:
        result->value = reinterpret_cast<uintptr_t>(text);
        break;
    case ARG_FNAME: {
        char* copy = UTL_fnameDup(gsv, text);
        if (copy == nullptr)
            return TS_FAIL;
        result->value = reinterpret_cast<uintptr_t>(copy);
        break;
    }
    default:
        break;
    }
    result->given = 1;
    return TS_OK;
}


extern "C" int ARG_isOption(GSV*, const char* arg)
{
    if (arg == nullptr)
        return 0;
    if (arg[0] == '-')
        return arg[1] != '\0';
    return arg[0] == '/' && arg[1] == '?' && arg[2] == '\0';
}


extern "C" int16_t ARG_free(GSV* gsv, int32_t n, const ArgOption* table, ArgResult* results)
{
    for (int32_t k = 0; k < n; ++k) {
        if (table[k].type != ARG_FNAME || !results[k].given || results[k].value == 0)
            continue;
        HEAP_free_huge(gsv, gsv->heap0, reinterpret_cast<void*>(results[k].value));
        results[k].value = 0;
    }
    return TS_OK;
}


extern "C" const char* UTL_getenv(GSV*, const char* name)
{
    if (name == nullptr)
        return nullptr;
    return VOS_getenv(name);
}
