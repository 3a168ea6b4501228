#include "platform/rtl/ThreadIds.h"

#include <atomic>

namespace {

std::atomic<DWORD> gNextThreadId{1};
thread_local DWORD tThreadId = 0;

}  // namespace

DWORD GetCurrentThreadId() {
  if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(1);
  return tThreadId;
}

DWORD MainThreadID() {
  static const DWORD id = GetCurrentThreadId();
  return id;
}

namespace {
// Runs during static initialisation, on the process's first thread.
[[maybe_unused]] const DWORD gMainThreadAtStart = MainThreadID();
}  // namespace

namespace larkrtl {

DWORD ReserveThreadId() { return gNextThreadId.fetch_add(1); }

void AdoptThreadId(DWORD threadId) { tThreadId = threadId; }

}  // namespace larkrtl
