// Per-thread message queues: posting, sending, retrieval and the loop's wait.
#include "platform/rtl/NoDestructor.h"
#include "platform/win/Messages.h"

#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Thread.h"
#include "platform/win/Display.h"
#include "platform/win/SimHooks.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace larkwin {

namespace {

// Poll uses this key to tell the eventfd's readiness apart from watched fds, whose keys it reads
// as the fd in the low 32 bits and the generation in the high 32.
constexpr uint64_t kWakeKey = ~uint64_t{0};
// GetMessage/PeekMessage window filter meaning "thread messages only".
constexpr HWND kThreadMessagesOnly = static_cast<HWND>(-1);

// Maps thread ids to weak pointers, so the registry never keeps a queue alive; the thread's
// QueueHolder is what owns it.
struct ThreadRegistry {
  Mutex mutex;
  std::unordered_map<DWORD, std::weak_ptr<MessageQueue>> queues LARK_GUARDED_BY(mutex);
};

ThreadRegistry& Threads() {
  static NoDestructor<ThreadRegistry> registry;
  return *registry;
}

// Takes strong pointers under the registry lock and skips dead entries, so callers can then lock
// each queue's own mutex without holding the registry mutex.
std::vector<std::shared_ptr<MessageQueue>> AllQueues() {
  std::vector<std::shared_ptr<MessageQueue>> result;
  ThreadRegistry& reg = Threads();
  MutexLock lock(reg.mutex);
  result.reserve(reg.queues.size());
  for (auto& [id, weak] : reg.queues) {
    if (auto q = weak.lock()) result.push_back(std::move(q));
  }
  return result;
}

// Owns the calling thread's queue; shuts it down when the thread ends.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder();
};
// The destructor of this thread_local runs when the thread ends, and that is what shuts the queue
// down.
thread_local QueueHolder tQueue;
// Set once the holder is destroyed, so a CurrentQueue call from a later thread-exit destructor
// does not register a fresh queue under this thread id.
thread_local bool tQueueGone = false;

// Order matters: mark the thread gone, refuse posts and answer senders, forget the windows, and
// only then drop the registry entry.
QueueHolder::~QueueHolder() {
  tQueueGone = true;
  if (!queue) return;
  const DWORD id = queue->ThreadId();
  queue->Shutdown();
  ForgetThreadWindows(id);
  {
    ThreadRegistry& reg = Threads();
    MutexLock lock(reg.mutex);
    auto it = reg.queues.find(id);
    // The entry is erased only if it still points to this queue, because another queue may have
    // been registered under the same id.
    if (it != reg.queues.end() && it->second.lock() == queue) reg.queues.erase(it);
  }
  queue.reset();
}

// A 0,0 range means no filter. For example, (WM_TIMER, WM_TIMER) passes only WM_TIMER, while (0,
// 0) passes every message.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

void CompleteSent(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
  // The sender lets go of sent->sender as soon as it sees done: wake it through a
  // pointer of our own.
  const std::shared_ptr<MessageQueue> sender = sent->sender;
  {
    // A SentMessage's result and done are guarded by the sender's mutex, not by the mutex of the
    // queue delivering it.
    MutexLock lock(sent->sender->mutex);
    sent->result = result;
    sent->done = true;
  }
  // The wake comes after the unlock, so the sender's WaitForWake returns and it sees done on its
  // next check.
  sender->Wake();
}

// Calls the procedures for messages other threads sent to this one, oldest first.
void DeliverSentMessages(MessageQueue& q) {
  // Each message is popped under the lock and its procedure is called without the lock held. This
  // lets the procedure post or send to this queue, and it means messages that arrive during
  // delivery are also delivered before returning.
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      MutexLock lock(q.mutex);
      if (q.sent.empty()) return;
      sent = std::move(q.sent.front());
      q.sent.pop_front();
    }
    // The sender is answered even when the procedure throws.
    struct Answer {
      std::shared_ptr<SentMessage>& sent;
      LRESULT result = 0;
      ~Answer() { CompleteSent(sent, result); }
    } answer{sent};
    bool found = false;
    answer.result =
        CallWindowProcedure(sent->hwnd, sent->message, sent->wParam, sent->lParam, &found);
  }
}

