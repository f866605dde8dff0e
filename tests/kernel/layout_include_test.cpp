// The shared record headers stand alone and in any order: this file takes
// them in the reverse of the order the other layout tests use.
#include "streams/tstr_token.h"
#include "kernel/cmap.h"
#include "language/charset_def.h"
#include "kernel/maptable.h"
#include "kernel/locale_rec.h"
#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/driver_rec.h"
#include "files/driver.h"
#include "kernel/thread.h"
#include "kernel/nextchar.h"
#include "kernel/cursor.h"
#include "kernel/charset.h"
#include "kernel/task.h"
#include "kernel/msg.h"
#include "kernel/mem.h"
#include "kernel/sema.h"

#include <gtest/gtest.h>

TEST(KernelLayout, ContextReachesItsLocaleSlots)
{
    // a module reads the context's locale and its character set
    GSV gsv{};
    Locale loc{};
    CharSet cs{};
    loc.charSet = &cs;
    gsv.locale = &loc;
    EXPECT_EQ(gsv.locale->charSet->slot[CS_SLOT_STRLEN].entry, nullptr);
    EXPECT_EQ(gsv.taskGate.kind, SEMA_KIND_NONE);
}
