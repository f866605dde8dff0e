// Locale definition files and the table-driven stemmer.
// provisional: the stemmer's call alone, until the definition reader
// lands; no locale has a stem table before then.
#pragma once

#include "kernel/base.h"

struct Locale;

// The word upper-cased into out (size bytes) and stemmed by the locale's
// stem table; the stem's length.
int32_t LOC_stemByTable(Locale* loc, char* out, const char* word, int32_t size);
