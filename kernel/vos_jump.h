// OS layer: the non-local jump of a thread's start routine.
//
// sigsetjmp must run in the frame that the jump later returns to, so it
// cannot be wrapped in a function of this layer: VOS_setJump is a macro
// that expands in its caller. The jump back is an ordinary call.
#pragma once

#include <setjmp.h>

typedef sigjmp_buf VosJumpBuf;

// 0 when set, the value given to VOS_longJump when jumped back to. The
// signal mask is not saved (the jump never leaves a signal handler).
#define VOS_setJump(buf) sigsetjmp((buf), 0)

extern "C" [[noreturn]] void VOS_longJump(VosJumpBuf buf, int value);
