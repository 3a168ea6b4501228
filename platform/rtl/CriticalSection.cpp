/*
 * Implements the re-enterable critical section on a std::recursive_mutex, with the holder's thread
 * id and nesting depth kept beside it so a leave can be checked against the calling thread.
 */
#include "platform/rtl/CriticalSection.h"

#include <cassert>

#include "platform/rtl/ThreadIds.h"

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  assert(section->owner.load() == 0 && "InitializeCriticalSection on a section that is held");
  (void)section;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  assert(section->owner.load() == 0 && "DeleteCriticalSection on a section that is held");
  (void)section;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  section->mutex.lock();
  section->owner.store(GetCurrentThreadId());
  ++section->recursion;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  if (section->owner.load() != GetCurrentThreadId()) return;
  // The owner is cleared only when the outermost enter is left; every enter still pairs with one
  // unlock of the recursive mutex.
  if (--section->recursion == 0) section->owner.store(0);
  section->mutex.unlock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  if (!section->mutex.try_lock()) return FALSE;
  section->owner.store(GetCurrentThreadId());
  ++section->recursion;
  return TRUE;
}
