// The OS layer: the form names take for the OS, the table of mapped
// drives and servers, and the executable's own path.
//
// The table is process-wide, like the mounts it stands for; it is small
// and looked up by exact bytes, as Linux compares names.
#include "kernel/vos.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

#include "kernel/port.h"
#include "kernel/vos_impl.h"

namespace {

// The two room sizes count the terminating zero, so the longest name is 63 bytes and the longest
// root 255.
enum : int32_t {
    ROOTS      = 8,
    NAME_ROOM  = 64,
    ROOT_ROOM  = 256,
};

struct MappedRoot {
    int  kind;                 // 0: free
    char name[NAME_ROOM];
    char root[ROOT_ROOM];
};

std::atomic<int> nameForm{VOS_FORM_POSIX};
// Guards every read and write of roots; nameForm is atomic and needs no lock.
pthread_mutex_t  rootsLock = PTHREAD_MUTEX_INITIALIZER;
MappedRoot       roots[ROOTS];


// The caller must hold rootsLock, and may use the returned slot only until it lets go.
MappedRoot* findRoot(int kind, const char* name)
{
    for (MappedRoot& r : roots)
        if (r.kind == kind && std::strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

}  // namespace


int VOS_nameForm(void)
{
    return nameForm.load(std::memory_order_relaxed);
}


// Answers the form in force before, so a caller can put it back later. A value other than
// VOS_FORM_WINDOWS selects the POSIX form.
int VOS_setNameForm(int form)
{
    return nameForm.exchange(form == VOS_FORM_WINDOWS ? VOS_FORM_WINDOWS : VOS_FORM_POSIX);
}


// A null root removes the mapping, and a name already mapped gets its root replaced in place. The
// lengths are checked before the lock is taken, so the copies below fit their rooms.
int VOS_mapRoot(int kind, const char* name, const char* root)
{
    if (name == nullptr || std::strlen(name) >= NAME_ROOM
        || (root != nullptr && std::strlen(root) >= ROOT_ROOM))
        return vosFailCode(PORT_EINVAL);
    pthread_mutex_lock(&rootsLock);
    MappedRoot* r = findRoot(kind, name);
    int result = 0;
    if (root == nullptr) {
        if (r != nullptr)
            r->kind = 0;
    } else {
        for (MappedRoot& slot : roots)
            if (r == nullptr && slot.kind == 0)
                r = &slot;
        // r is still null here only when the name is new and all eight slots are taken.
        if (r != nullptr) {
            r->kind = kind;
            std::strcpy(r->name, name);
            std::strcpy(r->root, root);
        } else {
            result = -1;
        }
    }
    pthread_mutex_unlock(&rootsLock);
    return result;
}


// 1 when the root was copied, 0 when nothing is mapped, -1 when it does not fit; out is written
// only for 1.
int VOS_rootOf(int kind, const char* name, char* out, int32_t size)
{
    if (name == nullptr)
        return 0;
    pthread_mutex_lock(&rootsLock);
    const MappedRoot* r = findRoot(kind, name);
    int result = 0;
    if (r != nullptr) {
        size_t n = std::strlen(r->root);
        // Strictly less leaves a byte for the terminator: "/srv" has n = 4 and needs a size of at
        // least 5.
        if (size > 0 && n < (size_t)size) {
            std::memcpy(out, r->root, n + 1);
            result = 1;
        } else {
            result = -1;
        }
    }
    pthread_mutex_unlock(&rootsLock);
    return result;
}


// Answers the path's length without its terminator. The link in /proc is resolved into a local
// buffer first, so out stays untouched on failure.
int32_t VOS_exePath(char* out, int32_t size)
{
    char real[PATH_MAX];
    if (realpath("/proc/self/exe", real) == nullptr)
        return vosFail(errno);
    size_t n = std::strlen(real);
    if (size <= 0 || n >= (size_t)size)
        return vosFailCode(PORT_ENAMETOOLONG);
    std::memcpy(out, real, n + 1);
    return (int32_t)n;
}
