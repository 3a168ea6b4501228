// The largest single block allocated while a watch is alive, for tests that check
// that a reader refuses damaged input before allocating what its header announces.
// Blocks are seen through the sanitizer runtime's allocation hooks, so the bound is
// checked in the sanitizer builds (make test, CI) and nowhere else. While a watch is
// alive no pixel store can make a temporary file (DefTEMPPATH names a folder that
// cannot exist), so large pictures stay in memory where the hooks see them.
#pragma once

#include <atomic>
#include <cstddef>

#include "image/model/ieutils.h"

#if defined(__SANITIZE_ADDRESS__)
#define LARK_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARK_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef LARK_ALLOCATION_HOOKS
// The sanitizer runtime's interface (its header does not come with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace allocwatch {

inline std::atomic<bool> armed{false};
inline std::atomic<size_t> largest{0};

inline void OnAllocate(const volatile void*, size_t size) {
  if (!armed.load(std::memory_order_relaxed)) return;
  size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

inline void OnFree(const volatile void*) {}

// True where blocks can be watched (the hooks, installed once, stay for the process).
inline bool Available() {
#ifdef LARK_ALLOCATION_HOOKS
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
  return installed;
#else
  return false;
#endif
}

class AllocationWatch {
 public:
  AllocationWatch() : savedTempPath_(DefTEMPPATH) {
    DefTEMPPATH = "/dev/null/no-temporary-files/";
    Available();
    largest.store(0);
    armed.store(true);
  }
  ~AllocationWatch() {
    armed.store(false);
    DefTEMPPATH = savedTempPath_;
  }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // The largest block since the watch began (0 where blocks cannot be watched).
  size_t Largest() const { return largest.load(); }

 private:
  AnsiString savedTempPath_;
};

}  // namespace allocwatch
