// Internal to the platform layer: the per-thread queue behind Messages.h, and the
// hooks that the window registry and the sim clock use to reach it.
// Nothing outside platform/ includes this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Descriptors.h"
#include "platform/rtl/Mutex.h"
#include "platform/win/Display.h"
#include "platform/win/Messages.h"

namespace larkwin {

class MessageQueue;

struct SentMessage;

struct Timer {
  HWND hwnd = 0;
  uintptr_t id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;  // sim-clock milliseconds
};

struct FdWatch {
  int fd = -1;
  uint32_t events = 0;
  uint32_t generation = 0;  // tells a stale epoll event from the current registration
  LoopFdCallback callback;
};

// A person's mouse input waiting in a queue. Its window and coordinates are found
// when the owner takes it (BindQueuedMouse), so that a window that moved, was hidden
// or went away after the input came is seen as it is then.
struct PendingMouse {
  uint64_t serial = 0;  // tells the message apart while it is bound without the lock
  HWND target = 0;      // the window the input was hit-tested to when it came
  POINT screen{};
  UINT clientMsg = 0;   // the message in a client area, and in a frame
  UINT ncMsg = 0;
  // The messages when a window other than target takes it: a double click counts on
  // the window the first click went to.
  UINT otherClientMsg = 0;
  UINT otherNcMsg = 0;
  WPARAM keys = 0;  // MK_ flags
};

// A posted message; mouse input carries what binds it to its window, a key message
// the modifiers of its key event when the display told them, and the letter the key
// types when the display looked it up (InputEvent::letter).
struct PostedMessage : MSG {
  PostedMessage() = default;
  PostedMessage(const MSG& m) : MSG(m) {}  // NOLINT: every posted MSG is one
  std::optional<PendingMouse> mouse;
  std::optional<KeyModifiers> modifiers;
  Byte letter = 0;
};

// Posted messages one queue holds at most, as the platform limits them; PostMessage
// fails with ERROR_NOT_ENOUGH_QUOTA beyond that.
inline constexpr size_t kMaxPostedMessages = 10000;

// The windows of a thread that may need WM_PAINT, in the order they were first marked:
// adding, finding and dropping one costs the same however many wait.
class PaintList {
 public:
  using Iterator = std::list<HWND>::iterator;
  bool empty() const { return order_.empty(); }
  // Adds hWnd at the end unless it is already there.
  void Add(HWND hWnd) {
    if (index_.count(hWnd) != 0) return;
    index_.emplace(hWnd, order_.insert(order_.end(), hWnd));
  }
  Iterator begin() { return order_.begin(); }
  Iterator end() { return order_.end(); }
  // Drops the window at it; answers the one after it.
  Iterator Erase(Iterator it) {
    index_.erase(*it);
    return order_.erase(it);
  }
  void clear() {
    order_.clear();
    index_.clear();
  }

 private:
  std::list<HWND> order_;
  std::unordered_map<HWND, Iterator> index_;
};

class MessageQueue {
 public:
  explicit MessageQueue(DWORD threadId);
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  DWORD ThreadId() const { return threadId_; }
  // Makes the owner's wait return (any thread).
  void Wake();
  // Owner thread: one epoll_wait of at most timeoutMs (-1: no limit); drains the wake
  // counter and runs the callbacks of ready watched fds. Answers whether a callback ran.
  bool Poll(int timeoutMs);
  // Owner thread: waits for the wake counter only (used while a SendMessage is pending).
  void WaitForWake();
  // Owner thread, at thread exit: refuses further posts and answers pending sends.
  void Shutdown();

  void Watch(int fd, uint32_t events, LoopFdCallback callback);
  void ChangeWatch(int fd, uint32_t events);
  void Unwatch(int fd);

  Mutex mutex;
  std::deque<PostedMessage> posted LARK_GUARDED_BY(mutex);
  size_t pendingMice LARK_GUARDED_BY(mutex) = 0;  // posted messages with a PendingMouse
  std::deque<std::shared_ptr<SentMessage>> sent LARK_GUARDED_BY(mutex);
  std::vector<Timer> timers LARK_GUARDED_BY(mutex);
  bool quit LARK_GUARDED_BY(mutex) = false;
  Integer quitCode LARK_GUARDED_BY(mutex) = 0;
  bool dead LARK_GUARDED_BY(mutex) = false;
  // Windows of this thread that may need WM_PAINT (checked when it is made).
  PaintList paint LARK_GUARDED_BY(mutex);
  // A top-level window of this thread was drawn on: present it when the loop next
  // finds nothing to paint.
  std::atomic<bool> presentPending{false};

 private:
  void DrainWake();