// The work other threads left for the main thread (TThread::Synchronize), run as the
// main thread works its queue; answers whether any ran.
bool RunMainThreadWork(const MessageQueue& q) {
  // On any other thread this returns false without running anything.
  if (q.ThreadId() != MainThreadID()) return false;
  return RunPendingSynchronize();
}

// The next message for GetMessage/PeekMessage, in the platform's order: sent messages
// (delivered here), posted messages, the quit flag, then due timers.
bool IsInputMessage(UINT m) {
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

// Sent messages are delivered and pending mouse input is rebound before the lock is taken, because
// both call window procedures that may touch this queue.
bool Retrieve(MessageQueue& q, MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, bool remove) {
  DeliverSentMessages(q);
  BindQueuedMouse(q);
  MutexLock lock(q.mutex);
  // Posted messages are scanned from oldest to newest, so the first one that passes both filters
  // is returned first.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!InRange(it->message, filterMin, filterMax)) continue;
    if (!WindowFilterMatches(it->hwnd, hWnd)) continue;
    *msg = *it;
    if (remove) {
      // pendingMice must keep counting exactly the posted entries that carry a mouse, or
      // BindQueuedMouse and TakeQueuedMouse would stop early.
      if (it->mouse) --q.pendingMice;
      // The modifiers and the letter are copied out because erase invalidates it.
      const std::optional<KeyModifiers> modifiers = it->modifiers;
      const Byte letter = it->letter;
      q.posted.erase(it);
      if (IsInputMessage(msg->message)) {
        // Key states are updated only when an input message is removed, not when it is merely
        // peeked, and this happens after the mutex is released.
        lock.Unlock();
        NoteInputMessage(*msg, modifiers, letter);
      }
    }
    return true;
  }
  // WM_QUIT is returned whatever the filter says.
  if (q.quit) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    // The cast goes through intptr_t so that a negative code sign-extends; for example, -1 becomes
    // an all-ones WPARAM.
    msg->wParam = static_cast<WPARAM>(static_cast<intptr_t>(q.quitCode));
    msg->time = GetTickCount();
    if (remove) q.quit = false;
    return true;
  }
  // WM_PAINT is made, never queued, when nothing else is waiting.
  if (!q.paint.empty() && InRange(WM_PAINT, filterMin, filterMax)) {
    if (const HWND target = TakePaintWindowLocked(q, hWnd); target != 0) {
      *msg = MSG{};
      msg->hwnd = target;
      msg->message = WM_PAINT;
      msg->time = GetTickCount();
      return true;
    }
  }
  // Presenting waits until nothing is left to paint, so a frame is shown only after all its
  // windows have painted. The mutex is dropped around PresentDirty and retaken for the timer
  // check.
  if (q.paint.empty() && q.presentPending.load(std::memory_order_relaxed)) {
    lock.Unlock();
    PresentDirty();
    lock.Lock();
  }
  if (!InRange(WM_TIMER, filterMin, filterMax) || q.timers.empty()) return false;
  return TakeDueTimer(q, hWnd, remove, msg);
}

// How long the loop may sleep before a timer matching the filter is due.
int TimerWaitMs(MessageQueue& q, HWND hWnd, UINT filterMin, UINT filterMax) {
  // -1 means no limit to Poll. For example, a due time of 1500 with now at 1200 gives 300, and an
  // overdue timer gives 0.
  if (!InRange(WM_TIMER, filterMin, filterMax)) return -1;
  std::optional<uint64_t> due;
  {
    MutexLock lock(q.mutex);
    if (q.timers.empty()) return -1;
    due = NextDueLocked(q, hWnd);
  }
  if (!due) return -1;
  // On the virtual clock time passes only when a test moves it, and that wakes us.
  if (sim::IsVirtualClock()) return -1;
  const uint64_t now = sim::NowMs();
  if (*due <= now) return 0;
  // Clamped so that a far deadline cannot overflow the int timeout that epoll takes.
  return static_cast<int>(std::min<uint64_t>(*due - now, INT_MAX));
}

