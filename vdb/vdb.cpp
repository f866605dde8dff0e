// Virtual databases.
//
// provisional: the registry is made and nothing is kept in it; a
// database is a table registered under its path; opening
// finds it, field names compare case-blind, a read copies the record's
// bytes (at most the length asked, the rest of the buffer zeroed). The
// database service replaces this file.
#include "vdb/vdb.h"

#include <cstring>
#include <strings.h>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"

// Serves fields and records from tables that callers keep in memory. Registration stores a path
// and table pointer in one array shared by all contexts; opening looks the path up there and
// allocates a handle holding that pointer and its own path copy. Field lookup turns a name into
// the index that reads take. A path must be registered before it is opened, and its table must
// outlive the handles on it.
struct VDB {
    const VdbSeamTable* table;
    char*               path;
};

namespace {

const int32_t kSeamTables = 8;

struct SeamEntry {
    char                path[1024];
    const VdbSeamTable* table;
};

SeamEntry g_seam[kSeamTables];


// A null table marks a free slot, so the path text left in a forgotten slot can't match.
SeamEntry* seamFind(const char* path)
{
    for (SeamEntry& e : g_seam)
        if (e.table != nullptr && std::strcmp(e.path, path) == 0)
            return &e;
    return nullptr;
}

}  // namespace


int16_t VDB_ctxInit(GSV* gsv)
{
    gsv->vdbs = static_cast<VdbRegistry*>(HEAP0_stateBlock(gsv, gsv->vdbs, sizeof(VdbRegistry)));
    return gsv->vdbs ? TS_OK : TS_FAIL;
}


// Registering a known path replaces its table in the same slot; handles already open keep the old
// pointer.
int16_t VDB_seamRegister(const char* path, const VdbSeamTable* table)
{
    SeamEntry* e = seamFind(path);
    if (e == nullptr) {
        for (SeamEntry& free : g_seam)
            if (free.table == nullptr) {
                e = &free;
                break;
            }
    }
    // The longest path that fits is 1023 characters plus its NUL. Checking before the copy leaves
    // the slot unchanged on failure.
    if (e == nullptr || std::strlen(path) >= sizeof e->path)
        return TS_FAIL;
    std::strcpy(e->path, path);
    e->table = table;
    return TS_OK;
}


int16_t VDB_open(GSV* gsv, VDB** out, const char* path, int32_t)
{
    // Cleared first, so each failure below leaves the caller a null handle.
    if (out != nullptr)
        *out = nullptr;
    SeamEntry* e = seamFind(path);
    if (e == nullptr) {
        MSG_post(gsv, MSG_CLASS_ERROR, VDB_NOT_FOUND, path);
        return TS_FAIL;
    }
    VDB* db = static_cast<VDB*>(HEAP_alloc(gsv, gsv->heap0, sizeof(VDB), HEAP_COLOUR_ANY));
    if (db == nullptr)
        return TS_FAIL;
    db->table = e->table;
    db->path  = HEAP_strdup(gsv, gsv->heap0, path, HEAP_COLOUR_ANY);
    if (db->path == nullptr) {
        HEAP_free(gsv, gsv->heap0, db);
        return TS_FAIL;
    }
    if (out != nullptr)
        *out = db;
    return TS_OK;
}


int16_t VDB_close(GSV* gsv, VDB* db)
{
    if (db == nullptr)
        return TS_OK;
    // The path goes first, because its pointer is read from the handle.
    HEAP_free(gsv, gsv->heap0, db->path);
    HEAP_free(gsv, gsv->heap0, db);
    return TS_OK;
}


const char* VDB_path(GSV*, VDB* db)
{
    return db != nullptr ? db->path : nullptr;
}


int32_t VDB_fieldId(GSV*, VDB* db, const char* name)
{
    if (db == nullptr)
        return VDB_NO_FIELD;
    for (int32_t i = 0; i < db->table->count; i++)
        if (strcasecmp(db->table->field[i].name, name) == 0)
            return i;
    return VDB_NO_FIELD;
}


int16_t VDB_fieldRead(GSV*, VDB* db, int32_t id, int32_t record, void* buffer, int32_t length)
{
    if (db == nullptr || id < 0 || id >= db->table->count || length < 0)
        return VDB_READ_FAILED;
    const VdbSeamField& f = db->table->field[id];
    if (record < 0 || record >= f.count)
        return VDB_READ_FAILED;
    const VdbSeamRecord& r = f.record[record];
    int32_t n = r.length < 0 ? (int32_t)std::strlen(r.data) + 1 : r.length;
    // Text "abc" with length -1 gives n = 4: a 10-byte buffer gets 4 bytes and 6 zeros, a 2-byte
    // one just "ab" with no NUL.
    if (n > length)
        n = length;
    std::memcpy(buffer, r.data, (size_t)n);
    std::memset(static_cast<char*>(buffer) + n, 0, (size_t)(length - n));
    return TS_OK;
}
