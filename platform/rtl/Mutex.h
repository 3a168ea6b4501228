// A mutex the thread-safety analysis knows (ThreadAnnotations.h), and the scoped lock
// that holds it. Same semantics as std::mutex and std::lock_guard; not recursive.
#pragma once

#include <mutex>

#include "platform/rtl/ThreadAnnotations.h"

class LARK_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() LARK_ACQUIRE() { mutex_.lock(); }
  void Unlock() LARK_RELEASE() { mutex_.unlock(); }
  bool TryLock() LARK_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex from construction to destruction; Unlock and Lock let a stretch in
// the middle run without it.
class LARK_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) LARK_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() LARK_RELEASE() {
    if (held_) mutex_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() LARK_RELEASE() {
    mutex_.Unlock();
    held_ = false;
  }
  void Lock() LARK_ACQUIRE() {
    mutex_.Lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};