  const DWORD threadId_;
  ScopedFd eventFd_;
  ScopedFd epollFd_;
  bool wakeArmed_ LARK_GUARDED_BY(mutex) = false;  // the eventfd was written and not drained
  // Owner thread only.
  std::unordered_map<int, std::shared_ptr<FdWatch>> watches_;
  uint32_t nextGeneration_ = 1;
};

// A SendMessage from another thread, waiting for the owner of the window to deliver it.
struct SentMessage {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result LARK_GUARDED_BY(sender->mutex) = 0;
  bool done LARK_GUARDED_BY(sender->mutex) = false;
  std::shared_ptr<MessageQueue> sender;  // woken when done
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();
// The queue of a thread, if it has one and is alive.
std::shared_ptr<MessageQueue> QueueOfThread(DWORD threadId);
// The earliest timer deadline of the calling thread, if it has timers.
std::optional<uint64_t> NextTimerDeadline();
// Wakes every thread's loop (the sim clock moved).
void WakeAllLoops();
// Moves every timer deadline of every thread by deltaMs (the clock was switched).
void ShiftTimers(int64_t deltaMs);
// Removes the timers of hWnd and its posted messages from its owner's queue.
void PurgeWindow(MessageQueue& queue, HWND hWnd);
// The message atoms shared by registered messages and window classes (0xC000..0xFFFF,
// case-insensitive names). 0 when the table is full.
ATOM AddAtomName(const char* name);

// Timer helpers (Messages_timers.cpp); the caller holds queue.mutex.
// Takes the earliest due timer matching the window filter as a WM_TIMER message; with
// remove its next deadline is counted from now.
bool TakeDueTimer(MessageQueue& queue, HWND filter, bool remove, MSG* out)
    LARK_REQUIRES(queue.mutex);
// The earliest deadline among the timers matching the window filter.
std::optional<uint64_t> NextDueLocked(const MessageQueue& queue, HWND filter)
    LARK_REQUIRES(queue.mutex);
bool HasDueTimerLocked(const MessageQueue& queue) LARK_REQUIRES(queue.mutex);
// The procedure of the calling thread's timer (hWnd, id), or null.
TIMERPROC FindTimerProc(HWND hWnd, uintptr_t id);
// Posts mouse input to the queue of mouse.target's thread, as the message now (its
// binding until the thread binds it again); false when the thread has gone.
bool PostPendingMouse(const PendingMouse& mouse, const MSG& now);
// Posts a key message to the queue of hWnd's thread with the modifiers of its key
// event, which the thread's key states take with it, and the letter the key types
// (0: none told); false when the window has gone.
bool PostKeyMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, const KeyModifiers& modifiers,
                    Byte letter = 0);
// Owner thread, not under the queue's mutex: binds the queue's mouse input to the
// windows under it now (or drops input no window takes any more).
void BindQueuedMouse(MessageQueue& queue);
// Owner thread: takes the queue's mouse input out of it, in its order.
std::vector<PendingMouse> TakeQueuedMouse(MessageQueue& queue);
// Implemented by the input code (Window_input.cpp): the message mouse input becomes
// on the calling thread now; false when no window of the thread takes it.
bool BindMouseMessage(const PendingMouse& mouse, MSG* out);

// Whether a posted message's window passes a GetMessage/PeekMessage window filter.
bool WindowFilterMatches(HWND msgWindow, HWND filter);

// Implemented by the window registry (Window.cpp).
struct WindowOwner {
  std::shared_ptr<MessageQueue> queue;
  DWORD threadId = 0;
};
// False when hWnd is not a live window or its thread has gone.
bool GetWindowOwner(HWND hWnd, WindowOwner* owner);
// Calls the procedure of a live window of the calling thread; 0 (and *found false)
// when the window is gone.
LRESULT CallWindowProcedure(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* found);
// True when window is ancestor itself or one of its descendants.
bool IsSelfOrDescendant(HWND window, HWND ancestor);
// Forgets the windows of a thread that is ending (no messages are sent).
void ForgetThreadWindows(DWORD threadId);
// Painting (Window_paint.cpp), under the queue's mutex: the window WM_PAINT is due
// for, parents first, among queue.paint (which it prunes); 0 when none passes the filter.
HWND TakePaintWindowLocked(MessageQueue& queue, HWND filter) LARK_REQUIRES(queue.mutex);
// Presents what this thread's top-level windows painted (not under the queue's mutex).
void PresentDirty();
// Input messages taken from the queue update the thread's key states (Window_input.cpp).
void NoteInputMessage(const MSG& msg, const std::optional<KeyModifiers>& modifiers, Byte letter);

}  // namespace larkwin
