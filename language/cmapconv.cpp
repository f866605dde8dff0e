// Charmap converters, start-up part: the "CMap" heap.
//
// provisional: strings are copied unconverted, and no context has a
// display charmap, so nothing is converted for display; the
// charmap-converter service replaces this file.
#include "language/cmapconv.h"

#include "kernel/gsv.h"
#include "kernel/heap.h"


int16_t CMAP_init(GSV* gsv)
{
    if (!gsv->cmapHeap)
        gsv->cmapHeap = HEAP_create(gsv, 0, 0, "CMap");
    return gsv->cmapHeap ? TS_OK : TS_FAIL;
}


void CMAP_term(GSV* gsv, void*)
{
    if (!gsv->cmapHeap)
        return;
    HEAP_destroy(gsv, gsv->cmapHeap);
    gsv->cmapHeap = NULL;
}


char* CMAP_convertString(GSV* gsv, CMap*, const char* text)
{
    if (!text || !gsv->cmapHeap)
        return NULL;
    return HEAP_strdup_huge(gsv, gsv->cmapHeap, text, 0x8000);
}


char* CMAP_displayString(GSV*, const char*)
{
    return nullptr;
}


void CMAP_freeString(GSV* gsv, char* text)
{
    if (text && gsv->cmapHeap)
        HEAP_free_huge(gsv, gsv->cmapHeap, text);
}
