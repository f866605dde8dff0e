// The charset recognisers of the built-in locales.
// provisional: no decision without the reference profiles; the
// locale-object service replaces this file.
#include "language/autorec.h"


static int16_t locAutorecUndecided(int16_t answerAnyway, const char** name)
{
    *name = nullptr;
    return answerAnyway ? TS_OK : 1;
}


int16_t LOC_autorecGerman(Locale*, const char*, int16_t answerAnyway, const char** name)
{
    return locAutorecUndecided(answerAnyway, name);
}


int16_t LOC_autorecFrench(Locale*, const char*, int16_t answerAnyway, const char** name)
{
    return locAutorecUndecided(answerAnyway, name);
}


int16_t LOC_autorecSpanish(Locale*, const char*, int16_t answerAnyway, const char** name)
{
    return locAutorecUndecided(answerAnyway, name);
}
