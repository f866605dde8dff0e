// The next-character trie of a multibyte set defined by its valid codes.
//
// Row 0 holds the first byte of every code; an entry of 0 ends a code, 255
// marks a byte no code continues with, and any other value names the row
// that holds the next byte. Reading a character is one lookup per byte,
// never beyond the highest position ever marked. Row numbers are bytes,
// so a table has at most 255 rows; it starts with 127 and doubles.
#include "kernel/nextchar.h"

#include <cstring>

#include "kernel/charset_rec.h"
#include "kernel/cursor.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"


static void trieDiscard(GSV* gsv, NextCharTable* t)
{
    if (t->rows != nullptr)
        HEAP_free_huge(gsv, t->heap, t->rows);
    HEAP_free(gsv, t->heap, t);
}


// Doubles the block (up to the most rows a byte can number); the new
// half reads as invalid.
static bool trieGrow(GSV* gsv, NextCharTable* t, uint32_t* capacity)
{
    uint32_t rows = *capacity * 2;
    if (rows > NEXTCHAR_MAX_ROWS)
        rows = NEXTCHAR_MAX_ROWS;
    uint8_t* grown = static_cast<uint8_t*>(HEAP_realloc_huge(gsv, t->heap, t->rows,
                                           rows * NEXTCHAR_ROW_BYTES, HEAP_COLOUR_PLAIN | HEAP_NO_ZERO));
    if (grown == nullptr)
        return false;
    std::memset(grown + *capacity * NEXTCHAR_ROW_BYTES, NEXTCHAR_INVALID,
                (rows - *capacity) * NEXTCHAR_ROW_BYTES);
    t->rows = grown;
    *capacity = rows;
    return true;
}


// Marks one code's bytes, most significant first, from row 0.
static bool trieAdd(GSV* gsv, NextCharTable* t, uint32_t code, uint32_t* nextRow, uint32_t* capacity)
{
    while (code < 0x1000000u)
        code <<= 8;
    uint32_t row = 0;
    uint32_t prev = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t b = (code >> (24 - 8 * i)) & 0xFF;
        if (b == 0)
            break;
        if (i > 0) {
            uint32_t link = row * NEXTCHAR_ROW_BYTES + prev;
            if (t->rows[link] != NEXTCHAR_END) {
                row = t->rows[link];
            } else {
                if (*nextRow >= NEXTCHAR_MAX_ROWS)
                    return false;
                if (*nextRow >= *capacity && !trieGrow(gsv, t, capacity))
                    return false;
                row = (*nextRow)++;
                t->rows[link] = (uint8_t)row;
            }
        }
        uint32_t pos = row * NEXTCHAR_ROW_BYTES + b;
        if (t->rows[pos] == NEXTCHAR_INVALID)
            t->rows[pos] = NEXTCHAR_END;
        if (pos > t->highest)
            t->highest = pos;
        prev = b;
    }
    return true;
}


int16_t CS_trieNew(CharSet* cs, const uint32_t* codes, int32_t count, NextCharTable** table)
{
    GSV* gsv = cs->gsv;
    *table = nullptr;
    NextCharTable* t = static_cast<NextCharTable*>(HEAP_alloc(gsv, cs->heap, sizeof(NextCharTable),
                                                              HEAP_COLOUR_PLAIN));
    if (t == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_TRIE_MEMORY);
        return TS_FAIL;
    }
    t->heap = cs->heap;
    t->highest = 0;
    uint32_t capacity = NEXTCHAR_INITIAL_ROWS;
    t->rows = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, t->heap, capacity * NEXTCHAR_ROW_BYTES,
                                                    HEAP_COLOUR_PLAIN | HEAP_NO_ZERO));
    bool ok = t->rows != nullptr;
    if (ok)
        std::memset(t->rows, NEXTCHAR_INVALID, capacity * NEXTCHAR_ROW_BYTES);
    uint32_t nextRow = 1;
    for (int32_t i = 0; ok && i < count; i++)
        if (codes[i] != 0)
            ok = trieAdd(gsv, t, codes[i], &nextRow, &capacity);
    if (!ok) {
        MSG_post(gsv, MSG_CLASS_ERROR, MSG_TRIE_MEMORY);
        trieDiscard(gsv, t);
        return TS_FAIL;
    }
    *table = t;
    return TS_OK;
}


int16_t CS_trieFree(GSV* gsv, NextCharTable* table)
{
    if (table != nullptr)
        trieDiscard(gsv, table);
    return TS_OK;
}


int16_t CS_triePeek(GSV* gsv, CharCursor* cursor, NextCharTable* table, uint32_t* code)
{
    (void)gsv;
    if (cursor->text == nullptr) {
        *code = 0;
        return -1;
    }
    const uint8_t* p = cursor->text + cursor->position;
    if (p[0] == 0) {
        *code = 0;
        return 0;
    }
    uint32_t row = 0;
    uint32_t acc = 0;
    for (int16_t i = 0; i < 4; i++) {
        if (p[i] == 0) {
            *code = p[0];
            return -2;
        }
        uint32_t pos = row * NEXTCHAR_ROW_BYTES + p[i];
        if (pos > table->highest || table->rows[pos] == NEXTCHAR_INVALID) {
            *code = p[0];
            return -1;
        }
        acc = acc << 8 | p[i];
        if (table->rows[pos] == NEXTCHAR_END) {
            *code = acc;
            return (int16_t)(i + 1);
        }
        row = table->rows[pos];
    }
    *code = p[0];
    return -1;
}


int16_t CS_trieNext(GSV* gsv, CharCursor* cursor, NextCharTable* table, uint32_t* code)
{
    int16_t n = CS_triePeek(gsv, cursor, table, code);
    if (cursor->text == nullptr)
        return n;
    if (n > 0)
        cursor->position += (uint32_t)n;
    else if (n < 0)
        cursor->position++;
    return n;
}
