/*
 * Runs each TThread's Execute on a std::thread and lets other threads hand calls to the main
 * thread. Synchronize queues a SyncRequest in the process-wide SyncState and waits on its
 * condition. The main thread runs that queue in CheckSynchronize and marks each request done. Run
 * signals a thread's end through the same gSyncMutex and condition, so a WaitFor on the main
 * thread sees queued Synchronize calls and serves them instead of blocking on a thread that is
 * waiting for it. A started thread runs Execute, then DoTerminate, and then either deletes itself
 * or marks itself completed for WaitFor.
 */
#include "platform/rtl/Thread.h"

#include <chrono>
#include <deque>
#include <memory>

#include "platform/rtl/NoDestructor.h"
#include "platform/rtl/ThreadIds.h"

namespace {

// Held by both the waiting thread and the main thread through shared_ptr, so it lives until the
// later of the two lets go; error carries an exception from method back to the caller of
// Synchronize.
struct SyncRequest {
  std::function<void()> method;
  std::exception_ptr error;
  bool done LARK_GUARDED_BY(larkrtl::gSyncMutex) = false;
};

// Calls waiting for the main thread, and the completion of threads: one mutex
// (larkrtl::gSyncMutex) and one condition so that a main thread in WaitFor can serve
// Synchronize calls meanwhile.
struct SyncState {
  ConditionVariable changed;
  std::deque<std::shared_ptr<SyncRequest>> pending LARK_GUARDED_BY(larkrtl::gSyncMutex);
  std::atomic<int> count{0};  // pending.size(), readable without the lock
};

// Never destroyed: threads still running while the process exits reach it.
SyncState& Sync() {
  static NoDestructor<SyncState> state;
  return *state;
}

std::atomic<HANDLE> gNextThreadHandle{0x40000000};

bool OnMainThread() { return GetCurrentThreadId() == MainThreadID(); }

constinit std::atomic<MainThreadWaker> gMainThreadWaker{nullptr};

}  // namespace

namespace larkrtl {
// Never destroyed (a Mutex needs no destruction): threads still running while the
// process exits reach it.
constinit Mutex gSyncMutex;
}  // namespace larkrtl

using larkrtl::gSyncMutex;

void SetMainThreadWaker(MainThreadWaker waker) { gMainThreadWaker.store(waker, std::memory_order_release); }

bool RunPendingSynchronize() {
  // Reads count without the lock, so a message loop takes no lock when nothing is queued.
  if (Sync().count.load() == 0) return false;
  return CheckSynchronize(0);
}

bool CheckSynchronize(Integer timeoutMs) {
  if (!OnMainThread())
    throw EThread("CheckSynchronize called from a thread other than the main thread");
  SyncState& s = Sync();
  MutexLock lock(gSyncMutex);
  // Waits only when the queue is empty and timeoutMs is positive; the loop ends once a request
  // arrives or WaitUntil reports that the deadline passed.
  if (s.pending.empty() && timeoutMs > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (s.pending.empty() && s.changed.WaitUntil(gSyncMutex, deadline)) {
    }
  }
  bool ran = false;
  // Requests queued while earlier ones run are served in the same call. The lock is dropped around
  // method, so other threads can queue meanwhile and method may take gSyncMutex itself.
  while (!s.pending.empty()) {
    std::shared_ptr<SyncRequest> request = std::move(s.pending.front());
    s.pending.pop_front();
    s.count.fetch_sub(1);
    lock.Unlock();
    try {
      request->method();
    } catch (...) {
      // Caught here so the exception is raised on the thread that called Synchronize, not on the
      // main thread.
      request->error = std::current_exception();
    }
    lock.Lock();
    request->done = true;
    // NotifyAll, because every waiting Synchronize caller shares this one condition and checks its
    // own done flag.
    s.changed.NotifyAll();
    ran = true;
  }
  return ran;
}

TThread::TThread(bool createSuspended)
    : handle_(gNextThreadHandle.fetch_add(1)),
      threadId_(larkrtl::ReserveThreadId()),
      startOnConstruction_(!createSuspended) {}