// A negative value means no limit, so it loses to any limit. For example, (-1, 40) gives 40 and
// (100, 40) gives 40.
int MinTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// Quit counts as posted input. A mouse message's number here is whatever binding it had when last
// set, and everything above WM_MOUSEMOVE up to WM_MOUSELAST counts as a button.
DWORD InputKinds(MessageQueue& q) {
  MutexLock lock(q.mutex);
  DWORD kinds = 0;
  if (!q.sent.empty()) kinds |= QS_SENDMESSAGE;
  if (!q.posted.empty() || q.quit) kinds |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const MSG& m : q.posted) {
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) kinds |= QS_KEY;
    if (m.message == WM_MOUSEMOVE) kinds |= QS_MOUSEMOVE;
    if (m.message > WM_MOUSEMOVE && m.message <= WM_MOUSELAST) kinds |= QS_MOUSEBUTTON;
  }
  if (!q.paint.empty()) kinds |= QS_PAINT;
  if (HasDueTimerLocked(q)) kinds |= QS_TIMER;
  return kinds;
}

// deadError lets the thread and window paths report different errors when the queue has shut down.
BOOL PostTo(MessageQueue& q, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD deadError) {
  MSG m;
  m.hwnd = hWnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  {
    MutexLock lock(q.mutex);
    if (q.dead) {
      SetLastError(deadError);
      return FALSE;
    }
    if (q.posted.size() >= kMaxPostedMessages) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
    q.posted.push_back(m);
  }
  // The owner is not waiting while it is the one posting.
  if (q.ThreadId() != GetCurrentThreadId()) q.Wake();
  return TRUE;
}

// A per-thread guard: a WM_NCHITTEST procedure that pumps messages during binding must not start
// another binding pass.
thread_local bool tBindingMouse = false;

}  // namespace

// Unlike PostTo, this reports failure only through its result, leaving the last error alone, and
// it fails when the window has gone, the queue is dead, or the queue is full.
bool PostKeyMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, const KeyModifiers& modifiers,
                    Byte letter) {
  WindowOwner owner;
  if (!GetWindowOwner(hWnd, &owner)) return false;
  MSG m;
  m.hwnd = hWnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  PostedMessage posted(m);
  posted.modifiers = modifiers;
  posted.letter = letter;
  MessageQueue& q = *owner.queue;
  {
    MutexLock lock(q.mutex);
    if (q.dead || q.posted.size() >= kMaxPostedMessages) return false;
    q.posted.push_back(std::move(posted));
  }
  if (q.ThreadId() != GetCurrentThreadId()) q.Wake();
  return true;
}

bool PostPendingMouse(const PendingMouse& mouse, const MSG& now) {
  WindowOwner owner;
  if (!GetWindowOwner(mouse.target, &owner)) return false;
  static std::atomic<uint64_t> serials{1};
  PostedMessage m(now);
  m.time = GetTickCount();
  m.mouse = mouse;
  // The serial comes from one process-wide counter, so no two posted mouse messages share one even
  // across queues.
  m.mouse->serial = serials.fetch_add(1);
  MessageQueue& q = *owner.queue;
  {
    MutexLock lock(q.mutex);
    if (q.dead || q.posted.size() >= kMaxPostedMessages) return false;
    q.posted.push_back(std::move(m));
    ++q.pendingMice;
  }
  if (q.ThreadId() != GetCurrentThreadId()) q.Wake();
  return true;
}

