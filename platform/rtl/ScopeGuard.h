// Work that must happen when a scope ends, however it ends: a flag put back, a
// handle released. Dismiss() turns the guard off, for work that undoes a step only
// when what follows it fails.
//
//   busy_ = true;
//   ScopeGuard notBusy([this] { busy_ = false; });
//
// The work runs in a destructor, also while an exception unwinds: it must not raise.
#pragma once

#include <utility>

template <class F>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(F work) : work_(std::move(work)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (armed_) work_();
  }
  void Dismiss() noexcept { armed_ = false; }

 private:
  F work_;
  bool armed_ = true;
};
