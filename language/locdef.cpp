// Locale definition files and the table-driven stemmer.
// provisional: the word is upper-cased and left unstemmed until the
// stem tables land.
#include "language/locdef.h"

#include "kernel/loc.h"


int32_t LOC_stemByTable(Locale* loc, char* out, const char* word, int32_t size)
{
    return LOC_uppercpy(loc, out, word, size);
}
