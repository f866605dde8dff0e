// Changing the values of configuration nodes in memory.
#include "files/cdb.h"

#include <cstring>


// The new array is allocated before the old one is freed, so a failed allocation leaves the node
// as it was. Old values are not carried over: the entries in use are cleared. With n = 1 no value
// is left to parse, and the node becomes active at once.
int16_t CDB_setValueCount(GSV* gsv, Cdb* tree, CdbNode* node, int32_t n)
{
    if (!node || n < 1 || n > CDB_MAX_VALUES + 1)
        return TS_FAIL;
    int32_t count = n - 1;
    if (count > node->valueCount) {
        CdbValue* values = (CdbValue*)CDB_alloc(gsv, tree, (uint32_t)(count * sizeof(CdbValue)));
        if (!values)
            return TS_FAIL;
        CDB_free(gsv, tree, node->values);
        node->values = values;
    }
    if (count)
        memset(node->values, 0, (size_t)count * sizeof(CdbValue));
    node->valueCount = count;
    if (count == 0)
        node->flags |= CDB_NODE_ACTIVE;
    return TS_OK;
}


int16_t CDB_setValue(GSV*, Cdb*, CdbNode* node, int32_t i, uintptr_t parsed)
{
    if (!node || i < -1 || i > node->valueCount)
        return TS_FAIL;
    if (i == -1)
        node->key = parsed;
    else if (i == 0)
        node->name = (char*)parsed;
    else
        node->values[i - 1].parsed = parsed;
    node->flags |= CDB_NODE_ACTIVE;
    return TS_OK;
}


int16_t CDB_setRawValue(GSV*, Cdb*, CdbNode* node, int32_t i, const char* text,
                        int16_t length)
{
    if (!node || i < 1 || i > node->valueCount)
        return TS_FAIL;
    // The pointer is stored without a copy, so the text must stay valid while the node uses it.
    // Dropping the active flag hides the node from walking until a check accepts it again.
    node->values[i - 1].text = (char*)text;
    node->values[i - 1].length = length;
    node->flags &= (uint16_t)~CDB_NODE_ACTIVE;
    node->origin = CDB_ORIGIN_MEMORY;
    return TS_OK;
}


int16_t CDB_setText(GSV* gsv, Cdb* tree, CdbNode* node, int32_t i, const char* text,
                    const CdbSchema* const* rows)
{
    if (!node || i < 1 || i > node->valueCount || !text)
        return TS_FAIL;
    size_t length = strlen(text);
    // The length field has 16 bits: 32767 bytes fit, 32768 are refused.
    if (length > 0x7FFF)
        return TS_FAIL;
    char* copy = CDB_strdup(gsv, tree, text);
    if (!copy)
        return TS_FAIL;
    CdbValue* value = &node->values[i - 1];
    CdbValue  old = *value;
    value->text = copy;
    value->length = (int16_t)length;
    if (!rows) {
        node->flags &= (uint16_t)~CDB_NODE_ACTIVE;
        return TS_OK;
    }
    int16_t status = CDB_checkOne(gsv, tree, node, rows);
    // The check may have overwritten the parsed word before it failed, so all three fields go back
    // before the copy is freed.
    if (status != TS_OK) {
        value->text = old.text;
        value->length = old.length;
        value->parsed = old.parsed;
        CDB_free(gsv, tree, copy);
    }
    return status;
}
