// Formatted printing: STR_sprintf, the library's one formatter, its entry
// points and the small text readers beside it.
//
// Arguments travel as a counted list of typed words. Formats are often
// data (message texts, locale formats, templates), so the formatter must
// know how many arguments it was given and of which kind: a directive
// that asks for an argument beyond the count, or for a kind other than
// the one passed (a text where an integer was passed), makes the format
// invalid instead of reading stray memory.
//
// Callers in C++ write STR_snprintf(gsv, buf, size, fmt, a, b, ...): the
// template below builds the list on the caller's stack from the static
// types of the arguments. A function that forwards its own variable
// arguments (a message poster, an internal-error report) is a template
// too and passes the list on:
//
//     template <typename... T>
//     int16_t MSG_post(GSV* gsv, int16_t cls, int16_t number, const T&... v)
//     {
//         const StrArgPack<T...> pack(v...);
//         return MSG_vpost(gsv, cls, number, &pack.list);
//     }
//
// and across a module boundary (extern "C") the list is passed as a
// StrArgList: an array of StrArg {word, kind} and its count.
//
// Kinds, and the conversions that accept them:
//   STR_ARG_INT    any integer of at most 32 bits (char, bool, enum, int,
//                  unsigned, int32_t...): d i u o x X c r R m, and the
//                  starred width and precision;
//   STR_ARG_TEXT   char*, unsigned char*, nullptr: s S v;
//   STR_ARG_WORD   any other pointer, or STR_word(w) for a pointer-sized
//                  integer: p P, and x X ("%lX" of a handle);
//   STR_ARG_FLOAT  VFloat*: f;
//   STR_ARG_TICKS  int32_t* or uint32_t* (a tick word): t.
// p and P accept any pointer kind. 64-bit integers and floating values do
// not compile: integers are 32-bit in every format ("%ld" included).
//
// Positional formats ("%$2s %$1d") are checked before any argument is
// taken: the pre-scan records the conversion of every position 1 to 9,
// positions must be used without gaps, each position takes the next
// argument of the list (the first not consumed by plain directives before
// the first positional one), and each directive then checks the kind of
// the argument at its position against its own conversion. A position
// beyond the count, or of the wrong kind, makes the format invalid.
//
// Directives with a second dollar sign ("%$$s") take their value from the
// value callback, which stores a typed StrArg; its kind is checked the
// same way.
//
// Conversions beyond C's: r R (roman numerals), p P (eight hex digits at
// least), m (a message text by number), S (a text converted for display),
// v (a file name in the operating system's form), f (a VFloat), t
// (elapsed milliseconds of a tick word). "#" adds nothing; "0" is kept
// together with a precision; a negative precision from an argument is 0.
#pragma once

#include "kernel/base.h"

#include <type_traits>

struct VFloat;

extern "C" {

enum : int32_t {
    STR_ARG_INT   = 1,
    STR_ARG_TEXT  = 2,
    STR_ARG_WORD  = 3,
    STR_ARG_FLOAT = 4,
    STR_ARG_TICKS = 5,
};

struct StrArg {
    uintptr_t word;
    int32_t   kind;             // STR_ARG_*
};

struct StrArgList {
    const StrArg* arg;
    int32_t       count;
};

// The value callback: stores the value for a "%$$" directive of the given
// conversion letter into out (word and kind) and answers 0, or anything
// else when it cannot supply that conversion.
typedef int16_t (*StrValueProc)(GSV* gsv, void* data, int32_t letter, StrArg* out);

// One character for STR_readEscape: the next code, or -1 at the end.
typedef int32_t (*StrCharReader)(void* state, void* arg);

// The length of the text written (bytes), 0 when size is below 1, -2 for
// an invalid format (reported, destination empty) or a NULL format.
int32_t STR_sprintf(GSV* gsv, char* dst, int32_t size, const char* format,
                    const StrArgList* args, StrValueProc proc, void* procData);
int32_t STR_vsnprintf(GSV* gsv, char* dst, int32_t size, const char* format,
                      const StrArgList* args);

char*   STR_pad(GSV* gsv, char* text, int32_t pad, int16_t count);
int16_t STR_romanDigit(GSV* gsv, char* out, int32_t digit, int32_t ten,
                       int32_t five, int32_t one);
int32_t STR_atoi(const char* text);
int16_t STR_hexdigit(uint32_t code);
int32_t STR_readEscape(void* state, StrCharReader reader, void* arg, int32_t* lookAhead);

}  // extern "C"

enum : int32_t {
    STR_BAD_ESCAPE = -32756,    // malformed escape (E0-0012)
};

// A pointer-sized integer for p, P, x or X.
struct StrWord {
    uintptr_t word;
};

inline StrWord STR_word(uintptr_t word)
{
    return StrWord{ word };
}


template <typename T>
inline StrArg STR_arg(const T& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, StrWord>) {
        return StrArg{ value.word, STR_ARG_WORD };
    } else if constexpr (std::is_enum_v<D>) {
        return STR_arg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_integral_v<D>) {
        static_assert(sizeof(D) <= 4, "format integers are 32-bit: pass int32_t, "
                                      "or STR_word() for a pointer-sized word");
        return StrArg{ (uintptr_t)(uint32_t)value, STR_ARG_INT };
    } else if constexpr (std::is_null_pointer_v<D>) {
        return StrArg{ 0, STR_ARG_TEXT };
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        int32_t kind = STR_ARG_WORD;
        if constexpr (std::is_same_v<P, char> || std::is_same_v<P, unsigned char>
                      || std::is_same_v<P, signed char>)
            kind = STR_ARG_TEXT;
        else if constexpr (std::is_same_v<P, VFloat>)
            kind = STR_ARG_FLOAT;
        else if constexpr (std::is_same_v<P, uint32_t> || std::is_same_v<P, int32_t>)
            kind = STR_ARG_TICKS;
        return StrArg{ (uintptr_t)value, kind };
    } else {
        static_assert(std::is_pointer_v<D>, "no format conversion takes this type");
        return StrArg{};
    }
}


// The counted list of a call's arguments, on the caller's stack. It has
// no destructor, so it may sit on a path that a non-local jump crosses.
template <typename... T>
struct StrArgPack {
    StrArg     arg[sizeof...(T) > 0 ? sizeof...(T) : 1];
    StrArgList list;

    explicit StrArgPack(const T&... v)
        : arg{ STR_arg(v)... }, list{ arg, (int32_t)sizeof...(T) } {}
    StrArgPack(const StrArgPack&) = delete;
    StrArgPack& operator=(const StrArgPack&) = delete;
};


// STR_sprintf over its own arguments, without a value callback.
template <typename... T>
inline int32_t STR_snprintf(GSV* gsv, char* dst, int32_t size, const char* format,
                            const T&... v)
{
    const StrArgPack<T...> pack(v...);
    return STR_vsnprintf(gsv, dst, size, format, &pack.list);
}
