// Argument vectors and option tables.
//
// ARGV_split cuts a command text into words in place; ARG_parse takes the
// options of a caller's table out of an argument vector, in the form
// "-name value" or "/name=value", and reads the ones not given from the
// environment ("zub20" and the option's name, upper-cased); ARG_usage
// lists the table on standard stream 1.
#pragma once

#include "kernel/base.h"

extern "C" {

// Option types: how the text after an option is taken.
enum : int32_t {
    ARG_FLAG  = -1,  // no value
    ARG_INT   = -2,  // "int": read with STR_atoi
    ARG_LONG  = -3,  // "long": read with STR_atoi
    ARG_STR   = -4,  // "str": the argument text itself
    ARG_FNAME = -5,  // "fname": a heap copy of the normalised file name
    ARG_OPT   = -6,  // "opt": takes a value, which is not stored
};

// One row of a caller's option table. The low byte of letter is a
// one-letter alias (0 = none); a leading "_" in the name hides the option.
struct ArgOption {
    int32_t     letter;
    const char* name;
    int32_t     type;
};

// The outcome for the option of the same index.
struct ArgResult {
    int32_t   given;   // 1 once the option was seen
    uintptr_t value;   // text pointer or integer
};

int16_t     ARGV_split(GSV* gsv, char* text, char** argv, int32_t* count, int32_t max);

int16_t     ARG_parse(GSV* gsv, int32_t* argc, char*** argv, int32_t n,
                      const ArgOption* table, ArgResult* results);
int16_t     ARG_usage(GSV* gsv, int32_t n, const ArgOption* table, char introducer, int showHidden);
const char* ARG_typeName(GSV* gsv, int32_t type);
int16_t     ARG_setValue(GSV* gsv, const ArgOption* option, ArgResult* result, const char* text);
int         ARG_isOption(GSV* gsv, const char* arg);
int16_t     ARG_free(GSV* gsv, int32_t n, const ArgOption* table, ArgResult* results);

const char* UTL_getenv(GSV* gsv, const char* name);

}  // extern "C"

TS_OFFSET(ArgOption, letter, 0);
TS_OFFSET(ArgOption, name, 4);
TS_OFFSET(ArgOption, type, 8);
TS_SIZE(ArgOption, 12);

TS_OFFSET(ArgResult, given, 0);
TS_OFFSET(ArgResult, value, 4);
TS_SIZE(ArgResult, 8);
