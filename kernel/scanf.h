// Formatted scanning: values read out of a text by a format, walking both
// as characters under the character set of the context's locale.
//
// Conversions: d (decimal, an optional '-'), x and X (hexadecimal, an
// optional "0x"), s (a word up to white space), f (a VFloat) and n (bytes
// of the text consumed so far); '*' reads a field without storing it, a
// width bounds the characters a field takes, 'h' stores 16 bits and 'l'
// (the default) 32 bits. A white-space character of the format skips any
// white space; other characters must match.
//
// Result: the fields stored; -1 when the scan ended before the first
// directive; -2 when a cursor cannot be opened or the format is invalid
// (reported as an internal error), fields stored before it staying
// stored.
#pragma once

#include "kernel/base.h"

extern "C" {

// One place a field is stored, with the bytes it holds.
struct ScanTarget {
    void*   address;
    int32_t size;
};

}  // extern "C"

// Targets are addresses taken in order, one per stored field. Words go
// only into a bounded directive: "%Ns" stores at most N bytes and a NUL;
// a plain "%s" is an invalid format here, since no size came with its
// buffer.
int16_t STR_sscanf(GSV* gsv, const char* text, const char* format, ...);

// The same with each target's size known, for formats that come from
// data: a format naming more targets than count, or a target too small
// for its conversion, is invalid; a word that does not fit its buffer
// (size bytes, NUL included) ends the scan unstored, so "%s" is allowed.
int16_t STR_sscanfTargets(GSV* gsv, const char* text, const char* format,
                          const ScanTarget* targets, int32_t count);
