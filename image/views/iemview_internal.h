// What the thumbnail grid's sources share beside the grid's own header.
#pragma once

#include "image/model/iedefs.h"

namespace iemview_detail {

// Holds the library lock gThreadCS for its scope.
struct ThreadLock {
  ThreadLock() { EnterCriticalSection(&gThreadCS); }
  ~ThreadLock() { LeaveCriticalSection(&gThreadCS); }
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;
};

}  // namespace iemview_detail
