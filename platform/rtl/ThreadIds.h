// The platform's thread ids: small numbers from 1 up, given to threads in the order
// they first ask (or when a TThread is made); never the kernel's thread id, never
// reused.
#pragma once

#include "platform/rtl/Types.h"

DWORD GetCurrentThreadId();
// The thread that ran the platform's static initialisation: the process's first
// thread (the GUI thread).
DWORD MainThreadID();

namespace larkrtl {

// Reserves a thread id for a thread about to start; the thread adopts it first thing.
DWORD ReserveThreadId();
void AdoptThreadId(DWORD threadId);

}  // namespace larkrtl
