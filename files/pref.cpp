// Preferences, start-up part: the store on the main heap.
//
// provisional: no schema, tree or command-line reading yet; the
// preference service replaces this file.
#include "files/pref.h"

#include "kernel/gsv.h"
#include "kernel/heap.h"


int16_t PREF_init(GSV* gsv)
{
    if (gsv->prefs)
        return TS_OK;
    gsv->prefs = (PrefStore*)HEAP_alloc(gsv, gsv->heap0, sizeof(PrefStore), 0);
    return gsv->prefs ? TS_OK : TS_FAIL;
}


void PREF_term(GSV* gsv, void*)
{
    if (!gsv->prefs)
        return;
    HEAP_free(gsv, gsv->heap0, gsv->prefs);
    gsv->prefs = NULL;
}


// Nothing is taken from the arguments yet.
int16_t PREF_fromArgs(GSV*, int*, char***)
{
    return TS_OK;
}