// This works in three phases: snapshot the pending mice under the lock, bind them with no lock
// held (procedures run), then write the results back.
void BindQueuedMouse(MessageQueue& q) {
  // Binding asks windows WM_NCHITTEST, whose procedures may look at the queue.
  if (tBindingMouse) return;
  std::vector<PendingMouse> waiting;
  {
    MutexLock lock(q.mutex);
    if (q.pendingMice == 0) return;
    for (const PostedMessage& m : q.posted)
      if (m.mouse) waiting.push_back(*m.mouse);
  }
  tBindingMouse = true;
  std::vector<std::optional<MSG>> bound;
  bound.reserve(waiting.size());
  for (const PendingMouse& p : waiting) {
    MSG m;
    bound.push_back(BindMouseMessage(p, &m) ? std::optional<MSG>(m) : std::nullopt);
  }
  tBindingMouse = false;
  MutexLock lock(q.mutex);
  size_t next = 0;
  // Entries are matched by serial in queue order in one forward pass, because the queue may have
  // changed while unlocked. The waiting list keeps the order in which the entries were found.
  for (auto it = q.posted.begin(); it != q.posted.end() && next < waiting.size();) {
    if (!it->mouse || it->mouse->serial != waiting[next].serial) {
      ++it;
      continue;
    }
    const std::optional<MSG>& b = bound[next++];
    // Input that no window of the thread takes any more is dropped from the queue.
    if (!b) {
      it = q.posted.erase(it);
      --q.pendingMice;
      continue;
    }
    // The mouse data is kept, so the next Retrieve binds the message again to whatever window is
    // under it then.
    it->hwnd = b->hwnd;
    it->message = b->message;
    it->wParam = b->wParam;
    it->lParam = b->lParam;
    ++it;
  }
}

std::vector<PendingMouse> TakeQueuedMouse(MessageQueue& q) {
  std::vector<PendingMouse> taken;
  MutexLock lock(q.mutex);
  // The walk stops as soon as pendingMice reaches 0, so messages after the last mouse entry are
  // not visited.
  for (auto it = q.posted.begin(); q.pendingMice > 0 && it != q.posted.end();) {
    if (!it->mouse) {
      ++it;
      continue;
    }
    taken.push_back(*it->mouse);
    it = q.posted.erase(it);
    --q.pendingMice;
  }
  return taken;
}

namespace {

struct AtomTable {
  Mutex mutex;
  std::unordered_map<std::string, ATOM> atoms LARK_GUARDED_BY(mutex);
  // Atoms run from 0xC000 to 0xFFFF, which is 16384 names in all, after which AddAtomName answers
  // 0.
  uint32_t next LARK_GUARDED_BY(mutex) = 0xC000;
};

AtomTable& Atoms() {
  static NoDestructor<AtomTable> table;
  return *table;
}

}  // namespace

// ---- MessageQueue ----

MessageQueue::MessageQueue(DWORD threadId) : threadId_(threadId) {
  // The eventfd is non-blocking, so a read in DrainWake returns rather than hangs if the counter
  // is already 0.
  eventFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  epollFd_.Reset(epoll_create1(EPOLL_CLOEXEC));
  if (!eventFd_ || !epollFd_) {
    const int err = errno;
    throw EOSError("Cannot create the thread's message queue: " + std::to_string(err),
                   ERROR_NOT_ENOUGH_MEMORY);
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeKey;
  // EPOLLIN is level-triggered here, so the eventfd stays ready until DrainWake reads it.
  epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, eventFd_.Get(), &ev);
}

MessageQueue::~MessageQueue() = default;

// wakeArmed_ folds many wakes into one write between drains, and a dead queue ignores wakes. The
// write itself is done outside the lock.
void MessageQueue::Wake() {
  {
    MutexLock lock(mutex);
    if (dead || wakeArmed_) return;
    wakeArmed_ = true;
  }
  const uint64_t one = 1;
  RetryOnEintr([&] { return write(eventFd_.Get(), &one, sizeof one); });
}

void MessageQueue::DrainWake() {
  // Read first, then disarm: a wake that lands in between only costs an extra loop.
  uint64_t value;
  // Without EFD_SEMAPHORE, one read returns the whole counter and resets it to 0.
  RetryOnEintr([&] { return read(eventFd_.Get(), &value, sizeof value); });
  MutexLock lock(mutex);
  wakeArmed_ = false;
}

bool MessageQueue::Poll(int timeoutMs) {
  epoll_event events[64];
  // At most 64 events are taken per call; any others are left for later calls.
  const int n = epoll_wait(epollFd_.Get(), events, 64, timeoutMs);
  if (n <= 0) return false;  // timeout or a signal
  bool ran = false;
  for (int i = 0; i < n; ++i) {
    const uint64_t data = events[i].data.u64;
    if (data == kWakeKey) {
      DrainWake();
      continue;
    }
    // An earlier callback of this batch may have removed or replaced the registration.
    const int fd = static_cast<int>(data & 0xFFFFFFFFu);
    const uint32_t generation = static_cast<uint32_t>(data >> 32);
    auto it = watches_.find(fd);
    if (it == watches_.end() || it->second->generation != generation) continue;
    std::shared_ptr<FdWatch> watch = it->second;  // alive through its own callback
    // Only the events the watch asked for, plus errors and hang-ups, reach the callback.
    const uint32_t ready = events[i].events & (watch->events | EPOLLERR | EPOLLHUP);
    if (ready == 0 || !watch->callback) continue;
    ran = true;
    watch->callback(ready);
  }
  return ran;
}