TThread::~TThread() {
  // A FreeOnTerminate thread deleting itself: its std::thread is already detached.
  if (GetCurrentThreadId() == threadId_) return;
  bool started;
  {
    MutexLock lock(startMutex_);
    started = started_;
  }
  // Nothing to wait for when the thread never started, and WaitFor throws for a FreeOnTerminate
  // thread.
  if (!started || freeOnTerminate_.load()) return;
  Terminate();
  // Terminate comes first because Execute polls Terminated; without it, WaitFor could wait on a
  // loop that never ends.
  WaitFor();
}

void TThread::AfterConstruction() {
  if (startOnConstruction_) Resume();
}

void TThread::Resume() {
  MutexLock lock(startMutex_);
  if (!started_) Launch();
}

void TThread::Start() {
  MutexLock lock(startMutex_);
  if (started_) throw EThread("Cannot call Start on a running or finished thread");
  Launch();
}

void TThread::Launch() {
  started_ = true;
  // Runs with startMutex_ held, and Run takes startMutex_ before it touches thread_.
  thread_ = std::thread([this] { Run(); });
}

void TThread::Terminate() { terminated_.store(true); }

std::exception_ptr TThread::GetFatalException() const { return fatalException_; }

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::Run() {
  larkrtl::AdoptThreadId(threadId_);
  try {
    Execute();
  } catch (...) {
    fatalException_ = std::current_exception();
  }
  // FreeOnTerminate is read before Finished is set and OnTerminate runs, so changing it inside
  // OnTerminate does not affect this run.
  const bool freeThread = freeOnTerminate_.load();
  finished_.store(true);
  try {
    DoTerminate();
  } catch (...) {
    // An exception from Execute takes precedence over one from OnTerminate.
    if (!fatalException_) fatalException_ = std::current_exception();
  }
  {
    // Launch has finished storing thread_.
    MutexLock lock(startMutex_);
  }
  if (freeThread) {
    // Detach, delete, then return with no further member access, since the object is gone.
    thread_.detach();
    delete this;
    return;
  }
  SyncState& s = Sync();
  {
    MutexLock lock(gSyncMutex);
    // completed_ is set under gSyncMutex, so a WaitFor between its check and its Wait cannot miss
    // the notify.
    completed_ = true;
  }
  s.changed.NotifyAll();
}

LongWord TThread::WaitFor() {
  if (freeOnTerminate_.load()) throw EThread("Cannot WaitFor a thread that frees itself");
  if (GetCurrentThreadId() == threadId_) throw EThread("A thread cannot wait for itself");
  {
    MutexLock lock(startMutex_);
    if (!started_) throw EThread("Cannot WaitFor a thread that was never started");
  }
  const bool onMain = OnMainThread();
  SyncState& s = Sync();
  MutexLock lock(gSyncMutex);
  while (!completed_) {
    // The thread may be waiting in Synchronize for this very thread.
    if (onMain && !s.pending.empty()) {
      lock.Unlock();
      // CheckSynchronize takes gSyncMutex itself, so the lock is released around the call.
      CheckSynchronize(0);
      lock.Lock();
      continue;
    }
    s.changed.Wait(gSyncMutex);
  }
  lock.Unlock();
  {
    // joinMutex_ keeps two concurrent waiters from both joining thread_.
    MutexLock join(joinMutex_);
    if (thread_.joinable()) thread_.join();
  }
  return static_cast<LongWord>(returnValue_.load());
}

void TThread::Synchronize(std::function<void()> method) {
  if (!method) return;
  if (OnMainThread()) {
    method();
    return;
  }
  auto request = std::make_shared<SyncRequest>();
  request->method = std::move(method);
  SyncState& s = Sync();
  {
    MutexLock lock(gSyncMutex);
    s.pending.push_back(request);
    s.count.fetch_add(1);
  }
  // The notify wakes a main thread blocked in CheckSynchronize or WaitFor; the waker covers one
  // that is blocked in its message loop.
  s.changed.NotifyAll();
  if (const MainThreadWaker wake = gMainThreadWaker.load(std::memory_order_acquire)) wake();
  {
    MutexLock lock(gSyncMutex);
    while (!request->done) s.changed.Wait(gSyncMutex);
  }
  // The exception from method surfaces here, on the calling thread.
  if (request->error) std::rethrow_exception(request->error);
}
