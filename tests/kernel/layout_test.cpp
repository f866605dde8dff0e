/*
 * Pins the memory layout of the kernel's shared records through field offsets and sizeof, without
 * building a single record. The tests share no state, so they can run in any order. An order check
 * is given the offsets in their intended sequence together with the record size; the size and end
 * checks beside it fix array counts, shared words and the field that closes a record. Sizes
 * written as multiples of sizeof(void*) follow the pointer width, while plain numbers must hold at
 * any width.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/mem.h"
#include "kernel/msg.h"
#include "kernel/nextchar.h"
#include "kernel/sema.h"
#include "kernel/task.h"
#include "kernel/thread.h"
#include "support/layout.h"

TEST(KernelLayout, LockRecordsKeepOrder)
{
    EXPECT_TRUE(InOrder({TS_AT(Sema, kind), TS_AT(Sema, flags), TS_AT(Sema, allocator),
                         TS_AT(Sema, count), TS_AT(Sema, waiters), TS_AT(Sema, critical),
                         TS_AT(Sema, event)}, sizeof(Sema)));
    EXPECT_TRUE(InOrder({TS_AT(Mutex, kind), TS_AT(Mutex, flags), TS_AT(Mutex, allocator),
                         TS_AT(Mutex, os)}, sizeof(Mutex)));
    EXPECT_TRUE(InOrder({TS_AT(Cond, kind), TS_AT(Cond, flags), TS_AT(Cond, allocator),
                         TS_AT(Cond, mutex), TS_AT(Cond, event)}, sizeof(Cond)));
    // kind and flags share the first word of every lock record
    EXPECT_EQ(TS_AT(Sema, allocator), sizeof(void*));
    // Together with the Sema check this puts allocator at offset 4 where pointers have four bytes
    // and at 8 where they have eight, the same in the three records.
    EXPECT_EQ(TS_AT(Mutex, allocator), sizeof(void*));
    EXPECT_EQ(TS_AT(Cond, allocator), sizeof(void*));
}


TEST(KernelLayout, ThreadKeepsOrderAndRoomForItsJump)
{
    EXPECT_TRUE(InOrder({TS_AT(Thread, magic), TS_AT(Thread, flags), TS_AT(Thread, nesting),
                         TS_AT(Thread, gsv), TS_AT(Thread, allocator), TS_AT(Thread, spareLink),
                         TS_AT(Thread, mainFn), TS_AT(Thread, mainArg), TS_AT(Thread, initFn),
                         TS_AT(Thread, initArg), TS_AT(Thread, exitFn), TS_AT(Thread, exitArg),
                         TS_AT(Thread, jump), TS_AT(Thread, start), TS_AT(Thread, osId),
                         TS_AT(Thread, osHandle), TS_AT(Thread, slots)}, sizeof(Thread)));
    // sizeof does not evaluate its operand, so the null pointer is never read. The field may be
    // larger than sigjmp_buf but not smaller, or saving a jump would write past its end.
    EXPECT_GE(sizeof(((Thread*)nullptr)->jump), sizeof(sigjmp_buf));
    // A field added after slots, or padding at the tail, makes the record longer than this end
    // offset and fails here.
    EXPECT_EQ(TS_END(Thread, slots), sizeof(Thread));
    // The count comes from bytes divided by the pointer size, so it stays 128 while the array
    // itself takes 512 or 1024 bytes.
    EXPECT_EQ(sizeof(((Thread*)nullptr)->slots) / sizeof(void*), 128u);

    // the magic word spells the three letters and a NUL in memory
    uint32_t magic = THREAD_MAGIC;
    // The bytes are compared, not the number, so the result depends on byte order: a little-endian
    // machine needs the value 0x0057584B to get 4B 58 57 00.
    EXPECT_EQ(std::memcmp(&magic, "KXW", 4), 0);
}


TEST(KernelLayout, MemoryRecordsKeepOrder)
{
    EXPECT_TRUE(InOrder({TS_AT(MemState, alloc), TS_AT(MemState, altAlloc),
                         TS_AT(MemState, free), TS_AT(MemState, realloc),
                         TS_AT(MemState, spare), TS_AT(MemState, liveBlocks),
                         TS_AT(MemState, requestedKB), TS_AT(MemState, softLimitKB),
                         TS_AT(MemState, usedKB), TS_AT(MemState, remainder),
                         TS_AT(MemState, lastRecheck), TS_AT(MemState, mutex),
                         TS_AT(MemState, reserved)}, sizeof(MemState)));
    EXPECT_EQ(TS_END(MemState, reserved), sizeof(MemState));
    // the five common words of every allocator kind
    EXPECT_EQ(sizeof(Allocator), 5 * sizeof(void*));
    // The name is the fifth and last word, at offset 16 with four-byte pointers and 32 with
    // eight-byte ones.
    EXPECT_EQ(TS_AT(Allocator, name), 4 * sizeof(void*));
}


TEST(KernelLayout, MessageBlockKeepsOrder)
{
    EXPECT_TRUE(InOrder({TS_AT(MsgBlock, sink), TS_AT(MsgBlock, sinkArg),
                         TS_AT(MsgBlock, database), TS_AT(MsgBlock, text),
                         TS_AT(MsgBlock, builtin), TS_AT(MsgBlock, lastOsError),
                         TS_AT(MsgBlock, stack), TS_AT(MsgBlock, stackCount),
                         TS_AT(MsgBlock, lookupDepth), TS_AT(MsgBlock, mutex)},
                        sizeof(MsgBlock)));
    // End offset minus start offset is the field's size in bytes, which here must not change with
    // the pointer width.
    EXPECT_EQ(TS_END(MsgBlock, text) - TS_AT(MsgBlock, text), 256u);
    EXPECT_EQ(sizeof(((MsgBlock*)nullptr)->builtin) / sizeof(char*), 30u);
    // Dividing by the size of an entry gives the count whatever padding MsgStackEntry carries.
    EXPECT_EQ(sizeof(((MsgBlock*)nullptr)->stack) / sizeof(MsgStackEntry), 17u);
    EXPECT_EQ(TS_END(MsgBlock, mutex), sizeof(MsgBlock));
    EXPECT_TRUE(InOrder({TS_AT(MsgStackEntry, text), TS_AT(MsgStackEntry, number),
                         TS_AT(MsgStackEntry, cls)}, sizeof(MsgStackEntry)));
}


TEST(KernelLayout, TaskDataIsTwelveWordsEndingWithTheLocale)
{
    // Twelve words are 48 bytes with four-byte pointers and 96 with eight-byte ones. As the total
    // is fixed, a new field has to take the place of an old one.
    EXPECT_EQ(sizeof(TaskData), 12 * sizeof(void*));
    EXPECT_EQ(TS_END(TaskData, locale), sizeof(TaskData));
}


TEST(KernelLayout, EntrySlotAndCursorAreFourWords)
{
    EXPECT_EQ(sizeof(EntrySlot), 4 * sizeof(void*));
    EXPECT_TRUE(InOrder({TS_AT(EntrySlot, mode), TS_AT(EntrySlot, entry),
                         TS_AT(EntrySlot, unused), TS_AT(EntrySlot, binding)},
                        sizeof(EntrySlot)));

    EXPECT_TRUE(InOrder({TS_AT(CharCursor, text), TS_AT(CharCursor, position),
                         TS_AT(CharCursor, spare), TS_AT(CharCursor, flags),
                         TS_AT(CharCursor, history)}, sizeof(CharCursor)));
    // flags and history share the fourth word
    EXPECT_EQ(TS_AT(CharCursor, flags), 3 * sizeof(void*));
    // The fourth word starts at flags and the record ends with it, so flags and history together
    // have no more than one pointer's room: four bytes on a 32-bit build.
    EXPECT_EQ(sizeof(CharCursor), 4 * sizeof(void*));

    EXPECT_TRUE(InOrder({TS_AT(NextCharTable, rows), TS_AT(NextCharTable, highest),
                         TS_AT(NextCharTable, heap)}, sizeof(NextCharTable)));
}


TEST(KernelLayout, ContextKeepsOrder)
{
    // The reserved stretches stand in the list beside the named fields because they hold the later
    // fields at their offsets; resizing one moves what comes after it.
    EXPECT_TRUE(InOrder({
        TS_AT(GSV, reserved0), TS_AT(GSV, tag), TS_AT(GSV, stamp), TS_AT(GSV, flags),
        TS_AT(GSV, life), TS_AT(GSV, freeFiles), TS_AT(GSV, classMask),
        TS_AT(GSV, traceFlags), TS_AT(GSV, stdStream), TS_AT(GSV, reserved36),
        TS_AT(GSV, cdbTypes), TS_AT(GSV, drivers), TS_AT(GSV, dateLexer),
        TS_AT(GSV, reserved60), TS_AT(GSV, heaps), TS_AT(GSV, heap0), TS_AT(GSV, io),
        TS_AT(GSV, reserved76), TS_AT(GSV, lexRuleParse), TS_AT(GSV, prefs),
        TS_AT(GSV, reserved96), TS_AT(GSV, tasks), TS_AT(GSV, qrop),
        TS_AT(GSV, reserved116), TS_AT(GSV, vct), TS_AT(GSV, pageCache), TS_AT(GSV, vdev),
        TS_AT(GSV, reserved132), TS_AT(GSV, dates), TS_AT(GSV, vdbs), TS_AT(GSV, utlFuncs),
        TS_AT(GSV, fileLocks), TS_AT(GSV, taskData), TS_AT(GSV, spareThreads),
        TS_AT(GSV, driverDepth), TS_AT(GSV, multithreading), TS_AT(GSV, taskSwitchHook),
        TS_AT(GSV, locales), TS_AT(GSV, locale), TS_AT(GSV, reserved176), TS_AT(GSV, yield),
        TS_AT(GSV, yieldArg), TS_AT(GSV, filterCache), TS_AT(GSV, reserved268),
        TS_AT(GSV, exitCount), TS_AT(GSV, exitFn), TS_AT(GSV, exitArg), TS_AT(GSV, mem),
        TS_AT(GSV, reserved684), TS_AT(GSV, msg), TS_AT(GSV, reserved1600),
        TS_AT(GSV, cmapHeap), TS_AT(GSV, reserved2080), TS_AT(GSV, pendingLocale),
        TS_AT(GSV, taskGate), TS_AT(GSV, reserved2136)}, sizeof(GSV)));

    // embedded records sit whole in their stretch, nothing between them
    // and the fields that follow
    EXPECT_EQ(TS_END(GSV, mem), TS_AT(GSV, reserved684));
    EXPECT_EQ(TS_END(GSV, msg), TS_AT(GSV, reserved1600));
    EXPECT_EQ(TS_END(GSV, taskGate), TS_AT(GSV, reserved2136));
    EXPECT_EQ(TS_END(GSV, reserved2136), sizeof(GSV));
    EXPECT_EQ(sizeof(((GSV*)nullptr)->exitFn) / sizeof(ExitHandler), 32u);
    // Handlers and arguments have the same 32 entries, so an index valid in one array is valid in
    // the other.
    EXPECT_EQ(sizeof(((GSV*)nullptr)->exitArg) / sizeof(void*), 32u);

    // four 16-bit fields fill the words between the stamp and the trace flags
    EXPECT_EQ(TS_AT(GSV, traceFlags) - TS_AT(GSV, flags), 8u);
    // depth and multithreading share one word, as on the 32-bit build
    EXPECT_EQ(TS_AT(GSV, multithreading), TS_AT(GSV, driverDepth) + 2);
    // The shared word may be just four bytes long. Where pointers have eight, the hook can need
    // padding before it, so its alignment is checked rather than its distance.
    EXPECT_EQ(TS_AT(GSV, taskSwitchHook) % sizeof(void*), 0u);
}


TEST(KernelLayout, StartUpRecordKeepsOrder)
{
    EXPECT_TRUE(InOrder({
        TS_AT(UtlInitParams, multithreading), TS_AT(UtlInitParams, reserved4),
        TS_AT(UtlInitParams, maxFiles), TS_AT(UtlInitParams, diskCache),
        TS_AT(UtlInitParams, maxMemoryKB), TS_AT(UtlInitParams, debugFlags),
        TS_AT(UtlInitParams, installDir), TS_AT(UtlInitParams, skipPrefArgs),
        TS_AT(UtlInitParams, warningMode), TS_AT(UtlInitParams, reserved30),
        TS_AT(UtlInitParams, alloc), TS_AT(UtlInitParams, altAlloc),
        TS_AT(UtlInitParams, free), TS_AT(UtlInitParams, realloc),
        TS_AT(UtlInitParams, msgHandler), TS_AT(UtlInitParams, msgArg),
        TS_AT(UtlInitParams, charmap), TS_AT(UtlInitParams, reserved60),
        TS_AT(UtlInitParams, messages), TS_AT(UtlInitParams, dateFormat),
        TS_AT(UtlInitParams, dateExport), TS_AT(UtlInitParams, appDir),
        TS_AT(UtlInitParams, language), TS_AT(UtlInitParams, reserved84),
        TS_AT(UtlInitParams, osWord), TS_AT(UtlInitParams, driverCount),
        TS_AT(UtlInitParams, drivers)}, sizeof(UtlInitParams)));
    // the skip byte, the warning mode and the reserved half fill one word
    EXPECT_EQ(TS_AT(UtlInitParams, warningMode), TS_AT(UtlInitParams, skipPrefArgs) + 1);
    // The distance is one full pointer. Two single bytes and a 16-bit half make 4 bytes, and with
    // eight-byte pointers another 4 bytes of padding come before alloc.
    EXPECT_EQ(TS_AT(UtlInitParams, alloc) - TS_AT(UtlInitParams, skipPrefArgs), sizeof(void*));
    EXPECT_EQ(TS_END(UtlInitParams, drivers), sizeof(UtlInitParams));
}