// Only the eventfd is waited on, so watched fd callbacks do not run while a SendMessage waits.
void MessageQueue::WaitForWake() {
  pollfd pfd{eventFd_.Get(), POLLIN, 0};
  RetryOnEintr([&] { return poll(&pfd, 1, -1); });
  DrainWake();
}

// dead makes posts, sends and wakes fail. Pending senders are answered 0 outside the lock, and the
// paint list is left as it is.
void MessageQueue::Shutdown() {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    MutexLock lock(mutex);
    dead = true;
    pending.swap(sent);
    posted.clear();
    pendingMice = 0;
    timers.clear();
  }
  // Each waiting sender gets 0 as its result.
  for (auto& s : pending) CompleteSent(s, 0);
  watches_.clear();
}

// ---- queue registry and thread ids ----

void WakeMainThread();

// After thread exit, a shut-down queue that is not in the registry is returned, so calls still get
// a queue, but posts to it fail.
std::shared_ptr<MessageQueue> CurrentQueue() {
  if (tQueueGone) {
    // Thread-exit cleanup of another object: a queue of its own that nobody can reach.
    auto q = std::make_shared<MessageQueue>(GetCurrentThreadId());
    q->Shutdown();
    return q;
  }
  if (tQueue.queue) return tQueue.queue;
  auto q = std::make_shared<MessageQueue>(GetCurrentThreadId());
  {
    ThreadRegistry& reg = Threads();
    MutexLock lock(reg.mutex);
    // This replaces any older entry for the same thread id.
    reg.queues[q->ThreadId()] = q;
  }
  tQueue.queue = q;
  // From now on the main thread's loop is woken when another thread leaves it work.
  if (q->ThreadId() == MainThreadID()) SetMainThreadWaker(&WakeMainThread);
  return q;
}

std::shared_ptr<MessageQueue> QueueOfThread(DWORD threadId) {
  // On the calling thread this answers the holder directly, which is null if no queue has been
  // made yet.
  if (threadId == GetCurrentThreadId() && !tQueueGone) return tQueue.queue;
  ThreadRegistry& reg = Threads();
  MutexLock lock(reg.mutex);
  auto it = reg.queues.find(threadId);
  if (it == reg.queues.end()) return nullptr;
  return it->second.lock();
}

void WakeAllLoops() {
  for (auto& q : AllQueues()) q->Wake();
}

// Deadlines are clamped at 0. For example, a due time of 300 shifted by -500 becomes 0, which is
// due at once.
void ShiftTimers(int64_t deltaMs) {
  if (deltaMs == 0) return;
  for (auto& q : AllQueues()) {
    MutexLock lock(q->mutex);
    for (Timer& t : q->timers) {
      const int64_t due = static_cast<int64_t>(t.due) + deltaMs;
      t.due = due < 0 ? 0 : static_cast<uint64_t>(due);
    }
  }
}

void PurgeWindow(MessageQueue& q, HWND hWnd) {
  MutexLock lock(q.mutex);
  // Mouse input stays: it finds the window under it when it is taken.
  std::erase_if(q.posted, [hWnd](const PostedMessage& m) { return m.hwnd == hWnd && !m.mouse; });
  std::erase_if(q.timers, [hWnd](const Timer& t) { return t.hwnd == hWnd; });
}

void WakeMainThread() {
  if (auto queue = QueueOfThread(MainThreadID())) queue->Wake();
}

