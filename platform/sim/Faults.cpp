/*
 * Arms one-shot failures that the platform asks about through the hook SetFaultCheck installs.
 * FailNext appends an entry holding a bit mask of fault kinds and a number of operations to let
 * through. Check, called for each operation of a kind, takes the first entry that covers it and
 * has nothing left to skip, then answers true; otherwise it counts down every entry covering that
 * kind. gAny lets Check return false without taking the lock.
 */
#include "platform/sim/Faults.h"

#include "platform/rtl/Mutex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace sim {

namespace {

struct Pending {
  uint32_t kinds;  // a bit per Fault
  int skip;        // successful operations of these kinds still to let through
};

uint32_t Bit(Fault fault) { return 1u << static_cast<unsigned>(fault); }

Mutex gMutex;
std::vector<Pending> gPending LARK_GUARDED_BY(gMutex);
// Lets the platform skip the lock when no test asked for anything.
std::atomic<bool> gAny{false};

// FailNext(f, 2): the first two checks of f take skip from 2 to 1 to 0, the third answers true and
// removes the entry.
bool Check(Fault fault) {
  if (!gAny.load(std::memory_order_acquire)) return false;
  MutexLock lock(gMutex);
  auto due = std::find_if(gPending.begin(), gPending.end(),
                          [fault](const Pending& p) { return (p.kinds & Bit(fault)) && p.skip == 0; });
  if (due != gPending.end()) {
    gPending.erase(due);
    // gAny drops to false once the last entry is used, so later checks skip the lock again.
    gAny.store(!gPending.empty(), std::memory_order_release);
    return true;
  }
  // Countdowns happen only when no entry was due, so an operation that fails does not also use up
  // another entry's skip.
  for (Pending& p : gPending)
    if (p.kinds & Bit(fault)) --p.skip;
  return false;
}

}  // namespace

void FailNext(Fault fault, int skip) { FailNext({fault}, skip); }

void FailNext(std::initializer_list<Fault> kinds, int skip) {
  uint32_t bits = 0;
  for (const Fault fault : kinds) bits |= Bit(fault);
  MutexLock lock(gMutex);
  // A negative skip is clamped to 0, so the very next operation of one of the kinds fails.
  gPending.push_back({bits, std::max(skip, 0)});
  gAny.store(true, std::memory_order_release);
  SetFaultCheck(&Check);
}

void ClearFaults() {
  MutexLock lock(gMutex);
  gPending.clear();
  gAny.store(false, std::memory_order_release);
}

int PendingFaults() {
  MutexLock lock(gMutex);
  return static_cast<int>(gPending.size());
}

}  // namespace sim
