// Preferences, start-up part: the store on the main heap.
//
// provisional: no schema, tree or command-line reading yet; the
// preference service replaces this file.
#include "files/pref.h"

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"

// Keeps preference texts as a linked list hanging from the context's store, with nodes and texts
// on the main heap. PREF_init has to come first: without a store, setting fails and a lookup finds
// nothing. A node owns its text but only borrows its name. PREF_term frees the list and clears the
// store pointer, so a later PREF_init starts afresh.
struct PrefText {
    PrefText*   next;
    const char* name;
    char*       text;
};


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
    while (PrefText* t = gsv->prefs->texts) {
        // The head moves on before its node is freed, because the link lies inside that node.
        gsv->prefs->texts = t->next;
        HEAP_free(gsv, gsv->heap0, t->text);
        HEAP_free(gsv, gsv->heap0, t);
    }
    HEAP_free(gsv, gsv->heap0, gsv->prefs);
    gsv->prefs = NULL;
}


// Nothing is taken from the arguments yet.
int16_t PREF_fromArgs(GSV*, int*, char***)
{
    return TS_OK;
}


static PrefText* prefFindText(GSV* gsv, const char* name)
{
    if (!gsv || !gsv->prefs || !name)
        return NULL;
    for (PrefText* t = gsv->prefs->texts; t; t = t->next)
        if (LOC_stricmp(LOC_current(gsv), t->name, name) == 0)
            return t;
    return NULL;
}


// The result is the store's own text, valid until the same name is set again or PREF_term runs.
const char* PREF_getText(GSV* gsv, const char* name)
{
    PrefText* t = prefFindText(gsv, name);
    return t ? t->text : NULL;
}


int16_t PREF_setString(GSV* gsv, const char* name, const char* text)
{
    if (!gsv->prefs || !name || !text)
        return TS_FAIL;
    // Copying first means a failed allocation leaves the old value in place, and text may itself
    // come from PREF_getText.
    char* copy = HEAP_strdup(gsv, gsv->heap0, text, 0);
    if (!copy)
        return TS_FAIL;
    PrefText* t = prefFindText(gsv, name);
    if (!t) {
        t = (PrefText*)HEAP_alloc(gsv, gsv->heap0, sizeof(PrefText), 0);
        if (!t) {
            HEAP_free(gsv, gsv->heap0, copy);
            return TS_FAIL;
        }
        // The caller's name must outlive the entry, as later lookups read it.
        t->name = name;
        t->next = gsv->prefs->texts;
        gsv->prefs->texts = t;
    } else {
        HEAP_free(gsv, gsv->heap0, t->text);
    }
    t->text = copy;
    return TS_OK;
}