// A filter of 0 passes everything, and -1 passes only thread messages. A window filter passes that
// window and its descendants but never thread messages.
bool WindowFilterMatches(HWND msgWindow, HWND filter) {
  if (filter == 0) return true;
  if (filter == kThreadMessagesOnly) return msgWindow == 0;
  if (msgWindow == filter) return true;
  if (msgWindow == 0) return false;
  return IsSelfOrDescendant(msgWindow, filter);
}

ATOM AddAtomName(const char* name) {
  std::string key(name);
  for (char& c : key) {
    // Only ASCII letters are folded, so other bytes must match exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  AtomTable& table = Atoms();
  MutexLock lock(table.mutex);
  auto it = table.atoms.find(key);
  if (it != table.atoms.end()) return it->second;
  // After 0xFFFF is handed out, next is 0x10000, and every new name then gets 0.
  if (table.next > 0xFFFF) return 0;
  const ATOM atom = static_cast<ATOM>(table.next++);
  table.atoms.emplace(std::move(key), atom);
  return atom;
}

}  // namespace larkwin

using larkwin::CurrentQueue;
using larkwin::MessageQueue;

// ---- thread ids and time ----


DWORD GetTickCount() { return static_cast<DWORD>(sim::NowMs()); }

UInt64 GetTickCount64() { return sim::NowMs(); }

// This sleeps in real time, not on the sim clock; 0 only yields, and INFINITE never returns.
void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- posting and sending ----

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The calling thread gets its queue made if needed, while another thread must already have a
  // live registered queue.
  std::shared_ptr<MessageQueue> q =
      threadId == GetCurrentThreadId() ? CurrentQueue() : larkwin::QueueOfThread(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return larkwin::PostTo(*q, 0, msg, wParam, lParam, ERROR_INVALID_THREAD_ID);
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null window posts a thread message to the calling thread.
  if (hWnd == 0) return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
  larkwin::WindowOwner owner;
  if (!larkwin::GetWindowOwner(hWnd, &owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return larkwin::PostTo(*owner.queue, hWnd, msg, wParam, lParam, ERROR_INVALID_WINDOW_HANDLE);
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  larkwin::WindowOwner owner;
  if (!larkwin::GetWindowOwner(hWnd, &owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Same-thread sends call the procedure directly, with no queueing.
  if (owner.threadId == GetCurrentThreadId()) {
    bool found = false;
    return larkwin::CallWindowProcedure(hWnd, msg, wParam, lParam, &found);
  }
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  auto sent = std::make_shared<larkwin::SentMessage>();
  sent->hwnd = hWnd;
  sent->message = msg;
  sent->wParam = wParam;
  sent->lParam = lParam;
  // The sender's queue is what the owner wakes once it answers.
  sent->sender = self;
  {
    MutexLock lock(owner.queue->mutex);
    if (owner.queue->dead) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    owner.queue->sent.push_back(sent);
  }
  owner.queue->Wake();
  // While waiting, this thread still answers messages sent to it, so two threads
  // sending to each other do not lock up.
  // sent->sender is self: its mutex guards the answer.
  auto answered = [&sent] {
    MutexLock lock(sent->sender->mutex);
    return sent->done;
  };
  // done is checked before and after serving this thread's own sent messages and main-thread work,
  // and the thread sleeps only when nothing is answered yet.
  for (;;) {
    if (answered()) break;
    larkwin::DeliverSentMessages(*self);
    larkwin::RunMainThreadWork(*self);
    if (answered()) break;
    self->WaitForWake();
  }
  LRESULT result;
  {
    MutexLock lock(sent->sender->mutex);
    result = sent->result;
  }
  // If the target thread shuts down first, its Shutdown answers 0, which is returned here.
  sent->sender.reset();
  return result;
}

// There is no wake: the caller is the owner, and its next retrieval sees the flag. A second call
// replaces the code.
void PostQuitMessage(Integer exitCode) {
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  MutexLock lock(q->mutex);
  q->quit = true;
  q->quitCode = exitCode;
}

// ---- retrieval ----

BOOL GetMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The window filter is checked once, before waiting begins.
  if (hWnd != 0 && hWnd != larkwin::kThreadMessagesOnly && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  for (;;) {
    larkwin::RunMainThreadWork(*q);
    if (larkwin::Retrieve(*q, msg, hWnd, filterMin, filterMax, true)) {
      // WM_QUIT returns FALSE, which ends a GetMessage loop; other messages return TRUE.
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // Poll sleeps until the next matching timer, a wake, or a ready fd, and then retrieval is
    // tried again.
    q->Poll(larkwin::TimerWaitMs(*q, hWnd, filterMin, filterMax));
  }
}

BOOL PeekMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  const bool remove = (removeMsg & PM_REMOVE) != 0;
  larkwin::RunMainThreadWork(*q);
  if (larkwin::Retrieve(*q, msg, hWnd, filterMin, filterMax, remove)) return TRUE;
  // Nothing queued: give ready fds and wakes their turn before answering.
  q->Poll(0);
  larkwin::RunMainThreadWork(*q);
  return larkwin::Retrieve(*q, msg, hWnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A WM_TIMER with a procedure is run through the timer's own procedure, and its fourth argument
  // is the current tick.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a live timer's own procedure is called, never an arbitrary lParam.
    if (msg->hwnd != 0 && !IsWindow(msg->hwnd)) return 0;
    TIMERPROC proc = larkwin::FindTimerProc(msg->hwnd, msg->wParam);
    if (proc == nullptr || reinterpret_cast<LPARAM>(proc) != msg->lParam) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // Thread messages have no window procedure, so nothing is dispatched for them.
  if (msg->hwnd == 0) return 0;
  larkwin::WindowOwner owner;
  if (!larkwin::GetWindowOwner(msg->hwnd, &owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Windows of other threads are refused rather than called from the wrong thread.
  if (owner.threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  bool found = false;
  return larkwin::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam, &found);
}

// ---- waiting ----

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* /*handles*/, BOOL /*waitAll*/,
                                DWORD milliseconds, DWORD wakeMask) {
  // Only count 0 is supported, so WAIT_OBJECT_0 + count is WAIT_OBJECT_0.
  if (count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  std::optional<uint64_t> deadline;
  // The deadline is measured on the sim clock. Under the virtual clock the wait has no limit and
  // relies on the clock's move waking the loop.
  if (milliseconds != INFINITE) deadline = sim::NowMs() + milliseconds;
  for (;;) {
    larkwin::RunMainThreadWork(*q);
    if (larkwin::InputKinds(*q) & wakeMask) return WAIT_OBJECT_0 + count;
    int timeout = -1;
    if (deadline) {
      const uint64_t now = sim::NowMs();
      if (now >= *deadline) return WAIT_TIMEOUT;
      if (!sim::IsVirtualClock()) {
        timeout = static_cast<int>(std::min<uint64_t>(*deadline - now, INT_MAX));
      }
    }
    if (wakeMask & QS_TIMER)
      timeout = larkwin::MinTimeout(timeout, larkwin::TimerWaitMs(*q, 0, 0, 0));
    q->Poll(timeout);
  }
}

DWORD GetQueueStatus(UINT flags) {
  // Both words carry the same current kinds. For example, QS_KEY alone gives 0x00010001.
  const DWORD kinds = larkwin::InputKinds(*CurrentQueue()) & flags & 0xFFFF;
  return (kinds << 16) | kinds;
}

// This returns on main-thread work, any pending input kind (paint included), a served fd, or when
// maxRealMs of steady-clock time has passed.
void LoopWaitReal(uint32_t maxRealMs) {
  using Clock = std::chrono::steady_clock;
  const auto realDeadline = Clock::now() + std::chrono::milliseconds(maxRealMs);
  std::shared_ptr<MessageQueue> q = CurrentQueue();
  for (;;) {
    if (larkwin::RunMainThreadWork(*q)) return;
    if (larkwin::InputKinds(*q) != 0) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(realDeadline - Clock::now()).count();
    if (left <= 0) return;
    const int timeout = larkwin::MinTimeout(static_cast<int>(std::min<int64_t>(left, INT_MAX)),
                                            larkwin::TimerWaitMs(*q, 0, 0, 0));
    if (q->Poll(timeout)) return;  // a watched fd was served
  }
}

// ---- registered messages ----

UINT RegisterWindowMessage(const char* name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ATOM atom = larkwin::AddAtomName(name);
  if (atom == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return atom;
}
